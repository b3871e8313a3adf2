// The two screens of the first-run setup wizard, drawn inside its popup by
// qui_first_run_setup (first_run_setup.cpp): the toolchain screen
// (setup_toolchain.cpp) and the setup screen of BIOS, game and prepare job
// (setup_screen.cpp); and the wrapped text and link both draw.
#pragma once
#include "ui/imgui_compat.h"

struct QuiModel;
struct QuiTheme;

void qui_setup_toolchain_screen(QuiModel* m, const QuiTheme* theme);
void qui_setup_screen(QuiModel* m, const QuiTheme* theme);

// A text link opening url, with the address as its tooltip; nothing
// without an address.
inline void qui_setup_link(const char* label, const char* url) {
    if (!url || !*url) return;
    ImGui::TextLinkOpenURL(label && *label ? label : url, url);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
}

// Text wrapped at the window's edge in the colour.
inline void qui_setup_wrapped(const ImVec4& color, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}
