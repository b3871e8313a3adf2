// Event ring: the newest 2^20 notable machine events with folding and dump.
#pragma once
#include <cstdint>
#include <cstdio>

struct CycEvent {
    uint64_t cycle;
    uint32_t frame;
    uint16_t kind;
    uint16_t a;
    uint32_t b;
    uint32_t last;
};

extern uint32_t frame_counter;  // completed frames since power-on
extern uint8_t events_off;

void cyc_event(int kind, uint16_t a, uint32_t b);
void cyc_event_value(int kind, uint16_t a, uint32_t b, uint32_t value);
void cyc_ring_reset();
uint64_t cyc_ring_count();
void cyc_ring_dump(FILE* f, uint32_t first_frame, uint32_t last_frame);
void cyc_ring_dump_env_init();
