// Widescreen sub-module: settings and options, the trusted plugin and its
// starter, the switch, the hook refresh, start, the hook dispatch and the
// "bk1.widescreen.packets" section.
#include "game/widescreen/state.h"
#include "game/widescreen/views.h"
#include "engine/hooks.h"
#include "engine/present.h"
#include "engine/state.h"
#include "game/backport/charge.h"
#include "game/backport/slide.h"
#include "game/character/rook.h"
#include "game/coop/coop.h"
#include "game/noflicker.h"
#include "game/online.h"
#include "game/report.h"
#include "game/weapons.h"
#include "mods/api.h"
#include <cctype>
#include <cstring>

namespace {

// Holds the one WsState that the widescreen code shares and decides which hooks are live. Settings
// arrive from the command line or from the mod package, and both end in bk1_ws_set_enabled, which
// refreshes the hooks and sets the presenter mode. Other features such as co-op or the character
// can need the sprite hooks while the wide picture is off, so hook choice is made in one place
// from all of them. The packet block is saved and restored as a state section, while the caches
// are rebuilt from the machine.
WsState ws = [] {
    WsState s{};
    s.aspect = CYC_PRESENT_FIT;
    s.viewport_enemies = true;
    s.map_stage = -1;
    return s;
}();

// These values index kPlugins, and the widescreen sites must stay ahead of the co-op ones because
// bk1_ws_refresh_hooks splits the table at kWidescreenPlugins.
enum Site { DRAW, EMIT, BUILD, CULL, MINOR_CULL, SPAWN, DMA0, SPAWN_CANDIDATE, VIEW_HUD, HUD_DONE, SITE_COUNT };

struct Plugin {
    const char* name;
    uint16_t pc;
};
// Keep in the order of Site. Each address also needs its case in bk1_ws_hook, which tells the
// sites apart by address alone.
const Plugin kPlugins[SITE_COUNT] = {
    {"bk1.widescreen.draw", 0xD16E},      {"bk1.widescreen.emit", 0xD293},  {"bk1.widescreen.build", 0xD131},
    {"bk1.widescreen.cull", 0x9951},      {"bk1.widescreen.minor_cull", 0xBE81},
    {"bk1.widescreen.spawn", 0xD8A2},     {"bk1.widescreen.dma0", 0xD4C1},
    {"bk1.coop.spawn-candidate", 0xD9AD}, {"bk1.coop.view-hud", 0xD36E}, {"bk1.coop.hud-done", 0xD3E9},
};
const int kWidescreenPlugins = 7;

const char* const kFeaturePackage = "bolt-runner-usa.enhancement.widescreen";

// True when a feature other than the wide picture needs the sprites captured; these features keep
// the build, draw, emit and transfer hooks on by themselves.
bool sprite_pipeline_needed() {
    int rook = 0;
    bk1_rook_get_settings(&rook, nullptr, nullptr);
    return rook || bk1_charge_enabled() || bk1_slide_enabled() || bk1_coop_enabled() || bk1_noflicker_enabled();
}

bool parse_option(void*, const char* name, const char* value) { return bk1_ws_parse_option(nullptr, name, value); }

const GameModuleOption kOptions[] = {
    {"--widescreen", 1, "16:9|21:9|32:9|fit|off: wider picture"},
    {"--widescreen-enemies", 1, "viewport|classic: enemies across the wide view"},
    {"--widescreen-report", 1, "FILE: widescreen report every 120 frames"},
};

GameModule make_record() {
    GameModule m = {};
    m.start = bk1_ws_start;
    m.frame_end = bk1_ws_report_frame;
    m.register_commands = bk1_ws_register_commands;
    m.options = kOptions;
    m.option_count = sizeof kOptions / sizeof kOptions[0];
    m.parse_option = parse_option;
    return m;
}

const GameModule kRecord = make_record();

}  // namespace

WsState& bk1_ws_state() { return ws; }
const GameModule* bk1_ws_module() { return &kRecord; }
int bk1_ws_aspect() { return ws.aspect; }
bool bk1_ws_enabled() { return ws.enabled; }
bool bk1_ws_viewport_enemies() { return ws.viewport_enemies; }
// The chosen aspect survives switching off, so callers wanting the picture's present state get 0
// here instead.
int bk1_ws_effective_aspect() { return ws.enabled ? ws.aspect : 0; }
const Bk1WsCounters* bk1_ws_counters() { return &ws.counters; }

