// Milliseconds per headless launcher frame (NewFrame, the whole window,
// Render; no GPU) of each page at 1280 x 720, with the NES descriptor and the
// launcher's fonts. Budget: under 2 ms a frame. Then the built-in file
// browser over a folder of 5,000 files, read, sorted and drawn every frame
// as the 720-px modal draws it. Budget: under 8 ms a frame.
#include "launcher/model.h"
#include "launcher/model_init.h"
#include "launcher/nes_bridge.h"
#include "launcher/page_ids.h"
#include "launcher/page_ops.h"
#include "launcher/pages/picker.h"
#include "launcher/pages/probe.h"
#include "support/temp_folder.h"
#include "ui/imgui_compat.h"
#include "support/launcher_frames.h"
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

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

    TempFolder folder("bench_browser");
    const int files = 5000;
    for (int i = 0; i < files; i++) std::ofstream(folder.file("game_" + std::to_string(i * 7919 % files) + ".nes"));
    QuiPickerRequest request;
    request.start_path = folder.path();
    request.patterns = {"*.nes"};
    request.filter_description = "NES image";
    qui_file_pick(m.get(), &request);
    LauncherFrames::Draw browser = [&] {
        ImGui::SetNextWindowPos(ImVec2(640, 360), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(720, 0));
        ImGui::Begin("##bench_browser", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        qui_file_browser(m.get(), frames.theme(), false);
        ImGui::End();
    };
    frames.frames(warm, browser);
    const int browser_frames = 200;
    auto t0 = std::chrono::steady_clock::now();
    frames.frames(browser_frames, browser);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    printf("file browser %d files %7.3f ms/frame (720 px wide, %d frames)\n", files, ms / browser_frames,
           browser_frames);
    qui_picker_finish(nullptr);
    return 0;
}
