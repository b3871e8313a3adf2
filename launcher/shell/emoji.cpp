// Emoji registry, colour layer and text conversions.
#include "launcher/shell/emoji.h"
#include "launcher/shell/emoji_text.h"
#include "platform/emoji_raster.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Gives emoji sequences private-use code points with bitmaps, places those bitmaps in the font
// atlas, and converts text between the two forms. A new sequence met by qui_emoji_glyph_for is
// rendered, appended to g_reg and flagged for a rebuild; qui_emoji_glyphs_build must then run
// before the atlas is built and qui_emoji_glyphs_upload after it. An entry's place in the list is
// its code point, so entries are appended and never removed or reordered. The registry is shared
// without a lock, so its callers belong on one thread.
struct QuiEmojiGlyph {
    std::string seq;
    uint32_t code = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool ready = false;
    int rect_id = -1;
};

// index maps a sequence's bytes to its place in list. Sequences that failed to render are kept
// too, with ready false; bytes counts the pixel data held.
struct Registry {
    std::vector<QuiEmojiGlyph> list;
    std::unordered_map<std::string, int> index;
    int pixel_size = 0;  // 0 until the first font build
    ImFont* font = nullptr;
    size_t bytes = 0;
    bool rebuild = false;
};
Registry g_reg;

// probed tells "not tried yet" from "tried and failed", so a failing probe is not repeated.
struct Probe {
    bool probed = false;
    bool works = false;
};
Probe g_probe;
QuiEmojiRenderFn g_render_override = nullptr;

// The pixels are copied and then released through free(), so each render function, an override
// included, has to allocate them with malloc. On failure the entry stays not ready.
bool render_into(QuiEmojiGlyph& g, int size) {
    QuiEmojiBitmap bm{};
    if (!qui_emoji_render(g.seq.data(), g.seq.size(), size, &bm)) return false;
    g.width = bm.width;
    g.height = bm.height;
    g.rgba.assign(bm.pixels, bm.pixels + (size_t)bm.width * bm.height * 4);
    qui_emoji_bitmap_free(&bm);
    g.ready = true;
    g_reg.bytes += g.rgba.size();
    return true;
}

}  // namespace

void qui_emoji_render_override(QuiEmojiRenderFn fn) { g_render_override = fn; }

bool qui_emoji_rasterize(const char* utf8, size_t length, int pixel_size, QuiEmojiBitmap* out) {
    if (!out || pixel_size <= 0) return false;
    PlatEmojiImage image;
    if (!plat_emoji_draw(utf8, length, &image)) return false;
    int h = pixel_size;
    // The height is the requested size and the width keeps the proportions, rounded to nearest: a
    // 136 by 128 image at size 20 gives 21.25, so 21.
    int w = (int)floor((double)image.width * h / image.height + 0.5);
    if (w < 1 || w > 1024 || h < 1 || h > 1024) return false;
    uint8_t* pixels = (uint8_t*)malloc((size_t)w * h * 4);
    if (!pixels) return false;
    qui_rgba_box_scale(image.rgba.data(), image.width, image.width, image.height, pixels, w, h);
    out->width = w;
    out->height = h;
    out->pixels = pixels;
    return true;
}

void qui_emoji_probe() {
    if (g_probe.probed) return;
    g_probe.probed = true;
    QuiEmojiBitmap bm{};
    g_probe.works = qui_emoji_rasterize("\xF0\x9F\x98\x80", 4, 16, &bm);
    // bm starts zeroed, so this also works when rasterising failed and left no pixels.
    qui_emoji_bitmap_free(&bm);
}

bool qui_emoji_available() {
    qui_emoji_probe();
    return g_probe.works;
}

const char* qui_emoji_backend_name() { return qui_emoji_available() ? "freetype" : "none"; }

