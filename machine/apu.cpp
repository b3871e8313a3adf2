// APU channels, frame counter, length counters, register writes, the $4015
// status read and the IRQ combiner.
#include "machine/apu.h"
#include "machine/apu_hot.h"
#include "machine/audio_stage.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine/engine_calls.h"
#include <cstring>

// Emulates the NES audio unit one CPU cycle per step, with put and get cycles alternating through
// apu.put. Register writes set channel state and pending flags, and a full step then advances the
// DMC, the frame counter, envelopes, sweeps and length counters in a fixed order. After a full
// step the code works out how many following steps merely count; these take a short path or are
// owed as a batch, which apu_lazy_settle applies at once. State in this struct can therefore lag
// behind while a batch is open, which is why reset and the status read call apu_sync first.
ApuState apu;

static uint64_t span_count;
static uint64_t span_cycles;

// [SECTION] Reset, state and register writes

static const uint8_t length_table[32] = {
    10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
    12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30,
};
static const uint16_t noise_ntsc[16] = {4,   8,   16,  32,  64,  96,   128,  160,
                                        202, 254, 380, 508, 762, 1016, 2034, 4068};
static const uint16_t noise_pal[16] = {4,   8,   14,  30,  60,  88,  118,  148,
                                       188, 236, 354, 472, 708, 944, 1890, 3778};
static const uint16_t dmc_ntsc[16] = {428, 380, 340, 320, 286, 254, 226, 214,
                                      190, 160, 142, 128, 106, 84,  72,  54};
static const uint16_t dmc_pal[16] = {398, 354, 316, 298, 276, 236, 210, 198,
                                     176, 148, 132, 118, 98,  78,  66,  50};

// Any index is in range because of the mask, and a non-zero region selects the PAL table.
uint16_t apu_noise_period(int index) {
    return (mach_extras.region ? noise_pal : noise_ntsc)[index & 15];
}
uint16_t apu_dmc_rate(int index) { return (mach_extras.region ? dmc_pal : dmc_ntsc)[index & 15]; }

void apu_reset() {
    // Steps still owed belong to the old state; settling them after the clear would advance the
    // fresh one.
    apu_sync();
    memset(&apu, 0, sizeof apu);
    apu.put = 1;
    // Minus one means that no counter restart is pending. Zero would restart the counter in the
    // next full step.
    apu.reset_delay = -1;
    // The same value as entry 0 of the region's rate table.
    apu.dmc_rate = mach_extras.region ? 398 : 428;
    apu.dmc_timer = 1022;
    apu.dmc_addr = 0xC000;
    apu.dmc_sample_addr = 0xC000;
    apu.dmc_sample_len = 1;
    apu.dmc_bits = 8;
    apu.dmc_silent = 1;
    apu.dmc_out_silent = 1;
    // The noise shift register must not start at zero, because feedback from all-zero bits yields
    // zeros for ever.
    apu.noise.shift = 1;
    apu.noise.period = 4;
    apu.tri.output = 15;
    span_count = 0;
    span_cycles = 0;
    apu_mark_mix();
}

// Hands out the live struct and not a copy, so writes through the pointer change the running
// channels.
void* apu_state_block(uint32_t* size) {
    if (size) *size = sizeof apu;
    apu_mark_mix();
    return &apu;
}

void apu_span_stats(uint64_t* spans, uint64_t* cycles) {
    if (spans) *spans = span_count;
    if (cycles) *cycles = span_cycles;
}

// Records the load without touching the counter, because length_update has to decide whether it
// loses against a half-frame clock of the same step. The top five bits pick the entry: 0x08 gives
// index 1, a length of 254. A disabled channel ignores the load.
void apu_length_load(int channel, uint8_t value) {
    ApuLength& l = apu.len[channel];
    if (!l.enabled) return;
    l.reload_pending = 1;
    l.reload_value = length_table[value >> 3];
}

