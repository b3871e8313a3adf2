// Tolerant picture comparison for pictures drawn through Dear ImGui, FreeType
// or SDL's renderer, whose text and anti-aliased edges may land a pixel apart
// from one machine to another. A pixel matches when its colour is within a few
// levels of the other picture's pixel at the same place, or, both ways, when
// each channel lies within a few levels of the range it takes among the other
// picture's pixels at most one step away (an edge, a glyph row or a blend of
// two colours moved by one pixel). A shifted widget, a missing text or a wrong colour leaves pixels
// that match nothing near them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
};

struct PictureTolerance {
    // Measured between two machines: thin lines and their blends land up to
    // two rows apart and differ by up to 32 levels from the range nearby.
    int levels = 32;         // per-channel distance from the range nearby
    int radius = 2;          // how far the pixels of that range may sit
    int max_unmatched = 16;  // pixels allowed to match nothing near them
};

struct PictureDiff {
    bool same_size = false;
    int max_level = 0;          // largest per-channel difference at one place
    size_t differing = 0;       // pixels beyond the levels at the same place
    size_t unmatched = 0;       // pixels that match nothing within the radius
    std::vector<uint8_t> mask;  // 1 per unmatched pixel, row by row
};

// Decodes a PNG file to RGB; false when it does not decode.
bool picture_load(const std::string& path, Picture* out);

PictureDiff picture_diff(const Picture& expected, const Picture& actual, const PictureTolerance& tol = {});
bool picture_within(const PictureDiff& d, const PictureTolerance& tol = {});

// A picture of the difference: the expected picture dimmed, unmatched pixels
// in red and pixels that differ but match nearby in yellow.
Picture picture_diff_image(const Picture& expected, const Picture& actual, const PictureDiff& d,
                           const PictureTolerance& tol = {});

Picture picture_crop(const Picture& p, int x0, int y0, int x1, int y1);
Picture picture_from_pixels(const uint32_t* px, int width, int height);  // 0x00RRGGBB
bool picture_save(const std::string& path, const Picture& p);

// Compares a picture with the golden PNG. On a failure it keeps the actual
// picture and a difference picture in the failure folder (CYC_PICTURE_FAILURES
// or the build's picture_failures/) and returns a message naming them;
// returns "" when the pictures agree. PICTURE_GOLDEN_UPDATE=1 writes the
// actual picture as the golden one instead.
std::string picture_check(const std::string& name, const std::string& golden_png, const Picture& actual,
                          const PictureTolerance& tol = {});
std::string picture_check_file(const std::string& name, const std::string& golden_png, const std::string& actual_png,
                               const PictureTolerance& tol = {});
