// In-game menu of the NES host: the row list, the descriptor, the menu
// callbacks over CycSettings, the game module, the mod rows and the states
// panel, what is refused during online play, and the menu key.
#include "game/module/module.h"
#include "host/netplay.h"
#include "machine/machine.h"
#include "window/menu_items.h"
#include "window/states.h"
#include "window/window.h"
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Indexed by shortcut number, the same index that picks the label buffer and the binding in
// cyc_menu_refresh_labels. The shared "cyc.shortcut." prefix is what cyc_menu_item_enabled tests
// to grey these rows out.
const char* const kShortcutKeys[CYC_SHORTCUTS] = {"cyc.shortcut.0", "cyc.shortcut.1", "cyc.shortcut.2",
                                                 "cyc.shortcut.3", "cyc.shortcut.4", "cyc.shortcut.5",
                                                 "cyc.shortcut.6"};

// The one menu's whole state. Static storage starts it zeroed, so cyc_menu_destroy can run before
// the first create and finds a null menu. The descriptor points at items, and the shortcut rows
// point at shortcut_labels.
struct {
    CycMenuHostConfig host;
    QuiSettingsMenuItem items[CYC_MENU_MAX_ITEMS];
    size_t item_count;
    QuiSettingsMenu* menu;
    char shortcut_labels[CYC_SHORTCUTS][96];
    uint64_t quit_armed_ms;
    bool quit_armed;
} ms;

bool starts_with(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }
bool is_key(const QuiSettingsMenuItem* item, const char* key) { return item && item->key && strcmp(item->key, key) == 0; }

// Module rows are recognised by exclusion: a key with none of the host's prefixes belongs to the
// module. A null item or key becomes "" and would count as a module row, so the callbacks reject
// null before they ask.
bool is_module_row(const QuiSettingsMenuItem* item) {
    const char* k = item && item->key ? item->key : "";
    return !starts_with(k, "cyc.") && !starts_with(k, "display.") && !starts_with(k, "graphics.") &&
           !starts_with(k, "audio.") && !starts_with(k, "system.");
}

const GameModule* module() { return ms.host.game_module; }
CycSettings* settings() { return ms.host.settings; }
// The hook is a replaceable pointer; a null one means offline.
bool online() { return cyc_menu_online && cyc_menu_online(); }

uint32_t module_view_bits() {
    const GameModule* m = module();
    return m ? (uint32_t)(uintptr_t)m->reserved : 0;  // the record's third slot holds the view-mode bits
}

