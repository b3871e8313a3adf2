// The ROM PATCH box of the Mods page: the enable switch, the patch file
// chooser, the chosen file, the host's note and the status of the last
// preparation.
#include "launcher/model.h"
#include "launcher/page_actions.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/shell/game_select.h"
#include "ui/imgui_compat.h"
#include <algorithm>

// Shows the patch settings held in the model and hands each change to the qui_rom_patch functions
// instead of writing the fields here. The switch, Browse and Clear share the first line; the path,
// the note and the status follow below, the last two only when they have text. Browse only files a
// request, and the chosen path arrives later through its callback.
void qui_rom_patch_section(QuiModel* m, const QuiTheme* theme) {
    if (!m) return;
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
    qui_section_header("ROM PATCH");

    bool enabled = m->block.rom_patch_enabled != 0;
    if (ImGui::Checkbox("Enable ROM patch", &enabled)) qui_rom_patch_toggle(m);
    qui_probe("Enable ROM patch");
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    ImGui::SameLine();
    // Right-aligns the two buttons by their widths and the gap, 95 + 8 + 70 = 173; these must
    // match the sizes passed below. The max keeps them from sliding back over the checkbox in a
    // narrow box.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - (95 + 8 + 70)));
    if (ImGui::Button("Browse...", ImVec2(95, 28)))
        qui_picker_request(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches", [m](const char* path) {
            // A null path means the chooser was cancelled, and the current patch then stays.
            if (path) qui_rom_patch_set(m, path);
        });
    qui_probe("Browse...");
    ImGui::SameLine(0, 8);
    const char* path = m->block.rom_patch_path;
    ImGui::BeginDisabled(!path[0]);
    if (ImGui::Button("Clear", ImVec2(70, 28))) qui_rom_patch_clear(m);
    ImGui::EndDisabled();
    qui_probe("Clear");

    if (path[0]) {
        char fitted[512];
        qui_text_fit_left(path, ImGui::GetContentRegionAvail().x, fitted, sizeof fitted);
        // Paths and messages go through "%s" because a percent sign in them would otherwise be
        // read as a format.
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", fitted);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
    } else {
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", "No patch selected");
    }
    qui_probe("rom_patch_path");
    if (m->patch_note && m->patch_note[0]) ImGui::TextWrapped("%s", m->patch_note);
    if (m->patch_status[0]) {
        // TextColored does not wrap by itself; position 0 wraps at the right edge of the box.
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_ACCENT), "%s", m->patch_status);
        ImGui::PopTextWrapPos();
        qui_probe("rom_patch_status");
    }
    ImGui::EndChild();
}
