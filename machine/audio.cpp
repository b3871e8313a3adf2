// Audio output stage: channel timers, nonlinear mixer, expansion sound,
// averaging to the host rate, console-model filters, the sample ring, the
// audio state blob and the host functions around them.
#include "machine/apu.h"
#include "machine/audio_stage.h"
#include "machine/bus.h"
#include "machine/apu_hot.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include <cmath>
#include <cstdint>
#include <bit>
#include <cstring>

AudioOut apu_out;

// [SECTION] Noise jump tables

static const uint8_t duty_table[4][8] = {
    {0, 1, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 0, 0, 0, 0, 0},
    {0, 1, 1, 1, 1, 0, 0, 0},
    {1, 0, 0, 1, 1, 1, 1, 1},
};

// The noise shift register over many shifts at once. While bit 15 is clear a
// shift is linear, so 2^i shifts map the register to the XOR of the images
// of its low byte and its high bits; the tables hold those images for each
// mode and each i.
struct NoiseJump {
    uint16_t lo[256];
    uint16_t hi[128];
};
static NoiseJump noise_jump[2][16];  // [short mode][i]
static bool noise_jump_built;

static inline uint16_t noise_shift_once(uint32_t s, unsigned tap) {
    return (uint16_t)(((s ^ (s >> tap)) & 1) << 14 | s >> 1);
}

static void noise_jump_build() {
    for (int m = 0; m < 2; m++) {
        uint16_t col[15];
        for (int b = 0; b < 15; b++) col[b] = noise_shift_once(1u << b, m ? 6 : 1);
        for (int i = 0; i < 16; i++) {
            NoiseJump& j = noise_jump[m][i];
            for (uint32_t x = 0; x < 256; x++) {
                uint16_t lo = 0, hi = 0;
                for (int b = 0; b < 8; b++) {
                    if (x >> b & 1) lo ^= col[b];
                    if (b < 7 && x >> b & 1) hi ^= col[8 + b];
                }
                j.lo[x] = lo;
                if (x < 128) j.hi[x] = hi;
            }
            for (int b = 0; b < 15; b++) col[b] = (uint16_t)(j.lo[col[b] & 0xFF] ^ j.hi[col[b] >> 8]);
        }
    }
    noise_jump_built = true;
}

// The register after `shifts` shifts.
static uint16_t noise_advance(uint16_t s, uint32_t shifts, unsigned tap) {
    if (shifts && (s & 0x8000)) {  // a loaded state may set bit 15: one plain shift clears it
        s = noise_shift_once(s, tap);
        shifts--;
    }
    if (shifts < 8 || shifts > 0xFFFF) {
        for (; shifts; shifts--) s = noise_shift_once(s, tap);
        return s;
    }
    if (!noise_jump_built) noise_jump_build();
    const NoiseJump* j = noise_jump[tap == 6];
    for (; shifts; shifts >>= 1, j++)
        if (shifts & 1) s = (uint16_t)(j->lo[s & 0xFF] ^ j->hi[s >> 8]);
    return s;
}

// [SECTION] Configuration and console model

static double cpu_clock_rate() { return mach_extras.region ? 1662607.03125 : 1789772.6666666667; }

static bool board_has_expansion_audio() {
    switch (cart.mapper) {
    case 19: case 20: case 24: case 26: case 85: return true;
    default: return false;
    }
}

static uint32_t model_for(uint32_t configured) {
    if (configured == 1 || configured == 2) return configured;
    return board_has_expansion_audio() ? 2 : 1;
}

