// Character art sheet: the record Ironrook's picture is drawn from, built
// once from the two PNG images compiled into the program (the art sheet
// and the small image), with its checks and four failure messages.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    CHARACTER_POSE_COUNT = 33,
    CHARACTER_COLOURS = 6,
    CHARACTER_SHEET_BYTES = 44372,
    CHARACTER_SMALL_BYTES = 515,
};

struct CharacterPose {
    uint8_t width, height, anchor_x, anchor_y;
    uint8_t pixels[32][32];  // colour number 1..6, 0 transparent
};

struct CharacterArt {
    uint32_t colours[CHARACTER_COLOURS];  // 0xFFRRGGBB, in order of first appearance
    CharacterPose poses[CHARACTER_POSE_COUNT];
    uint32_t portrait[16][16];  // ARGB, 0 transparent
};
static_assert(sizeof(CharacterArt) == 34972, "character art record is 34972 bytes");

// The expected CRC-32 of the built-in sheet.
extern const uint32_t kCharacterSheetCrc32;

// Builds the record; on failure it is zero-filled and message holds the reason.
bool character_art_load_sheet(CharacterArt* out, const uint8_t* sheet, size_t sheet_length, const uint8_t* small,
                              size_t small_length, char* message, size_t capacity);
// The same with the expected sheet CRC-32 given (tests of the later checks).
bool character_art_load_sheet_crc(CharacterArt* out, const uint8_t* sheet, size_t sheet_length,
                                  const uint8_t* small, size_t small_length, char* message, size_t capacity,
                                  uint32_t expected_crc);

// The built-in images (embedded at build time).
extern const unsigned char character_sheet_png[];
extern const size_t character_sheet_png_size;
extern const unsigned char character_small_png[];
extern const size_t character_small_png_size;