bool qui_emoji_render(const char* utf8, size_t length, int pixel_size, QuiEmojiBitmap* out) {
    if (g_render_override) return g_render_override(utf8, length, pixel_size, out);
    char a, b;
    // The length is tested first because the parser reads eight bytes unconditionally. A pair the
    // sheet lacks goes on to the colour layer.
    if (length == 8 && qui_flag_pair_parse(utf8, &a, &b) && qui_flag_atlas_has(a, b))
        return qui_flag_render(a, b, pixel_size, out);
    if (!qui_emoji_available()) return false;
    return qui_emoji_rasterize(utf8, length, pixel_size, out);
}

void qui_emoji_glyphs_build(ImFontAtlas* atlas, ImFont* font, float pixel_size) {
    int size = (int)lroundf(pixel_size);
    // Compared after rounding: going from 15.6 to 16.2 stays at 16 and keeps the bitmaps.
    if (size != g_reg.pixel_size) {
        g_reg.pixel_size = size;
        g_reg.bytes = 0;
        for (QuiEmojiGlyph& g : g_reg.list) {
            g.rgba.clear();
            g.rgba.shrink_to_fit();
            g.ready = false;
            g.width = g.height = 0;
            // The budget is checked before each render, so the total can pass it by one bitmap.
            // Entries left out keep their code point and get another chance at the next size
            // change.
            if (g_reg.bytes < QUI_EMOJI_BUDGET) render_into(g, size);
        }
    }
    g_reg.font = font;
    // Rectangle ids belong to one atlas build, so they are requested again even when no bitmap
    // changed.
    for (QuiEmojiGlyph& g : g_reg.list) {
        g.rect_id = -1;
        if (g.ready && atlas && font)
            g.rect_id = atlas->AddCustomRectFontGlyph(font, (ImWchar)g.code, g.width, g.height, (float)(g.width + 1),
                                                      ImVec2(0, (pixel_size - g.height) / 2));
    }
}

void qui_emoji_glyphs_upload(ImFontAtlas* atlas) {
    if (!atlas) return;
    unsigned char* tex = nullptr;
    int tw = 0, th = 0;
    bool any = false;
    // Looked up first because asking for the RGBA data can make ImGui build and convert the whole
    // texture.
    for (const QuiEmojiGlyph& g : g_reg.list) any |= g.ready && g.rect_id >= 0;
    if (!any) return;
    atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
    if (!tex) return;
    for (const QuiEmojiGlyph& g : g_reg.list) {
        if (!g.ready || g.rect_id < 0) continue;
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(g.rect_id);
        int cols = std::min<int>(g.width, r->Width);
        int rows = std::min<int>(g.height, r->Height);
        for (int y = 0; y < rows; y++)
            memcpy(tex + ((size_t)(r->Y + y) * tw + r->X) * 4, &g.rgba[(size_t)y * g.width * 4], (size_t)cols * 4);
        if (g_reg.font) {
            // Without the fallback rule a missing code point gives null; otherwise the font's
            // shared fallback glyph would be marked coloured.
            ImFontGlyph* glyph = (ImFontGlyph*)g_reg.font->FindGlyphNoFallback((ImWchar)g.code);
            if (glyph) glyph->Colored = 1;
        }
    }
}

uint32_t qui_emoji_glyph_for(const char* utf8, size_t length) {
    if (g_reg.pixel_size <= 0 || !utf8 || length == 0) return 0;
    std::string key(utf8, length);
    auto it = g_reg.index.find(key);
    if (it != g_reg.index.end()) {
        const QuiEmojiGlyph& g = g_reg.list[(size_t)it->second];
        // A sequence that failed before answers 0 at once, so text drawn every frame does not
        // render it again and again.
        return g.ready ? g.code : 0;
    }
    // Refused sequences are not registered, so they can still get in later, for example when a
    // smaller size frees budget.
    if (g_reg.list.size() >= (size_t)QUI_EMOJI_MAX || g_reg.bytes >= QUI_EMOJI_BUDGET) return 0;
    QuiEmojiGlyph g;
    g.seq = key;
    g.code = QUI_EMOJI_BASE + (uint32_t)g_reg.list.size();
    if (render_into(g, g_reg.pixel_size)) g_reg.rebuild = true;
    uint32_t code = g.ready ? g.code : 0;
    // Taken before the push, when the list's size is still the new entry's index.
    g_reg.index[key] = (int)g_reg.list.size();
    g_reg.list.push_back(std::move(g));
    return code;
}

