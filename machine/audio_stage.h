// Per-cycle part of the audio output stage (channel timers, cached mix,
// accumulation), inlined into the APU step; the rare work stays out of line.
#pragma once
#include "machine/apu.h"
#include "machine/cart.h"

void apu_audio_mix_update();
void apu_audio_sample_done();

void apu_audio_timers_full();
extern bool apu_audio_quiet_path;  // off: every cycle takes the full timer path

inline void apu_audio_output_inline() {
    AudioOut& o = apu_out;
    if (o.quiet_cycles) {
        // No audible channel changes its level in this cycle: the timers run
        // by the same rules, without the mix bookkeeping.
        o.quiet_cycles--;
        if (!apu.put) {
            for (int c = 0; c < 2; c++) {
                ApuPulse& p = apu.pulse[c];
                if (p.timer) {
                    p.timer--;
                } else {
                    p.timer = p.period;
                    p.step = (p.step + 1) & 7;
                }
            }
        }
        ApuNoise& n = apu.noise;
        if (n.timer) {
            n.timer--;
        } else {
            n.timer = (uint16_t)(n.period - 1);
            unsigned sr = n.shift;
            n.shift = (uint16_t)(((sr ^ (sr >> ((apu.reg[14] & 0x80) ? 6 : 1))) & 1) << 14 | sr >> 1);
        }
        ApuTriangle& t = apu.tri;
        if (t.timer) {
            t.timer--;
        } else {
            t.timer = t.period;
            t.step = (t.step + o.tri_dec) & 31;
        }
    } else {
        apu_audio_timers_full();
    }
    double v = o.mix;
    if (o.board_sound) v += cart_audio_sample();
    o.accum += v;
    o.count++;
    o.phase += 1.0;
    if (__builtin_expect(o.phase >= o.cycles_per_sample, 0)) apu_audio_sample_done();
}
