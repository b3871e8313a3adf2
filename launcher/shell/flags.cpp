// Flag sheet, flag cutting and the box scaler.
#include "launcher/shell/flags.h"
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stb/stb_image.h>
#include <vector>

namespace {

// Keeps one image laid out as 26 by 26 flag cells, the row chosen by the first letter and the
// column by the second, and cuts scaled bitmaps from it. qui_flag_atlas_load has to succeed first;
// until then lookups and rendering answer false. qui_flag_pair_parse turns emoji bytes into the
// two letters, and qui_flag_render sends the matching cell through qui_rgba_box_scale. The sheet
// lives in g_sheet and is replaced only by a complete load.
struct FlagSheet {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    int cell_w = 0, cell_h = 0;
    bool present[26][26] = {};
    bool loaded = false;
};
FlagSheet g_sheet;

// Accepts either case; -1 for anything else. The cast matters because toupper is undefined for
// negative char values.
int letter_index(char c) {
    int u = toupper((unsigned char)c);
    return (u >= 'A' && u <= 'Z') ? u - 'A' : -1;
}

}  // namespace

void qui_emoji_bitmap_free(QuiEmojiBitmap* bitmap) {
    if (!bitmap) return;
    free(bitmap->pixels);
    // Cleared so that freeing the same bitmap twice does no harm.
    bitmap->pixels = nullptr;
    bitmap->width = bitmap->height = 0;
}

bool qui_flag_atlas_load(const char* path) {
    if (!path || !path[0]) return false;
    int w = 0, h = 0, comp = 0;
    uint8_t* data = stbi_load(path, &w, &h, &comp, 4);
    if (!data) return false;
    // The grid has to divide evenly: 832 pixels across give cells 32 wide, while 840 is refused.
    if (w < 26 || h < 26 || w % 26 || h % 26) {
        stbi_image_free(data);
        return false;
    }
    FlagSheet s;
    s.pixels.assign(data, data + (size_t)w * h * 4);
    stbi_image_free(data);
    s.width = w;
    s.height = h;
    s.cell_w = w / 26;
    s.cell_h = h / 26;
    for (int r = 0; r < 26; r++)
        for (int c = 0; c < 26; c++) {
            // A cell holds a flag when at least one pixel is not fully transparent. Blank cells
            // let the caller fall back to the emoji font.
            bool any = false;
            for (int y = 0; y < s.cell_h && !any; y++) {
                const uint8_t* row = &s.pixels[((size_t)(r * s.cell_h + y) * w + (size_t)c * s.cell_w) * 4];
                for (int x = 0; x < s.cell_w; x++)
                    if (row[x * 4 + 3]) {
                        any = true;
                        break;
                    }
            }
            s.present[r][c] = any;
        }
    s.loaded = true;
    g_sheet = std::move(s);
    return true;
}

bool qui_flag_atlas_loaded() { return g_sheet.loaded; }

bool qui_flag_atlas_has(char first, char second) {
    int a = letter_index(first), b = letter_index(second);
    return g_sheet.loaded && a >= 0 && b >= 0 && g_sheet.present[a][b];
}

// Reads eight bytes without a length check, so the caller must have them. A last byte of A9 gives
// A9 - A6 = 3, the letter D.
bool qui_flag_pair_parse(const char bytes[8], char* first, char* second) {
    // U+1F1E6..U+1F1FF: F0 9F 87 A6..BF.
    const unsigned char* s = (const unsigned char*)bytes;
    for (int i = 0; i < 2; i++) {
        const unsigned char* p = s + i * 4;
        if (p[0] != 0xF0 || p[1] != 0x9F || p[2] != 0x87 || p[3] < 0xA6 || p[3] > 0xBF) return false;
    }
    *first = (char)('A' + (s[3] - 0xA6));
    *second = (char)('A' + (s[7] - 0xA6));
    return true;
}

// stride counts pixels, not bytes. Each output pixel averages the source block it covers: 10 rows
// scaled to 4 give output row 1 the source rows 2 to 4.
void qui_rgba_box_scale(const uint8_t* src, int stride, int sw, int sh, uint8_t* out, int ow, int oh) {
    for (int y = 0; y < oh; y++) {
        int y0 = (int)((long long)y * sh / oh);
        int y1 = (int)((long long)(y + 1) * sh / oh);
        // When enlarging, the block can come out empty, so it takes at least one source row.
        if (y1 < y0 + 1) y1 = y0 + 1;
        if (y1 > sh) y1 = sh;
        for (int x = 0; x < ow; x++) {
            int x0 = (int)((long long)x * sw / ow);
            int x1 = (int)((long long)(x + 1) * sw / ow);
            if (x1 < x0 + 1) x1 = x0 + 1;
            if (x1 > sw) x1 = sw;
            double asum = 0, csum[3] = {0, 0, 0};
            int count = 0;
            for (int yy = y0; yy < y1; yy++)
                for (int xx = x0; xx < x1; xx++) {
                    const uint8_t* p = src + ((size_t)yy * stride + xx) * 4;
                    double a = p[3] / 255.0;
                    asum += a;
                    // Weighted by alpha so that transparent pixels do not darken edges: opaque red
                    // beside transparent black stays 255 red, with alpha 128.
                    for (int c = 0; c < 3; c++) csum[c] += p[c] * a;
                    count++;
                }
            uint8_t* o = out + ((size_t)y * ow + x) * 4;
            // Nothing visible in the block; this also avoids dividing by zero below.
            if (asum <= 0 || count == 0) {
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            for (int c = 0; c < 3; c++) o[c] = (uint8_t)floor(csum[c] / asum + 0.5);
            o[3] = (uint8_t)floor(asum / count * 255.0 + 0.5);
        }
    }
}

bool qui_flag_render(char first, char second, int pixel_height, QuiEmojiBitmap* out) {
    if (!out) return false;
    int a = letter_index(first), b = letter_index(second);
    if (a < 0 || b < 0 || !qui_flag_atlas_has(first, second) || pixel_height <= 0) return false;
    int h = pixel_height;
    // Keeps the cell's proportions: a 32 by 24 cell at height 18 becomes 24 wide.
    int w = (int)floor((double)h * g_sheet.cell_w / g_sheet.cell_h + 0.5);
    if (w <= 0) return false;
    uint8_t* pixels = (uint8_t*)malloc((size_t)w * h * 4);
    if (!pixels) return false;
    // Points at the cell's first pixel inside the sheet. The sheet's width is passed as stride, so
    // each row steps over the neighbouring cells.
    const uint8_t* cell = &g_sheet.pixels[((size_t)a * g_sheet.cell_h * g_sheet.width + (size_t)b * g_sheet.cell_w) * 4];
    qui_rgba_box_scale(cell, g_sheet.width, g_sheet.cell_w, g_sheet.cell_h, pixels, w, h);
    out->width = w;
    out->height = h;
    // The caller now owns the pixels and releases them with qui_emoji_bitmap_free.
    out->pixels = pixels;
    return true;
}
