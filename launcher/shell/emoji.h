// Colour emoji in launcher text: the process-wide registry that gives each
// emoji sequence a private-use code point (U+E000 + index, 16-bit glyph
// codes) with its colour bitmap, the font-atlas glyphs made from it, and the
// display and storage conversions of text.
#pragma once
#include <cstddef>
#include <cstdint>
#include "launcher/shell/flags.h"

struct ImFontAtlas;
struct ImFont;
struct ImGuiInputTextCallbackData;

constexpr uint32_t QUI_EMOJI_BASE = 0xE000;
constexpr int QUI_EMOJI_MAX = 1024;
constexpr size_t QUI_EMOJI_BUDGET = 8388608;  // bytes of glyph pixels

// Rasterises registered sequences at the pixel size when it changed, then
// reserves an atlas glyph rectangle for every ready entry (font given).
void qui_emoji_glyphs_build(ImFontAtlas* atlas, ImFont* font, float pixel_size);
// Copies the ready bitmaps into the built atlas's RGBA data and marks their
// glyphs coloured (no tint from the text colour).
void qui_emoji_glyphs_upload(ImFontAtlas* atlas);
// Code point of a sequence (registered on first sight), 0 when it has no
// bitmap, the registry is full, the budget spent or no font was built yet.
uint32_t qui_emoji_glyph_for(const char* utf8, size_t length);
bool qui_emoji_rebuild_requested();
void qui_emoji_rebuild_clear();
int qui_emoji_registry_count();

// Text for display: emoji runs replaced by their code points.
void qui_text_emoji_safe(const char* text, char* out, size_t out_size);
// Text for storage or sending: registered code points back to their bytes.
void qui_text_restore_emoji(const char* text, char* out, size_t out_size);
// Input-field callback keeping the field converted while the user types.
int qui_chat_edit_callback(ImGuiInputTextCallbackData* data);

// A bitmap of a sequence: the flag sheet for flag pairs, else the colour
// emoji layer.
bool qui_emoji_render(const char* utf8, size_t length, int pixel_size, QuiEmojiBitmap* out);
bool qui_emoji_rasterize(const char* utf8, size_t length, int pixel_size, QuiEmojiBitmap* out);
void qui_emoji_probe();
bool qui_emoji_available();
// "freetype", or "none" when the font or a library is missing.
const char* qui_emoji_backend_name();

// Test seam: replaces qui_emoji_render (null restores it).
using QuiEmojiRenderFn = bool (*)(const char* utf8, size_t length, int pixel_size, QuiEmojiBitmap* out);
void qui_emoji_render_override(QuiEmojiRenderFn fn);
