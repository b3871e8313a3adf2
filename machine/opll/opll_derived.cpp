// OPLL sample loop on derived values, and the sample timing: each
// operator's phase step, output attenuation and envelope gate are kept
// beside the record, so a sample steps only the envelopes that can move,
// skips commits that would change nothing and reads two tables per
// operator. Rhythm mode and test bits 0 and 2 run the full model, after
// which everything is derived again.
#include <cstring>
#include "machine/opll/opll_internal.h"

bool opll_derived_steps = true;

static void derive_phase(const OpllTables& T, const OpllChip* chip, unsigned n, unsigned vib_col,
                         OpllOperatorDerived& d) {
    const OpllOperator& op = chip->ops[n];
    const OpllPatch& p = chip->patches[op.patch];
    const uint32_t fnum = op.fnum;
    const int32_t pm = p.vibrato ? T.vibrato[(fnum >> 6) & 7][vib_col] : 0;
    const uint32_t step = (uint32_t)(pm + (fnum & 0x1FF) * 2) * opll_multiple[p.multiple & 15];
    d.inc = (step << op.block) >> 2;
}

// At attenuation 124 and up the silent row gives 0 without a test.
static void derive_level(const OpllTables& T, const OpllChip* chip, unsigned n, uint32_t trem, OpllDerived& D) {
    const OpllOperator& op = chip->ops[n];
    OpllOperatorDerived& d = D.ops[n];
    if (op.env_out > 123) {
        d.wave = T.wave[2];
        d.att = 0;
        D.silent |= 1u << n;
        return;
    }
    uint32_t a = op.env_out + op.level + (chip->patches[op.patch].tremolo ? trem : 0);
    if (a > 127) a = 127;
    d.wave = T.wave[op.wave];
    d.att = a * 16;
    D.silent &= ~(1u << n);
}

// When the envelope step would leave level and state as they are.
static void derive_gate(const OpllChip* chip, unsigned n, OpllOperatorDerived& d) {
    const OpllOperator& op = chip->ops[n];
    const uint32_t mask = (1u << op.env_shift) - 1, env = op.env_out;
    enum { ALWAYS, NEVER, MASK } g;
    uint32_t m = mask;
    switch (op.env_state) {
    case OPLL_ATTACK:
        g = env == 0 ? ALWAYS : op.rate_hi == 0 ? NEVER : MASK;
        m = mask & ~3u;
        break;
    case OPLL_DECAY:
        g = (env >> 3) == chip->patches[op.patch].sustain_level ? ALWAYS : op.rate_hi == 0 ? NEVER : MASK;
        break;
    case OPLL_SUSTAIN:
    case OPLL_RELEASE: g = op.rate_hi == 0 ? NEVER : MASK; break;
    default: g = ALWAYS; break;
    }
    // The counter is 16 bits: bit 16 set in both never clears.
    d.gate_or = g == NEVER ? 0x10000u : 0;
    d.gate_mask = g == NEVER ? 0x10000u : g == ALWAYS ? 0 : m;
}

// Counter bits that keep every stepped envelope still while any is set.
static void gather_gates(OpllDerived& D) {
    uint32_t g = 0xFFFF;
    for (unsigned n = 0; n < D.count; n++) g &= D.ops[n].gate_or ? 0xFFFFu : D.ops[n].gate_mask;
    D.gate_all = g;
}

static void derive_all(Opll* o, const OpllTables& T, unsigned vib_col, uint32_t trem) {
    const OpllChip* chip = &o->chip;
    OpllDerived& D = o->derived;
    D.vib_col = (uint8_t)vib_col;
    D.trem = (uint8_t)trem;
    D.count = (uint8_t)opll_active_operators(chip);
    D.channel_count = 0;
    D.still_sum = 0;
    for (unsigned ch = 0; ch < 14; ch++) {
        if (ch < 9 && !(chip->mute_mask & (1u << ch)))
            D.channels[D.channel_count++] = (uint8_t)ch;
        else
            D.still_sum += chip->ch_out[ch];
    }
    D.due = 0;
    for (unsigned n = 0; n < 18; n++) {
        OpllOperatorDerived& d = D.ops[n];
        derive_phase(T, chip, n, vib_col, d);
        derive_level(T, chip, n, trem, D);
        derive_gate(chip, n, d);
        const uint32_t fb = chip->patches[chip->ops[n].patch].feedback;
        d.fb_shift = 9 - (fb & 7);
        d.fb_mask = fb ? 0xFFFFFFFFu : 0;
        if (n < D.count && chip->ops[n].pending) D.due |= 1u << n;
    }
    // The stepped operators are those of the sounded channels 0..n-1.
    D.one_pass = D.count == 2 * D.channel_count && D.channels[D.channel_count - 1] == D.channel_count - 1;
    gather_gates(D);
    D.valid = 1;
}

