// Drawing and text helpers shared by the launcher pages: section titles,
// labelled rows and combos, info rows and status marks, glow, image fitting,
// cover art, the large hero button, text cut at its start or end, and the names of gamepad
// buttons and bindings. They draw at the cursor and keep no state; the
// theme comes from the caller or from the pages-wide theme pointer.
#pragma once
#include <cstddef>
#include <string>

struct QuiTheme;
struct QuiTexture;
struct ImDrawList;
struct ImVec2;
typedef unsigned int ImU32;

// The theme of the current launcher frame (the default theme when none is
// set). qui_launcher_draw sets it; tests set it too.
const QuiTheme* qui_pages_theme();
void qui_pages_theme_set(const QuiTheme* theme);

// Accent bar and the title spelled out character by character in the
// accent colour; then standard spacing.
void qui_section_header(const char* title);

// The text when it fits the width and the buffer; else "…" and the longest
// tail (whole code points) that fits with it; "…" alone when none does.
void qui_text_fit_left(const char* text, float width, char* out, size_t size);

// The text when it fits the width, or when the width is not positive; else
// the longest head (whole code points) that fits with "…" after it; "…"
// alone when none does.
std::string qui_text_fit_end(const char* text, float width);

// Muted label at frame-padding height; the next widget starts at the
// label's start + offset when offset > 0, else one section gap after it.
void qui_row_label(const char* label, const QuiTheme* theme, float column_offset);
// Muted label; the next widget of the given width sits at the right edge,
// at least one section gap after the label.
void qui_row_label_right(const char* label, const QuiTheme* theme, float widget_width);

// BeginCombo whose list sits close to its rows: the popup takes the frame's
// padding, not the window's wide one (which drew as an empty first and last row).
bool qui_combo_begin(const char* id, const char* preview, int flags = 0);

struct QuiComboItem {
    int value;
    const char* label;
};
// Muted label and a right-aligned 150-px combo over the items; returns the
// value chosen in this frame, else current.
int qui_labeled_combo(const char* label, const QuiTheme* theme, const char* combo_id, const QuiComboItem* items,
                      int count, int current);

// A new table row: muted key, value, and the status mark in the third
// column when show_mark is set.
void qui_info_row(const char* key, const char* value, const QuiTheme* theme, bool show_mark, bool verified);
// A check (success colour) or a cross (warning colour) one font size square.
void qui_status_mark(bool verified, const QuiTheme* theme);

// Layered glow around a box; the outermost layer is the faintest.
void qui_soft_shadow(ImDrawList* draw, const ImVec2& min, const ImVec2& max, float rounding, ImU32 color,
                     float strength, int layers);
// The packed colour with its alpha multiplied by factor (clamped to 0..255).
ImU32 qui_color_alpha(ImU32 color, float factor);

// The image scaled into the box keeping its aspect ratio; an empty box of
// the box's size when the image is missing.
void qui_image_fit(const QuiTexture& image, float box_width, float box_height);
// The cover image centred in the box, or a drawn cartridge.
void qui_cover_art(const QuiTexture& image, float box_height, float box_width);

// Large accent button with glow and an optional play triangle; true only
// when clicked while enabled.
bool qui_hero_button(const char* id, const char* text, const ImVec2& size, bool enabled, bool play_icon);

// A table's header row of its column names as plain text: for tables
// that sort nothing, so that no header cell is a control the focus stops
// at (Dear ImGui's header cells are).
void qui_table_header_row();

// Dialogs. Before a dialog's Begin: centred on the main viewport when it
// appears (and again whenever it runs off the viewport), and never larger
// than the viewport less a margin, so that at the smallest window a dialog
// fits and scrolls. title: the dialog's window name.
void qui_dialog_fit_next(const char* title);
// A dialog's wrap width: width, or the viewport's less the margins where
// that is narrower.
float qui_dialog_wrap(float width);
// Inside a dialog: Escape was pressed while it (not a popup over it) holds
// the focus; the dialog then closes as its Cancel does.
bool qui_dialog_escape();

// Short name of an SDL game controller button ("button" when SDL has none).
const char* qui_pad_button_name(int button);
// Text of a pad binding code into out (at most 96 bytes are used).
void qui_pad_binding_text(int code, char* out, size_t size);
