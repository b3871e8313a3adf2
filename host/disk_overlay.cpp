// Overlay font (3x5 glyphs) and the drive status box drawn into 32-bit
// 0xAARRGGBB frames, for screenshots of the disk-swap status.
#include "host/disk_host.h"
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {
// Draws small text and a status box straight into a caller's pixel array, stored row by row.
// cyc_overlay_text splits title and body into lines, darkens a centred box and passes each line to
// cyc_overlay_glyphs, which looks up each character and paints its set bits through fill_cell. The
// character list and the row table are parallel, so a new glyph must go at the same index in both.
// Pixels outside the picture are dropped.
const char glyph_chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.:/()=+!?,'";
// Five rows per glyph, top to bottom; bit 2 is the left column.
const char* const glyph_rows[48] = {
    "75557", "26227", "71747", "71717", "55711", "74717", "74757", "71111", "75757", "75717",  // 0-9
    "25755", "65656", "34443", "65556", "74647", "74644", "34553", "55755", "72227", "11152",  // A-J
    "55655", "44447", "57755", "65555", "25552", "65644", "25563", "65655", "34216", "72222",  // K-T
    "55557", "55552", "55775", "55255", "55222", "71247",                                      // U-Z
    "00700", "00002", "02020", "11244", "12221", "42224", "07070", "02720", "22202", "71302",  // signs
    "00024", "22000",
};

void fill_cell(uint32_t* px, int w, int h, int x, int y, int scale, uint32_t colour) {
    for (int dy = 0; dy < scale; dy++)
        for (int dx = 0; dx < scale; dx++) {
            int cx = x + dx, cy = y + dy;
            if (cx >= 0 && cy >= 0 && cx < w && cy < h) px[cy * w + cx] = colour;
        }
}
}  // namespace

// Returns the x after the last character, which is x itself for null text. Each character takes
// four columns times the scale: three for the glyph and one as a gap.
int cyc_overlay_glyphs(uint32_t* px, int w, int h, int x, int y, int scale, uint32_t colour, const char* text) {
    colour |= 0xFF000000u;
    for (const char* p = text; p && *p; p++, x += 4 * scale) {
        const char c = (char)toupper((unsigned char)*p);
        const char* at = c ? strchr(glyph_chars, c) : nullptr;
        // A character without a glyph, such as a space, paints nothing, but the loop step still
        // moves x on.
        if (!at) continue;
        const char* rows = glyph_rows[at - glyph_chars];
        // A row digit is a three-bit mask: 5 is binary 101 and paints the left and right columns.
        for (int r = 0; r < 5; r++)
            for (int col = 0; col < 3; col++)
                if ((rows[r] - '0') & (4 >> col)) fill_cell(px, w, h, x + col * scale, y + r * scale, scale, colour);
    }
    return x;
}

void cyc_overlay_text(uint32_t* px, int w, int h, const char* title, const char* body) {
    char lines[8][96];
    bool is_title[8] = {};
    int count = 0;
    if (title && *title) {
        snprintf(lines[0], sizeof lines[0], "%.95s", title);
        is_title[count++] = true;
    }
    // Body lines beyond eight, counting the title, are dropped, and each is cut at 95 characters
    // to fit its buffer.
    for (const char* p = body; p && *p && count < 8;) {
        const char* end = strchr(p, '\n');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        snprintf(lines[count++], sizeof lines[0], "%.*s", (int)(n > 95 ? 95 : n), p);
        if (!end) break;
        p = end + 1;
    }
    if (!count) return;
    int longest = 0;
    for (int i = 0; i < count; i++) longest = (int)strlen(lines[i]) > longest ? (int)strlen(lines[i]) : longest;
    // Four pixels a character plus 7 for the margins: 20 characters give 87, limited to the
    // picture width less 4.
    int box = longest * 4 + 7 < w - 4 ? longest * 4 + 7 : w - 4;
    int left = (w - box) / 2;
    // Line j starts at row j * 8 + 10, so two lines fill rows 10 to 22 and the bottom border sits
    // at 26.
    const int top = 6, bottom = count * 8 + 10;
    for (int y = top; y <= bottom && y < h; y++)
        for (int x = left; x < left + box && x < w; x++) {
            if (x < 0) continue;
            uint32_t& c = px[y * w + x];
            if (y == top || y == bottom) {
                c = 0xFFFFD25Au;
                continue;
            }
            // Mixes 9 parts picture with 76 parts dark blue-grey, out of 85: a red value of 255
            // becomes (2295 + 1824) / 85 = 48.
            uint32_t r = (((c >> 16) & 0xFF) * 9 + 24 * 76) / 85, g = (((c >> 8) & 0xFF) * 9 + 24 * 76) / 85,
                     b = ((c & 0xFF) * 9 + 32 * 76) / 85;
            c = 0xFF000000u | r << 16 | g << 8 | b;
        }
    for (int j = 0; j < count; j++)
        cyc_overlay_glyphs(px, w, h, left + 4, j * 8 + 10, 1, is_title[j] ? 0xFFD25Au : 0xE6E6E6u, lines[j]);
}
