// Binding model and console dispatch.
#include "launcher/binds/bind_model.h"
#include "launcher/binds/gb_prefs.h"
#include "launcher/binds/generic_keybinds.h"
#include "launcher/binds/genesis_input.h"
#include "launcher/binds/n64_input_cfg.h"
#include "launcher/binds/hotkeys.h"
#include "launcher/binds/nes_keybinds.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/pad_profiles.h"
#include "launcher/binds/snes_config_controls.h"
#include "launcher/binds/psx_keybinds.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include <SDL.h>
#include <cstdio>
#include <cstring>
#include <string>

// Binding paths, process-wide; they stay set after the launcher closes.
static std::string g_settings_path;
static std::string g_binds_path;
static char g_psx_store[1024];
static char g_n64_store[1024];

const char* qui_binds_path() { return g_binds_path.empty() ? "keybinds.ini" : g_binds_path.c_str(); }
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
        const char* sep = a > b ? a : b;
        if (sep) s.assign(path, (size_t)(sep - path + 1));
    }
    s += name;
    qui_copy_text(out, size, s.c_str());
}

void qui_input_ini_path(const char* path, char* out, size_t size) { qui_path_sibling(path, "input.ini", out, size); }

const char* qui_psx_pad_store_path() {
    qui_path_sibling(g_binds_path.c_str(), "input.ini", g_psx_store, sizeof g_psx_store);
    return g_psx_store;
}

const char* qui_n64_pad_store_path() {
    qui_path_sibling(g_binds_path.empty() ? "input.cfg" : g_binds_path.c_str(), "input.ini", g_n64_store,
                     sizeof g_n64_store);
    return g_n64_store;
}

QuiBindKind qui_bind_kind(const QuiModel* m) {
    const char* id = m && m->profile ? m->profile->id : "";
    if (strcmp(id, "psx") == 0) return QUI_BIND_PSX;
    if (strcmp(id, "n64") == 0) return QUI_BIND_N64;
    if (strcmp(id, "nes") == 0) return QUI_BIND_NES;
    if (strcmp(id, "genesis") == 0) return QUI_BIND_GENESIS;
    if (strcmp(id, "gb") == 0 || strcmp(id, "gbc") == 0) return QUI_BIND_GB;
    return QUI_BIND_GENERIC;
}

bool qui_profile_is_gameboy(const QuiModel* m) { return qui_bind_kind(m) == QUI_BIND_GB; }

const char* qui_key_label(int code) {
    static const char* const kMouse[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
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
        qui_copy_text(out, size, name ? name : "(unbound)");
    } else if (type == 2) {
        name = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)number);
        snprintf(out, size, "%s%c", name ? name : "axis", sign < 0 ? '-' : '+');
    } else {
        qui_copy_text(out, size, "(unbound)");
    }
}

// Generic-file rows of the profile's buttons, by button position.
static const int kGenericRows12[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};  // Up..Right, A, B, X, Y, L, R, Start, Select
static const int kGenericRowsGba[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};       // Up..Right, A, B, L, R, Start, Select

static int generic_button_count(const QuiModel* m) { return strcmp(m->profile->id, "gba") == 0 ? 10 : 12; }
static int generic_row(const QuiModel* m, int button) {
    return strcmp(m->profile->id, "gba") == 0 ? kGenericRowsGba[button] : kGenericRows12[button];
}

static bool host_rows(const QuiModel* m) { return m->desc.shortcut_rows != 0; }
// The N64 input.cfg: the host's bindings file, "input.cfg" without one.
static const char* n64_cfg_path() { return g_binds_path.empty() ? "input.cfg" : g_binds_path.c_str(); }
// The Game Boy runtime_prefs.ini: the host's bindings file, else "runtime_prefs.ini".
// The Genesis settings.ini: the host's bindings file, else "settings.ini".
static const char* genesis_path() { return g_binds_path.empty() ? "settings.ini" : g_binds_path.c_str(); }
static const char* gb_prefs_path() { return g_binds_path.empty() ? "runtime_prefs.ini" : g_binds_path.c_str(); }

