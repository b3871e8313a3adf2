// The Genesis profile's bindings: "[input.p1]".."[input.p4]" sections of
// the Genesis runtime's settings.ini; a player's section is rewritten in
// place and every other line of the file is kept.
#pragma once
#include <cstdint>

struct GenesisPadBinding {
    int32_t kind;    // 0 none, 1 button, 2 axis
    int32_t number;
    int32_t sign;    // -1 or 1 for an axis, else 0
};

struct GenesisInput {
    int32_t keys[4][12];
    GenesisPadBinding pads[4][12];
    int32_t loaded;
};
extern GenesisInput qui_genesis_input;

void qui_genesis_input_load(const char* path);
void qui_genesis_input_read(const char* path);
void qui_genesis_input_write(const char* path, int player);
void qui_genesis_input_defaults(int player);
int qui_genesis_key_get(const char* path, int player, int button);
void qui_genesis_pad_get(const char* path, int player, int button, int* kind, int* number, int* sign);
void qui_genesis_key_set(const char* path, int player, int button, int code);
void qui_genesis_pad_set(const char* path, int player, int button, int kind, int number, int sign);
void qui_genesis_input_reset_player(const char* path, int player);
// 0..11 for "Up".."Mode" (case-sensitive), else -1.
int qui_genesis_button_index(const char* name);
