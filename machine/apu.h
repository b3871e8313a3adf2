// APU of the 2A03: ApuState ("APU " section) with the five channels, frame
// counter and IRQ; the DMA unit (sprite and sample DMA) and controller ports
// whose state lives in the same block; the audio output stage (AudioOut:
// mixer, filters, 16-bit sample ring, audio state blob) and the APU field
// table behind the "apu." dump lines and hash.
#pragma once
#include <cstdint>
#include <cstdio>
#include "machine/bus.h"

#pragma pack(push, 1)
struct ApuLength {
    uint8_t counter;
    uint8_t halt;
    uint8_t reload_pending;
    uint8_t reload_value;
    uint8_t enabled;
};

struct ApuPulse {
    uint16_t period;
    uint16_t timer;
    uint8_t step;
    uint8_t env_start;
    uint8_t env_divider;
    uint8_t env_decay;
    uint8_t sweep_divider;
    uint8_t sweep_reload;
};

struct ApuTriangle {
    uint16_t period;
    uint16_t timer;
    uint8_t step;
    uint8_t linear;
    uint8_t linear_reload;
    uint8_t output;
};

struct ApuNoise {
    uint16_t period;
    uint16_t timer;
    uint16_t shift;
    uint8_t env_start;
    uint8_t env_divider;
    uint8_t env_decay;
};

struct ApuState {
    uint8_t put;
    uint8_t five_step;
    uint8_t irq_inhibit;
    int8_t reset_delay;
    uint16_t counter;
    uint8_t quarter;
    uint8_t half;
    uint8_t frame_irq;
    uint8_t frame_irq_clear;
    uint8_t frame_irq_out;
    ApuLength len[4];  // pulse 1, pulse 2, triangle, noise
    uint8_t reg[16];   // $4000-$400F
    uint8_t dmc_irq_enable;
    uint8_t dmc_loop;
    uint8_t dmc_irq;
    uint16_t dmc_rate;
    uint16_t dmc_timer;
    uint8_t dmc_level;
    uint8_t reserved0;
    uint16_t dmc_sample_addr;
    uint16_t dmc_sample_len;
    uint16_t dmc_bytes;
    uint16_t dmc_addr;
    uint8_t dmc_buffer;
    uint8_t dmc_bits;
    uint8_t dmc_silent;
    uint8_t dmc_have_buffer;
    uint8_t dmc_shifter;
    uint8_t dmc_out_silent;
    uint8_t dmc_playing;
    uint8_t dmc_enable;
    uint8_t dmc_enable_delay;
    uint8_t dmc_start_delay;
    uint8_t dmc_dma_cooldown;
    uint8_t implicit_abort;
    uint8_t implicit_abort_armed;
    uint8_t dmc_dma;
    uint8_t dmc_dma_halt;
    uint8_t oam_dma;
    uint8_t oam_dma_first;
    uint8_t oam_dma_halt;
    uint8_t oam_dma_aligned;
    uint8_t oam_dma_page;
    uint8_t oam_dma_index;
    uint8_t oam_dma_value;
    uint8_t strobe;
    uint8_t strobed;
    uint8_t shift[2];
    uint8_t shift_delay[2];
    uint8_t buttons[2];
    ApuPulse pulse[2];
    ApuTriangle tri;
    ApuNoise noise;
    uint8_t reserved1;
};
#pragma pack(pop)
static_assert(sizeof(ApuState) == 132, "ApuState layout is stored in save states");

enum { APU_RING_SIZE = 32768, APU_AUDIO_BLOB_SIZE = 65640 };

struct AudioOut {
    uint32_t configured_model;  // 0 default, 1 nes, 2 famicom
    uint8_t mute_mask;          // bits 0-4: pulse 1, pulse 2, triangle, noise, DMC
    uint8_t on;
    uint32_t model;             // model in effect, 1 or 2
    double cycles_per_sample;
    double phase;
    double accum;
    uint32_t count;
    double hp90_in, hp90_out, hp440_in, hp440_out, lp14k_out;
    double c90, c440, c14k;
    double hp37_in, hp37_out, c37;
    int16_t ring[APU_RING_SIZE];
    uint32_t ring_write, ring_read;
    float pulse_table[31];
    float tnd_table[203];
    double mix;
    uint8_t mix_changed;
    uint8_t cached_dmc;
    // Cycles ahead in which no audible channel reaches a timer reload, and
    // the triangle's step increment (0/1) at its reloads in those cycles.
    // Zeroed by apu_mark_mix, so a quiet cycle never has a changed mix.
    uint32_t quiet_cycles;
    uint8_t tri_dec;
    uint8_t board_sound;  // the board's cart_audio_sample can be nonzero
};

extern ApuState apu;
extern AudioOut apu_out;

