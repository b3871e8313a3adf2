// Native-code dispatch: finds the translated slice for the program counter
// under the live PRG mapping and keeps running slices while they cover PC.
#pragma once
#include <cstdint>
#include "engine/generated_api.h"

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
