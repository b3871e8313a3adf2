// Test support: an Xvfb server of the test's own. It is started with
// -displayfd, so its display number is known and it accepts clients before
// start() returns (no guessing a free number, no race with a server another
// test starts); the object ends the server and waits for it.
#pragma once
#include <string>
#include <sys/types.h>

struct XvfbServer {
    pid_t pid = -1;
    std::string display;  // ":N" once started
    // Starts Xvfb with one screen of `screen` ("WxHxD"); false when it did
    // not report a display within limit_ms (the server is then ended). With
    // netns_pid the server runs in that process's network namespace, where
    // its clients find it by its abstract socket (a server of another
    // namespace may hold the same number in /tmp/.X11-unix).
    bool start(const std::string& screen, int limit_ms = 20000, pid_t netns_pid = 0);
    void stop();
    ~XvfbServer() { stop(); }
};