// Steps ahead in which apu_step only counts: the frame counter meets no
// event, the DMC timer does not expire, and no flag, delay, reload or port
// shift is pending. Zeroed by every change from outside the step.
extern uint32_t apu_quiet_steps;
extern bool apu_quiet_step_path;  // off: every step runs the full rules

// Batched quiet stretches: while both the step and the output stage are
// quiet, steps only count down apu_lazy_left; the cycles owed
// (apu_lazy_len - apu_lazy_left) are caught up in one go by apu_sync before
// anything reads or changes the APU or audio state.
extern uint32_t apu_lazy_left;
extern uint32_t apu_lazy_len;
extern bool apu_lazy_path;  // off: no batching
void apu_lazy_settle();
inline void apu_sync() {
    if (apu_lazy_len) apu_lazy_settle();
}

// Parity of the next step (1: put) with the open batch's owed steps counted.
inline bool apu_put_now() { return (apu.put ^ ((apu_lazy_len - apu_lazy_left) & 1)) != 0; }

// The APU block changed from outside apu_step: the next step runs in full.
inline void apu_touch() {
    apu_sync();
    apu_quiet_steps = 0;
}

// Something that feeds the mix changed: recompute it on the next cycle.
// Save-state and snapshot loads end here too, so the step is woken as well.
inline void apu_mark_mix() {
    apu_touch();
    apu_out.mix_changed = 1;
    apu_out.quiet_cycles = 0;
}

// Channels and frame counter.
void apu_reset();
void apu_step();
void apu_span(uint32_t count);
void apu_span_stats(uint64_t* spans, uint64_t* cycles);
bool cart_irq_line();
// CPU IRQ line from the board, the DMC and the frame counter (tick 7 / 9);
// a raised frame flag reaches the line from the next update.
inline void apu_update_irq() {
    hw.irq_line = (cart_irq_line() || apu.dmc_irq || apu.frame_irq_out) ? 1 : 0;
    if (apu.frame_irq && !apu.irq_inhibit) apu.frame_irq_out = 1;
}
void apu_write(uint16_t address, uint8_t value);
uint8_t apu_read_status();
void apu_length_load(int channel, uint8_t value);
int apu_sweep_target(int channel);
void* apu_state_block(uint32_t* size);
uint16_t apu_noise_period(int index);  // region in effect
uint16_t apu_dmc_rate(int index);

// DMA unit and controller ports.
bool apu_dma_wants_bus();
uint64_t apu_dma_cycle();  // a stolen cycle; returns the trace record of its access
void apu_dma_end_cycle();
void apu_dmc_fetch();
bool apu_oam_dma_active();
uint8_t apu_pad_read(int port);
void apu_set_buttons(int port, uint8_t buttons);
void apu_pads_shift_step();
void apu_pads_reload();
// A step leaves the ports as they are.
inline bool apu_pads_idle() {
    return apu.strobe == apu.strobed && !apu.shift_delay[0] && !apu.shift_delay[1];
}
// The ports may move in the next step: quiet steps and batches carry them.
extern uint8_t apu_pads_owed;
// Owed steps of the open batch that the ports have already run.
extern uint32_t apu_pads_done;
void apu_pads_catch_up(uint32_t owed);
void apu_pads_strobe(uint8_t value);  // $4016 write
// The same read and strobe with the open batch's ports run up to owed step
// `owed` first, for credited cycles whose clock is not counted in yet.
uint8_t apu_pad_read_at(int port, uint32_t owed);
void apu_pads_strobe_at(uint8_t value, uint32_t owed);

// Audio output.
void apu_audio_configure(bool enable, int sample_rate);
void apu_audio_output();
void apu_audio_catch_up(uint32_t cycles, uint32_t gets);
uint32_t apu_audio_batch_limit(uint32_t limit);
void apu_channel_levels(uint8_t out[5]);
void apu_audio_filter(double value);
int apu_console_model();
void apu_set_console_model(int model);
void apu_set_mute_mask(uint8_t mask);
uint32_t apu_audio_state_save(uint8_t* buffer, uint32_t size);
bool apu_audio_state_load(const uint8_t* blob, uint32_t size, bool apply);
// The audio blob's running fields without the ring, for a scope whose
// clock stands still (no sample reaches the ring while it is open): the
// load puts them back as the blob's load would, with the same ring.
struct ApuAudioHead {
    uint32_t count, ring_write, ring_read;
    double phase, accum;
    double filters[7];
};
void apu_audio_head_save(ApuAudioHead* head);
void apu_audio_head_load(const ApuAudioHead& head);
void apu_state_dump(FILE* f);
uint64_t apu_state_hash(uint64_t h);
struct StateFieldDesc;
const StateFieldDesc* apu_field_table(int* count);
