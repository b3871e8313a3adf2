// Sequel ROM donor: the user's sequel image (its 512 KiB PRG, checked by
// header and CRC-32 and held for the process), the bounded reads of it, the
// charged-shot and slide artwork copied out of it, and where the image is
// found (--bk4-rom, else the mod resource "bk4-usa").
#pragma once
#include <cstddef>
#include <cstdint>

enum { BK4_PRG_SIZE = 524288, BK4_PATH_MAX = 1023 };

struct DonorChargeFrame {
    uint8_t count;  // 1..8
    uint8_t tile[8];
    uint8_t attr[8];
    int8_t x[2][8];  // offset sets 0 and 1
    int8_t y[2][8];
};

struct DonorChargeSequence {
    uint8_t last;  // length - 1, 0..7
    uint8_t delay;
    uint8_t frame[8];  // $31..$37
};

struct DonorChargeArt {
    DonorChargeFrame frames[7];  // $31..$37
    DonorChargeSequence sequences[3];  // $20, $23, $21
    uint8_t constants[6];
    uint8_t patterns[6][16];  // tiles $65, $64, $63, $66, $39, $49
    uint8_t colours[3][16];
    uint8_t palettes[8];
};
static_assert(sizeof(DonorChargeArt) == 531, "charged-shot art is 531 bytes");

struct DonorSlideSprite {
    int8_t x[2];
    int8_t y[2];
    uint8_t attr;
    uint8_t pattern[16];
};

struct DonorSlideFrame {
    uint8_t count;  // 1..12
    DonorSlideSprite sprites[12];
};

struct DonorSlideArt {
    DonorSlideFrame frames[3];  // $1B, $0D, $0E
    uint8_t reserved;
    uint8_t dust[3][16];  // tiles $6C, $78, $79
    uint8_t palettes[8];
};
static_assert(sizeof(DonorSlideFrame) == 253, "slide frame is 253 bytes");

// Loads and checks an image; the first one that passes is kept. The reason
// of a failure goes to message.
bool bk4_donor_load(const char* path, char* message, size_t capacity);
// Loads, then extracts the charged-shot art; false (with a line on standard
// error) when either fails.
bool bk4_donor_open(const char* path);
// Opens the image for "charge" or "slide": --bk4-rom first, then the mod
// resource's committed path, then its selected (verified) path.
bool bk4_donor_ready(const char* feature);

// The --bk4-rom path (null or empty clears it); false when too long.
bool bk4_donor_set_rom_path(const char* path);
const char* bk4_donor_rom_path();

// The held PRG (null until a load succeeds) and its bounded byte reader
// (0 outside the 512 KiB or without an image).
const uint8_t* bk4_donor_image();
uint8_t bk4_donor_byte(int64_t prg_offset);

bool donor_art_extract(DonorChargeArt* out);
bool bk1_slide_extract(DonorSlideArt* out);
// The art kept by the last bk4_donor_open and whether it is usable.
const DonorChargeArt* bk4_donor_charge_art();
bool bk4_donor_art_usable();

// Test seams: a copy of prg (BK4_PRG_SIZE bytes) becomes the held image
// (null drops it); the expected CRC-32 (has 0: none, every image refused).
void bk4_donor_install_for_test(const uint8_t* prg);
void bk4_donor_set_expected_crc_for_test(bool has, uint32_t crc);