void apu_audio_configure(bool enable, int sample_rate) {
    apu_mark_mix();
    if (!enable || sample_rate <= 0) {
        apu_out.on = 0;
        return;
    }
    apu_out.on = 1;
    apu_out.cycles_per_sample = cpu_clock_rate() / sample_rate;
    apu_out.model = model_for(apu_out.configured_model);
    apu_out.phase = 0;
    apu_out.accum = 0;
    apu_out.count = 0;
    // Filters start at rest and the ring empty, not where an earlier run in
    // this process left them.
    apu_out.ring_read = apu_out.ring_write = 0;
    apu_out.hp90_in = apu_out.hp90_out = apu_out.hp440_in = apu_out.hp440_out = apu_out.lp14k_out = 0;
    apu_out.hp37_in = apu_out.hp37_out = 0;
    const double dt = 1.0 / sample_rate;
    const double rc90 = 0.0017683882565766166, rc440 = 0.0003617157797543079;
    const double rc37 = 0.004301484948429608, rc14k = 0.000011368210220849678;
    apu_out.c90 = rc90 / (rc90 + dt);
    apu_out.c440 = rc440 / (rc440 + dt);
    apu_out.c37 = rc37 / (rc37 + dt);
    apu_out.c14k = dt / (rc14k + dt);
    apu_out.pulse_table[0] = 0;
    for (int n = 1; n < 31; n++) apu_out.pulse_table[n] = (float)(95.52 / (8128.0 / n + 100));
    apu_out.tnd_table[0] = 0;
    for (int n = 1; n < 203; n++) apu_out.tnd_table[n] = (float)(163.67 / (24329.0 / n + 100));
}

bool mach_audio_enable(int sample_rate) {
    apu_audio_configure(sample_rate > 0, sample_rate);
    return sample_rate > 0;
}

int apu_console_model() { return (int)apu_out.model; }

void apu_set_console_model(int model) {
    apu_sync();  // owed samples go through the filters of the model they were made under
    apu_out.configured_model = (uint32_t)model;
    if (apu_out.on) apu_out.model = model_for(apu_out.configured_model);
}

void mach_set_console_model(int model) { apu_set_console_model(model); }

int mach_console_model() { return (int)model_for(apu_out.configured_model); }

const char* mach_console_model_name(int model) {
    return model == 1 ? "nes" : model == 2 ? "famicom" : "default";
}

void apu_set_mute_mask(uint8_t mask) {
    apu_out.mute_mask = mask & 31;
    apu_mark_mix();
}

// [SECTION] Levels, filter and mix

// Volume of a pulse or the noise when its sequence is high: the constant
// volume or the envelope's decay level.
static inline uint8_t pulse_volume(int c) {
    const uint8_t r = apu.reg[c * 4];
    return (r & 0x10) ? (r & 15) : apu.pulse[c].env_decay;
}
static inline uint8_t noise_volume() {
    const uint8_t r = apu.reg[12];
    return (r & 0x10) ? (r & 15) : apu.noise.env_decay;
}

void apu_channel_levels(uint8_t out[5]) {
    apu_sync();
    for (int c = 0; c < 2; c++) {
        const ApuPulse& p = apu.pulse[c];
        uint8_t r = apu.reg[c * 4];
        uint8_t level = 0;
        if (duty_table[r >> 6][p.step & 7] && apu.len[c].counter && p.period >= 8 &&
            apu_sweep_target(c) <= 0x7FF)
            level = pulse_volume(c);
        out[c] = level;
    }
    out[2] = apu.tri.output;
    uint8_t n = 0;
    if (apu.len[3].counter && !(apu.noise.shift & 1)) n = noise_volume();
    out[3] = n;
    out[4] = apu.dmc_level;
    for (int c = 0; c < 5; c++)
        if (apu_out.mute_mask & (1 << c)) out[c] = 0;
}

