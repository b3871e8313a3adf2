// OPLL FM chip: tables, instrument sets against the VRC7 patch dump, pitch
// of a sustained note, a frozen sample hash, the register and envelope edge
// cases; the VRC7 glue: silencing, sound reset, submapper 1, snapshots.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "machine/boards/boards.h"
#include "machine/opll/opll.h"
#include "machine/opll/opll_internal.h"
#include "support/fixtures.h"
#include "support/cart_image.h"

namespace {

struct Chip {
    Opll o;
    OpllChip& c = o.chip;
    Chip() {
        opll_init(&o, 3579545, 49716);
        opll_set_variant(&o, 1);
        opll_reset(&o);
        opll_set_patch_set(&o, 1);
        c.chip_step = c.sample_step;
    }
};

// Custom instrument: quiet modulator, carrier multiple 1, instant attack,
// held at full level.
void sine_note(Opll* c, unsigned ch, uint16_t fnum, uint8_t block) {
    const uint8_t custom[8] = {0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x00, 0x00};
    for (uint32_t r = 0; r < 8; r++) opll_write_reg(c, r, custom[r]);
    opll_write_reg(c, 0x30 + ch, 0x00);
    opll_write_reg(c, 0x10 + ch, fnum & 0xFF);
    opll_write_reg(c, 0x20 + ch, (uint8_t)(0x10 | block << 1 | (fnum >> 8)));
}

std::vector<int16_t> samples(Opll* c, int n) {
    std::vector<int16_t> out((size_t)n);
    for (int i = 0; i < n; i++) out[(size_t)i] = opll_calc(c);
    return out;
}

TEST(Opll, TablesHaveTheirEndPoints) {
    const OpllTables& t = opll_tables();
    EXPECT_EQ(t.wave[0][0], 2137);
    EXPECT_EQ(t.wave[0][255], 0);
    EXPECT_EQ(t.wave[0][256], 0);
    EXPECT_EQ(t.wave[0][512], 2137 | 0x8000);
    EXPECT_EQ(t.wave[1][600], 0x0FFF);
    const uint16_t exp_head[5] = {0, 3, 6, 8, 11};
    for (int i = 0; i < 5; i++) EXPECT_EQ(t.exp[i], exp_head[i]);
    EXPECT_EQ(t.exp[255], 1018);
    EXPECT_EQ(t.tremolo[103], 12);
    EXPECT_EQ(t.tremolo[104], 13);
    EXPECT_EQ(t.tremolo[209], 0);
    EXPECT_EQ(t.vibrato[7][2], 7);
    EXPECT_EQ(t.vibrato[7][5], -3);
    EXPECT_EQ(t.level[7 << 4 | 15][0][3], 0u + (uint32_t)((42 >> 0) / 0.375));
    EXPECT_EQ(t.level[0][10][2], 20u) << "low blocks add no key scaling";
}

TEST(Opll, VrcSevenSetMatchesThePatchDump) {
    REQUIRE_TESTROMS();
    std::vector<uint8_t> dump;
    ASSERT_TRUE(read_file(testrom_path("nes-audio-tests/vrc7_patches/nukeykt.vrc7"), &dump));
    ASSERT_EQ(dump.size(), 128u);
    EXPECT_EQ(0, memcmp(opll_patch_set_bytes(1) + 8, dump.data() + 8, 15 * 8));
    EXPECT_EQ(opll_patch_set_bytes(4), opll_patch_set_bytes(1)) << "set index taken modulo 3";
}

int rising_crossings(const std::vector<int16_t>& s, size_t from) {
    int n = 0;
    for (size_t i = from + 1; i < s.size(); i++) n += s[i - 1] < 0 && s[i] >= 0;
    return n;
}

TEST(Opll, SustainedNotePitchFollowsFnumBlockAndMultiple) {
    struct Case {
        uint16_t fnum;
        uint8_t block, multiple;
    };
    // The frequency factor of each multiple setting, 0 to 15.
    static const double factor[16] = {0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};
    const Case cases[] = {{288, 4, 1}, {172, 5, 1}, {400, 3, 2}, {256, 2, 4}, {64, 2, 8},  {64, 2, 9},
                          {64, 2, 10}, {64, 2, 11}, {64, 2, 12}, {64, 2, 13}, {64, 2, 14}, {64, 2, 15}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "multiple " << (int)k.multiple);
        Chip chip;
        sine_note(&chip.o, 0, k.fnum, k.block);
        opll_write_reg(&chip.o, 0x01, (uint8_t)(0x20 | k.multiple));
        const std::vector<int16_t> s = samples(&chip.o, 49716);
        const double mult = factor[k.multiple];
        const double hz = 49716.0 * k.fnum * std::pow(2.0, k.block) / (1 << 19) * mult;
        EXPECT_NEAR(rising_crossings(s, 4971) / 0.9, hz, hz * 0.01 + 2) << k.fnum << " block " << (int)k.block;
        int16_t peak = 0;
        for (int16_t v : s) peak = std::max<int16_t>(peak, (int16_t)std::abs(v));
        EXPECT_GT(peak, 1500);
    }
}