// Both image callbacks must be present. The host's own states_allowed is optional, and leaving it
// out means yes.
bool states_allowed() {
    const CycMenuHostConfig& h = ms.host;
    return h.save_state_image && h.load_state_image && (!h.states_allowed || h.states_allowed());
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Rows past the capacity are dropped silently, so item_count never exceeds CYC_MENU_MAX_ITEMS. The
// subtraction in build_rows depends on that bound.
void add(const QuiSettingsMenuItem& item) {
    if (ms.item_count < CYC_MENU_MAX_ITEMS) ms.items[ms.item_count++] = item;
}

// Stores the string pointers as given, so pass literals or buffers that outlive the row, such as
// ms.shortcut_labels. Fields not set here stay zero, and a toggle steps by 1 up to 1.
QuiSettingsMenuItem row(const char* key, const char* category, const char* label, const char* help, int kind) {
    QuiSettingsMenuItem it;
    memset(&it, 0, sizeof it);
    it.key = key;
    it.category = category;
    it.label = label;
    it.help = help;
    it.kind = kind;
    if (kind == QUI_ITEM_TOGGLE) {
        it.max = 1;
        it.step = 1;
    }
    return it;
}

// Runs only from cyc_menu_create, so everything decided here, including the Quit or Leave match
// wording, stays fixed until the menu is created again. ms.host must already be filled in, since
// the module, the disk flag and the mods page come from it.
void build_rows() {
    ms.item_count = 0;
    const GameModule* m = module();
    bool disk = ms.host.disk_program;
    // Disk drive rows need the disk host, which this build does not have; no
    // disk image passes the run's checks here.
    for (int i = disk ? 0 : 1; i < CYC_SHORTCUTS; i++)
        add(row(kShortcutKeys[i], "Controls", ms.shortcut_labels[i], "Change bindings in the launcher's Controls page.",
                QUI_ITEM_ACTION));
    // The row structs are copied, but the strings they point to still belong to the module.
    if (m && m->settings)
        for (size_t i = 0; i < m->setting_count; i++) add(m->settings[i]);
    // The mods builder writes straight into the free tail of items instead of going through add,
    // so it gets the remaining room and its return value advances the count.
    if (ms.item_count < CYC_MENU_MAX_ITEMS)
        ms.item_count +=
            cyc_menu_mods_build(ms.host.mods_page, ms.items + ms.item_count, CYC_MENU_MAX_ITEMS - ms.item_count);
    // Zeroed first; the two Zapper rows appear only when the machine reports a nonzero port.
    ZapperState z;
    memset(&z, 0, sizeof z);
    mach_zapper_state(&z);
    if (z.port != 0) {
        add(row("cyc.zapper.mouse", "Zapper", "Mouse aiming", "Aim with the mouse and fire with the left button.",
                QUI_ITEM_TOGGLE));
        add(row("cyc.zapper.crosshair", "Zapper", "Crosshair", "Show the aiming marker.", QUI_ITEM_TOGGLE));
    }
    // The row says where it leads: online it leaves the match, back to the
    // launcher's room when the launcher arranged it; offline the program closes.
    if (!online())
        add(row("cyc.quit", "System", "Quit", "Close the program (the game's save is written first).",
                QUI_ITEM_ACTION));
    else if (ms.host.back_to_room)
        add(row("cyc.quit", "System", "Leave match", "Leave the match and go back to the room in the launcher.",
                QUI_ITEM_ACTION));
    else
        add(row("cyc.quit", "System", "Leave match", "Leave the match and close the program.", QUI_ITEM_ACTION));
    add(row("cyc.states", "System", "Save states", "Browse twelve save slots with thumbnails (F7).", QUI_ITEM_ACTION));
    add(row("cyc.rewind", "System", "Rewind", "Choose an earlier moment and resume there (F8).", QUI_ITEM_ACTION));
}

// Maps a key to its field in CycSettings by byte offset, so every field listed must be an int32_t.
// For example, "audio.volume" yields the address of volume. Null means no settings or a key stored
// elsewhere; display.view_mode is left out because the module has a say in it.
int32_t* settings_field(const char* key) {
    CycSettings* s = settings();
    if (!s) return nullptr;
    static const struct {
        const char* key;
        size_t offset;
    } kFields[] = {
        {"display.fullscreen", offsetof(CycSettings, fullscreen)},
        {"display.window_scale", offsetof(CycSettings, window_scale)},
        {"graphics.integer_scale", offsetof(CycSettings, integer_scale)},
        {"graphics.linear_filter", offsetof(CycSettings, linear_filter)},
        {"audio.enabled", offsetof(CycSettings, audio_enabled)},
        {"audio.volume", offsetof(CycSettings, volume)},
        {"cyc.zapper.mouse", offsetof(CycSettings, zapper_mouse)},
        {"cyc.zapper.crosshair", offsetof(CycSettings, zapper_crosshair)},
    };
    for (const auto& f : kFields)
        if (strcmp(f.key, key) == 0) return (int32_t*)((uint8_t*)s + f.offset);
    return nullptr;
}

// Whether the module lets the row take this value while online play runs.
bool module_allows(const QuiSettingsMenuItem* item, int value) {
    // Only rows that carry a value are put to the module. For those, a missing module or a missing
    // setting_allowed hook counts as a refusal, so a module has to opt in to changes during online
    // play.
    if (item->kind != QUI_ITEM_TOGGLE && item->kind != QUI_ITEM_RANGE && item->kind != QUI_ITEM_CHOICE) return true;
    const GameModule* m = module();
    return m && m->setting_allowed && m->setting_allowed(m->context, item, value);
}

void toast(const char* text) { qui_settings_menu_toast(ms.menu, text); }

uint64_t now_ms() { return ms.host.milliseconds ? ms.host.milliseconds() : 0; }

// Quit waits for its second press for 3 seconds after the first.
bool quit_pending() { return ms.quit_armed && now_ms() - ms.quit_armed_ms < 3000; }
const char* quit_prompt() { return online() ? "Press again to leave the match" : "Press again to quit"; }

}  // namespace

