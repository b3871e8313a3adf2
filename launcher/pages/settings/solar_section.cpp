// The SOLAR SENSOR section of the settings page: live or fixed light, the
// fixed level, the postal code and country of the live reading (each edited
// in place) and the full-sun irradiance. The two edits keep their state for
// the launcher's lifetime.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/setting_ops.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cstdio>

namespace {

// Draws the light settings from the model's block and passes changes to the setters. The block
// picks the path: fixed light shows the level slider and stops there, live light goes on to two
// code rows and the full-sun slider. A code row is either a text with "Edit" or a field with
// "Save" and "Cancel"; since widgets are redrawn each frame, that mode and the typed text live in
// file-level state, and the stored code stays untouched until a save.
constexpr float kSourceButtonWidth = 96;
constexpr float kEditButtonWidth = 78;
constexpr float kButtonHeight = 28;
constexpr float kSliderWidth = 200;
constexpr float kRowSpace = 4;
// Shown while the stored value is zero or negative; drawing it stores nothing.
constexpr int kFullSunShownUnset = 900;

// A stored code edited in place: shown with "Edit", or a field with "Save"
// and "Cancel".
template <size_t N>
struct CodeEdit {
    bool editing = false;
    bool focus = false;  // the field takes the keyboard when editing starts
    // Room for N - 1 bytes and the terminator: 15 for the postal code, 7 for the country.
    char buffer[N] = {};
};

CodeEdit<16> g_postcode;
CodeEdit<8> g_country;

struct CodeRow {
    const char* label;
    const char* field_id;
    // The IDs must differ between rows in the same window, which is why the country row adds
    // "##cc" to its button texts.
    const char* edit_id;
    const char* save_id;
    const char* cancel_id;
    const char* unset_text;  // shown muted when nothing is stored
    float min_field_width;
    const char* stored;
    // Called with the edit buffer on a save, not on each keystroke.
    void (*store)(QuiModel*, const char*);
};

template <size_t N>
void code_row(QuiModel* m, const QuiTheme* t, const CodeRow& row, CodeEdit<N>& edit) {
    const float inner = t->metrics[QUI_MET_GAP_Y];
    // Taken before the label, so that the "Edit" button is placed against the whole row: a start
    // of 8 and a width of 500 put it at 8 + 500 - 78 = 430.
    const float row_start = ImGui::GetCursorPosX();
    const float row_width = ImGui::GetContentRegionAvail().x;
    qui_row_label(row.label, t, 0);
    if (!edit.editing) {
        if (row.stored[0]) ImGui::TextColored(qui_theme_vec4(t, QUI_COL_TEXT), "%s", row.stored);
        else ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", qui_text(row.unset_text));
        qui_probe(row.field_id);
        ImGui::SameLine(row_start + std::max(0.0f, row_width - kEditButtonWidth));
        if (ImGui::Button(qui_text(row.edit_id), ImVec2(kEditButtonWidth, kButtonHeight))) {
            // Every edit starts from the stored code, so text left by a cancelled one never
            // returns; a code too long for the buffer is cut.
            snprintf(edit.buffer, N, "%s", row.stored);
            edit.editing = edit.focus = true;
        }
        qui_probe(row.edit_id);
        return;
    }
    const float avail = ImGui::GetContentRegionAvail().x;
    // Two buttons and two gaps are held back: 400 px with a gap of 8 leaves 400 - 156 - 16 = 228,
    // and the row's minimum applies below that.
    ImGui::SetNextItemWidth(std::max(row.min_field_width, avail - 2 * kEditButtonWidth - 2 * inner));
    // Acts on the next widget, so it must stand right before the field; clearing the flag keeps
    // the field from grabbing the keyboard every frame.
    if (edit.focus) ImGui::SetKeyboardFocusHere();
    edit.focus = false;
    bool save = ImGui::InputText(row.field_id, edit.buffer, N, ImGuiInputTextFlags_EnterReturnsTrue);
    qui_probe(row.field_id);
    ImGui::SameLine(0, inner);
    // The |= still draws the button in the frame where Enter was pressed; a short-circuiting ||
    // would make it vanish for that frame.
    save |= ImGui::Button(qui_text(row.save_id), ImVec2(kEditButtonWidth, kButtonHeight));
    qui_probe(row.save_id);
    ImGui::SameLine(0, inner);
    const bool cancel = ImGui::Button(qui_text(row.cancel_id), ImVec2(kEditButtonWidth, kButtonHeight));
    qui_probe(row.cancel_id);
    if (save) row.store(m, edit.buffer);
    if (save || cancel) edit.editing = false;
}

// "Live" and "Fixed", the chosen one ticked.
void light_source_row(QuiModel* m, const QuiTheme* t) {
    // Read once, so both buttons show the same state even in the frame of a click.
    const bool fixed = m->block.solar_fixed != 0;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    qui_row_label_right("Light source", t, 2 * kSourceButtonWidth + spacing);
    // ImGui takes the ID from "###" onward, so adding or removing the tick does not turn this into
    // another button.
    if (ImGui::Button(qui_text(fixed ? "Live###live" : "Live \xE2\x9C\x93###live"),
                      ImVec2(kSourceButtonWidth, kButtonHeight)))
        qui_solar_fixed_set(m, 0);
    qui_probe("Live");
    ImGui::SetItemTooltip("%s", qui_text("Read the current sunlight where you are."));
    ImGui::SameLine();
    if (ImGui::Button(qui_text(fixed ? "Fixed \xE2\x9C\x93###fixed" : "Fixed###fixed"),
                      ImVec2(kSourceButtonWidth, kButtonHeight)))
        qui_solar_fixed_set(m, 1);
    qui_probe("Fixed");
    ImGui::SetItemTooltip("%s", qui_text("Hold a chosen level. Makes no network request."));
}

// A right-aligned 200-px slider; true with the new value when moved.
bool slider_row(const char* label, const QuiTheme* t, const char* id, int* value, int lo, int hi, const char* format) {
    qui_row_label_right(label, t, kSliderWidth);
    ImGui::SetNextItemWidth(kSliderWidth);
    const bool moved = ImGui::SliderInt(id, value, lo, hi, format);
    qui_probe(id);
    return moved;
}

}  // namespace

