// A theme colour role as Dear ImGui takes it: packed or as a vector.
#pragma once
#include "launcher/shell/theme.h"
#include "ui/imgui_compat.h"

inline ImVec4 qui_theme_vec4(const QuiTheme* t, int role) {
    return ImVec4(t->colors[role][0], t->colors[role][1], t->colors[role][2], t->colors[role][3]);
}
inline ImU32 qui_theme_u32(const QuiTheme* t, int role) {
    return ImGui::ColorConvertFloat4ToU32(qui_theme_vec4(t, role));
}
