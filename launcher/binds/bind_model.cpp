// Binding model: the binding paths, the labels, the choice of a profile's
// binding operations and the entry points that check the shared ranges.
#include "launcher/binds/bind_model.h"
#include "launcher/binds/bind_ops.h"
#include "launcher/binds/hotkeys.h"
#include "launcher/binds/n64_input_cfg.h"
#include "launcher/binds/nes_keybinds.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include "platform/text_copy.h"
#include <SDL.h>
#include <cstdio>
#include <cstring>
#include <string>

// Binding paths, process-wide; they stay set after the launcher closes.
static std::string g_settings_path;
// Empty means no path was given; readers then substitute a fallback name.
static std::string g_binds_path;
// Callers get a pointer to this buffer, so each call of qui_psx_pad_store_path rewrites the text
// an earlier caller may still hold.
static char g_psx_store[1024];
static char g_n64_store[1024];

const char* qui_binds_path_or(const char* fallback) { return g_binds_path.empty() ? fallback : g_binds_path.c_str(); }
const char* qui_binds_path() { return qui_binds_path_or("keybinds.ini"); }
const char* qui_settings_path() { return g_settings_path.empty() ? "config.ini" : g_settings_path.c_str(); }

void qui_path_sibling(const char* path, const char* name, char* out, size_t size) {
    if (!out || !size) return;
    if (!name || !*name) {
        out[0] = 0;
        return;
    }
    std::string s;
    if (path) {
        const char* a = strrchr(path, '/');
        const char* b = strrchr(path, '\\');
        // The later separator wins, so mixed paths work: "cfg/pads\keys.ini" with "input.ini"
        // gives "cfg/pads\input.ini".
        const char* sep = a > b ? a : b;
        if (sep) s.assign(path, (size_t)(sep - path + 1));
    }
    s += name;
    plat_copy_text(out, size, s.c_str());
}

void qui_input_ini_path(const char* path, char* out, size_t size) { qui_path_sibling(path, "input.ini", out, size); }

const char* qui_psx_pad_store_path() {
    qui_path_sibling(g_binds_path.c_str(), "input.ini", g_psx_store, sizeof g_psx_store);
    return g_psx_store;
}

const char* qui_n64_pad_store_path() {
    // The fallback has no folder, so without a bindings path this yields the bare "input.ini",
    // just as the PlayStation path does.
    qui_path_sibling(qui_binds_path_or("input.cfg"), "input.ini", g_n64_store, sizeof g_n64_store);
    return g_n64_store;
}

// The binding kind and operations of each profile; a profile not listed
// keeps its keys in the generic keybinds file. A new kind is one record in
// bind_ops.cpp and its rows here.
namespace {
struct BindKindRow {
    const char* profile;
    QuiBindKind kind;
    const QuiBindOps* ops;
};
const BindKindRow kBindKinds[] = {
    {"psx", QUI_BIND_PSX, &qui_bind_ops_psx},
    {"n64", QUI_BIND_N64, &qui_bind_ops_n64},
    {"nes", QUI_BIND_NES, &qui_bind_ops_nes},
    {"genesis", QUI_BIND_GENESIS, &qui_bind_ops_genesis},
    {"gb", QUI_BIND_GB, &qui_bind_ops_gb},
    {"gbc", QUI_BIND_GB, &qui_bind_ops_gb},
};
const BindKindRow kGenericKind = {"", QUI_BIND_GENERIC, &qui_bind_ops_generic};

// The profile decides the row once it is set; the lookup is a few compares.
const BindKindRow& bind_row(const QuiModel* m) {
    // A null model or unset profile becomes "", which matches no row and so selects the generic
    // kind.
    const char* id = m && m->profile ? m->profile->id : "";
    for (const BindKindRow& row : kBindKinds)
        if (strcmp(id, row.profile) == 0) return row;
    return kGenericKind;
}
const QuiBindOps& ops(const QuiModel* m) { return *bind_row(m).ops; }
}  // namespace

QuiBindKind qui_bind_kind(const QuiModel* m) { return bind_row(m).kind; }

bool qui_profile_is_gameboy(const QuiModel* m) { return qui_bind_kind(m) == QUI_BIND_GB; }