// Operators with work due or an envelope that may move, one by one as the
// full model does (a carrier's key-on resets its modulator's phase).
static void step_operators(OpllChip* chip, OpllDerived& D, const OpllTables& T, uint32_t c, uint32_t trem) {
    OpllOperator* const ops = chip->ops;
    for (int n = 0; n < D.count; n++) {
        OpllOperator& op = ops[n];
        OpllOperatorDerived& d = D.ops[n];
        const uint32_t bit = 1u << n;
        if (D.due & bit) {
            // Left pending, it would do the same work each sample to the
            // same end, until its envelope or a register changes.
            opll_commit(chip, T, op);
            D.due &= ~bit;
            derive_level(T, chip, n, trem, D);
            derive_gate(chip, n, d);
        }
        if (((c | d.gate_or) & d.gate_mask) == 0) {
            opll_envelope(ops, n, chip->patches[op.patch], c, 0);
            if (op.pending) D.due |= bit;
            derive_level(T, chip, n, trem, D);
            derive_gate(chip, n, d);
        }
        op.phase = (op.phase + d.inc) & 0x7FFFF;
        op.phase_index = op.phase >> 9;
    }
    gather_gates(D);
}

// One melodic channel: modulator then carrier, on phases already stepped.
static inline int16_t voice(const int16_t* lin, OpllOperator* __restrict m, OpllOperator* __restrict k,
                            const OpllOperatorDerived* __restrict dm, const OpllOperatorDerived* __restrict dk,
                            uint32_t m_index, uint32_t k_index) {
    const uint16_t* const m_wave = dm->wave;
    const uint16_t* const k_wave = dk->wave;
    const uint32_t m_att = dm->att, k_att = dk->att;
    const int32_t m0 = m->out[0];
    const int32_t sum = (int32_t)((uint32_t)m0 + (uint32_t)m->out[1]);  // wraps on a loaded record
    const int32_t fm = (int32_t)((int16_t)(sum >> dm->fb_shift) & dm->fb_mask);
    const int32_t mo = lin[(uint16_t)(m_wave[(m_index + fm) & 1023] + m_att)];
    m->out[1] = m0;
    m->out[0] = mo;
    const int32_t ko = lin[(uint16_t)(k_wave[(k_index + ((mo >> 1) & 0x1FF) * 2) & 1023] + k_att)];
    k->out[1] = k->out[0];
    k->out[0] = ko;
    return (int16_t)((int16_t)-ko >> 1);
}

// Channel ch (operators m, m + 1); one whose two operators are silent
// (bit 2 ch of quiet) outputs 0 without table reads.
static inline int16_t channel(const int16_t* lin, OpllOperator* m, const OpllOperatorDerived* dm, uint32_t quiet,
                              unsigned ch, uint32_t m_index, uint32_t k_index) {
    if (quiet & (1u << 2 * ch)) {
        m[0].out[1] = m[0].out[0];
        m[0].out[0] = 0;
        m[1].out[1] = m[1].out[0];
        m[1].out[0] = 0;
        return 0;
    }
    return voice(lin, m, m + 1, dm, dm + 1, m_index, k_index);
}

static inline uint32_t step_phase(OpllOperator* __restrict op, uint32_t inc) {
    const uint32_t phase = (op->phase + inc) & 0x7FFFF;
    op->phase = phase;
    op->phase_index = phase >> 9;
    return phase >> 9;
}