void apu_audio_filter(double x) {
    AudioOut& o = apu_out;
    o.hp90_out = (o.hp90_out + x - o.hp90_in) * o.c90;
    o.hp90_in = x;
    o.hp440_out = (o.hp440_out + o.hp90_out - o.hp440_in) * o.c440;
    o.hp440_in = o.hp90_out;
    o.hp37_out = (o.hp37_out + x - o.hp37_in) * o.c37;
    o.hp37_in = x;
    o.lp14k_out = (o.hp440_out - o.lp14k_out) * o.c14k + o.lp14k_out;
    double v = (o.model == 2 ? o.hp37_out : o.lp14k_out) * 30000.0;
    if (v > 32767.0) v = 32767.0;
    if (v < -32768.0) v = -32768.0;
    int16_t s = (int16_t)v;
    if (o.ring_read == ((o.ring_write + 1) & (APU_RING_SIZE - 1)))
        o.ring_read = (o.ring_read + 1) & (APU_RING_SIZE - 1);
    o.ring[o.ring_write] = s;
    o.ring_write = (o.ring_write + 1) & (APU_RING_SIZE - 1);
}

void apu_audio_mix_update() {
    AudioOut& o = apu_out;
    uint8_t lv[5];
    apu_channel_levels(lv);
    float m = o.pulse_table[lv[0] + lv[1]] + o.tnd_table[3 * lv[2] + 2 * lv[3] + lv[4]];
    o.mix = (double)m;
    o.cached_dmc = apu.dmc_level;
    o.mix_changed = 0;
}

void apu_audio_sample_done() {
    AudioOut& o = apu_out;
    o.phase -= o.cycles_per_sample;
    apu_audio_filter(o.accum / o.count);
    o.accum = 0;
    o.count = 0;
}

bool apu_audio_quiet_path = true;

// [SECTION] Timers and catch-up

// One cycle of the channel timers with every rule applied, the mix brought
// up to date, and the count of quiet cycles that follow.
void apu_audio_timers_full() {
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
    ApuTriangle& t = apu.tri;
    const bool tri_runs = apu.len[2].counter && t.linear;
    if (t.timer == 0) {
        t.timer = t.period;
        if (tri_runs) t.step = (t.step + 1) & 31;
    } else {
        t.timer--;
    }
    if (t.period >= 2) {
        uint8_t level = t.step >= 16 ? (uint8_t)(t.step - 16) : (uint8_t)(15 - t.step);
        if (level != t.output) {
            t.output = level;
            o.mix_changed = 1;
        }
    }
    if (o.mix_changed || apu.dmc_level != o.cached_dmc) apu_audio_mix_update();
    o.board_sound = cart.expansion_audio;

    // Quiet cycles ahead: until the first reload that can change the level
    // of a channel (reloads that keep every level run in the quiet path).
    // Pulse timers count on get cycles only; the next cycle is a get cycle
    // when this one is a put cycle. Lengths, periods, volumes and the sweep
    // stay as they are until something marks the mix, which ends the run.
    uint32_t q = UINT32_MAX;
    const uint8_t mute = o.mute_mask;
    if (apu.len[3].counter && !(mute & 8) && noise_volume()) {
        // After j <= 14 shifts bit 0 is bit j of the register as it is now.
        const uint32_t s = n.shift;
        const uint32_t differ = (s ^ ((s & 1) ? 0x7FFFu : 0u)) >> 1;
        const uint32_t j = differ & 0x3FFF ? (uint32_t)std::countr_zero(differ) + 1 : 15;
        q = n.timer + (j - 1) * n.period;
    }
    const uint32_t first_get = apu.put ? 0 : 1;
    for (int c = 0; c < 2; c++) {
        const ApuPulse& p = apu.pulse[c];
        if (apu.len[c].counter && p.period >= 8 && !(mute & (1 << c)) && pulse_volume(c) &&
            apu_sweep_target(c) <= 0x7FF) {
            const uint8_t* duty = duty_table[apu.reg[c * 4] >> 6];
            uint32_t k = 1;
            while (k < 8 && duty[(p.step + k) & 7] == duty[p.step & 7]) k++;
            const uint32_t pq = 2u * p.timer + first_get + (k - 1) * 2u * (p.period + 1u);
            if (pq < q) q = pq;
        }
    }
    o.tri_dec = tri_runs ? 1 : 0;
    if (tri_runs && t.period >= 2 && t.timer < q) q = t.timer;
    o.quiet_cycles = apu_audio_quiet_path ? q : 0;
    apu_lazy_wake = apu_lazy_path;
}

