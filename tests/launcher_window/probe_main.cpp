// Runs one launcher visit with an NES-like descriptor, driven by the ZEP_
// variables, and prints its result: "result=N chosen=[path] lobby=N".
// Usage: launcher_window_probe [game path] (title from PROBE_TITLE; the game
// path may also come from PROBE_GAME).
// PROBE_CONSOLE=psx describes a PlayStation host whose player 1 is on a
// gamepad and whose first memory card is on (PROBE_MULTITAP=1: four seats
// on a multitap), PROBE_CONSOLE=gba a one-player Game Boy Advance host,
// PROBE_CONSOLE=n64 a Nintendo 64 host with Transfer Paks in ports 1 and 2,
// a cartridge in the second; PROBE_VIRTUAL_PAD names an SDL virtual controller attached
// before the visit; PROBE_IN_GAME=1 makes a closed window resume (play).
// PROBE_NES_FILTER=1 gives the host the "*.nes" game filter.
// PROBE_P1_KEYBOARD=1 puts player 1 on the keyboard.
// PROBE_ASSIST=1 gives the host the assist switch and four shortcut rows.
// PROBE_PSX_DISPLAY=1 (with PROBE_CONSOLE=psx) gives the host the
// PlayStation's display and audio options.
// PROBE_BIOS=1 gives the host a BIOS need (no BIOS noun, no check),
// PROBE_SOLAR=1 the solar sensor, PROBE_PLAYERS=n n players.
// PROBE_DEFAULTS=1 gives the host a defaults snapshot (the settings block
// the visit starts with); the result line ends with the block's skip-launcher
// setting, "skip=N".
// PROBE_JOBS=toolchain or setup gives the host build jobs (placeholder
// links, a prepare job on the chosen game that holds until the visit ends):
// "toolchain" asks for the portable toolchain first, "setup" has no
// toolchain step; the host asks for setup, and with PROBE_CONSOLE=psx also
// needs a BIOS.
// PROBE_OUT=file writes the rectangles qui_probe recorded in the last frame,
// one "id x0 y0 x1 y1" line each. Providers: PROBE_MODS=root opens the mod
// catalog on that mods root (PROBE_MODS_GAME, PROBE_MODS_TARGET: the game id
// and target, default the mods tests' ones); PROBE_NETPLAY=1 attaches the
// test netplay provider, whose values PROBE_NETPLAY_SET gives as
// "slot=value;..." (a number sets the slot's number, else its text); after
// the visit it prints "netplay-calls=N" and PROBE_NETPLAY_LOG=file gets the
// calls, one a line. PROBE_NETPLAY_LOBBY=1 gives it a small lobby server:
// connected, three rooms, three players online and three server chat lines.
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/pages/probe.h"
#include "launcher/run_window.h"
#include "mods/mods_root.h"
#include "support/launcher_providers.h"
#include "support/virtual_pad.h"
#include <SDL2/SDL.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Rows of a small lobby server for the lobby list's shots.
void netplay_lobby(FakeNetplay* fake) {
    fake->ints["is_connected"] = 1;
    const struct {
        const char* name;
        const char* country;
        int players, seats, password, link, spectators, latency;
    } rooms[] = {{"Friday Night Runs", "NL", 1, 2, 0, 0, 2, 24}, {"", "JP", 2, 4, 1, 0, 0, 87},
                 {"Speed Practice", "", 1, 2, 1, 1, 0, -1}};
    std::vector<VintrelNetplayRoom> room_rows;
    for (const auto& r : rooms) {
        VintrelNetplayRoom row{};
        snprintf(row.name, sizeof row.name, "%s", r.name);
        snprintf(row.host_country, sizeof row.host_country, "%s", r.country);
        row.players = r.players;
        row.seats = r.seats;
        row.password = r.password;
        row.link_kind = r.link;
        row.allow_spectators = r.spectators > 0;
        row.max_spectators = r.spectators;
        row.latency = r.latency;
        room_rows.push_back(row);
    }
    fake->set_rows("room_at", "list_rooms", room_rows);
    std::vector<VintrelNetplayOnlinePlayer> players(3);
    const char* names[] = {"Nia", "Ann", "Bob"};
    for (int i = 0; i < 3; i++) {
        snprintf(players[i].display_name, sizeof players[i].display_name, "%s", names[i]);
        snprintf(players[i].account, sizeof players[i].account, "acc-%d", i);
        players[i].is_me = i == 0;
        players[i].hosting = i == 1;
    }
    fake->set_rows("online_player_at", "online_player_count", players);
    std::vector<VintrelNetplayChatLine> lines(3);
    const char* texts[] = {"anyone up for a race?", "sure, give me a minute", "Welcome to the lobby."};
    for (int i = 0; i < 3; i++) {
        snprintf(lines[i].display_name, sizeof lines[i].display_name, "%s", names[1 + i % 2]);
        snprintf(lines[i].account, sizeof lines[i].account, "acc-%d", 1 + i % 2);
        snprintf(lines[i].text, sizeof lines[i].text, "%s", texts[i]);
        lines[i].system = i == 2;
        lines[i].serial = i + 1;
    }
    fake->set_rows("server_chat_at", "server_chat_count", lines);
}

