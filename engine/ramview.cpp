#include "engine/ramview.h"
#include "engine/ring.h"
#include <cstring>


uint8_t view_watch[VIEW_WATCH_SIZE];
uint8_t view_watch_wram;
void (*ram_write_hook)(uint16_t, uint8_t) = cyc_view_store_hook;
uint64_t ram_interp_count;

static uint32_t views_run_frame;
static uint32_t views_validated_frame;

void cyc_views_reset() {
    ram_interp_count = 0;
    views_run_frame = views_validated_frame = 0;
    view_watch_wram = 0;
    memset(view_watch, 0, sizeof view_watch);
    ram_write_hook = cyc_view_store_hook;
}

// The build's view table is empty: no PC has a view.
int cyc_view_lookup(uint16_t) { return -1; }
void cyc_view_run(int) {}
int cyc_view_count() { return 0; }

// No byte is guarded without views, so nothing is ever invalidated.
void cyc_view_store_hook(uint16_t, uint8_t) {}

void cyc_view_frame_flush() {
    if (!views_run_frame && !views_validated_frame) return;
    uint16_t validated = views_validated_frame > 0xFFFF ? 0xFFFF : (uint16_t)views_validated_frame;
    cyc_event(EV_VIEW_FRAME, validated, views_run_frame);
    views_run_frame = views_validated_frame = 0;
}

void cyc_capture_instruction(uint16_t pc) {
    ram_interp_count++;
    cyc_event(EV_RAM_INTERP, pc, pc & 0xFC00u);
}
