// MMC5 expansion sound: the two pulses' timers, length counters and
// envelopes clocked on M2, the same over many cycles at once (the board's
// late work), the output level and how long it holds.
#include "machine/boards/mmc5_audio.h"
#include "machine/boards/boards.h"

namespace {

// M2 clocks from one length and envelope clock to the next.
constexpr uint32_t kFrameClocks = 7457;

Mmc5Regs& m5() { return cart.regs.mmc5; }

// M2 clocks up to and with the next length and envelope clock, the divider
// standing at div (a loaded state may hold any value; 65535 wraps to 0).
uint32_t clocks_to_frame(uint16_t div) {
    if (div < kFrameClocks) return kFrameClocks - div;
    return div == 0xFFFF ? kFrameClocks + 1 : 1;
}

void envelope_clock(Mmc5Pulse& p) {
    const uint8_t vol = p.r[0] & 15;
    if (p.env_start) {
        p.env_start = 0;
        p.env_divider = vol;
        p.env_level = 15;
    } else if (p.env_divider) {
        p.env_divider--;
    } else {
        p.env_divider = vol;
        if (p.env_level) p.env_level--;
        else if (p.r[0] & 0x20) p.env_level = 15;
    }
}

// The length and envelope clock of both pulses.
void frame_clock() {
    for (Mmc5Pulse& p : m5().pulse) {
        if (p.length && !(p.r[0] & 0x20)) p.length--;
        envelope_clock(p);
    }
}

// The timer reload of a pulse: its sequence steps every reload + 1 clocks.
uint32_t pulse_reload(const Mmc5Pulse& p) { return ((((p.r[3] & 7u) << 8) | p.r[2]) * 2) + 1; }

const uint8_t kDuty[4] = {0x02, 0x06, 0x1E, 0xF9};

unsigned duty_bit(const Mmc5Pulse& p, unsigned step) { return (kDuty[p.r[0] >> 6] >> (step & 7)) & 1; }

unsigned pulse_level(const Mmc5Pulse& p) {
    if (!p.length || !duty_bit(p, p.step)) return 0;
    return (p.r[0] & 0x10) ? (p.r[0] & 15u) : p.env_level;
}

}  // namespace

void mmc5_audio_clock() {
    Mmc5Regs& m = m5();
    if (++m.frame_div >= kFrameClocks) {
        m.frame_div = 0;
        frame_clock();
    }
    for (Mmc5Pulse& p : m.pulse) {
        if (p.timer == 0) {
            p.timer = (uint16_t)pulse_reload(p);
            p.step = (p.step + 1) & 7;
        } else {
            p.timer--;
        }
    }
}

void mmc5_audio_run(uint32_t n) {
    Mmc5Regs& m = m5();
    // The length and envelope clocks fall where the divider reaches its end;
    // the pulse timers do not depend on them.
    for (uint32_t left = n;;) {
        const uint32_t to_clock = clocks_to_frame(m.frame_div);
        if (left < to_clock) {
            m.frame_div = (uint16_t)(m.frame_div + left);
            break;
        }
        left -= to_clock;
        m.frame_div = 0;
        frame_clock();
    }
    for (Mmc5Pulse& p : m.pulse) {
        const uint32_t reload = pulse_reload(p);
        if (n <= p.timer) {
            p.timer = (uint16_t)(p.timer - n);
            continue;
        }
        const uint32_t rem = n - p.timer - 1u, len = reload + 1u;
        p.timer = (uint16_t)(reload - rem % len);
        p.step = (uint8_t)((p.step + 1 + rem / len) & 7);
    }
}

uint32_t mmc5_audio_steady() {
    const Mmc5Regs& m = m5();
    if (m.pcm_ctrl & 1) return 0;  // read mode: any PRG read may set the PCM level
    uint32_t steady = UINT32_MAX;
    for (const Mmc5Pulse& p : m.pulse) {
        if (!p.length) continue;  // silent until a register write
        // The next length and envelope clock may change the level.
        const uint32_t frame = clocks_to_frame(m.frame_div) - 1u;
        if (frame < steady) steady = frame;
        const unsigned vol = (p.r[0] & 0x10) ? (p.r[0] & 15u) : p.env_level;
        if (!vol) continue;  // silent at every step until then
        // The first step whose duty bit differs: step j comes at clock
        // timer + 1 + (j - 1) * (reload + 1). Every duty pattern has both bits.
        const unsigned now = duty_bit(p, p.step);
        uint32_t j = 1;
        while (duty_bit(p, p.step + j) == now) j++;
        const uint32_t change = p.timer + 1u + (j - 1) * (pulse_reload(p) + 1u);
        if (change - 1 < steady) steady = change - 1;
    }
    return steady;
}

double mmc5_audio_sample() {
    const Mmc5Regs& m = m5();
    return -(0.00992 * (pulse_level(m.pulse[0]) + pulse_level(m.pulse[1])) + 0.004420049150665695 * m.pcm_level);
}