void qui_binds_load(QuiModel* m, const char* settings_path, const char* binds_path) {
    g_settings_path = settings_path ? settings_path : "";
    g_binds_path = binds_path ? binds_path : "";
    qui_psx_pad_store_path();
    qui_n64_pad_store_path();
    if (!m) return;
    switch (qui_bind_kind(m)) {
    case QUI_BIND_NES:
        if (!host_rows(m)) {
            qui_nes_keybinds_load(qui_binds_path());
            m->zapper_mouse = qui_nes_keybinds.zapper_mouse != 0;
            m->zapper_crosshair = qui_nes_keybinds.zapper_crosshair != 0;
        } else {
            // The host keeps the Zapper switches in its settings: on unless negative.
            m->zapper_mouse = m->block.zapper_mouse >= 0;
            m->zapper_crosshair = m->block.zapper_crosshair >= 0;
        }
        break;
    case QUI_BIND_GENERIC:
        qui_keybinds_ini_load(nullptr);
        break;
    case QUI_BIND_PSX:
        qui_psx_keybinds_load(qui_binds_path());
        qui_psx_pads_reload(qui_psx_pad_store_path());
        qui_psx_pad_names_load(m);
        break;
    case QUI_BIND_N64:
        qui_n64_input_cfg_load(n64_cfg_path());
        qui_n64_pads_reload(qui_n64_pad_store_path());
        break;
    case QUI_BIND_GB:
        qui_gb_prefs_load(gb_prefs_path());
        break;
    case QUI_BIND_GENESIS:
        qui_genesis_input_load(genesis_path());
        break;
    }
    qui_bind_labels_refresh_all(m);
    qui_nes_camera_labels_load(m);
    qui_hotkey_labels_load(m);
}

void qui_bind_labels_refresh(QuiModel* m, int player) {
    if (!m || player < 1 || player > QUI_MAX_PLAYERS) return;
    char (*keys)[32] = m->labels.key[player - 1];
    char (*pads)[32] = m->labels.pad[player - 1];
    const char* guid = m->block.pad_guid[player - 1];
    switch (qui_bind_kind(m)) {
    case QUI_BIND_NES:
        if (host_rows(m)) return;
        for (int b = 0; b < 8; b++)
            qui_copy_text(keys[b], 32,
                          player <= 4 ? qui_key_label(qui_nes_key_get(qui_binds_path(), player - 1, b)) : "(unbound)");
        break;
    case QUI_BIND_GENESIS:
        for (int b = 0; b < 12; b++) {
            qui_copy_text(keys[b], 32, player <= 4 ? qui_key_label(qui_genesis_key_get(genesis_path(), player - 1, b)) : "(unbound)");
            int kind = 0, number = 0, sign = 0;
            if (player <= 4) qui_genesis_pad_get(genesis_path(), player - 1, b, &kind, &number, &sign);
            qui_pad_input_label(kind, number, sign, pads[b], 32);
        }
        break;
    case QUI_BIND_GB:
        if (player > 1) return;
        for (int b = 0; b < 8; b++) {
            qui_copy_text(keys[b], 32, qui_key_label(qui_gb_key_get(gb_prefs_path(), b, 0)));
            qui_copy_text(m->labels.alt_key[0][b], 32, qui_key_label(qui_gb_key_get(gb_prefs_path(), b, 1)));
        }
        break;
    case QUI_BIND_N64:
        for (int b = 0; b < QUI_N64_INPUTS; b++) {
            int kind = 0, value = -1;
            qui_n64_input_get(n64_cfg_path(), 0, b, 0, &kind, &value);
            qui_n64_input_label(kind, value, keys[b], 32);
            qui_n64_pads_label(qui_n64_pad_store_path(), guid, b, pads[b], 32);
        }
        break;
    case QUI_BIND_PSX:
        for (int b = 0; b < QUI_PSX_ACTIONS; b++) {
            const bool known = player <= QUI_PSX_PLAYERS;
            qui_copy_text(keys[b], 32, known ? qui_key_label(qui_psx_key_get(qui_binds_path(), player - 1, b, 0)) : "(unbound)");
            qui_copy_text(m->labels.alt_key[player - 1][b], 32,
                          known ? qui_key_label(qui_psx_key_get(qui_binds_path(), player - 1, b, 1)) : "(unbound)");
            qui_psx_pads_label(qui_psx_pad_store_path(), guid, b, pads[b], 32);
        }
        break;
    case QUI_BIND_GENERIC:
        if (player > 2) return;
        for (int b = 0; b < generic_button_count(m); b++)
            qui_copy_text(keys[b], 32, qui_key_label(qui_keybinds_key_get(player, generic_row(m, b))));
        if (strcmp(m->profile->id, "snes") == 0) qui_snes_controls_labels(player - 1, pads);
        break;
    default:
        break;
    }
}

