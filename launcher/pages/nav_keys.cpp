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

// Dear ImGui 1.86 tabs only between items marked inputable, and a Tab
// pressed with no item active starts over at the first: every item of the
// window is marked (qui_nav_tab_stops_begin), and a Tab from a focused
// control moves on from it.
void tab_from_focus() {
    ImGuiContext& g = *GImGui;
    if (g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) && g.NavTabbingDir == 0 && g.NavId != 0 &&
        !g.NavDisableHighlight)
        g.NavTabbingDir = +1;
}

}  // namespace

void qui_nav_frame_begin() {
    ImGuiContext& g = *GImGui;
    tab_from_focus();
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

void qui_nav_tab_stops_begin() { ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true); }
void qui_nav_tab_stops_end() { ImGui::PopItemFlag(); }

namespace {

// The page the launcher window showed last, per context (a new context is
// a new window: its first frame focuses by itself).
struct PageSeen {
    ImGuiContext* context = nullptr;
    int page = -1;
    bool opened_now = false;  // the page changed in this frame
};
PageSeen g_seen;

}  // namespace

void qui_nav_page_follow(int page) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    const bool changed = g_seen.context == &g && g_seen.page != page;
    g_seen.opened_now = false;
    if (g_seen.context != &g) g_seen.context = &g;
    g_seen.page = page;
    // A dialog that holds the focus keeps it; a frame of the last page
    // (a child window) gives it back to the window.
    if (!changed || window->Appearing || (g.NavWindow && g.NavWindow->RootWindow != window->RootWindow)) return;
    if (g.NavWindow != window) ImGui::FocusWindow(window);
    ImGui::NavInitWindow(window, true);
    g_seen.opened_now = true;
}

void qui_nav_default_focus_claim() {
    ImGuiContext& g = *GImGui;
    if (!g_seen.opened_now || g.NavWindow != g.CurrentWindow->RootWindowForNav) return;
    g.NavInitRequest = false;
    g.NavInitResultId = g.LastItemData.ID;
    const ImVec2 origin = g.NavWindow->Pos;
    const ImRect& r = g.LastItemData.NavRect;
    g.NavInitResultRectRel = ImRect(r.Min.x - origin.x, r.Min.y - origin.y, r.Max.x - origin.x, r.Max.y - origin.y);
}
