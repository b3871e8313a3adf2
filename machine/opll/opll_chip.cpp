// OPLL chip record: the three instrument sets, reset, the register
// interface with key-on and rhythm handling, the windowed-sinc rate
// converter, and the state fingerprint.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "machine/opll/opll_internal.h"

// Turns register writes into the operator and patch fields of the chip record, and holds the
// instrument data and the rate converter. Instrument i owns patches 2i and 2i + 1, modulator then
// carrier, so the 19 rows of a set correspond to the record's 38 patches; channel c likewise owns
// operators 2c and 2c + 1. Changes to pitch, volume, keys or instruments leave pending bits on the
// operators concerned, and the public calls that alter the record also mark the derived values
// stale. Keys and rhythm mode are worked out from the stored register bytes, so a byte has to be
// stored before its effects are applied.
static const uint8_t kPatchSets[3][19][8] = {
    {
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x71, 0x61, 0x1E, 0x17, 0xD0, 0x78, 0x00, 0x17},
        {0x13, 0x41, 0x1A, 0x0D, 0xD8, 0xF7, 0x23, 0x13}, {0x13, 0x01, 0x99, 0x00, 0xF2, 0xC4, 0x21, 0x23},
        {0x11, 0x61, 0x0E, 0x07, 0x8D, 0x64, 0x70, 0x27}, {0x32, 0x21, 0x1E, 0x06, 0xE1, 0x76, 0x01, 0x28},
        {0x31, 0x22, 0x16, 0x05, 0xE0, 0x71, 0x00, 0x18}, {0x21, 0x61, 0x1D, 0x07, 0x82, 0x81, 0x11, 0x07},
        {0x33, 0x21, 0x2D, 0x13, 0xB0, 0x70, 0x00, 0x07}, {0x61, 0x61, 0x1B, 0x06, 0x64, 0x65, 0x10, 0x17},
        {0x41, 0x61, 0x0B, 0x18, 0x85, 0xF0, 0x81, 0x07}, {0x33, 0x01, 0x83, 0x11, 0xEA, 0xEF, 0x10, 0x04},
        {0x17, 0xC1, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x12}, {0x61, 0x50, 0x0C, 0x05, 0xD2, 0xF5, 0x40, 0x42},
        {0x01, 0x01, 0x55, 0x03, 0xE9, 0x90, 0x03, 0x02}, {0x41, 0x41, 0x89, 0x03, 0xF1, 0xE4, 0xC0, 0x13},
        {0x01, 0x01, 0x18, 0x0F, 0xDF, 0xF8, 0x6A, 0x6D}, {0x01, 0x01, 0x00, 0x00, 0xC8, 0xD8, 0xA7, 0x68},
        {0x05, 0x01, 0x00, 0x00, 0xF8, 0xAA, 0x59, 0x55},
    },
    {
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x03, 0x21, 0x05, 0x06, 0xE8, 0x81, 0x42, 0x27},
        {0x13, 0x41, 0x14, 0x0D, 0xD8, 0xF6, 0x23, 0x12}, {0x11, 0x11, 0x08, 0x08, 0xFA, 0xB2, 0x20, 0x12},
        {0x31, 0x61, 0x0C, 0x07, 0xA8, 0x64, 0x61, 0x27}, {0x32, 0x21, 0x1E, 0x06, 0xE1, 0x76, 0x01, 0x28},
        {0x02, 0x01, 0x06, 0x00, 0xA3, 0xE2, 0xF4, 0xF4}, {0x21, 0x61, 0x1D, 0x07, 0x82, 0x81, 0x11, 0x07},
        {0x23, 0x21, 0x22, 0x17, 0xA2, 0x72, 0x01, 0x17}, {0x35, 0x11, 0x25, 0x00, 0x40, 0x73, 0x72, 0x01},
        {0xB5, 0x01, 0x0F, 0x0F, 0xA8, 0xA5, 0x51, 0x02}, {0x17, 0xC1, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x12},
        {0x71, 0x23, 0x11, 0x06, 0x65, 0x74, 0x18, 0x16}, {0x01, 0x02, 0xD3, 0x05, 0xC9, 0x95, 0x03, 0x02},
        {0x61, 0x63, 0x0C, 0x00, 0x94, 0xC0, 0x33, 0xF6}, {0x21, 0x72, 0x0D, 0x00, 0xC1, 0xD5, 0x56, 0x06},
        {0x01, 0x01, 0x18, 0x0F, 0xDF, 0xF8, 0x6A, 0x6D}, {0x01, 0x01, 0x00, 0x00, 0xC8, 0xD8, 0xA7, 0x68},
        {0x05, 0x01, 0x00, 0x00, 0xF8, 0xAA, 0x59, 0x55},
    },
    {
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x62, 0x21, 0x1A, 0x07, 0xF0, 0x6F, 0x00, 0x16},
        {0x40, 0x10, 0x45, 0x00, 0xF6, 0x83, 0x73, 0x63}, {0x13, 0x01, 0x99, 0x00, 0xF2, 0xC3, 0x21, 0x23},
        {0x01, 0x61, 0x0B, 0x0F, 0xF9, 0x64, 0x70, 0x17}, {0x32, 0x21, 0x1E, 0x06, 0xE1, 0x76, 0x01, 0x28},
        {0x60, 0x01, 0x82, 0x0E, 0xF9, 0x61, 0x20, 0x27}, {0x21, 0x61, 0x1C, 0x07, 0x84, 0x81, 0x11, 0x07},
        {0x37, 0x32, 0xC9, 0x01, 0x66, 0x64, 0x40, 0x28}, {0x01, 0x21, 0x07, 0x03, 0xA5, 0x71, 0x51, 0x07},
        {0x06, 0x01, 0x5E, 0x07, 0xF3, 0xF3, 0xF6, 0x13}, {0x00, 0x00, 0x18, 0x06, 0xF5, 0xF3, 0x20, 0x23},
        {0x17, 0xC1, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x12}, {0x35, 0x64, 0x00, 0x00, 0xFF, 0xF3, 0x77, 0xF5},
        {0x11, 0x31, 0x00, 0x07, 0xDD, 0xF3, 0xFF, 0xFB}, {0x3A, 0x21, 0x00, 0x07, 0x80, 0x84, 0x0F, 0xF5},
        {0x01, 0x01, 0x18, 0x0F, 0xDF, 0xF8, 0x6A, 0x6D}, {0x01, 0x01, 0x00, 0x00, 0xC8, 0xD8, 0xA7, 0x68},
        {0x05, 0x01, 0x00, 0x00, 0xF8, 0xAA, 0x59, 0x55},
    },
};