TEST(Opll, ScriptedSequenceHashIsFrozen) {
    Chip chip;
    opll_set_mute_mask(&chip.o, 0x3FC0);
    const uint8_t writes[][2] = {{0x30, 0x13}, {0x10, 0xAC}, {0x20, 0x1B}, {0x31, 0x40}, {0x11, 0x40},
                                 {0x21, 0x35}, {0x32, 0x9A}, {0x12, 0x20}, {0x22, 0x17}, {0x00, 0xE3},
                                 {0x03, 0x07}, {0x33, 0x00}, {0x13, 0x80}, {0x23, 0x19}};
    for (const auto& w : writes) opll_write_reg(&chip.o, w[0], w[1]);
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < 40000; i++) {
        if (i == 20000) opll_write_reg(&chip.o, 0x20, 0x0B);  // key off channel 0
        h = (h ^ (uint16_t)opll_calc(&chip.o)) * 1099511628211ull;
    }
    EXPECT_EQ(h, 0x2db45dceb7e09a9ull) << std::hex << "sample hash " << h;
}

// Every voice on the chip's own form: rhythm mode with all five drums, the
// custom instrument with tremolo, vibrato and feedback, melodic channels
// 0-5, test bit 3 for a stretch, a key-off and a volume change midway.
TEST(Opll, RhythmAndAllVoicesHashIsFrozen) {
    Opll* c = opll_new(3579545, 49716);
    ASSERT_NE(c, nullptr);
    c->chip.chip_step = c->chip.sample_step;
    const uint8_t custom[8] = {0xE3, 0x61, 0x12, 0x05, 0xF2, 0xA3, 0x24, 0x15};
    for (uint32_t r = 0; r < 8; r++) opll_write_reg(c, r, custom[r]);
    for (unsigned ch = 0; ch < 9; ch++) {
        opll_write_reg(c, 0x30 + ch, (uint8_t)((ch % 16) << 4 | (ch & 3)));
        opll_write_reg(c, 0x10 + ch, (uint8_t)(0x40 + 23 * ch));
        opll_write_reg(c, 0x20 + ch, (uint8_t)(0x10 | (ch & 1) << 5 | (2 + ch % 5) << 1 | (ch & 1)));
    }
    opll_write_reg(c, 0x36, 0x20);
    opll_write_reg(c, 0x37, 0x43);
    opll_write_reg(c, 0x38, 0x21);
    opll_write_reg(c, 0x0E, 0x3F);
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < 30000; i++) {
        if (i == 9000) opll_write_reg(c, 0x0F, 0x08);
        if (i == 9100) opll_write_reg(c, 0x0F, 0x00);
        if (i == 15000) opll_write_reg(c, 0x0E, 0x2A);
        if (i == 18000) opll_write_reg(c, 0x21, 0x05);
        if (i == 21000) opll_write_reg(c, 0x33, 0x1F);
        if (i == 24000) opll_write_reg(c, 0x0E, 0x00);
        h = (h ^ (uint16_t)opll_calc(c)) * 1099511628211ull;
    }
    h = opll_fingerprint(&c->chip, h);
    opll_free(c);
    EXPECT_EQ(h, 0x26421bc9630d3098ull) << std::hex << "sample hash " << h;
}