// Runs a timer that counts down once per tick and reloads at zero for n
// ticks; returns the number of reloads.
static inline uint32_t timer_advance(uint16_t& timer, uint16_t reload, uint32_t n) {
    if (n <= timer) {
        timer = (uint16_t)(timer - n);
        return 0;
    }
    const uint32_t rem = n - timer - 1u, len = reload + 1u;
    timer = (uint16_t)(reload - rem % len);
    return 1 + rem / len;
}

// x lies on the grid of multiples of 2^-31 (every mix level does).
static inline bool on_mix_grid(double x) {
    const double s = x * 0x1p31;
    return s == (double)(int64_t)s;
}

static double grid_cps = -1;  // cycles_per_sample the phase grid was worked out for
static double phase_scale;     // 1 / grid spacing of the phase, 0 when phase can round

static double batch_board_level;  // the board's sample at the start of the open batch
static uint64_t batch_first_cycle;  // the cycle of the batch's first step

// Limits a batch of quiet steps to the output cycles that can be caught up
// exactly in one go: quiet cycles, a board sample that holds, and a phase
// that stays exact (on a grid wide enough that adding 1 rounds nowhere, so
// k single additions equal one). The sums are caught up as accumulate()
// says.
uint32_t apu_audio_batch_limit(uint32_t b) {
    const AudioOut& o = apu_out;
    if (o.mix_changed || apu.dmc_level != o.cached_dmc) return 0;
    double level = 0;
    if (o.board_sound) {
        const uint32_t steady = cart_audio_steady();
        if (steady < b) b = steady;
        if (b == 0) return 0;
        level = cart_audio_sample();
        if (!(std::fabs(level) < 2)) return 0;
    }
    if (o.quiet_cycles < b) b = o.quiet_cycles;
    if (b > 0xFFFF) b = 0xFFFF;
    const double cps = o.cycles_per_sample, p = o.phase;
    if (cps != grid_cps) {
        int ex;
        std::frexp(cps, &ex);  // 2^(ex-1) <= cps < 2^ex
        grid_cps = cps;
        phase_scale = (cps >= 1 && cps + 1 <= std::ldexp(1.0, ex)) ? std::ldexp(1.0, 53 - ex) : 0;
    }
    if (phase_scale == 0 || !(p >= 0 && p < cps)) return 0;
    const double ps = p * phase_scale;
    if (ps != (double)(int64_t)ps) return 0;
    if (!(o.mix >= 0 && o.mix < 2 && on_mix_grid(o.mix))) return 0;
    if (!(std::fabs(o.accum) < 0x1p20)) return 0;
    batch_board_level = level;
    batch_first_cycle = hw.cycles + 1;
    return b;
}

static void accumulate(double v, uint32_t cycles);

// The output stage over `cycles` quiet cycles, `gets` of them get cycles.
void apu_audio_catch_up(uint32_t cycles, uint32_t gets) {
    AudioOut& o = apu_out;
    o.quiet_cycles -= cycles;
    for (int c = 0; c < 2; c++) {
        ApuPulse& p = apu.pulse[c];
        const uint32_t w = timer_advance(p.timer, p.period, gets);
        p.step = (uint8_t)((p.step + w) & 7);
    }
    ApuNoise& n = apu.noise;
    uint32_t w = timer_advance(n.timer, (uint16_t)(n.period - 1), cycles);
    if (w) n.shift = noise_advance(n.shift, w, (apu.reg[14] & 0x80) ? 6 : 1);
    ApuTriangle& t = apu.tri;
    w = timer_advance(t.timer, t.period, cycles);
    t.step = (uint8_t)((t.step + w * o.tri_dec) & 31);
    // The board's level in runs between its logged changes.
    double level = batch_board_level;
    if (o.board_sound) {
        uint64_t at = batch_first_cycle, change;
        double next;
        while (cycles && cart_audio_change(at + cycles - 1, &change, &next)) {
            const uint32_t run = change > at ? (uint32_t)(change - at) : 0;
            accumulate(o.mix + level, run);
            at += run;
            cycles -= run;
            level = next;
        }
    }
    accumulate(o.mix + level, cycles);
}