// Set numbers wrap, so 4 selects set 1; the pointer covers 19 * 8 = 152 consecutive bytes.
const uint8_t* opll_patch_set_bytes(unsigned n) { return &kPatchSets[n % 3][0][0]; }

// Shared by patch decoding and by registers 0 and 1, which use the same layout: 0x61 sets vibrato
// and sustained and gives multiple 1.
static void operator_bits(uint8_t b, OpllPatch* p) {
    p->tremolo = (b >> 7) & 1;
    p->vibrato = (b >> 6) & 1;
    p->sustained = (b >> 5) & 1;
    p->key_scale_rate = (b >> 4) & 1;
    p->multiple = b & 15;
}

// Takes the byte layout of registers 0 to 7. Even bytes describe the modulator and odd bytes the
// carrier, except that byte 3 is shared. The carrier's total_level and feedback have no source
// byte and stay 0.
void opll_patch_from_bytes(const uint8_t* b, OpllPatch* mod, OpllPatch* car) {
    memset(mod, 0, sizeof *mod);
    memset(car, 0, sizeof *car);
    operator_bits(b[0], mod);
    operator_bits(b[1], car);
    mod->key_scale_level = b[2] >> 6;
    mod->total_level = b[2] & 0x3F;
    // Byte 3 serves both operators: 0x0D gives the carrier key scale level 0 and a full wave, and
    // the modulator a half wave and feedback 5.
    car->key_scale_level = b[3] >> 6;
    car->half_wave = (b[3] >> 4) & 1;
    mod->half_wave = (b[3] >> 3) & 1;
    mod->feedback = b[3] & 7;
    mod->attack = b[4] >> 4;
    mod->decay = b[4] & 15;
    car->attack = b[5] >> 4;
    car->decay = b[5] & 15;
    mod->sustain_level = b[6] >> 4;
    mod->release = b[6] & 15;
    car->sustain_level = b[7] >> 4;
    car->release = b[7] & 15;
}

// ------------------------------------------------------------ rate converter

