#include "support/cli_run.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>

#include "host/entry/cli.h"

// Window runs in the tests start the game at once, as with the launcher
// skipped; tests of the launcher hand-off set the variable themselves.
static const int launcher_skipped = setenv("CORVANE_NO_LAUNCHER", "1", 0);

CliRun cli_run(std::vector<std::string> args) {
    (void)launcher_skipped;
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
