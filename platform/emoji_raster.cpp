// FreeType, HarfBuzz and fontconfig behind the colour emoji rasteriser.
#include "platform/emoji_raster.h"
#include <algorithm>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <string>

namespace {

// Holds the font state that both public functions share for the life of the process. The first
// call to plat_emoji_ready fills it: fontconfig finds the file, FreeType opens it and selects a
// strike, and HarfBuzz wraps the same face for shaping. Drawing then shapes a run, composes its
// glyph bitmaps on one canvas and converts that to the output format.
struct EmojiFont {
    bool tried = false;
    bool usable = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
};
// Drawing loads glyphs into the shared face and no lock guards it, so callers must not draw from
// two threads at once.
EmojiFont g_font;

// The file of the family, only when fontconfig matched that family itself.
std::string find_font_file(const char* family) {
    std::string path;
    if (!FcInit()) return path;
    FcPattern* pattern = FcNameParse((const FcChar8*)family);
    if (!pattern) return path;
    FcPatternAddBool(pattern, FC_COLOR, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // fontconfig returns its nearest font when the wanted one is missing, hence the family
    // comparison below.
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match) {
        FcChar8* found_family = nullptr;
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &found_family) == FcResultMatch &&
            strcmp((const char*)found_family, family) == 0 &&
            FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            path = (const char*)file;
        // found_family and file point into match, so path had to copy the text before this.
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

bool setup() {
    std::string file = find_font_file("Noto Color Emoji");
    if (file.empty()) return false;
    if (FT_Init_FreeType(&g_font.library)) return false;
    if (FT_New_Face(g_font.library, file.c_str(), 0, &g_font.face)) return false;
    // Drawing relies on ready-made colour bitmaps, so a face without fixed sizes is of no use
    // here.
    if (!FT_HAS_COLOR(g_font.face) || !FT_HAS_FIXED_SIZES(g_font.face) || g_font.face->num_fixed_sizes < 1)
        return false;
    // The largest strike; the launcher scales down.
    int best = 0;
    for (int i = 1; i < g_font.face->num_fixed_sizes; i++)
        if (g_font.face->available_sizes[i].height > g_font.face->available_sizes[best].height) best = i;
    // The size must be selected before the HarfBuzz font is created, which takes its scale from
    // the face at that moment.
    if (FT_Select_Size(g_font.face, best)) return false;
    g_font.hb = hb_ft_font_create_referenced(g_font.face);
    return g_font.hb != nullptr;
}

}  // namespace

bool plat_emoji_ready() {
    if (!g_font.tried) {
        // Set before the attempt, so a failed setup is not repeated on each call.
        g_font.tried = true;
        g_font.usable = setup();
    }
    return g_font.usable;
}

bool plat_emoji_draw(const char* utf8, size_t length, PlatEmojiImage* out) {
    if (!out || !utf8 || length == 0 || !plat_emoji_ready()) return false;
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, utf8, (int)length, 0, (int)length);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(g_font.hb, buffer, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    FT_Size_Metrics& m = g_font.face->size->metrics;
    // FreeType metrics are in 1/64 pixel: 6080 >> 6 is 95 pixels.
    int ascender = (int)(m.ascender >> 6);
    int height = (int)((m.ascender - m.descender) >> 6);
    int width = 0;
    for (unsigned i = 0; i < count; i++) width += pos[i].x_advance >> 6;
    bool drawn = false;
    if (count > 0 && width > 0 && height > 0) {
        // Premultiplied BGRA canvas, composed glyph over glyph.
        std::vector<uint8_t> canvas((size_t)width * height * 4, 0);
        int pen = 0;
        for (unsigned i = 0; i < count; i++) {
            // Glyph 0 means the font lacks the character. It is not drawn, but its advance still
            // moves the pen.
            if (info[i].codepoint && !FT_Load_Glyph(g_font.face, info[i].codepoint, FT_LOAD_COLOR) &&
                g_font.face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
                FT_GlyphSlot slot = g_font.face->glyph;
                int gx = pen + (pos[i].x_offset >> 6) + slot->bitmap_left;
                // Font coordinates grow upwards and canvas rows downwards: with ascender 100, no
                // offset and bitmap_top 90, the bitmap starts at row 10.
                int gy = ascender - (pos[i].y_offset >> 6) - slot->bitmap_top;
                for (unsigned row = 0; row < slot->bitmap.rows; row++) {
                    int y = gy + (int)row;
                    // The canvas is sized from advances and font metrics, not from the bitmaps, so
                    // parts that reach beyond it are clipped.
                    if (y < 0 || y >= height) continue;
                    // pitch is signed, so the row offset is computed in a signed type.
                    const uint8_t* src = slot->bitmap.buffer + (long)row * slot->bitmap.pitch;
                    for (unsigned col = 0; col < slot->bitmap.width; col++) {
                        int x = gx + (int)col;
                        if (x < 0 || x >= width) continue;
                        const uint8_t* s = src + col * 4;
                        uint8_t* d = &canvas[((size_t)y * width + x) * 4];
                        unsigned inv = 255 - s[3];
                        // Source over destination with premultiplied colour: s 128 at alpha 128
                        // over d 200 gives 128 + 200 * 127 / 255 = 227.
                        for (int c = 0; c < 4; c++) d[c] = (uint8_t)(s[c] + d[c] * inv / 255);
                    }
                }
                drawn = true;
            }
            pen += pos[i].x_advance >> 6;
        }
        if (drawn) {
            out->width = width;
            out->height = height;
            out->rgba.resize(canvas.size());
            for (size_t p = 0; p < canvas.size(); p += 4) {
                unsigned b = canvas[p], g = canvas[p + 1], r = canvas[p + 2], a = canvas[p + 3];
                // Undoes the premultiplication: 64 at alpha 128 becomes 127. Alpha 0 would divide
                // by zero, and 255 needs no change.
                if (a >= 1 && a <= 254) {
                    b = std::min(255u, b * 255 / a);
                    g = std::min(255u, g * 255 / a);
                    r = std::min(255u, r * 255 / a);
                }
                // Red and blue swap places here, from the BGRA canvas to the RGBA output.
                out->rgba[p] = (uint8_t)r;
                out->rgba[p + 1] = (uint8_t)g;
                out->rgba[p + 2] = (uint8_t)b;
                out->rgba[p + 3] = (uint8_t)a;
            }
        }
    }
    // The buffer owns info and pos, so it is released only after the last use of both.
    hb_buffer_destroy(buffer);
    return drawn;
}
