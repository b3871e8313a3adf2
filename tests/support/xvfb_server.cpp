/*
 * Runs Xvfb as a child process and learns its display number through a pipe. The child execs the
 * server with the pipe's write end, while the parent reads until a newline, end of file or the
 * deadline. Both paths share pid and display: a failed start leaves them cleared, and stop() can
 * be called repeatedly.
 */
#include "support/xvfb_server.h"
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

bool XvfbServer::start(const std::string& screen, int limit_ms, pid_t netns_pid) {
    stop();
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a test that is killed
        // The namespace is joined before the exec, so the server opens its sockets inside it.
        if (netns_pid > 0) {
            const std::string ns = "/proc/" + std::to_string(netns_pid) + "/ns/net";
            const int ns_fd = open(ns.c_str(), O_RDONLY);
            if (ns_fd < 0 || setns(ns_fd, CLONE_NEWNET) != 0) _exit(127);
            close(ns_fd);
        }
        close(fds[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        // pipe() sets no close-on-exec flag, so this descriptor stays open under the same number
        // in Xvfb.
        const std::string fd = std::to_string(fds[1]);
        // -noreset: a program that closes its last window and opens the next
        // one must not meet the server in the middle of a reset.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy closed, a child that exits early gives end of file at once instead of
    // a wait for the deadline.
    close(fds[1]);
    // The server writes its display number and a newline once it is ready.
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof(buf));
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    // "12\n" gives 2 and display ":12"; a lone newline gives 0, and empty or unterminated digits
    // give npos.
    const size_t digits = number.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos || number[digits] != '\n') {
        stop();
        return false;
    }
    display = ":" + number.substr(0, digits);
    return true;
}

void XvfbServer::stop() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        // Polls for about two seconds; once the child is reaped, the next waitpid returns -1, so
        // SIGKILL is skipped.
        for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; i++) usleep(10000);
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    pid = -1;
    display.clear();
}
