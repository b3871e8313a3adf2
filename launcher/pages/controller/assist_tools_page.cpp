// Page 5, the assist tools: the host's assist switch, its description, the
// fast-forward speed and the shortcut table.
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "ui/imgui_compat.h"

// Redraws the whole page from the model: each widget edits a local copy, and a changed value is
// written back into m->block. The speed slider and the shortcut table are drawn only when the
// model supplies a usable range or rows. A null theme falls back to the pages' own, but m must not
// be null.
void qui_assist_tools_page(QuiModel* m, const QuiTheme* theme) {
    const QuiTheme* t = theme ? theme : qui_pages_theme();
    // ImGui wants EndChild after BeginChild even when that returned false, so the early return
    // closes the child too.
    if (!ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), true)) {
        ImGui::EndChild();
        return;
    }
    qui_section_header("ASSIST TOOLS / CHEATS");
    bool on = m->block.assist_tools != 0;
    if (ImGui::Checkbox(qui_text("Enable Assist Tools / Cheats"), &on)) m->block.assist_tools = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    // A null or empty assist_text both give the built-in description.
    const char* text = m->assist_text && m->assist_text[0]
                           ? m->assist_text
                           : "This optional host mode enables game-specific convenience features. The game window "
                             "should disclose when it is active.";
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_MUTED));
    ImGui::TextWrapped("%s", qui_text(text));
    ImGui::PopStyleColor();
    // An empty or reversed range, such as 0 to 0, hides the slider and leaves the stored speed
    // alone.
    if (m->fast_forward_min < m->fast_forward_max) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_LINK), "%s", qui_text("FAST-FORWARD SPEED"));
        ImGui::TextColored(qui_theme_vec4(t, QUI_COL_MUTED), "%s",
                           qui_text("Target emulation speed while Fast-forward is held or latched."));
        ImGui::SetNextItemWidth(360);
        int speed = m->block.fast_forward_speed;
        if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->fast_forward_min, m->fast_forward_max, "%dx"))
            m->block.fast_forward_speed = speed;
    }
    if (m->desc.shortcut_rows && m->desc.shortcut_count > 0) {
        ImGui::Dummy(ImVec2(0, 8));
        qui_shortcut_table(m, t, "assist_binds", 0, true);
    }
    ImGui::EndChild();
}