bool (*cyc_menu_online)() = nes_netplay_active;

QuiSettingsMenu* cyc_menu_get() { return ms.menu; }

// Tries the owners in turn: a settings field, the view mode, a mod row, then the module. Returns 1
// when a value was written to out and 0 when no owner could supply one.
int cyc_menu_get_value(void*, const QuiSettingsMenuItem* item, int* out) {
    if (!item || !item->key || !out) return 0;
    if (int32_t* field = settings_field(item->key)) {
        *out = *field;
        return 1;
    }
    const GameModule* m = module();
    if (is_key(item, "display.view_mode")) {
        // The module's live view mode wins over the saved one, which is only the fallback when the
        // module cannot report it.
        if (m && m->view_mode) *out = m->view_mode(m->context);
        else if (settings()) *out = settings()->view_mode;
        else return 0;
        return 1;
    }
    int mod = cyc_menu_mod_index(item->key);
    if (mod >= 0) return cyc_menu_mod_get(mod, out) ? 1 : 0;
    if (is_module_row(item)) {
        const GameModuleSettingOps* ops = m ? m->setting_ops : nullptr;
        return ops && ops->get && ops->get(ops->context, item, out) ? 1 : 0;
    }
    return 0;
}

// The online refusals come before any write, so a rejected change leaves settings, mods and module
// untouched. Returns 1 only when the value was taken.
int cyc_menu_set_value(void*, const QuiSettingsMenuItem* item, int value) {
    if (!item || !item->key) return 0;
    const GameModule* m = module();
    int mod = cyc_menu_mod_index(item->key);
    bool module_row = is_module_row(item);
    if (online()) {
        if (mod >= 0 || starts_with(item->key, "cyc.hle.") || is_key(item, "cyc.disk.side")) return 0;
        if ((module_row || is_key(item, "display.view_mode")) && !module_allows(item, value)) return 0;
    }
    // Out-of-range input is pulled into range rather than refused: a volume of 130 is stored as
    // 100 and a window scale of 0 as 1. Fields without a named range are flags, where any nonzero
    // value becomes 1.
    if (int32_t* field = settings_field(item->key)) {
        if (is_key(item, "display.fullscreen")) value = clampi(value, 0, 2);
        else if (is_key(item, "display.window_scale")) value = clampi(value, 1, 8);
        else if (is_key(item, "audio.volume")) value = clampi(value, 0, 100);
        else value = value ? 1 : 0;
        *field = value;
        if (ms.host.apply_display_mode) ms.host.apply_display_mode();
        return 1;
    }
    if (is_key(item, "display.view_mode")) {
        // The module must accept the mode before it is saved, so the stored setting never holds
        // one the module turned down.
        if (!m || !m->set_view_mode || !m->set_view_mode(m->context, value)) return 0;
        if (settings()) settings()->view_mode = value;
        if (ms.host.apply_display_mode) ms.host.apply_display_mode();
        return 1;
    }
    if (mod >= 0) return cyc_menu_mod_set(mod, value, &ms.host, ms.menu) ? 1 : 0;
    if (module_row) {
        const GameModuleSettingOps* ops = m ? m->setting_ops : nullptr;
        return ops && ops->set && ops->set(ops->context, item, value) ? 1 : 0;
    }
    return 0;
}