// The prepare job holds (for at most a minute) until the visit ended.
std::atomic<bool> g_visit_over{false};
std::atomic<bool> g_job_running{false};
int held_prepare(const char* in, char* out, int out_size, char*, int, QuiJobProgressFn progress, QuiJobSlot* slot) {
    g_job_running = true;
    progress(slot, 0.4f, "Generating sources from the disc image \xE2\x80\x94 DO NOT close the launcher.");
    for (int i = 0; i < 6000 && !g_visit_over; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    snprintf(out, out_size, "%s", in);
    g_job_running = false;
    return 1;
}
int toolchain_missing() { return 0; }

void jobs_describe(QuiHostDesc* d, const char* mode) {
    d->job_gate = 1;
    d->force_setup = 1;
    QuiHostJobs& j = d->jobs;
    j.prepare_progress = held_prepare;
    j.prepare_required = 1;
    j.prepare_uses_game = 1;
    j.toolchain_repo_name = "toolchain-repo";
    j.toolchain_repo_url = "https://example.org/toolchain";
    j.toolchain_releases_url = "https://example.org/toolchain/releases";
    j.disc_tool_url = "https://example.org/disc-tool";
    if (strcmp(mode, "toolchain") == 0) {
        j.toolchain_required = 1;
        j.toolchain_check = toolchain_missing;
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
    qui_exe_dir_override(cwd);  // nor beside the program in the build tree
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
        block->memcard_slot[0] = 1;
        if (const char* tap = getenv("PROBE_MULTITAP"); tap && tap[0] == '1') {
            desc.max_players = 4;
            block->multitap = 1;
        }
    } else if (console && strcmp(console, "gba") == 0) {
        desc.console_name = "GAME BOY ADVANCE";
        desc.console_id = "gba";
        desc.max_players = 1;
    } else if (console && strcmp(console, "n64") == 0) {
        desc.console_name = "NINTENDO 64";
        desc.console_id = "n64";
        block->tpak_inserted[0] = block->tpak_inserted[1] = 1;
        snprintf(block->pak_path[1][0], sizeof block->pak_path[1][0], "%s/Pocket Quest.gbc", cwd);
    }
    if (const char* k = getenv("PROBE_P1_KEYBOARD"); k && k[0] == '1') block->input_source[0] = 1;
    static const char* const assist_rows[QUI_MAX_SHORTCUTS] = {"Menu", "Fast-forward (hold)", "Screenshot",
                                                               "Rewind"};
    static const int32_t assist_keys[QUI_MAX_SHORTCUTS] = {SDL_SCANCODE_F1, SDL_SCANCODE_TAB, SDL_SCANCODE_F12,
                                                           SDL_SCANCODE_BACKSPACE};
    static const int32_t assist_pads[QUI_MAX_SHORTCUTS] = {0, 1000 + (1 << SDL_CONTROLLER_BUTTON_BACK) +
                                                                  (1 << SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)};
    if (const char* a = getenv("PROBE_ASSIST"); a && a[0] == '1') {
        desc.assist_naming = 1;
        desc.shortcut_rows = 1;
        desc.shortcut_labels = assist_rows;
        desc.shortcut_count = 4;
        desc.shortcut_default_keys = assist_keys;
        desc.shortcut_default_pads = assist_pads;
    }
    if (const char* b = getenv("PROBE_BIOS"); b && b[0] == '1') desc.needs_bios = 1;
    if (const char* s = getenv("PROBE_SOLAR"); s && s[0] == '1') desc.solar_sensor = 1;
    if (const char* n = getenv("PROBE_PLAYERS")) desc.max_players = atoi(n);
    if (const char* d = getenv("PROBE_PSX_DISPLAY"); d && d[0] == '1') {
        desc.window_size_choice = desc.renderer_choice = desc.supersampling_choice = desc.antialias_choice = 1;
        desc.texture_filter_choice = desc.screen_model_choice = desc.fmv_filter_choice = 1;
        desc.audio_extras = desc.scanline_strength = 1;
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
        if (const char* lobby = getenv("PROBE_NETPLAY_LOBBY"); lobby && lobby[0] == '1') netplay_lobby(netplay.get());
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
    if (const char* jobs = getenv("PROBE_JOBS")) {
        jobs_describe(&desc, jobs);
        if (console && strcmp(console, "psx") == 0) {
            desc.needs_bios = 1;
            desc.media_noun = "Disc";
        }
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
    const char* game = argc > 1 ? argv[1] : getenv("PROBE_GAME");
    int rc = run_window(desc.title, block.get(), &desc, game ? game : "", chosen, sizeof chosen);
    g_visit_over = true;
    for (int i = 0; i < 200 && g_job_running; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