void qui_bind_labels_refresh_all(QuiModel* m) {
    for (int p = 1; p <= QUI_MAX_PLAYERS; p++) qui_bind_labels_refresh(m, p);
}

void qui_binds_reset_player(QuiModel* m, int player) {
    if (!m || player < 1 || player > QUI_MAX_PLAYERS) return;
    const char* guid = m->block.pad_guid[player - 1];
    switch (qui_bind_kind(m)) {
    case QUI_BIND_N64:
        if (m->block.input_source[player - 1] == 2 && guid[0]) {
            qui_n64_pads_reset(qui_n64_pad_store_path(), guid);
            qui_n64_input_reset_device(n64_cfg_path(), 1);
        } else {
            qui_n64_input_reset_device(n64_cfg_path(), 0);
        }
        qui_bind_labels_refresh_all(m);
        return;
    case QUI_BIND_PSX:
        if (guid[0]) qui_psx_pads_reset(qui_psx_pad_store_path(), guid);
        else if (player <= QUI_PSX_PLAYERS) qui_psx_keybinds_reset_player(qui_binds_path(), player - 1);
        break;
    case QUI_BIND_NES:
        if (player <= 4) qui_nes_keybinds_reset_player(qui_binds_path(), player - 1);
        break;
    case QUI_BIND_GENESIS:
        if (player > 2) return;
        qui_genesis_input_reset_player(genesis_path(), player - 1);
        break;
    case QUI_BIND_GB:
        if (player > 1) return;
        qui_gb_prefs_reset(gb_prefs_path());
        break;
    case QUI_BIND_GENERIC:
        if (player > 2) return;
        qui_keybinds_player_defaults(player);
        qui_keybinds_ini_save();
        if (strcmp(m->profile->id, "snes") == 0) qui_snes_controls_reset(player - 1);
        break;
    }
    qui_bind_labels_refresh(m, player);
}

void qui_key_bind_set_primary(QuiModel* m, int player, int button, int code) {
    if (!m || player < 1 || player > QUI_MAX_PLAYERS || button < 0) return;
    switch (qui_bind_kind(m)) {
    case QUI_BIND_N64:
        if (button >= QUI_N64_INPUTS) return;
        qui_n64_input_set(n64_cfg_path(), 0, button, 0, 1, code);
        qui_bind_labels_refresh_all(m);
        break;
    case QUI_BIND_PSX:
        qui_key_bind_set(m, player, button, 0, code);
        break;
    case QUI_BIND_NES:
        if (button > 7) return;
        if (player <= 4) qui_nes_key_set(qui_binds_path(), player - 1, button, code);
        qui_copy_text(m->labels.key[player - 1][button], 32, qui_key_label(code));
        break;
    case QUI_BIND_GB:
        if (player <= 2) qui_key_bind_set(m, player, button, 0, code);
        break;
    case QUI_BIND_GENESIS:
        if (player > 2 || button >= 12) return;
        qui_genesis_key_set(genesis_path(), player - 1, button, code);
        qui_copy_text(m->labels.key[player - 1][button], 32, qui_key_label(code));
        break;
    case QUI_BIND_GENERIC:
        if (player > 2 || button >= generic_button_count(m)) return;
        qui_keybinds_key_set(player, generic_row(m, button), code);
        qui_keybinds_ini_save();
        qui_copy_text(m->labels.key[player - 1][button], 32, qui_key_label(code));
        break;
    default:
        break;
    }
}

