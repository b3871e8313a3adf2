// Font atlas, UI style and inline flags.
#include "launcher/shell/fonts.h"
#include "launcher/shell/emoji.h"
#include "launcher/shell/emoji_text.h"
#include "launcher/shell/theme.h"
#include "platform/fs.h"
#include "ui/imgui_compat.h"
#include <cctype>
#include <cstdio>

namespace {

// The longest font file the atlas takes.
constexpr long long kFontFileMax = 64ll << 20;

// A regular font file of sane size: a FIFO, device or folder in its place
// is skipped rather than read.
bool file_readable(const char* path) {
    if (!path || !path[0]) return false;
    // The file is opened and closed again only as a test. The atlas later opens it by path itself,
    // so callers can pass an optional font path here without checking it first.
    FILE* f = plat_open_regular_capped(path, kFontFileMax);
    if (!f) return false;
    fclose(f);
    return true;
}

// 2 x 2 oversampling; 1.86 has no rasteriser density, so fonts are built at
// size x scale and drawn at 1/scale.
ImFontConfig font_config(bool merge) {
    // A config with merging on adds its glyphs to the font added last, so the first font of an
    // atlas has to be made with merge false.
    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    cfg.MergeMode = merge;
    return cfg;
}

// Theme colours are four floats in the order red, green, blue, alpha, which ImVec4 takes
// unchanged.
ImVec4 col(const QuiTheme* t, int i) { return ImVec4(t->colors[i][0], t->colors[i][1], t->colors[i][2], t->colors[i][3]); }

bool g_backend_line_printed = false;

}  // namespace

void qui_font_merge(const char* path, float size, float scale, const ImWchar* ranges) {
    if (!file_readable(path)) return;
    // A zero or negative scale counts as 1, the same rule as in qui_fonts_build, so merged glyphs
    // keep the size of the font they join.
    if (scale <= 0) scale = 1;
    ImFontConfig cfg = font_config(true);
    cfg.PixelSnapH = true;
    // The atlas keeps the ranges pointer and reads it when it is built, so the array must outlive
    // this call; the callers' tables are static for that reason.
    ImGui::GetIO().Fonts->AddFontFromFileTTF(path, size * scale, &cfg, ranges);
}

void qui_theme_style_apply(const QuiTheme* t, ImGuiStyle* s) {
    *s = ImGuiStyle();
    // The reset above drops what an earlier theme set. The dark palette then fills the colour
    // slots that are not assigned below.
    ImGui::StyleColorsDark(s);
    const float* m = t->metrics;
    s->WindowPadding = ImVec2(m[QUI_MET_WINDOW_PAD], m[QUI_MET_WINDOW_PAD]);
    s->WindowRounding = s->ChildRounding = m[QUI_MET_WINDOW_ROUNDING];
    s->ChildBorderSize = 1;
    s->FramePadding = ImVec2(m[QUI_MET_GAP_X], m[QUI_MET_GAP_Y]);
    s->FrameRounding = s->GrabRounding = m[QUI_MET_FRAME_ROUNDING];
    s->FrameBorderSize = 1;
    s->ItemSpacing = ImVec2(m[QUI_MET_GAP_X], m[QUI_MET_GAP_Y]);
    ImVec4* c = s->Colors;
    c[ImGuiCol_Text] = col(t, QUI_COL_TEXT);
    c[ImGuiCol_TextDisabled] = col(t, QUI_COL_MUTED);
    c[ImGuiCol_WindowBg] = col(t, QUI_COL_BG);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = col(t, QUI_COL_PANEL);
    c[ImGuiCol_Border] = col(t, QUI_COL_BORDER);
    c[ImGuiCol_FrameBg] = col(t, QUI_COL_FRAME);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = col(t, QUI_COL_HOVER);
    c[ImGuiCol_ScrollbarBg] = col(t, QUI_COL_PANEL);
    c[ImGuiCol_ScrollbarGrab] = col(t, QUI_COL_BORDER);
    c[ImGuiCol_ScrollbarGrabHovered] = col(t, QUI_COL_HOVER);
    c[ImGuiCol_CheckMark] = col(t, QUI_COL_ACCENT);
    c[ImGuiCol_Button] = col(t, QUI_COL_FRAME);
    c[ImGuiCol_ButtonHovered] = col(t, QUI_COL_HOVER);
    c[ImGuiCol_ButtonActive] = col(t, QUI_COL_ACCENT);
    c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = col(t, QUI_COL_HOVER);
    c[ImGuiCol_HeaderActive] = col(t, QUI_COL_ACCENT);
    c[ImGuiCol_Separator] = col(t, QUI_COL_BORDER);
    c[ImGuiCol_SeparatorHovered] = c[ImGuiCol_SeparatorActive] = col(t, QUI_COL_ACCENT);
    // Title bars (modals, the built-in browser), slider grabs, resize grips,
    // tabs and selected text: the theme's colours, not the library's blue.
    c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgCollapsed] = col(t, QUI_COL_PANEL);
    c[ImGuiCol_TitleBgActive] = col(t, QUI_COL_ACCENT_DEEP);
    c[ImGuiCol_SliderGrab] = col(t, QUI_COL_ACCENT);
    c[ImGuiCol_SliderGrabActive] = col(t, QUI_COL_ON_ACCENT);
    c[ImGuiCol_ScrollbarGrabActive] = col(t, QUI_COL_ACCENT);
    c[ImGuiCol_ResizeGrip] = col(t, QUI_COL_BORDER);
    c[ImGuiCol_ResizeGripHovered] = c[ImGuiCol_ResizeGripActive] = col(t, QUI_COL_ACCENT);
    c[ImGuiCol_Tab] = col(t, QUI_COL_FRAME);
    c[ImGuiCol_TabHovered] = col(t, QUI_COL_HOVER);
    c[ImGuiCol_TabActive] = c[ImGuiCol_TabUnfocusedActive] = col(t, QUI_COL_ACCENT_DEEP);
    c[ImGuiCol_TabUnfocused] = col(t, QUI_COL_PANEL);
    ImVec4 selected = col(t, QUI_COL_ACCENT);
    // The accent keeps 35% of its own alpha, so an opaque accent of 1.0 becomes 0.35 and the frame
    // colour still shows through the selection.
    selected.w *= 0.35f;
    c[ImGuiCol_TextSelectedBg] = selected;
    // 1.86 has no link colour (pages draw links with colour 10); the
    // navigation cursor is NavHighlight.
    c[ImGuiCol_NavHighlight] = col(t, QUI_COL_FOCUS);
    // The link colour lives outside the style passed in, so this call changes it even when s is
    // not the current context's style.
    cyc_text_link_config().color = col(t, QUI_COL_LINK);
}

