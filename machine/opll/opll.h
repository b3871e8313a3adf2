// OPLL FM synthesiser (the VRC7's sound chip): the chip record with its
// registers, instruments, operators and rate converter, and the calls that
// write registers and produce samples. The record holds no pointers (patches
// and wave tables are indexes), so a raw copy of it is a complete snapshot.
#pragma once
#include <cstdint>

struct OpllPatch {
    uint32_t total_level, feedback, sustained, multiple, attack, decay, sustain_level, release, key_scale_rate,
        key_scale_level, tremolo, vibrato, half_wave;
};

enum : uint8_t { OPLL_ATTACK, OPLL_DECAY, OPLL_SUSTAIN, OPLL_RELEASE, OPLL_DAMP };

struct OpllOperator {
    uint8_t number;
    uint8_t kind;   // bit 0 carrier, bit 1 single-operator rhythm voice
    uint8_t patch;  // index into OpllChip::patches
    uint8_t wave;   // 0 full sine, 1 half sine
    int32_t out[2];
    uint32_t phase, phase_index;
    uint8_t keep_phase;
    uint16_t block_fnum, fnum;
    uint8_t block, env_state;
    int32_t volume;
    uint8_t key_on, sustain;
    uint16_t level;
    uint8_t rate_offset, rate_hi, rate_lo;
    uint32_t env_shift, env_out, pending;
};

struct OpllResampler {
    int32_t channels;
    double timer, ratio;
    int16_t table[2048];
    int16_t history[2][16];
};

struct OpllChip {
    uint32_t clock, rate;
    uint8_t variant;  // 1: the VRC7 form (no rhythm mode)
    uint32_t address;
    double chip_step, sample_step, sample_time;
    uint8_t regs[64];
    uint8_t test_bits;
    uint32_t key_bits;
    uint8_t rhythm;
    uint32_t env_counter;
    uint32_t vib_phase;
    int32_t trem_phase;
    uint8_t trem_level;
    uint32_t noise;
    uint8_t noise_bit;
    int32_t instrument[9];
    OpllOperator ops[18];
    OpllPatch patches[38];
    uint8_t pan[16];
    float pan_gain[16][2];
    uint32_t mute_mask;
    int16_t ch_out[14];
    int16_t mix_out[2];
    uint8_t has_resampler;
    OpllResampler resampler;
};

// Sets up a chip in place (no allocation): tables, clock and rate, reset,
// variant 0 and patch set 0.
void opll_init(OpllChip* chip, uint32_t clock, uint32_t rate);
// Heap form of the same; nullptr when memory runs out.
OpllChip* opll_new(uint32_t clock, uint32_t rate);
void opll_free(OpllChip* chip);
void opll_reset(OpllChip* chip);
void opll_set_variant(OpllChip* chip, uint8_t variant);
void opll_set_patch_set(OpllChip* chip, unsigned n);
uint32_t opll_set_mute_mask(OpllChip* chip, uint32_t mask);
void opll_write_reg(OpllChip* chip, uint32_t reg, uint8_t value);
void opll_set_instrument(OpllChip* chip, unsigned channel, unsigned instrument);
int16_t opll_calc(OpllChip* chip);
// Folds the chip's fingerprint fields into h (h * 131 + x per value).
uint64_t opll_fingerprint(const OpllChip* chip, uint64_t h);
// The instrument bytes of patch set n (19 x 8), for checks.
const uint8_t* opll_patch_set_bytes(unsigned n);
// Fields a loaded record uses as indexes are in range.
bool opll_valid(const OpllChip* chip);