TEST(Opll, RegisterAndEnvelopeEdgeCases) {
    {  // $19 is a mirror of $10
        Chip chip;
        opll_write_reg(&chip.o, 0x19, 0x55);
        EXPECT_EQ(chip.c.regs[0x10], 0x55);
        EXPECT_EQ(chip.c.ops[0].fnum, 0x55);
        opll_write_reg(&chip.o, 0x40, 0x11);  // ignored
    }
    {  // variant 1: $0E never switches rhythm, but its key bits count
        Chip chip;
        opll_write_reg(&chip.o, 0x0E, 0x3F);
        EXPECT_EQ(chip.c.key_bits, 0u);
        opll_write_reg(&chip.o, 0x20, 0x00);
        EXPECT_EQ(chip.c.key_bits, 0x3Fu << 12);
        EXPECT_EQ(chip.c.rhythm, 0);
    }
    {  // key-off: the modulator keeps its envelope state, the carrier releases
        Chip chip;
        sine_note(&chip.o, 2, 300, 4);
        samples(&chip.o, 2000);
        const uint8_t mod_state = chip.c.ops[4].env_state;
        opll_write_reg(&chip.o, 0x22, 0x08);
        EXPECT_EQ(chip.c.ops[4].env_state, mod_state);
        EXPECT_EQ(chip.c.ops[5].env_state, OPLL_RELEASE);
    }
    {  // resampler only when the chip rate differs from the output rate
        Opll* a = opll_new(3579545, 44100);
        Opll* b = opll_new(3579545, 49715);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(a->chip.has_resampler);
        EXPECT_NEAR(a->chip.resampler.ratio, 1.1273, 1e-4);
        EXPECT_FALSE(b->chip.has_resampler);
        int64_t energy = 0;
        sine_note(a, 0, 288, 4);
        for (int i = 0; i < 4410; i++) energy += std::abs(opll_calc(a));
        EXPECT_GT(energy, 0);
        opll_free(a);
        opll_free(b);
    }
    {  // a muted channel keeps its last output; reset clears it
        Chip chip;
        sine_note(&chip.o, 0, 288, 4);
        samples(&chip.o, 500);
        opll_set_mute_mask(&chip.o, 1);
        const int16_t last = chip.c.ch_out[0];
        samples(&chip.o, 50);
        EXPECT_EQ(chip.c.ch_out[0], last);
        opll_reset(&chip.o);
        EXPECT_EQ(chip.c.ch_out[0], 0);
    }
    {  // test bit 1 stops both LFOs at phase 0
        Chip chip;
        samples(&chip.o, 5000);
        opll_write_reg(&chip.o, 0x0F, 0x02);
        samples(&chip.o, 10);
        EXPECT_EQ(chip.c.vib_phase, 0u);
        EXPECT_EQ(chip.c.trem_phase, 0);
        EXPECT_EQ(chip.c.trem_level, 0);
    }
    {  // noise: 1 after reset, 18 steps per sample
        Chip chip;
        EXPECT_EQ(chip.c.noise, 1u);
        uint32_t n = 1;
        for (int i = 0; i < 18; i++) {
            if (n & 1) n ^= 0x800200;
            n >>= 1;
        }
        opll_calc(&chip.o);
        EXPECT_EQ(chip.c.noise, n);
    }
    {  // a silent operator (attenuation >= 124) outputs exactly 0
        Chip chip;
        samples(&chip.o, 100);
        for (int c = 0; c < 6; c++) EXPECT_EQ(chip.c.ch_out[c], 0);
    }
}

