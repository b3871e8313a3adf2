// Shared tables and internal steps of the OPLL chip, used by its register
// side (opll_chip.cpp) and its sound generation (opll_voice.cpp).
#pragma once
#include "machine/opll/opll.h"

struct OpllTables {
    uint16_t wave[2][1024];            // full sine, half sine
    uint16_t exp[256];
    uint32_t level[128][64][4];        // [block << 4 | fnum >> 5][level][key-scale level]
    uint8_t rate_offset[16][2];
    int8_t vibrato[8][8];
    uint8_t tremolo[210];
    OpllPatch sets[3][38];
    uint32_t noise18[4][256];          // 18 noise steps at once, by byte of the register
    int16_t lin[65536];                // linear sample of an attenuation with its sign in bit 15
};

extern const uint8_t opll_multiple[16];
extern const uint8_t opll_step_pattern[4][8];
const OpllTables& opll_tables();  // built on the first call
void opll_patch_from_bytes(const uint8_t* bytes, OpllPatch* mod, OpllPatch* car);
void opll_update_output(OpllChip* chip);