static void resampler_setup(OpllResampler* r, double in, double out, int channels) {
    memset(r, 0, sizeof *r);
    r->channels = channels;
    // Input samples consumed per output sample, so a value above 1 means the rate is being
    // lowered.
    r->ratio = in / out;
    const double pi = 3.14159265358979323846;
    // A Blackman window 16 samples wide: it is 1 at u = 0 and falls to 0 at u = 8 and u = -8.
    auto W = [&](double u) { return 0.42 - 0.5 * std::cos(2 * pi * (0.5 + u / 16)) + 0.08 * std::cos(4 * pi * (0.5 + u / 16)); };
    // The sinc function; u = 0 is handled apart because the quotient would be 0 / 0 there.
    auto S = [&](double u) { return u == 0 ? 1.0 : std::sin(pi * u) / (pi * u); };
    for (int i = 0; i < 2048; i++) {
        // The kernel is symmetric, so one half is stored: 2048 entries at 256 per input sample
        // reach a distance of 8.
        const double x = i / 256.0;
        if (in > out) {
            // When the rate is lowered, the kernel is stretched by the ratio to cut frequencies
            // the output cannot hold, and scaled down by it to keep the gain. At ratio 2, entry 0
            // is 2048 instead of 4096.
            const double y = x / r->ratio;
            r->table[i] = (int16_t)std::trunc(W(y) * S(y) * 4096 / r->ratio);
        } else {
            r->table[i] = (int16_t)std::trunc(W(x) * S(x) * 4096);
        }
    }
}

// Produces one output sample from the 16 history entries of a channel. A call moves the timer on
// and keeps its fraction, so repeating it with the same history gives another position.
int16_t opll_resampler_get(OpllResampler* r, int ch) {
    r->timer += r->ratio;
    const double f = r->timer - std::floor(r->timer);
    r->timer = f;
    int32_t sum = 0;
    for (int k = 0; k < 16; k++) {
        // Distance from entry k to the output point at 7 + f, in 1/256 samples. With f = 0.5,
        // entries 7 and 8 both give 128. With f = 0, entry 15 gives 2048, one past the table,
        // hence the clamp.
        const int idx = std::abs((int)(int16_t)(int)((k - 7 - f) * 256));
        sum += r->history[ch][k] * r->table[idx > 2047 ? 2047 : idx];
    }
    // Removes the factor of 4096 built into the table.
    return (int16_t)(sum >> 12);
}

static void reset_timing(OpllChip* chip) {
    chip->sample_time = 0;
    chip->chip_step = chip->rate;
    chip->sample_step = chip->clock / 72.0;
    chip->has_resampler = 0;
    const double native = chip->clock / 72.0;
    // No converter is set up when the wanted rate is the native one rounded down or to nearest: a
    // native 49715.9 accepts both 49715 and 49716.
    if (std::floor(native) != chip->rate && std::floor(native + 0.5) != chip->rate) {
        resampler_setup(&chip->resampler, native, chip->rate, 2);
        chip->has_resampler = 1;
    }
}

// ------------------------------------------------------------ chip

void opll_init(Opll* o, uint32_t clock, uint32_t rate) {
    opll_tables();
    memset(o, 0, sizeof *o);
    // Clock and rate have to be stored before the reset, which computes the timing from them.
    o->chip.clock = clock;
    o->chip.rate = rate;
    opll_reset(o);
    o->chip.variant = 0;
    // Loaded after the reset, because the reset's register writes edit patches 0 and 1.
    opll_set_patch_set(o, 0);
}

Opll* opll_new(uint32_t clock, uint32_t rate) {
    Opll* o = (Opll*)calloc(1, sizeof(Opll));
    if (o) opll_init(o, clock, rate);
    return o;
}

void opll_free(Opll* o) { free(o); }

void opll_record_loaded(Opll* o) { o->derived.valid = 0; }

// Channel 6 with instrument 16 points operators 12 and 13 at patches 32 and 33. Neither argument
// is checked: c must be below 9 and i below 19. The full pending mask is set because a new patch
// can affect everything computed from it.
static void set_instrument(OpllChip* chip, unsigned c, unsigned i) {
    chip->instrument[c] = (int32_t)i;
    chip->ops[2 * c].patch = (uint8_t)(2 * i);
    chip->ops[2 * c + 1].patch = (uint8_t)(2 * i + 1);
    chip->ops[2 * c].pending |= 0xFF;
    chip->ops[2 * c + 1].pending |= 0xFF;
}

