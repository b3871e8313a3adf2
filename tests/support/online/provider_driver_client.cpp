/*
 * Runs a child process over two pipes and talks to it in lines of text. start forks the child and
 * waits for its ready line, call writes a line and gathers output up to the matching answer, and
 * value reduces that answer to a number. Everything read is appended to output, and consumed marks
 * where the next answer begins, so calls must follow one another.
 */
#include "support/online/provider_driver_client.h"
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>

bool ProviderDriver::start(const std::string& dir, const std::vector<std::string>& extra) {
    int in[2], out[2];
    if (pipe(in) != 0) return false;
    if (pipe(out) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        std::vector<std::string> args{PROVIDER_DRIVER, "--dir", dir};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_fd = in[1];
    out_fd = out[0];
    // An empty line sends nothing and waits for "ready = "; a timeout gives -999, so it counts as
    // a failed start.
    return value("", 5000) == 0;
}

std::string ProviderDriver::call(const std::string& line, int limit_ms) {
    if (!line.empty()) {
        std::string l = line + "\n";
        if (write(in_fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return "";
    }
    std::string word = line.empty() ? "ready" : line.substr(0, line.find(' '));
    if (word == "until") {
        // Answers to "until" carry its first argument too: "until state 3" waits for "until state
        // = ".
        size_t a = line.find(' ') + 1;
        word = "until " + line.substr(a, line.find(' ', a) - a);
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        // The word counts only at the start of a line, so the same text inside another line is
        // passed over.
        size_t at = output.find(word + " = ", consumed);
        while (at != std::string::npos && at != consumed && output[at - 1] != '\n') at = output.find(word + " = ", at + 1);
        if (at != std::string::npos) {
            size_t nl = output.find('\n', at);
            if (nl != std::string::npos) {
                std::string answer = output.substr(consumed, nl + 1 - consumed);
                consumed = nl + 1;
                return answer;
            }
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= end) return "";
        pollfd p{out_fd, POLLIN, 0};
        int wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
        if (poll(&p, 1, wait < 50 ? wait : 50) <= 0) continue;
        char buf[4096];
        ssize_t n = read(out_fd, buf, sizeof(buf));
        if (n <= 0) return "";
        output.append(buf, static_cast<size_t>(n));
    }
}

int ProviderDriver::value(const std::string& line, int limit_ms) {
    std::string answer = call(line, limit_ms);
    // The last " = " wins, as an answer can hold earlier lines: "a = 1" then "b = 2" gives 2.
    size_t last = answer.rfind(" = ");
    if (last == std::string::npos) return -999;
    return atoi(answer.c_str() + last + 3);
}

ProviderDriver::~ProviderDriver() {
    if (in_fd >= 0) {
        (void)!write(in_fd, "quit\n", 5);
        close(in_fd);
    }
    if (pid > 0) {
        int status = 0;
        for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10000);
        // The child gets 200 waits of 10 ms, about 2 s, to quit. Once reaped, waitpid returns -1
        // here, not 0, so nothing is killed.
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    if (out_fd >= 0) close(out_fd);
}
