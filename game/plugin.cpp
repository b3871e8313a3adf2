// Enhancement aggregator: composite record, fan-out and option router.
#include "game/plugin.h"
#include "engine/present.h"
#include "game/backport/charge.h"
#include "game/backport/slide.h"
#include "game/character/reflect.h"
#include "game/character/rook.h"
#include "game/character/video.h"
#include "game/coop/coop.h"
#include "game/coop/weapon_gfx.h"
#include "game/noflicker.h"
#include "game/online.h"
#include "game/slowdown.h"
#include "game/weapons.h"
#include "game/widescreen/views.h"
#include "game/widescreen/widescreen.h"
#include "window/settings_menu.h"
#include <cstring>

namespace {

// build() calls these getters on first use. Sub-module records are themselves filled during static
// initialisation, whose order across source files is not fixed.
typedef const GameModule* (*SubModuleGetter)();

// Fan-out order.
const SubModuleGetter kSubModules[BK1_SUBMODULE_COUNT] = {
    bk1_ws_module,    bk1_weapons_module, bk1_rook_module,     bk1_charge_module,
    bk1_slide_module, bk1_coop_module,    bk1_slowdown_module, bk1_noflicker_module,
};

// The position is the view number that bk1_view_setting_set receives, so the order must stay
// shared, split, player one, player two.
const char* const kViewLabels[] = {"Shared screen", "Independent split screen", "Independent: player one",
                                   "Independent: player two"};

const QuiSettingsMenuItem kViewItem = {
    "bk1.coop.view", "Game", "Two-player view", "Independent views can change during play.", QUI_ITEM_CHOICE, 0, 3, 1,
    kViewLabels,     4,      nullptr,
};

const GameModuleSettingOps kViewOps = {
    nullptr, bk1_view_setting_get, bk1_view_setting_set, nullptr, bk1_view_setting_enabled,
};

// The composite points into options and is handed out by address, so this has to live as long as
// the program. A rebuild changes it in place and keeps those pointers valid.
struct Aggregator {
    bool built;
    const GameModule* subs[BK1_SUBMODULE_COUNT];
    GameModuleOption options[BK1_OPTION_CAPACITY];
    GameModule composite;
} agg;

void build() {
    agg.built = true;
    // Fills only empty slots, which keeps the records that bk1_plugin_install_for_test put there.
    for (int i = 0; i < BK1_SUBMODULE_COUNT; i++)
        if (!agg.subs[i]) agg.subs[i] = kSubModules[i]();
    GameModule& c = agg.composite;
    c = GameModule{};
    c.start = bk1_plugin_start;
    c.frame_begin = bk1_plugin_frame_begin;
    c.frame_end = bk1_plugin_frame_end;
    c.input = bk1_plugin_input;
    c.audio = bk1_plugin_audio;
    c.state_loaded = bk1_plugin_state_loaded;
    c.register_commands = bk1_plugin_register_commands;
    c.parse_option = bk1_plugin_parse_option;
    c.audio_rate = 48000;
    // Index 1 is the weapons module in kSubModules; reordering that table changes whose key
    // bindings the composite offers.
    c.binding_profile = agg.subs[1] ? agg.subs[1]->binding_profile : nullptr;
    c.settings = &kViewItem;
    c.setting_count = 1;
    c.setting_ops = &kViewOps;
    c.setting_allowed = bk1_plugin_setting_allowed;
    size_t n = 0;
    for (const GameModule* m : agg.subs) {
        if (!m || !m->options) continue;
        // Options beyond the capacity of 32 are missing from this list but still work, because the
        // router searches the sub-modules' own arrays.
        for (size_t i = 0; i < m->option_count && n < BK1_OPTION_CAPACITY; i++)
            agg.options[n++] = {m->options[i].name, m->options[i].takes_value, m->options[i].help};
    }
    c.options = agg.options;
    c.option_count = n;
}

const GameModule* const* subs() {
    if (!agg.built) build();
    return agg.subs;
}

bool is_view_item(const QuiSettingsMenuItem* item) {
    return item && item->key && strcmp(item->key, "bk1.coop.view") == 0;
}

}  // namespace

const GameModule* bk1_plugin_get() {
    if (!agg.built) build();
    return &agg.composite;
}