static void write_status(uint8_t value) {
    apu.dmc_enable = (value >> 4) & 1;
    for (int c = 0; c < 4; c++) {
        apu.len[c].enabled = (value >> c) & 1;
        // Turning a channel off empties its counter at once, whereas the DMC's change waits for
        // the delay set below.
        if (!apu.len[c].enabled) apu.len[c].counter = 0;
    }
    // When this runs out, apu_step_full copies dmc_enable into dmc_playing and, if it is off,
    // drops the remaining sample bytes.
    apu.dmc_enable_delay = apu.put ? 3 : 4;
    // A sample still in progress is not restarted by another enable write; it starts from the
    // stored address only when no bytes are left.
    if (apu.dmc_enable && apu.dmc_bytes == 0) {
        apu.dmc_addr = apu.dmc_sample_addr;
        apu.dmc_bytes = apu.dmc_sample_len;
        // A silent output unit needs its own start for the first fetch. Otherwise the next byte
        // boundary in dmc_output_step requests it.
        if (apu.dmc_silent) apu.dmc_start_delay = 2;
    }
    apu.dmc_irq = 0;
    if (apu.dmc_enable) {
        // An enable at one of these two timer positions arms an abort that dmc_output_step picks
        // up at the next byte boundary, even if no bytes are left by then.
        if ((!apu.put && apu.dmc_timer == 10) || (apu.put && apu.dmc_timer == 8))
            apu.implicit_abort_armed = 1;
    } else {
        // Turning off around a timer expiry takes longer: 6 steps instead of 4 when the timer is
        // about to expire, and 5 instead of 3 when it has just been reloaded.
        if (!apu.put && apu.dmc_timer == 2)
            apu.dmc_enable_delay = 6;
        else if (apu.put && apu.dmc_timer == apu.dmc_rate)
            apu.dmc_enable_delay = 5;
    }
}

void apu_write(uint16_t address, uint8_t value) {
    if (address == 0x4016) {
        apu_pads_strobe(value);  // the ports alone: the steps ahead stay quiet
        return;
    }
    apu_mark_mix();
    // The raw bytes are kept because envelopes, sweeps, the linear counter and the halt flags read
    // them when they are clocked; the cases below handle just the immediate effects.
    if (address >= 0x4000 && address <= 0x400F) apu.reg[address & 15] = value;
    switch (address) {
    case 0x4001:
    case 0x4005:
        // Bit 2 of the address selects the pulse channel: 0x4001 gives 0 and 0x4005 gives 1.
        apu.pulse[(address >> 2) & 1].sweep_reload = 1;
        break;
    case 0x4002:
    case 0x4006: {
        ApuPulse& p = apu.pulse[(address >> 2) & 1];
        p.period = (uint16_t)((p.period & 0x700) | value);
        break;
    }
    case 0x4003:
    case 0x4007: {
        int ch = (address >> 2) & 1;
        ApuPulse& p = apu.pulse[ch];
        apu_length_load(ch, value);
        // Replaces the upper three bits of the 11-bit period: 0x0FD with a written 0x02 becomes
        // 0x2FD. The other five bits of the value were the length index.
        p.period = (uint16_t)((p.period & 0xFF) | (value & 7) << 8);
        p.step = 0;
        p.env_start = 1;
        break;
    }
    case 0x400A:
        apu.tri.period = (uint16_t)((apu.tri.period & 0x700) | value);
        break;
    case 0x400B:
        apu_length_load(2, value);
        apu.tri.linear_reload = 1;
        apu.tri.period = (uint16_t)((apu.tri.period & 0xFF) | (value & 7) << 8);
        break;
    case 0x400E:
        apu.noise.period = apu_noise_period(value & 15);
        break;
    case 0x400F:
        apu_length_load(3, value);
        apu.noise.env_start = 1;
        break;
    case 0x4010:
        apu.dmc_irq_enable = value >> 7;
        apu.dmc_loop = (value >> 6) & 1;
        apu.dmc_rate = apu_dmc_rate(value & 15);
        // Clearing the enable bit also withdraws an interrupt that is already pending.
        if (!(value & 0x80)) apu.dmc_irq = 0;
        break;
    case 0x4011:
        apu.dmc_level = value & 0x7F;
        break;
    case 0x4012:
        apu.dmc_sample_addr = (uint16_t)(0xC000 + 64 * value);
        break;
    case 0x4013:
        // Runs from 1 byte for value 0 to 4081 for 255, so a started sample has at least one byte.
        apu.dmc_sample_len = (uint16_t)(16 * value + 1);
        break;
    case 0x4014:
        apu.oam_dma = 1;
        apu.oam_dma_first = 1;
        apu.oam_dma_index = 0;
        apu.oam_dma_page = value;
        break;
    case 0x4015:
        write_status(value);
        break;
    case 0x4017:
        apu.five_step = value >> 7;
        apu.irq_inhibit = (value >> 6) & 1;
        // Selecting the five-step sequence clocks envelopes and lengths in the next full step,
        // without waiting for the counter.
        if (value & 0x80) apu.quarter = apu.half = 1;
        if (value & 0x40) apu.frame_irq = apu.frame_irq_out = 0;
        // The counter goes on during the delay. With 3 stored, the fourth full step brings it
        // below zero and sets the counter to 1; with 4 it is the fifth.
        apu.reset_delay = apu.put ? 3 : 4;
        break;
    default:
        break;
    }
}

