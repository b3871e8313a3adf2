// Two players of a LAN room inside the test's network namespace: a veth
// pair giving this machine the LAN address 10.9.0.1 (its peer end
// 10.9.0.2), the test process's real provider attached to a visit, a
// provider_driver process as the other player, and frames that keep the
// provider pumped while the driver waits on it.
#pragma once
#include "launcher/model.h"
#include "support/online/provider_driver_client.h"
#include "support/online/standin.h"
#include "real_provider.h"
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

constexpr const char* kVethAddress = "10.9.0.1";

// The veth pair (a pair left by an earlier test of the run is removed
// first). Only inside netns_run.sh.
inline bool veth_up() {
    return run_shell("ip link del pv0 2>/dev/null; "
                     "ip link add pv0 type veth peer name pv1 && ip addr add 10.9.0.1/24 dev pv0 && "
                     "ip addr add 10.9.0.2/24 dev pv1 && ip link set pv0 up && ip link set pv1 up && "
                     "ip route add default via 10.9.0.2") == 0 &&
           wait_carrier("pv0 pv1") == 0;
}

// Starts the provider (after the visit, whose bridge sets up one of its
// own) as the visit's, named player_name, its lobby server a closed port on
// loopback so that nothing leaves the namespace.
inline bool attach_real_provider(RealProvider& provider, QuiModel* m, const char* player_name) {
    if (!provider.start()) return false;
    const VintrelNetplayOps* ops = provider.ops;
    ops->set_player_name(ops->user, player_name);
    ops->set_lobby_url(ops->user, "ws://127.0.0.1:9");
    m->desc.netplay = ops;
    m->desc.lobby = 1;
    return true;
}

// Frames (2 ms apart, the provider pumped between them) until pred holds
// or limit_ms passes.
inline bool frames_pumped_until(LauncherFrames& f, const LauncherFrames::Draw& draw, const RealProvider& provider,
                                const std::function<bool()>& pred, int limit_ms) {
    const VintrelNetplayOps* ops = provider.ops;
    return frames_until(
        f,
        [&] {
            draw();
            if (ops && ops->pump) ops->pump(ops->user);
        },
        pred, limit_ms);
}

// A driver call that needs this process's provider to answer (a join of its
// room): the call runs on a thread while frames go on; its answer, "" when
// none came within limit_ms.
inline std::string driver_call_framing(ProviderDriver& driver, const std::string& line, LauncherFrames& f,
                                       const LauncherFrames::Draw& draw, const RealProvider& provider, int limit_ms) {
    std::atomic<bool> done{false};
    std::string answer;
    std::thread call([&] {
        answer = driver.call(line, limit_ms);
        done = true;
    });
    frames_pumped_until(f, draw, provider, [&] { return done.load(); }, limit_ms + 1000);
    call.join();
    return answer;
}
