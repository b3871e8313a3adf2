// RAM code views: the 34,816-entry view address space with its watch map and
// RAM-write hook, the view table with its entry and guard indexes, lookup,
// validation and run of compiled views, the view state store of the machine
// snapshot, the view statistics and the "--ram-view-list" output. The view
// table of this build is empty, so lookups always fail.
#pragma once
#include <cstdint>
#include <cstdio>
#include "engine/ring.h"
#include "machine/engine_calls.h"  // view_watch, view_watch_wram, ram_write_hook

// One compiled view of a piece of RAM code, guarded by the bytes it was
// compiled from.
struct RamView {
    void (*run)();
    const uint16_t* entries;       // CPU addresses where the view may be entered
    const uint16_t* ranges;        // pairs {start CPU address, length}
    const uint8_t* guard_bytes;    // expected bytes of all ranges, concatenated
    uint16_t entry_count;
    uint16_t range_count;
    uint32_t hash;
    uint32_t image_id;
};
extern const RamView* ram_views;   // the build's view table
extern uint32_t ram_view_count;

enum : uint8_t { VIEW_UNKNOWN = 0, VIEW_VALID = 1, VIEW_INVALID = 2, VIEW_UNUSABLE = 3 };

extern uint8_t views_disk;  // the board is the disk system
extern uint8_t views_wram;  // the board is the plain MMC1 board with work RAM code

// Statistics saved by the machine snapshot (view_cycles lives in the runner).
struct RamViewStats {
    uint64_t runs, validations, rejections, invalidations, exits;
};
extern RamViewStats view_stats;
extern uint64_t ram_interp_count;  // interpreted instructions at RAM-resident PCs
extern uint8_t view_store_hit;     // a guarded byte was written during the current view run
extern uint32_t views_usable;      // views that can run on this cartridge (none: no lookups)

// View address of a CPU address, or -1; and back.
int cyc_view_address(uint16_t address);
uint16_t cyc_view_cpu_address(uint32_t view_address);

void cyc_views_reset();
int cyc_view_lookup(uint16_t pc);  // view index, or -1
void cyc_view_run(int view);
int cyc_view_count();
void cyc_view_store_hook(uint16_t view_address, uint8_t value);
void cyc_view_frame_flush();

// View state bytes (one per view) for the machine snapshot.
void cyc_views_clear_store();
uint32_t cyc_view_store_size();
void cyc_view_store_save(uint8_t* out);
void cyc_view_store_load(const uint8_t* bytes);

void cyc_view_list_write(FILE* f);

// Counts an interpreted RAM-resident instruction, logs it in the event ring
// and, with capture on, records it for the capture log (engine/capture.cpp).
extern uint8_t capture_on;
void cyc_capture_record(uint16_t pc);
inline void cyc_capture_instruction(uint16_t pc) {
    ram_interp_count++;
    cyc_event_ram_interp(pc);
    if (capture_on) cyc_capture_record(pc);
}
