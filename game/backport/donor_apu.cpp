// Donor sound engine: the private APU (register writes, frame sequencer,
// per-sample rendering and the nonlinear mix).
#include "game/backport/donor_sound.h"
#include <cstring>

namespace {

// Turns register writes into samples from two pulse channels, a triangle and a noise channel.
// donor_snd_apu_write decodes a write into fields of the DonorSoundApu it is given,
// donor_snd_frame_clock steps the slow counters in those fields, and donor_snd_render advances the
// channel timers and mixes one sample from the result. No state is kept outside that struct, so
// the caller decides how writes, clocks and samples interleave. A fresh struct needs
// donor_snd_apu_reset first, since a noise shift register of zero would stay zero.
const uint8_t kLength[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                             12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};
// The row is the duty field and the column the pulse position, so both must stay in range: 0 to 3
// and 0 to 7.
const uint8_t kDuty[4][8] = {
    {0, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 1, 1, 1, 1}};
const uint16_t kNoisePeriod[16] = {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068};
const int kCyclesPerSample = 37;  // 1789772.5 / 48000, whole part

// A pending start restarts the decay at 15 and uses up this clock. After that the decay drops once
// every volume + 1 clocks, because the divider counts from volume down through 0; with volume 2
// that is every third clock. At 0 it stays there, or wraps to 15 when loop is set.
void envelope_clock(uint32_t* start, uint32_t* decay, uint32_t* divider, uint32_t volume, uint32_t loop) {
    if (*start) {
        *start = 0;
        *decay = 15;
        *divider = volume;
    } else if (*divider == 0) {
        *divider = volume;
        if (*decay)
            (*decay)--;
        else if (loop)
            *decay = 15;
    } else {
        (*divider)--;
    }
}

void length_clock(uint32_t* length, uint32_t halt) {
    if (*length && !halt) (*length)--;
}

void sweep_clock(DonorPulse* p, int channel) {
    bool zero = p->sweep_divider == 0;
    // The period moves before the divider is reloaded, so a pending reload does not suppress a
    // change that is due on this clock.
    if (zero && p->sweep_enabled && p->sweep_shift && p->period > 7) {
        uint32_t target = donor_snd_sweep_target(p, channel);
        if (target <= 2047) p->period = target;
    }
    if (zero || p->sweep_reload) {
        p->sweep_divider = p->sweep_period;
        p->sweep_reload = 0;
    } else {
        p->sweep_divider--;
    }
}

uint32_t pulse_output(const DonorPulse* p, int channel) {
    // The sweep target silences the pulse even while the sweep is disabled. With period 1024,
    // shift 0 and no negate the target is 2048, so the output is 0.
    if (!p->length || p->period <= 7 || donor_snd_sweep_target(p, channel) > 2047) return 0;
    if (!kDuty[p->duty][p->position]) return 0;
    return p->constant_volume ? p->volume : p->decay;
}

void pulse_write(DonorPulse* p, int reg, uint8_t v) {
    switch (reg) {
    case 0:
        p->duty = v >> 6;
        p->halt = p->loop = (v >> 5) & 1;
        p->constant_volume = (v >> 4) & 1;
        p->volume = v & 15;
        break;
    case 1:
        p->sweep_enabled = v >> 7;
        p->sweep_period = (v >> 4) & 7;
        p->sweep_negate = (v >> 3) & 1;
        p->sweep_shift = v & 7;
        p->sweep_reload = 1;
        break;
    case 2: p->period = (p->period & 0x700) | v; break;
    default:
        // This register carries two things: the low three bits become period bits 8 to 10 and the
        // top five index kLength. Writing 0x0B sets the period's high part to 0x300 and, if the
        // channel is enabled, the length to 254.
        p->period = (p->period & 0xFF) | (uint32_t)(v & 7) << 8;
        if (p->enabled) p->length = kLength[v >> 3];
        p->position = 0;
        p->start = 1;
        break;
    }
}

}  // namespace

uint32_t donor_snd_sweep_target(const DonorPulse* p, int channel) {
    uint32_t change = p->period >> p->sweep_shift;
    if (!p->sweep_negate) return p->period + change;
    // Channel 0 subtracts one more than channel 1. Period 256 with shift 1 goes to 127 on channel
    // 0 and to 128 on channel 1.
    uint32_t lower = change + (channel == 0 ? 1 : 0);
    return lower > p->period ? 0 : p->period - lower;
}

void donor_snd_apu_reset(DonorSoundApu* apu) {
    memset(apu, 0, sizeof *apu);
    apu->noise.shift = 1;
    apu->noise.period = 4;
}

