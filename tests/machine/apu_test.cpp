// APU channels and frame counter driven directly through apu_write/apu_step.
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <vector>
#include "machine/apu.h"
#include "machine/apu_hot.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "support/apu_unit.h"
#include "support/fixtures.h"

namespace {

struct ApuUnit : ::testing::Test {
    void SetUp() override {
        apu_unit_reset();
    }
    // One CPU cycle as the bus runs it: the step at tick 0, the IRQ update at tick 7.
    void cycle() {
        apu_step();
        apu_update_irq();
    }
    void until_put(int put) {
        while (apu.put != put) cycle();
    }
};

TEST_F(ApuUnit, PowerUpState) {
    EXPECT_EQ(apu.put, 1);
    EXPECT_EQ(apu.reset_delay, -1);
    EXPECT_EQ(apu.dmc_rate, 428);
    EXPECT_EQ(apu.dmc_timer, 1022);
    EXPECT_EQ(apu.dmc_addr, 0xC000);
    EXPECT_EQ(apu.dmc_sample_len, 1);
    EXPECT_EQ(apu.noise.shift, 1);
    EXPECT_EQ(apu.noise.period, 4);
    EXPECT_EQ(apu.tri.output, 15);
    mach_extras.region = 1;
    apu_reset();
    EXPECT_EQ(apu.dmc_rate, 398);
}

// Steps from a $4017 write until the frame flag rises: the restart delay
// (3 on a put cycle, 4 on a get cycle) plus 29828 counts.
TEST_F(ApuUnit, FourStepIrqTimingFollowsWriteParity) {
    for (int put = 0; put < 2; put++) {
        SetUp();
        until_put(put);
        apu_write(0x4017, 0x00);
        int steps = 0;
        while (!apu.frame_irq && steps < 40000) {
            cycle();
            steps++;
        }
        EXPECT_EQ(steps, 29828 + (put ? 3 : 4)) << "put=" << put;
        EXPECT_EQ(apu.counter, 29828);
        EXPECT_EQ(hw.irq_line, 0);  // the line follows one update later
        cycle();
        EXPECT_EQ(hw.irq_line, 1);
        cycle();
        EXPECT_EQ(apu.counter, 0);
        EXPECT_EQ(apu.frame_irq, 1);
    }
}

TEST_F(ApuUnit, InhibitedFrameFlagPulsesWithoutIrq) {
    apu_write(0x4017, 0x40);
    bool line = false;
    int seen_1 = 0;
    for (int i = 0; i < 29835; i++) {
        cycle();
        line |= hw.irq_line != 0;
        if (apu.counter == 29828 || apu.counter == 29829) {
            EXPECT_EQ(apu.frame_irq, 1) << apu.counter;
            seen_1++;
        }
        if (apu.counter == 0 && i > 100) {
            EXPECT_EQ(apu.frame_irq, 0);
        }
        EXPECT_EQ(apu.frame_irq_out, 0);
    }
    EXPECT_EQ(seen_1, 2);
    EXPECT_FALSE(line);
}

TEST_F(ApuUnit, FiveStepWriteClocksAtOnceAndRestartsLater) {
    apu_write(0x4015, 0x01);
    apu_write(0x4003, 0x08);  // length index 1: 254
    cycle();
    ASSERT_EQ(apu.len[0].counter, 254);
    until_put(0);
    apu_write(0x4017, 0x80);
    cycle();
    EXPECT_EQ(apu.len[0].counter, 253);  // half clock on the next step
    cycle();
    cycle();
    cycle();
    EXPECT_EQ(apu.reset_delay, 0);
    cycle();
    EXPECT_EQ(apu.counter, 1);  // restart 4 steps after the write cycle's own step
    // No IRQ in five-step mode; half clocks at 14913 and 37281.
    for (int i = 0; i < 37281; i++) cycle();
    EXPECT_EQ(apu.len[0].counter, 251);
    EXPECT_EQ(apu.frame_irq, 0);
    EXPECT_EQ(hw.irq_line, 0);
}

TEST_F(ApuUnit, StatusReadAtFlagCycleClearsOnNextPut) {
    apu_write(0x4017, 0x00);
    while (!(apu.frame_irq && apu.counter == 0)) cycle();  // last of the three flag steps
    uint8_t v = apu_read_status();
    EXPECT_EQ(v & 0x40, 0x40);
    EXPECT_EQ(hw.internal_bus, v);
    EXPECT_EQ(apu.frame_irq, 1);
    bool was_put = apu.put;
    cycle();
    EXPECT_EQ(apu.frame_irq, was_put ? 0 : 1);
    if (!was_put) {
        cycle();
        EXPECT_EQ(apu.frame_irq, 0);
    }
}

TEST_F(ApuUnit, StatusBitsAndOpenBusBit5) {
    apu_write(0x4015, 0x0F);
    apu_write(0x4003, 0x08);
    apu_write(0x400B, 0x08);
    cycle();
    hw.internal_bus = 0x20;
    EXPECT_EQ(apu_read_status(), 0x20 | 0x05);
    apu_write(0x4015, 0x04);  // disabling clears pulse 1 at once
    hw.internal_bus = 0;
    EXPECT_EQ(apu_read_status(), 0x04);
}

// Length load in the same step as a half-frame clock.
TEST_F(ApuUnit, LengthLoadAgainstHalfClock) {
    // Counter 0: loaded, not clocked, loaded again on the next step.
    apu_write(0x4015, 0x01);
    apu_write(0x4017, 0x80);
    apu_write(0x4003, 0x18);  // index 3: 2
    cycle();
    EXPECT_EQ(apu.len[0].counter, 2);
    EXPECT_EQ(apu.len[0].reload_pending, 1);
    apu.len[0].counter = 7;  // shows the second load
    cycle();
    EXPECT_EQ(apu.len[0].counter, 2);
    EXPECT_EQ(apu.len[0].reload_pending, 0);

    // Counter nonzero: the load is lost and the counter is clocked.
    SetUp();
    apu_write(0x4015, 0x01);
    apu_write(0x4003, 0x00);  // 10
    cycle();
    ASSERT_EQ(apu.len[0].counter, 10);
    apu_write(0x4017, 0x80);
    apu_write(0x4003, 0x08);  // 254, lost
    cycle();
    EXPECT_EQ(apu.len[0].counter, 9);
    cycle();
    EXPECT_EQ(apu.len[0].counter, 9);
}

TEST_F(ApuUnit, LengthLoadIgnoredWhileDisabledAndHaltTakesEffectAStepLater) {
    apu_write(0x400F, 0x08);
    cycle();
    EXPECT_EQ(apu.len[3].counter, 0);
    apu_write(0x4015, 0x08);
    apu_write(0x400F, 0x08);
    cycle();
    EXPECT_EQ(apu.len[3].counter, 254);
    apu_write(0x400C, 0x20);  // halt, and a half clock in the same step
    apu_write(0x4017, 0x80);
    cycle();
    EXPECT_EQ(apu.len[3].counter, 253);
    apu_write(0x4017, 0x80);
    cycle();
    EXPECT_EQ(apu.len[3].counter, 253);
}

TEST_F(ApuUnit, TriangleLengthLoadsOnlyWhenEnabled) {
    apu_write(0x4015, 0x04);
    apu_write(0x400B, 0xF8);
    EXPECT_EQ(apu.tri.linear_reload, 1);
    cycle();
    EXPECT_EQ(apu.len[2].counter, 30);
}

TEST_F(ApuUnit, RegisterDecode) {
    apu_write(0x4002, 0x34);
    apu_write(0x4003, 0xFA);
    EXPECT_EQ(apu.pulse[0].period, 0x234);
    EXPECT_EQ(apu.pulse[0].env_start, 1);
    apu_write(0x400E, 0x8F);
    EXPECT_EQ(apu.noise.period, 4068);
    EXPECT_EQ(apu.reg[14], 0x8F);
    apu_write(0x4010, 0xCF);
    EXPECT_EQ(apu.dmc_rate, 54);
    EXPECT_EQ(apu.dmc_loop, 1);
    EXPECT_EQ(apu.dmc_irq_enable, 1);
    apu_write(0x4011, 0xFF);
    EXPECT_EQ(apu.dmc_level, 0x7F);
    apu_write(0x4012, 0xFF);
    EXPECT_EQ(apu.dmc_sample_addr, 0xFFC0);
    apu_write(0x4013, 0xFF);
    EXPECT_EQ(apu.dmc_sample_len, 4081);
    apu.dmc_irq = 1;
    apu_write(0x4010, 0x0F);
    EXPECT_EQ(apu.dmc_irq, 0);
    mach_extras.region = 1;
    apu_write(0x4010, 0x00);
    EXPECT_EQ(apu.dmc_rate, 398);
    apu_write(0x400E, 0x02);
    EXPECT_EQ(apu.noise.period, 14);
}

TEST_F(ApuUnit, PalFrameCounterEvents) {
    mach_extras.region = 1;
    apu_reset();
    apu_write(0x4017, 0x00);
    int steps = 0;
    while (!apu.frame_irq && steps < 40000) {
        cycle();
        steps++;
    }
    EXPECT_EQ(apu.counter, 33252);
}

TEST_F(ApuUnit, DmcEnableArmsImplicitAbortAtTimer10OnGetCycle) {
    while (!(apu.put == 0 && apu.dmc_timer == 10)) cycle();
    apu_write(0x4015, 0x10);
    EXPECT_EQ(apu.implicit_abort_armed, 1);
    SetUp();
    while (!(apu.put == 0 && apu.dmc_timer == 12)) cycle();
    apu_write(0x4015, 0x10);
    EXPECT_EQ(apu.implicit_abort_armed, 0);
}

TEST_F(ApuUnit, DmcEnableDelayAndDisable) {
    until_put(1);
    apu_write(0x4015, 0x10);
    EXPECT_EQ(apu.dmc_enable_delay, 3);
    EXPECT_EQ(apu.dmc_bytes, 1);
    EXPECT_EQ(apu.dmc_start_delay, 2);
    cycle();
    cycle();
    EXPECT_EQ(apu.dmc_playing, 0);
    cycle();
    EXPECT_EQ(apu.dmc_playing, 1);
    EXPECT_EQ(apu.dmc_dma, 1);  // start delay ran out on a put cycle
    apu_write(0x4015, 0x00);
    for (int i = 0; i < 6; i++) cycle();
    EXPECT_EQ(apu.dmc_playing, 0);
    EXPECT_EQ(apu.dmc_bytes, 0);
}

TEST_F(ApuUnit, DmcOutputUnitMovesLevelByTwoWithinBounds) {
    until_put(0);
    // Written from outside through the state block, as save states do.
    ApuState* s = static_cast<ApuState*>(apu_state_block(nullptr));
    s->dmc_out_silent = 0;
    s->dmc_shifter = 0xFF;
    s->dmc_level = 124;
    s->dmc_timer = 2;
    cycle();
    EXPECT_EQ(apu.dmc_level, 126);
    EXPECT_EQ(apu.dmc_timer, 428);
    until_put(0);
    s = static_cast<ApuState*>(apu_state_block(nullptr));
    s->dmc_timer = 2;
    cycle();
    EXPECT_EQ(apu.dmc_level, 126);  // 126 > 125: held
}


// Quiet steps against the full rules: the same traffic run with the quiet
// path forced off and on leaves the same APU block, IRQ line and samples
// after every step. The traffic alternates dense stretches with long idle
// ones, so frame-counter events and DMC expiries fall inside quiet runs, and
// includes $4015 and $4016 reads, port strobes, button changes and the DMA
// unit's fetches. With batching on, steps run as the bus runs them and the
// state (APU block and output-stage sums) is compared at scattered points.
struct QuietRun {
    std::vector<uint64_t> states;
    std::vector<uint64_t> sampled;
    std::vector<int16_t> samples;
    uint64_t quiet = 0;    // steps that began quiet
    uint64_t batched = 0;  // steps taken inside a batch
};

static uint64_t apu_block_hash() {
    uint64_t h = 1469598103934665603ull;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&apu);
    for (size_t i = 0; i < sizeof apu; i++) h = (h ^ p[i]) * 1099511628211ull;
    return (h ^ hw.irq_line) * 1099511628211ull;
}

