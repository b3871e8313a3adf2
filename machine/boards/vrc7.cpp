// VRC7 sound glue: the FM core beside the cartridge record (set up at every
// reset in place, so there is no allocation to fail), its stepping at the
// chip's sample rate from the CPU clock, silencing by the sound-reset bit
// and register $0F bit 2, the mix value, the log of chip steps an open audio
// batch has not heard yet, and the core's state for snapshots, state files
// and the cartridge hash.
#include "machine/boards/boards.h"
#include "machine/machine.h"
#include "machine/opll/opll.h"
#include <cstring>
#include <new>

static Opll vrc7_fm;  // the record (state) and its derived values
static bool vrc7_present;

static Vrc7Glue& G() { return cart.regs.vrc7; }

// The output each chip step left, with its cycle, since the audio stage last
// took the current level: a batch of audio cycles spanning chip steps reads
// them back in order (vrc7_audio_change). Not state: every load clears it.
struct HeardStep {
    uint64_t cycle;
    int16_t output;
};
static constexpr uint32_t LOG_SIZE = 512;  // power of two
static HeardStep step_log[LOG_SIZE];
static uint32_t log_head, log_tail;       // free-running, masked on use
bool vrc7_span_steps = true;

static void log_clear() { log_head = log_tail; }

// The chip as the board sets it up: VRC7 variant and instruments, channels
// 6-8 and the rhythm voices muted, one chip sample per call.
static void configure(uint32_t vib_phase) {
    opll_set_variant(&vrc7_fm, 1);
    opll_reset(&vrc7_fm);
    opll_set_patch_set(&vrc7_fm, 1);
    opll_set_mute_mask(&vrc7_fm, 0x3FC0);
    vrc7_fm.chip.chip_step = vrc7_fm.chip.sample_step;
    vrc7_fm.chip.vib_phase = vib_phase;
}

void vrc7_core_drop() {
    vrc7_present = false;
    log_clear();
}

void vrc7_core_reset() {
    log_clear();
    opll_init(&vrc7_fm, 3579545, 49716);
    configure(0);
    vrc7_present = true;
    Vrc7Glue& g = G();
    memset(g.reg, 0, sizeof g.reg);
    g.address = 0;
    g.output = 0;
}

void vrc7_core_write(uint8_t address, uint8_t value) {
    if (vrc7_present) opll_write_reg(&vrc7_fm, address, value);
}

void vrc7_core_sound_reset() {
    if (vrc7_present) configure(vrc7_fm.chip.vib_phase);
}

static void chip_step(uint64_t cycle);

void vrc7_core_clock() {
    if (!vrc7_present || cart.header.submapper == 1) return;
    Vrc7Glue& g = G();
    g.phase += 39374995;
    if (g.phase < 1417500000) return;
    g.phase -= 1417500000;
    chip_step(cart_cycle());
}

// Jumps from step to step: j clocks reach the next one.
void vrc7_core_run(uint64_t first, uint32_t n) {
    if (!vrc7_present || cart.header.submapper == 1) return;
    Vrc7Glue& g = G();
    constexpr uint64_t inc = 39374995, wrap = 1417500000;
    while (n) {
        const uint64_t j = g.phase >= wrap ? 1 : (wrap - g.phase + inc - 1) / inc;
        if (j > n) {
            g.phase += n * inc;
            return;
        }
        g.phase = g.phase + j * inc - wrap;
        first += j;
        n -= (uint32_t)j;
        chip_step(first - 1);
    }
}

static void chip_step(uint64_t cycle) {
    Vrc7Glue& g = G();
    const bool off = (cart.regs.ctrl & 0x40) != 0;
    if (off) {
        vrc7_fm.chip.trem_phase = 0;
        vrc7_fm.chip.trem_level = 0;
    }
    const int16_t s = opll_calc(&vrc7_fm);
    g.output = (off || (vrc7_fm.chip.regs[0x0F] & 4)) ? 0 : s;
    if (log_tail - log_head == LOG_SIZE) log_head++;  // nobody listens (audio off)
    step_log[log_tail++ & (LOG_SIZE - 1)] = {cycle, g.output};
}

// Steps every 36 or 37 cycles; an audio batch may span up to 240 of them
// (the log keeps them), except with inserted scanlines, which stop the APU
// while the board runs on.
uint32_t vrc7_audio_steady() {
    if (!vrc7_present || cart.header.submapper == 1) return UINT32_MAX;
    if (vrc7_span_steps && !mach_extras.extra_scanlines) return 240 * 36;
    const uint64_t phase = G().phase;
    if (phase >= 1417500000) return 0;
    const uint64_t clocks = (1417500000 - phase + 39374995 - 1) / 39374995;  // to the next step
    return (uint32_t)(clocks - 1);
}

// The current level; every logged step is heard with it.
double vrc7_audio_sample() {
    log_clear();
    return -(double)G().output / 32768.0;
}

bool vrc7_audio_change(uint64_t last, uint64_t* cycle, double* level) {
    if (log_head == log_tail) return false;
    const HeardStep& e = step_log[log_head & (LOG_SIZE - 1)];
    if (e.cycle > last) return false;
    log_head++;
    *cycle = e.cycle;
    *level = -(double)e.output / 32768.0;
    return true;
}

uint64_t vrc7_core_fingerprint(uint64_t h) { return vrc7_present ? opll_fingerprint(&vrc7_fm.chip, h) : h; }

size_t cart_vrc7_state_size() { return vrc7_present ? sizeof vrc7_fm.chip : 0; }

void cart_vrc7_state_save(uint8_t* dst) {
    if (vrc7_present) memcpy(dst, &vrc7_fm.chip, sizeof vrc7_fm.chip);
}

// The record holds indexes, not pointers, so a raw copy is complete; one
// whose indexes are out of range is not taken.
// Copies src into dst when it is a valid record (dst may be null: check only).
static bool take_record(const uint8_t* src, OpllChip* dst) {
    OpllChip* copy = new (std::nothrow) OpllChip;
    if (!copy) return false;
    memcpy(copy, src, sizeof *copy);
    const bool ok = opll_valid(copy) && copy->clock == vrc7_fm.chip.clock && copy->rate == vrc7_fm.chip.rate;
    if (ok && dst) *dst = *copy;
    delete copy;
    return ok;
}

bool cart_vrc7_state_check(const uint8_t* src) { return vrc7_present && take_record(src, nullptr); }

// A loaded board owes no late work: the audio sync that follows a load
// must not run the old run's owed clocks on the loaded board.
bool cart_vrc7_state_load(const uint8_t* src) {
    log_clear();
    cart_lazy_pending = 0;
    if (!vrc7_present) return true;
    if (!take_record(src, &vrc7_fm.chip)) return false;
    opll_record_loaded(&vrc7_fm);
    return true;
}

void cart_vrc7_restore() {
    log_clear();
    cart_lazy_pending = 0;
    if (!vrc7_present) return;
    configure(vrc7_fm.chip.vib_phase);
    const Vrc7Glue& g = G();
    for (uint32_t a = 0; a < 64; a++)
        if (vrc7_fm_register((uint8_t)a)) opll_write_reg(&vrc7_fm, a, g.reg[a]);
}
