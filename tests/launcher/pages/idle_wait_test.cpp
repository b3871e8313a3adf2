// The page loop's idling: the full rate after input, a wait that lets a
// quiet page pump the network (or only its clocks and jobs, offline), and a
// built frame presented only when it shows something new.
#include "frame_fixture.h"
#include "launcher/page_ids.h"
#include "launcher/shell/automation.h"
#include "launcher/shell/idle_wait.h"
#include "ui/imgui_compat.h"
#include <SDL2/SDL_events.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>

TEST(IdleWait, QuietOfflinePagesWaitLongerOnlyAfterTheBusyFrames) {
    const struct {
        int page;
        int idle_ms;
    } cases[] = {
        {QUI_PAGE_HOME, kQuiIdleWaitMs},     {QUI_PAGE_SETTINGS, kQuiIdleWaitMs},
        {QUI_PAGE_MODS, kQuiIdleWaitMs},     {QUI_PAGE_LOBBIES, kQuiNetWaitMs},
        {QUI_PAGE_ROOM, kQuiNetWaitMs},      {QUI_PAGE_SIGN_IN, kQuiNetWaitMs},
    };
    unsetenv("ZEP_SCRIPT");
    qui_script_load();  // no script left running by an earlier test
    for (const auto& c : cases) {
        FrameVisit v;
        v.m->page = c.page;
        LauncherFrames f;
        QuiIdleState s;
        int wait = 0;
        f.frame([&] { wait = qui_frame_wait_ms(&s, v.m.get(), true); });
        EXPECT_EQ(wait, kQuiBusyWaitMs) << "input: page " << c.page;
        for (int i = 0; i < kQuiBusyFrames - 1; i++) f.frame([&] { wait = qui_frame_wait_ms(&s, v.m.get(), false); });
        EXPECT_EQ(wait, kQuiBusyWaitMs) << "still busy: page " << c.page;
        f.frame([&] { wait = qui_frame_wait_ms(&s, v.m.get(), false); });
        EXPECT_EQ(wait, c.idle_ms) << "quiet: page " << c.page;
        // An open popup keeps the full rate.
        f.frame([&] {
            ImGui::Begin("##w");
            ImGui::OpenPopup("p");
            if (ImGui::BeginPopup("p")) ImGui::EndPopup();
            ImGui::End();
            wait = qui_frame_wait_ms(&s, v.m.get(), false);
        });
        EXPECT_EQ(wait, kQuiBusyWaitMs) << "popup: page " << c.page;
    }
}

// A frame that draws what the last presented one drew is not presented;
// one that differs (a text changed, the hover moved) is, and input always.
TEST(IdleWait, OnlyAChangedFrameIsPresented) {
    FrameVisit v;
    LauncherFrames f;
    auto draw = f.window(v.m.get());
    QuiIdleState s;
    s.window_frames = 0;  // a window settled long ago
    f.frames(6, draw);  // the layout settles
    EXPECT_TRUE(qui_frame_shows_change(&s, ImGui::GetDrawData(), false)) << "the first frame";
    f.frame(draw);
    EXPECT_FALSE(qui_frame_shows_change(&s, ImGui::GetDrawData(), false)) << "nothing moved";
    EXPECT_TRUE(qui_frame_shows_change(&s, ImGui::GetDrawData(), true)) << "input";
    snprintf(v.m->error, sizeof v.m->error, "The image could not be read.");
    f.frame(draw);
    EXPECT_TRUE(qui_frame_shows_change(&s, ImGui::GetDrawData(), false)) << "a new line";
    for (int i = 0; i < 4; i++) {  // the layout settles around it
        f.frame(draw);
        qui_frame_shows_change(&s, ImGui::GetDrawData(), false);
    }
    f.frame(draw);
    EXPECT_FALSE(qui_frame_shows_change(&s, ImGui::GetDrawData(), false));
    const QuiProbeRect* play = f.probe("##play");
    ASSERT_NE(play, nullptr);
    f.mouse_move((play->x0 + play->x1) / 2, (play->y0 + play->y1) / 2);
    f.frames(2, draw);
    EXPECT_TRUE(qui_frame_shows_change(&s, ImGui::GetDrawData(), false)) << "PLAY hovered";
}

// The window itself changing (shown, exposed, resized, moved, focus) or
// being made anew presents the next frames whatever they draw: the window
// system may have lost or misplaced what was presented while the frame
// draws the same.
TEST(IdleWait, WindowChangesPresentTheNextFrames) {
    FrameVisit v;
    LauncherFrames f;
    auto draw = f.window(v.m.get());
    f.frames(6, draw);
    QuiIdleState s;  // a new window
    for (int i = 0; i < kQuiWindowFrames; i++) {
        f.frame(draw);
        EXPECT_TRUE(qui_frame_shows_change(&s, ImGui::GetDrawData(), false)) << "new window, frame " << i;
    }
    f.frame(draw);
    EXPECT_FALSE(qui_frame_shows_change(&s, ImGui::GetDrawData(), false)) << "settled";
    const struct {
        Uint8 event;
        bool changes;
    } events[] = {
        {SDL_WINDOWEVENT_SHOWN, true},        {SDL_WINDOWEVENT_EXPOSED, true},    {SDL_WINDOWEVENT_MOVED, true},
        {SDL_WINDOWEVENT_RESIZED, true},      {SDL_WINDOWEVENT_SIZE_CHANGED, true},
        {SDL_WINDOWEVENT_FOCUS_GAINED, true}, {SDL_WINDOWEVENT_FOCUS_LOST, true}, {SDL_WINDOWEVENT_RESTORED, true},
        {SDL_WINDOWEVENT_ENTER, false},       {SDL_WINDOWEVENT_LEAVE, false},
    };
    for (const auto& row : events) {
        SCOPED_TRACE((int)row.event);
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = row.event;
        EXPECT_EQ(qui_event_changes_window(&e), row.changes);
        if (!row.changes) continue;
        qui_frame_window_changed(&s);
        for (int i = 0; i < kQuiWindowFrames; i++) {
            f.frame(draw);
            EXPECT_TRUE(qui_frame_shows_change(&s, ImGui::GetDrawData(), false)) << "frame " << i;
        }
        f.frame(draw);
        EXPECT_FALSE(qui_frame_shows_change(&s, ImGui::GetDrawData(), false)) << "settled again";
    }
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    EXPECT_FALSE(qui_event_changes_window(&key));
}
