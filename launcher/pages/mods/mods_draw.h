// Drawing pieces the Mods page's views share: coloured and wrapped texts,
// selectables and headers whose manifest texts are shown whole (never read
// as widget ids), links that open only web addresses, the Install button,
// the source line and the status line.
#pragma once
#include <string>

struct QuiModel;
struct QuiTheme;
struct ModPageOps;

// The provider the launcher got, or null.
const ModPageOps* qui_mods_ops(const QuiModel* m);

// Text in a theme colour; wrapped at the region's right edge when wrap.
void qui_mods_text(const QuiTheme* t, int role, const char* text, bool wrap = false);
// A selectable of the given height under str_id with the text drawn over it.
bool qui_mods_selectable(const char* str_id, const char* text, bool selected, float height);
// A collapsing header under str_id labelled with text.
bool qui_mods_header(const char* str_id, const char* text, bool force_open);
// A link under str_id showing text; a click hands the address to the
// desktop opener when it is a web address (http or https).
void qui_mods_link(const char* str_id, const char* text, const char* address);
// "Source: " (muted) and the link (the label, or "Project page").
void qui_mods_source_line(const QuiTheme* t, const char* label, const char* address);
// A group heading: a small space, the text in the accent colour, a separator.
void qui_mods_group_heading(const QuiTheme* t, const char* text);
// The Install button for the provider's package extension.
void qui_mods_install_button(QuiModel* m);
// Writes a formatted text into mods_status.
void qui_mods_status(QuiModel* m, const char* format, ...);
// A delayed tooltip over the last item, wrapped at the given width (0: none).
void qui_mods_tooltip(const char* text, float wrap_width = 0);
