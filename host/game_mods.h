// Mod catalog bridge of the game programs: opens the catalog for this game,
// follows the image the launcher picks, starts the chosen plugins (none in
// online play) and counts their restarts.
#pragma once
#include <cstddef>
#include <cstdint>

struct ModPageOps;

// image_path: the image a program without a game descriptor takes as its
// target cartridge (the build's target otherwise).
bool game_module_mods_open(const char* root, char* message, size_t capacity, const char* image_path = nullptr);
// The launcher chose another image: the catalog targets it and keeps the
// player's choices (a program with a game descriptor keeps its target).
void game_module_mods_follow(const char* image_path);
bool game_module_mods_ready();
const ModPageOps* game_module_mods_page_ops();
bool game_module_mods_start(const char* image_path, char* message, size_t capacity);
void game_module_mods_restart();
// Raised whenever the committed set of mod plugins starts again.
uint32_t game_module_mod_generation();
