/*
 * Runs a child program with its standard output captured through a pipe. After start, the methods
 * wait_for, step and finish each move pending pipe data into output, which keeps everything since
 * the start. Reaping the child sets pid to -1, so later calls and the destructor do not signal a
 * stale pid. finish returns the exit code, while step stores it in exit_status, where finish_all
 * reads it.
 */
#include "support/netplay/child_process.h"
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// A program that cannot be executed still gives true here and shows up later as exit code 127.
bool ChildProcess::start(const std::vector<std::string>& argv) {
    int fds[2];
    if (argv.empty() || pipe(fds) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Leaves without running the exit handlers or flushing the stdio buffers inherited from
        // the parent.
        _exit(127);
    }
    close(fds[1]);
    out_fd = fds[0];
    // Non-blocking, so the read loop in drain ends once the pipe is empty.
    fcntl(out_fd, F_SETFL, fcntl(out_fd, F_GETFL) | O_NONBLOCK);
    return true;
}

static void drain(int fd, std::string* out, int wait_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) out->append(buf, static_cast<size_t>(n));
}

// Searches all output so far, so text that has already arrived succeeds at once.
bool ChildProcess::wait_for(const std::string& text, int limit_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (output.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end) return false;
        drain(out_fd, &output, 10);
    }
    return true;
}

int ChildProcess::finish(int limit_ms) {
    if (pid <= 0) return -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    int status = 0;
    for (;;) {
        // Emptying the pipe on every turn matters: a child blocked on a full pipe would never
        // exit.
        drain(out_fd, &output, 5);
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
            return -1;
        }
    }
    // Picks up what the child wrote between the last drain and its exit.
    drain(out_fd, &output, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildProcess::~ChildProcess() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (out_fd >= 0) close(out_fd);
}

bool ChildProcess::step() {
    if (pid <= 0) return true;
    drain(out_fd, &output, 0);
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return false;
    drain(out_fd, &output, 0);
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid = -1;
    return true;
}

bool finish_all(std::vector<ChildProcess>& children, int limit_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        bool all = true;
        // step() stands left of && so that every child is drained and checked even when an earlier
        // one is still running.
        for (auto& c : children) all = c.step() && all;
        if (all) break;
        if (std::chrono::steady_clock::now() >= end) {
            for (auto& c : children) c.finish(0);
            return false;
        }
        usleep(2000);
    }
    // A child ended by a signal has -1 here and fails the whole group.
    for (auto& c : children)
        if (c.exit_status != 0) return false;
    return true;
}
