// Disk sound unit: 64-step wavetable voice, volume and modulation
// envelopes, the frequency modulator with its table, master volume and the
// "hardware" output low-pass. Registers live in cart.regs.fds.sound.
#include "machine/engine_calls.h"
#include "machine/cart.h"
#include "machine/disk/fds.h"
#include <cmath>
#include <cstring>

namespace {
// Runs the disk sound unit on registers kept in the cartridge block. Register writes set up
// envelopes, pitches and tables; fds_audio_tick then moves the envelopes, the modulator and the
// wave position in that order, and fds_audio_level turns the latest output into a sample. The
// idle, steady and skip functions let a caller pass over ticks that change nothing but envelope
// timers. The model flags, filter state, step counters and output key live outside the registers,
// so a reset or load must deal with them separately.
bool newer_model;  // profiles "mesen2" and "hardware"
bool hardware_model;
double filter_y;
uint32_t wave_steps, mod_steps;

// Numerators over 36: with gain 32 the divisor 1152 is 36 * 32, so sample 63 comes out as 63 at
// setting 0 and as 42 at setting 1.
const uint8_t volume_factor[4] = {36, 24, 17, 14};
// Entry 4 is a placeholder, as the tick handles that code as a reset of the counter.
const int8_t mod_step[8] = {0, 1, 2, 4, 0, -4, -2, -1};

inline FdsSoundRegs& S() { return cart.regs.fds.sound; }

// Speed 3 with master speed 232 gives 4 * 232 * 8 = 7424 ticks. A master speed of 0 gives 0, so
// the tick paths test for that first.
int32_t envelope_period(const FdsEnvelope& e) { return (int32_t)(e.speed + 1) * S().master_speed * 8; }

void envelope_write(FdsEnvelope& e, int32_t& timer, uint8_t v) {
    e.increase = (v >> 6) & 1;
    e.speed = v & 0x3F;
    e.off = v >> 7;
    // The period depends on the speed, so the new speed must be stored first.
    timer = envelope_period(e);
    if (v & 0x80) e.gain = e.speed;
}

// One envelope timer cycle; true when the gain moved.
bool envelope_tick(FdsEnvelope& e, int32_t& timer, int which) {
    if (--timer > 0) return false;
    timer = envelope_period(e);
    uint8_t before = e.gain;
    if (e.increase) {
        if (e.gain < 32) e.gain++;
    } else if (e.gain > 0) {
        e.gain--;
    }
    // At its limit the envelope still reloads its timer but reports no change, which spares the
    // event and the pitch update.
    if (e.gain == before) return false;
    cyc_event(EV_FDS_ENV, (uint16_t)which, e.gain);
    return true;
}

// The inputs of the last computed output: the output is a function of them,
// so an unchanged key skips the arithmetic (invalidated at reset and loads).
uint32_t output_key = ~0u;

inline void output_update() {
    FdsSoundRegs& s = S();
    // The newer models hold the last output while the wave table is open for writing.
    if (newer_model && s.wave_write) return;
    const uint8_t sample = s.wave[s.wave_pos & 63];
    // The sample takes the low 8 bits, the master volume bits 8 and 9, and the gain the bits
    // above. No such key equals the all-ones invalid value.
    const uint32_t key = sample | (uint32_t)(s.master_vol & 3) << 8 | (uint32_t)s.vol.gain << 10;
    if (key == output_key) return;
    output_key = key;
    // Direct register writes can load gains up to 63, but the output treats anything above 32 as
    // 32.
    uint32_t gain = s.vol.gain < 32 ? s.vol.gain : 32;
    s.wave_out = (uint8_t)(sample * volume_factor[s.master_vol & 3] * gain / 1152);
}
}  // namespace

// Derives pitch_offset from the modulation gain, counter and wave pitch. With gain 5 and counter 7
// the product 35 gives 2 remainder 3, raised to 4; at wave pitch 256 that is 1024 / 64 = 16. It
// must run again whenever the gain or counter changes.
void fds_audio_mod_update() {
    FdsSoundRegs& s = S();
    int32_t t = s.mod.gain * s.mod_counter;
    int32_t r = t & 0x0F;
    t >>= 4;
    if (r && !(t & 0x80)) t = s.mod_counter < 0 ? t - 1 : t + 2;
    // Wraps the factor into -64 to 191, so 192 becomes -64.
    if (t >= 192) t -= 256;
    else if (t < -64) t += 256;
    t = (int32_t)s.wave_pitch * t;
    r = t & 0x3F;
    t >>= 6;
    // Rounds to the nearest step: a remainder of 32 or more out of 64 counts up.
    if (r >= 32) t += 1;
    s.pitch_offset = t;
}