// accum += v, n times. On the mix grid with both terms (a sum of levels
// below 4 a cycle, fewer than 2^16 cycles) no addition rounds, so one
// product equals them; otherwise they run one by one, as the steps would.
// grid: both terms lie on the grid.
static inline void accumulate_run(double v, uint32_t n, bool grid) {
    AudioOut& o = apu_out;
    if (grid) {
        o.accum += v * n;
        return;
    }
    double a = o.accum;
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        a += v;
        a += v;
        a += v;
        a += v;
    }
    for (; i < n; i++) a += v;
    o.accum = a;
}

// Accumulation of `cycles` cycles at level v, with each sample completed at
// its own cycle. The grid is tested once for v and once for the sum: a
// completed sample leaves the sum at zero, on the grid.
static void accumulate(double v, uint32_t cycles) {
    AudioOut& o = apu_out;
    const bool v_grid = on_mix_grid(v);
    bool grid = v_grid && on_mix_grid(o.accum);
    for (;;) {
        const double p = o.phase, cps = o.cycles_per_sample;
        uint32_t s = (uint32_t)(cps - p);  // cycles j with p + j < cps
        while (s && p + s >= cps) s--;
        while (p + (s + 1) < cps) s++;
        if (cycles <= s) {
            accumulate_run(v, cycles, grid);
            o.count += cycles;
            o.phase = p + cycles;
            return;
        }
        accumulate_run(v, s + 1, grid);
        o.count += s + 1;
        o.phase = p + (s + 1);
        apu_audio_sample_done();
        grid = v_grid;
        cycles -= s + 1;
    }
}

void apu_audio_output() { apu_audio_output_inline(); }

// [SECTION] Reading samples

int mach_audio_read(int16_t* buffer, int count) {
    apu_sync();
    // At most two runs: up to the ring's end, then from its start.
    int n = 0;
    while (n < count && apu_out.ring_read != apu_out.ring_write) {
        const uint32_t rd = apu_out.ring_read, wr = apu_out.ring_write;
        uint32_t run = (wr > rd ? wr : (uint32_t)APU_RING_SIZE) - rd;
        if (run > (uint32_t)(count - n)) run = (uint32_t)(count - n);
        memcpy(buffer + n, apu_out.ring + rd, run * sizeof(int16_t));
        n += (int)run;
        apu_out.ring_read = (rd + run) & (APU_RING_SIZE - 1);
    }
    return n;
}

// [SECTION] Audio state

// Audio state blob.
static void put_u32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
static void put_f64(uint8_t* p, double v) { memcpy(p, &v, 8); }
static uint32_t get_u32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
static double get_f64(const uint8_t* p) {
    double v;
    memcpy(&v, p, 8);
    return v;
}

static_assert(std::endian::native == std::endian::little, "audio blob copies the ring as stored");

