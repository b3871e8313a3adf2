// Colour emoji rasteriser of this platform: FreeType with the bitmap strike
// of the "Noto Color Emoji" font found through fontconfig, runs shaped with
// HarfBuzz so joined, keycap, skin-tone and flag sequences become one glyph.
// Set up once per process; any missing piece leaves it off.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// A straight-alpha RGBA bitmap at the font's strike size.
struct PlatEmojiImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// True when the font and libraries are usable (sets them up on first call).
bool plat_emoji_ready();
// Shapes and draws the UTF-8 run; false when off or nothing was drawn.
bool plat_emoji_draw(const char* utf8, size_t length, PlatEmojiImage* out);