// Changes the operators without touching register 0x30 + c, so a later write to that register can
// replace the choice.
void opll_set_instrument(Opll* o, unsigned c, unsigned i) {
    o->derived.valid = 0;
    set_instrument(&o->chip, c, i);
}

void opll_reset(Opll* o) {
    o->derived.valid = 0;
    OpllChip* chip = &o->chip;
    chip->address = 0;
    chip->vib_phase = 0;
    chip->trem_phase = 0;
    chip->mute_mask = 0;
    chip->rhythm = 0;
    chip->key_bits = 0;
    chip->env_counter = 0;
    chip->noise = 1;
    reset_timing(chip);
    for (int n = 0; n < 18; n++) {
        OpllOperator& op = chip->ops[n];
        // The two rate fields are carried across the clearing of the operator; its other fields
        // restart from zero or the values below.
        const uint8_t rate_hi = op.rate_hi, rate_lo = op.rate_lo;
        memset(&op, 0, sizeof op);
        op.rate_hi = rate_hi;
        op.rate_lo = rate_lo;
        op.number = (uint8_t)n;
        op.kind = (uint8_t)(n & 1);
        // Operators start released at 127, the highest env_out that opll_valid accepts.
        op.env_state = OPLL_RELEASE;
        op.env_out = 127;
    }
    for (unsigned c = 0; c < 9; c++) set_instrument(chip, c, 0);
    // Goes through the normal write path, so the zeros also clear the custom instrument in patches
    // 0 and 1. The remaining patches and the variant are kept.
    for (uint32_t r = 0; r < 64; r++) opll_write_reg(o, r, 0);
    // Pan entry 15 gets zero gain on both sides, the others full gain.
    for (int i = 0; i < 16; i++) {
        chip->pan[i] = i < 15 ? 3 : 0;
        chip->pan_gain[i][0] = chip->pan_gain[i][1] = i < 15 ? 1.0f : 0.0f;
    }
    memset(chip->ch_out, 0, sizeof chip->ch_out);
}

void opll_set_variant(Opll* o, uint8_t variant) {
    o->derived.valid = 0;
    o->chip.variant = variant;
}

void opll_set_patch_set(Opll* o, unsigned n) {
    o->derived.valid = 0;
    // Replaces patches 0 and 1 as well, so a custom instrument written through the registers is
    // lost.
    memcpy(o->chip.patches, opll_tables().sets[n % 3], sizeof o->chip.patches);
}

// Returns the previous mask so that a caller can restore it; a null chip gives 0.
uint32_t opll_set_mute_mask(Opll* o, uint32_t mask) {
    if (!o) return 0;
    o->derived.valid = 0;
    const uint32_t old = o->chip.mute_mask;
    o->chip.mute_mask = mask;
    return old;
}

// Builds the wanted key state as one bit per operator and acts on the differences from key_bits.
// Rewriting a register while its key is held therefore does not restart the note. Channel 1 keyed
// alone gives 0xC, operators 2 and 3.
static void update_keys(OpllChip* chip) {
    const uint8_t* regs = chip->regs;
    uint32_t want = 0;
    for (int c = 0; c < 9; c++)
        if (regs[0x20 + c] & 0x10) want |= 3u << (2 * c);
    // Drum keys are merged with the channel keys, so an operator keyed by both is released when
    // both are off. Bit 0x10 keys the pair 12 and 13; the other four bits key one operator each.
    if (regs[0x0E] & 0x20) {
        const uint8_t r = regs[0x0E];
        if (r & 0x10) want |= 3u << 12;
        if (r & 0x01) want |= 1u << 14;
        if (r & 0x08) want |= 1u << 15;
        if (r & 0x04) want |= 1u << 16;
        if (r & 0x02) want |= 1u << 17;
    }
    const uint32_t changed = want ^ chip->key_bits;
    for (int n = 0; n < 18; n++) {
        if (!(changed >> n & 1)) continue;
        OpllOperator& op = chip->ops[n];
        if (want >> n & 1) {
            op.key_on = 1;
            // A new key enters the damp state first, not attack.
            op.env_state = OPLL_DAMP;
            op.pending |= 8;
        } else {
            op.key_on = 0;
            // An operator without kind bit 0 keeps its envelope state at key-off. In rhythm mode
            // operators 14 to 17 have kind 3, so they are released individually.
            if (op.kind & 1) {
                op.env_state = OPLL_RELEASE;
                op.pending |= 8;
            }
        }
    }
    chip->key_bits = want;
}

