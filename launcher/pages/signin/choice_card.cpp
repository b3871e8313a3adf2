// A large clickable card of the mode chooser: a title and a wrapped
// description on a rounded panel that lights up when hovered or focused.
#include "launcher/pages/nav_keys.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/theme_colors.h"
#include "launcher/pages/widgets.h"
#include "ui/imgui_compat.h"
#include <cstdio>

namespace {

constexpr float kCardH = 150, kRounding = 10, kPadX = 20, kTitleY = 18, kTextY = 50, kWrapInset = 48;
constexpr float kNextY = 164;

}  // namespace

bool qui_choice_card(const QuiTheme* t, const char* id, const char* title, const char* description, float width,
                     bool accent) {
    ImGui::PushID(id);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, kCardH));
    const bool hovered = ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused() && qui_nav_focus_shown();  // lit only where a key acts
    const bool lit = hovered || focused;
    if (qui_probe_enabled()) {
        char probe_id[64];
        snprintf(probe_id, sizeof probe_id, "card/%s", id);
        qui_probe(probe_id);
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 bottom(top.x + width, top.y + kCardH);
    const float alpha = ImGui::GetStyle().Alpha;
    auto colour = [&](int role) { return qui_color_alpha(qui_theme_u32(t, role), alpha); };
    draw->AddRectFilled(top, bottom, colour(lit ? QUI_COL_SURFACE : QUI_COL_PANEL), kRounding);
    // The focus ring has the focus colour on every card; an accent card
    // only hovered keeps its accent edge.
    if (lit) draw->AddRect(top, bottom, colour(accent && !focused ? QUI_COL_ACCENT : QUI_COL_FOCUS), kRounding, 0, 2);
    else draw->AddRect(top, bottom, colour(QUI_COL_BORDER), kRounding, 0, 1);
    draw->AddText(ImVec2(top.x + kPadX, top.y + kTitleY), colour(accent ? QUI_COL_LINK : QUI_COL_TEXT), title);
    draw->AddText(nullptr, 0, ImVec2(top.x + kPadX, top.y + kTextY), colour(QUI_COL_MUTED), description, nullptr,
                  width - kWrapInset - kPadX);
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + kNextY));
    ImGui::PopID();
    return clicked;
}