void fds_audio_write(uint16_t address, uint8_t v) {
    FdsSoundRegs& s = S();
    fds_quiet_end();
    if (address < 0x4080) {
        // Writes to the wave table are dropped unless $4089 has opened it.
        if (s.wave_write) s.wave[address & 0x3F] = v & 0x3F;
        return;
    }
    if (address > 0x408A) return;
    s.reg_copy[address - 0x4080] = v;
    switch (address) {
    case 0x4080:
        envelope_write(s.vol, s.vol_timer, v);
        if (newer_model) fds_audio_mod_update();
        break;
    case 0x4082:
        // Pitches are 12 bits wide and arrive in two writes: 0x34 here and 0x02 at $4083 make
        // 0x234.
        s.wave_pitch = (uint16_t)((s.wave_pitch & 0xF00) | v);
        if (newer_model) fds_audio_mod_update();
        break;
    case 0x4083:
        s.env_off = (v >> 6) & 1;
        s.halt = v >> 7;
        // The older model instead clears the position on every halted tick.
        if (newer_model && s.halt) s.wave_pos = 0;
        if (v & 0x40) {
            s.vol_timer = envelope_period(s.vol);
            s.mod_timer = envelope_period(s.mod);
        }
        s.wave_pitch = (uint16_t)((s.wave_pitch & 0xFF) | (v & 0x0F) << 8);
        if (newer_model) fds_audio_mod_update();
        break;
    case 0x4084:
        envelope_write(s.mod, s.mod_timer, v);
        fds_audio_mod_update();
        break;
    case 0x4085:
        // Sign-extends seven bits: 0x3F is 63, 0x40 is -64 and 0x7F is -1.
        s.mod_counter = (int8_t)((v & 0x40) ? (int)(v & 0x7F) - 128 : (v & 0x3F));
        fds_audio_mod_update();
        break;
    case 0x4086: s.mod_pitch = (uint16_t)((s.mod_pitch & 0xF00) | v); break;
    case 0x4087:
        s.mod_off = v >> 7;
        if (s.mod_off) s.mod_acc = 0;
        s.mod_pitch = (uint16_t)((s.mod_pitch & 0xFF) | (v & 0x0F) << 8);
        break;
    case 0x4088:
        // The table accepts data only with the modulator off. Each write fills two entries, so 32
        // writes cover all 64 and bring the position back to where it began.
        if (s.mod_off) {
            s.mod_table[s.mod_pos & 63] = v & 7;
            s.mod_table[(s.mod_pos + 1) & 63] = v & 7;
            s.mod_pos = (uint8_t)((s.mod_pos + 2) & 63);
        }
        break;
    case 0x4089:
        s.wave_write = v >> 7;
        s.master_vol = v & 3;
        break;
    case 0x408A: s.master_speed = v; break;
    }
}

bool fds_audio_read(uint16_t address, uint8_t* byte) {
    const FdsSoundRegs& s = S();
    uint8_t v;
    // While the table is closed, any address in this range returns the sample at the playing
    // position. Only six bits are driven; the caller's top two bits stay in the byte.
    if (address >= 0x4040 && address <= 0x407F) v = s.wave_write ? s.wave[address & 0x3F] : s.wave[s.wave_pos & 63];
    else if (address == 0x4090) v = s.vol.gain;
    else if (address == 0x4092) v = s.mod.gain;
    else return false;
    *byte = (uint8_t)((*byte & 0xC0) | (v & 0x3F));
    return true;
}