// Runs one slot of every sub-module in table order, skipping missing records and empty slots. Each
// gets its own context, which is why the wrappers ignore theirs. The ## drops the comma for slots
// without further arguments.
#define BK1_FAN_OUT(slot, ...)                                 \
    for (int i = 0; i < BK1_SUBMODULE_COUNT; i++) {            \
        const GameModule* m = subs()[i];                       \
        if (m && m->slot) m->slot(m->context, ##__VA_ARGS__);  \
    }

void bk1_plugin_start(void*) { BK1_FAN_OUT(start) }
void bk1_plugin_frame_begin(void*) { BK1_FAN_OUT(frame_begin) }
void bk1_plugin_frame_end(void*) { BK1_FAN_OUT(frame_end) }
void bk1_plugin_state_loaded(void*) { BK1_FAN_OUT(state_loaded) }
void bk1_plugin_register_commands(void*) { BK1_FAN_OUT(register_commands) }
// All sub-modules get the same pads array, so a change made by one is seen by those after it.
void bk1_plugin_input(void*, uint8_t pads[2]) { BK1_FAN_OUT(input, pads) }
void bk1_plugin_audio(void*, const int16_t* samples, int count) { BK1_FAN_OUT(audio, samples, count) }

// Routes an option to the sub-module that declares it. The command line, the view row and
// bk1_settings_apply share this path, so a check added here affects all three.
bool bk1_plugin_parse_option(void*, const char* name, const char* value) {
    if (!name) return false;
    // During a session only the view stays changeable. bk1_settings_apply passes through here too,
    // so session code has to raise the applying flag around it.
    if (bk1_net_session_active() && strcmp(name, "--coop-view") != 0) return false;
    bk1_cli_note_option(name);
    for (int i = 0; i < BK1_SUBMODULE_COUNT; i++) {
        const GameModule* m = subs()[i];
        if (!m || !m->options) continue;
        for (size_t k = 0; k < m->option_count; k++) {
            // The first sub-module declaring the name decides, and its refusal is final: no later
            // one is asked.
            if (!m->options[k].name || strcmp(m->options[k].name, name) != 0) continue;
            return m->parse_option && m->parse_option(m->context, name, value);
        }
    }
    return false;
}

bool bk1_view_setting_get(void*, const QuiSettingsMenuItem* item, int* out) {
    if (!is_view_item(item) || !out) return false;
    *out = bk1_coop_view();
    return true;
}

// Goes through the option router instead of setting the view directly, so the menu and the command
// line obey the same rules.
bool bk1_view_setting_set(void*, const QuiSettingsMenuItem* item, int value) {
    if (!is_view_item(item) || !bk1_coop_enabled() || !bk1_coop_view_choice_allowed(value)) return false;
    const char* text = value == 1 ? "split" : value == 2 ? "p1" : value == 3 ? "p2" : "shared";
    return bk1_plugin_parse_option(nullptr, "--coop-view", text);
}

bool bk1_view_setting_enabled(void*, const QuiSettingsMenuItem* item) {
    if (!is_view_item(item)) return false;
    // The row is usable when independent views are already on, or when the split view could be
    // chosen now.
    return bk1_coop_enabled() && (bk1_coop_independent_views() || bk1_coop_view_choice_allowed(1));
}

// Allows only moves between the three independent views while they are already on; 0, the shared
// screen, is refused, as leaving it is.
bool bk1_plugin_setting_allowed(void*, const QuiSettingsMenuItem* item, int choice) {
    return is_view_item(item) && item->kind == QUI_ITEM_CHOICE && bk1_coop_enabled() &&
           bk1_coop_independent_views() && choice >= 1 && choice <= 3 && bk1_coop_view_choice_allowed(choice);
}

void bk1_plugin_register_all() {
    bk1_weapons_register();
    bk1_weapon_gfx_register();
    bk1_slowdown_register();
    bk1_ws_register();
    bk1_views_register();
    bk1_rook_register();
    bk1_rook_reflect_register();
    bk1_coop_register();
    bk1_video_register();
    bk1_noflicker_register();
    bk1_charge_register();
    bk1_slide_register();
    bk1_net_register_profiles();
    // The sprite pipeline switches the background layer on; its section is
    // there from the start (last, where its first switch-on put it), so
    // every process saves the same sections whatever it ran before.
    cyc_present_background_register();
}

namespace {
// Constructing this one object runs all registrations during static initialisation, before main.
struct RegisterAll {
    RegisterAll() { bk1_plugin_register_all(); }
} register_all;
}  // namespace

void bk1_plugin_install_for_test(const GameModule* const* records) {
    // A null list, or a null entry in it, empties the slot, and build() then fills it from
    // kSubModules.
    for (int i = 0; i < BK1_SUBMODULE_COUNT; i++) agg.subs[i] = records ? records[i] : nullptr;
    build();
}