void qui_solar_section(QuiModel* m, const QuiTheme* theme) {
    qui_section_header("SOLAR SENSOR");
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    light_source_row(m, t);
    ImGui::Dummy(ImVec2(0, kRowSpace));
    if (m->block.solar_fixed) {
        int level = m->block.solar_level;
        if (slider_row("Level", t, "##solarlevel", &level, 0, 8, "%d / 8")) qui_solar_level_set(m, level);
        // The code rows are skipped here, so an edit left open is still open when live light
        // returns.
        return;
    }
    code_row(m, t,
             {"Postal code", "##solarzip", "Edit", "Save", "Cancel",
              "(not set \xE2\x80\x94 sensor stays dark)", 80, m->block.solar_postcode, qui_solar_postcode_set},
             g_postcode);
    ImGui::Dummy(ImVec2(0, kRowSpace));
    code_row(m, t,
             {"Country", "##solarcc", "Edit##cc", "Save##cc", "Cancel##cc", "us", 60, m->block.solar_country,
              qui_solar_country_set},
             g_country);
    ImGui::Dummy(ImVec2(0, kRowSpace));
    // A local copy for the slider: a stored 0 starts it at 900, and the setter is called when the
    // slider reports a move.
    int full_sun = m->block.solar_full_sun > 0 ? m->block.solar_full_sun : kFullSunShownUnset;
    if (slider_row("Full sun", t, "##solarfullsun", &full_sun, 300, 1200, "%d W/m\xC2\xB2"))
        qui_solar_full_sun_set(m, full_sun);
    ImGui::SetItemTooltip("%s", qui_text("Irradiance that reads as a full gauge. Lower it in winter or at high latitude."));
}
