// Country flags: the flag sheet (26 x 26 cells, first letter by row, second
// by column) loaded once for the process, and cutting one flag out of it
// scaled to a pixel height. Also the alpha-weighted box scaler the colour
// emoji use.
#pragma once
#include <cstdint>

// An RGBA bitmap owned by whoever receives it (free with qui_emoji_bitmap_free).
struct QuiEmojiBitmap {
    int width;
    int height;
    uint8_t* pixels;  // width * height * 4, straight alpha
};
void qui_emoji_bitmap_free(QuiEmojiBitmap* bitmap);

// Loads a PNG sheet whose sides are multiples of 26 (at least 26); a
// refused file keeps the previous sheet.
bool qui_flag_atlas_load(const char* path);
bool qui_flag_atlas_loaded();
bool qui_flag_atlas_has(char first, char second);
// Two regional indicators (8 bytes) -> their letters 'A'..'Z'.
bool qui_flag_pair_parse(const char bytes[8], char* first, char* second);
// The flag of the two letters (either case) at the pixel height.
bool qui_flag_render(char first, char second, int pixel_height, QuiEmojiBitmap* out);

// Scales a straight-alpha RGBA block to out_w x out_h by averaging source
// blocks: alpha is the mean alpha, colours are alpha-weighted means.
void qui_rgba_box_scale(const uint8_t* src, int src_stride_px, int src_w, int src_h, uint8_t* out, int out_w,
                        int out_h);
