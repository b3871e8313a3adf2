// The generic two-player keybinds.ini of the profiles without a file of
// their own (snes, gba, nds, smsgg, vb): sixteen key rows per player in two
// process-wide blocks.
#pragma once

constexpr int QUI_GENERIC_ROWS = 16;
// Row names in file order: a b x y l r start select up down left right l2 r2 l3 r3.
extern const char* const qui_keybinds_rows[QUI_GENERIC_ROWS];

// The path in use becomes the given path's folder plus "keybinds.ini"
// (plain "keybinds.ini" without a folder or past 510 characters); the file
// is read, or written from memory when it cannot be opened.
void qui_keybinds_ini_load(const char* path);
// Reads into memory without resetting it first; prints "[Keybinds] Loaded %s".
void qui_keybinds_ini_read(const char* path);
// Writes the header and both players; prints "[Keybinds] Wrote %s".
void qui_keybinds_ini_write(const char* path);
void qui_keybinds_ini_save();
const char* qui_keybinds_ini_path();
// Player 2 uses the second block, every other number the first.
int qui_keybinds_key_get(int player, int row);
void qui_keybinds_key_set(int player, int row, int code);
void qui_keybinds_player_defaults(int player);
