// Test support: a provider_driver child with its stdin and stdout on pipes,
// asked one slot call at a time.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

struct ProviderDriver {
    pid_t pid = -1;
    int in_fd = -1;
    int out_fd = -1;
    std::string output; // everything read so far
    size_t consumed = 0;
    // Starts the driver with its folder and extra arguments ("--name", "Ann", ...).
    bool start(const std::string& dir, const std::vector<std::string>& extra = {});
    // Sends one line and returns the answer lines up to "<call> = ..." (empty after limit_ms).
    std::string call(const std::string& line, int limit_ms = 5000);
    // The value after " = " of the answer, as a number (-999 when absent).
    int value(const std::string& line, int limit_ms = 5000);
    ~ProviderDriver();
};