// Accepts a word in either case with '-', '_' or 'x' for the colon, so "16x9" becomes "16:9". For
// the same reason a new table word containing one of those characters could never match. *mode is
// written only on success.
bool bk1_ws_parse_aspect(const char* text, int* mode) {
    if (!text || !mode) return false;
    char t[16];
    size_t n = 0;
    // Cutting at 15 characters cannot create a match, since the longest word has eight.
    for (; n < 15 && text[n]; n++) {
        char c = (char)tolower((unsigned char)text[n]);
        t[n] = (c == '-' || c == '_' || c == 'x') ? ':' : c;
    }
    t[n] = 0;
    struct Word {
        const char* text;
        int mode;
    } words[] = {{"stock", 0}, {"4:3", 0}, {"off", 0}, {"0", 0},     {"16:9", 1},
                 {"21:9", 2},  {"32:9", 3}, {"fit", 4}, {"adaptive", 4}, {"auto", 4}};
    for (const Word& w : words)
        if (strcmp(t, w.text) == 0) {
            *mode = w.mode;
            return true;
        }
    return false;
}

// Refuses every option during an online session. A new aspect is stored before enabling because
// bk1_ws_set_enabled passes it on to the presenter.
bool bk1_ws_parse_option(void*, const char* name, const char* value) {
    if (!name || !value || bk1_net_session_active()) return false;
    if (strcmp(name, "--widescreen") == 0) {
        if (strcmp(value, "off") == 0) {
            bk1_ws_set_enabled(false);
            return true;
        }
        int mode = 0;
        // Words that mean the stock picture are rejected here; on the command line only "off"
        // turns the feature off.
        if (!bk1_ws_parse_aspect(value, &mode) || mode == 0) return false;
        ws.aspect = mode;
        bk1_ws_set_enabled(true);
        return true;
    }
    if (strcmp(name, "--widescreen-enemies") == 0) {
        if (strcmp(value, "viewport") == 0) ws.viewport_enemies = true;
        else if (strcmp(value, "classic") == 0) ws.viewport_enemies = false;
        else return false;
        return true;
    }
    if (strcmp(name, "--widescreen-report") == 0) return bk1_report_open(&ws.report, value);
    return false;
}

// Does nothing during an online session. Switching off also wipes the packets and spawn flags, so
// none of them carry over to the next time it is on.
void bk1_ws_set_enabled(bool on) {
    if (bk1_net_session_active()) return;
    ws.enabled = on;
    bk1_ws_refresh_hooks();
    cyc_present_set_mode(on ? ws.aspect : CYC_PRESENT_STOCK);
    if (!on) memset(&ws.block, 0, sizeof ws.block);
}

// Must run again whenever a feature it reads is switched. With only the character on, the draw,
// emit, build and transfer sites are live and the cull and spawn sites are not; weapons alone need
// just build and transfer.
void bk1_ws_refresh_hooks() {
    bool pipeline = sprite_pipeline_needed();
    bool coop = bk1_coop_enabled();
    for (int i = 0; i < kWidescreenPlugins; i++) {
        bool sprite_site = i == DRAW || i == EMIT || i == BUILD || i == DMA0;
        bool on = ws.enabled || coop || (pipeline && sprite_site) ||
                  (bk1_weapons_enabled() && (i == BUILD || i == DMA0));
        cyc_hook_plugin_enable(kPlugins[i].name, on);
    }
    for (int i = kWidescreenPlugins; i < SITE_COUNT; i++) cyc_hook_plugin_enable(kPlugins[i].name, coop);
    // The background switch is sent on the first call and then only on a change; pipeline_known
    // covers the first call, when ws.pipeline holds no real answer yet.
    if (!ws.pipeline_known || ws.pipeline != pipeline) {
        ws.pipeline_known = true;
        ws.pipeline = pipeline;
        cyc_present_background_enable(pipeline);
    }
    cyc_present_compose_at_stock(pipeline);
    // The composer is also needed with the wide picture off, when the pipeline alone draws at
    // stock size.
    if (ws.enabled || pipeline) cyc_present_set_composer(bk1_ws_present, nullptr);
    else cyc_present_set_composer(nullptr, nullptr);
    // The character's pose-done hook lives with the character; enabling an
    // absent plugin is a no-op.
    cyc_hook_plugin_enable("bk1.rook.pose-done", pipeline);
}

