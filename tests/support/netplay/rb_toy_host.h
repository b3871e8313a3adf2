// Test support: a toy deterministic guest for the rollback engine. Its
// state is a 64-bit hash chained over each tick's published rows; snapshots
// live in a fixed 128-entry ring (no allocation per tick); the digest is an
// FNV-1a of the state with three derived partitions; rows follow the NES
// rules (controller byte plus two game bits, no axes). Optional fake clock,
// inline replay through run_tick, a run_tick failure and a diverged partition.
#pragma once
#include <cstdint>
#include "netplay/rb_engine.h"

struct ToyHost {
    uint64_t state = 0x243F6A8885A308D3ull;
    struct Snap {
        uint32_t tick;
        uint64_t state;
        bool valid;
    } snaps[128] = {};
    QnetRbRow published[8] = {};
    int published_count = 0;
    uint32_t published_tick = 0;
    bool pending = false;
    bool fake_clock = false;
    uint32_t now = 0;
    uint32_t saves = 0;
    uint32_t save_ticks[64] = {}; // the first 64 saved ticks
    uint32_t publishes = 0;
    uint32_t lobby_requests = 0;
    bool log_to_stdout = false;
    // run_tick (inline replay) fails at this tick; -1 never.
    int64_t fail_run_tick_at = -1;
    // 1..3: this partition's digest (and so the master) differs from any
    // other host's from the start, a real fork; 0 none.
    int diverge_part = 0;
    uint32_t resim_begins = 0, resim_ends = 0, run_ticks = 0;
};

QnetRbHostOps toy_host_ops(ToyHost* host);
// Runs the published tick on the toy state.
void toy_host_run(ToyHost* host);
uint32_t toy_host_digest(const ToyHost* host);
// One host iteration: qnet_rb_tick, then run and qnet_rb_after_tick when a
// tick was published. Returns the tick result.
int toy_step(ToyHost* host, QnetRbEngine* engine);
// Session sample of the NES rules: controller byte and game bits.
QnetInputRow toy_sample(uint32_t tick, uint8_t pad, uint8_t game_bits);
