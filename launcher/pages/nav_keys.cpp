// Keyboard and pad navigation of the launcher window (see the header).
// Dear ImGui 1.86 hides the focus until a navigation key is pressed and maps
// Enter to text input only; both are changed here through its internals.
#include "launcher/pages/nav_keys.h"
#include "ui/imgui_compat.h"

namespace {

bool enter_pressed() {
    const ImGuiIO& io = ImGui::GetIO();
    const int keys[] = {io.KeyMap[ImGuiKey_Enter], io.KeyMap[ImGuiKey_KeyPadEnter]};
    for (int k : keys)
        if (k >= 0 && ImGui::IsKeyPressed(k, false)) return true;
    return false;
}

}  // namespace

void qui_nav_frame_begin() {
    ImGuiContext& g = *GImGui;
    if (!enter_pressed() || g.NavId == 0 || g.ActiveId != 0 || g.NavDisableHighlight || g.IO.WantTextInput) return;
    if (!g.NavWindow || (g.NavWindow->Flags & ImGuiWindowFlags_NoNavInputs)) return;
    g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = g.NavId;
    g.NavActivateFlags = ImGuiActivateFlags_PreferTweak;
}

void qui_nav_default_focus_show() {
    ImGuiContext& g = *GImGui;
    // The window's first frames: nothing has been pressed or clicked yet.
    if (ImGui::GetFrameCount() <= 3 && g.NavId != 0 && g.NavId == g.LastItemData.ID && !ImGui::IsAnyItemActive())
        g.NavDisableHighlight = false;
}

bool qui_nav_focus_shown() { return !GImGui->NavDisableHighlight; }
