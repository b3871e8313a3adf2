// The host-shortcut tables (assist tools page and controller page) and the
// psx chord hint: each row an action name with a key and a controller
// button that capture the row's binding.
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstring>

#include "launcher/capture.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/controller/binding_rules.h"
#include "launcher/pages/controller/capture_button.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"
#include "launcher/setting_ops.h"
#include "ui/imgui_compat.h"

namespace {

bool is_psx(const QuiModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }

// Both tables draw nothing at all, heading included, when this is false.
bool has_rows(const QuiModel* m) { return m->desc.shortcut_rows && m->desc.shortcut_count > 0; }

// Caps the rows at QUI_MAX_SHORTCUTS, whatever count the profile description gives.
int row_count(const QuiModel* m) { return m->desc.shortcut_count < QUI_MAX_SHORTCUTS ? m->desc.shortcut_count : QUI_MAX_SHORTCUTS; }

// The model has one capture, so three things must match: it is for a shortcut, for this row and
// for this column. With target 2 and pad set, only the controller button of row 2 shows the
// waiting text.
bool capturing_row(const QuiModel* m, int row, bool pad) {
    const QuiCapture& c = m->capture;
    return c.active && c.shortcut_row && c.target == row && c.pad == pad;
}

bool capturing_any_row(const QuiModel* m) { return m->capture.active && m->capture.shortcut_row; }

void key_text(int code, char* out, size_t size) {
    // Codes below 1 mean no key, as SDL's scancode 0 is the unknown key. SDL returns an empty name
    // for a code it has no name for, and that also ends up as "(unbound)".
    const char* name = code >= 1 ? SDL_GetScancodeName((SDL_Scancode)code) : "";
    std::snprintf(out, size, "%s", name && name[0] ? name : "(unbound)");
}

// The rows of either table. Full-width buttons (width < 0) use the short
// waiting texts.
void rows(QuiModel* m, const QuiTheme* t, int limit, bool pad_column, float width) {
    const bool wide = width < 0;
    // A limit of 0 means all rows, and a limit can shorten the table but not lengthen it: with 12
    // rows, 5 gives 5 and 20 gives 12.
    const int n = limit > 0 && limit < row_count(m) ? limit : row_count(m);
    for (int r = 0; r < n; r++) {
        // Each row uses the same button ids, "key" and "pad"; the row number makes them unique.
        ImGui::PushID(r);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        // A missing label leaves the name cell empty; the row and its buttons are still drawn.
        const char* name = m->desc.shortcut_labels && m->desc.shortcut_labels[r] ? m->desc.shortcut_labels[r] : "";
        ImGui::TextUnformatted(qui_text(name));
        ImGui::TableNextColumn();
        char text[128];
        bool waiting = capturing_row(m, r, false);
        key_text(m->block.shortcut_keys[r], text, sizeof text);
        // A click only begins the capture. The waiting text appears once m->capture names this
        // row, and the new binding is read from the block in a later frame. The last argument
        // selects the device: 0 for the keyboard, 1 for the controller.
        if (qui_capture_button(t, "key", waiting ? (wide ? "[ key... ]" : "[ press a key... ]") : text, waiting, width))
            qui_capture_shortcut_begin(m, r, 0);
        char probe[32];
        std::snprintf(probe, sizeof probe, "shortcut key %d", r);
        qui_probe(probe);
        if (pad_column) {
            ImGui::TableNextColumn();
            // waiting and text are reused for the second button, so both must be set again before
            // it is drawn.
            waiting = capturing_row(m, r, true);
            qui_shortcut_pad_text(m->block.shortcut_pads[r], is_psx(m), text, sizeof text);
            if (qui_capture_button(t, "pad", waiting ? (wide ? "[ button... ]" : "[ press a button... ]") : text, waiting,
                               width))
                qui_capture_shortcut_begin(m, r, 1);
            std::snprintf(probe, sizeof probe, "shortcut pad %d", r);
            qui_probe(probe);
        }
        ImGui::PopID();
    }
}

void listening_line(const QuiModel* m, const QuiTheme* t) {
    // Shown for shortcut captures alone; a capture without the shortcut_row mark does not bring up
    // this line.
    if (capturing_any_row(m))
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_WARNING), "%s",
                           qui_text("Listening... (Esc cancels, Backspace unbinds)"));
}

