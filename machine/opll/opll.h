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

// Values the sample loop derives from the record, kept beside it and never
// saved. Every call that changes the record marks them stale (valid = 0) and
// the next sample derives them again; so must whoever replaces the record
// from outside (opll_record_loaded).
struct OpllOperatorDerived {
    uint32_t inc;          // phase step at the current vibrato column
    const uint16_t* wave;  // wave row; the silent row at attenuation 124 and up
    uint32_t att;          // attenuation * 16, added to the wave entry
    uint32_t gate_or, gate_mask;  // the envelope may move only when ((c | gate_or) & gate_mask) == 0
    uint32_t fb_shift, fb_mask;  // modulator feedback: (sum of last outputs >> shift) & mask
};

struct OpllDerived {
    uint8_t valid;
    uint8_t vib_col, trem;
    uint8_t count;         // operators stepped
    uint8_t channels[9];   // channels sounded, in order
    uint8_t channel_count;
    uint8_t one_pass;      // the stepped operators are those of channels 0..channel_count-1
    uint32_t due;          // bit n: operator n has pending work that would change something
    uint32_t gate_all;     // no envelope moves while (counter & gate_all) != 0
    int32_t still_sum;     // output of the channels not sounded
    uint32_t silent;       // bit n: operator n is at attenuation 124 or more
    OpllOperatorDerived ops[18];
};

// The chip record (the state) with its derived values.
struct Opll {
    OpllChip chip;
    OpllDerived derived;
};

// Sets up a chip in place (no allocation): tables, clock and rate, reset,
// variant 0 and patch set 0.
void opll_init(Opll* o, uint32_t clock, uint32_t rate);
// Heap form of the same; nullptr when memory runs out.
Opll* opll_new(uint32_t clock, uint32_t rate);
void opll_free(Opll* o);
void opll_reset(Opll* o);
void opll_set_variant(Opll* o, uint8_t variant);
void opll_set_patch_set(Opll* o, unsigned n);
uint32_t opll_set_mute_mask(Opll* o, uint32_t mask);
void opll_write_reg(Opll* o, uint32_t reg, uint8_t value);
void opll_set_instrument(Opll* o, unsigned channel, unsigned instrument);
// The record was replaced or changed from outside (state load).
void opll_record_loaded(Opll* o);
int16_t opll_calc(Opll* o);
// Off: every sample runs the full model on the record alone (for checks).
extern bool opll_derived_steps;
// Folds the chip's fingerprint fields into h (h * 131 + x per value).
uint64_t opll_fingerprint(const OpllChip* chip, uint64_t h);
// The instrument bytes of patch set n (19 x 8), for checks.
const uint8_t* opll_patch_set_bytes(unsigned n);
// Fields a loaded record uses as indexes are in range.
bool opll_valid(const OpllChip* chip);
