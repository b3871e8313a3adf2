// Interface that the generated native-code files implement: the directory of
// translated code (native_windows, native_edges) and the declared hook sites.
// The game descriptor (cyc_game_descriptor) is declared in engine/descriptor.h.
// engine/native_empty.cpp is the empty default for builds without translated
// code; a build links exactly one implementation (see CMake target
// cyc_native_empty).
#pragma once
#include <cstdint>
#include "engine/descriptor.h"

// One slice function per 1 KB of a translated window; result ignored.
typedef void (*NativeSliceFn)();

// One translated (PRG 4 KB page, CPU window) pair.
struct NativeWindow {
    const uint8_t* starts;        // 512 bytes: offset o is bit (o & 7) of byte o >> 3
    const NativeSliceFn* slices;  // 4 slices (offsets k*$400..k*$400+$3FF); null where no start bit
};

// Row for offsets $FFE and $FFF of a window.
struct NativeEdge {
    uint32_t next_offset;  // PRG offset of the first byte beyond the window
    uint8_t present;       // an instruction starts here
    uint8_t straddles;     // and continues into the next window
    uint8_t next_byte;     // PRG byte at next_offset at translation time
    uint8_t zero;
};
static_assert(sizeof(NativeEdge) == 8, "edge rows are 8 bytes");

enum {
    NATIVE_PAGES = 32,                    // PRG pages 32 and above are never translated
    NATIVE_ENTRIES = NATIVE_PAGES * 8,    // index page * 8 + window
    NATIVE_EDGE_ROWS = NATIVE_ENTRIES * 2 // index (page * 8 + window) * 2 + (offset - $FFE)
};

extern const NativeWindow native_windows[NATIVE_ENTRIES];
extern const NativeEdge native_edges[NATIVE_EDGE_ROWS];

// A declared hook site: routine entry and the CRC-32 of its first `length`
// bytes when the right bank is mapped.
struct HookSite {
    const char* name;
    uint16_t address;
    uint8_t length;  // 0..16
    uint32_t crc;
};

extern const HookSite hook_sites[];
extern const int hook_site_count;