// Settles owed steps first, since the length counters and interrupt flags may lag. Bit 5 has no
// source in the unit and comes from the internal bus.
uint8_t apu_read_status() {
    apu_sync();
    uint8_t v = (uint8_t)(apu.dmc_irq << 7 | apu.frame_irq << 6 | (hw.internal_bus & 0x20));
    if (apu.dmc_bytes > 0 && apu.dmc_enable) v |= 0x10;
    for (int c = 0; c < 4; c++)
        if (apu.len[c].counter) v |= (uint8_t)(1 << c);
    // The flag was already copied into the result; the clearing itself waits for the next put step
    // in apu_step_full.
    apu.frame_irq_clear = 1;
    apu_touch();
    hw.internal_bus = v;
    return v;
}

// [SECTION] DMC output

// DMC output unit, run on get cycles.
static void dmc_output_step() {
    // Called on get steps, which are every second step, so the timer falls by 2 at a time.
    if (apu.dmc_timer <= 2) {
        apu.dmc_timer = apu.dmc_rate;
        if (!apu.dmc_out_silent) {
            apu_mark_mix();
            if (apu.dmc_shifter & 1) {
                // The limits here and below keep the level within 0 to 127: a change that would
                // pass an end is dropped, not clamped.
                if (apu.dmc_level <= 125) apu.dmc_level += 2;
            } else if (apu.dmc_level >= 2) {
                apu.dmc_level -= 2;
            }
        }
        apu.dmc_shifter >>= 1;
        if (--apu.dmc_bits == 0) {
            apu.dmc_bits = 8;
            // Decided before the buffer is taken: a missing byte silences the next eight bits,
            // while the countdown goes on.
            apu.dmc_out_silent = !apu.dmc_have_buffer;
            if (apu.dmc_have_buffer) {
                apu.dmc_shifter = apu.dmc_buffer;
                apu.dmc_have_buffer = 0;
            }
            if (apu.dmc_bytes > 0 || apu.implicit_abort_armed) {
                // No new fetch is requested while one is running or while the cooldown stands at
                // 2.
                if (!apu.dmc_dma && apu.dmc_dma_cooldown != 2) apu.dmc_dma = apu.dmc_dma_halt = 1;
                if (apu.implicit_abort_armed) {
                    apu.implicit_abort = 1;
                    apu.implicit_abort_armed = 0;
                }
                apu.dmc_silent = 0;
            } else {
                apu.dmc_silent = 1;
            }
        }
    } else {
        apu.dmc_timer -= 2;
    }
    // Falls by 2 for the same reason as the timer, and an odd 1 goes to 0 without wrapping.
    if (apu.dmc_dma_cooldown) apu.dmc_dma_cooldown = apu.dmc_dma_cooldown >= 2 ? apu.dmc_dma_cooldown - 2 : 0;
}