TEST(Opll, PercussivePatchKeepsFallingWhileHeld) {
    Chip chip;
    const uint8_t custom[8] = {0x01, 0x01, 0x3F, 0x00, 0xF4, 0xF4, 0x44, 0x44};  // not sustained
    for (uint32_t r = 0; r < 8; r++) opll_write_reg(&chip.o, r, custom[r]);
    opll_write_reg(&chip.o, 0x10, 200);
    opll_write_reg(&chip.o, 0x20, 0x18);
    samples(&chip.o, 49716);
    EXPECT_EQ(chip.c.ops[1].env_state, OPLL_SUSTAIN);
    const uint32_t e1 = chip.c.ops[1].env_out;
    samples(&chip.o, 49716);
    EXPECT_GT(chip.c.ops[1].env_out, e1) << "release rate runs while held";
    // A sustained patch holds at its sustain level.
    opll_write_reg(&chip.o, 0x01, 0x21);
    opll_write_reg(&chip.o, 0x20, 0x08);
    opll_write_reg(&chip.o, 0x20, 0x18);
    samples(&chip.o, 49716);
    const uint32_t e2 = chip.c.ops[1].env_out;
    samples(&chip.o, 49716);
    EXPECT_EQ(chip.c.ops[1].env_out, e2);
    EXPECT_EQ(e2 >> 3, 4u);
}

// The sample loop on derived values against the full model on the record
// alone: random register traffic (instruments, custom patch, notes keyed on
// and off, test bits, rhythm mode on the chip's own form), channels muted
// and sounded, and state loads that leave the derived values stale; samples
// and records stay equal.
TEST(Opll, DerivedStepsMatchTheFullModel) {
    struct Case {
        uint8_t variant;
        uint32_t mute;
        bool rhythm, test_bits;
    };
    const Case cases[] = {{1, 0x3FC0, false, false}, {1, 0x3FC0, false, true}, {1, 0x0005, false, false},
                          {0, 0, true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << (int)k.variant << " mute " << k.mute);
        Chip a, b;  // a: derived steps, b: full model
        for (Chip* x : {&a, &b}) {
            opll_set_variant(&x->o, k.variant);
            opll_set_mute_mask(&x->o, k.mute);
        }
        uint32_t rng = 0x2545F491u * (k.variant + 1) + k.mute;
        auto next = [&rng] {
            rng ^= rng << 13;
            rng ^= rng >> 17;
            rng ^= rng << 5;
            return rng;
        };
        auto write = [&](uint32_t r, uint8_t v) {
            opll_write_reg(&a.o, r, v);
            opll_write_reg(&b.o, r, v);
        };
        std::vector<uint8_t> saved;
        uint8_t test = 0;
        int sounding = 0;
        for (int i = 0; i < 60000; i++) {
            const uint32_t r = next();
            if (r % 97 == 0) {  // a note on a random channel
                const uint32_t ch = (r >> 8) % 9;
                write(0x30 + ch, (uint8_t)(next() & 0xFF));
                write(0x10 + ch, (uint8_t)next());
                write(0x20 + ch, (uint8_t)(next() & 0x3F));
            } else if (r % 89 == 0) {
                write(r >> 8 & 7, (uint8_t)next());  // custom patch byte
            } else if (k.rhythm && r % 1999 == 0) {
                write(0x0E, (uint8_t)(next() & 0x3F));
            } else if (k.test_bits && r % 2003 == 0) {
                test = test ? 0 : (uint8_t)(next() & 0x0F);
                write(0x0F, test);
            } else if (r % 4001 == 0) {  // a channel muted or sounded again
                const uint32_t mute = a.c.mute_mask ^ 1u << (r >> 8) % 9;
                opll_set_mute_mask(&a.o, mute);
                opll_set_mute_mask(&b.o, mute);
            } else if (r % 1009 == 0) {
                saved.assign((const uint8_t*)&b.c, (const uint8_t*)&b.c + sizeof b.c);
            } else if (r % 1013 == 0 && !saved.empty()) {
                memcpy(&a.c, saved.data(), sizeof a.c);
                opll_record_loaded(&a.o);
                memcpy(&b.c, saved.data(), sizeof b.c);
            }
            const int16_t x = opll_calc(&a.o);
            opll_derived_steps = false;
            const int16_t y = opll_calc(&b.o);
            opll_derived_steps = true;
            ASSERT_EQ(x, y) << "sample " << i;
            sounding += x != 0;
            if (i % 500 == 0) {
                ASSERT_EQ(0, memcmp(&a.c, &b.c, sizeof a.c)) << "record at sample " << i;
            }
        }
        EXPECT_EQ(0, memcmp(&a.c, &b.c, sizeof a.c));
        EXPECT_GT(sounding, 20000) << "the traffic makes sound";
    }
}

