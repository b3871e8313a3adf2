// The N64 profile's input.cfg (read by the N64 runtime): keyboard and
// shared controller bindings, 2 devices x 18 inputs x 2 slots.
#pragma once
#include <cstddef>
#include <cstdint>

// Kinds: 0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn, 6 joyaxis+, 7 joyaxis-.
struct N64InputBinding {
    int32_t kind;
    int32_t value;
};

constexpr int QUI_N64_INPUTS = 18;

struct N64InputCfg {
    N64InputBinding b[2][QUI_N64_INPUTS][2];  // device (kb, pad), input, slot
    int32_t loaded;
};
extern N64InputCfg qui_n64_input_cfg;

void qui_n64_input_cfg_defaults();
void qui_n64_input_cfg_load(const char* path);
void qui_n64_input_cfg_read(const char* path);
void qui_n64_input_cfg_write(const char* path);
void qui_n64_input_get(const char* path, int device, int input, int slot, int* kind, int* value);
void qui_n64_input_set(const char* path, int device, int input, int slot, int kind, int value);
void qui_n64_input_reset_device(const char* path, int device);
void qui_n64_input_label(int kind, int value, char* out, size_t size);