// The output unit with nothing to play: no sample byte buffered or left, no
// abort armed, silent output. Its expiries then only reload the timer, shift
// the empty shifter and count the bits, so quiet steps pass over them.
static bool dmc_idle() {
    // The range check on the bit count protects the modulo arithmetic of dmc_idle_run, which
    // relies on 1 to 8.
    return apu.dmc_out_silent && !apu.dmc_have_buffer && !apu.dmc_bytes && !apu.implicit_abort_armed &&
           apu.dmc_bits >= 1 && apu.dmc_bits <= 8;
}

void apu_dmc_quiet_expire() { dmc_output_step(); }

// `gets` get steps of the idle output unit at once.
static void dmc_idle_run(uint32_t gets) {
    // Gives the same result as repeated dmc_output_step calls, but without a loop. A timer of 10
    // passes 8, 6, 4 and 2 and expires on the fifth get step, as (10 - 1) / 2 + 1 says. A unit
    // that is not idle may come here only if its timer does not expire within these steps, because
    // past that point no sample bits are played.
    const uint32_t t = apu.dmc_timer, rate = apu.dmc_rate;
    const uint32_t first = (t > 2 ? (t - 1) / 2 : 0) + 1;  // get step of the first expiry
    if (gets < first) {
        apu.dmc_timer = (uint16_t)(t - 2 * gets);
        return;
    }
    // Get steps between expiries: a rate of 428 gives 213 + 1 = 214.
    const uint32_t every = (rate > 2 ? (rate - 1) / 2 : 0) + 1;
    const uint32_t n = 1 + (gets - first) / every;
    apu.dmc_timer = (uint16_t)(rate - 2 * ((gets - first) % every));
    // Eight or more shifts empty the byte; testing for this also avoids a shift count beyond the
    // width of int.
    apu.dmc_shifter = n >= 8 ? 0 : (uint8_t)(apu.dmc_shifter >> n);
    const uint32_t b = apu.dmc_bits;
    if (n >= b) apu.dmc_silent = 1;
    // Wraps from 1 back to 8. With 3 bits left and 5 expiries the count runs 2, 1, 8, 7, 6, and
    // the formula gives (3 + 7 - 5) % 8 + 1 = 6.
    apu.dmc_bits = (uint8_t)((b + 7 - n % 8) % 8 + 1);
}

// [SECTION] Frame counter clocks

static void clock_envelope(uint8_t& start, uint8_t& divider, uint8_t& decay, uint8_t reg) {
    // A pending start wins over the divider. Otherwise the decay falls once per period plus one
    // clocks, so a period of 3 means every fourth quarter clock. At zero it stays there unless bit
    // 5 makes it loop to 15.
    if (start) {
        start = 0;
        decay = 15;
        divider = reg & 15;
    } else if (divider) {
        divider--;
    } else {
        divider = reg & 15;
        if (decay)
            decay--;
        else if (reg & 0x20)
            decay = 15;
    }
}

static void quarter_clock() {
    for (int c = 0; c < 2; c++) {
        ApuPulse& p = apu.pulse[c];
        clock_envelope(p.env_start, p.env_divider, p.env_decay, apu.reg[c * 4]);
    }
    clock_envelope(apu.noise.env_start, apu.noise.env_divider, apu.noise.env_decay, apu.reg[12]);
    if (apu.tri.linear_reload)
        apu.tri.linear = apu.reg[8] & 0x7F;
    else if (apu.tri.linear)
        apu.tri.linear--;
    // While bit 7 is set the reload flag survives, so the linear counter is refilled at each
    // quarter clock and does not run down.
    if (!(apu.reg[8] & 0x80)) apu.tri.linear_reload = 0;
}