void fds_audio_tick() {
    FdsSoundRegs& s = S();
    if (!s.halt && !s.env_off && s.master_speed) {
        if (!s.vol.off) envelope_tick(s.vol, s.vol_timer, 0);
        // The modulation gain feeds the pitch offset, so a move must refresh it before the wave
        // step below uses it.
        if (!s.mod.off && envelope_tick(s.mod, s.mod_timer, 1)) fds_audio_mod_update();
    }
    if (!s.mod_off && s.mod_pitch) {
        uint32_t sum = (uint32_t)s.mod_acc + s.mod_pitch;
        s.mod_acc = (uint16_t)sum;
        // The table advances on each carry out of 16 bits: a pitch of 2048 does so every 32 ticks.
        if (sum > 0xFFFF) {
            uint8_t e = s.mod_table[s.mod_pos & 63] & 7;
            if (e == 4) {
                s.mod_counter = 0;
            } else {
                int c = s.mod_counter + mod_step[e];
                // Wraps like a seven-bit signed number: 62 + 4 = 66 becomes -62.
                if (c > 63) c -= 128;
                else if (c < -64) c += 128;
                s.mod_counter = (int8_t)c;
            }
            mod_steps++;
            s.mod_pos = (uint8_t)((s.mod_pos + 1) & 63);
            fds_audio_mod_update();
        }
    }
    const int32_t p = (int32_t)s.wave_pitch + s.pitch_offset;
    if (newer_model) {
        // The output is taken before the position moves, so a new position is heard one tick
        // later.
        output_update();
        if (s.halt || p < 1) return;
    } else {
        if (s.halt) {
            s.wave_pos = 0;
            output_update();
            return;
        }
        output_update();
        // Here an open wave table also stops the position, unlike in the newer models.
        if (p < 1 || s.wave_write) return;
    }
    const uint16_t acc = (uint16_t)(s.wave_acc + p);
    s.wave_acc = acc;
    // A sum smaller than its addend has wrapped: 0xFF00 + 0x200 leaves 0x100, so the wave moves on
    // one sample.
    if (acc < (uint32_t)p) {
        wave_steps++;
        s.wave_pos = (uint8_t)((s.wave_pos + 1) & 63);
    }
}

// An envelope whose gain can move no further.
static bool env_at_rest(const FdsEnvelope& e) { return e.off || (e.increase ? e.gain >= 32 : e.gain == 0); }

// A tick moves no envelope gain, modulator or wave position: at most the
// envelope timers count (fds_audio_skip).
bool fds_audio_idle() {
    const FdsSoundRegs& s = S();
    const bool envelopes_run = !s.halt && !s.env_off && s.master_speed;
    // Both envelopes must be at rest, as either one could still change the output or the pitch.
    if (envelopes_run && !(env_at_rest(s.vol) && env_at_rest(s.mod))) return false;  // envelopes
    if (!s.mod_off && s.mod_pitch) return false;                                            // modulator
    const int32_t p = (int32_t)s.wave_pitch + s.pitch_offset;
    return s.halt || p < 1 || (!newer_model && s.wave_write);                               // wave
}

// Cycles ahead with fds_audio_level as it is: none unless the sound is idle
// and its output already what the next tick computes (the low-pass of the
// hardware profile moves on every call).
uint32_t fds_audio_steady() {
    const FdsSoundRegs& s = S();
    if (hardware_model || !fds_audio_idle()) return 0;
    // The next tick would move the position to 0 and may change the output.
    if (!newer_model && s.halt && s.wave_pos) return 0;
    // With the output held by an open table, the key does not matter.
    if (!(newer_model && s.wave_write)) {
        const uint8_t sample = s.wave[s.wave_pos & 63];
        const uint32_t key = sample | (uint32_t)(s.master_vol & 3) << 8 | (uint32_t)s.vol.gain << 10;
        if (key != output_key) return 0;
    }
    return UINT32_MAX;
}

// n reloading countdowns of an envelope timer (--timer > 0, else reload).
static void timer_skip(int32_t& timer, int32_t period, uint32_t n) {
    // A timer at 0 or below reloads on its next tick, the same as one at 1.
    const int64_t t = timer < 1 ? 1 : timer;  // ticks to the next reload
    if ((int64_t)n < t) {
        timer = (int32_t)(t - n);
        return;
    }
    // Timer 3, period 8 and 5 ticks: the third reloads to 8 and two more leave 6, as 8 - 2 % 8
    // gives. The period must not be 0, which the caller's master speed test ensures.
    timer = period - (int32_t)((n - t) % (uint64_t)period);
}

// Does the timer part of one tick and leaves gains alone, so it matches fds_audio_tick only while
// fds_audio_idle holds.
void fds_audio_quiet_tick() {
    FdsSoundRegs& s = S();
    if (s.halt || s.env_off || !s.master_speed) return;
    if (!s.vol.off && --s.vol_timer <= 0) s.vol_timer = envelope_period(s.vol);
    if (!s.mod.off && --s.mod_timer <= 0) s.mod_timer = envelope_period(s.mod);
}

void fds_audio_skip(uint32_t n) {
    FdsSoundRegs& s = S();
    // The same conditions that stop the envelopes in fds_audio_tick stop them here.
    if (!n || s.halt || s.env_off || !s.master_speed) return;
    if (!s.vol.off) timer_skip(s.vol_timer, envelope_period(s.vol), n);
    if (!s.mod.off) timer_skip(s.mod_timer, envelope_period(s.mod), n);
}

