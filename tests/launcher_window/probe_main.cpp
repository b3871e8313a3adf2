// Runs one launcher visit with an NES-like descriptor, driven by the ZEP_
// variables, and prints its result: "result=N chosen=[path] lobby=N".
// Usage: launcher_window_probe [game path] (title from PROBE_TITLE).
// PROBE_CONSOLE=psx describes a PlayStation host whose player 1 is on a
// gamepad; PROBE_VIRTUAL_PAD names an SDL virtual controller attached
// before the visit; PROBE_IN_GAME=1 makes a closed window resume (play).
#include "launcher/model.h"
#include "launcher/run_window.h"
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <unistd.h>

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
        SDL_VirtualJoystickDesc vd;
        SDL_zero(vd);
        vd.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        vd.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        vd.naxes = SDL_CONTROLLER_AXIS_MAX;
        vd.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        vd.name = pad;
        int index = SDL_JoystickAttachVirtualEx(&vd);
        if (index < 0 || !SDL_IsGameController(index)) {
            printf("virtual-pad=unavailable (%s)\n", SDL_GetError());
            return 0;
        }
        char guid[64];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
        printf("virtual-pad=%s\n", guid);
    }
    block->window_scale = 3;
    block->volume = 100;
    block->audio_enabled = 1;
    block->lobby_launch.valid = 1;  // a visit that does not play clears it
    char chosen[512] = "";
    int rc = run_window(desc.title, block.get(), &desc, argc > 1 ? argv[1] : "", chosen, sizeof chosen);
    printf("result=%d chosen=[%s] lobby=%d\n", rc, chosen, block->lobby_launch.valid);
    return 0;
}
