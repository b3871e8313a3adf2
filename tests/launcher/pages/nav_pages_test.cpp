// Keyboard focus on every page: a page opens with the focus on its first
// control (the header's are reached from the page, never focused first),
// shown so that Enter acts on it; Tab and Shift+Tab move between controls.
#include "lobby_fixture.h"
#include "launcher/page_ids.h"
#include "launcher/pages/nav_keys.h"
#include "launcher/pages/probe.h"
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace {

// The top of the focused control in screen coordinates.
float focus_top() {
    ImGuiContext& g = *GImGui;
    return g.NavWindow ? g.NavWindow->Pos.y + g.NavWindow->NavRectRel[0].Min.y : -1;
}

void shift_tab(LauncherFrames& f, const LauncherFrames::Draw& draw) {
    f.key(SDL_SCANCODE_LSHIFT, true);
    f.key_tap(SDL_SCANCODE_TAB, draw);
    f.key(SDL_SCANCODE_LSHIFT, false);
}

}  // namespace

TEST(NavPages, EveryPageOpensFocusedAndTabsBetweenControls) {
    const int pages[] = {QUI_PAGE_SETTINGS, QUI_PAGE_CONTROLLER, QUI_PAGE_LOBBIES,      QUI_PAGE_MODS,
                         QUI_PAGE_CREDITS,  QUI_PAGE_ROOM,       QUI_PAGE_NETPLAY_MODE, QUI_PAGE_SIGN_IN,
                         QUI_PAGE_HOME};
    for (int page : pages) {
        SCOPED_TRACE(page);
        LobbyVisit lv(1);
        lv.net.ints["in_room"] = page == QUI_PAGE_ROOM;
        LauncherFrames f;
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        auto draw = f.window(lv.m());
        f.frames(3, draw);
        // Arrived at by keyboard from the home page, where PLAY held the focus.
        f.key_tap(SDL_SCANCODE_LEFT, draw);
        qui_page_set(lv.m(), page);
        f.frames(2, draw);
        ASSERT_EQ(lv.m()->page, page);
        ImGuiContext& g = *GImGui;
        const ImGuiID first = g.NavId;
        EXPECT_NE(first, 0u);
        EXPECT_TRUE(qui_nav_focus_shown());
        ASSERT_NE(f.probe("body"), nullptr);
        EXPECT_GE(focus_top(), f.probe("body")->y0) << "not a header control";
        f.key_tap(SDL_SCANCODE_TAB, draw);
        EXPECT_NE(g.NavId, first) << "Tab moves on";
        shift_tab(f, draw);
        EXPECT_EQ(g.NavId, first) << "Shift+Tab comes back";
    }
}

// The page the report names: Enter on the NETPLAY page's first control, the
// LAN card, opens the LAN list at once; back on the home page PLAY holds the
// focus again.
TEST(NavPages, EnterActsOnTheNetplayPageAtOnce) {
    LobbyVisit lv(2);
    LauncherFrames f;
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    auto draw = f.window(lv.m());
    f.frames(3, draw);
    const ImGuiID play = GImGui->NavId;
    f.key_tap(SDL_SCANCODE_LEFT, draw);
    qui_page_set(lv.m(), QUI_PAGE_NETPLAY_MODE);
    f.frames(2, draw);
    f.key_tap(SDL_SCANCODE_RETURN, draw);
    f.frame(draw);
    EXPECT_EQ(lv.m()->page, QUI_PAGE_LOBBIES);
    EXPECT_EQ(lv.m()->net.mode, 1);
    qui_page_set(lv.m(), QUI_PAGE_HOME);
    f.frames(2, draw);
    EXPECT_EQ(GImGui->NavId, play);
}
