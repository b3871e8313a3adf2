// The online pages against the real netplay provider inside the test's
// network namespace: a veth pair giving this machine the LAN address
// 10.9.0.1 (its peer end 10.9.0.2), the test process's own provider set up
// in a temporary folder and handed to a visit, a provider_driver process as
// the other player, and frames that keep the provider pumped while the
// driver answers.
#pragma once
#include "launcher/model.h"
#include "online/netplay_provider.h"
#include "online/provider_driver_client.h"
#include "online/standin.h"
#include "support/fixtures.h"
#include "support/launcher_frames.h"
#include <atomic>
#include <chrono>
#include <cstdio>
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
                     "ip route add default via 10.9.0.2") == 0;
}

// The process's provider: set up on start (after the visit, whose bridge
// sets up one of its own), shut down at the end.
struct RealProvider {
    std::string dir;
    const VintrelNetplayOps* ops = nullptr;

    static std::string& folder() {
        static std::string f;
        return f;
    }
    static int join_path(void*, const char* name, char* out, size_t capacity) {
        int n = snprintf(out, capacity, "%s/%s", folder().c_str(), name);
        return n > 0 && static_cast<size_t>(n) < capacity ? 1 : 0;
    }
    // Attaches it to the model as the visit's provider, named player_name.
    bool start(QuiModel* m, const char* player_name) {
        dir = fresh_temp_dir("real_provider");
        folder() = dir;
        VintrelNetplayConfig c{};
        c.game_name = "Boltrunner";
        c.version = "0.2.0+abcdef012345";
        c.rom_sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
        c.platform = "nes";
        c.env_prefix = "NES_NET_";
        c.path_join = join_path;
        if (vintrel_netplay_init(&c) != 0) return false;
        ops = vintrel_netplay_provider();
        if (!ops) return false;
        ops->set_player_name(ops->user, player_name);
        m->desc.netplay = ops;
        m->desc.lobby = 1;
        return true;
    }
    void pump() const {
        if (ops && ops->pump) ops->pump(ops->user);
    }
    ~RealProvider() {
        if (ops) vintrel_netplay_shutdown();
    }
};

// Frames (2 ms apart, the provider pumped between them) until pred holds
// or limit_ms passes.
inline bool frames_pumped_until(LauncherFrames& f, const LauncherFrames::Draw& draw, const RealProvider& provider,
                                const std::function<bool()>& pred, int limit_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (int i = 0; i < 5000; i++) {
        f.frame(draw);
        provider.pump();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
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