void qui_fonts_build(const QuiTheme* theme, float scale, const char* latin_path, const char* japanese_path,
                     const char* symbols_path, const char* emoji_path) {
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* atlas = io.Fonts;
    // Clearing frees the old fonts, so ImFont pointers taken from an earlier build are dead after
    // this. The atlas is locked between NewFrame and Render, so a rebuild belongs outside a frame.
    atlas->Clear();
    if (scale <= 0) scale = 1;
    float size = theme->metrics[QUI_MET_FONT_SIZE];
    // Glyphs are rasterised at the scaled size and shrunk back by FontGlobalScale: a 16-unit font
    // at scale 1.5 is built at 24 pixels and laid out as 16 again.
    float px = size * scale;

    // Ranges are pairs of inclusive bounds ended by 0. These cover Latin-1 and the dashes, curly
    // quotes, bullet and ellipsis of general punctuation.
    static const ImWchar kLatin[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
    ImFont* font = nullptr;
    if (file_readable(latin_path)) {
        ImFontConfig cfg = font_config(false);
        font = atlas->AddFontFromFileTTF(latin_path, px, &cfg, kLatin);
    }
    // This covers a file that was skipped and one the atlas could not load. The merges below need
    // a base font to join, so one must exist by now.
    if (!font) {
        ImFontConfig cfg = font_config(false);
        cfg.SizePixels = px;
        font = atlas->AddFontDefault(&cfg);
    }
    // Where merged ranges overlap, the font added first supplies the glyph. The order Latin,
    // Japanese, symbols is therefore also the order of preference.
    if (file_readable(japanese_path)) {
        ImFontConfig cfg = font_config(true);
        atlas->AddFontFromFileTTF(japanese_path, px, &cfg, atlas->GetGlyphRangesJapanese());
    }
    static const ImWchar kSymbols[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                       0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
    qui_font_merge(symbols_path, size, scale, kSymbols);
    // The monochrome emoji font's ranges (U+1F300 up) lie beyond 16-bit
    // glyph codes: emoji_path is not merged.
    (void)emoji_path;

    // The atlas packs only what was added before Build, so this call comes before it, once the
    // base font exists, and the upload comes after it.
    qui_emoji_glyphs_build(atlas, font, px);
    atlas->Build();
    qui_emoji_glyphs_upload(atlas);
    io.FontGlobalScale = 1.0f / scale;
    io.FontDefault = font;

    qui_emoji_rebuild_clear();
    // Fonts can be rebuilt many times in a process, but the line is printed for the first build
    // only.
    if (!g_backend_line_printed) {
        g_backend_line_printed = true;
        fprintf(stderr, "[qui] color emoji backend: %s; flags: %s\n", qui_emoji_backend_name(),
                qui_flag_atlas_loaded() ? "bundled sheet" : "provider");
    }
    // The renderer's texture still holds the previous glyphs and must be replaced to match the new
    // atlas. With no renderer backend set up there is no texture to replace.
    if (io.BackendRendererName) {
        ImGui_ImplSDLRenderer_DestroyFontsTexture();
        ImGui_ImplSDLRenderer_CreateFontsTexture();
    }
    qui_theme_style_apply(theme, &ImGui::GetStyle());
}

void qui_flag_text(const QuiTheme* theme, const char* code) {
    // A refused code draws nothing and skips SameLine too, so the layout is as if the call had not
    // been made. Characters after the second are ignored: "USA" is drawn as "US".
    if (!code || !code[0] || !code[1]) return;
    // The casts keep bytes above 127 from reaching toupper as negative values, for which it is
    // undefined.
    char a = (char)toupper((unsigned char)code[0]), b = (char)toupper((unsigned char)code[1]);
    if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
    if (qui_flag_atlas_has(a, b)) {
        char pair[9];
        // The offset maps letters to regional indicators: 'A' is 0x41, and 0x41 + 0x1F1A5 =
        // 0x1F1E6. Each takes four UTF-8 bytes, so the second starts at pair + 4 and the
        // terminator sits at index 8.
        qui_utf8_encode((uint32_t)a + 0x1F1A5, pair);
        qui_utf8_encode((uint32_t)b + 0x1F1A5, pair + 4);
        pair[8] = 0;
        char shown[16];
        // Glyph codes are 16-bit here, so the raw pair could not be drawn as text; it is converted
        // to drawable text first.
        qui_text_emoji_safe(pair, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
    } else {
        ImGui::TextColored(col(theme, QUI_COL_MUTED), "[%c%c]", a, b);
    }
    ImGui::SameLine(0, 6);
}
