// The launcher's entry: one launcher visit from the host's descriptor and
// settings block to the user's choice.
#pragma once
#include <cstddef>

struct QuiSettingsBlock;
struct QuiHostDesc;

// 0 play, 1 quit, 2 failed, 3 restart. The chosen image path goes into
// chosen (when given) on play and restart.
int run_window(const char* title, QuiSettingsBlock* block, const QuiHostDesc* desc, const char* game_path,
               char* chosen, size_t chosen_size);
// Nonzero: leave SDL initialised when the launcher window closes.
void qui_set_keep_sdl(int keep);
// The restart command of the last visit (hosts with build jobs).
const char* qui_restart_command();

// The host's config.ini of sibling consoles (SNES family); other consoles
// keep their settings in their own host.
void qui_config_ini_load(QuiSettingsBlock* block, const QuiHostDesc* desc);
void qui_config_ini_save(const QuiSettingsBlock* block, const QuiSettingsBlock* before, const QuiHostDesc* desc);
