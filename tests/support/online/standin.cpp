/*
 * Starts a Python lobby server as a child, learns its two ports from its first output line and
 * keeps a control connection to it. Commands and replies on that connection are single lines of
 * JSON; messages, frames and violations send the same command and pick different parts of the
 * reply. The pump helpers keep the lobby client running while a test waits, and the shell helpers
 * serve tests that work on network links.
 */
#include "support/online/standin.h"
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include "online/lobby/lobby.h"
#include "support/fixtures.h"

bool LobbyStandIn::start(const std::vector<std::string>& extra) {
    std::vector<std::string> argv{"python3", CYC_ONLINE_TEST_DIR "/lobby_standin.py"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Waiting for the newline keeps the port numbers whole: a cut line could read ctl=43 for
    // ctl=4321.
    if (!proc.start(argv) || !proc.wait_for("\n", 30000)) return false;
    int ctl = 0;
    if (sscanf(proc.output.c_str(), "READY ws=%d ctl=%d", &ws_port, &ctl) != 2) return false;
    ctl_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(ctl));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(ctl_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
}

nlohmann::json LobbyStandIn::cmd(const nlohmann::json& command) {
    std::string line = command.dump() + "\n";
    // MSG_NOSIGNAL turns a closed connection into a failed send instead of a SIGPIPE that would
    // end the test.
    if (send(ctl_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return {};
    std::string reply;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reply.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{ctl_fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[65536];
        ssize_t n = recv(ctl_fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
    }
    // With exceptions off, an empty or cut reply parses to a discarded value, which is no object,
    // so messages and violations then return empty lists.
    return nlohmann::json::parse(reply, nullptr, false);
}

std::vector<std::string> LobbyStandIn::messages() {
    auto r = cmd({{"cmd", "messages"}});
    std::vector<std::string> out;
    if (r.is_object() && r["messages"].is_array())
        for (auto& m : r["messages"]) out.push_back(m.get<std::string>());
    return out;
}

nlohmann::json LobbyStandIn::frames() { return cmd({{"cmd", "messages"}})["frames"]; }

std::vector<std::string> LobbyStandIn::violations() {
    auto r = cmd({{"cmd", "messages"}});
    std::vector<std::string> out;
    if (r.is_object() && r["violations"].is_array())
        for (auto& m : r["violations"]) out.push_back(m.get<std::string>());
    return out;
}

std::string LobbyStandIn::url(const char* scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(ws_port) + "/";
}

LobbyStandIn::~LobbyStandIn() {
    if (ctl_fd >= 0) close(ctl_fd);
}

bool pump_until(const std::function<bool()>& pred, int limit_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!pred()) {
        // pred is asked once more at the limit, so a condition that has just come true still
        // counts. A limit of 0 pumps nothing.
        if (std::chrono::steady_clock::now() >= end) return pred();
        qnet_lobby_pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void pump_for(int ms) {
    pump_until([] { return false; }, ms);
}

bool in_test_namespace() {
    const char* v = getenv("CYC_NETNS");
    return v && strcmp(v, "1") == 0;
}

int run_shell(const std::string& command) { return system(command.c_str()); }

int wait_carrier(const std::string& links) {
    // Each link gets 100 sleeps of 20 ms, and the first one to run out ends the whole wait. The
    // result is system's status, so test it against 0 rather than against 1.
    return run_shell("for l in " + links +
                     "; do i=0; until ip link show $l | grep -q LOWER_UP; do i=$((i+1)); [ $i -le 100 ] || exit 1; "
                     "sleep 0.02; done; done");
}
