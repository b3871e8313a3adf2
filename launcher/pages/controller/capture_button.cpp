// The capture button: accent-coloured while its capture waits.
#include "launcher/pages/controller/capture_button.h"

#include <cstdio>

#include "launcher/page_ops.h"
#include "launcher/pages/theme_colors.h"
#include "ui/imgui_compat.h"

// Draws a button whose ImGui id comes only from the part after ###, so the caller can swap a key
// name for a prompt and it stays the same widget.
bool qui_capture_button(const QuiTheme* t, const char* id, const char* text, bool waiting, float width) {
    char label[192];
    std::snprintf(label, sizeof label, "%s###%s", qui_text(text), id);
    if (waiting) {
        ImGui::PushStyleColor(ImGuiCol_Button, qui_theme_vec4(t, QUI_COL_ACCENT));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, qui_theme_vec4(t, QUI_COL_ACCENT));
        ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, QUI_COL_ON_ACCENT));
    }
    const bool clicked = ImGui::Button(label, ImVec2(width, 0));
    // Must equal the three pushes above, under the same condition.
    if (waiting) ImGui::PopStyleColor(3);
    return clicked;
}