uint32_t apu_audio_state_save(uint8_t* b, uint32_t size) {
    if (!b || size < APU_AUDIO_BLOB_SIZE) return APU_AUDIO_BLOB_SIZE;
    apu_sync();
    const AudioOut& o = apu_out;
    put_u32(b + 0, 1);
    put_u32(b + 4, o.on);
    put_u32(b + 8, o.model);
    put_u32(b + 12, o.count);
    put_u32(b + 16, o.ring_write);
    put_u32(b + 20, o.ring_read);
    put_f64(b + 24, o.cycles_per_sample);
    put_f64(b + 32, o.phase);
    put_f64(b + 40, o.accum);
    put_f64(b + 48, o.hp90_in);
    put_f64(b + 56, o.hp90_out);
    put_f64(b + 64, o.hp440_in);
    put_f64(b + 72, o.hp440_out);
    put_f64(b + 80, o.lp14k_out);
    put_f64(b + 88, o.hp37_in);
    put_f64(b + 96, o.hp37_out);
    // The blob stores the ring as little-endian 16-bit samples, as it is in memory here.
    memcpy(b + 104, o.ring, sizeof o.ring);
    return APU_AUDIO_BLOB_SIZE;
}

static void set_head(AudioOut& o, const ApuAudioHead& h) {
    o.count = h.count;
    o.ring_write = h.ring_write;
    o.ring_read = h.ring_read;
    o.phase = h.phase;
    o.accum = h.accum;
    o.hp90_in = h.filters[0];
    o.hp90_out = h.filters[1];
    o.hp440_in = h.filters[2];
    o.hp440_out = h.filters[3];
    o.lp14k_out = h.filters[4];
    o.hp37_in = h.filters[5];
    o.hp37_out = h.filters[6];
}

bool apu_audio_state_load(const uint8_t* b, uint32_t size, bool apply) {
    if (!b || size != APU_AUDIO_BLOB_SIZE) return false;
    if (get_u32(b) != 1) return false;
    const uint32_t on = get_u32(b + 4), model = get_u32(b + 8), count = get_u32(b + 12);
    const uint32_t wr = get_u32(b + 16), rd = get_u32(b + 20);
    const double cps = get_f64(b + 24), phase = get_f64(b + 32), accum = get_f64(b + 40);
    if (on > 1) return false;
    if (!(model == 1 || model == 2 || (model == 0 && on == 0))) return false;
    if (!std::isfinite(cps) || cps < 0 || (on && cps < 1)) return false;
    if (!std::isfinite(phase) || phase < 0) return false;
    if (cps == 0 ? phase != 0 : !(phase < cps)) return false;
    if (!std::isfinite(accum) || std::fabs(accum) > ((double)count + 1) * 1000000.0) return false;
    if ((double)count > std::ceil(cps)) return false;
    if (wr >= APU_RING_SIZE || rd >= APU_RING_SIZE) return false;
    double filt[7];
    for (int i = 0; i < 7; i++) {
        filt[i] = get_f64(b + 48 + 8 * i);
        if (!std::isfinite(filt[i]) || std::fabs(filt[i]) > 1000000.0) return false;
    }
    if (apu_out.on && on && cps != apu_out.cycles_per_sample) return false;
    if (!apply) return true;
    apu_sync();
    AudioOut& o = apu_out;
    if (on != o.on || cps != o.cycles_per_sample) {
        o.phase = o.accum = 0;
        o.count = 0;
        o.hp90_in = o.hp90_out = o.hp440_in = o.hp440_out = o.lp14k_out = 0;
        o.hp37_in = o.hp37_out = 0;
        o.ring_write = o.ring_read = 0;
        memset(o.ring, 0, sizeof o.ring);
    } else {
        set_head(o, {count, wr, rd, phase, accum, {filt[0], filt[1], filt[2], filt[3], filt[4], filt[5], filt[6]}});
        memcpy(o.ring, b + 104, sizeof o.ring);
    }
    apu_mark_mix();
    return true;
}

void apu_audio_head_save(ApuAudioHead* h) {
    apu_sync();
    const AudioOut& o = apu_out;
    *h = {o.count, o.ring_write, o.ring_read, o.phase, o.accum,
          {o.hp90_in, o.hp90_out, o.hp440_in, o.hp440_out, o.lp14k_out, o.hp37_in, o.hp37_out}};
}

void apu_audio_head_load(const ApuAudioHead& h) {
    apu_sync();
    set_head(apu_out, h);
    apu_mark_mix();
}
