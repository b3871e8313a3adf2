// Launcher colour themes: the theme record (17 colours, 11 metrics, the
// scanline switch), the default theme and the per-console-family themes.
// Also read by the window host's in-game menu.
#pragma once
#include <cstdint>

// Colour roles, by index into QuiTheme::colors.
enum QuiThemeColor {
    QUI_COL_BG = 0,        // window background, clear colour
    QUI_COL_BG_LOW,        // second background gradient colour
    QUI_COL_PANEL,         // child, popup and scrollbar backgrounds
    QUI_COL_SURFACE,       // raised surface
    QUI_COL_FRAME,         // frame and button background
    QUI_COL_HOVER,         // hovered frames and buttons, headers
    QUI_COL_BORDER,        // borders, separators, scrollbar grab
    QUI_COL_ACCENT,        // check marks, pressed buttons, glow
    QUI_COL_ACCENT_DEEP,   // darker accent
    QUI_COL_ON_ACCENT,     // text on accent
    QUI_COL_LINK,          // links
    QUI_COL_TEXT,          // text
    QUI_COL_MUTED,         // disabled and secondary text
    QUI_COL_SUCCESS,       // green status
    QUI_COL_WARNING,       // amber status
    QUI_COL_FOCUS,         // navigation cursor
    QUI_COL_SCANLINE,      // scanline overlay
    QUI_COL_COUNT
};

// Metrics, by index into QuiTheme::metrics (the table's metric n is n - 1).
enum QuiThemeMetric {
    QUI_MET_SPACER = 0,      // 4: page layout
    QUI_MET_GAP_Y,           // 8: vertical frame padding and item spacing
    QUI_MET_GAP_X,           // 16: horizontal frame padding and item spacing
    QUI_MET_WINDOW_PAD,      // 24: window padding
    QUI_MET_FRAME_ROUNDING,  // 6: frame and grab rounding
    QUI_MET_WINDOW_ROUNDING, // 14: window and child rounding
    QUI_MET_ROW,             // 44: row height
    QUI_MET_FONT_SIZE,       // 18: font size in UI units
    QUI_MET_HEADER,          // 34: page layout
    QUI_MET_SMALL,           // 13: page layout
    QUI_MET_FOCUS_RING,      // 2.5: focus ring width
    QUI_MET_COUNT
};

struct QuiTheme {
    float colors[QUI_COL_COUNT][4];  // RGBA 0..1
    float metrics[QUI_MET_COUNT];
    int32_t scanlines;               // 1: draw the scanline overlay
};

// Fills the default theme and returns it.
QuiTheme* qui_theme_default(QuiTheme* out);
// The default theme with the colours 0..12 and the scanline switch of the
// console family the identifier names (case-insensitive prefixes); null or
// an unknown identifier gives the default.
QuiTheme* qui_theme_for(QuiTheme* out, const char* console_id);
