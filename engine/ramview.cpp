#include "engine/ramview.h"

uint8_t view_watch[VIEW_WATCH_SIZE];
uint8_t view_watch_wram;
static void ram_write_hook_none(uint16_t, uint8_t) {}
void (*ram_write_hook)(uint16_t, uint8_t) = ram_write_hook_none;