int apu_sweep_target(int channel) {
    const ApuPulse& p = apu.pulse[channel];
    uint8_t r = apu.reg[channel * 4 + 1];
    int delta = p.period >> (r & 7);
    // The first pulse channel subtracts one more than the second. With period 256 and shift 1 the
    // target is 127 for channel 0, 128 for channel 1, and 384 for either when sweeping up.
    if (r & 8) {
        int t = p.period - delta - (channel == 0 ? 1 : 0);
        return t < 0 ? 0 : t;
    }
    return p.period + delta;
}

static void half_clock_sweeps() {
    for (int c = 0; c < 2; c++) {
        ApuPulse& p = apu.pulse[c];
        uint8_t r = apu.reg[c * 4 + 1];
        if (p.sweep_divider == 0) {
            int target = apu_sweep_target(c);
            // A shift of zero, a cleared enable bit, a period below 8 or a target above 0x7FF
            // leaves the period alone, but the divider is reloaded all the same.
            if ((r & 7) && (r & 0x80) && p.period >= 8 && target <= 0x7FF) p.period = (uint16_t)target;
            p.sweep_reload = 0;
            p.sweep_divider = (r >> 4) & 7;
        } else if (p.sweep_reload) {
            p.sweep_reload = 0;
            p.sweep_divider = (r >> 4) & 7;
        } else {
            p.sweep_divider--;
        }
    }
}

static void length_update() {
    for (int c = 0; c < 4; c++) {
        ApuLength& l = apu.len[c];
        // Without a half-frame clock in this step a pending load simply takes effect and nothing
        // is counted down.
        if (!apu.half) {
            if (l.reload_pending) {
                l.counter = l.reload_value;
                l.reload_pending = 0;
            }
            continue;
        }
        if (l.reload_pending) {
            // A load that meets the clock wins only on an empty counter, and that counter is not
            // decremented in this step.
            if (l.counter == 0) {
                l.counter = l.reload_value;  // stays pending into the next step
                continue;
            }
            l.reload_pending = 0;  // lost against the clock
        }
        if (!l.enabled)
            l.counter = 0;
        else if (l.counter && !l.halt)
            l.counter--;
    }
}

static void frame_counter_step() {
    // Counts down a restart requested by a write to 0x4017; a negative value means none is
    // pending.
    if (apu.reset_delay >= 0) {
        apu.reset_delay--;
        if (apu.reset_delay < 0)
            apu.counter = 1;
        else
            apu.counter++;
    } else {
        apu.counter++;
    }
    const bool pal = mach_extras.region != 0;
    const uint16_t q1 = pal ? 8313 : 7457, q2 = pal ? 16627 : 14913, q3 = pal ? 24939 : 22371;
    const uint16_t c = apu.counter;
    if (c == q1 || c == q3) {
        apu.quarter = 1;
    } else if (c == q2) {
        apu.quarter = apu.half = 1;
    } else if (!apu.five_step) {
        const uint16_t f0 = pal ? 33252 : 29828;
        // The flag is raised on three steps in a row. With interrupts inhibited it still appears
        // on the first two and drops on the third, and frame_irq_out is not set. The third step
        // also zeroes the counter, so an NTSC four-step frame takes 29830 steps.
        if (c == f0) {
            apu.frame_irq = 1;
        } else if (c == f0 + 1) {
            apu.quarter = apu.half = 1;
            apu.frame_irq = 1;
            if (!apu.irq_inhibit) apu.frame_irq_out = 1;
        } else if (c == f0 + 2) {
            apu.frame_irq = !apu.irq_inhibit;
            if (!apu.irq_inhibit) apu.frame_irq_out = 1;
            apu.counter = 0;
        }
    } else {
        const uint16_t f5 = pal ? 41565 : 37281;
        if (c == f5) {
            apu.quarter = apu.half = 1;
        } else if (c == f5 + 1) {
            apu.counter = 0;
        }
    }
}

// Steps left until a full step is needed; while it is above zero, apu_step_slow takes its short
// path.
uint32_t apu_quiet_steps;
bool apu_quiet_step_path = true;

