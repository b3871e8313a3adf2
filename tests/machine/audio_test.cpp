// Audio output stage: timers, mixer cache, averaging, filters by console
// model, the sample ring, the audio state blob, and the APU field table.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "machine/apu.h"
#include "machine/apu_hot.h"
#include "machine/audio_stage.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "support/apu_unit.h"
#include "support/capture_text.h"
#include "support/fixtures.h"

namespace {

struct AudioUnit : ::testing::Test {
    void SetUp() override {
        apu_unit_reset();
    }
    void TearDown() override { memset(&apu_out, 0, sizeof apu_out); }
    void run(int cycles) {
        for (int i = 0; i < cycles; i++) apu_step();
    }
    std::vector<int16_t> drain() {
        std::vector<int16_t> out;
        int16_t buf[4096];
        int n;
        while ((n = mach_audio_read(buf, 4096)) > 0) out.insert(out.end(), buf, buf + n);
        return out;
    }
};

TEST_F(AudioUnit, AudioOffFreezesChannelsButNotCounters) {
    apu_write(0x4015, 0x0F);
    apu_write(0x4000, 0x1F);
    apu_write(0x4002, 0x40);
    apu_write(0x4003, 0x08);
    apu_write(0x4008, 0x7F);
    apu_write(0x400A, 0x40);
    apu_write(0x400B, 0x08);
    apu_write(0x400E, 0x00);
    apu_write(0x400F, 0x08);
    apu_step();
    uint8_t before[38];
    memcpy(before, reinterpret_cast<uint8_t*>(&apu) + 94, 38);
    run(40000);
    EXPECT_EQ(memcmp(before, reinterpret_cast<uint8_t*>(&apu) + 94, 38), 0);
    EXPECT_LT(apu.len[0].counter, 254);  // length counters still clocked
    int16_t s;
    EXPECT_EQ(mach_audio_read(&s, 1), 0);
    EXPECT_EQ(mach_audio_read(&s, 0), 0);
}

TEST_F(AudioUnit, EnableComputesRateAndModel) {
    EXPECT_FALSE(mach_audio_enable(0));
    EXPECT_EQ(apu_out.on, 0);
    EXPECT_TRUE(mach_audio_enable(48000));
    EXPECT_NEAR(apu_out.cycles_per_sample, 37.2869305, 1e-6);
    EXPECT_EQ(apu_console_model(), 1);
    EXPECT_EQ(mach_console_model(), 1);
    cart.mapper = 24;
    EXPECT_EQ(mach_console_model(), 2);
    mach_set_console_model(1);
    EXPECT_EQ(mach_console_model(), 1);
    EXPECT_EQ(apu_console_model(), 1);
    mach_set_console_model(0);
    EXPECT_EQ(apu_console_model(), 2);  // set again at once while audio is on
    cart.mapper = 0;
    EXPECT_STREQ(mach_console_model_name(1), "nes");
    EXPECT_STREQ(mach_console_model_name(2), "famicom");
    EXPECT_STREQ(mach_console_model_name(0), "default");
    EXPECT_STREQ(mach_console_model_name(7), "default");
    EXPECT_FALSE(mach_audio_enable(-5));
    EXPECT_EQ(apu_out.on, 0);
    EXPECT_NEAR(apu_out.cycles_per_sample, 37.2869305, 1e-6);  // nothing else changes
    mach_extras.region = 1;
    mach_audio_enable(48000);
    EXPECT_NEAR(apu_out.cycles_per_sample, 1662607.03125 / 48000, 1e-9);
}

// A run's samples left unread are not heard at the start of the next run.
TEST_F(AudioUnit, EnableEmptiesTheRing) {
    mach_audio_enable(48000);
    run(37 * 500);
    size_t first = drain().size();
    EXPECT_GT(first, 490u);
    run(37 * 500);  // left unread
    mach_audio_enable(48000);
    run(37 * 500);
    EXPECT_EQ(drain().size(), first);
}

TEST_F(AudioUnit, SamplesAverage37Or38Cycles) {
    mach_audio_enable(48000);
    int seen37 = 0, seen38 = 0, other = 0;
    uint32_t last = apu_out.count;
    uint32_t w = apu_out.ring_write;
    for (int i = 0; i < 48000; i++) {
        apu_step();
        if (apu_out.ring_write != w) {
            w = apu_out.ring_write;
            uint32_t n = last + 1;
            if (n == 37) seen37++;
            else if (n == 38) seen38++;
            else other++;
        }
        last = apu_out.count;
    }
    EXPECT_GT(seen37, 0);
    EXPECT_GT(seen38, 0);
    EXPECT_EQ(other, 0);
    EXPECT_NEAR(seen37 + seen38, 48000 / 37.2869305, 2);
}

// The cached mix equals the mix computed anew each cycle under random writes.
TEST_F(AudioUnit, CachedMixMatchesFreshMix) {
    mach_audio_enable(44100);
    std::mt19937 rng(1234);
    for (int i = 0; i < 300000; i++) {
        if (rng() % 97 == 0) {
            uint16_t a = (uint16_t)(0x4000 + rng() % 0x18);
            if (a == 0x4014 || a == 0x4016) continue;
            apu_write(a, (uint8_t)rng());
        }
        if (i % 50000 == 0) apu_set_mute_mask((uint8_t)(rng() & 31));
        apu_step();
        uint8_t lv[5];
        apu_channel_levels(lv);
        float m = apu_out.pulse_table[lv[0] + lv[1]] + apu_out.tnd_table[3 * lv[2] + 2 * lv[3] + lv[4]];
        ASSERT_EQ(apu_out.mix, (double)m) << "cycle " << i;
    }
}

// The quiet-cycle path leaves exactly the state and samples that the full
// per-cycle timer rules give, under random register traffic.
static uint64_t block_hash() {
    uint64_t h = 1469598103934665603ull;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&apu);
    for (size_t i = 0; i < sizeof apu; i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

static void random_traffic(std::vector<uint64_t>* states, std::vector<int16_t>* samples) {
    std::mt19937 rng(99);
    int16_t buf[4096];
    for (int i = 0; i < 400000; i++) {
        uint32_t r = rng();
        if (r % 61 == 0) {
            static const uint16_t regs[] = {0x4000, 0x4002, 0x4003, 0x4004, 0x4006, 0x4007, 0x4008,
                                            0x400A, 0x400B, 0x400C, 0x400E, 0x400F, 0x4011, 0x4015,
                                            0x4017, 0x4001, 0x4005, 0x4010};
            uint16_t a = regs[(r >> 8) % (sizeof regs / sizeof regs[0])];
            uint8_t v = (uint8_t)rng();
            if ((a == 0x4002 || a == 0x4006 || a == 0x400A) && (r & 0x10000)) v &= 3;  // tiny periods
            if (a == 0x4015) v |= 0x0F;
            apu_write(a, v);
        }
        if (i % 70000 == 0) apu_set_mute_mask((uint8_t)(rng() & 31));
        apu_step();
        states->push_back(block_hash());
        int n;
        while ((n = mach_audio_read(buf, 4096)) > 0) samples->insert(samples->end(), buf, buf + n);
    }
}

TEST_F(AudioUnit, QuietPathMatchesFullRules) {
    std::vector<uint64_t> full_states, quiet_states;
    std::vector<int16_t> full_samples, quiet_samples;
    apu_audio_quiet_path = false;
    mach_audio_enable(48000);
    random_traffic(&full_states, &full_samples);
    apu_audio_quiet_path = true;
    SetUp();
    mach_audio_enable(48000);
    random_traffic(&quiet_states, &quiet_samples);
    ASSERT_EQ(full_states.size(), quiet_states.size());
    for (size_t i = 0; i < full_states.size(); i++) ASSERT_EQ(full_states[i], quiet_states[i]) << "cycle " << i;
    EXPECT_EQ(full_samples, quiet_samples);
    EXPECT_GT(full_samples.size(), 10000u);
}

// Readers in the middle of a batched quiet stretch: each one first catches
// up the cycles owed, so the raw APU block right after it, the audio blob and
// the samples that follow match stepping one cycle at a time.
TEST_F(AudioUnit, ReadersCatchUpBatchedCycles) {
    struct Reader {
        const char* name;
        void (*call)();
    };
    static const Reader readers[] = {
        {"state block", [] { (void)apu_state_block(nullptr); }},
        {"audio blob", [] {
             static uint8_t b[APU_AUDIO_BLOB_SIZE];
             apu_audio_state_save(b, sizeof b);
         }},
        {"state hash", [] { (void)apu_state_hash(0); }},
        {"channel levels", [] {
             uint8_t lv[5];
             apu_channel_levels(lv);
         }},
        {"console model", [] { apu_set_console_model(2); }},
        {"audio read", [] {
             int16_t buf[64];
             (void)mach_audio_read(buf, 0);
         }},
    };
    struct Capture {
        ApuState block;
        std::vector<uint8_t> blob;
        std::vector<int16_t> samples;
    };
    auto capture = [&](bool batch, const Reader& r) {
        SetUp();
        apu_lazy_path = batch;
        mach_audio_enable(48000);
        // Pulse 1 (long period), triangle and quiet noise: long quiet stretches.
        apu_write(0x4015, 0x0D);
        apu_write(0x4000, 0xBF);
        apu_write(0x4002, 0x40);
        apu_write(0x4003, 0x0A);
        apu_write(0x4008, 0xFF);
        apu_write(0x400A, 0x80);
        apu_write(0x400B, 0x08);
        apu_write(0x400C, 0x30);
        apu_write(0x400E, 0x02);
        apu_write(0x400F, 0x08);
        for (int i = 0; i < 5003; i++) apu_step_inline();
        r.call();
        Capture c;
        c.block = apu;
        c.blob.resize(APU_AUDIO_BLOB_SIZE);
        apu_audio_state_save(c.blob.data(), APU_AUDIO_BLOB_SIZE);
        for (int i = 0; i < 3001; i++) apu_step_inline();
        c.samples = drain();
        apu_lazy_path = true;
        return c;
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.name);
        const Capture one = capture(false, r);
        const Capture batched = capture(true, r);
        EXPECT_EQ(0, memcmp(&one.block, &batched.block, sizeof(ApuState)));
        EXPECT_EQ(one.blob, batched.blob);
        EXPECT_EQ(one.samples, batched.samples);
        EXPECT_GT(one.samples.size(), 200u);
    }
}

// A sum off the averaging grid (a loaded blob may hold one) takes the
// additions one by one in a batch too, as each step would round them; the
// samples after it take the exact product again. From sums with full
// mantissas (some round differently in one product), blobs and samples
// match the steps to the last bit.
TEST_F(AudioUnit, BatchedSumOffTheGridMatchesSteps) {
    auto run_from = [&](bool batch, double accum) {
        SetUp();
        apu_lazy_path = batch;
        mach_audio_enable(48000);
        apu_write(0x4015, 0x01);
        apu_write(0x4000, 0xBF);
        apu_write(0x4002, 0x40);
        apu_write(0x4003, 0x0A);
        for (int i = 0; i < 7; i++) apu_step_inline();
        apu_sync();
        apu_out.accum = accum;
        std::vector<uint8_t> blob(APU_AUDIO_BLOB_SIZE);
        for (int i = 0; i < 2003; i++) apu_step_inline();
        apu_audio_state_save(blob.data(), APU_AUDIO_BLOB_SIZE);
        std::vector<int16_t> samples = drain();
        apu_lazy_path = true;
        return std::make_pair(blob, samples);
    };
    std::mt19937_64 rng(5);
    for (int k = 0; k < 64; k++) {
        const double accum = (double)(rng() >> 11) * 0x1p-53 * 3;  // a full mantissa below 3
        SCOPED_TRACE(accum);
        const auto steps = run_from(false, accum);
        const auto batched = run_from(true, accum);
        EXPECT_TRUE(steps.first == batched.first) << "audio blobs differ";
        EXPECT_TRUE(steps.second == batched.second) << "samples differ";
        EXPECT_GT(steps.second.size(), 40u);
    }
}

// A silent noise channel at its shortest period runs thousands of shifts in
// one batch: the register ends where single shifts leave it, in both modes,
// also from a loaded register with bit 15 set.
TEST_F(AudioUnit, BatchedNoiseShiftsMatchSingleShifts) {
    struct Case {
        uint8_t mode;  // $400E bit 7
        uint16_t shift;
    };
    for (const Case c : {Case{0x00, 0x0001}, Case{0x80, 0x0001}, Case{0x00, 0x8001}, Case{0x80, 0xC0A5},
                         Case{0x80, 0x7FFF}}) {
        SCOPED_TRACE(testing::Message() << "mode " << (int)c.mode << " shift " << c.shift);
        uint16_t ends[2];
        uint64_t batched = 0;
        for (int batch = 0; batch < 2; batch++) {
            SetUp();
            apu_lazy_path = batch;
            mach_audio_enable(48000);
            apu_write(0x400E, c.mode);
            ApuState* s = static_cast<ApuState*>(apu_state_block(nullptr));
            s->noise.shift = c.shift;
            s->noise.timer = 50;  // the first shift falls inside a batch
            for (int i = 0; i < 20011; i++) {
                batched += apu_lazy_left != 0;
                apu_step_inline();
            }
            apu_sync();
            ends[batch] = apu.noise.shift;
            apu_lazy_path = true;
        }
        EXPECT_EQ(ends[0], ends[1]);
        EXPECT_GT(batched, 10000u);
    }
}

TEST_F(AudioUnit, MixerTables) {
    mach_audio_enable(48000);
    EXPECT_EQ(apu_out.pulse_table[0], 0.0f);
    EXPECT_EQ(apu_out.pulse_table[30], (float)(95.52 / (8128.0 / 30 + 100)));
    EXPECT_EQ(apu_out.tnd_table[202], (float)(163.67 / (24329.0 / 202 + 100)));
}

TEST_F(AudioUnit, ChannelLevelRules) {
    apu_write(0x4015, 0x0F);
    apu_write(0x4000, 0xBF);  // duty 2, constant volume 15
    apu_write(0x4002, 0x08);
    apu_write(0x4003, 0x08);
    apu_step();
    apu.pulse[0].step = 1;
    uint8_t lv[5];
    apu_channel_levels(lv);
    EXPECT_EQ(lv[0], 15);
    apu.pulse[0].step = 5;  // duty 2 is 0 at step 5
    apu_channel_levels(lv);
    EXPECT_EQ(lv[0], 0);
    apu.pulse[0].step = 1;
    apu.pulse[0].period = 7;
    apu_channel_levels(lv);
    EXPECT_EQ(lv[0], 0);
    // Sweep target above $7FF mutes even with the sweep disabled.
    apu.pulse[0].period = 0x400;
    apu_write(0x4001, 0x00);
    apu_channel_levels(lv);
    EXPECT_EQ(lv[0], 0);
    apu_write(0x4001, 0x01);
    apu_channel_levels(lv);
    EXPECT_EQ(lv[0], 15);
    // Envelope level when not constant.
    apu_write(0x4000, 0x80);
    apu.pulse[0].env_decay = 9;
    apu_channel_levels(lv);
    EXPECT_EQ(lv[0], 9);
    // Noise: silent while shift bit 0 is 1.
    apu_write(0x400C, 0x17);
    apu_write(0x400F, 0x08);
    apu_step();
    apu.noise.shift = 1;
    apu_channel_levels(lv);
    EXPECT_EQ(lv[3], 0);
    apu.noise.shift = 2;
    apu_channel_levels(lv);
    EXPECT_EQ(lv[3], 7);
    apu_set_mute_mask(0x08);
    apu_channel_levels(lv);
    EXPECT_EQ(lv[3], 0);
}

TEST_F(AudioUnit, TimerPeriodsAndSweep) {
    mach_audio_enable(48000);
    apu_write(0x4015, 0x0F);
    // Pulse: p + 1 get cycles per sequencer step.
    apu_write(0x4002, 0x09);
    apu_write(0x4003, 0x08);
    while (apu.put != 0) apu_step();
    uint8_t s0 = apu.pulse[0].step;
    run(2 * 10 * 8);
    EXPECT_EQ(apu.pulse[0].step, s0);
    // Triangle with period 1 holds its level; with period 10 it steps each 11 cycles.
    apu_write(0x4008, 0xFF);
    apu_write(0x400A, 0x01);
    apu_write(0x400B, 0x08);
    run(3);
    apu_write(0x4017, 0x80);  // quarter clock loads the linear counter
    run(1);
    uint8_t held = apu.tri.output;
    run(1000);
    EXPECT_EQ(apu.tri.output, held);
    apu_write(0x400A, 0x0A);
    run(11);
    uint8_t t0 = apu.tri.step;
    run(11 * 32);
    EXPECT_EQ(apu.tri.step, t0);
    // Sweep: pulse 1 negate subtracts one more than pulse 2.
    apu.pulse[0].period = apu.pulse[1].period = 0x100;
    apu_write(0x4001, 0x89);
    apu_write(0x4005, 0x89);
    EXPECT_EQ(apu_sweep_target(0), 0x100 - 0x80 - 1);
    EXPECT_EQ(apu_sweep_target(1), 0x100 - 0x80);
    apu.pulse[0].sweep_reload = apu.pulse[1].sweep_reload = 0;
    apu.pulse[0].sweep_divider = apu.pulse[1].sweep_divider = 0;
    apu_write(0x4017, 0x80);
    apu.pulse[0].sweep_reload = apu.pulse[1].sweep_reload = 0;
    apu_step();
    EXPECT_EQ(apu.pulse[0].period, 0x7F);
    EXPECT_EQ(apu.pulse[1].period, 0x80);
}

// Frame-counter clocks from $4017 writes (five-step mode clocks both at
// once and restarts): the sweep unit of pulse 1 and the envelopes of pulse 1
// and the noise after that many clocks. A sweep with shift 0 keeps its
// period (the mute rule still sees its target); a looping envelope comes
// back to 15 after 0, one without the loop stays at 0.
TEST_F(AudioUnit, SweepAndEnvelopeUnderFrameClocks) {
    struct Case {
        const char* what;
        uint8_t r0, r1;  // $4000 (and $400C), $4001
        uint16_t period;
        int clocks;
        uint16_t period_after;
        uint8_t decay_after;
        bool muted;
    };
    const Case cases[] = {
        {"sweep shift 1 adds", 0x3F, 0x81, 0x100, 2, 0x240, 15, false},
        {"sweep shift 0 keeps the period", 0x3F, 0x80, 0x100, 6, 0x100, 15, false},
        {"sweep shift 0 negated keeps the period", 0x3F, 0x88, 0x100, 6, 0x100, 15, false},
        {"sweep shift 0 target above $7FF mutes", 0x3F, 0x80, 0x400, 6, 0x400, 15, true},
        {"envelope loop at 0 after 16 steps", 0x20, 0x00, 0x100, 16, 0x100, 0, false},
        {"envelope loop back at 15", 0x20, 0x00, 0x100, 17, 0x100, 15, false},
        {"envelope loop on down", 0x20, 0x00, 0x100, 20, 0x100, 12, false},
        {"envelope without loop stays at 0", 0x00, 0x00, 0x100, 17, 0x100, 0, false},
        {"envelope without loop, long", 0x00, 0x00, 0x100, 40, 0x100, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        mach_audio_enable(48000);  // the frame clocks reach the channels only with audio on
        apu_write(0x4015, 0x0F);
        apu_write(0x4000, c.r0);
        apu_write(0x400C, c.r0);
        apu_write(0x4001, c.r1);
        apu_write(0x4002, (uint8_t)c.period);
        apu_write(0x4003, (uint8_t)(0x08 | c.period >> 8));  // restarts the envelope
        apu_write(0x400F, 0x08);
        for (int i = 0; i < c.clocks; i++) {
            apu_write(0x4017, 0x80);
            run(8);
        }
        EXPECT_EQ(apu.pulse[0].period, c.period_after);
        EXPECT_EQ(apu.pulse[0].env_decay, c.decay_after);
        EXPECT_EQ(apu.noise.env_decay, c.decay_after);
        apu_write(0x4000, 0xBF);  // constant 15, duty 2 high at step 1
        apu.pulse[0].step = 1;
        uint8_t lv[5];
        apu_channel_levels(lv);
        EXPECT_EQ(lv[0], c.muted ? 0 : 15);
        memset(&apu_out, 0, sizeof apu_out);
    }
}

// The triangle's linear counter under quarter-frame clocks after $400B:
// with the control bit set the reload flag stays and the counter holds its
// reload value; with it clear the counter runs down from the reload, and
// at 0 the triangle stops stepping.
TEST_F(AudioUnit, TriangleLinearCounter) {
    struct Case {
        const char* what;
        uint8_t r8;  // $4008
        int clocks;
        uint8_t linear_after;
        bool steps_after;
    };
    const Case cases[] = {
        {"held: reload value through many clocks", 0xFF, 40, 0x7F, true},
        {"counted: 16 left after the reload clock", 0x10, 1, 16, true},
        {"counted: 1 left after 16 clocks", 0x10, 16, 1, true},
        {"counted: 0 after the reload and 16 clocks, silent", 0x10, 17, 0, false},
        {"counted: stays 0", 0x10, 30, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        mach_audio_enable(48000);  // the frame clocks reach the channels only with audio on
        apu_write(0x4015, 0x04);
        apu_write(0x4008, c.r8);
        apu_write(0x400A, 0x40);
        apu_write(0x400B, 0x08);  // length 254: outlasts every case's half clocks
        for (int i = 0; i < c.clocks; i++) {
            apu_write(0x4017, 0x80);  // a quarter and a half clock in the next step
            run(8);
            if (c.r8 & 0x80) {
                ASSERT_EQ(apu.tri.linear, 0x7F) << "clock " << i + 1;
            }
        }
        EXPECT_EQ(apu.tri.linear, c.linear_after);
        EXPECT_GT(apu.len[2].counter, 0);
        const uint8_t step = apu.tri.step;
        run(0x41 * 5);
        EXPECT_EQ(apu.tri.step != step, c.steps_after);
        memset(&apu_out, 0, sizeof apu_out);
    }
}

TEST_F(AudioUnit, NoisePeriodAndModes) {
    mach_audio_enable(48000);
    apu_write(0x400E, 0x00);  // period 4
    run(8);
    uint16_t s = apu.noise.shift;
    run(4);
    unsigned fb = (s ^ (s >> 1)) & 1;
    EXPECT_EQ(apu.noise.shift, (uint16_t)(fb << 14 | s >> 1));
    // Long mode repeats after 32767 clocks, short mode after 93.
    apu.noise.shift = 1;
    run(4 * 32767);
    EXPECT_EQ(apu.noise.shift, 1);
    apu_write(0x400E, 0x80);
    std::vector<uint16_t> seq;
    for (int i = 0; i < 93 * 2; i++) {
        run(4);
        seq.push_back(apu.noise.shift);
    }
    for (int i = 0; i < 93; i++) EXPECT_EQ(seq[i], seq[i + 93]);
}

TEST_F(AudioUnit, FamicomModelSettlesToZeroAndIsNotLowPassed) {
    mach_set_console_model(2);
    mach_audio_enable(48000);
    EXPECT_EQ(apu_console_model(), 2);
    for (int i = 0; i < 100; i++) apu_audio_filter(0.0);
    drain();
    apu_audio_filter(0.5);
    int16_t first;
    ASSERT_EQ(mach_audio_read(&first, 1), 1);
    EXPECT_EQ(first, (int16_t)(0.5 * apu_out.c37 * 30000.0));
    EXPECT_GT(first, 14000);  // a step passes at once: no 14 kHz stage
    for (int i = 0; i < 48000; i++) apu_audio_filter(0.5);
    auto out = drain();
    EXPECT_EQ(out.back(), 0);

    mach_set_console_model(1);
    for (int i = 0; i < 100; i++) apu_audio_filter(0.0);
    drain();
    apu_audio_filter(0.5);
    ASSERT_EQ(mach_audio_read(&first, 1), 1);
    EXPECT_LT(first, 14000);
}

TEST_F(AudioUnit, OutputClampsAndTruncates) {
    mach_set_console_model(2);
    mach_audio_enable(48000);
    apu_audio_filter(5.0);
    apu_audio_filter(-10.0);
    int16_t s[2];
    ASSERT_EQ(mach_audio_read(s, 2), 2);
    EXPECT_EQ(s[0], 32767);
    EXPECT_EQ(s[1], -32768);
}

TEST_F(AudioUnit, RingOverrunKeepsNewest32767) {
    mach_set_console_model(2);
    mach_audio_enable(48000);
    std::vector<int16_t> ref;
    const int n = 40000;
    AudioOut saved = apu_out;
    for (int i = 0; i < n; i++) {
        apu_audio_filter(std::sin(i * 0.01) * 0.5);
        int16_t s;
        ASSERT_EQ(mach_audio_read(&s, 1), 1);
        ref.push_back(s);
    }
    apu_out = saved;
    for (int i = 0; i < n; i++) apu_audio_filter(std::sin(i * 0.01) * 0.5);
    auto got = drain();
    ASSERT_EQ(got.size(), 32767u);
    for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], ref[n - 32767 + i]) << i;
}

TEST_F(AudioUnit, MutedDmcStillFetchesAndRaisesIrq) {
    mach_audio_enable(48000);
    apu_set_mute_mask(0x10);
    apu_step();
    double m = apu_out.mix;
    apu_write(0x4011, 0x7F);
    apu_step();
    EXPECT_EQ(apu_out.mix, m);
    apu_set_mute_mask(0);
    apu_step();
    EXPECT_NE(apu_out.mix, m);
    apu_set_mute_mask(0x10);
    apu_write(0x4010, 0x80);
    apu_write(0x4013, 0x00);
    apu_write(0x4015, 0x10);
    hw.cpu_reading = 1;
    for (int i = 0; i < 20 && !apu.dmc_irq; i++) {
        while (apu_dma_wants_bus()) {
            apu_dma_cycle();
            apu_dma_end_cycle();
            apu_step();
        }
        apu_dma_end_cycle();
        apu_step();
    }
    EXPECT_EQ(apu.dmc_irq, 1);
    EXPECT_EQ(apu.dmc_have_buffer, 1);
}

TEST_F(AudioUnit, SquareToneReachesTheRing) {
    mach_audio_enable(48000);
    apu_write(0x4015, 0x01);
    apu_write(0x4000, 0xBF);  // duty 50%, length halted, constant volume 15
    apu_write(0x4002, 0xFD);  // period 253: 1789772.67 / (16 * 254) = 440.4 Hz
    apu_write(0x4003, 0xF8);
    run(1789773 / 2);
    auto s = drain();
    ASSERT_GT(s.size(), 20000u);
    // Count rising zero crossings in the last 16000 samples (a third of a second).
    int crossings = 0;
    size_t start = s.size() - 16000;
    for (size_t i = start + 1; i < s.size(); i++)
        if (s[i - 1] < 0 && s[i] >= 0) crossings++;
    double freq = crossings * 48000.0 / 16000;
    EXPECT_NEAR(freq, 440.4, 6.0);
}

// Audio state blob.
struct BlobField {
    const char* what;
    uint32_t offset;
    int kind;  // 0 u32, 1 double
    double value;
};

TEST_F(AudioUnit, BlobRefusesMalformedFields) {
    mach_audio_enable(48000);
    run(5000);
    std::vector<uint8_t> good(APU_AUDIO_BLOB_SIZE);
    ASSERT_EQ(apu_audio_state_save(nullptr, 0), (uint32_t)APU_AUDIO_BLOB_SIZE);
    ASSERT_EQ(apu_audio_state_save(good.data(), 100), (uint32_t)APU_AUDIO_BLOB_SIZE);
    ASSERT_EQ(apu_audio_state_save(good.data(), good.size()), (uint32_t)APU_AUDIO_BLOB_SIZE);
    ASSERT_TRUE(apu_audio_state_load(good.data(), good.size(), false));
    EXPECT_FALSE(apu_audio_state_load(good.data(), good.size() - 1, false));
    const BlobField cases[] = {
        {"version", 0, 0, 2},
        {"audio on", 4, 0, 2},
        {"model", 8, 0, 3},
        {"count", 12, 0, 39},
        {"write index", 16, 0, 32768},
        {"read index", 20, 0, 40000},
        {"cycles per sample NaN", 24, 1, NAN},
        {"cycles per sample other rate", 24, 1, 40.0},
        {"phase negative", 32, 1, -0.5},
        {"phase above cycles per sample", 32, 1, 37.3},
        {"accumulator huge", 40, 1, 1e12},
        {"filter inf", 56, 1, INFINITY},
        {"filter large", 96, 1, 2e6},
    };
    AudioOut before = apu_out;
    for (const BlobField& c : cases) {
        std::vector<uint8_t> b = good;
        if (c.kind == 0) {
            uint32_t v = (uint32_t)c.value;
            memcpy(&b[c.offset], &v, 4);
        } else {
            double v = c.value;
            memcpy(&b[c.offset], &v, 8);
        }
        EXPECT_FALSE(apu_audio_state_load(b.data(), b.size(), true)) << c.what;
    }
    EXPECT_EQ(memcmp(&before, &apu_out, sizeof before), 0);
    // Model 0 is accepted only with audio off.
    std::vector<uint8_t> b = good;
    uint32_t zero = 0;
    memcpy(&b[8], &zero, 4);
    EXPECT_FALSE(apu_audio_state_load(b.data(), b.size(), false));
    memcpy(&b[4], &zero, 4);
    EXPECT_TRUE(apu_audio_state_load(b.data(), b.size(), false));
}

TEST_F(AudioUnit, BlobRoundTripRestoresOutput) {
    mach_audio_enable(48000);
    apu_write(0x4015, 0x01);
    apu_write(0x4000, 0xBF);
    apu_write(0x4002, 0x80);
    apu_write(0x4003, 0x08);
    run(20000);
    std::vector<uint8_t> blob(APU_AUDIO_BLOB_SIZE);
    apu_audio_state_save(blob.data(), blob.size());
    ApuState st = apu;
    run(20000);
    auto first = drain();
    apu = st;
    ASSERT_TRUE(apu_audio_state_load(blob.data(), blob.size(), true));
    run(20000);
    auto second = drain();
    EXPECT_EQ(first, second);
}

TEST_F(AudioUnit, BlobFromOtherRateRefusedOrClearedWhenOff) {
    mach_audio_enable(44100);
    apu_write(0x4011, 0x40);
    run(30000);
    std::vector<uint8_t> blob(APU_AUDIO_BLOB_SIZE);
    apu_audio_state_save(blob.data(), blob.size());
    mach_audio_enable(48000);
    EXPECT_FALSE(apu_audio_state_load(blob.data(), blob.size(), false));
    EXPECT_FALSE(apu_audio_state_load(blob.data(), blob.size(), true));
    run(3000);
    mach_audio_enable(0);
    ASSERT_GT(apu_out.ring_write, 0u);
    EXPECT_TRUE(apu_audio_state_load(blob.data(), blob.size(), true));
    EXPECT_EQ(apu_out.ring_write, 0u);
    EXPECT_EQ(apu_out.ring_read, 0u);
    EXPECT_EQ(apu_out.hp90_out, 0.0);
}

// Field table: dump form and hash coverage.
TEST_F(AudioUnit, FieldDumpAndHash) {
    apu.counter = 0x1234;
    std::string s = capture_text(apu_state_dump);
    int lines = 0;
    for (char ch : s) lines += ch == '\n';
    EXPECT_EQ(lines, 49);
    EXPECT_NE(s.find("apu.counter 3412\n"), std::string::npos);
    EXPECT_EQ(s.rfind("apu.put 01\n", 0), 0u);
    EXPECT_NE(s.find("apu.len " + std::string(40, '0') + "\n"), std::string::npos) << s;
    EXPECT_NE(s.find("apu.dmc_shifter 00\napu.dmc_have_buffer 00\n"), std::string::npos);
    uint64_t h = apu_state_hash(7);
    apu.pulse[0].timer ^= 0x55;  // channel area: not covered
    EXPECT_EQ(apu_state_hash(7), h);
    apu.buttons[1] = 1;
    EXPECT_NE(apu_state_hash(7), h);
    uint32_t size = 0;
    EXPECT_EQ(apu_state_block(&size), (void*)&apu);
    EXPECT_EQ(size, 132u);
}

}  // namespace