int cyc_menu_activate(void*, const QuiSettingsMenuItem* item) {
    if (!item || !item->key) return 0;
    bool module_row = is_module_row(item);
    // Quick save, quick load and module actions are refused online before any callback runs.
    if (online() && (module_row || is_key(item, "system.load_state") || is_key(item, "system.save_state"))) return 0;
    if (is_key(item, "system.resume")) {
        qui_settings_menu_close(ms.menu);
        return 1;
    }
    if (is_key(item, "cyc.states") || is_key(item, "cyc.rewind")) return cyc_menu_open_states(is_key(item, "cyc.rewind"));
    if (is_key(item, "system.save_state")) {
        // A missing callback is treated like a failed one, so the player gets the failure message
        // either way.
        bool ok = ms.host.quick_save && ms.host.quick_save();
        toast(ok ? "State saved" : "The state was not saved");
        return ok;
    }
    if (is_key(item, "system.load_state")) {
        bool ok = ms.host.quick_load && ms.host.quick_load();
        toast(ok ? "State loaded" : "No state to load for this game");
        // Close only after a successful load; on failure the menu stays up.
        if (ok) qui_settings_menu_close(ms.menu);
        return ok;
    }
    if (is_key(item, "cyc.quit")) {
        // The second press disarms before asking the host to quit, so a later press starts over
        // with a new prompt.
        if (quit_pending()) {
            ms.quit_armed = false;
            if (ms.host.request_quit) ms.host.request_quit();
            return 1;
        }
        ms.quit_armed = true;
        ms.quit_armed_ms = now_ms();
        toast(quit_prompt());
        // The first press reports 0 because nothing has been carried out yet; it only arms the row
        // and shows the prompt.
        return 0;
    }
    if (module_row) {
        const GameModule* m = module();
        const GameModuleSettingOps* ops = m ? m->setting_ops : nullptr;
        return ops && ops->activate && ops->activate(ops->context, item) ? 1 : 0;
    }
    return 0;
}

int cyc_menu_item_enabled(void*, const QuiSettingsMenuItem* item) {
    if (!item || !item->key) return 0;
    // Answered before the online checks, so for these two rows the host's states_allowed callback
    // decides, online or not.
    if (is_key(item, "cyc.states") || is_key(item, "cyc.rewind")) return states_allowed() ? 1 : 0;
    int mod = cyc_menu_mod_index(item->key);
    bool module_row = is_module_row(item);
    if (online()) {
        if (mod >= 0 || starts_with(item->key, "cyc.hle.") || is_key(item, "cyc.disk.side") ||
            is_key(item, "system.load_state") || is_key(item, "system.save_state"))
            return 0;
        if (module_row || is_key(item, "display.view_mode")) {
            // Asks the module about the row's current value, since no new one exists yet. A row
            // whose value cannot be read is disabled as well. Passing here does not clear a later
            // change: cyc_menu_set_value asks again with the new value.
            int value = 0;
            if (!cyc_menu_get_value(nullptr, item, &value) || !module_allows(item, value)) return 0;
        }
    }
    // The shortcut rows only display bindings.
    if (starts_with(item->key, "cyc.shortcut.")) return 0;
    // The scale applies only in windowed mode, where fullscreen is 0.
    if (is_key(item, "display.window_scale")) return settings() && settings()->fullscreen == 0 ? 1 : 0;
    if (mod >= 0) return cyc_menu_mod_enabled(mod) ? 1 : 0;
    if (module_row) {
        const GameModule* m = module();
        const GameModuleSettingOps* ops = m ? m->setting_ops : nullptr;
        // Without an enabled hook the module's row falls through and counts as enabled.
        if (ops && ops->enabled) return ops->enabled(ops->context, item) ? 1 : 0;
    }
    return 1;
}

// Worked out from the clock on each call, so the prompt lapses by itself once the 3 seconds are
// over, with no timer to cancel.
const char* cyc_menu_armed(void*, const QuiSettingsMenuItem* item) {
    return is_key(item, "cyc.quit") && quit_pending() ? quit_prompt() : nullptr;
}

// The refusal is read after the save, because it describes how that save went.
void cyc_menu_on_change(void*) {
    if (ms.host.save_settings) ms.host.save_settings();
    // A save that left the file as it is says why where the change was made.
    const char* why = ms.host.settings_refusal ? ms.host.settings_refusal() : nullptr;
    if (why) toast(why);
}

// Opening and closing both disarm Quit, so a press from an earlier visit cannot count as the first
// of two. Labels are rebuilt on opening to pick up bindings changed in the meantime.
void cyc_menu_on_open(void*, int open) {
    ms.quit_armed = false;
    ms.quit_armed_ms = 0;
    if (open) cyc_menu_refresh_labels();
}

