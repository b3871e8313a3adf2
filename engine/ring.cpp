// Placeholder ring: counts only, until the event ring lands.
#include "engine/ring.h"

uint32_t frame_counter;
uint8_t events_off;
static uint64_t ring_count;

void cyc_event(int, uint16_t, uint32_t) {}
void cyc_event_value(int, uint16_t, uint32_t, uint32_t) {}
void cyc_ring_reset() { ring_count = 0; frame_counter = 0; }
uint64_t cyc_ring_count() { return ring_count; }
void cyc_ring_dump(FILE*, uint32_t, uint32_t) {}
void cyc_ring_dump_env_init() {}
