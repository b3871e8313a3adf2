// Per-cycle part of the audio output stage (channel timers, cached mix,
// accumulation), inlined into the APU step; the rare work stays out of line.
#pragma once
#include "machine/apu.h"
#include "machine/cart.h"

void apu_audio_mix_update();
void apu_audio_sample_done();

// Boards whose cart_audio_sample can be nonzero: 5, 19, 20, 24, 26, 69, 85.
inline bool apu_board_has_sound(uint16_t mapper) {
    if (mapper < 64) return ((1ull << 5 | 1ull << 19 | 1ull << 20 | 1ull << 24 | 1ull << 26) >> mapper) & 1;
    return mapper == 69 || mapper == 85;
}

inline void apu_audio_output_inline() {
    AudioOut& o = apu_out;
    if (!apu.put) {
        for (int c = 0; c < 2; c++) {
            ApuPulse& p = apu.pulse[c];
            if (p.timer == 0) {
                p.timer = p.period;
                p.step = (p.step + 1) & 7;
                if (apu.len[c].counter && p.period >= 8) o.mix_changed = 1;
            } else {
                p.timer--;
            }
        }
    }
    ApuNoise& n = apu.noise;
    if (n.timer == 0) {
        n.timer = (uint16_t)(n.period - 1);
        unsigned s = n.shift;
        unsigned fb = (s ^ (s >> ((apu.reg[14] & 0x80) ? 6 : 1))) & 1;
        n.shift = (uint16_t)(fb << 14 | s >> 1);
        if (apu.len[3].counter) o.mix_changed = 1;
    } else {
        n.timer--;
    }
    // The triangle level follows its step (which moves only on a reload) and
    // its period (changed only by writes or state access, which mark the mix).
    ApuTriangle& t = apu.tri;
    bool tri_moved = o.mix_changed;
    if (t.timer == 0) {
        t.timer = t.period;
        if (apu.len[2].counter && t.linear) {
            t.step = (t.step + 1) & 31;
            tri_moved = true;
        }
    } else {
        t.timer--;
    }
    if (tri_moved && t.period >= 2) {
        uint8_t level = t.step >= 16 ? (uint8_t)(t.step - 16) : (uint8_t)(15 - t.step);
        if (level != t.output) {
            t.output = level;
            o.mix_changed = 1;
        }
    }
    if (__builtin_expect(o.mix_changed || apu.dmc_level != o.cached_dmc, 0)) apu_audio_mix_update();
    double v = o.mix;
    if (apu_board_has_sound(cart.mapper)) v += cart_audio_sample();
    o.accum += v;
    o.count++;
    o.phase += 1.0;
    if (__builtin_expect(o.phase >= o.cycles_per_sample, 0)) apu_audio_sample_done();
}