static uint64_t output_hash(uint64_t h) {
    const double v[3] = {apu_out.accum, apu_out.phase, (double)apu_out.count};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(v);
    for (size_t i = 0; i < sizeof v; i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

static QuietRun quiet_traffic(bool quiet_path, int region, int rate, bool batch = false) {
    QuietRun r;
    memset(&hw, 0, sizeof hw);
    mach_extras.region = (uint8_t)region;
    memset(&apu_out, 0, sizeof apu_out);
    apu_reset();
    apu_quiet_step_path = quiet_path;
    apu_audio_quiet_path = quiet_path;
    apu_lazy_path = batch;
    if (rate) mach_audio_enable(rate);
    std::mt19937 rng(7 + region);
    int16_t buf[4096];
    static const uint16_t regs[] = {0x4000, 0x4002, 0x4003, 0x4004, 0x4007, 0x4008, 0x400A, 0x400B, 0x400C,
                                    0x400E, 0x400F, 0x4010, 0x4011, 0x4012, 0x4013, 0x4015, 0x4016, 0x4017};
    for (int i = 0; i < 600000; i++) {
        const bool dense = (i / 40000) % 3 == 0;
        const uint32_t x = rng();
        if (x % (dense ? 37u : 9001u) == 0) {
            const uint16_t a = regs[(x >> 8) % (sizeof regs / sizeof regs[0])];
            uint8_t v = (uint8_t)rng();
            if (a == 0x4010) v &= 0x4F;                  // DMC IRQ off, any rate and loop
            if (a == 0x4013) v &= 0x03;                  // short samples
            if (a == 0x4016 && (x & 0x30000)) v &= 0xFE;  // strobe mostly low
            apu_write(a, v);
        } else if (x % (dense ? 53u : 12007u) == 1) {
            if (x & 0x10000) apu_read_status();
            else if (x & 0x20000) apu_pad_read((x >> 18) & 1);
            else apu_set_buttons((x >> 18) & 1, (uint8_t)(x >> 19));
        }
        // A read cycle: the DMA unit steals cycles as the bus would.
        hw.cpu_reading = 1;
        while (apu_dma_wants_bus()) {
            apu_dma_cycle();
            apu_dma_end_cycle();
            apu_step();
            apu_update_irq();
            r.states.push_back(apu_block_hash());
        }
        apu_dma_end_cycle();
        r.quiet += apu_quiet_steps != 0;
        r.batched += apu_lazy_left != 0;
        if (batch) apu_step_inline();
        else apu_step();
        apu_update_irq();
        if ((x >> 20) % 5 == 0) apu_update_irq();  // an extra sample of the line changes nothing
        if (!batch) r.states.push_back(apu_block_hash());
        if ((x >> 22) % (dense ? 7u : 997u) == 0) {
            apu_sync();
            r.sampled.push_back(output_hash(apu_block_hash()));
            int n;
            while ((n = mach_audio_read(buf, 4096)) > 0) r.samples.insert(r.samples.end(), buf, buf + n);
        }
    }
    apu_sync();
    r.sampled.push_back(output_hash(apu_block_hash()));
    int n;
    while ((n = mach_audio_read(buf, 4096)) > 0) r.samples.insert(r.samples.end(), buf, buf + n);
    apu_quiet_step_path = true;
    apu_audio_quiet_path = true;
    apu_lazy_path = true;
    mach_audio_enable(0);
    return r;
}

TEST_F(ApuUnit, QuietStepsMatchFullRules) {
    struct Case {
        int region, rate;
    };
    for (const Case c : {Case{0, 0}, Case{0, 48000}, Case{1, 44100}}) {
        SCOPED_TRACE(testing::Message() << "region " << c.region << " rate " << c.rate);
        const QuietRun full = quiet_traffic(false, c.region, c.rate);
        const QuietRun quiet = quiet_traffic(true, c.region, c.rate);
        EXPECT_EQ(full.quiet, 0u);
        EXPECT_GT(quiet.quiet, 300000u);  // the quiet path carried most idle steps
        ASSERT_EQ(full.states.size(), quiet.states.size());
        for (size_t i = 0; i < full.states.size(); i++) ASSERT_EQ(full.states[i], quiet.states[i]) << "step " << i;
        EXPECT_EQ(full.samples, quiet.samples);
        if (c.rate) {
            EXPECT_GT(full.samples.size(), 10000u);
        }
        const QuietRun batched = quiet_traffic(true, c.region, c.rate, true);
        EXPECT_GT(batched.batched, 200000u);  // batches carried most idle steps
        ASSERT_EQ(full.sampled.size(), batched.sampled.size());
        for (size_t i = 0; i < full.sampled.size(); i++)
            ASSERT_EQ(full.sampled[i], batched.sampled[i]) << "sample point " << i;
        EXPECT_EQ(full.samples, batched.samples);
    }
}

// An idle DMC output unit (nothing buffered or left to play) lets quiet runs
// and batches pass over its timer expiries; from states a save may hold
// (bits part-way, a shifter not yet empty, the silence flag still clear) the
// block ends where the full rules leave it.
TEST_F(ApuUnit, IdleDmcExpiriesInQuietRunsMatchFullRules) {
    struct Case {
        uint8_t bits, shifter, silent, rate_index;
        uint16_t timer;
    };
    const Case cases[] = {{8, 0x00, 1, 0, 1022}, {3, 0xB5, 0, 15, 2}, {1, 0xFF, 0, 7, 9},
                          {5, 0x80, 0, 0, 428}, {2, 0x01, 1, 12, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << (int)c.bits << " shifter " << (int)c.shifter);
        std::vector<uint64_t> states[2];
        uint64_t batched = 0;
        for (int quiet = 0; quiet < 2; quiet++) {
            SetUp();
            apu_quiet_step_path = quiet;
            apu_lazy_path = quiet;
            apu_write(0x4010, c.rate_index);
            ApuState* s = static_cast<ApuState*>(apu_state_block(nullptr));
            s->dmc_bits = c.bits;
            s->dmc_shifter = c.shifter;
            s->dmc_silent = c.silent;
            s->dmc_timer = c.timer;
            for (int i = 0; i < 30011; i++) {
                batched += apu_lazy_left != 0;
                apu_step_inline();
                apu_update_irq();
                if (i % 331 == 0 || (i < 3000 && i % 23 == 0)) {  // closes the batch; the next step reopens it
                    apu_sync();
                    states[quiet].push_back(apu_block_hash());
                }
            }
            apu_sync();
            states[quiet].push_back(apu_block_hash());
            apu_quiet_step_path = true;
            apu_lazy_path = true;
        }
        ASSERT_EQ(states[0].size(), states[1].size());
        for (size_t i = 0; i < states[0].size(); i++) ASSERT_EQ(states[0][i], states[1][i]) << "point " << i;
        EXPECT_GT(batched, 20000u);
    }
}

}  // namespace