static void update_rhythm_mode(OpllChip* chip) {
    const uint8_t bit = (chip->regs[0x0E] >> 5) & 1;
    // Drum strikes rewrite this register with the mode bit unchanged; returning here keeps them
    // from reloading instruments and volumes.
    if (bit == chip->rhythm) return;
    OpllOperator* ops = chip->ops;
    if (bit) {
        for (int n = 14; n < 18; n++) ops[n].kind = 3;
        ops[14].keep_phase = ops[17].keep_phase = 1;
        set_instrument(chip, 6, 16);
        set_instrument(chip, 7, 17);
        set_instrument(chip, 8, 18);
        // In rhythm mode the upper halves of registers 0x37 and 0x38 are volumes instead of
        // instrument numbers, and are applied now because they may have been written earlier. A
        // nibble of 15 becomes 60.
        ops[14].volume = (chip->regs[0x37] >> 4) * 4;
        ops[16].volume = (chip->regs[0x38] >> 4) * 4;
    } else {
        ops[14].kind = 0;
        ops[15].kind = 1;
        ops[16].kind = 0;
        ops[17].kind = 1;
        ops[14].keep_phase = ops[17].keep_phase = 0;
        // Back in melodic mode, the same upper halves select instruments again.
        for (unsigned c = 6; c < 9; c++) set_instrument(chip, c, chip->regs[0x30 + c] >> 4);
    }
    chip->rhythm = bit;
}

// Pending bits for the operators of every channel on the custom instrument.
static void custom_pending(OpllChip* chip, uint32_t mod_bits, uint32_t car_bits) {
    for (int c = 0; c < 9; c++) {
        // Instrument 0 reads patches 0 and 1, the two that registers 0 to 7 edit in place; other
        // channels are unaffected by such a write.
        if (chip->instrument[c] != 0) continue;
        chip->ops[2 * c].pending |= mod_bits;
        chip->ops[2 * c + 1].pending |= car_bits;
    }
}

