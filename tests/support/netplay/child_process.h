// Test support: child processes with their standard output on a pipe
// (helpers, relays, peers of a multi-process test), ended by their own id.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

struct ChildProcess {
    pid_t pid = -1;
    int out_fd = -1;
    std::string output;
    // Starts argv[0] (looked up in PATH) with standard output on a pipe.
    bool start(const std::vector<std::string>& argv);
    // Reads output until `text` appears or the time is up.
    bool wait_for(const std::string& text, int limit_ms);
    // Waits for the exit up to limit_ms, then ends the child; exit status or -1.
    int finish(int limit_ms);
    // Reads what is waiting and checks for the exit without blocking; true
    // once the child has exited (status in `exit_status`).
    bool step();
    int exit_status = -1;
    ~ChildProcess();
};

// Runs every child to its end, reading all their outputs meanwhile (a child
// whose pipe fills would otherwise stall the others); ends the ones still
// running after limit_ms. True when all exited with status 0.
bool finish_all(std::vector<ChildProcess>& children, int limit_ms);
