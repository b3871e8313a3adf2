// This folder owns the settings page (page 1) and its sections: display
// (with the shader picker), audio, input, hotkeys, system and solar sensor.
//
// What the settings page's display and audio sections show, from the host's
// capability flags (which rows exist, and whether a section may keep the
// page's fixed height), and the row helpers those sections share: cycle
// buttons, right-aligned checkboxes, delayed hovers and folder rows.
#pragma once
#include <functional>

struct QuiModel;
struct QuiTheme;

// The display section has rows beyond the basic ones (qui_display_has_extras
// or any optional basic row); without them it may keep a fixed height.
bool qui_display_has_optional_rows(const QuiModel* m);
// The audio section has a high-quality SPU, language or output-device row.
bool qui_audio_has_optional_rows(const QuiModel* m);

// A labelled row with a button of the given size at the right that shows
// text; true when clicked. The button is probed under its label's id.
bool qui_cycle_row(const char* label, const QuiTheme* t, const char* text, float width = 150, float height = 30);
// A labelled row with a bare checkbox at the right; true when clicked.
bool qui_check_row(const char* label, const QuiTheme* t, const char* id, bool checked);
// The last item's tooltip after the hover delay (also while disabled).
void qui_hover_text(const char* text);
// A checkbox, the help mark "(?)" when help is not empty (its hover
// wrapped at 360 px), then 14 px further the folder fitted into max(50, available -
// 78 - inner gap) or "(not set)" muted, and a right-aligned 78 x 30
// "Browse" that opens a folder request with the title; done receives the
// chosen folder. Returns true when the checkbox was clicked.
bool qui_folder_row(QuiModel* m, const QuiTheme* t, const char* check_label, bool checked, const char* help,
                    const char* folder, const char* picker_title, std::function<void(const char*)> done);
