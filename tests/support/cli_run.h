// Runs the command-line host in-process (as "cycrun ARGS...") and captures
// its exit code, standard output and standard error.
#pragma once
#include <string>
#include <vector>

struct CliRun {
    int code;
    std::string out, err;
};

CliRun cli_run(std::vector<std::string> args);
