// Runs one launcher visit with an NES-like descriptor, driven by the ZEP_
// variables, and prints its result: "result=N chosen=[path] lobby=N".
// Usage: launcher_window_probe [game path] (title from PROBE_TITLE).
// PROBE_CONSOLE=psx describes a PlayStation host whose player 1 is on a
// gamepad; PROBE_VIRTUAL_PAD names an SDL virtual controller attached
// before the visit; PROBE_IN_GAME=1 makes a closed window resume (play).
// PROBE_NES_FILTER=1 gives the host the "*.nes" game filter.
// PROBE_DEFAULTS=1 gives the host a defaults snapshot (the settings block
// the visit starts with); the result line ends with the block's skip-launcher
// setting, "skip=N".
// PROBE_OUT=file writes the rectangles qui_probe recorded in the last frame,
// one "id x0 y0 x1 y1" line each. Providers: PROBE_MODS=root opens the mod
// catalog on that mods root (PROBE_MODS_GAME, PROBE_MODS_TARGET: the game id
// and target, default the mods tests' ones); PROBE_NETPLAY=1 attaches the
// test netplay provider, whose values PROBE_NETPLAY_SET gives as
// "slot=value;..." (a number sets the slot's number, else its text); after
// the visit it prints "netplay-calls=N" and PROBE_NETPLAY_LOG=file gets the
// calls, one a line.
#include "launcher/model.h"
#include "launcher/pages/probe.h"
#include "launcher/run_window.h"
#include "mods/mods_root.h"
#include "support/launcher_providers.h"
#include "support/virtual_pad.h"
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// "slot=value;..." into the provider's numbers and texts.
void netplay_values(FakeNetplay* fake, const char* spec) {
    std::string s = spec ? spec : "";
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find(';', at);
        if (end == std::string::npos) end = s.size();
        std::string item = s.substr(at, end - at);
        size_t eq = item.find('=');
        if (eq != std::string::npos) {
            std::string key = item.substr(0, eq), value = item.substr(eq + 1);
            char* tail = nullptr;
            long n = strtol(value.c_str(), &tail, 10);
            if (!value.empty() && tail && !*tail) fake->ints[key] = (int)n;
            else fake->texts[key] = value;
        }
        at = end + 1;
    }
}

bool write_probes(const char* path) {
    FILE* f = fopen(path, "w");
    if (!f) return false;
    for (const QuiProbeRect& r : qui_probe_rects())
        fprintf(f, "%s %.1f %.1f %.1f %.1f\n", r.id.c_str(), r.x0, r.y0, r.x1, r.y1);
    return fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QuiHostDesc desc{};
    const char* title = getenv("PROBE_TITLE");
    desc.title = title ? title : "Boltrunner";
    desc.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    desc.console_id = "nes";
    desc.max_players = 2;
    desc.rewind_choices = 1;
    desc.vsync_choice = 1;
    // Remembered paths and settings stay in the working folder.
    static char cwd[4096], rom_cfg[4200], config[4200];
    if (!getcwd(cwd, sizeof cwd)) return 2;
    snprintf(rom_cfg, sizeof rom_cfg, "%s/rom.cfg", cwd);
    snprintf(config, sizeof config, "%s/config.ini", cwd);
    desc.rom_cfg_path = rom_cfg;
    desc.settings_path = config;
    auto block = std::make_unique<QuiSettingsBlock>();
    const char* console = getenv("PROBE_CONSOLE");
    static char binds[4200];
    if (console && strcmp(console, "psx") == 0) {
        desc.console_name = "PLAYSTATION";
        desc.console_id = "psx";
        snprintf(binds, sizeof binds, "%s/keybinds.ini", cwd);
        desc.binds_path = binds;
        block->input_source[0] = 2;
    }
    const char* in_game = getenv("PROBE_IN_GAME");
    desc.in_game = in_game && in_game[0] == '1';
    if (const char* pad = getenv("PROBE_VIRTUAL_PAD")) {
        if (SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
            printf("virtual-pad=unavailable (%s)\n", SDL_GetError());
            return 0;
        }
        int index = virtual_pad_attach(pad);
        if (index < 0 || !SDL_IsGameController(index)) {
            printf("virtual-pad=unavailable (%s)\n", SDL_GetError());
            return 0;
        }
        char guid[64];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
        printf("virtual-pad=%s\n", guid);
    }
    ModPageOps mods{};
    if (const char* root = getenv("PROBE_MODS")) {
        const char* game = getenv("PROBE_MODS_GAME");
        const char* target = getenv("PROBE_MODS_TARGET");
        std::string error;
        if (!test_mods_open(root, game ? game : kTestGame, target ? target : kTestTarget, &mods, &error)) {
            printf("mods=failed (%s)\n", error.c_str());
            return 1;
        }
        desc.mods_ops = &mods;
    }
    auto netplay = std::make_unique<FakeNetplay>();
    if (const char* on = getenv("PROBE_NETPLAY"); on && on[0] == '1') {
        netplay_values(netplay.get(), getenv("PROBE_NETPLAY_SET"));
        desc.netplay = &netplay->ops;
        desc.lobby = 1;
    }
    // PROBE_NES_FILTER=1: the game picker takes "*.nes" files only.
    static const char* const nes_patterns[] = {"*.nes"};
    if (const char* f = getenv("PROBE_NES_FILTER"); f && f[0] == '1') {
        desc.image_patterns = nes_patterns;
        desc.image_pattern_count = 1;
        desc.image_label = "NES image (.nes)";
    }
    const char* probe_out = getenv("PROBE_OUT");
    qui_probe_enable(probe_out != nullptr);
    block->window_scale = 3;
    block->volume = 100;
    block->audio_enabled = 1;
    block->lobby_launch.valid = 1;  // a visit that does not play clears it
    auto defaults = std::make_unique<QuiSettingsBlock>(*block);
    if (const char* d = getenv("PROBE_DEFAULTS"); d && d[0] == '1') desc.defaults_block = defaults.get();
    char chosen[512] = "";
    int rc = run_window(desc.title, block.get(), &desc, argc > 1 ? argv[1] : "", chosen, sizeof chosen);
    printf("result=%d chosen=[%s] lobby=%d skip=%d\n", rc, chosen, block->lobby_launch.valid, block->skip_launcher);
    if (desc.netplay) {
        printf("netplay-calls=%zu\n", netplay->calls.size());
        if (const char* log = getenv("PROBE_NETPLAY_LOG")) {
            if (FILE* f = fopen(log, "w")) {
                for (const std::string& c : netplay->calls) fprintf(f, "%s\n", c.c_str());
                fclose(f);
            }
        }
    }
    if (probe_out && !write_probes(probe_out)) {
        printf("probe-out=failed\n");
        return 1;
    }
    return 0;
}
