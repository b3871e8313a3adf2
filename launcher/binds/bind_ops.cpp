// The binding operations of each kind: NES, Genesis, Game Boy, N64,
// PlayStation and the generic keybinds file (SNES, GBA and the rest).
#include "launcher/binds/bind_ops.h"
#include "launcher/binds/gb_prefs.h"
#include "launcher/binds/generic_keybinds.h"
#include "launcher/binds/genesis_input.h"
#include "launcher/binds/n64_input_cfg.h"
#include "launcher/binds/nes_keybinds.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/pad_profiles.h"
#include "launcher/binds/psx_keybinds.h"
#include "launcher/binds/snes_config_controls.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include "platform/text_copy.h"
#include <cstring>

namespace {

// The host keeps its own shortcut rows and NES keys.
bool host_rows(const QuiModel* m) { return m->desc.shortcut_rows != 0; }
// The N64 input.cfg: the host's bindings file, "input.cfg" without one.
const char* n64_cfg_path() { return qui_binds_path_or("input.cfg"); }
// The Genesis settings.ini: the host's bindings file, else "settings.ini".
const char* genesis_path() { return qui_binds_path_or("settings.ini"); }
// The Game Boy runtime_prefs.ini: the host's bindings file, else "runtime_prefs.ini".
const char* gb_prefs_path() { return qui_binds_path_or("runtime_prefs.ini"); }

// Players count from 1 in the model calls but from 0 in the label arrays, hence the - 1 here and
// in most file calls below.
char* key_label(QuiModel* m, int player, int button) { return m->labels.key[player - 1][button]; }
char* pad_label(QuiModel* m, int player, int button) {
    return m->labels.pad[player - 1][button < QUI_MAX_BUTTONS ? button : 0];
}
// An empty string stands for no controller. The N64 and PlayStation pad stores are keyed by this
// GUID, so their pad writes stop without one.
const char* pad_guid(const QuiModel* m, int player) { return m->block.pad_guid[player - 1]; }

// [SECTION] NES: keybinds.ini of up to four players, or the host's rows

void nes_load(QuiModel* m) {
    if (!host_rows(m)) {
        // The file's switches are plain flags, on when nonzero, unlike the host's settings below,
        // where zero also means on.
        qui_nes_keybinds_load(qui_binds_path());
        m->zapper_mouse = qui_nes_keybinds.zapper_mouse != 0;
        m->zapper_crosshair = qui_nes_keybinds.zapper_crosshair != 0;
    } else {
        // The host keeps the Zapper switches in its settings: on unless negative.
        m->zapper_mouse = m->block.zapper_mouse >= 0;
        m->zapper_crosshair = m->block.zapper_crosshair >= 0;
    }
}

void nes_labels(QuiModel* m, int player) {
    // Leaves the labels as they are, because the keys belong to the host and keybinds.ini was not
    // loaded for them.
    if (host_rows(m)) return;
    for (int b = 0; b < 8; b++)
        plat_copy_text(key_label(m, player, b), 32,
                      player <= 4 ? qui_key_label(qui_nes_key_get(qui_binds_path(), player - 1, b)) : "(unbound)");
}

bool nes_reset(QuiModel* m, int player) {
    if (player <= 4) qui_nes_keybinds_reset_player(qui_binds_path(), player - 1);
    // True even above player 4, where no key was reset; the refresh then just writes "(unbound)"
    // again.
    return true;
}

void nes_key_set(QuiModel* m, int player, int button, int code) {
    if (button > 7) return;
    if (player <= 4) qui_nes_key_set(qui_binds_path(), player - 1, button, code);
    plat_copy_text(key_label(m, player, button), 32, qui_key_label(code));
}

// [SECTION] Genesis: settings.ini, keys and controller of two players

void genesis_load(QuiModel*) { qui_genesis_input_load(genesis_path()); }

void genesis_labels(QuiModel* m, int player) {
    for (int b = 0; b < 12; b++) {
        plat_copy_text(key_label(m, player, b), 32,
                      player <= 4 ? qui_key_label(qui_genesis_key_get(genesis_path(), player - 1, b)) : "(unbound)");
        // Kind 0 makes qui_pad_input_label print "(unbound)", so a player whose pad row is not
        // read still gets a defined label.
        int kind = 0, number = 0, sign = 0;
        if (player <= 4) qui_genesis_pad_get(genesis_path(), player - 1, b, &kind, &number, &sign);
        qui_pad_input_label(kind, number, sign, pad_label(m, player, b), 32);
    }
}

bool genesis_reset(QuiModel*, int player) {
    // The file holds two players; false tells qui_binds_reset_player that nothing changed and no
    // refresh is needed.
    if (player > 2) return false;
    qui_genesis_input_reset_player(genesis_path(), player - 1);
    return true;
}

void genesis_key_set(QuiModel* m, int player, int button, int code) {
    if (player > 2 || button >= 12) return;
    qui_genesis_key_set(genesis_path(), player - 1, button, code);
    plat_copy_text(key_label(m, player, button), 32, qui_key_label(code));
}

void genesis_pad_set(QuiModel* m, int player, int button, int type, int number, int sign) {
    if (player > 2 || button >= 12) return;
    // Stored by player number, without a controller GUID, so the binding applies to whichever pad
    // that player uses. The N64 and PlayStation records store theirs per GUID instead.
    qui_genesis_pad_set(genesis_path(), player - 1, button, type, number, sign);
    // Built from the captured values, so only this one label changes and the file is not read
    // back.
    qui_pad_input_label(type, number, sign, pad_label(m, player, button), 32);
}

// [SECTION] Game Boy: runtime_prefs.ini, one player with two key columns

void gb_load(QuiModel*) { qui_gb_prefs_load(gb_prefs_path()); }

void gb_labels(QuiModel* m, int player) {
    // Labels of other players stay untouched, as the file has bindings for player 1 only.
    if (player > 1) return;
    for (int b = 0; b < 8; b++) {
        plat_copy_text(key_label(m, player, b), 32, qui_key_label(qui_gb_key_get(gb_prefs_path(), b, 0)));
        // Slot 1 is the second key column; row 0 of alt_key is player 1.
        plat_copy_text(m->labels.alt_key[0][b], 32, qui_key_label(qui_gb_key_get(gb_prefs_path(), b, 1)));
    }
}

bool gb_reset(QuiModel*, int player) {
    if (player > 1) return false;
    qui_gb_prefs_reset(gb_prefs_path());
    return true;
}

void gb_key_set(QuiModel* m, int player, int button, int code) {
    // Goes back out through qui_key_bind_set, which calls gb_key_slot_set with slot 0 and then
    // refreshes both columns. This can't loop, because that function calls key_slot_set and not
    // key_set.
    if (player <= 2) qui_key_bind_set(m, player, button, 0, code);
}

void gb_key_slot_set(QuiModel*, int player, int button, int slot, int code) {
    // The slot is passed on unchecked; qui_gb_key_set rejects anything but 0 and 1.
    if (player == 1 && button < 8) qui_gb_key_set(gb_prefs_path(), button, slot, code);
}

// [SECTION] N64: input.cfg with one keyboard and one pad device, and the
// pad store beside it

void n64_load(QuiModel*) {
    qui_n64_input_cfg_load(n64_cfg_path());
    qui_n64_pads_reload(qui_n64_pad_store_path());
}

// The key label comes from device 0 and is the same for every player, while the pad label depends
// on the player's own controller GUID and can differ.
void n64_labels(QuiModel* m, int player) {
    for (int b = 0; b < QUI_N64_INPUTS; b++) {
        // Kind 0 with value -1 is the unbound state, the same pair n64_pad_set writes for an
        // unbind.
        int kind = 0, value = -1;
        qui_n64_input_get(n64_cfg_path(), 0, b, 0, &kind, &value);
        qui_n64_input_label(kind, value, key_label(m, player, b), 32);
        qui_n64_pads_label(qui_n64_pad_store_path(), pad_guid(m, player), b, pad_label(m, player, b), 32);
    }
}

// The devices are shared by every player, so every label follows.
bool n64_reset(QuiModel* m, int player) {
    const char* guid = pad_guid(m, player);
    // The controller is reset only when the player's input source is 2 and a GUID is known; both
    // the GUID's entry in the pad store and device 1 are then reset, and the keyboard stays as it
    // was. Any other case resets the keyboard, device 0.
    if (m->block.input_source[player - 1] == 2 && guid[0]) {
        qui_n64_pads_reset(qui_n64_pad_store_path(), guid);
        qui_n64_input_reset_device(n64_cfg_path(), 1);
    } else {
        qui_n64_input_reset_device(n64_cfg_path(), 0);
    }
    qui_bind_labels_refresh_all(m);
    // Every player has just been refreshed, so true would only repeat the work for this one.
    return false;
}

void n64_key_set(QuiModel* m, int player, int button, int code) {
    if (button >= QUI_N64_INPUTS) return;
    // Device 0, slot 0, kind 1: a keyboard code in the first slot of the shared keyboard device.
    qui_n64_input_set(n64_cfg_path(), 0, button, 0, 1, code);
    qui_bind_labels_refresh_all(m);
}

// Writes the binding twice: to the pad store under this controller's GUID, and to device 1 of
// input.cfg, which all players share. A change must keep both in step, as the pad label is read
// from the store alone.
void n64_pad_set(QuiModel* m, int player, int button, int type, int number, int sign) {
    const char* guid = pad_guid(m, player);
    if (button >= QUI_N64_INPUTS || !guid[0]) return;
    qui_n64_pads_bind(qui_n64_pad_store_path(), guid, button, type, number, sign);
    qui_n64_pads_remember(qui_n64_pad_store_path(), guid, m->block.pad_name[player - 1], -1);
    // Translates the capture type into the input.cfg kind: a button becomes 2, an axis 3 for plus
    // or 4 for minus, and anything else 0. Axis 1 with sign -1 is written as kind 4, value 1;
    // button 5 as kind 2, value 5; an unbind as kind 0, value -1.
    const int kind = type == 1 ? 2 : type == 2 ? (sign < 0 ? 4 : 3) : 0;
    qui_n64_input_set(n64_cfg_path(), 1, button, 0, kind, kind ? number : -1);
    // Must follow the bind call, because the label is looked up in the store.
    qui_n64_pads_label(qui_n64_pad_store_path(), guid, button, pad_label(m, player, button), 32);
}

// [SECTION] PlayStation: two key columns per player and the pad store

void psx_load(QuiModel* m) {
    qui_psx_keybinds_load(qui_binds_path());
    qui_psx_pads_reload(qui_psx_pad_store_path());
    qui_psx_pad_names_load(m);
}

void psx_labels(QuiModel* m, int player) {
    for (int b = 0; b < QUI_PSX_ACTIONS; b++) {
        // Only the key columns are limited to QUI_PSX_PLAYERS. The pad label goes by GUID, so
        // players beyond that limit get one too.
        const bool known = player <= QUI_PSX_PLAYERS;
        plat_copy_text(key_label(m, player, b), 32,
                      known ? qui_key_label(qui_psx_key_get(qui_binds_path(), player - 1, b, 0)) : "(unbound)");
        plat_copy_text(m->labels.alt_key[player - 1][b], 32,
                      known ? qui_key_label(qui_psx_key_get(qui_binds_path(), player - 1, b, 1)) : "(unbound)");
        qui_psx_pads_label(qui_psx_pad_store_path(), pad_guid(m, player), b, pad_label(m, player, b), 32);
    }
}

bool psx_reset(QuiModel* m, int player) {
    const char* guid = pad_guid(m, player);
    // A player with a controller gets only that controller's bindings reset and keeps the keys;
    // the keys are reset only when no GUID is set. Unlike n64_reset, the input source plays no
    // part.
    if (guid[0]) qui_psx_pads_reset(qui_psx_pad_store_path(), guid);
    else if (player <= QUI_PSX_PLAYERS) qui_psx_keybinds_reset_player(qui_binds_path(), player - 1);
    return true;
}

// The detour through qui_key_bind_set adds the QUI_MAX_BUTTONS check and a refresh of the player's
// labels after the write.
void psx_key_set(QuiModel* m, int player, int button, int code) { qui_key_bind_set(m, player, button, 0, code); }

void psx_key_slot_set(QuiModel*, int player, int button, int slot, int code) {
    if (player <= QUI_PSX_PLAYERS) qui_psx_key_set(qui_binds_path(), player - 1, button, slot, code);
}

void psx_pad_set(QuiModel* m, int player, int button, int type, int number, int sign) {
    const char* guid = pad_guid(m, player);
    if (button >= QUI_PSX_ACTIONS || !guid[0]) return;
    const char* path = qui_psx_pad_store_path();
    // The pad store is the only place written, so no kind translation as in n64_pad_set is needed.
    // The label is read last, once the new binding is in the store.
    qui_psx_pads_bind(path, guid, button, type, number, sign);
    qui_psx_pads_remember(path, guid, m->block.pad_name[player - 1], -1);
    qui_psx_pads_label(path, guid, button, pad_label(m, player, button), 32);
}

// [SECTION] Generic keybinds file of two players (the SNES also has its
// controller rows in its own config)

// Generic-file rows of the profile's buttons, by button position.
const int kGenericRows12[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};  // Up..Right, A, B, X, Y, L, R, Start, Select
// Rows 2 and 3, X and Y, are left out, so the same position means different buttons in the two
// tables: button 6 is L on row 4 here, but X on row 2 in the table of twelve.
const int kGenericRowsGba[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};       // Up..Right, A, B, L, R, Start, Select

bool is_gba(const QuiModel* m) { return strcmp(m->profile->id, "gba") == 0; }
bool is_snes(const QuiModel* m) { return strcmp(m->profile->id, "snes") == 0; }
int generic_button_count(const QuiModel* m) { return is_gba(m) ? 10 : 12; }
// Indexes the tables unchecked; callers must keep button below generic_button_count, which matches
// each table's length.
int generic_row(const QuiModel* m, int button) { return is_gba(m) ? kGenericRowsGba[button] : kGenericRows12[button]; }

void generic_load(QuiModel*) { qui_keybinds_ini_load(nullptr); }

void generic_labels(QuiModel* m, int player) {
    if (player > 2) return;
    // The generic keybinds calls take the player from 1, whereas the SNES controls calls take it
    // from 0. Mixing them up would address the wrong player.
    for (int b = 0; b < generic_button_count(m); b++)
        plat_copy_text(key_label(m, player, b), 32, qui_key_label(qui_keybinds_key_get(player, generic_row(m, b))));
    if (is_snes(m)) qui_snes_controls_labels(player - 1, m->labels.pad[player - 1]);
}

bool generic_reset(QuiModel* m, int player) {
    if (player > 2) return false;
    qui_keybinds_player_defaults(player);
    qui_keybinds_ini_save();
    // The SNES controller rows live in another file, so saving the keybinds file doesn't cover
    // them.
    if (is_snes(m)) qui_snes_controls_reset(player - 1);
    return true;
}

void generic_key_set(QuiModel* m, int player, int button, int code) {
    // The button test has to come before generic_row: button 10 on a GBA would read past its
    // ten-entry table.
    if (player > 2 || button >= generic_button_count(m)) return;
    qui_keybinds_key_set(player, generic_row(m, button), code);
    qui_keybinds_ini_save();
    plat_copy_text(key_label(m, player, button), 32, qui_key_label(code));
}

void generic_pad_set(QuiModel* m, int player, int button, int type, int number, int sign) {
    // Among the generic profiles only SNES has controller rows; for the others a capture does
    // nothing.
    if (player <= 2 && is_snes(m)) qui_snes_controls_bind(m, player - 1, button, type, number, sign);
}

}  // namespace

// Filled by position: load, labels, reset, key_set, key_slot_set, pad_set. The dispatcher tests
// only the last two for null, so the first four must always be set. A field added in the middle of
// QuiBindOps shifts every record here.
const QuiBindOps qui_bind_ops_nes = {nes_load, nes_labels, nes_reset, nes_key_set, nullptr, nullptr};
const QuiBindOps qui_bind_ops_genesis = {genesis_load,    genesis_labels, genesis_reset,
                                         genesis_key_set, nullptr,        genesis_pad_set};
const QuiBindOps qui_bind_ops_gb = {gb_load, gb_labels, gb_reset, gb_key_set, gb_key_slot_set, nullptr};
const QuiBindOps qui_bind_ops_n64 = {n64_load, n64_labels, n64_reset, n64_key_set, nullptr, n64_pad_set};
const QuiBindOps qui_bind_ops_psx = {psx_load,    psx_labels,       psx_reset,
                                     psx_key_set, psx_key_slot_set, psx_pad_set};
const QuiBindOps qui_bind_ops_generic = {generic_load,    generic_labels, generic_reset,
                                         generic_key_set, nullptr,        generic_pad_set};
