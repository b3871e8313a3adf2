// Runs one launcher visit with an NES-like descriptor, driven by the ZEP_
// variables, and prints its result: "result=N chosen=[path] lobby=N".
// Usage: launcher_window_probe [game path] (title from PROBE_TITLE).
#include "launcher/model.h"
#include "launcher/run_window.h"
#include <cstdio>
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
    block->window_scale = 3;
    block->volume = 100;
    block->audio_enabled = 1;
    block->lobby_launch.valid = 1;  // a visit that does not play clears it
    char chosen[512] = "";
    int rc = run_window(desc.title, block.get(), &desc, argc > 1 ? argv[1] : "", chosen, sizeof chosen);
    printf("result=%d chosen=[%s] lobby=%d\n", rc, chosen, block->lobby_launch.valid);
    return 0;
}