void donor_snd_apu_write(DonorSoundApu* apu, uint16_t address, uint8_t v) {
    DonorTriangle& t = apu->triangle;
    DonorNoise& n = apu->noise;
    if (address >= 0x4000 && address <= 0x4007) {
        pulse_write(&apu->pulse[(address >> 2) & 1], address & 3, v);
        return;
    }
    switch (address) {
    case 0x4008:
        t.control = t.halt = v >> 7;
        t.linear_value = v & 0x7F;
        break;
    case 0x400A: t.period = (t.period & 0x700) | v; break;
    case 0x400B:
        t.period = (t.period & 0xFF) | (uint32_t)(v & 7) << 8;
        if (t.enabled) t.length = kLength[v >> 3];
        t.linear_reload = 1;
        break;
    case 0x400C:
        n.halt = n.loop = (v >> 5) & 1;
        n.constant_volume = (v >> 4) & 1;
        n.volume = v & 15;
        break;
    case 0x400E:
        n.mode = v >> 7;
        n.period = kNoisePeriod[v & 15];
        break;
    case 0x400F:
        if (n.enabled) n.length = kLength[v >> 3];
        n.start = 1;
        break;
    case 0x4015: {
        uint32_t* enabled[4] = {&apu->pulse[0].enabled, &apu->pulse[1].enabled, &t.enabled, &n.enabled};
        uint32_t* length[4] = {&apu->pulse[0].length, &apu->pulse[1].length, &t.length, &n.length};
        for (int i = 0; i < 4; i++) {
            *enabled[i] = (v >> i) & 1;
            // Disabling a channel drops its length at once, and enabling it does not bring the
            // length back; that takes a later write to the channel's length register.
            if (!*enabled[i]) *length[i] = 0;
        }
        break;
    }
    default: break;
    }
}

void donor_snd_frame_clock(DonorSoundApu* apu, bool half) {
    for (DonorPulse& p : apu->pulse) envelope_clock(&p.start, &p.decay, &p.divider, p.volume, p.loop);
    DonorNoise& n = apu->noise;
    envelope_clock(&n.start, &n.decay, &n.divider, n.volume, n.loop);
    DonorTriangle& t = apu->triangle;
    if (t.linear_reload)
        t.linear = t.linear_value;
    else if (t.linear)
        t.linear--;
    // While control is set the reload request stays pending, so the linear counter is refilled on
    // each clock instead of running down.
    if (!t.control) t.linear_reload = 0;
    if (!half) return;
    for (int i = 0; i < 2; i++) {
        length_clock(&apu->pulse[i].length, apu->pulse[i].halt);
        sweep_clock(&apu->pulse[i], i);
    }
    length_clock(&t.length, t.halt);
    length_clock(&n.length, n.halt);
}

double donor_snd_render(DonorSoundApu* apu) {
    DonorTriangle& t = apu->triangle;
    DonorNoise& n = apu->noise;
    for (int cycle = 0; cycle < kCyclesPerSample; cycle++) {
        if (!(cycle & 1))
            for (DonorPulse& p : apu->pulse) {
                if (p.timer == 0) {
                    p.timer = p.period;
                    p.position = (p.position + 1) & 7;
                } else {
                    p.timer--;
                }
            }
        if (n.timer == 0) {
            // The new bit 14 is bit 0 XOR bit 1, or bit 0 XOR bit 6 in the other mode, which keeps
            // the register within 15 bits.
            uint32_t feedback = (n.shift ^ (n.shift >> (n.mode ? 6 : 1))) & 1;
            n.shift = (n.shift >> 1) | feedback << 14;
            n.timer = n.period ? n.period - 1 : 0;
        } else {
            n.timer--;
        }
        if (t.timer == 0) {
            t.timer = t.period;
            if (t.length && t.linear) t.step = (t.step + 1) & 31;
        } else {
            t.timer--;
        }
    }
    uint32_t p1 = pulse_output(&apu->pulse[0], 0), p2 = pulse_output(&apu->pulse[1], 1);
    // The 32 steps fall from 15 to 0 and climb back to 15. Periods below 2 give silence.
    uint32_t tri = t.period < 2 ? 0 : t.step < 16 ? 15 - t.step : t.step - 16;
    uint32_t noise = n.length && !(n.shift & 1) ? (n.constant_volume ? n.volume : n.decay) : 0;
    // The test for a zero sum avoids a division by zero. Two pulses at 15 give 95.88 / (8128 / 30
    // + 100), about 0.258.
    double level = p1 + p2 ? 95.88 / (8128.0 / (p1 + p2) + 100.0) : 0.0;
    if (tri + noise) level += 159.79 / (1.0 / (tri / 8227.0 + noise / 12241.0) + 100.0);
    return level;
}