// The two-column PlayStation and Game Boy files.
void qui_key_bind_set(QuiModel* m, int player, int button, int slot, int code) {
    if (!m || player < 1 || player > QUI_MAX_PLAYERS || button < 0 || button >= QUI_MAX_BUTTONS) return;
    if (qui_bind_kind(m) == QUI_BIND_GB) {
        if (player == 1 && button < 8) qui_gb_key_set(gb_prefs_path(), button, slot, code);
    } else if (qui_bind_kind(m) == QUI_BIND_PSX) {
        if (player <= QUI_PSX_PLAYERS) qui_psx_key_set(qui_binds_path(), player - 1, button, slot, code);
    } else {
        return;
    }
    qui_bind_labels_refresh(m, player);
}
void qui_n64_bind_set(QuiModel* m, int player, int input, int slot, int kind, int value) {
    if (!m || qui_bind_kind(m) != QUI_BIND_N64 || player < 1 || player > QUI_MAX_PLAYERS) return;
    if (input < 0 || input >= QUI_N64_INPUTS) return;
    const bool pad = kind != 1 && m->block.input_source[player - 1] == 2;
    qui_n64_input_set(n64_cfg_path(), pad ? 1 : 0, input, slot, kind, value);
    qui_bind_labels_refresh_all(m);
}

void qui_pad_bind_set(QuiModel* m, int player, int button, int type, int number, int sign) {
    if (!m || !m->profile || player < 1 || player > QUI_MAX_PLAYERS || button < 0) return;
    const char* guid = m->block.pad_guid[player - 1];
    const char* name = m->block.pad_name[player - 1];
    char* label = m->labels.pad[player - 1][button < QUI_MAX_BUTTONS ? button : 0];
    switch (qui_bind_kind(m)) {
    case QUI_BIND_PSX: {
        if (button >= QUI_PSX_ACTIONS || !guid[0]) return;
        const char* path = qui_psx_pad_store_path();
        qui_psx_pads_bind(path, guid, button, type, number, sign);
        qui_psx_pads_remember(path, guid, name, -1);
        qui_psx_pads_label(path, guid, button, label, 32);
        break;
    }
    case QUI_BIND_N64: {
        if (button >= QUI_N64_INPUTS || !guid[0]) return;
        qui_n64_pads_bind(qui_n64_pad_store_path(), guid, button, type, number, sign);
        qui_n64_pads_remember(qui_n64_pad_store_path(), guid, name, -1);
        const int kind = type == 1 ? 2 : type == 2 ? (sign < 0 ? 4 : 3) : 0;
        qui_n64_input_set(n64_cfg_path(), 1, button, 0, kind, kind ? number : -1);
        qui_n64_pads_label(qui_n64_pad_store_path(), guid, button, label, 32);
        break;
    }
    case QUI_BIND_GENESIS:
        if (player > 2 || button >= 12) return;
        qui_genesis_pad_set(genesis_path(), player - 1, button, type, number, sign);
        qui_pad_input_label(type, number, sign, label, 32);
        break;
    case QUI_BIND_GENERIC:
        if (player <= 2 && strcmp(m->profile->id, "snes") == 0) qui_snes_controls_bind(m, player - 1, button, type, number, sign);
        break;
    default:
        break;
    }
}
