// The HOTKEYS section of the settings page: a table of the shown hotkeys,
// each a muted label and a button that captures its key.
#include "launcher/capture.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/settings/hotkey_rules.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "launcher/settings_cycles.h"
#include "ui/imgui_compat.h"
#include <algorithm>
#include <cstdio>

namespace {

constexpr float kKeyButtonWidth = 130;
constexpr float kLabelToButton = 16;

bool capturing(const QuiModel* m, int i) { return m->capture.hotkey && m->capture.hotkey_index == i; }

// One cell: the label, then the key button at the label column's end.
void hotkey_cell(QuiModel* m, const QuiTheme* t, int i, float label_column) {
    ImGui::PushID(i);
    const float start = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s", qui_text(qui_hotkey_label(i)));
    ImGui::SameLine();
    ImGui::SetCursorPosX(start + label_column + kLabelToButton);
    const bool waiting = capturing(m, i);
    const char* key = m->labels.hotkey[i][0] ? m->labels.hotkey[i] : "(unbound)";
    char text[64];
    // The id stays the same while the shown text changes.
    snprintf(text, sizeof text, "%s###key", qui_text(waiting ? "[ press... ]" : key));
    if (waiting) {
        ImGui::PushStyleColor(ImGuiCol_Button, qui_theme_vec4(t, QUI_COL_ACCENT));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, qui_theme_vec4(t, QUI_COL_ACCENT));
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_ON_ACCENT));
    }
    if (ImGui::Button(text, ImVec2(kKeyButtonWidth, 0))) qui_capture_hotkey_begin(m, i);
    if (waiting) ImGui::PopStyleColor(3);
    char probe[24];
    snprintf(probe, sizeof probe, "hotkey %d", i);
    qui_probe(probe);
    ImGui::PopID();
}

}  // namespace

void qui_hotkeys_page(QuiModel* m, const QuiTheme* theme) {
    qui_section_header("HOTKEYS");
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    const uint32_t shown = qui_hotkeys_shown(m);
    if (!shown) return;
    float label_column = 0;
    for (int i = 0; i < QUI_HOTKEY_COUNT; i++)
        if (shown >> i & 1) label_column = std::max(label_column, ImGui::CalcTextSize(qui_text(qui_hotkey_label(i))).x);
    if (!ImGui::BeginTable("hk", qui_hotkey_columns(ImGui::GetContentRegionAvail().x))) return;
    for (int i = 0; i < QUI_HOTKEY_COUNT; i++) {
        if (!(shown >> i & 1)) continue;
        ImGui::TableNextColumn();
        hotkey_cell(m, t, i, label_column);
    }
    ImGui::EndTable();
}
