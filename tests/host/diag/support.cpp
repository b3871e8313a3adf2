// Diagnostics test helpers: forked children, their files and log lines.
#include "support.h"
#include "support/fixtures.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

int run_child(const std::string& dir, const std::function<int()>& body) {
    // Text still buffered at the fork would be inherited by the child and written twice.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        if (dir.empty())
            unsetenv("CORVANE_DIAGNOSTICS_DIR");
        else
            setenv("CORVANE_DIAGNOSTICS_DIR", dir.c_str(), 1);
        int code = body();
        fflush(stdout);
        fflush(stderr);
        // Leaves without at-exit hooks or gtest's own shutdown, so the buffers are flushed by hand
        // just before.
        _exit(code);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

// A child killed by a signal did not exit, so it never matches, whatever the code.
bool exited_with(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

std::vector<std::string> files_ending(const std::string& dir, const char* suffix) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    // A missing folder counts as one without files.
    if (!d) return out;
    std::string end = suffix;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // The strict comparison leaves out a name that is nothing but the suffix.
        if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
            out.push_back(dir + "/" + name);
    }
    closedir(d);
    // readdir gives no fixed order, and tests index the result.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> lines_with(const std::string& text, const std::string& needle) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos) out.push_back(line);
    return out;
}
