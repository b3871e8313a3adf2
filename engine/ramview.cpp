// RAM code views: the view address space, the view table and their runs.
#include "engine/ramview.h"
#include "engine/capture.h"
#include "engine/hooks.h"
#include "engine/ring.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include <cstdlib>
#include <cstring>

// Decides when a view, ready-made code for a routine in RAM, may run in place of the interpreter.
// Each view lists entry addresses and the guard bytes that must be in memory; cyc_views_reset
// indexes both by address. cyc_view_lookup compares the guard bytes with live memory before it
// hands out a view, and cyc_view_run goes on from view to view while the lookup finds one.
// cyc_view_store_hook withdraws the views whose guard bytes a store touches, so that the next
// lookup checks them again.
uint8_t view_watch[VIEW_WATCH_SIZE];
uint8_t view_watch_wram;
void (*ram_write_hook)(uint16_t, uint8_t) = cyc_view_store_hook;
uint8_t views_disk;
uint8_t views_wram;
RamViewStats view_stats;
uint64_t ram_interp_count;
// Set by the store hook when a valid view is withdrawn and cleared before each run, so
// cyc_view_run can tell that it happened during the run.
uint8_t view_store_hit;
uint32_t views_usable;

static uint32_t views_run_frame;
static uint32_t views_validated_frame;

// Per-view state and the indexes built at power-on (offset arrays of
// VIEW_WATCH_SIZE + 1 entries over flat lists).
static uint8_t* view_state;
// The entries for address a run from entry_list[entry_offsets[a]] up to, but not including,
// entry_list[entry_offsets[a + 1]]; the guard arrays work the same way.
static uint32_t* entry_offsets;
static uint32_t* entry_list;   // view indexes
static uint32_t* guard_offsets;
struct GuardRef {
    uint32_t view;
    uint8_t expected;
};
static GuardRef* guard_list;

// Packs the areas that can hold views into one range: RAM keeps 0 to 0x07FF and 0x6000 follows at
// 0x6000 - 0x5800 = 0x0800. The result depends on the cartridge flags, and -1 means no view can be
// there.
int cyc_view_address(uint16_t address) {
    if (address < 0x0800) return address;
    if (address >= 0x6000 && address < 0x8000 && (views_wram || views_disk)) return address - 0x5800;
    if (address >= 0x8000 && address < 0xE000 && views_disk) return address - 0x5800;
    return -1;
}

uint16_t cyc_view_cpu_address(uint32_t view_address) {
    return (uint16_t)(view_address < 2048 ? view_address : view_address + 0x5800);
}

static uint8_t live_byte(uint16_t address) {
    if (address < 0x0800) return hw.ram[address];
    uint8_t v = 0;
    mach_peek(address, &v);
    return v;
}

// Rejects a view with an entry or guard outside the view space, because the index builder uses
// these addresses as array subscripts without a check of its own.
static bool view_is_usable(const RamView& v) {
    for (uint32_t i = 0; i < v.entry_count; i++)
        if (cyc_view_address(v.entries[i]) < 0) return false;
    for (uint32_t r = 0; r < v.range_count; r++) {
        uint32_t start = v.ranges[r * 2], length = v.ranges[r * 2 + 1];
        if (length == 0 || cyc_view_address((uint16_t)start) < 0) return false;
        uint32_t end = start + length - 1;
        // A range may not run out of RAM into the next area: 0x07FE with length 4 ends at 0x0801
        // and is refused.
        uint32_t area_end = start < 0x0800 ? 0x07FF : (views_disk ? 0xDFFF : 0x7FFF);
        if (end > area_end) return false;
        if (start < 0x0200 && end > 0x00FF) return false;  // would guard the stack page
    }
    return true;
}

static void free_indexes() {
    free(view_state);
    free(entry_offsets);
    free(entry_list);
    free(guard_offsets);
    free(guard_list);
    view_state = nullptr;
    entry_offsets = guard_offsets = entry_list = nullptr;
    guard_list = nullptr;
}

