// The page loop's wait between frames: the full rate after input and on
// pages that pump the network, the slow idle rate on a quiet offline page.
#include "frame_fixture.h"
#include "launcher/page_ids.h"
#include "launcher/shell/automation.h"
#include "launcher/shell/idle_wait.h"
#include "ui/imgui_compat.h"
#include <gtest/gtest.h>
#include <cstdlib>

TEST(IdleWait, QuietOfflinePagesWaitLongerOnlyAfterTheBusyFrames) {
    const struct {
        int page;
        int idle_ms;
    } cases[] = {
        {QUI_PAGE_HOME, kQuiIdleWaitMs},     {QUI_PAGE_SETTINGS, kQuiIdleWaitMs},
        {QUI_PAGE_MODS, kQuiIdleWaitMs},     {QUI_PAGE_LOBBIES, kQuiBusyWaitMs},
        {QUI_PAGE_ROOM, kQuiBusyWaitMs},     {QUI_PAGE_SIGN_IN, kQuiBusyWaitMs},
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