// Rewrites the buffers in place; the rows in ms.items keep pointing at them and need no rebuild. A
// binding with neither key nor pad, or no settings at all, reads "unbound". Long text is cut to
// fit 96 bytes including the terminator.
void cyc_menu_refresh_labels() {
    CycSettings* s = settings();
    for (int i = 0; i < CYC_SHORTCUTS; i++) {
        char binding[96] = "";
        const CycBinding* b = s ? &s->bindings.shortcuts[i] : nullptr;
        if (b && (b->key != 0 || b->pad != 0)) cyc_binding_describe(b, binding, sizeof binding);
        snprintf(ms.shortcut_labels[i], sizeof ms.shortcut_labels[i], "%s: %s", cyc_input_shortcut_label(i),
                 binding[0] ? binding : "unbound");
    }
}

// The order matters: the old menu is freed before its rows are overwritten, and the host is copied
// before labels and rows are made from it. The copy is shallow, so the settings and module it
// points to must outlive the menu. A null host gives an empty configuration.
QuiSettingsMenu* cyc_menu_create(const CycMenuHostConfig* host) {
    cyc_menu_destroy();
    ms.host = host ? *host : CycMenuHostConfig{};
    cyc_menu_refresh_labels();
    build_rows();
    const GameModule* m = module();
    uint32_t views = module_view_bits();
    // View modes are offered only when the module both lists some and can switch between them.
    bool offers_views = views != 0 && m && m->set_view_mode;
    QuiSettingsMenuDesc d;
    memset(&d, 0, sizeof d);
    d.title = ms.host.title;
    d.subtitle = ms.host.disk_program ? "FAMICOM DISK SYSTEM" : "NES";
    d.get = cyc_menu_get_value;
    d.set = cyc_menu_set_value;
    d.activate = cyc_menu_activate;
    d.enabled = cyc_menu_item_enabled;
    d.changed = cyc_menu_on_change;
    d.open = cyc_menu_on_open;
    d.armed = cyc_menu_armed;
    d.platform = "nes";
    d.accept_hint = "Enter / A";
    d.back_hint = "Backspace / B";
    // The two values differ only in bit 0x0004, which is set when view modes are offered.
    d.capabilities = offers_views ? 0x1C37 : 0x1C33;
    d.view_modes = offers_views ? views : 0;
    d.max_window_scale = 8;
    d.extra_items = ms.items;
    d.extra_count = ms.item_count;
    ms.menu = qui_settings_menu_schema_build(&d);
    return ms.menu;
}

// Leaves ms.host in place; the next create replaces it. Clearing the pointer and the count makes a
// second call harmless to this state.
void cyc_menu_destroy() {
    qui_settings_menu_free(ms.menu);
    ms.menu = nullptr;
    cyc_menu_mods_clear();
    ms.item_count = 0;
    ms.quit_armed = false;
}

// The states panel counts as the menu being open, even though opening it closes the settings menu.
bool cyc_menu_is_open() { return (ms.menu && qui_settings_menu_is_open(ms.menu)) || cyc_states_is_open(); }

void cyc_menu_nav(int code, int repeat) {
    // While the states panel is up, the hidden menu behind it must not move.
    if (cyc_states_is_open()) return;
    qui_settings_menu_input(ms.menu, code, 1, repeat);
}

// The key closes whichever layer is showing. Leaving the states panel does not bring the settings
// menu back; that takes another press.
void cyc_menu_toggle() {
    if (cyc_states_is_open()) {
        cyc_states_close();
        return;
    }
    if (!ms.menu) return;
    if (qui_settings_menu_is_open(ms.menu)) qui_settings_menu_close(ms.menu);
    else qui_settings_menu_open(ms.menu);
}

// The settings menu closes only once the panel has opened, so a refusal leaves the player where
// they were.
bool cyc_menu_open_states(int rewind) {
    if (!cyc_states_open(rewind)) return false;
    qui_settings_menu_close(ms.menu);
    return true;
}

void cyc_menu_set_hud(const char* title, const char* body) { qui_settings_menu_set_hud(ms.menu, title, body); }