// ------------------------------------------------------------ VRC7 glue

uint64_t cyc = 9000;

ImageSpec vrc7(uint8_t sub = 0) {
    ImageSpec s;
    s.mapper = 85;
    s.submapper = sub;
    s.nes2 = true;
    s.prg16 = 8;
    s.chr8 = 8;
    return s;
}

void fm(uint8_t reg, uint8_t v) {
    cart_cpu_write(0x9010, reg);
    cart_cpu_write(0x9030, v);
}

void play_note() {
    fm(0x30, 0x10);  // instrument 1, full volume
    fm(0x10, 0xAC);
    fm(0x20, 0x1B);
}

std::vector<double> run_cycles(int n) {
    std::vector<double> out;
    for (int i = 0; i < n; i++) {
        set_cycle(++cyc);
        cart_m2_clock();
        out.push_back(cart_audio_sample());
    }
    return out;
}

bool any_sound(const std::vector<double>& v) {
    for (double x : v)
        if (x != 0) return true;
    return false;
}

TEST(Vrc7Sound, StepsSilencesAndResets) {
    ASSERT_TRUE(load_spec(vrc7()));
    EXPECT_EQ(cart_vrc7_state_size(), sizeof(OpllChip));
    play_note();
    // One chip sample every 36 CPU cycles or so (3579545 / 72 Hz from 1789773 Hz).
    const uint64_t phase0 = cart.regs.vrc7.phase;
    run_cycles(36000);
    EXPECT_NE(cart.regs.vrc7.phase, phase0);
    EXPECT_TRUE(any_sound(run_cycles(20000)));
    // $0F bit 2 silences the output.
    fm(0x0F, 0x04);
    run_cycles(100);
    EXPECT_FALSE(any_sound(run_cycles(5000)));
    fm(0x0F, 0x00);
    run_cycles(5000);
    // Sound reset: silent while held; the vibrato phase survives the reset.
    cart_cpu_write(0xE000, 0x40);
    run_cycles(100);  // the next chip sample takes the silence
    EXPECT_FALSE(any_sound(run_cycles(5000)));
    const uint64_t h = cart_state_hash(0);
    run_cycles(100);
    EXPECT_NE(cart_state_hash(0), h) << "the core's fields are in the hash";
    cart_cpu_write(0xE000, 0x00);
    // Submapper 1 never steps the core.
    ASSERT_TRUE(load_spec(vrc7(1)));
    cart_cpu_write(0x9008, 0x30);
    cart_cpu_write(0x9028, 0x10);
    cart_cpu_write(0x9008, 0x20);
    cart_cpu_write(0x9028, 0x1B);
    EXPECT_FALSE(any_sound(run_cycles(20000)));
    EXPECT_EQ(cart.regs.vrc7.phase, 0u);
    // Another board drops the core.
    ImageSpec nrom;
    ASSERT_TRUE(load_spec(nrom));
    EXPECT_EQ(cart_vrc7_state_size(), 0u);
}

