// RAM code views: the 34,816-entry view address space with its watch map and
// RAM-write hook, lookup and run of compiled views (the view table of this
// build is empty, so lookups always fail), and the count of interpreted
// RAM-resident instructions.
#pragma once
#include <cstdint>

enum { VIEW_WATCH_SIZE = 34816 };
extern uint8_t view_watch[VIEW_WATCH_SIZE];  // RAM writes use entries 0-2047
extern uint8_t view_watch_wram;
extern void (*ram_write_hook)(uint16_t view_address, uint8_t value);

extern uint64_t ram_interp_count;  // interpreted instructions at RAM-resident PCs

void cyc_views_reset();
int cyc_view_lookup(uint16_t pc);  // view index, or -1
void cyc_view_run(int view);
int cyc_view_count();
void cyc_view_store_hook(uint16_t view_address, uint8_t value);
void cyc_view_frame_flush();
void cyc_capture_instruction(uint16_t pc);