// [SECTION] Stepping

// Steps from the frame counter's value to the last one before its next event.
static uint32_t steps_before_event(uint16_t c) {
    // An NTSC counter at 7400 returns 56: those steps reach 7456, and the next one has to be full
    // because it hits the event at 7457. The tables repeat the numbers of frame_counter_step and
    // must change together with them.
    const bool pal = mach_extras.region != 0;
    static const uint16_t four[2][6] = {{7457, 14913, 22371, 29828, 29829, 29830},
                                        {8313, 16627, 24939, 33252, 33253, 33254}};
    // This sequence has one event fewer, so 0xFFFF fills the last place.
    static const uint16_t five[2][6] = {{7457, 14913, 22371, 37281, 37282, 0xFFFF},
                                        {8313, 16627, 24939, 41565, 41566, 0xFFFF}};
    const uint16_t* ev = apu.five_step ? five[pal] : four[pal];
    for (int i = 0; i < 6; i++)
        if (ev[i] > c) return (uint32_t)(ev[i] - c - 1);
    return 0xFFFFu - c;  // past the last event: count up to the wrap in full steps
}

// After a full step: how many following steps only count.
static uint32_t quiet_steps_ahead() {
    if (!apu_quiet_step_path) return 0;
    // These delays and flags are worked off by full steps, so a quiet step would leave them
    // standing.
    if (apu.frame_irq_clear | apu.dmc_start_delay | apu.dmc_enable_delay | apu.dmc_dma_cooldown) return 0;
    if (apu.reset_delay >= 0 || apu.quarter || apu.half) return 0;
    if (apu.len[0].reload_pending | apu.len[1].reload_pending | apu.len[2].reload_pending |
        apu.len[3].reload_pending)
        return 0;
    const uint32_t fc = steps_before_event(apu.counter);
    if (dmc_idle()) return fc;
    // Get steps whose DMC timer only counts down, then steps until the first
    // get step that expires it (apu.put is already the next step's parity).
    const uint32_t t = apu.dmc_timer;
    // With a timer of 10, four get steps just count down. If a get step comes next, that makes 8
    // quiet steps and the ninth expires the timer; if a put step comes next, it makes 9.
    const uint32_t gets = t > 2 ? (t - 1) / 2 : 0;
    const uint32_t dmc = 2 * gets + apu.put;
    return dmc < fc ? dmc : fc;
}

// The ports in a quiet step, by the full rules.
void apu_pads_quiet_step() {
    apu_pads_shift_step();
    if (!apu.put) apu_pads_reload();
    apu_pads_owed = !apu_pads_idle();
}

void apu_step_full() {
    apu_pads_shift_step();
    if (apu.put) {
        if (apu.frame_irq_clear) {
            apu.frame_irq_clear = 0;
            apu.frame_irq_out = 0;
            apu.frame_irq = 0;
        }
        // Counted on put steps alone, so a delay of 2 spans two put steps. If a fetch is already
        // running, no second one is requested.
        if (apu.dmc_start_delay && --apu.dmc_start_delay == 0 && !apu.dmc_dma) {
            apu.dmc_dma = apu.dmc_dma_halt = 1;
            apu.dmc_silent = 0;
        }
    } else {
        apu_pads_reload();
        dmc_output_step();
    }
    if (apu.dmc_enable_delay && --apu.dmc_enable_delay == 0) {
        apu.dmc_playing = apu.dmc_enable;
        if (!apu.dmc_playing) apu.dmc_bytes = 0;
    }
    // Runs before the quarter and half flags are tested, so an event reached in this step is also
    // clocked in this step.
    frame_counter_step();
    if (apu.quarter) {
        apu.quarter = 0;
        // With output off the flag is still consumed but envelopes stand still. Length counters
        // below run regardless, because the status read reports them.
        if (apu_out.on) {
            quarter_clock();
            apu_mark_mix();
        }
    }
    if (apu.half && apu_out.on) {
        half_clock_sweeps();
        apu_mark_mix();
    }
    if (apu.half || apu.len[0].reload_pending || apu.len[1].reload_pending ||
        apu.len[2].reload_pending || apu.len[3].reload_pending) {
        length_update();
        apu_mark_mix();
    }
    // Cleared after length_update, which reads the flag to tell a clock from a plain load.
    apu.half = 0;
    // Halt bits are latched after the length clock, so one written just before a half-frame clock
    // takes effect from the following step.
    apu.len[0].halt = (apu.reg[0] >> 5) & 1;
    apu.len[1].halt = (apu.reg[4] >> 5) & 1;
    apu.len[2].halt = apu.reg[8] >> 7;
    apu.len[3].halt = (apu.reg[12] >> 5) & 1;
    if (apu_out.on) apu_audio_output_inline();
    apu.put ^= 1;
    apu_pads_owed = !apu_pads_idle();
    // Has to follow the flip of apu.put, since quiet_steps_ahead expects the parity of the next
    // step.
    apu_quiet_steps = quiet_steps_ahead();
}

