// Frame log "CYCFRAME": per-frame records of the machine's memories and
// picture, written at vblank by the headless loop or from the mid-frame
// callback at scanline 240.
#include "host/files.h"
#include "machine/machine.h"
#include <cstring>

// Writes a fixed file header and then self-describing frame records, with integers stored low byte
// first whatever the host's order. The shared state here holds the file, range and current frame
// for the mid-frame callback; its initial null file keeps that callback idle until a range is set.
// The frame number must be stored before the callback runs.
CycFrameLog cyc_frame_log = {0, -1, nullptr, 0};

static void put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

void cyc_frame_log_header(FILE* f) {
    uint8_t h[12];
    memcpy(h, "CYCFRAME", 8);
    put32(h + 8, 2);
    fwrite(h, 1, sizeof h, f);
}

// The sizes in the 36-byte record header let a reader split the blocks that follow, so their order
// and lengths must agree with it.
void cyc_frame_log_record(FILE* f, long frame) {
    uint32_t ciram_size = 0, wram_size = 0, chr_size = 0;
    uint8_t* ciram = mach_ciram(&ciram_size);
    uint8_t* wram = mach_wram(&wram_size);
    uint8_t* chr = mach_chr_ram(&chr_size);
    // A null memory gets size 0, so the header matches the block left out below.
    if (!wram) wram_size = 0;
    if (!chr) chr_size = 0;
    uint64_t cycles = mach_cycles();
    uint8_t h[36];
    put32(h, (uint32_t)frame);
    put32(h + 4, (uint32_t)cycles);
    put32(h + 8, (uint32_t)(cycles >> 32));
    put32(h + 12, 2048);
    put32(h + 16, ciram_size);
    put32(h + 20, wram_size);
    put32(h + 24, chr_size);
    put32(h + 28, 256 * 240 * 2);
    put32(h + 32, 0);  // disk sound: no disk system in this build
    fwrite(h, 1, sizeof h, f);
    fwrite(mach_palette_ram(), 1, 32, f);
    fwrite(mach_oam(), 1, 256, f);
    fwrite(mach_ram(), 1, 2048, f);
    fwrite(ciram, 1, ciram_size, f);
    if (wram_size) fwrite(wram, 1, wram_size, f);
    if (chr_size) fwrite(chr, 1, chr_size, f);
    const uint16_t* px = mach_frame_pixels();
    uint8_t row[512];
    for (int y = 0; y < 240; y++) {
        for (int x = 0; x < 256; x++) {
            uint16_t v = px[y * 256 + x];
            // Pixels are split by hand for the same byte order: 0x1234 is written as 34 12.
            row[2 * x] = (uint8_t)v;
            row[2 * x + 1] = (uint8_t)(v >> 8);
        }
        fwrite(row, 1, sizeof row, f);
    }
}

void cyc_frame_log_set_range(FILE* f, int32_t first, int32_t last) {
    cyc_frame_log.file = f;
    cyc_frame_log.first = first;
    cyc_frame_log.last = last;
}

void cyc_frame_log_set_frame(long frame) { cyc_frame_log.frame = frame; }

void cyc_frame_log_midframe() {
    long f = cyc_frame_log.frame;
    if (!cyc_frame_log.file) return;
    // With first 10 and last -1, each frame from 10 on is logged; with last 12, only 10 to 12.
    if (f >= cyc_frame_log.first && (cyc_frame_log.last < 0 || cyc_frame_log.last >= f))
        cyc_frame_log_record(cyc_frame_log.file, f);
}