double fds_audio_level() {
    const double out = S().wave_out;
    if (!hardware_model) return out * 0.004;
    static const double a = 1.0 - std::exp(-0.007021210485778172);
    // Each call moves the filter a fixed fraction toward the input, so in this profile the number
    // of calls shapes the result.
    filter_y += (out * 0.00566917917977328 - filter_y) * a;
    return filter_y;
}

void fds_audio_set_profile(int profile) {
    newer_model = profile == 1 || profile == 2;
    hardware_model = profile == 2;
}

void fds_audio_output_invalidate() {
    // Once registers are replaced from outside, the old key could match by chance and leave a
    // stale wave_out in place.
    output_key = ~0u;
    fds_quiet_end();
}

void fds_audio_reset() {
    output_key = ~0u;
    fds_quiet_end();
    // Of the sound registers, only the master speed is set here.
    S().master_speed = 232;
    filter_y = 0;
    wave_steps = mod_steps = 0;
}

static void put_u16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// Envelope, its pitch, its timer and the master speed: 11 bytes.
static void put_envelope(uint8_t* r, const FdsEnvelope& e, uint16_t pitch, int32_t timer, uint8_t master_speed) {
    r[0] = e.speed;
    r[1] = e.gain;
    r[2] = e.off;
    r[3] = e.increase;
    put_u16(r + 4, pitch);
    put_u32(r + 6, (uint32_t)timer);
    r[10] = master_speed;
}

// Writes fields at fixed offsets, words low byte first, so the layout does not depend on struct
// padding. The buffer must hold FDS_AUDIO_SNAPSHOT_BYTES; bytes 101 to 104 stay zero from the
// memset.
size_t fds_audio_snapshot(uint8_t* r) {
    const FdsSoundRegs& s = S();
    memset(r, 0, FDS_AUDIO_SNAPSHOT_BYTES);
    put_envelope(r, s.vol, s.wave_pitch, s.vol_timer, s.master_speed);
    put_envelope(r + 11, s.mod, s.mod_pitch, s.mod_timer, s.master_speed);
    r[22] = (uint8_t)s.mod_counter;
    r[23] = s.mod_off;
    r[24] = s.mod_pos;
    put_u16(r + 25, s.mod_acc);
    memcpy(r + 27, s.mod_table, 64);
    put_u32(r + 91, (uint32_t)s.pitch_offset);
    r[95] = s.wave_write;
    r[96] = s.env_off;
    r[97] = s.halt;
    r[98] = s.master_vol;
    put_u16(r + 99, s.wave_acc);
    r[105] = s.wave_pos;
    r[106] = s.wave_out;
    memcpy(r + 107, s.wave, 64);
    return FDS_AUDIO_SNAPSHOT_BYTES;
}

void fds_audio_frame_event() {
    // A frame without a wave or modulator step leaves no event.
    if (!wave_steps && !mod_steps) return;
    // The modulator count is capped to fit the 16-bit field; the wave count has a full 32 bits.
    cyc_event(EV_FDS_AUDIO, (uint16_t)(mod_steps > 0xFFFF ? 0xFFFF : mod_steps), wave_steps);
    wave_steps = mod_steps = 0;
}

void fds_audio_dump(FILE* f) {
    const FdsSoundRegs& s = S();
    fprintf(f, "fds.vol speed=%u gain=%u off=%u inc=%u freq=%03X timer=%u\n", s.vol.speed, s.vol.gain, s.vol.off,
            s.vol.increase, s.wave_pitch, (unsigned)s.vol_timer);
    fprintf(f,
            "fds.mod speed=%u gain=%u off=%u inc=%u freq=%03X timer=%u counter=%d disabled=%u pos=%u acc=%04X "
            "out=%d\n",
            s.mod.speed, s.mod.gain, s.mod.off, s.mod.increase, s.mod_pitch, (unsigned)s.mod_timer, s.mod_counter,
            s.mod_off, s.mod_pos, s.mod_acc, s.pitch_offset);
    fprintf(f, "fds.sound master_speed=%02X env_disabled=%u halt=%u master_vol=%u wave_write=%u pos=%u acc=%04X out=%u\n",
            s.master_speed, s.env_off, s.halt, s.master_vol, s.wave_write, s.wave_pos, s.wave_acc, s.wave_out);
    fputs("fds.wave", f);
    for (uint8_t w : s.wave) fprintf(f, " %02X", w);
    fputs("\nfds.mod_table ", f);
    for (uint8_t m : s.mod_table) fprintf(f, "%u", m);
    fputc('\n', f);
}