void opll_write_reg(Opll* o, uint32_t r, uint8_t v) {
    if (r >= 64) return;
    o->derived.valid = 0;
    OpllChip* chip = &o->chip;
    // These addresses mirror the ones nine below: 0x19 acts as 0x10 and 0x1F as 0x16. Folding
    // before the store keeps a single copy of the byte.
    if ((r >= 0x19 && r <= 0x1F) || (r >= 0x29 && r <= 0x2F) || (r >= 0x39 && r <= 0x3F)) r -= 9;
    chip->regs[r & 63] = v;
    OpllPatch* mod = &chip->patches[0];
    OpllPatch* car = &chip->patches[1];
    switch (r) {
    case 0x00: operator_bits(v, mod); custom_pending(chip, 12, 0); return;
    case 0x01: operator_bits(v, car); custom_pending(chip, 0, 12); return;
    case 0x02:
        mod->key_scale_level = v >> 6;
        mod->total_level = v & 0x3F;
        custom_pending(chip, 2, 0);
        return;
    case 0x03:
        car->key_scale_level = v >> 6;
        mod->feedback = v & 7;
        car->half_wave = (v >> 4) & 1;
        mod->half_wave = (v >> 3) & 1;
        // The carrier gets bit 2 on top of bit 1 because its key scale level changes here; the
        // modulator's level comes from register 2.
        custom_pending(chip, 1, 3);
        return;
    case 0x04: case 0x05: {
        OpllPatch* p = r == 4 ? mod : car;
        p->attack = v >> 4;
        p->decay = v & 15;
        custom_pending(chip, r == 4 ? 8 : 0, r == 5 ? 8 : 0);
        return;
    }
    case 0x06: case 0x07: {
        OpllPatch* p = r == 6 ? mod : car;
        p->sustain_level = v >> 4;
        p->release = v & 15;
        custom_pending(chip, r == 6 ? 8 : 0, r == 7 ? 8 : 0);
        return;
    }
    case 0x0E:
        if (chip->variant == 1) return;
        // The mode goes first, since the operator kinds it sets decide in update_keys which
        // operators enter release.
        update_rhythm_mode(chip);
        update_keys(chip);
        return;
    case 0x0F: chip->test_bits = v; return;
    default: break;
    }
    if (r >= 0x10 && r <= 0x18) {
        const unsigned c = r - 0x10;
        // The pitch number has nine bits split over two registers, so a write to either one
        // combines its byte with the stored other half.
        const uint16_t fnum = (uint16_t)(((chip->regs[0x20 + c] & 1) << 8) | v);
        for (int k = 0; k < 2; k++) {
            OpllOperator& op = chip->ops[2 * c + k];
            op.fnum = fnum;
            // Keeps the block in bits 9 to 11 and replaces the nine bits below.
            op.block_fnum = (uint16_t)((op.block_fnum & 0xE00) | fnum);
            op.pending |= 14;
        }
    } else if (r >= 0x20 && r <= 0x28) {
        const unsigned c = r - 0x20;
        const uint16_t fnum = (uint16_t)(((v & 1) << 8) | chip->regs[0x10 + c]);
        const uint8_t block = (v >> 1) & 7;
        for (int k = 0; k < 2; k++) {
            OpllOperator& op = chip->ops[2 * c + k];
            op.fnum = fnum;
            op.block = block;
            // Block 4 with fnum 0x120 gives 0x920. The largest result is 4095, within the limit in
            // opll_valid.
            op.block_fnum = (uint16_t)(block << 9 | fnum);
            op.pending |= 14;
        }
        OpllOperator& m = chip->ops[2 * c];
        OpllOperator& k = chip->ops[2 * c + 1];
        k.sustain = (v >> 5) & 1;
        k.pending |= 8;
        // Modulators that act as single rhythm voices follow the sustain bit too; ordinary ones
        // ignore it.
        if (m.kind & 1) {
            m.sustain = (v >> 5) & 1;
            m.pending |= 8;
        }
        // Bit 0x10 of this register is the channel key, which update_keys reads from the stored
        // byte.
        update_keys(chip);
    } else if (r >= 0x30 && r <= 0x38) {
        const unsigned c = r - 0x30;
        const bool rhythm = (chip->regs[0x0E] & 0x20) != 0;
        // In rhythm mode channels 6 to 8 keep their drum instruments; the byte stays in regs,
        // where update_rhythm_mode finds it on leaving the mode.
        if (!(rhythm && c >= 6)) set_instrument(chip, c, v >> 4);
        if (rhythm && (c == 7 || c == 8)) {
            OpllOperator& op = chip->ops[c == 7 ? 14 : 16];
            op.volume = (v >> 4) * 4;
            op.pending |= 2;
        }
        OpllOperator& k = chip->ops[2 * c + 1];
        k.volume = (v & 15) * 4;
        k.pending |= 2;
    }
}

// Covers the first 12 operators, those of channels 0 to 5. Order and selection of the values are
// part of the result, so changing either changes the fingerprint of an identical chip.
uint64_t opll_fingerprint(const OpllChip* chip, uint64_t h) {
    auto mix = [&h](uint64_t x) { h = h * 131 + x; };
    mix(chip->vib_phase);
    mix((uint64_t)(int64_t)chip->trem_phase);
    mix(chip->env_counter);
    mix(chip->noise);
    for (int n = 0; n < 12; n++) {
        const OpllOperator& op = chip->ops[n];
        mix(op.phase);
        mix(op.env_out);
        mix(op.env_state);
        mix((uint64_t)(int64_t)op.out[0]);
        mix((uint64_t)(int64_t)op.out[1]);
        mix(op.key_on);
        mix(op.pending);
    }
    return h;
}

// Checks a loaded record before its fields are used as indexes; patch, for example, must stay
// below the 38 entries of patches.
bool opll_valid(const OpllChip* chip) {
    for (const OpllOperator& op : chip->ops) {
        if (op.patch >= 38 || op.wave > 1 || op.env_state > OPLL_DAMP || op.env_shift > 13 || op.rate_lo > 3 ||
            op.rate_hi > 15 || op.block > 7 || op.block_fnum >= 4096 || op.volume < 0 || op.volume > 63 ||
            op.env_out > 127)
            return false;
    }
    for (const OpllPatch& p : chip->patches)
        if (p.multiple > 15 || p.feedback > 7 || p.key_scale_level > 3 || p.key_scale_rate > 1 || p.half_wave > 1 ||
            p.total_level > 63 || p.sustain_level > 15 || p.attack > 15)
            return false;
    // Written as a negated range so that a NaN ratio is rejected as well. Without a converter the
    // ratio is not examined.
    if (chip->has_resampler && !(chip->resampler.ratio > 0 && chip->resampler.ratio < 16)) return false;
    return true;
}
