// The image a window run boots when none is given: the one the launcher
// remembered in rom.cfg beside the settings file.
#pragma once
#include <cstddef>

// rom.cfg in the settings file's folder (config.ini when none is named).
void qui_rom_cfg_beside(const char* settings_path, char* out, size_t size);
// The remembered image the launcher would show, when it still opens.
bool qui_remembered_image(const char* settings_path, char* out, size_t size);
