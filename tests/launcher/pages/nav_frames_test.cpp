// Keyboard navigation into the frames of the lobby list, the room page, the
// mods page and the Lobby Mods dialog: the arrows alone reach the rows inside each frame (no
// Space to enter a frame first), and Enter acts on the row reached.
#include "mods_fixture.h"
#include "room_fixture.h"
#include <SDL2/SDL_scancode.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// The arrow pressed until the navigation focus is on an item inside one of
// the frames named (at most 40 presses); the frame reached, or "" when none was.
std::string arrows_reach(LauncherFrames& f, const LauncherFrames::Draw& draw, const std::vector<const char*>& frames,
                         int arrow = SDL_SCANCODE_DOWN) {
    for (int i = 0; i <= 40; i++) {
        for (const char* name : frames) {
            ImGuiWindow* w = child_window(name);
            if (w && GImGui->NavWindow == w && GImGui->NavId != 0 && GImGui->NavId != w->ID) return name;
        }
        if (i < 40) f.key_tap(arrow, draw);
    }
    return "";
}

}  // namespace

TEST(NavFrames, ArrowsReachTheRowsInsideEachFrame) {
    struct Case {
        const char* name;
        std::vector<const char*> frames;
    };
    {
        const Case c{"lobby list", {"netplay_lobbies"}};
        LobbyVisit lv;
        lv.net.set_rows<VintrelNetplayRoom>("room_at", "list_rooms", {test_room("Den", 1, 2, 35)});
        LauncherFrames f(1100, 620);
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        // The whole window: the page opens with the focus on its first control.
        auto draw = f.window(lv.m());
        f.frames(2, draw);
        qui_page_set(lv.m(), QUI_PAGE_LOBBIES);
        f.frames(3, draw);
        ASSERT_EQ(arrows_reach(f, draw, c.frames), "netplay_lobbies") << c.name;
        // Space on the row reached selects it.
        f.key_tap(SDL_SCANCODE_SPACE, draw);
        f.frame(draw);
        EXPECT_EQ(lv.m()->net.selected_room, 0) << c.name;
    }
    {
        const Case c{"room page", {"lobby_seats", "lobby_side"}};
        RoomVisit rv;
        rv.two_seated();
        LauncherFrames f;
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        auto draw = rv.room(f);
        f.frames(3, draw);
        EXPECT_NE(arrows_reach(f, draw, c.frames), "") << c.name;
    }
    {
        const Case c{"mods page", {"##mod_feature_list", "##mod_list"}};
        ModsVisit mv;
        mv.add("speedy", "1.0.0", feature_table("fast"));
        mv.open();
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        auto draw = mv.draw();
        mv.frames(3);
        // From the view choice above the frames, down into them.
        ASSERT_TRUE(mv.click("Features"));
        EXPECT_NE(arrows_reach(*mv.f, draw, c.frames), "") << c.name;
    }
    {
        const Case c{"lobby mods dialog", {"##lobby_mod_list"}};
        TestModsProvider mods;
        mods.root.add("turbo", "1.0", feature_table("boost"));
        ASSERT_EQ(mods.open(), "ok");
        RoomVisit rv;
        rv.two_seated();
        rv.m()->desc.mods_ops = &mods.ops;
        rv.m()->net.lobby_mods_open = 1;
        LauncherFrames f;
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        auto draw = rv.room(f);
        f.frames(3, draw);
        // Up from the dialog's buttons below the list.
        EXPECT_NE(arrows_reach(f, draw, c.frames, SDL_SCANCODE_UP), "") << c.name;
    }
}