// Builds the entry and guard indexes of the usable views (two counting passes).
static bool build_indexes() {
    entry_offsets = (uint32_t*)calloc(VIEW_WATCH_SIZE + 1, sizeof(uint32_t));
    guard_offsets = (uint32_t*)calloc(VIEW_WATCH_SIZE + 1, sizeof(uint32_t));
    if (!entry_offsets || !guard_offsets) return false;
    if (!ram_view_count) return true;
    view_state = (uint8_t*)calloc(ram_view_count, 1);
    if (!view_state) return false;
    uint32_t entries = 0, guards = 0;
    for (uint32_t v = 0; v < ram_view_count; v++) {
        const RamView& rv = ram_views[v];
        if (!view_is_usable(rv)) {
            view_state[v] = VIEW_UNUSABLE;
            continue;
        }
        views_usable++;
        if (views_wram && rv.entry_count && rv.entries[0] >= 0x6000) view_watch_wram = 1;
        // Counting one slot ahead lets the running sum below turn counts into starts: 2 entries at
        // address 0 and 1 at address 1 become offsets 0, 2, 3.
        for (uint32_t i = 0; i < rv.entry_count; i++, entries++) entry_offsets[cyc_view_address(rv.entries[i]) + 1]++;
        for (uint32_t r = 0; r < rv.range_count; r++)
            for (uint32_t k = 0; k < rv.ranges[r * 2 + 1]; k++, guards++)
                guard_offsets[cyc_view_address((uint16_t)(rv.ranges[r * 2] + k)) + 1]++;
    }
    for (uint32_t i = 0; i < VIEW_WATCH_SIZE; i++) {
        entry_offsets[i + 1] += entry_offsets[i];
        guard_offsets[i + 1] += guard_offsets[i];
    }
    // At least one element is requested, so a null result means failure and not an empty list.
    entry_list = (uint32_t*)malloc((entries ? entries : 1) * sizeof(uint32_t));
    guard_list = (GuardRef*)malloc((guards ? guards : 1) * sizeof(GuardRef));
    uint32_t* efill = (uint32_t*)calloc(VIEW_WATCH_SIZE, sizeof(uint32_t));
    uint32_t* gfill = (uint32_t*)calloc(VIEW_WATCH_SIZE, sizeof(uint32_t));
    bool ok = entry_list && guard_list && efill && gfill;
    for (uint32_t v = 0; ok && v < ram_view_count; v++) {
        const RamView& rv = ram_views[v];
        if (view_state[v] == VIEW_UNUSABLE) continue;
        for (uint32_t i = 0; i < rv.entry_count; i++) {
            int a = cyc_view_address(rv.entries[i]);
            entry_list[entry_offsets[a] + efill[a]++] = v;
        }
        // The expected bytes of all ranges lie end to end in range order, so one pointer runs
        // through them.
        const uint8_t* expected = rv.guard_bytes;
        for (uint32_t r = 0; r < rv.range_count; r++)
            for (uint32_t k = 0; k < rv.ranges[r * 2 + 1]; k++) {
                int a = cyc_view_address((uint16_t)(rv.ranges[r * 2] + k));
                guard_list[guard_offsets[a] + gfill[a]++] = {v, *expected++};
                view_watch[a] = 1;
            }
    }
    free(efill);
    free(gfill);
    return ok;
}

void cyc_views_reset() {
    view_stats = {};
    ram_interp_count = 0;
    view_store_hit = 0;
    views_run_frame = views_validated_frame = 0;
    // These flags must be set before the indexes are built, as cyc_view_address reads them.
    views_disk = cart.is_disk;
    views_wram = cart_mmc1_snrom();
    view_watch_wram = 0;
    views_usable = 0;
    free_indexes();
    memset(view_watch, 0, sizeof view_watch);
    ram_write_hook = cyc_view_store_hook;
    if (!build_indexes()) {
        // Without indexes no view can be found: run everything on the interpreter.
        free_indexes();
        views_usable = 0;
        view_watch_wram = 0;
        memset(view_watch, 0, sizeof view_watch);
    }
}

int cyc_view_count() { return (int)views_usable; }

static bool guards_match(const RamView& rv) {
    const uint8_t* expected = rv.guard_bytes;
    for (uint32_t r = 0; r < rv.range_count; r++)
        for (uint32_t k = 0; k < rv.ranges[r * 2 + 1]; k++)
            if (live_byte((uint16_t)(rv.ranges[r * 2] + k)) != *expected++) return false;
    return true;
}

// Returns the view to run at pc, or -1 if there is none. A view already valid wins without a
// memory compare; otherwise unknown ones are checked in table order and the first match is taken.
int cyc_view_lookup(uint16_t pc) {
    int a = cyc_view_address(pc);
    if (a < 0 || !entry_offsets || !view_state) return -1;
    // While the cartridge RAM is switched off, no view in it may run.
    if (pc > 0x5FFF && views_wram && !cart_mmc1_snrom_wram_on()) return -1;
    uint32_t first = entry_offsets[a], last = entry_offsets[a + 1];
    for (uint32_t i = first; i < last; i++)
        if (view_state[entry_list[i]] == VIEW_VALID) return (int)entry_list[i];
    for (uint32_t i = first; i < last; i++) {
        uint32_t v = entry_list[i];
        if (view_state[v] != VIEW_UNKNOWN) continue;
        if (guards_match(ram_views[v])) {
            view_state[v] = VIEW_VALID;
            view_stats.validations++;
            views_validated_frame++;
            cyc_event(EV_VIEW_VALID, pc, (uint16_t)v);
            return (int)v;
        }
        // Later lookups skip a rejected view until a store to one of its guard bytes or
        // cyc_views_clear_store makes it unknown again.
        view_state[v] = VIEW_INVALID;
        view_stats.rejections++;
        cyc_event(EV_VIEW_REJECT, pc, (uint16_t)v);
    }
    return -1;
}

