// The impairing relay (udp_impair.py) between a guest and a host on port
// `host_port`: the guest sends to host_port + 10, the relay forwards to the
// host from host_port + 11, and the host learns that address as its peer.
// Needs UDP_IMPAIR_PY defined to the relay's path.
#pragma once
#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include "support/nes_match.h"

inline NesMatchPeer nes_match_relay(const std::string& log, int host_port, const std::vector<std::string>& impair,
                                    NesMatchEnv* guest) {
    (*guest)["NES_NET_PEER"] = "127.0.0.1:" + std::to_string(host_port + 10);
    std::vector<std::string> a = {"/usr/bin/python3", UDP_IMPAIR_PY, "--listen-a", std::to_string(host_port + 10),
                                  "--listen-b", std::to_string(host_port + 11), "--target-b", std::to_string(host_port)};
    a.insert(a.end(), impair.begin(), impair.end());
    NesMatchPeer relay = nes_match_spawn(a, {}, log);
    for (int i = 0; i < 100 && relay.out().find("ready") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return relay;
}

// Waits for a relayed pair and names how it ended: "equal" (both exit 0 with
// the same NET_FINAL line and no desync), "desync" (both exit 2 with a
// NET_DESYNC line), "apart" (both exit 2, one or neither with that line: a
// match refused or abandoned, never a success), anything else described for
// the failure message.
inline std::string nes_match_outcome(NesMatchPeer* host, NesMatchPeer* guest, NesMatchPeer* relay) {
    nes_match_finish(host, 150);
    nes_match_finish(guest, 20);
    nes_match_finish(relay, 0);
    std::string ho = host->out(), go = guest->out();
    bool d0 = ho.find("NET_DESYNC") != std::string::npos, d1 = go.find("NET_DESYNC") != std::string::npos;
    std::string f0 = nes_match_line(ho, "NET_FINAL"), f1 = nes_match_line(go, "NET_FINAL");
    if (host->code == 0 && guest->code == 0 && !d0 && !d1 && !f0.empty() && f0 == f1) return "equal";
    if (host->code == 2 && guest->code == 2 && d0 && d1) return "desync";
    if (host->code == 2 && guest->code == 2) return "apart";
    auto tail = [](const std::string& s) { return s.substr(s.size() > 2500 ? s.size() - 2500 : 0); };
    return "mixed: host exit " + std::to_string(host->code) + (d0 ? " NET_DESYNC" : "") + ", guest exit " +
           std::to_string(guest->code) + (d1 ? " NET_DESYNC" : "") + "\n" + f0 + "\n" + f1 + "\n--- host\n" + tail(ho) +
           "\n--- guest\n" + tail(go);
}
