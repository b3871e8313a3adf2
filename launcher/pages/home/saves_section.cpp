// The saves block: the password row (hosts that keep a password) with its
// editor, and the battery-save row with import and clear.
#include "launcher/actions.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/page_actions.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "platform/fs.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cstdio>

namespace {

// The password editor: open flag and edit buffer.
bool g_pw_editing = false;
// Lives outside the model, so typing changes nothing there until Save. It is shared by the file,
// which allows one edit at a time.
char g_pw_edit[128];

constexpr float kButtonW = 84, kButtonH = 30;
// Both rows start their values at this x, which lines them up whatever the label's width.
constexpr float kValueX = 76;

bool has_text(const char* s) { return s && s[0]; }

void muted(const QuiTheme* t, const char* text) { ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", text); }

// On the same line, the next items of this width end at row_end.
void same_line_ending_at(float row_end, float width) {
    ImGui::SameLine();
    // With the row ending at 400 and buttons 176 wide in total, they start at 224. If the text
    // before them already reaches further, they follow it instead of covering it.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), row_end - width));
}

// A regular file only: a FIFO in the save's place must not stall the page.
bool file_opens(const char* path) {
    FILE* f = plat_open_regular(path);
    if (!f) return false;
    fclose(f);
    return true;
}

void password_row(QuiModel* m, const QuiTheme* t, float inner) {
    const QuiHostDesc& d = m->desc;
    // The first label that is neither null nor empty wins.
    const char* label = has_text(d.password_label1) ? d.password_label1
                        : has_text(d.password_label2) ? d.password_label2
                                                      : "Password";
    ImGui::AlignTextToFramePadding();
    muted(t, label);
    ImGui::SameLine(kValueX);
    if (!g_pw_editing) {
        // Measured before the value is drawn, because drawing it moves the cursor.
        const float row_end = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
        if (m->password[0]) ImGui::TextUnformatted(m->password);
        else muted(t, "(Not set)");
        qui_probe("password");
        same_line_ending_at(row_end, kButtonW);
        if (ImGui::Button("Edit", ImVec2(kButtonW, kButtonH))) {
            // Refilled on each Edit, so text left from a cancelled edit does not come back. A
            // password longer than 127 bytes is cut to fit.
            snprintf(g_pw_edit, sizeof g_pw_edit, "%s", m->password);
            g_pw_editing = true;
        }
        qui_probe("password_edit");
        return;
    }
    // With 400 free and a gap of 8, the field gets 400 - 168 - 16 = 216. The minimum of 80 keeps
    // it usable in a narrow card.
    ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 2 * kButtonW - 2 * inner));
    ImGui::InputText("##pwedit", g_pw_edit, sizeof g_pw_edit);
    qui_probe("##pwedit");
    ImGui::SameLine(0, inner);
    if (ImGui::Button("Save", ImVec2(kButtonW, kButtonH))) {
        qui_password_save(m, g_pw_edit);
        g_pw_editing = false;
    }
    qui_probe("password_save");
    ImGui::SameLine(0, inner);
    // Dropping the flag is enough to cancel, since the model has not been touched.
    if (ImGui::Button("Cancel", ImVec2(kButtonW, kButtonH))) g_pw_editing = false;
    qui_probe("password_cancel");
}

void battery_row(QuiModel* m, const QuiTheme* t, float inner, float gap) {
    const char* save = m->desc.battery_save_path;
    // Tested on each draw, so a save file that appears or goes away changes the row without any
    // stored state.
    const bool exists = file_opens(save);
    ImGui::AlignTextToFramePadding();
    muted(t, "Save");
    ImGui::SameLine(kValueX);
    const float avail = ImGui::GetContentRegionAvail().x;
    const float row_end = ImGui::GetCursorPosX() + avail;
    // The name may use what the two buttons and both gaps leave: 400 - 8 - 168 - 12 = 212 for an
    // inner gap of 8 and an outer gap of 12. The buttons then start at 224, 12 past its end.
    if (exists) ImGui::TextUnformatted(qui_text_fit_end(qui_path_file_name(save), avail - inner - 2 * kButtonW - gap).c_str());
    else muted(t, "no save yet");
    qui_probe("battery_name");
    same_line_ending_at(row_end, 2 * kButtonW + inner);
    // Stays enabled without a save, since importing is a way to get one. A null path from the
    // picker changes nothing.
    if (ImGui::Button("Import", ImVec2(kButtonW, kButtonH)))
        qui_picker_request(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                           [m](const char* path) {
                               if (path) qui_sram_import(m, path);
                           });
    qui_probe("battery_import");
    ImGui::SameLine(0, inner);
    ImGui::BeginDisabled(!exists);
    if (ImGui::Button("Clear", ImVec2(kButtonW, kButtonH))) qui_sram_clear(m);
    ImGui::EndDisabled();
    qui_probe("battery_clear");
}

}  // namespace

void qui_saves_section(QuiModel* m, const QuiTheme* theme) {
    if (!m) return;
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    const float inner = t->metrics[QUI_MET_GAP_Y], gap = t->metrics[QUI_MET_GAP_X];
    const QuiHostDesc& d = m->desc;
    const bool battery = has_text(d.battery_save_path);
    // Either path is enough to show that the host keeps a password.
    if (has_text(d.password_save_path) || has_text(d.password_text_path)) {
        password_row(m, t, inner);
        // Leaves here so that no spacer is added under a password row that stands alone.
        if (!battery) return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (battery) battery_row(m, t, inner, gap);
}
