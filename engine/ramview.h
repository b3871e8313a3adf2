// RAM-view watch map and RAM-write hook (the view table of this build is empty).
#pragma once
#include <cstdint>

enum { VIEW_WATCH_SIZE = 34816 };
extern uint8_t view_watch[VIEW_WATCH_SIZE];  // RAM writes use entries 0-2047
extern uint8_t view_watch_wram;
extern void (*ram_write_hook)(uint16_t view_address, uint8_t value);
