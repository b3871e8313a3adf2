// The NES profile's keybinds.ini: keys of four players, twelve 3D-camera
// keys and the two Zapper switches, in one process-wide table that each
// setter writes back at once through qui_ini_set.
#pragma once
#include <cstdint>

struct QuiModel;

struct NesKeybinds {
    int32_t players[4][8];  // Up, Down, Left, Right, A, B, Start, Select
    int32_t camera[12];
    int32_t camera_present[12];
    int32_t zapper_mouse;
    int32_t zapper_crosshair;
    int32_t loaded;
};
extern NesKeybinds qui_nes_keybinds;

// Defaults, then the file (missing camera keys are added to it), or a new
// file when it cannot be opened.
void qui_nes_keybinds_load(const char* path);
void qui_nes_keybinds_read(const char* path);
// The whole file from the table (players 1 and 2, Zapper, camera, the two
// fixed gamepad sections).
void qui_nes_keybinds_write(const char* path);

int qui_nes_key_get(const char* path, int player, int button);
void qui_nes_key_set(const char* path, int player, int button, int code);
void qui_nes_keybinds_reset_player(const char* path, int player);
int qui_nes_camera_key_get(const char* path, int index);
void qui_nes_camera_key_set(const char* path, int index, int code);
void qui_nes_camera_keys_reset(const char* path);
void qui_nes_zapper_get(const char* path, int* mouse, int* crosshair);
void qui_nes_zapper_set(const char* path, int mouse, int crosshair);
// Key name to SDL scancode: SDL's names in any case, then a few aliases; 0 otherwise.
int qui_nes_key_parse(const char* name);
// SDL's name of a scancode, "None" for 0 or a code SDL cannot name.
const char* qui_nes_key_name(int code);

// Launcher layer: only for the "nes" profile with the host-shortcut rows off.
void qui_nes_camera_labels_load(QuiModel* m);
void qui_nes_camera_reset(QuiModel* m);
void qui_nes_camera_bind_set(QuiModel* m, int index, int code);