// Steps of the open batch not yet taken; apu_lazy_len minus this is the number of steps owed.
uint32_t apu_lazy_left;
uint32_t apu_lazy_len;
bool apu_lazy_path = true;
uint8_t apu_lazy_wake;

// Catches up the steps owed by the open batch, all quiet steps with quiet
// output cycles and no sample completed, and closes the batch. A batch
// closed early (a board register write, an audio read) may open again
// after the next step.
void apu_lazy_settle() {
    const uint32_t k = apu_lazy_len - apu_lazy_left;
    apu_pads_catch_up(k);
    apu_lazy_len = apu_lazy_left = 0;
    apu_pads_done = 0;
    apu_lazy_wake = apu_lazy_path;
    if (!k) return;
    apu_quiet_steps -= k;
    apu.counter = (uint16_t)(apu.counter + k);
    // Get steps among the owed ones: five steps starting on put contain 2, and five starting on
    // get contain 3.
    const uint32_t gets = apu.put ? k / 2 : (k + 1) / 2;  // apu.put: parity of the first owed step
    dmc_idle_run(gets);  // the unit is idle, or its timer does not expire in these steps
    if (apu_out.on) apu_audio_catch_up(k, gets);
    // Flipped last, because the get count above needs the parity of the first owed step; an even
    // number of steps leaves it unchanged.
    apu.put ^= (uint8_t)(k & 1);
}

// After a step: opens a batch over the quiet steps ahead when no sample
// fetch is pending and the output stage can take them in one go. Sprite DMA
// runs inside a batch (its get/put rhythm counts the owed steps).
void apu_lazy_open() {
    apu_lazy_wake = 0;
    uint32_t b = apu_quiet_steps;
    if (!apu_lazy_path || bus_full_paths || b < 2 || apu.dmc_dma) return;
    if (apu_out.on) b = apu_audio_batch_limit(b);
    // Checked again because the output stage may have shortened the batch, and a batch of fewer
    // than two steps is not opened.
    if (b < 2) return;
    apu_lazy_len = apu_lazy_left = b;
}

void apu_step_slow() {
    // Settles an open batch first, so the quiet count, the counter and the parity tested below are
    // current.
    apu_sync();
    if (apu_quiet_steps) {
        apu_quiet_steps--;
        apu.counter++;
        if (!apu.put) apu_dmc_quiet_get();
        if (apu_pads_owed) apu_pads_quiet_step();
        if (apu_out.on) apu_audio_output_inline();
        apu.put ^= 1;
    } else {
        apu_step_full();
    }
    apu_lazy_open();
}

void apu_step() {
    apu_step_inline();
    // Settles what the inline step may have left owed, so callers of this function see current
    // state.
    apu_sync();
}

void apu_span(uint32_t count) {
    // Stepping count times is the reference result; spans never open in
    // this build, so no bulk path is kept.
    for (uint32_t i = 0; i < count; i++) apu_step();
}
