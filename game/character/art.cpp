// Character art sheet: checks, decoding and the pose scan.
#include "game/character/art.h"
#include "game/crc32.h"
#include <cstdio>
#include <cstring>
#include <stb/stb_image.h>

// Turns two PNG images into one record of indexed poses, a portrait and a six-colour table. The
// sheet must pass its length and CRC-32 checks before either image is decoded, and both sizes are
// checked before a pixel is read. The poses are then scanned in order through one Scan, which
// numbers colours as they first appear, so pose and pixel order decide the numbers. The small
// image adds no colours and relies on those found in the poses before it. A failure zeroes the
// whole record.
const uint32_t kCharacterSheetCrc32 = 0x397EBD1Bu;

namespace {

// An anchor_x of 0 stands for half the width, and adjust feeds the vertical anchor.
struct PoseRow {
    int16_t x, y;  // source in the sheet (pose 15: the small image)
    uint8_t width, height, anchor_x, adjust;
};

// The last two rows repeat the origins of poses 2 and 3 but keep their own lower rows, since the
// scan swaps those for poses 0 to 3 alone.
const PoseRow kPoses[CHARACTER_POSE_COUNT] = {
    {60, 270, 24, 32, 0, 1},  {85, 270, 24, 32, 0, 1},  {110, 270, 24, 32, 0, 1}, {135, 270, 24, 32, 0, 1},
    {160, 270, 32, 32, 0, 0}, {51, 336, 32, 32, 0, 6},  {193, 270, 32, 32, 0, 1}, {226, 270, 24, 32, 0, 1},
    {251, 278, 32, 24, 0, 1}, {317, 270, 32, 32, 20, 8}, {350, 270, 32, 32, 0, 1}, {383, 278, 32, 24, 0, 1},
    {416, 270, 32, 32, 0, 1}, {284, 270, 32, 32, 21, 1}, {284, 270, 32, 32, 21, 1}, {0, 0, 26, 29, 13, 6},
    {67, 303, 24, 32, 0, 0},  {67, 303, 24, 32, 0, 0},  {99, 303, 26, 32, 19, 0}, {132, 303, 26, 32, 19, 0},
    {1, 311, 32, 24, 0, 3},   {2, 270, 6, 32, 0, 0},    {35, 270, 24, 32, 0, 0},  {9, 270, 25, 32, 0, 0},
    {165, 303, 24, 32, 0, 0}, {165, 303, 24, 32, 0, 0}, {193, 303, 30, 32, 15, 1}, {223, 303, 32, 29, 17, 0},
    {256, 303, 32, 32, 15, 0}, {289, 303, 32, 32, 15, 0}, {322, 303, 32, 32, 15, 0}, {110, 270, 24, 32, 0, 1},
    {135, 270, 24, 32, 0, 1},
};

const int kSheetW = 466, kSheetH = 602, kSmallW = 26, kSmallH = 29, kSmallPose = 15;
const char* const kMissing = "Missing or unsupported character art";
const char* const kRevision = "Unsupported character sheet revision";
const char* const kDimensions = "Invalid character art dimensions";
const char* const kPalette = "Unsupported character art palette";

// The alpha byte is ignored and the top byte forced to 0xFF, so keys and colours compare by RGB
// alone.
uint32_t rgb_at(const uint8_t* rgba, int width, int x, int y) {
    const uint8_t* p = rgba + 4 * ((size_t)y * width + x);
    return 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

// Pixels in either key colour count as background: they stay 0 and take no colour number.
struct Scan {
    CharacterArt* art;
    int known;
    uint32_t keys[2];
    bool is_key(uint32_t c) const { return c == keys[0] || c == keys[1]; }
    // Colour number (0-based) of c, appended when new; -1 past six colours.
    int number(uint32_t c) {
        for (int i = 0; i < known; i++)
            if (art->colours[i] == c) return i;
        if (known == CHARACTER_COLOURS) return -1;
        art->colours[known] = c;
        return known++;
    }
};

bool scan_sheet_pose(Scan& s, const uint8_t* sheet, int pose) {
    const PoseRow& row = kPoses[pose];
    CharacterPose& out = s.art->poses[pose];
    // Walks 8 by 8 blocks, which fixes the order in which colours are numbered. The first pass
    // meets every pixel and so numbers all colours, but writes numbers 1 to 3; the second writes 4
    // to 6. The inner bounds cut partial blocks, so a width of 26 ends with a block 2 wide.
    for (int pass = 0; pass < 2; pass++)
        for (int by = 0; by < row.height; by += 8)
            for (int bx = 0; bx < row.width; bx += 8)
                for (int y = by; y < by + 8 && y < row.height; y++)
                    for (int x = bx; x < bx + 8 && x < row.width; x++) {
                        // Poses 0 to 3 share the lower part of pose 0 from row 20 down. Pixel (5,
                        // 22) of pose 2 is read at (65, 292) instead of (115, 292).
                        const PoseRow& src = pose <= 3 && y >= 20 ? kPoses[0] : row;
                        uint32_t c = rgb_at(sheet, kSheetW, src.x + x, src.y + y);
                        if (s.is_key(c)) continue;
                        int n = s.number(c);
                        if (n < 0) return false;
                        if (n / 3 == pass) out.pixels[y][x] = (uint8_t)(n + 1);
                    }
    return true;
}

bool scan_small_pose(Scan& s, const uint8_t* small) {
    CharacterPose& out = s.art->poses[kSmallPose];
    for (int y = 0; y < kSmallH; y++)
        for (int x = 0; x < kSmallW; x++) {
            const uint8_t* p = small + 4 * (y * kSmallW + x);
            uint32_t c = rgb_at(small, kSmallW, x, y);
            if (p[3] == 0 || s.is_key(c)) continue;
            // Starting at 13 accepts a squared distance of up to 12. Being off by 2 in each
            // channel gives 4 + 4 + 4 = 12 and matches; off by 3 and 2 gives 13 and fails. On a
            // tie the earlier colour stays.
            int best = -1, best_d = 13;
            for (int i = 0; i < s.known; i++) {
                uint32_t k = s.art->colours[i];
                int dr = (int)((k >> 16) & 0xFF) - p[0], dg = (int)((k >> 8) & 0xFF) - p[1], db = (int)(k & 0xFF) - p[2];
                int d = dr * dr + dg * dg + db * db;
                if (d < best_d) best = i, best_d = d;
            }
            if (best < 0) return false;
            out.pixels[y][x] = (uint8_t)(best + 1);
        }
    return true;
}

// Zeroes the record so a caller finds no half-built poses. Both out and message may be null.
bool fail(CharacterArt* out, char* message, size_t capacity, const char* text) {
    if (out) memset(out, 0, sizeof *out);
    if (message && capacity) snprintf(message, capacity, "%s", text);
    return false;
}

}  // namespace

bool character_art_load_sheet_crc(CharacterArt* out, const uint8_t* sheet, size_t sheet_length,
                                  const uint8_t* small, size_t small_length, char* message, size_t capacity,
                                  uint32_t expected_crc) {
    if (message && capacity) message[0] = 0;
    // The decoder takes its length as an int, hence the upper limit on the small image.
    if (!out || !sheet || !small || sheet_length != CHARACTER_SHEET_BYTES || small_length > 2147483647u)
        return fail(out, message, capacity, kMissing);
    if (bk1_crc32(sheet, sheet_length) != expected_crc) return fail(out, message, capacity, kRevision);
    int w = 0, h = 0, sw = 0, sh = 0, channels = 0;
    uint8_t* rgba = stbi_load_from_memory(sheet, (int)sheet_length, &w, &h, &channels, 4);
    uint8_t* small_rgba = stbi_load_from_memory(small, (int)small_length, &sw, &sh, &channels, 4);
    const char* error = nullptr;
    // An image that fails to decode gets the same message as one of the wrong size.
    if (!rgba || !small_rgba || w != kSheetW || h != kSheetH || sw != kSmallW || sh != kSmallH) error = kDimensions;
    if (!error) {
        memset(out, 0, sizeof *out);
        // The keys are read from the sheet itself, at the first pixel of pose 0 and in the last
        // column.
        Scan s = {out, 0, {rgb_at(rgba, kSheetW, 60, 270), rgb_at(rgba, kSheetW, 465, 269)}};
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                uint32_t c = rgb_at(rgba, kSheetW, 274 + x, 197 + y);
                out->portrait[y][x] = s.is_key(c) ? 0 : c;
            }
        for (int pose = 0; pose < CHARACTER_POSE_COUNT && !error; pose++) {
            const PoseRow& row = kPoses[pose];
            CharacterPose& p = out->poses[pose];
            p.width = row.width;
            p.height = row.height;
            p.anchor_x = row.anchor_x ? row.anchor_x : (uint8_t)(row.width / 2);
            // The value is usually negative and wraps in its byte: pose 0 gives 1 - 32 + 11 = -20,
            // stored as 236.
            p.anchor_y = (uint8_t)(row.adjust - row.height + 11);
            bool ok = pose == kSmallPose ? scan_small_pose(s, small_rgba) : scan_sheet_pose(s, rgba, pose);
            if (!ok) error = kPalette;
        }
        // Fewer than six colours is refused too, so a finished record has its colour table full.
        if (!error && s.known != CHARACTER_COLOURS) error = kPalette;
    }
    // Reached on success and on failure alike, so neither decoded image leaks.
    stbi_image_free(rgba);
    stbi_image_free(small_rgba);
    if (error) return fail(out, message, capacity, error);
    return true;
}

bool character_art_load_sheet(CharacterArt* out, const uint8_t* sheet, size_t sheet_length, const uint8_t* small,
                              size_t small_length, char* message, size_t capacity) {
    return character_art_load_sheet_crc(out, sheet, sheet_length, small, small_length, message, capacity,
                                        kCharacterSheetCrc32);
}
