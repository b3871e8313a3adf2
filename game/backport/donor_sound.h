// Donor sound engine: the sequel's sound driver run from the donor image on
// a private 6502 and bus, its APU writes played on a private two-pulse,
// triangle and noise APU mixed into the host's audio, the game's channels
// the driver uses muted meanwhile, and the state section "bk1.bk4.audio".
#pragma once
#include <cstdint>

struct DonorApuWrite {
    uint16_t address;
    uint8_t value;
    uint8_t spare;
};

struct DonorSoundCpu {
    uint8_t a, x, y, s, p, spare;
    uint16_t pc;
    uint8_t ram[2048];
    uint8_t bank_select;  // 0..7
    uint8_t bank;         // $A000 window, 0..63
    uint8_t spare2[2];
    uint32_t log_count;  // 0..256
    DonorApuWrite log[256];
};
static_assert(sizeof(DonorSoundCpu) == 3088, "donor CPU block is 3088 bytes");

struct DonorPulse {
    uint32_t enabled, length, halt, constant_volume, volume, duty, position, period, timer, decay, divider, start,
        loop, sweep_enabled, sweep_period, sweep_negate, sweep_shift, sweep_reload, sweep_divider;
};
struct DonorTriangle {
    uint32_t enabled, length, halt, linear_reload, linear, linear_value, control, period, timer, step;
};
struct DonorNoise {
    uint32_t enabled, length, halt, constant_volume, volume, mode, period, timer, decay, divider, start, loop, shift;
};
static_assert(sizeof(DonorPulse) == 76 && sizeof(DonorTriangle) == 40 && sizeof(DonorNoise) == 52,
              "channel blocks");

struct DonorSoundApu {
    DonorPulse pulse[2];
    DonorTriangle triangle;
    DonorNoise noise;
    double highpass;
    double previous;
};

struct DonorSoundSnapshot {
    uint8_t magic[4];  // "B4A1"
    uint32_t engine_enabled, mute_enabled, ready, reserved;
    DonorSoundCpu cpu;
    DonorPulse pulse[2];
    DonorTriangle triangle;
    DonorNoise noise;
    uint32_t current[16], requests[16], pending[16];
    uint32_t current_count, request_count, pending_count, active, idle;
    uint8_t mute_mask;
    uint8_t zero[3];
    double highpass;
    double previous;
};
static_assert(sizeof(DonorSoundSnapshot) == 3584, "donor sound section is 3584 bytes");

enum {
    DONOR_SND_BUDGET = 2000001,
    DONOR_SND_SENTINEL = 0x0002,
    DONOR_SND_RATE = 48000,
    DONOR_SND_SLICE = 800,  // samples per frame-sequencer round in a long mix
};

void donor_snd_set_enabled(bool engine, bool mute);
void donor_snd_init();
void donor_snd_queue(uint32_t id);
void donor_snd_frame();
void donor_snd_mix(int16_t* samples, int count);
int donor_snd_save(uint8_t* buffer, int capacity);
bool donor_snd_check(const uint8_t* data, int length);
bool donor_snd_load(const uint8_t* data, int length);
// Registers the section (the charged shot does this at start-up).
void donor_snd_register_section();

bool donor_snd_ready();
bool donor_snd_active();
uint8_t donor_snd_mute_mask();

// The private CPU and bus: one instruction (false on BRK or an undocumented
// opcode); a run to the sentinel within the budget; a driver call.
bool donor_snd_step(DonorSoundCpu* cpu);
bool donor_snd_run(DonorSoundCpu* cpu, uint32_t budget);
bool donor_snd_call(DonorSoundCpu* cpu, uint16_t entry, uint8_t a);
uint8_t donor_snd_bus_read(const DonorSoundCpu* cpu, uint16_t address);
void donor_snd_bus_write(DonorSoundCpu* cpu, uint16_t address, uint8_t value);

// The private APU.
void donor_snd_apu_reset(DonorSoundApu* apu);
void donor_snd_apu_write(DonorSoundApu* apu, uint16_t address, uint8_t value);
void donor_snd_frame_clock(DonorSoundApu* apu, bool half);
double donor_snd_render(DonorSoundApu* apu);
uint32_t donor_snd_sweep_target(const DonorPulse* pulse, int channel);

// The engine's CPU and APU (tests).
DonorSoundCpu* donor_snd_cpu();
DonorSoundApu* donor_snd_apu();
