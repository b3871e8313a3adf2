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
// PROBE_NETPLAY_ROOM=host, guest or host-swap puts it in an online room of
// two seats (Nia hosting, Bob the guest) with room chat and, for the guest,
// a mod plan of two entries; host-swap adds Bob's seat-swap request.
// PROBE_NETPLAY_REAL=name attaches the real netplay provider instead, its
// files in the working folder, its lobby server a closed port on loopback,
// the player named name; after the visit it prints "session=N" (the launch
// record's session), "room-seated=N room-chat=N" (what the provider's room
// still holds) and a "chat: name: text" line per room chat line the window
// showed.
// PROBE_NETPLAY_AUTOMATCH=1 gives it automatch: two rulesets and a match
// offer (shown while PROBE_NETPLAY_SET puts automatch_state at 2 or 3).
// PROBE_NETPLAY_SIGNIN=1 makes its sign-in start move the account status to
// 1 (waiting for the browser).
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/pages/probe.h"
#include "launcher/run_window.h"
#include "support/mods/mods_root.h"
#include "online/netplay_provider.h"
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

// A two-seat online room seen by the host or the guest, for the room shots.
void netplay_room(FakeNetplay* fake, const std::string& who) {
    const bool host = who != "guest";
    fake->ints["is_connected"] = 1;
    fake->ints["in_room"] = 1;
    fake->ints["is_host"] = host;
    fake->ints["room_seats"] = 2;
    fake->ints["input_delay"] = 4;
    fake->ints["prediction"] = 8;
    fake->ints["rollback_enabled"] = 1;
    fake->ints["mod_download_state"] = -1;
    fake->ints["mod_plan_download_state"] = -1;
    fake->texts["lobby_url"] = "wss://lobby.example/ws";
    std::vector<VintrelNetplayMember> members(2);
    const char* names[] = {"Nia", "Bob"};
    const char* countries[] = {"NL", "JP"};
    for (int i = 0; i < 2; i++) {
        VintrelNetplayMember& r = members[i];
        r.seat = i;
        snprintf(r.display_name, sizeof r.display_name, "%s", names[i]);
        snprintf(r.country, sizeof r.country, "%s", countries[i]);
        r.ready = 1;
        r.host = i == 0;
        r.is_me = host == (i == 0);
        r.round_trip = r.is_me ? -1 : 42;
    }
    fake->set_rows("member_at", "member_count", members);
    std::vector<VintrelNetplayChatLine> lines(2);
    const char* texts[] = {"ready when you are", "one more minute"};
    for (int i = 0; i < 2; i++) {
        snprintf(lines[i].display_name, sizeof lines[i].display_name, "%s", names[1 - i]);
        snprintf(lines[i].text, sizeof lines[i].text, "%s", texts[i]);
        lines[i].is_me = host == (i == 1);
        lines[i].serial = i + 1;
    }
    fake->set_rows("chat_at", "chat_count", lines);
    if (!host) {
        std::vector<VintrelNetplayModPlanEntry> plan(2);
        snprintf(plan[0].name, sizeof plan[0].name, "Turbo");
        snprintf(plan[0].version, sizeof plan[0].version, "1.2");
        snprintf(plan[0].features, sizeof plan[0].features, "boost");
        plan[0].installed = 1;
        snprintf(plan[1].name, sizeof plan[1].name, "Night Palette");
        snprintf(plan[1].version, sizeof plan[1].version, "0.4");
        fake->set_rows("mod_plan_at", "mod_plan_count", plan);
        fake->ints["mod_plan_missing"] = 1;
    }
    if (who == "host-swap") {
        fake->ints["swap_request_pending"] = 1;
        fake->ints["swap_request_pending.out"] = 1;
        fake->texts["swap_request_pending"] = "Bob";
    }
}

// Automatch rows: two rulesets and an offered opponent.
void netplay_automatch(FakeNetplay* fake) {
    fake->ints["automatch_available"] = 1;
    std::vector<VintrelNetplayRulesetRow> rulesets(2);
    const char* labels[] = {"Casual", "Ranked"};
    const char* caps[] = {"Delay 4, rollback on", "Delay 3, rollback on, no pause"};
    for (int i = 0; i < 2; i++) {
        snprintf(rulesets[i].id, sizeof rulesets[i].id, "queue-%d", i);
        snprintf(rulesets[i].label, sizeof rulesets[i].label, "%s", labels[i]);
        snprintf(rulesets[i].caps_summary, sizeof rulesets[i].caps_summary, "%s", caps[i]);
        snprintf(rulesets[i].game_version, sizeof rulesets[i].game_version, "0.2.0");
    }
    fake->set_rows("ruleset_at", "ruleset_count", rulesets);
    VintrelNetplayMatchRow offer{};
    snprintf(offer.opponent, sizeof offer.opponent, "Bob");
    snprintf(offer.opponent_country, sizeof offer.opponent_country, "NL");
    snprintf(offer.label, sizeof offer.label, "Ranked");
    offer.round_trip = 38;
    offer.seconds_left = 12;
    fake->add_row("automatch_match", offer);
}

