// Keyboard focus on every page: a page opens with the focus on its first
// control (the header's are reached from the page, never focused first),
// shown so that Enter acts on it; Tab and Shift+Tab move between controls.
#include "lobby_fixture.h"
#include "launcher/page_ids.h"
#include "launcher/pages/nav_keys.h"
#include "launcher/pages/probe.h"
#include "launcher/shell/page_loop.h"
#include <SDL2/SDL_events.h>
#include <cmath>
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <string>
#include <vector>

namespace {

// The top of the focused control in screen coordinates.
float focus_top() {
    ImGuiContext& g = *GImGui;
    return g.NavWindow ? g.NavWindow->Pos.y + g.NavWindow->NavRectRel[0].Min.y : -1;
}

// The dialog's window was drawn in the last frame.
bool dialog_shown(const char* title) {
    const ImGuiWindow* w = ImGui::FindWindowByName(title);
    return w && w->Active;
}

void shift_tab(LauncherFrames& f, const LauncherFrames::Draw& draw) {
    f.key(SDL_SCANCODE_LSHIFT, true);
    f.key_tap(SDL_SCANCODE_TAB, draw);
    f.key(SDL_SCANCODE_LSHIFT, false);
}

}  // namespace

// Each page, reached by keyboard from the home page (where PLAY held the
// focus) and by a click there: it opens with its first control focused and
// shown, and Tab and Shift+Tab act at once.
TEST(NavPages, EveryPageOpensFocusedAndTabsBetweenControls) {
    const int pages[] = {QUI_PAGE_SETTINGS, QUI_PAGE_CONTROLLER, QUI_PAGE_LOBBIES,      QUI_PAGE_MODS,
                         QUI_PAGE_CREDITS,  QUI_PAGE_ROOM,       QUI_PAGE_NETPLAY_MODE, QUI_PAGE_SIGN_IN,
                         QUI_PAGE_HOME};
    for (bool by_click : {false, true})
    for (int page : pages) {
        // The home page is left by the click itself; back on it is a page of its own.
        if (by_click && page == QUI_PAGE_HOME) continue;
        SCOPED_TRACE(std::string(by_click ? "by click: " : "by key: ") + std::to_string(page));
        LobbyVisit lv(1);
        lv.net.ints["in_room"] = page == QUI_PAGE_ROOM;
        LauncherFrames f;
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        auto draw = f.window(lv.m());
        f.frames(3, draw);
        if (by_click && page != QUI_PAGE_ROOM) {
            ASSERT_TRUE(f.click_probe("Settings", draw));
            f.mouse_move(2, 2);  // the pointer leaves the page's controls
        } else if (!by_click) {
            f.key_tap(SDL_SCANCODE_LEFT, draw);
        }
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

// A window opens focused on whatever page it opens on: the room page after
// a match as much as the home page.
TEST(NavPages, ANewWindowOpensFocused) {
    for (int page : {QUI_PAGE_ROOM, QUI_PAGE_LOBBIES, QUI_PAGE_HOME}) {
        SCOPED_TRACE(page);
        LobbyVisit lv(1);
        lv.net.ints["in_room"] = page == QUI_PAGE_ROOM;
        qui_page_set(lv.m(), page == QUI_PAGE_ROOM ? QUI_PAGE_LOBBIES : page);
        LauncherFrames f;
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        auto draw = f.window(lv.m());
        f.frames(3, draw);
        ASSERT_EQ(lv.m()->page, page);
        EXPECT_NE(GImGui->NavId, 0u);
        EXPECT_TRUE(qui_nav_focus_shown());
        const ImGuiID first = GImGui->NavId;
        f.key_tap(SDL_SCANCODE_TAB, draw);
        EXPECT_NE(GImGui->NavId, first) << "Tab moves on";
    }
}

// The NETPLAY page reached by a click on NETPLAY: its first card takes
// Space and Enter at once; a card clicked keeps the focus for Tab.
TEST(NavPages, NetplayCardsTakeSpaceAndEnterAfterAClick) {
    for (int key : {SDL_SCANCODE_SPACE, SDL_SCANCODE_RETURN}) {
        SCOPED_TRACE(key);
        LobbyVisit lv(2);
        LauncherFrames f;
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        auto draw = f.window(lv.m());
        f.frames(3, draw);
        ASSERT_TRUE(f.click_probe("NETPLAY", draw));
        f.frames(2, draw);
        ASSERT_EQ(lv.m()->page, QUI_PAGE_NETPLAY_MODE);
        f.key_tap(key, draw);
        f.frame(draw);
        EXPECT_EQ(lv.m()->page, QUI_PAGE_LOBBIES);
        EXPECT_EQ(lv.m()->net.mode, 1);
    }
}

// Tab and Shift read in bursts (the events of each frame's read), handed
// over as the page loop does: a Tab moves back exactly when it went down
// with Shift held, in whatever order the releases come.
TEST(NavPages, TabAndShiftInBurstsMoveByTheTabsOwnShift) {
    auto key = [](Uint32 type, SDL_Scancode code, Uint16 mod) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = code;
        e.key.keysym.mod = mod;
        return e;
    };
    const SDL_Event shift_down = key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT);
    const SDL_Event shift_up = key(SDL_KEYUP, SDL_SCANCODE_LSHIFT, KMOD_NONE);
    const SDL_Event shift_tab_down = key(SDL_KEYDOWN, SDL_SCANCODE_TAB, KMOD_LSHIFT);
    const struct {
        const char* name;
        std::vector<std::vector<SDL_Event>> reads;
        bool back;
    } rows[] = {
        {"Shift+Tab in one read", {{shift_down, shift_tab_down, key(SDL_KEYUP, SDL_SCANCODE_TAB, KMOD_LSHIFT), shift_up}},
         true},
        // As an X server hands over a synthetic Shift+Tab.
        {"Shift+Tab, Shift let go before Tab",
         {{shift_down}, {shift_tab_down, shift_up}, {key(SDL_KEYUP, SDL_SCANCODE_TAB, KMOD_NONE)}},
         true},
        {"Tab, then Shift",
         {{key(SDL_KEYDOWN, SDL_SCANCODE_TAB, KMOD_NONE), shift_down, key(SDL_KEYUP, SDL_SCANCODE_TAB, KMOD_LSHIFT),
           shift_up}},
         false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        LobbyVisit lv(1);
        LauncherFrames f;
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        auto draw = f.window(lv.m());
        f.frames(3, draw);
        qui_page_set(lv.m(), QUI_PAGE_SETTINGS);
        f.frames(2, draw);
        const ImGuiID first = GImGui->NavId;
        f.key_tap(SDL_SCANCODE_TAB, draw);
        const ImGuiID second = GImGui->NavId;
        ASSERT_NE(second, first);
        SDL_SetModState(KMOD_NONE);  // SDL's state once the whole burst was read
        for (size_t frame = 0; frame < r.reads.size() + 2; frame++) {
            qui_input_frame_begin();
            qui_input_release_deferred(qui_ui_event);
            if (frame < r.reads.size())
                for (const SDL_Event& e : r.reads[frame])
                    if (!qui_input_defer(&e)) qui_ui_event(&e);
            f.frame(draw);
        }
        if (r.back) {
            EXPECT_EQ(GImGui->NavId, first) << "back to the first control";
        } else {
            EXPECT_NE(GImGui->NavId, first) << "on, not back";
            EXPECT_NE(GImGui->NavId, second) << "on, not held";
        }
    }
}

// The LAN list's column headers are no Tab stops: one round of Tabs visits
// the room's row and its Join, the footer's four actions and the header's
// two buttons, and nothing between the page's top and the row.
TEST(NavPages, LanListHeadersAreNoTabStops) {
    LobbyVisit lv(1);
    lv.net.set_rows<VintrelNetplayRoom>("room_at", "list_rooms", {test_room("Den", 1, 2, 35)});
    LauncherFrames f;
    auto draw = lv.window_on(f, QUI_PAGE_LOBBIES);
    const QuiProbeRect* row = f.probe("##lobby_row/0");
    const QuiProbeRect* body = f.probe("body");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(body, nullptr);
    const ImGuiID first = GImGui->NavId;
    int stops = 0;
    do {
        EXPECT_FALSE(focus_top() >= body->y0 && focus_top() < row->y0 - 1)
            << "a header of the table holds the focus after " << stops << " Tabs";
        f.key_tap(SDL_SCANCODE_TAB, draw);
        stops++;
    } while (GImGui->NavId != first && stops < 20);
    EXPECT_EQ(stops, 8) << "Tab stops in one round";
}

// Escape closes each dialog as its Cancel (or Close) does.
TEST(NavPages, EscapeClosesEveryDialog) {
    const struct {
        const char* name;
        uint8_t QuiNetplayUi::*open;
        int page;
    } rows[] = {
        {"Player Name", &QuiNetplayUi::name_dialog_open, QUI_PAGE_LOBBIES},
        {"Join Direct", &QuiNetplayUi::join_direct_open, QUI_PAGE_LOBBIES},
        {"Network Settings", &QuiNetplayUi::network_dialog_open, QUI_PAGE_LOBBIES},
        {"Host Lobby", &QuiNetplayUi::host_dialog_open, QUI_PAGE_LOBBIES},
        {"Ignored & Blocked", &QuiNetplayUi::moderation_dialog_open, QUI_PAGE_LOBBIES},
        {"Lobby Settings", &QuiNetplayUi::lobby_settings_open, QUI_PAGE_ROOM},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        LobbyVisit lv(1);
        lv.net.ints["in_room"] = r.page == QUI_PAGE_ROOM;
        LauncherFrames f;
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        auto draw = f.window(lv.m());
        qui_page_set(lv.m(), r.page);
        f.frames(3, draw);
        if (r.open == &QuiNetplayUi::name_dialog_open) qui_player_name_dialog_open(lv.m());
        else lv.m()->net.*r.open = 1;
        f.frames(3, draw);
        ASSERT_TRUE(dialog_shown(r.name)) << "open";
        f.key_tap(SDL_SCANCODE_ESCAPE, draw);
        f.frames(2, draw);
        EXPECT_EQ(lv.m()->net.*r.open, 0);
        EXPECT_FALSE(dialog_shown(r.name));
    }
}
