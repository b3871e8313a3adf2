// Outside text drawn on items whose ids are ours (see the header).
#include "launcher/pages/outside_text.h"
#include "launcher/pages/widgets.h"
#include "ui/imgui_compat.h"
#include <cstdint>
#include <cstring>

namespace {

// The whole text, clipped to the box and aligned in it, also to the log
// (ImGui's own text helpers stop at "##").
void text_in_box(ImDrawList* draw, const ImVec2& lo, const ImVec2& hi, const char* text, const ImVec2& align) {
    const char* shown = text ? text : "";
    // Passing an explicit end makes ImGui draw everything up to it, "##" included. Null text is
    // drawn as empty.
    const char* end = shown + strlen(shown);
    ImGui::RenderTextClippedEx(draw, lo, hi, shown, end, nullptr, align, nullptr);
    // RenderTextClippedEx only draws, so the text has to be sent to ImGui's log separately.
    if (GImGui->LogEnabled) ImGui::LogRenderedText(&lo, shown, end);
}

}  // namespace

void qui_push_text_id(const char* text) {
    // FNV-1a over every byte: Dear ImGui's own string hash restarts at "###".
    uint32_t h = 2166136261u;
    // The cast keeps bytes above 127 from being sign-extended and changing the upper bits of the
    // hash.
    for (const char* c = text ? text : ""; *c; c++) h = (h ^ (uint8_t)*c) * 16777619u;
    ImGui::PushID((int)h);
}

bool qui_selectable_text(const char* str_id, const char* text, bool selected, int flags) {
    const ImVec2 lo = ImGui::GetCursorScreenPos();
    // ImGui draws the visible part of str_id as the label, so it has to begin with "##" or it
    // would show beneath the text.
    const bool chosen = ImGui::Selectable(str_id, selected, flags);
    const bool disabled = (flags & ImGuiSelectableFlags_Disabled) != 0;
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(disabled ? ImGuiCol_TextDisabled : ImGuiCol_Text));
    // Starts at the cursor position saved earlier, since Selectable widens its own rectangle by
    // part of the item spacing.
    text_in_box(ImGui::GetWindowDrawList(), lo, ImGui::GetItemRectMax(), text, ImVec2(0, 0));
    ImGui::PopStyleColor();
    return chosen;
}

bool qui_begin_combo_text(const char* str_id, const char* preview, int flags) {
    // Taken before the combo begins: once it is open, the current window is the popup, and the
    // preview would be drawn there. The position and width are read early for the same reason, and
    // because the combo uses up a width set for the next item.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 lo = ImGui::GetCursorScreenPos();
    const float width = ImGui::CalcItemWidth(), height = ImGui::GetFrameHeight();
    const bool open = qui_combo_begin(str_id, "", flags);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // The arrow button is a square as wide as the frame is high. With width 200, height 24 and
    // padding 4, the preview runs from 4 to 172.
    const float arrow = (flags & ImGuiComboFlags_NoArrowButton) ? 0 : height;
    text_in_box(draw, ImVec2(lo.x + pad.x, lo.y + pad.y), ImVec2(lo.x + width - arrow - pad.x, lo.y + height), preview,
                ImVec2(0, 0));
    return open;
}

bool qui_button_text(const char* str_id, const char* text, const ImVec2& size) {
    const bool clicked = ImGui::Button(str_id, size);
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Insets the text by the frame padding and uses the style's alignment, as ImGui does for a
    // button's own label.
    text_in_box(ImGui::GetWindowDrawList(), ImVec2(lo.x + style.FramePadding.x, lo.y + style.FramePadding.y),
                ImVec2(hi.x - style.FramePadding.x, hi.y - style.FramePadding.y), text, style.ButtonTextAlign);
    return clicked;
}
