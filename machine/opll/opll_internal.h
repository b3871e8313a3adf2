// Shared tables and internal steps of the OPLL chip, used by its register
// side (opll_chip.cpp), its full model (opll_voice.cpp) and its sample loop
// on derived values (opll_derived.cpp).
#pragma once
#include "machine/opll/opll.h"

struct OpllTables {
    uint16_t wave[3][1024];            // full sine, half sine, silence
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
void opll_commit(OpllChip* chip, const OpllTables& T, OpllOperator& op);
// Envelope generator of operator n for one sample at counter c.
void opll_envelope(OpllOperator* ops, int n, const OpllPatch& p, uint32_t c, uint8_t test);
// LFOs at the start of a sample.
inline void opll_lfo_step(OpllChip* chip, const OpllTables& T) {
    const uint8_t test = chip->test_bits;
    if (test & 2) {
        chip->vib_phase = 0;
        chip->trem_phase = 0;
    } else {
        chip->vib_phase += (test & 8) ? 1024 : 1;
        chip->trem_phase += (test & 8) ? 64 : 1;
    }
    chip->trem_level = T.tremolo[((uint32_t)chip->trem_phase >> 6) % 210];
}

inline void opll_noise_bit(OpllChip* chip) {
    const uint32_t hh = chip->ops[14].phase_index, cym = chip->ops[17].phase_index;
    chip->noise_bit = (uint8_t)((((hh >> 7) ^ (hh >> 2)) | ((cym >> 3) ^ (cym >> 5)) | ((hh >> 3) ^ (cym >> 5))) & 1);
}

// One sample of the full model, on the record alone; the sum of the
// channel outputs.
int32_t opll_update_full(OpllChip* chip);
int16_t opll_resampler_get(OpllResampler* r, int ch);

// The VRC7 form cannot enter rhythm mode: while channels 6-8 are muted
// nothing reads their operators, which then stand still.
inline int opll_active_operators(const OpllChip* chip) {
    const bool upper_idle = chip->variant == 1 && !chip->rhythm && (chip->mute_mask & 0x1C0) == 0x1C0;
    return upper_idle ? 12 : 18;
}

inline uint32_t opll_noise_jump18(const OpllTables& T, uint32_t n) {
    return T.noise18[0][n & 0xFF] ^ T.noise18[1][(n >> 8) & 0xFF] ^ T.noise18[2][(n >> 16) & 0xFF] ^
           T.noise18[3][n >> 24];
}