// Resets what belongs to one run and keeps the settings. A map_stage of -1 matches no stage byte,
// so both caches load again on first use.
void bk1_ws_start(void*) {
    memset(&ws.block, 0, sizeof ws.block);
    ws.report_frames = 0;
    ws.terrain_samples = ws.terrain_errors = 0;
    ws.enemy_cache_valid = false;
    ws.map_stage = -1;
    ws.packets_started = false;
    ws.scroll_pending = false;
    bk1_views_reset();
}

// Missing options fall back to fit and viewport. An unknown aspect word keeps the current aspect,
// while any enemy word other than "viewport" counts as classic.
void bk1_ws_configure() {
    if (bk1_net_session_active()) return;
    char aspect[64] = "fit", enemies[64] = "viewport";
    if (!mod_option_copy(kFeaturePackage, "widescreen", "aspect", aspect, sizeof aspect)) strcpy(aspect, "fit");
    if (!mod_option_copy(kFeaturePackage, "widescreen", "enemy_activation", enemies, sizeof enemies))
        strcpy(enemies, "viewport");
    int mode = ws.aspect;
    if (bk1_ws_parse_aspect(aspect, &mode)) ws.aspect = mode;
    ws.viewport_enemies = strcmp(enemies, "viewport") == 0;
    bk1_ws_set_enabled(true);
}

void bk1_ws_deselect() { bk1_ws_set_enabled(false); }

int bk1_ws_packets_save(uint8_t* buffer, int capacity) {
    if (!buffer || capacity < BK1_WS_SECTION_SIZE) return -1;
    memcpy(buffer, &ws.block, BK1_WS_SECTION_SIZE);
    return BK1_WS_SECTION_SIZE;
}

// Checks without changing anything. An empty section is valid, and the short form is judged with
// its missing tail as zeros. Counts are bounded because later loops index the packet arrays with
// them.
bool bk1_ws_packets_check(const uint8_t* data, int length) {
    if (length == 0) return true;
    if (!data || (length != BK1_WS_SECTION_SIZE && length != BK1_WS_SECTION_SHORT)) return false;
    WsPacketBlock b{};
    memcpy(&b, data, (size_t)length);
    if (b.count > BK1_WS_PACKETS || b.last_count > BK1_WS_PACKETS) return false;
    for (uint8_t f : b.spawn_done)
        if (f > 1) return false;
    for (int i = 0; i < 64; i++)
        if (b.oam_kind[i] > 2 || b.last_oam_kind[i] > 2) return false;
    return true;
}

bool bk1_ws_packets_load(const uint8_t* data, int length) {
    if (!bk1_ws_packets_check(data, length)) return false;
    // Clearing first gives the short or empty form a zero tail instead of leftovers from the
    // running game. The caches are dropped because the loaded state may be in another stage.
    memset(&ws.block, 0, sizeof ws.block);
    if (length) memcpy(&ws.block, data, (size_t)length);
    ws.enemy_cache_valid = false;
    ws.packets_started = false;
    ws.map_stage = -1;
    return true;
}

void bk1_ws_register() {
    mod_plugin_add_starter(bk1_ws_deselect);
    mod_plugin_register("bk1.widescreen", bk1_ws_configure);
    // Every hook starts disabled; bk1_ws_refresh_hooks turns on the ones in use.
    for (const Plugin& p : kPlugins) {
        cyc_hook_plugin_register(p.name, p.pc, bk1_ws_hook);
        cyc_hook_plugin_enable(p.name, 0);
    }
    cyc_state_register_section("bk1.widescreen.packets", bk1_ws_packets_save, bk1_ws_packets_load);
    cyc_state_section_set_check("bk1.widescreen.packets", bk1_ws_packets_check);
}
