// Test support for the lobby client: the Python stand-in lobby server run
// as a child process and driven over its control port, stderr capture,
// bounded pumping and a namespace guard for tests that change interfaces.
#pragma once
#include "support/online/stderr_capture.h"
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#include "support/netplay/child_process.h"

struct LobbyStandIn {
    ChildProcess proc;
    int ws_port = 0;
    int ctl_fd = -1;
    // Starts the server with extra arguments (--tls-cert, --port ...).
    bool start(const std::vector<std::string>& extra = {});
    nlohmann::json cmd(const nlohmann::json& command);
    std::vector<std::string> messages();
    nlohmann::json frames();
    std::vector<std::string> violations();
    std::string url(const char* scheme = "ws") const;
    ~LobbyStandIn();
};

// Pumps the lobby client (and sleeps 2 ms between pumps) until pred holds or
// limit_ms passes; returns pred's last value.
bool pump_until(const std::function<bool()>& pred, int limit_ms);
// Pumps for a fixed time.
void pump_for(int ms);


// True inside a namespace made by netns_run.sh (tests may add interfaces).
bool in_test_namespace();
int run_shell(const std::string& command);
// Waits (at most 2 s a link) until each named link, space-separated, has its
// carrier: a veth link set up reports IFF_RUNNING only a moment later, and
// the local-address ranking skips links that are not running. 0 on success.
int wait_carrier(const std::string& links);
