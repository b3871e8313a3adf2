// Event ring: the newest 2^20 notable machine events with their cycle and
// frame, per-kind totals, folding of repeated bursts, and the text dump.
#pragma once
#include <cstdint>
#include <cstdio>
#include "machine/engine_calls.h"  // the event kinds, cyc_event, cyc_event_value, cyc_ring_reset, frame_counter

struct CycEvent {
    uint64_t cycle;  // hw.cycles at the push
    uint32_t frame;  // frame_counter at the push
    uint16_t kind;   // 0..34
    uint16_t a;
    uint32_t b;
    uint32_t last;   // folded repeats, or the value of cyc_event_value
};

enum {
    CYC_RING_CAPACITY = 1 << 20,
    CYC_EVENT_KINDS = 35,
};

extern uint8_t events_off;      // set while an isolated mod scope is open

// ram.interp events that fold into the newest entry (same frame and chunk,
// events on, room left) are only counted down here until a push or a reader
// of the ring applies them.
extern uint32_t ring_interp_left;  // folds left inline; 0 unless the newest entry is a ram.interp entry
extern uint32_t ring_interp_frame;
extern uint32_t ring_interp_chunk;

// cyc_event(EV_RAM_INTERP, pc, pc & 0xFC00), the common fold inline.
inline void cyc_event_ram_interp(uint16_t pc) {
    const uint32_t chunk = pc & 0xFC00u;
    if (ring_interp_left && ring_interp_frame == frame_counter && ring_interp_chunk == chunk && !events_off) {
        ring_interp_left--;
        return;
    }
    cyc_event(EV_RAM_INTERP, pc, chunk);
}
uint64_t cyc_ring_count();
uint64_t cyc_ring_kind_total(int kind);
const CycEvent* cyc_ring_entry(uint64_t index);  // null unless index is held
void cyc_ring_dump(FILE* f, uint32_t first_frame, uint32_t last_frame);
void cyc_ring_dump_env_init();
