// The public test ROMs translated at build time: each image's path (below
// the test-ROM folder) with its native tables; the build writes the rows.
#pragma once
#include "engine/generated_api.h"

struct GenPublicRom {
    const char* path;
    const NativeWindow* windows;
    const NativeEdge* edges;
};
extern const GenPublicRom gen_public_roms[];
extern const int gen_public_rom_count;
