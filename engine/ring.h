// Event ring: the newest 2^20 notable machine events with their cycle and
// frame, per-kind totals, folding of repeated bursts, and the text dump.
#pragma once
#include <cstdint>
#include <cstdio>
#include "machine/engine_calls.h"  // cyc_ring_reset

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

enum CycEventKind {
    EV_NONE = 0, EV_FDS_READ, EV_FDS_WRITE, EV_FDS_IRQ, EV_FDS_ACK, EV_FDS_BYTE, EV_FDS_MOTOR,
    EV_FDS_REWIND, EV_FDS_READY, EV_FDS_END, EV_FDS_SIDE, EV_FDS_CRC, EV_FDS_WRUN, EV_FDS_WBLOCK,
    EV_FDS_SAVE, EV_FDS_LOAD, EV_VIEW_VALID, EV_VIEW_REJECT, EV_VIEW_INVALID, EV_VIEW_EXIT,
    EV_RAM_INTERP, EV_VIEW_FRAME, EV_FDS_ENV, EV_FDS_AUDIO, EV_FDS_IDREQ, EV_FDS_IDBYTES,
    EV_FDS_SPAN, EV_FDS_HLE, EV_MOD_HOOK, EV_MOD_CALL, EV_MOD_FAIL, EV_STATE, EV_VIDEO, EV_CHEAT,
    EV_REPLAY,
};

extern uint32_t frame_counter;  // completed frames since power-on (frame runner)
extern uint8_t events_off;      // set while an isolated mod scope is open

// ram.interp events that fold into the newest entry (same frame and chunk,
// events on, room left) are only counted down here until a push or a reader
// of the ring applies them.
extern uint32_t ring_interp_left;  // folds left inline; 0 unless the newest entry is a ram.interp entry
extern uint32_t ring_interp_frame;
extern uint32_t ring_interp_chunk;

void cyc_event(int kind, uint16_t a, uint32_t b);
// cyc_event(EV_RAM_INTERP, pc, pc & 0xFC00), the common fold inline.
inline void cyc_event_ram_interp(uint16_t pc) {
    const uint32_t chunk = pc & 0xFC00u;
    if (ring_interp_left && ring_interp_frame == frame_counter && ring_interp_chunk == chunk && !events_off) {
        ring_interp_left--;
        return;
    }
    cyc_event(EV_RAM_INTERP, pc, chunk);
}
void cyc_event_value(int kind, uint16_t a, uint32_t b, uint32_t value);
uint64_t cyc_ring_count();
uint64_t cyc_ring_kind_total(int kind);
const CycEvent* cyc_ring_entry(uint64_t index);  // null unless index is held
void cyc_ring_dump(FILE* f, uint32_t first_frame, uint32_t last_frame);
void cyc_ring_dump_env_init();