TEST(Vrc7Sound, SoundResetKeepsVibratoPhase) {
    ASSERT_TRUE(load_spec(vrc7()));
    play_note();
    run_cycles(50000);
    std::vector<uint8_t> before(cart_vrc7_state_size());
    cart_vrc7_state_save(before.data());
    const OpllChip* b = (const OpllChip*)before.data();
    ASSERT_GT(b->vib_phase, 0u);
    cart_cpu_write(0xE000, 0x40);
    std::vector<uint8_t> after(cart_vrc7_state_size());
    cart_vrc7_state_save(after.data());
    const OpllChip* a = (const OpllChip*)after.data();
    EXPECT_EQ(a->vib_phase, b->vib_phase);
    EXPECT_EQ(a->key_bits, 0u) << "the core itself was reset";
    EXPECT_EQ(a->mute_mask, 0x3FC0u);
}

// A note 30,000 cycles in: the chip record and the cartridge saved there,
// and the samples of the 40,000 cycles that follow.
struct MidNote {
    std::vector<uint8_t> core;
    CartState saved;
    uint64_t at = 0;
    std::vector<double> first;
};

static void play_mid_note(MidNote* m) {
    ASSERT_TRUE(load_spec(vrc7()));
    play_note();
    run_cycles(30000);
    m->core.resize(cart_vrc7_state_size());
    cart_vrc7_state_save(m->core.data());
    m->saved = cart;
    m->at = cyc;
    m->first = run_cycles(40000);
}

// Loads the saved note back: the following samples equal the first run's.
static void expect_mid_note_continues(MidNote& m) {
    cart = m.saved;
    ASSERT_TRUE(cart_vrc7_state_load(m.core.data()));
    cyc = m.at;
    EXPECT_EQ(run_cycles(40000), m.first);
}

TEST(Vrc7Sound, SnapshotLoadContinuesLikeAnUninterruptedRun) {
    MidNote m;
    ASSERT_NO_FATAL_FAILURE(play_mid_note(&m));
    ASSERT_NO_FATAL_FAILURE(expect_mid_note_continues(m));
    // A record with an index out of range is refused and changes nothing.
    OpllChip* bad = (OpllChip*)m.core.data();
    bad->ops[3].patch = 200;
    std::vector<uint8_t> now(cart_vrc7_state_size());
    cart_vrc7_state_save(now.data());
    EXPECT_FALSE(cart_vrc7_state_load(m.core.data()));
    std::vector<uint8_t> still(cart_vrc7_state_size());
    cart_vrc7_state_save(still.data());
    EXPECT_EQ(now, still);
}

// A load mid-note after the chip moved on to another note and instrument:
// what the sample loop derived from the later record must not survive it.
TEST(Vrc7Sound, StateLoadMidNoteContinuesLikeAnUninterruptedRun) {
    MidNote m;
    ASSERT_NO_FATAL_FAILURE(play_mid_note(&m));
    fm(0x30, 0x50);  // instrument 5, another pitch, retriggered
    fm(0x10, 0x31);
    fm(0x20, 0x0D);
    fm(0x20, 0x1D);
    run_cycles(20000);
    ASSERT_NO_FATAL_FAILURE(expect_mid_note_continues(m));
}

TEST(Vrc7Sound, StateFileRestoreRebuildsTheCoreFromRegisters) {
    ASSERT_TRUE(load_spec(vrc7()));
    play_note();
    run_cycles(20000);
    cart_vrc7_restore();
    std::vector<uint8_t> core(cart_vrc7_state_size());
    cart_vrc7_state_save(core.data());
    const OpllChip* c = (const OpllChip*)core.data();
    EXPECT_EQ(c->regs[0x10], 0xAC);
    EXPECT_EQ(c->regs[0x30], 0x10);
    EXPECT_EQ(c->key_bits, 3u) << "the key bit written back keys channel 0 on";
    EXPECT_EQ(c->variant, 1);
    EXPECT_TRUE(any_sound(run_cycles(20000)));
}

}  // namespace