// Below either table: the chord hint, or why the controller column is hidden.
void pad_column_note(QuiModel* m, const QuiTheme* t, bool pad_column) {
    if (pad_column)
        qui_shortcut_chord_hint(m, t);
    else
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s",
                           qui_text(m->block.input_source[0] == 2
                                        ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                        : "Controller shortcuts hidden: set Player 1's input source to a gamepad."));
}

}  // namespace

// Decides on the controller column: other profiles always have it, psx only while player 1's
// gamepad is open.
bool qui_shortcut_pad_column(const QuiModel* m) {
    if (!is_psx(m)) return true;
    if (m->block.input_source[0] != 2) return false;
    const int32_t instance = m->labels.instance_id[0];
    const char* guid = m->block.pad_guid[0];
    // One match is enough, by instance or by GUID. Instance 0 is not compared, and an empty GUID
    // on either side does not count, so two unset values cannot pass for the same pad.
    for (int i = 0; i < m->pad_count && i < 8; i++) {
        const QuiPadInfo& p = m->pads[i];
        if (instance && p.instance_id == instance) return true;
        if (guid[0] && p.guid[0] && std::strcmp(guid, p.guid) == 0) return true;
    }
    return false;
}

void qui_shortcut_chord_hint(QuiModel* m, const QuiTheme* theme) {
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    // The hint depends on the bindings themselves, so it is decided afresh each frame from the
    // rows' controller bindings.
    if (!qui_shortcut_chord_hint_due(is_psx(m), m->block.shortcut_pads, row_count(m))) return;
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s",
                       qui_text("Single-button shortcuts fire with Select held; capture two buttons together for a "
                                "chord without Select."));
}

// row_limit works as in rows, where 0 shows everything. reset adds the button that restores the
// shortcuts.
void qui_shortcut_table(QuiModel* m, const QuiTheme* theme, const char* table_id, int row_limit, bool reset) {
    if (!has_rows(m)) return;
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    const bool assist = m->desc.assist_naming != 0;
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_LINK), "%s", qui_text(assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s",
                       qui_text(assist ? "Global controls; they only operate while Assist Tools is enabled."
                                       : "Press a controller button or chord."));
    // Asked once, because the column count, the headers, the cells and the note below must agree;
    // a different answer midway would put cells in the wrong column.
    const bool pad_column = qui_shortcut_pad_column(m);
    if (ImGui::BeginTable(table_id, pad_column ? 3 : 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn(qui_text("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
        ImGui::TableSetupColumn(qui_text("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
        if (pad_column) ImGui::TableSetupColumn(qui_text("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableHeadersRow();
        // Buttons of 170 pixels fit the 180 pixel columns and leave room for the longer waiting
        // texts.
        rows(m, t, row_limit, pad_column, 170);
        ImGui::EndTable();
    }
    pad_column_note(m, t, pad_column);
    if (reset) {
        if (ImGui::Button(qui_text(assist ? "Reset Assist Controls" : "Reset Host Shortcuts"))) qui_shortcuts_reset(m);
        qui_probe("shortcut reset");
    }
    listening_line(m, t);
}

void qui_controller_shortcut_table(QuiModel* m, const QuiTheme* theme) {
    if (!has_rows(m)) return;
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    const bool assist = m->desc.assist_naming != 0;
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_LINK), "%s", qui_text(assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
    ImGui::SameLine();
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s",
                       qui_text(assist ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
    const bool pad_column = qui_shortcut_pad_column(m);
    if (ImGui::BeginTable("controller_assist_binds", pad_column ? 3 : 2,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        // The weights share out the width in proportion: with three columns over 310 pixels,
        // before padding, the action gets 110 and the others 100 each.
        ImGui::TableSetupColumn(qui_text("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn(qui_text("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (pad_column) ImGui::TableSetupColumn(qui_text("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        // No row limit, and the negative width selects full-width buttons, which suit columns that
        // stretch with the box.
        rows(m, t, 0, pad_column, -1);
        ImGui::EndTable();
    }
    pad_column_note(m, t, pad_column);
    listening_line(m, t);
}
