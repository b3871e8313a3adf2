// The real netplay provider for the page tests in a namespace: set up for
// the test game with its files in a temporary folder and shut down at the
// end; and frames drawn until a condition holds, bounded in count and time.
#pragma once
#include "online/netplay_provider.h"
#include "support/launcher_frames.h"
#include "support/temp_folder.h"
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

struct RealProvider {
    TempFolder dir{"page_provider"};
    const VintrelNetplayOps* ops = nullptr;

    // False when the provider does not start.
    bool start() {
        VintrelNetplayConfig c{};
        c.game_name = "Boltrunner";
        c.version = "0.2.0+abcdef012345";
        c.platform = "nes";
        c.env_prefix = "NES_NET_";
        c.user = this;
        c.path_join = [](void* self, const char* name, char* out, size_t capacity) {
            const std::string path = static_cast<RealProvider*>(self)->dir.file(name);
            int n = snprintf(out, capacity, "%s", path.c_str());
            return n > 0 && static_cast<size_t>(n) < capacity ? 1 : 0;
        };
        if (vintrel_netplay_init(&c) != 0) return false;
        ops = vintrel_netplay_provider();
        return ops != nullptr;
    }
    ~RealProvider() {
        if (ops) vintrel_netplay_shutdown();
    }
};

// Frames until pred holds or limit_ms passes (2 ms apart).
inline bool frames_until(LauncherFrames& f, const LauncherFrames::Draw& draw, const std::function<bool()>& pred,
                         int limit_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (int i = 0; i < 5000; i++) {
        f.frame(draw);
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}