// Phases and outputs of channels 0..channels-1; the quiet test only where
// some channel is quiet.
template <bool Quiet>
static inline int32_t one_pass(OpllChip* chip, const OpllOperatorDerived* dops, const int16_t* lin, uint32_t quiet,
                               unsigned channels) {
    int32_t mix = 0;
    for (unsigned ch = 0; ch < channels; ch++) {
        OpllOperator* const m = &chip->ops[2 * ch];
        const uint32_t mi = step_phase(m, dops[2 * ch].inc);
        const uint32_t ki = step_phase(m + 1, dops[2 * ch + 1].inc);
        const int16_t out = Quiet ? channel(lin, m, &dops[2 * ch], quiet, ch, mi, ki)
                                  : voice(lin, m, m + 1, &dops[2 * ch], &dops[2 * ch + 1], mi, ki);
        chip->ch_out[ch] = out;
        mix += out;
    }
    return mix;
}

static int32_t update_derived(Opll* o, const OpllTables& T) {
    OpllChip* chip = &o->chip;
    OpllDerived& D = o->derived;
    opll_lfo_step(chip, T);
    const unsigned vib_col = (chip->vib_phase >> 10) & 7;
    const uint32_t trem = chip->trem_level;
    if (!D.valid) {
        opll_noise_bit(chip);
        derive_all(o, T, vib_col, trem);
    } else {
        // Operators 14 and 17 stand still unless all are stepped.
        if (D.count == 18) opll_noise_bit(chip);
        if (vib_col != D.vib_col) {
            D.vib_col = (uint8_t)vib_col;
            for (unsigned n = 0; n < 18; n++) derive_phase(T, chip, n, vib_col, D.ops[n]);
        }
        if (trem != D.trem) {
            D.trem = (uint8_t)trem;
            for (unsigned n = 0; n < 18; n++) derive_level(T, chip, n, trem, D);
        }
    }
    chip->env_counter++;
    const uint32_t c = chip->env_counter & 0xFFFF;
    OpllOperator* const ops = chip->ops;
    const OpllOperatorDerived* const dops = D.ops;
    const int16_t* const lin = T.lin;
    int32_t mix = D.still_sum;
    const unsigned channels = D.channel_count;
    if (!D.due && (c & D.gate_all) != 0 && D.one_pass) {
        // Nothing but phases moves: one pass.
        const uint32_t quiet = D.silent & (D.silent >> 1) & 0x15555;
        if (quiet)
            mix += one_pass<true>(chip, dops, lin, quiet, channels);
        else
            mix += one_pass<false>(chip, dops, lin, 0, channels);
    } else {
        if (D.due || (c & D.gate_all) == 0) {
            step_operators(chip, D, T, c, trem);
        } else {
            const unsigned count = D.count;
            for (unsigned n = 0; n < count; n++) step_phase(&ops[n], dops[n].inc);
        }
        const uint32_t quiet = D.silent & (D.silent >> 1) & 0x15555;
        for (unsigned i = 0; i < channels; i++) {
            const unsigned ch = D.channels[i];
            OpllOperator* const m = &ops[2 * ch];
            const int16_t out = channel(lin, m, &dops[2 * ch], quiet, ch, m->phase_index, m[1].phase_index);
            chip->ch_out[ch] = out;
            mix += out;
        }
    }
    chip->noise = opll_noise_jump18(T, chip->noise);
    return mix;
}

static int32_t update_output(Opll* o) {
    OpllChip* chip = &o->chip;
    if (!opll_derived_steps || chip->rhythm || (chip->test_bits & 5)) {
        o->derived.valid = 0;
        return opll_update_full(chip);
    }
    return update_derived(o, opll_tables());
}

int16_t opll_calc(Opll* o) {
    OpllChip* chip = &o->chip;
    while (chip->sample_step > chip->sample_time) {
        chip->sample_time += chip->chip_step;
        const int16_t m = (int16_t)update_output(o);
        if (chip->has_resampler) {
            int16_t* h = chip->resampler.history[0];
            memmove(h, h + 1, 15 * sizeof *h);
            h[15] = m;
        } else {
            chip->mix_out[0] = m;
        }
    }
    chip->sample_time -= chip->sample_step;
    if (chip->has_resampler) chip->mix_out[0] = opll_resampler_get(&chip->resampler, 0);
    return chip->mix_out[0];
}

