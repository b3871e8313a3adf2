// OPLL sound generation: the shared log-sine, exponential, level, rate,
// LFO and step tables, and one chip sample: LFOs, noise, envelope and phase
// generators, modulator/carrier pairs and the rhythm voices.
#include <cmath>
#include "machine/opll/opll_internal.h"

// Entries are twice the multiple, so that a half fits: the phase step is shifted right by 2, so
// entry 2 gives exactly fnum << block and entry 1 half of it.
const uint8_t opll_multiple[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
// Row is rate_lo: the rows hold 4, 5, 6 and 7 ones in eight steps, so the low rate bits set the
// mean speed between two values of rate_hi.
const uint8_t opll_step_pattern[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};

static int16_t linear_of(const OpllTables& T, uint16_t i);

static void build(OpllTables* t) {
    const double pi = 3.14159265358979323846;
    uint16_t* full = t->wave[0];
    // Attenuation in 1/256 octave: 2137 at i = 0, 0 at the crest. The half-step offset keeps log2
    // away from sin 0 and lets the second quarter mirror the first exactly.
    for (int i = 0; i < 256; i++) full[i] = (uint16_t)std::lround(-std::log2(std::sin((i + 0.5) * pi / 512)) * 256);
    for (int i = 0; i < 256; i++) full[256 + i] = full[255 - i];
    for (int i = 0; i < 512; i++) full[512 + i] = (uint16_t)(full[i] | 0x8000);
    for (int i = 0; i < 512; i++) t->wave[1][i] = full[i];
    for (int i = 512; i < 1024; i++) t->wave[1][i] = 0x0FFF;
    // The row leaves no headroom: adding even 16 would carry into the sign bit, so derive_level
    // pairs it with att 0.
    for (int i = 0; i < 1024; i++) t->wave[2][i] = 0x7FFF;  // linear 0
    for (int i = 0; i < 256; i++) t->exp[i] = (uint16_t)std::lround((std::pow(2.0, i / 256.0) - 1) * 1024);
    static const double K[16] = {0,     18,    24,    27.75, 30,    32.25, 33.75, 35.25,
                                 36,    37.5,  38.25, 39,    39.75, 40.5,  41.25, 42};
    for (int b = 0; b < 8; b++)
        for (int g = 0; g < 16; g++)
            for (int L = 0; L < 64; L++)
                for (int k = 0; k < 4; k++) {
                    // One unit is 0.375, and a level step is two units. Key scaling adds d, d / 2
                    // or d / 4 for k = 3, 2, 1, and nothing where d is not positive. Block 6, g =
                    // 8, k = 1: d = 30, 30 >> 2 = 7, 7 / 0.375 gives 18. Sums may pass 127; the
                    // readers clamp them.
                    uint32_t v = (uint32_t)L * 2;
                    const int d = (int)(K[g] - 6.0 * (7 - b));
                    if (k && d > 0) v += (uint32_t)((d >> (3 - k)) / 0.375);
                    t->level[b << 4 | g][L][k] = v;
                }
    for (int n = 0; n < 16; n++) {
        t->rate_offset[n][0] = (uint8_t)(n >> 2);
        t->rate_offset[n][1] = (uint8_t)n;
    }
    // Rows follow the top three fnum bits. Row 7 is 0, 3, 7, 3, 0, -3, -7, -3, so the pitch swings
    // evenly about its centre.
    for (int r = 0; r < 8; r++) {
        const int h = r >> 1;
        const int row[8] = {0, h, r, h, 0, -h, -r, -h};
        for (int i = 0; i < 8; i++) t->vibrato[r][i] = (int8_t)row[i];
    }
    // A triangle from 0 to 13 and back: 104 rising entries, 3 at the peak and 96 falling make 203,
    // and zeros fill the last 7.
    int n = 0;
    for (int v = 0; v <= 12; v++)
        for (int i = 0; i < 8; i++) t->tremolo[n++] = (uint8_t)v;
    for (int i = 0; i < 3; i++) t->tremolo[n++] = 13;
    for (int v = 12; v >= 1; v--)
        for (int i = 0; i < 8; i++) t->tremolo[n++] = (uint8_t)v;
    while (n < 210) t->tremolo[n++] = 0;
    // The noise register steps by a fixed linear map: 18 steps of bit k,
    // combined per byte.
    uint32_t col[32];
    for (int k = 0; k < 32; k++) {
        uint32_t v = 1u << k;
        for (int i = 0; i < 18; i++) {
            if (v & 1) v ^= 0x800200;
            v >>= 1;
        }
        col[k] = v;
    }
    // A register value is the XOR of its set bits, so its 18-step result is the XOR of their
    // columns. The step in the loop above must stay the same as in noise_steps, or the two paths
    // drift apart.
    for (int j = 0; j < 4; j++)
        for (int b = 0; b < 256; b++) {
            uint32_t v = 0;
            for (int i = 0; i < 8; i++)
                if (b >> i & 1) v ^= col[8 * j + i];
            t->noise18[j][b] = v;
        }
    // Must follow the exp loop, because linear_of reads that table.
    for (uint32_t i = 0; i < 65536; i++) t->lin[i] = linear_of(*t, (uint16_t)i);
    for (int s = 0; s < 3; s++)
        for (int i = 0; i < 19; i++)
            opll_patch_from_bytes(opll_patch_set_bytes(s) + i * 8, &t->sets[s][2 * i], &t->sets[s][2 * i + 1]);
}

const OpllTables& opll_tables() {
    // The initializer runs once, even with concurrent first calls. The tables have static storage
    // because lin alone takes 128 KB, too much for many stacks.
    static OpllTables* tables = [] {
        static OpllTables t;
        build(&t);
        return &t;
    }();
    return *tables;
}

// Linear sample of a 16-bit attenuation with its sign in bit 15.
static int16_t linear_of(const OpllTables& T, uint16_t i) {
    // Bits 8-14 halve the sample and the low byte picks the mantissa: 0 gives (1018 + 1024) * 2 =
    // 4084, 256 gives 2042. The test for 31 avoids shifting by the word width or more.
    const unsigned shift = (i >> 8) & 0x7F;
    int32_t t = shift >= 31 ? 0 : (int32_t)((T.exp[(~i) & 0xFF] + 1024u) >> shift);
    // One's complement, so the negative side mirrors with an offset: 0x8000 gives -4086, and a
    // fully attenuated negative sample gives -2, not 0.
    if (i & 0x8000) t = ~t;
    return (int16_t)(t * 2);
}

static inline int16_t linear(const OpllTables& T, uint16_t i) { return T.lin[i]; }

// An operator at attenuation 124 or more outputs 0 without a wave lookup.
static inline int16_t to_linear(const OpllTables& T, unsigned index, const OpllOperator& op, uint32_t trem) {
    if (op.env_out > 123) return 0;
    uint32_t a = op.env_out + op.level + trem;
    // The clamp keeps the sum out of bit 15: at most 127 * 16 = 2032 is added to a wave entry. 16
    // units of attenuation make 256 table units, which halve the amplitude.
    if (a > 127) a = 127;
    return linear(T, (uint16_t)(T.wave[op.wave][index & 1023] + a * 16));
}

// Unlike to_linear, this applies no tremolo, and the caller supplies the wave position; the
// operator's output history is left alone.
static int16_t rhythm_sample(const OpllTables& T, const OpllOperator& op, unsigned w) {
    if (op.env_out >= 124) return 0;
    uint32_t a = op.env_out + op.level;
    if (a > 127) a = 127;
    return linear(T, (uint16_t)(T.wave[op.wave][w & 1023] + a * 16));
}

static inline int32_t calc_modulator(OpllChip* chip, const OpllTables& T, unsigned c) {
    OpllOperator& op = chip->ops[2 * c];
    const OpllPatch& p = chip->patches[op.patch];
    // Feedback 7 shifts the sum of the last two outputs by 2, feedback 1 by 8. It has to be read
    // before the history moves on below.
    const int32_t fm = p.feedback ? (int16_t)((op.out[0] + op.out[1]) >> (9 - p.feedback)) : 0;
    const uint32_t t = p.tremolo ? chip->trem_level : 0;
    op.out[1] = op.out[0];
    op.out[0] = to_linear(T, op.phase_index + fm, op, t);
    return op.out[0];
}

static inline int32_t calc_carrier(OpllChip* chip, const OpllTables& T, unsigned c, int32_t m) {
    OpllOperator& op = chip->ops[2 * c + 1];
    const OpllPatch& p = chip->patches[op.patch];
    const uint32_t t = p.tremolo ? chip->trem_level : 0;
    op.out[1] = op.out[0];
    // The modulation equals m & 0x3FE: bit 0 is dropped and negative values wrap round the
    // 1024-entry wave.
    op.out[0] = to_linear(T, op.phase_index + ((m >> 1) & 0x1FF) * 2, op, t);
    return op.out[0];
}

// Brings the values cached in the operator up to date with its patch and registers. Bit 1 of
// pending refreshes the wave, 2 the level, 4 the rate offset, and 4 or 8 the envelope rate. The
// offset comes before the rate, which is built from it.
void opll_commit(OpllChip* chip, const OpllTables& T, OpllOperator& op) {
    const OpllPatch& p = chip->patches[op.patch];
    if (op.pending & 1) op.wave = (uint8_t)(p.half_wave & 1);
    if (op.pending & 2) {
        const uint32_t L = (op.kind & 1) ? (uint32_t)op.volume : p.total_level;
        op.level = (uint16_t)T.level[op.block_fnum >> 5][L & 63][p.key_scale_level & 3];
    }
    if (op.pending & 4) op.rate_offset = T.rate_offset[op.block_fnum >> 8][p.key_scale_rate & 1];
    if (!(op.pending & 12)) {
        op.pending = 0;
        return;
    }
    uint32_t rate = 0;
    if ((op.kind & 1) || op.key_on) {
        switch (op.env_state) {
        case OPLL_ATTACK: rate = p.attack; break;
        case OPLL_DECAY: rate = p.decay; break;
        // A sustained patch holds its level with rate 0; another goes on falling at its release
        // rate.
        case OPLL_SUSTAIN: rate = p.sustained ? 0 : p.release; break;
        case OPLL_RELEASE: rate = op.sustain ? 5 : p.sustained ? p.release : 7; break;
        default: rate = 12; break;
        }
    }
    // pending stays set here, so the full model computes the rate again on the next sample, until
    // it is nonzero. The derived loop clears its own due bit instead.
    if (rate == 0) {
        op.env_shift = 0;
        op.rate_hi = op.rate_lo = 0;
        return;
    }
    // The upper offset bits raise the rate and the lower two choose the pattern row: rate 14 with
    // offset 15 gives 17, held to 15, and row 3.
    const uint32_t hi = rate + (op.rate_offset >> 2u);
    op.rate_hi = (uint8_t)(hi > 15 ? 15 : hi);
    op.rate_lo = op.rate_offset & 3;
    const bool attack = op.env_state == OPLL_ATTACK;
    const bool shifted = attack ? (op.rate_hi >= 1 && op.rate_hi <= 11) : op.rate_hi <= 12;
    // Rate 1 gives shift 12, a step in 4096 samples; rate 10 gives shift 3, one in 8. Faster rates
    // step on each sample and vary the step size instead.
    op.env_shift = shifted ? 13u - op.rate_hi : 0;
    op.pending = 0;
}

// Added attenuation for one step, 0 to 2. The caller has already checked that the counter's low
// bits are clear.
static uint32_t decay_step(const OpllOperator& op, uint32_t c) {
    const uint8_t* pat = opll_step_pattern[op.rate_lo];
    switch (op.rate_hi) {
    case 0: return 0;
    case 13: return pat[((c >> 1) & 6) | (c & 1)];
    case 14: return pat[(c >> 1) & 6] + 1u;
    case 15: return 2;
    default: return pat[(c >> op.env_shift) & 7];
    }
}

// Moves the level first, then tests the new level for a change of state. derive_gate predicts when
// this does nothing, so a changed condition here must be changed there too.
void opll_envelope(OpllOperator* ops, int n, const OpllPatch& p, uint32_t c, uint8_t test) {
    OpllOperator& op = ops[n];
    const uint32_t shift = op.env_shift, rate_hi = op.rate_hi;
    const uint32_t mask = (1u << shift) - 1;
    uint32_t env = op.env_out;
    uint8_t state = op.env_state;
    if (state == OPLL_ATTACK) {
        // Ignoring the two low counter bits lets an attack move on four samples in a row. With
        // shift 2 or less, no counter bit holds it back.
        if (env > 0 && rate_hi > 0 && (c & mask & ~3u) == 0) {
            const uint8_t* pat = opll_step_pattern[op.rate_lo];
            const uint8_t P = pat[(c >> 1) & 6];
            int s;
            switch (rate_hi) {
            case 12: s = 4 - P; break;
            case 13: s = 3 - P; break;
            case 14: s = 2 - P; break;
            case 15: s = 0; break;
            default: s = pat[(c >> shift) & 7] ? 4 : 0; break;
            }
            // Steps shrink as the level nears 0: with s = 4, 127 becomes 127 - 7 - 1 = 119. The
            // extra 1 makes sure 0 is reached, and since s is at least 1 the result cannot go
            // below it.
            if (s > 0) env = env - (env >> s) - 1;
        }
    } else if (rate_hi > 0 && (c & mask) == 0) {
        const uint32_t e = env + decay_step(op, c);
        env = e > 127 ? 127 : e;
    }
    if (state == OPLL_ATTACK && env == 0) {
        state = OPLL_DECAY;
        // Bit 8 has the next sample's commit compute the rate of the new state.
        op.pending |= 8;
    } else if (state == OPLL_DECAY && (env >> 3) == p.sustain_level) {
        state = OPLL_SUSTAIN;
        op.pending |= 8;
    } else if (state == OPLL_DAMP && env > 122 && (c & mask) == 0) {
        // An attack rate that reaches 15 with its offset skips the attack: attack 12 with offset
        // 12 starts decay at full level.
        if (p.attack + (op.rate_offset >> 2u) >= 15) {
            env = 0;
            state = OPLL_DECAY;
        } else {
            state = OPLL_ATTACK;
        }
        if (op.kind & 1) {
            if (!op.keep_phase) op.phase = 0;
            // The modulator, one index lower, has already stepped in this sample, so its reset
            // shows from the next one; the carrier's own reset comes before its step.
            if (op.kind == 1 && !ops[n - 1].keep_phase) ops[n - 1].phase = 0;
        }
        op.pending |= 8;
    }
    if (test & 1) env = 0;
    op.env_out = env;
    op.env_state = state;
}

// Envelopes and phases of operators 0..count-1. Chip fields read in the
// loop are held in locals (byte stores to the operators could alias them).
static void update_operators(OpllChip* chip, const OpllTables& T, int count) {
    chip->env_counter++;
    const uint32_t c = chip->env_counter & 0xFFFF;
    const uint8_t test = chip->test_bits;
    const unsigned vib_col = (chip->vib_phase >> 10) & 7;
    OpllOperator* const ops = chip->ops;
    const OpllPatch* const patches = chip->patches;
    for (int n = 0; n < count; n++) {
        OpllOperator& op = ops[n];
        // Comes before the envelope, which uses the shift and rate set here.
        if (op.pending) opll_commit(chip, T, op);
        const OpllPatch& p = patches[op.patch];
        opll_envelope(ops, n, p, c, test);
        const uint32_t fnum = op.fnum;
        const int32_t pm = p.vibrato ? T.vibrato[(fnum >> 6) & 7][vib_col] : 0;
        const uint32_t phase = (test & 4) ? 0 : op.phase;
        // fnum 290, block 4, entry 2: 580 * 2 << 4 >> 2 = 4640, so the 19-bit phase wraps after
        // about 113 samples. derive_phase must compute the same step.
        const uint32_t step = (uint32_t)(pm + (fnum & 0x1FF) * 2) * opll_multiple[p.multiple & 15];
        op.phase = (phase + ((step << op.block) >> 2)) & 0x7FFFF;
        op.phase_index = op.phase >> 9;
    }
}

static void noise_steps(OpllChip* chip, int n) {
    for (int i = 0; i < n; i++) {
        if (chip->noise & 1) chip->noise ^= 0x800200;
        chip->noise >>= 1;
    }
}

// Modulator then carrier of melodic channel c.
static inline void melodic(OpllChip* chip, const OpllTables& T, unsigned c, uint32_t trem) {
    // A muted channel keeps its last ch_out, which channel_sum still adds.
    if (chip->mute_mask & (1u << c)) return;
    OpllOperator& m = chip->ops[2 * c];
    OpllOperator& k = chip->ops[2 * c + 1];
    const OpllPatch& mp = chip->patches[m.patch];
    const OpllPatch& kp = chip->patches[k.patch];
    // Saved because both older outputs feed the modulator before the new one replaces them. The
    // carrier then uses the new output in the same sample.
    const int32_t m0 = m.out[0];
    const int32_t fm = mp.feedback ? (int16_t)((m0 + m.out[1]) >> (9 - mp.feedback)) : 0;
    const int32_t mo = to_linear(T, m.phase_index + fm, m, mp.tremolo ? trem : 0);
    m.out[1] = m0;
    m.out[0] = mo;
    const int32_t ko = to_linear(T, k.phase_index + ((mo >> 1) & 0x1FF) * 2, k, kp.tremolo ? trem : 0);
    k.out[1] = k.out[0];
    k.out[0] = ko;
    chip->ch_out[c] = (int16_t)((int16_t)-ko >> 1);
}

static int32_t channel_sum(const OpllChip* chip) {
    int32_t mix = 0;
    for (int16_t v : chip->ch_out) mix += v;
    return mix;
}

int32_t opll_update_full(OpllChip* chip) {
    const OpllTables& T = opll_tables();
    opll_lfo_step(chip, T);
    // Reads the phases left by the previous sample, so it must run before update_operators.
    opll_noise_bit(chip);
    const bool rhythm = chip->rhythm != 0;
    update_operators(chip, T, opll_active_operators(chip));
    const uint32_t trem = chip->trem_level;
    for (unsigned c = 0; c < 6; c++) melodic(chip, T, c, trem);
    if (!rhythm) {
        melodic(chip, T, 6, trem);
        melodic(chip, T, 7, trem);
        melodic(chip, T, 8, trem);
        chip->noise = opll_noise_jump18(T, chip->noise);
        return channel_sum(chip);
    }
    // Mute bits and output slots are ordered differently: bit 13 silences slot 9, bit 9 slot 10,
    // bit 12 slot 11, bit 11 slot 12 and bit 10 slot 13. The carrier sample goes in without the
    // negation and halving of melodic.
    if (!(chip->mute_mask & (1u << 13))) chip->ch_out[9] = (int16_t)calc_carrier(chip, T, 6, calc_modulator(chip, T, 6));
    // The 14, 2 and 2 steps add up to the 18 that the melodic path takes in one jump, so the noise
    // keeps its pace in both modes.
    noise_steps(chip, 14);
    {
        const bool nb = chip->noise & 1;
        if (!(chip->mute_mask & (1u << 9))) {
            const unsigned w = chip->noise_bit ? (nb ? 720 : 564) : (nb ? 52 : 208);
            chip->ch_out[10] = rhythm_sample(T, chip->ops[14], w);
        }
        if (!(chip->mute_mask & (1u << 12))) {
            // Phase bit 8 picks the half of the wave and the noise bit its crest or its near-zero
            // start: 768 or 512 when set, 0 or 256 when clear.
            const unsigned w = (chip->ops[15].phase_index & 0x100) ? (0x200u | (unsigned)nb << 8) : (nb ? 0u : 0x100u);
            chip->ch_out[11] = rhythm_sample(T, chip->ops[15], w);
        }
    }
    noise_steps(chip, 2);
    if (!(chip->mute_mask & (1u << 11))) chip->ch_out[12] = rhythm_sample(T, chip->ops[16], chip->ops[16].phase_index);
    if (!(chip->mute_mask & (1u << 10))) chip->ch_out[13] = rhythm_sample(T, chip->ops[17], chip->noise_bit ? 768 : 256);
    noise_steps(chip, 2);
    return channel_sum(chip);
}
