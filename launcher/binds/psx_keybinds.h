// The PlayStation profile's keyboard bindings file (shared with the
// PlayStation runtime): five players, 24 DualShock actions, a primary and
// an alternate key each, in one process-wide table written whole.
#pragma once
#include <cstdint>

struct QuiModel;

constexpr int QUI_PSX_PLAYERS = 5;
constexpr int QUI_PSX_ACTIONS = 24;

struct PsxKeybinds {
    int32_t keys[QUI_PSX_PLAYERS][QUI_PSX_ACTIONS][2];  // primary, alternate
    int32_t loaded;
};
extern PsxKeybinds qui_psx_keybinds;

void qui_psx_keybinds_defaults();
// Defaults, then the file; a file without face, shoulder or stick lines is
// replaced, and a player with no key bound gets the defaults again.
void qui_psx_keybinds_load(const char* path);
// Lines taken for triangle, circle, cross, square, l1, r1 and the stick actions.
int qui_psx_keybinds_read(const char* path);
void qui_psx_keybinds_write(const char* path);
void qui_psx_keybinds_store(const char* path);
int qui_psx_key_get(const char* path, int player, int action, int slot);
// The same code moves between the two slots; writes the file.
void qui_psx_key_set(const char* path, int player, int action, int slot, int code);
void qui_psx_keybinds_reset_player(const char* path, int player);
// Controller page's save button (psx profile, player 1..8).
void qui_psx_keybinds_save(QuiModel* m, int player);
// SDL scancode names, then aliases, mouse1..mouse5, lmb/mmb/rmb; 0 otherwise.
int qui_psx_key_parse(const char* name);
// "None", "Mouse1".."Mouse5", or SDL's scancode name.
const char* qui_psx_key_name(int code);
