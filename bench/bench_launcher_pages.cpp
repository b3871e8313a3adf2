// Milliseconds per headless launcher frame (NewFrame, the whole window,
// Render; no GPU) of each page at 1280 x 720, with the NES descriptor and the
// launcher's fonts. Budget: under 2 ms a frame.
#include "launcher/model.h"
#include "launcher/model_init.h"
#include "launcher/nes_bridge.h"
#include "launcher/page_ids.h"
#include "launcher/page_ops.h"
#include "launcher/pages/probe.h"
#include "support/launcher_frames.h"
#include <chrono>
#include <cstdio>
#include <memory>

int main() {
    QuiHostDesc desc{};
    cyc_launcher_platform_describe("nes", &desc);
    desc.title = "Boltrunner";
    desc.max_players = 2;
    auto block = std::make_unique<QuiSettingsBlock>();
    auto m = std::make_unique<QuiModel>();
    qui_model_init(m.get(), block.get(), &desc, "");

    LauncherFrames frames(1280, 720, nullptr, "nes");
    qui_probe_enable(false);
    const char* names[QUI_PAGE_COUNT] = {"home", "settings", "controller", "lobby list", "mods",
                                         "assist tools", "credits", "lobby room", "online mode", "sign in"};
    const int warm = 30, timed = 600;
    for (int page = 0; page < QUI_PAGE_COUNT; page++) {
        qui_page_set(m.get(), page);
        if (m->page != page) continue;  // not present for this host
        LauncherFrames::Draw draw = frames.window(m.get());
        frames.frames(warm, draw);
        auto t0 = std::chrono::steady_clock::now();
        frames.frames(timed, draw);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        printf("page %d %-12s %7.3f ms/frame (1280x720, %d frames)\n", page, names[page], ms / timed, timed);
    }
    return 0;
}