const char* qui_key_label(int code) {
    static const char* const kMouse[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
    // Tested before the scancode range, because 513 and up lie beyond SDL_NUM_SCANCODES and would
    // otherwise come out as unbound. Code 515 gives index 2, "Mouse3".
    if (code >= 513 && code <= 517) return kMouse[code - 513];
    if (code <= 0 || code >= SDL_NUM_SCANCODES) return "(unbound)";
    const char* n = SDL_GetScancodeName((SDL_Scancode)code);
    return n && *n ? n : "(unbound)";
}

void qui_pad_input_label(int type, int number, int sign, char* out, size_t size) {
    if (!out || !size) return;
    const char* name = nullptr;
    if (type == 1) {
        name = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)number);
        plat_copy_text(out, size, name ? name : "(unbound)");
    } else if (type == 2) {
        name = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)number);
        // Sign 0 counts as plus. Axis 0 with sign -1 gives "leftx-"; an axis SDL can't name gives
        // "axis" and the sign.
        snprintf(out, size, "%s%c", name ? name : "axis", sign < 0 ? '-' : '+');
    } else {
        plat_copy_text(out, size, "(unbound)");
    }
}

void qui_binds_load(QuiModel* m, const char* settings_path, const char* binds_path) {
    // The paths are stored before the null check on m, so a call without a model still sets them.
    // Null becomes an empty string, since a std::string can't be assigned a null pointer.
    g_settings_path = settings_path ? settings_path : "";
    g_binds_path = binds_path ? binds_path : "";
    qui_psx_pad_store_path();
    qui_n64_pad_store_path();
    if (!m) return;
    // Loading comes first, as the label refresh reads what it loaded.
    ops(m).load(m);
    qui_bind_labels_refresh_all(m);
    qui_nes_camera_labels_load(m);
    qui_hotkey_labels_load(m);
}

void qui_bind_labels_refresh(QuiModel* m, int player) {
    if (!m || player < 1 || player > QUI_MAX_PLAYERS) return;
    ops(m).labels(m, player);
}

void qui_bind_labels_refresh_all(QuiModel* m) {
    for (int p = 1; p <= QUI_MAX_PLAYERS; p++) qui_bind_labels_refresh(m, p);
}

void qui_binds_reset_player(QuiModel* m, int player) {
    if (!m || player < 1 || player > QUI_MAX_PLAYERS) return;
    // False means no refresh is due: either the player is beyond the kind's range and nothing
    // changed, or, for N64, the reset has already refreshed every player.
    if (ops(m).reset(m, player)) qui_bind_labels_refresh(m, player);
}

void qui_key_bind_set_primary(QuiModel* m, int player, int button, int code) {
    // Only the lower bound of button is checked here; each record's key_set applies its own upper
    // bound, directly or through qui_key_bind_set.
    if (!m || player < 1 || player > QUI_MAX_PLAYERS || button < 0) return;
    ops(m).key_set(m, player, button, code);
}

// The two-column PlayStation and Game Boy files.
void qui_key_bind_set(QuiModel* m, int player, int button, int slot, int code) {
    if (!m || player < 1 || player > QUI_MAX_PLAYERS || button < 0 || button >= QUI_MAX_BUTTONS) return;
    const QuiBindOps& o = ops(m);
    if (!o.key_slot_set) return;
    o.key_slot_set(m, player, button, slot, code);
    // Labels are read back rather than built from code, because a write can change other buttons
    // too: the Game Boy store clears the key from any other place that held it, and ignores codes
    // above 511.
    qui_bind_labels_refresh(m, player);
}

void qui_n64_bind_set(QuiModel* m, int player, int input, int slot, int kind, int value) {
    if (!m || qui_bind_kind(m) != QUI_BIND_N64 || player < 1 || player > QUI_MAX_PLAYERS) return;
    if (input < 0 || input >= QUI_N64_INPUTS) return;
    // Kind 1 is a keyboard key and always goes to device 0. Other kinds go to device 1 when the
    // player's input source is 2, and to device 0 otherwise.
    const bool pad = kind != 1 && m->block.input_source[player - 1] == 2;
    qui_n64_input_set(qui_binds_path_or("input.cfg"), pad ? 1 : 0, input, slot, kind, value);
    qui_bind_labels_refresh_all(m);
}

void qui_pad_bind_set(QuiModel* m, int player, int button, int type, int number, int sign) {
    if (!m || !m->profile || player < 1 || player > QUI_MAX_PLAYERS || button < 0) return;
    const QuiBindOps& o = ops(m);
    // Null for NES and Game Boy, so their controller captures are dropped here.
    if (o.pad_set) o.pad_set(m, player, button, type, number, sign);
}