bool qui_emoji_rebuild_requested() { return g_reg.rebuild; }
void qui_emoji_rebuild_clear() { g_reg.rebuild = false; }
int qui_emoji_registry_count() { return (int)g_reg.list.size(); }

void qui_text_emoji_safe(const char* text, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    out[0] = 0;
    if (!text) return;
    size_t n = strlen(text), pos = 0, used = 0;
    auto copy = [&](const char* src, size_t len) {
        size_t room = out_size - 1 - used;
        size_t take = std::min(len, room);
        memcpy(out + used, src, take);
        used += take;
    };
    for (;;) {
        size_t run = 0, run_len = 0;
        bool found = qui_emoji_run_find(text, n, pos, &run, &run_len);
        size_t plain_end = found ? run : n;
        copy(text + pos, plain_end - pos);
        if (!found) break;
        uint32_t cp = qui_emoji_glyph_for(text + run, run_len);
        if (cp) {
            char enc[4];
            int len = qui_utf8_encode(cp, enc);
            // A code point is written whole or the text ends here; U+E000 and its successors take
            // three bytes.
            if (used + (size_t)len > out_size - 1) break;
            copy(enc, (size_t)len);
        } else {
            // With no bitmap the original bytes stay, so nothing is lost when the text is stored.
            copy(text + run, run_len);
        }
        pos = run + run_len;
    }
    out[used] = 0;
}

void qui_text_restore_emoji(const char* text, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    out[0] = 0;
    if (!text) return;
    size_t n = strlen(text), pos = 0, used = 0;
    uint32_t last = QUI_EMOJI_BASE + (uint32_t)g_reg.list.size();
    while (pos < n) {
        uint32_t cp = 0;
        int len = qui_utf8_decode(text + pos, n - pos, &cp);
        const char* piece = text + pos;
        size_t piece_len = (size_t)len;
        // Private-use characters beyond the registered ones are not ours and pass through
        // unchanged.
        if (len > 1 && cp >= QUI_EMOJI_BASE && cp < last) {
            const std::string& seq = g_reg.list[cp - QUI_EMOJI_BASE].seq;
            piece = seq.data();
            piece_len = seq.size();
        }
        if (used + piece_len > out_size - 1) break;
        memcpy(out + used, piece, piece_len);
        used += piece_len;
        // Input moves by the bytes read, not by those written: three bytes in may become a much
        // longer sequence out.
        pos += (size_t)len;
    }
    out[used] = 0;
}

int qui_chat_edit_callback(ImGuiInputTextCallbackData* data) {
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
    char restored[1024], converted[1024];
    // Restored before converting, so that a joiner and an emoji typed after an already converted
    // glyph can merge with it into one longer run.
    qui_text_restore_emoji(data->Buf, restored, sizeof restored);
    qui_text_emoji_safe(restored, converted, sizeof converted);
    if (strcmp(converted, data->Buf) == 0) return 0;
    size_t len = strlen(converted);
    if ((int)len + 1 > data->BufSize) return 0;
    // The cursor is a byte offset. Converting the text before it separately gives its new place:
    // after "ab" and a four-byte emoji it goes from 6 to 5.
    int cursor = std::clamp(data->CursorPos, 0, 1023);
    char head[1024], head_restored[1024], head_converted[1024];
    int head_len = std::min(cursor, data->BufTextLen);
    memcpy(head, data->Buf, (size_t)head_len);
    head[head_len] = 0;
    qui_text_restore_emoji(head, head_restored, sizeof head_restored);
    qui_text_emoji_safe(head_restored, head_converted, sizeof head_converted);
    int new_cursor = (int)strlen(head_converted);
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, converted);
    // Set last, because deleting and inserting move the cursor themselves.
    data->CursorPos = data->SelectionStart = data->SelectionEnd = new_cursor;
    return 0;
}