void cyc_view_run(int view) {
    while (view >= 0 && (uint32_t)view < ram_view_count) {
        view_stats.runs++;
        views_run_frame++;
        view_store_hit = 0;
        // Kept in a variable because the run can change pc, and begin and end must pair up.
        bool span = views_wram && cpu.pc >= 0x6000;
        if (span) bus_span_begin();
        ram_views[view].run();
        if (span) bus_span_end();
        if (view_store_hit) {
            view_stats.exits++;
            cyc_event(EV_VIEW_EXIT, cpu.pc, (uint16_t)view);
        }
        // These conditions need the caller, so they are tested before chaining to the next view.
        if (busctl.frame_done || hook_exit || cpu.jammed) return;
        view = cyc_view_lookup(cpu.pc);
    }
}

// Even a store of the same value withdraws a valid view; the next lookup restores it if the bytes
// still match. A rejected view becomes unknown too, since the store may have completed its bytes.
void cyc_view_store_hook(uint16_t view_address, uint8_t value) {
    if (view_address >= VIEW_WATCH_SIZE || !guard_offsets || !view_state) return;
    uint32_t first = guard_offsets[view_address], last = guard_offsets[view_address + 1];
    bool expected = false;
    for (uint32_t i = first; i < last; i++) {
        const GuardRef& g = guard_list[i];
        if (g.expected == value) expected = true;
        if (view_state[g.view] == VIEW_VALID) {
            view_state[g.view] = VIEW_UNKNOWN;
            view_stats.invalidations++;
            view_store_hit = 1;
            cyc_event(EV_VIEW_INVALID, cyc_view_cpu_address(view_address), (uint16_t)g.view);
        } else if (view_state[g.view] == VIEW_INVALID) {
            view_state[g.view] = VIEW_UNKNOWN;
        }
    }
    // Only a value that no view expects at this address is captured, and it is filed under the
    // first view guarding it.
    if (capture_on && first < last && !expected)
        cyc_capture_volatile(cyc_view_cpu_address(view_address), value, ram_views[guard_list[first].view].image_id, 1);
}

void cyc_view_frame_flush() {
    if (!views_run_frame && !views_validated_frame) return;
    // The event field is 16 bits wide, so 70000 validations are reported as 65535.
    uint16_t validated = views_validated_frame > 0xFFFF ? 0xFFFF : (uint16_t)views_validated_frame;
    cyc_event(EV_VIEW_FRAME, validated, views_run_frame);
    views_run_frame = views_validated_frame = 0;
}

void cyc_views_clear_store() {
    // Unusable depends on the cartridge and not on memory contents, so it survives.
    for (uint32_t v = 0; view_state && v < ram_view_count; v++)
        if (view_state[v] != VIEW_UNUSABLE) view_state[v] = VIEW_UNKNOWN;
    view_store_hit = 0;
}

// One state byte per view; cyc_view_store_save writes exactly this many, so its buffer must have
// room for them.
uint32_t cyc_view_store_size() { return view_state ? ram_view_count : 0; }

void cyc_view_store_save(uint8_t* out) {
    if (view_state) memcpy(out, view_state, ram_view_count);
}

// bytes must hold one state per view, in the order of the current view table.
void cyc_view_store_load(const uint8_t* bytes) {
    if (view_state) memcpy(view_state, bytes, ram_view_count);
}

void cyc_view_list_write(FILE* f) {
    static const char* const names[] = {"unknown", "valid", "invalid", "unusable"};
    fputs("# RAM views: index hash first-last entries folded-bytes runs state\n", f);
    for (uint32_t v = 0; v < ram_view_count; v++) {
        const RamView& rv = ram_views[v];
        uint32_t bytes = 0;
        for (uint32_t r = 0; r < rv.range_count; r++) bytes += rv.ranges[r * 2 + 1];
        uint16_t first = rv.entry_count ? rv.entries[0] : 0;
        uint16_t last = rv.entry_count ? rv.entries[rv.entry_count - 1] : 0;
        const char* state = view_state ? names[view_state[v] & 3] : "-";
        fprintf(f, "view %u %08X %04X-%04X %u %u %u %s\n", v, rv.hash, first, last, rv.entry_count, bytes,
                rv.range_count, state);
    }
}
