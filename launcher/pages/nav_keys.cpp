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

// Dear ImGui 1.86 tabs only between items marked inputable, a Tab pressed
// with no item active starts over at the first, and a Tab leaves the focus
// hidden after mouse use: every item of the window is marked
// (qui_nav_tab_stops_begin), a Tab moves on from the focused control (the
// one clicked last, too), and the focus it reaches is shown.
void tab_from_focus() {
    ImGuiContext& g = *GImGui;
    if (!g.NavMoveSubmitted || !(g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing)) return;
    if (g.NavTabbingDir == 0 && g.NavId != 0) g.NavTabbingDir = +1;
    g.NavDisableHighlight = false;
}

// Space and Enter act on the focused control also while its focus is
// hidden after a click (Dear ImGui acts only on a shown focus).
bool activate_pressed(const ImGuiContext& g) {
    if (enter_pressed()) return true;
    const int space = g.IO.KeyMap[ImGuiKey_Space];
    return g.NavDisableHighlight && space >= 0 && ImGui::IsKeyPressed(space, false);
}

}  // namespace

void qui_nav_frame_begin() {
    ImGuiContext& g = *GImGui;
    tab_from_focus();
    if (!activate_pressed(g) || g.NavId == 0 || g.ActiveId != 0 || g.IO.WantTextInput) return;
    if (!g.NavWindow || (g.NavWindow->Flags & ImGuiWindowFlags_NoNavInputs)) return;
    g.NavDisableHighlight = false;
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
// a new window, whose first page opens like any other).
struct PageSeen {
    ImGuiContext* context = nullptr;
    int page = -1;
    bool pending = false;     // the page opened and has not taken the focus yet
    bool opened_now = false;  // the page took the focus in this frame
};
PageSeen g_seen;

}  // namespace

void qui_nav_page_follow(int page) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    if (g_seen.context != &g || g_seen.page != page) g_seen.pending = true;
    g_seen.context = &g;
    g_seen.page = page;
    g_seen.opened_now = false;
    // The window's first frame places it; the page takes the focus after.
    if (!g_seen.pending || window->Appearing) return;
    g_seen.pending = false;
    // A dialog that holds the focus keeps it; a frame of the last page
    // (a child window) gives it back to the window.
    if (g.NavWindow && g.NavWindow->RootWindow != window->RootWindow) return;
    if (g.NavWindow != window) ImGui::FocusWindow(window);
    ImGui::NavInitWindow(window, true);
    // Opened by a click as much as by a key: the focus is shown, so that
    // Enter, Space and Tab act on it at once.
    g.NavDisableHighlight = false;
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
