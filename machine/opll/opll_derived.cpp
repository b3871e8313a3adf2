// OPLL sample loop on derived values: each operator's phase step, output
// attenuation and envelope gate are kept beside the record, so a sample
// steps only the envelopes that can move, skips commits that would change
// nothing and reads two tables per operator. Rhythm mode and test bits 0
// and 2 run the full model, after which everything is derived again.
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
static void derive_level(const OpllTables& T, const OpllChip* chip, unsigned n, uint32_t trem,
                         OpllOperatorDerived& d) {
    const OpllOperator& op = chip->ops[n];
    if (op.env_out > 123) {
        d.wave = T.wave[2];
        d.att = 0;
        return;
    }
    uint32_t a = op.env_out + op.level + (chip->patches[op.patch].tremolo ? trem : 0);
    if (a > 127) a = 127;
    d.wave = T.wave[op.wave];
    d.att = a * 16;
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

static void derive_all(Opll* o, const OpllTables& T, unsigned vib_col, uint32_t trem) {
    const OpllChip* chip = &o->chip;
    OpllDerived& D = o->derived;
    D.vib_col = (uint8_t)vib_col;
    D.trem = (uint8_t)trem;
    D.settled = 0;
    for (unsigned n = 0; n < 18; n++) {
        OpllOperatorDerived& d = D.ops[n];
        derive_phase(T, chip, n, vib_col, d);
        derive_level(T, chip, n, trem, d);
        derive_gate(chip, n, d);
        d.feedback = chip->patches[chip->ops[n].patch].feedback;
    }
    D.valid = 1;
}

static void update_derived(Opll* o, const OpllTables& T) {
    OpllChip* chip = &o->chip;
    OpllDerived& D = o->derived;
    opll_sample_begin(chip, T);
    const unsigned vib_col = (chip->vib_phase >> 10) & 7;
    const uint32_t trem = chip->trem_level;
    if (!D.valid) {
        derive_all(o, T, vib_col, trem);
    } else {
        if (vib_col != D.vib_col) {
            D.vib_col = (uint8_t)vib_col;
            for (unsigned n = 0; n < 18; n++) derive_phase(T, chip, n, vib_col, D.ops[n]);
        }
        if (trem != D.trem) {
            D.trem = (uint8_t)trem;
            for (unsigned n = 0; n < 18; n++) derive_level(T, chip, n, trem, D.ops[n]);
        }
    }
    chip->env_counter++;
    const uint32_t c = chip->env_counter & 0xFFFF;
    const int count = opll_active_operators(chip);
    OpllOperator* const ops = chip->ops;
    for (int n = 0; n < count; n++) {
        OpllOperator& op = ops[n];
        OpllOperatorDerived& d = D.ops[n];
        const uint32_t bit = 1u << n;
        if (op.pending && !(D.settled & bit)) {
            opll_commit(chip, T, op);
            // Left pending: the same work again each sample, to the same end.
            if (op.pending) D.settled |= bit;
            derive_level(T, chip, n, trem, d);
            derive_gate(chip, n, d);
        }
        if (((c | d.gate_or) & d.gate_mask) == 0) {
            opll_envelope(ops, n, chip->patches[op.patch], c, 0);
            D.settled &= ~bit;
            derive_level(T, chip, n, trem, d);
            derive_gate(chip, n, d);
        }
        op.phase = (op.phase + d.inc) & 0x7FFFF;
        op.phase_index = op.phase >> 9;
    }
    const uint32_t mute = chip->mute_mask;
    for (unsigned ch = 0; ch < 9; ch++) {
        if (mute & (1u << ch)) continue;
        OpllOperator& m = ops[2 * ch];
        OpllOperator& k = ops[2 * ch + 1];
        const OpllOperatorDerived& dm = D.ops[2 * ch];
        const OpllOperatorDerived& dk = D.ops[2 * ch + 1];
        const int32_t m0 = m.out[0];
        const int32_t fm = dm.feedback ? (int16_t)((m0 + m.out[1]) >> (9 - dm.feedback)) : 0;
        const int32_t mo = T.lin[(uint16_t)(dm.wave[(m.phase_index + fm) & 1023] + dm.att)];
        m.out[1] = m0;
        m.out[0] = mo;
        const int32_t ko = T.lin[(uint16_t)(dk.wave[(k.phase_index + ((mo >> 1) & 0x1FF) * 2) & 1023] + dk.att)];
        k.out[1] = k.out[0];
        k.out[0] = ko;
        chip->ch_out[ch] = (int16_t)((int16_t)-ko >> 1);
    }
    chip->noise = opll_noise_jump18(T, chip->noise);
}

void opll_update_output(Opll* o) {
    OpllChip* chip = &o->chip;
    if (!opll_derived_steps || chip->rhythm || (chip->test_bits & 5)) {
        opll_update_full(chip);
        o->derived.valid = 0;
        return;
    }
    update_derived(o, opll_tables());
}