// The test provider's sign-in start: logged, and the account is working.
int signin_waits(void* user) {
    auto* fake = static_cast<FakeNetplay*>(user);
    fake->calls.push_back("signin_start()");
    fake->ints["account_status"] = 1;
    return 0;
}

// The real provider over the working folder, named name; null when it does
// not start.
const VintrelNetplayOps* real_provider(const char* folder, const char* name) {
    static std::string dir;
    dir = folder;
    VintrelNetplayConfig c{};
    c.game_name = "Boltrunner";
    c.version = "0.2.0+abcdef012345";
    c.platform = "nes";
    c.env_prefix = "NES_NET_";
    c.path_join = [](void*, const char* file, char* out, size_t capacity) {
        int n = snprintf(out, capacity, "%s/%s", dir.c_str(), file);
        return n > 0 && static_cast<size_t>(n) < capacity ? 1 : 0;
    };
    if (vintrel_netplay_init(&c) != 0) return nullptr;
    const VintrelNetplayOps* ops = vintrel_netplay_provider();
    if (!ops) return nullptr;
    ops->set_player_name(ops->user, name);
    ops->set_lobby_url(ops->user, "ws://127.0.0.1:9");
    return ops;
}

// The room chat lines the window fetched from the real provider, as
// "name: text" (a match start empties the provider's room chat).
const VintrelNetplayOps* g_real_ops = nullptr;
std::vector<std::string> g_chat_seen;
int chat_seen(void* user, int index, VintrelNetplayChatLine* out) {
    const int found = g_real_ops->chat_at(user, index, out);
    if (found && out) {
        std::string line = std::string(out->display_name) + ": " + out->text;
        bool known = false;
        for (const std::string& seen : g_chat_seen) known = known || seen == line;
        if (!known && g_chat_seen.size() < 64) g_chat_seen.push_back(line);
    }
    return found;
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
        if (const char* room = getenv("PROBE_NETPLAY_ROOM")) netplay_room(netplay.get(), room);
        if (const char* lobby = getenv("PROBE_NETPLAY_LOBBY"); lobby && lobby[0] == '1') {
            netplay_lobby(netplay.get());
            // A player with a name, so the lobby list shows without the name dialog.
            snprintf(block->player_name, sizeof block->player_name, "%s", "Nia");
        }
        if (const char* am = getenv("PROBE_NETPLAY_AUTOMATCH"); am && am[0] == '1') netplay_automatch(netplay.get());
        netplay_values(netplay.get(), getenv("PROBE_NETPLAY_SET"));
        if (const char* waits = getenv("PROBE_NETPLAY_SIGNIN"); waits && waits[0] == '1')
            netplay->ops.signin_start = signin_waits;
        desc.netplay = &netplay->ops;
        desc.lobby = 1;
    }
    const VintrelNetplayOps* real = nullptr;
    if (const char* name = getenv("PROBE_NETPLAY_REAL")) {
        real = real_provider(cwd, name);
        if (!real) {
            printf("netplay=failed\n");
            return 1;
        }
        snprintf(block->player_name, sizeof block->player_name, "%s", name);
        static VintrelNetplayOps watched;
        watched = *real;
        g_real_ops = real;
        watched.chat_at = chat_seen;
        desc.netplay = &watched;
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
    if (real) {
        printf("session=%d\n", block->lobby_launch.session_id);
        const int chat = real->chat_count(real->user), members = real->member_count(real->user);
        int seated = 0;
        for (int i = 0; i < members; i++) {
            VintrelNetplayMember row{};
            if (real->member_at(real->user, i, &row) && row.display_name[0] && !row.spectator) seated++;
        }
        printf("room-seated=%d room-chat=%d\n", seated, chat);
        for (const std::string& line : g_chat_seen) printf("chat: %s\n", line.c_str());
        vintrel_netplay_shutdown();
    } else if (desc.netplay) {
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
