// Text in a colour role of the theme: one unformatted line, or wrapped at
// the current wrap position.
#pragma once
#include "launcher/pages/theme_colors.h"

inline void qui_text_role(const QuiTheme* t, int role, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, role));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

inline void qui_text_role_wrapped(const QuiTheme* t, int role, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, qui_theme_vec4(t, role));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}
