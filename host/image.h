// Image reading and classification for a run: the whole file in memory,
// cartridge or disk decision, and the digests the game descriptor checks.
#pragma once
#include <cstddef>
#include <cstdint>
#include "machine/cart.h"
#include "platform/image_file.h"

enum CycImageKind { CYC_IMAGE_NONE = 0, CYC_IMAGE_CART = 1, CYC_IMAGE_DISK = 2 };

struct CycImage {
    const uint8_t* bytes;  // null when the file could not be read whole
    size_t size;
    PlatImageBytes hold;  // the process's one read of this file
    int kind;
    bool qd;          // path ends in ".qd" or ".QD"
    uint32_t sides;   // disk images
    CartHeader header;  // corrected cartridge header, or the fixed disk record
};

// The whole file (the process's shared read of it); false (and no data)
// when it cannot be opened or read, or is larger than any image.
// The record must be zeroed or released before.
bool cyc_image_read(const char* path, CycImage* out);
// Why the last cyc_image_read failed: what the path names when it is no
// file (missing, a folder, a FIFO, a device, a link loop), or a short reason.
const char* cyc_image_read_error();
// The system error of the last cyc_image_read that could not open or read
// the file; 0 when it succeeded or the file was read and is empty.
int cyc_image_read_errno();
void cyc_image_release(CycImage* image);
// Decides cartridge or disk and fills the header (cartridge) or side count.
void cyc_image_classify(const char* path, CycImage* image);
// Sides of a disk image (0: not a disk image).
uint32_t cyc_disk_image_sides(const uint8_t* bytes, size_t size, bool qd);
bool cyc_path_is_qd(const char* path);
// Header record used by the descriptor checks for a disk image.
void cyc_disk_header_record(CartHeader* h);

uint32_t cyc_fnv1a32(const uint8_t* bytes, size_t length);
// FNV-1a 32 over the fifteen metadata fields, with the NES 2.0 flag and the
// timing replaced by the given candidate values.
uint32_t cyc_metadata_digest(const CartHeader* h, uint8_t nes2, uint8_t timing);
// Timing gate and candidate digests; region 0 NTSC, 1 PAL.
bool cyc_metadata_matches(const CartHeader* h, int region, uint32_t expected);
