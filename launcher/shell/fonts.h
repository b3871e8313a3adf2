// The launcher's font atlas and UI style: Latin text font with the Japanese
// and symbol fonts merged in, the colour emoji glyphs, the style taken from
// the theme; and flags drawn inline in text.
#pragma once

struct QuiTheme;
struct ImGuiStyle;
typedef unsigned short ImWchar;

// Rebuilds the current context's atlas at theme font size x scale (font
// global scale 1/scale) and installs the theme's style. Missing font files
// are skipped; no Latin font falls back to the built-in one.
void qui_fonts_build(const QuiTheme* theme, float scale, const char* latin_path, const char* japanese_path,
                     const char* symbols_path, const char* emoji_path);
// Merges a font into the last one added; nothing when the file is missing.
void qui_font_merge(const char* path, float size, float scale, const ImWchar* ranges);
// The UI library's dark style with the theme's paddings, roundings and colours.
void qui_theme_style_apply(const QuiTheme* theme, ImGuiStyle* style);
// Draws the flag of a two-letter country code (or "[XY]" muted) and stays
// on the line, 6 units to the right.
void qui_flag_text(const QuiTheme* theme, const char* code);
