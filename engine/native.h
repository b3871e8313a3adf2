// Native-code dispatch: finds the translated slice for the program counter
// under the live PRG mapping and keeps running slices while they cover PC.
#pragma once
#include <cstdint>
#include "engine/generated_api.h"
#include "machine/cart.h"

// Entry of each CPU window ($8000-$FFFF) under the slot value it was found
// for: a lookup depends only on the tables, the window and its slot.
struct NativeWindowCache {
    uint32_t slot[8];
    const NativeWindow* entry[8];
};
extern NativeWindowCache native_window_cache;

// Bit per address $8000-$FFFF (address & $7FFF): set where translated code
// starts in some PRG page under that window (built by cyc_native_scan).
extern uint8_t native_start_any[0x1000];

// False when no translated code starts at PC under the window's cached
// entry: the interpreter asks at every instruction of code the translation
// missed, and this answers most of them without a call, the most of them
// from the bits of native_start_any alone. True means cyc_native_covers
// decides. Only after cyc_native_has_code().
inline bool cyc_native_may_start(uint16_t pc) {
    if (pc < 0x8000 || !((native_start_any[(pc >> 3) & 0xFFF] >> (pc & 7)) & 1)) return false;
    const unsigned w = (pc >> 12) & 7;
    if (cart.slots[w] != native_window_cache.slot[w]) return true;
    const NativeWindow* entry = native_window_cache.entry[w];
    const uint32_t offset = pc & 0xFFFu;
    return entry && ((entry->starts[offset >> 3] >> (offset & 7)) & 1);
}

// Entry for PC's (PRG page, window) with the window-edge test, or null.
// Stores PC & $FFF in *offset.
const NativeWindow* cyc_native_entry(uint16_t pc, uint32_t* offset);
// Whether native code may run at PC now.
bool cyc_native_covers(uint16_t pc);
// Whether the tables hold any translated code: 1 yes, 0 no, -1 not yet
// scanned (cyc_native_has_code scans).
extern int8_t native_has_code;
bool cyc_native_scan();
inline bool cyc_native_has_code() { return native_has_code > 0 || (native_has_code < 0 && cyc_native_scan()); }
// Runs slices while they cover PC, no hook site asks to leave and the frame is not done.
void cyc_native_run();

// Called when the ROM patch list changes: a PRG page with a patched byte
// (or the page before it, for an instruction straddling into it) runs
// interpreted until its patches are removed.
void cyc_native_patches_changed();

// Tables the dispatch reads: the build's (native_windows, native_edges) by
// default. Tests install hand-written tables; null restores the build's.
void cyc_native_set_tables(const NativeWindow* windows, const NativeEdge* edges);
