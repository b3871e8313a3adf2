#include "support/cli_run.h"
#include <gtest/gtest.h>
#include <cstdio>

#include "host/cli.h"

CliRun cli_run(std::vector<std::string> args) {
    args.insert(args.begin(), "cycrun");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CliRun r;
    r.code = cyc_main((int)args.size(), argv.data());
    fflush(stdout);
    fflush(stderr);
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}
