// The launcher footer: what PLAY does, which actions end or leave the
// launcher on which page, the reason a blocked PLAY gives, the lobby list's
// online row at both widths with the automatch button, and the shortcut
// that moves focus to the footer (keyboard and an SDL virtual pad).
#include "frame_fixture.h"
#include "launcher/actions.h"
#include "launcher/pages/frame_rules.h"
#include "launcher/profiles.h"
#include "launcher/shell/emoji.h"
#include "launcher/shell/page_loop.h"
#include "support/launcher_mods.h"
#include "support/launcher_providers.h"
#include "support/virtual_pad.h"
#include "ui/imgui_compat.h"
#include <imgui_internal.h>
#include <SDL2/SDL.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// Turns a label back into the text a user would read, so it can be compared with a plain UTF-8
// literal. The labels tested here are built in 80-byte buffers, well inside the 256 bytes used for
// the copy.
std::string shown(const char* label) {
    char back[256];
    qui_text_restore_emoji(label, back, sizeof back);
    return back;
}

// Hashes the name with the launcher window's own ID as seed, the way ImGui does for an item
// submitted directly in that window. An item under an extra pushed ID or in a child window would
// hash differently. Draw frames before calling it: without the window the result is 0, which ImGui
// also uses for "no item".
ImGuiID launcher_item(const char* id) {
    ImGuiWindow* w = ImGui::FindWindowByName("##launcher");
    return w ? w->GetID(id) : 0;
}

// ImGui names its first tooltip window this way and keeps the window object after the tooltip is
// gone. Finding it therefore proves nothing by itself; Active tells whether it was submitted in
// the latest frame.
bool tooltip_shown() {
    ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
    return w && w->Active;
}

}  // namespace

// One click on PLAY, whatever stands between it and the game.
TEST(LauncherFooter, PlayClick) {
    // Each row prepares a visit before its first frame, then gives the action and page expected
    // after one click. Action 1 starts the game and 0 means the click was diverted or refused. A
    // null check means that those two values are the whole expectation.
    struct Case {
        const char* name;
        std::function<void(FrameVisit&, TestModsProvider&)> setup;
        int action, page;
        std::function<void(const QuiModel&)> check;
    } cases[] = {
        {"a BIOS that is not ready opens its dialog",
         [](FrameVisit& v, TestModsProvider&) {
             // With a game chosen and no noun for the BIOS, an unusable BIOS leaves PLAY
             // clickable. The click raises the dialog flag instead of setting an action. Only a
             // path is stored here; the test writes no file to it.
             v.m->desc.needs_bios = 1;
             v.m->desc.bios_noun = nullptr;
             snprintf(v.m->block.bios_path, sizeof v.m->block.bios_path, "%s", v.dir.file("bios.rom").c_str());
             v.m->bios_usable = false;
         },
         0, QUI_PAGE_HOME, [](const QuiModel& m) { EXPECT_TRUE(m.bios_not_ready_dialog); }},
        {"a refused patch shows the Mods page",
         [](FrameVisit& v, TestModsProvider&) {
             // The patch is switched on but its path names a file the test does not create, so the
             // click cannot apply it. The launcher then stays open on the Mods page with a status
             // text, whose exact wording is left open.
             v.m->desc.rom_patch_choice = 1;
             v.m->block.rom_patch_enabled = 1;
             snprintf(v.m->block.rom_patch_path, sizeof v.m->block.rom_patch_path, "%s", v.dir.file("fix.ips").c_str());
         },
         0, QUI_PAGE_MODS, [](const QuiModel& m) { EXPECT_STRNE(m.patch_status, ""); }},
        {"no Mods page provider plays", [](FrameVisit&, TestModsProvider&) {}, 1, QUI_PAGE_HOME, nullptr},
        {"a provider without play plays",
         [](FrameVisit& v, TestModsProvider& mods) {
             // An ASSERT inside a lambda returns from the lambda only. If open fails, the rest of
             // this setup is skipped but the loop body carries on, with the failure already
             // recorded.
             ASSERT_EQ(mods.open(), "ok");
             // The ops table belongs to this case's provider object, so clearing a slot here does
             // not reach the other rows. The model still gets a non-null provider, which separates
             // this row from the one without a provider.
             mods.ops.play = nullptr;
             v.m->desc.mods_ops = &mods.ops;
         },
         1, QUI_PAGE_HOME, [](const QuiModel& m) { EXPECT_STREQ(m.mods_status, ""); }},
        {"a catalog that refuses the image keeps the launcher on the Mods page",
         [](FrameVisit& v, TestModsProvider& mods) {
             // One default-enabled feature gives the catalog something to apply. Its play slot
             // then refuses the chosen image, so the action stays 0 and the reason lands in
             // mods_status.
             mods.root.add("speedy", "1.0", feature_table("fast", "default_enabled = true\n"));
             ASSERT_EQ(mods.open(), "ok");
             v.m->desc.mods_ops = &mods.ops;
         },
         0, QUI_PAGE_MODS,
         [](const QuiModel& m) {
             EXPECT_STREQ(m.mods_status, "The selected ROM does not match this mod catalog target.");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the visit so that it is destroyed after it: the model may hold a pointer
        // to mods.ops until the visit goes away.
        TestModsProvider mods;
        FrameVisit v;
        c.setup(v, mods);
        // The click only means something if PLAY is enabled. That is so when play is ready or when
        // the BIOS dialog would answer the click, so either state is accepted as the starting
        // point.
        ASSERT_TRUE(qui_play_ready(v.m.get()) || qui_play_needs_bios_dialog(v.m.get()));
        LauncherFrames f;
        auto draw = f.window(v.m.get());
        f.frames(2, draw);
        ASSERT_TRUE(f.click_probe("##play", draw));
        EXPECT_EQ(v.m->action, c.action);
        EXPECT_EQ(v.m->page, c.page);
        if (c.check) c.check(*v.m);
    }
}

// A blocked PLAY does nothing when clicked, except that hosts that build
// their game open the first-run setup; hovering it gives the reason.
TEST(LauncherFooter, BlockedPlay) {
    for (int job_gate : {0, 1}) {
        // Without an image the model is built from an empty path, and that is what blocks PLAY
        // here.
        FrameVisit v(false);
        v.m->desc.job_gate = job_gate;
        // Cleared first so that a set flag at the end can only come from the frames and the click
        // below, not from how the model was built.
        v.m->wizard_open = false;
        ASSERT_FALSE(qui_play_ready(v.m.get()));
        LauncherFrames f;
        auto draw = f.window(v.m.get());
        f.frames(2, draw);
        const QuiProbeRect* play = f.probe("##play");
        ASSERT_NE(play, nullptr);
        // Hover is tested before the click because the click may open the setup, which would then
        // cover the footer.
        f.mouse_move((play->x0 + play->x1) / 2, (play->y0 + play->y1) / 2);
        f.frames(2, draw);
        EXPECT_TRUE(tooltip_shown()) << "the reason shows while disabled";
        f.click((play->x0 + play->x1) / 2, (play->y0 + play->y1) / 2, draw);
        EXPECT_EQ(v.m->action, 0);
        // With job_gate 0 the flag must stay false, and with 1 it must become true. The action
        // remains 0 in both runs, so opening the setup never counts as starting the game.
        EXPECT_EQ(v.m->wizard_open, job_gate == 1) << job_gate;
    }
}

// Checks the priority of the reasons by giving each model just enough state to get past the
// earlier ones: BIOS first, then the game and its size, then the disc verdict, then a running job.
// For example, needs_bios = 1 with no game yields the BIOS text, not the ROM text. No frames are
// drawn; the rule is called directly on a bare model.
TEST(LauncherFooter, BlockedPlayReasonOrder) {
    const QuiConsoleProfile* disc = qui_console_profile_by_id("psx");
    ASSERT_NE(disc, nullptr);
    // The two disc rows depend on this media kind, so a changed profile table fails here rather
    // than as a puzzling wrong reason further down.
    ASSERT_EQ(disc->media_kind, 1);
    struct Case {
        const char* name;
        std::function<void(QuiModel&)> setup;
        const char* reason;
    } cases[] = {
        {"named BIOS missing, even without a game",
         [](QuiModel& m) {
             m.desc.needs_bios = 1;
             m.desc.bios_noun = "Disk BIOS";
         },
         "Select the Disk BIOS first"},
        {"BIOS not verified, even without a game", [](QuiModel& m) { m.desc.needs_bios = 1; },
         "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
        {"an optional BIOS does not count",
         [](QuiModel& m) {
             // needs_bios stays set on purpose: bios_optional must override it, so the search
             // moves on to the missing game.
             m.desc.needs_bios = 1;
             m.bios_optional = true;
         },
         "Select a valid ROM first"},
        {"no game", [](QuiModel&) {}, "Select a valid ROM first"},
        {"unknown size, the host's noun",
         [](QuiModel& m) {
             // Having a game is not enough. A size of "--" still counts as no valid image, and the
             // host's media_noun replaces "ROM" in the message.
             m.has_game = true;
             snprintf(m.game_size, sizeof m.game_size, "--");
             m.media_noun = "disc image";
         },
         "Select a valid disc image first"},
        {"disc rejected",
         [disc](QuiModel& m) {
             m.has_game = true;
             snprintf(m.game_size, sizeof m.game_size, "700 MB");
             m.profile = disc;
             // Verdict 3 is a rejected disc and 1, in the next row, a verified one. Game and size
             // are already valid, so the verdict alone decides the reason.
             m.disc_check.verdict = 3;
         },
         "Select a verified ROM first"},
        {"disc verified, a job runs",
         [disc](QuiModel& m) {
             m.has_game = true;
             snprintf(m.game_size, sizeof m.game_size, "700 MB");
             m.profile = disc;
             m.disc_check.verdict = 1;
             // The job is named only once nothing about the game is left to complain about, hence
             // the complete, verified disc set up before it.
             m.job_busy = true;
         },
         "Wait for the current setup job to finish"},
        {"anything else",
         [](QuiModel& m) {
             // Game and size are fine, there is no disc profile and no job runs, so no specific
             // rule matches and the general ROM text is the fallback.
             m.has_game = true;
             snprintf(m.game_size, sizeof m.game_size, "40 KB");
         },
         "Select a valid ROM first"},
    };
    for (const Case& c : cases) {
        // A fresh value-initialized model for each row keeps one row's flags from leaking into the
        // next. Whatever a setup leaves alone has its default value.
        auto m = std::make_unique<QuiModel>();
        c.setup(*m);
        char reason[192];
        qui_play_block_reason(m.get(), reason, sizeof reason);
        EXPECT_STREQ(reason, c.reason) << c.name;
    }
}

// Which of QUIT GAME, NETPLAY and PLAY / RESUME each page shows, where, and
// what the secondary button does.
TEST(LauncherFooter, ActionsByPage) {
    struct Case {
        bool in_game, lobby;
        int page;
        const char* secondary;  // null: none
        bool play;
    } cases[] = {
        {false, true, QUI_PAGE_HOME, "NETPLAY", true},
        {false, true, QUI_PAGE_SETTINGS, "NETPLAY", true},
        {false, true, QUI_PAGE_CONTROLLER, "NETPLAY", true},
        {false, true, QUI_PAGE_MODS, nullptr, true},
        {false, true, QUI_PAGE_CREDITS, nullptr, true},
        {false, true, QUI_PAGE_NETPLAY_MODE, nullptr, false},
        {false, false, QUI_PAGE_HOME, nullptr, true},
        {true, true, QUI_PAGE_HOME, "QUIT GAME", true},
        {true, true, QUI_PAGE_SETTINGS, "QUIT GAME", true},
        {true, false, QUI_PAGE_NETPLAY_MODE, "QUIT GAME", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + (c.in_game ? " in game" : "") + (c.lobby ? " lobby" : ""));
        // Created for each row, even where no provider is attached, and before the visit so that
        // it outlives the model's pointer to its ops.
        FakeNetplay fake;
        FrameVisit v;
        v.m->desc.in_game = c.in_game;
        v.m->desc.lobby = c.lobby;
        v.m->desc.netplay = c.lobby ? &fake.ops : nullptr;
        qui_page_set(v.m.get(), c.page);
        LauncherFrames f;
        auto draw = f.window(v.m.get());
        f.frames(2, draw);
        const float right = FrameVisit::right(f);
        const QuiProbeRect* play = f.probe("##play");
        // Compares presence with the expectation, so a PLAY button on a page that should have none
        // fails as surely as a missing one.
        ASSERT_EQ(play != nullptr, c.play);
        if (play) {
            EXPECT_FLOAT_EQ(play->x0, right - 210);
            EXPECT_FLOAT_EQ(play->x1, right);
            EXPECT_FLOAT_EQ(play->y1 - play->y0, 46);
        }
        for (const char* id : {"QUIT GAME", "NETPLAY"}) {
            const QuiProbeRect* r = f.probe(id);
            // The null test must come first, because building a std::string from a null pointer is
            // undefined. Rows without a secondary button expect both names to be absent.
            const bool expected = c.secondary && std::string(c.secondary) == id;
            ASSERT_EQ(r != nullptr, expected) << id;
            if (!r) continue;
            // The button runs from right - 392 to right - 222, which leaves 12 px before PLAY's
            // left edge at right - 210. It keeps this place even on pages that show no PLAY.
            EXPECT_FLOAT_EQ(r->x0, right - 392);
            EXPECT_FLOAT_EQ(r->x1 - r->x0, 170);
            // Clicking NETPLAY changes the page, which is harmless here because NETPLAY is the
            // last name probed. QUIT GAME comes before it and only sets action 2.
            ASSERT_TRUE(f.click_probe(id, draw));
            if (c.in_game) EXPECT_EQ(v.m->action, 2);
            else EXPECT_EQ(v.m->page, QUI_PAGE_NETPLAY_MODE);
        }
    }
}

// The lobby list's actions in one row from 708 px, in the Actions popup
// below.
TEST(LauncherFooter, OnlineRowAtBothWidths) {
    // The two sides of the layout switch. At 708 px Refresh ends at left + 500 and the right-hand
    // button starts at left + 518, so the row fits; one pixel less must give the popup.
    for (float content : {708.0f, 707.0f}) {
        SCOPED_TRACE(content);
        for (int mode : {1, 2}) {
            FakeNetplay fake;
            fake.ints["automatch_available"] = 1;
            FrameVisit v;
            v.m->desc.lobby = 1;
            v.m->desc.netplay = &fake.ops;
            v.m->net.mode = mode;
            // A selection that Refresh has to drop: the wide branch expects -1 after the click.
            v.m->net.selected_room = 4;
            snprintf(v.m->block.player_name, sizeof v.m->block.player_name, "Nia");  // no name dialog over the page
            qui_page_set(v.m.get(), QUI_PAGE_LOBBIES);
            // The padding is needed to work out the window width before the frames object exists,
            // so it is read from a separately built default theme.
            QuiTheme theme;
            const float pad = qui_theme_default(&theme)->metrics[QUI_MET_WINDOW_PAD];
            // The switch depends on the content width. Padding on both sides is added so that the
            // content region measures exactly 708 or 707.
            LauncherFrames f(content + 2 * pad, 720);
            auto draw = f.window(v.m.get());
            f.frames(2, draw);
            EXPECT_EQ(f.probe("##play"), nullptr) << "no PLAY on the lobby list";
            const float left = pad, right = FrameVisit::right(f);
            if (content < 708) {
                EXPECT_EQ(f.probe("##np_host"), nullptr);
                ASSERT_TRUE(f.click_probe("Actions##np_footer", draw));
                // The click only opens the popup; its rows can be probed once another frame has
                // drawn them.
                f.frame(draw);
                for (const char* row : {"menu/Host Lobby", "menu/Network Settings", "menu/Refresh"})
                    EXPECT_NE(f.probe(row), nullptr) << row;
                // The last entry depends on the mode, as it does in the wide row: Join Direct in
                // mode 1, automatch otherwise.
                EXPECT_EQ(f.probe("menu/Join Direct") != nullptr, mode == 1);
                EXPECT_EQ(f.probe("menu/automatch") != nullptr, mode != 1);
                if (mode == 1) {
                    ASSERT_TRUE(f.click_probe("menu/Join Direct", draw));
                    EXPECT_EQ(v.m->net.join_direct_open, 1);
                    f.frame(draw);
                    EXPECT_EQ(f.probe("menu/Host Lobby"), nullptr) << "the popup closed at once";
                }
                continue;
            }
            EXPECT_EQ(f.probe("Actions##np_footer"), nullptr);
            const struct {
                const char* id;
                float x0, w;
            } at[] = {{"##np_host", left, 190}, {"Network Settings", left + 200, 170}, {"Refresh", left + 380, 120}};
            for (const auto& a : at) {
                const QuiProbeRect* r = f.probe(a.id);
                ASSERT_NE(r, nullptr) << a.id;
                EXPECT_FLOAT_EQ(r->x0, a.x0) << a.id;
                EXPECT_FLOAT_EQ(r->x1 - r->x0, a.w) << a.id;
                EXPECT_FLOAT_EQ(r->y1 - r->y0, 46) << a.id;
            }
            const char* last = mode == 1 ? "Join Direct" : "##np_automatch";
            const QuiProbeRect* r = f.probe(last);
            ASSERT_NE(r, nullptr) << last;
            EXPECT_FLOAT_EQ(r->x0, right - 190);
            // The two buttons share one place, so finding one must mean that the other was not
            // drawn.
            EXPECT_EQ(f.probe(mode == 1 ? "##np_automatch" : "Join Direct"), nullptr);
            ASSERT_TRUE(f.click_probe("Refresh", draw));
            EXPECT_EQ(v.m->net.selected_room, -1);
            if (mode == 1) {
                ASSERT_TRUE(f.click_probe("Join Direct", draw));
                EXPECT_EQ(v.m->net.join_direct_open, 1);
            }
        }
    }
}

// The automatch button's label, state and tooltip from the provider.
TEST(LauncherFooter, AutomatchLabelAndTooltips) {
    // Covers the three footer functions without drawing. provider = false passes a null ops table,
    // while slot = false keeps the table but clears its availability slot. The label follows the
    // queue state even when the button is disabled. Times are minutes and seconds with no hours:
    // 75 gives 1:15 and 3605 gives 60:05.
    struct Case {
        const char* name;
        bool provider, slot;
        int available, state, secs, pool;
        bool enabled;
        const char* label;
        const char* tooltip;
    } cases[] = {
        {"no provider", false, false, 0, 0, 0, 0, false, "\xE2\x9A\xA1 Automatch",
         "This build has no automatch support yet"},
        {"no availability slot", true, false, 0, 1, 75, 0, false, "\xE2\x9A\xA1 Queued 1:15",
         "This build has no automatch support yet"},
        {"server without automatch", true, true, 0, 0, 0, 0, false, "\xE2\x9A\xA1 Automatch",
         "This lobby server does not offer automatch"},
        {"offer pending", true, true, 1, 2, 0, 3, false, "\xE2\x9A\xA1 Automatch",
         "Answer the match offer to continue"},
        {"offer answered, waiting", true, true, 1, 3, 0, 3, false, "\xE2\x9A\xA1 Automatch",
         "Answer the match offer to continue"},
        {"queued with others", true, true, 1, 1, 75, 2, true, "\xE2\x9A\xA1 Queued 1:15",
         "Others are waiting in this queue - click to leave"},
        {"queued alone", true, true, 1, 1, 3605, 0, true, "\xE2\x9A\xA1 Queued 60:05",
         "Nobody else is waiting yet - click to leave"},
        {"not queued", true, true, 1, 0, 0, 0, true, "\xE2\x9A\xA1 Automatch",
         "Queue for a match against anyone else waiting"},
    };
    for (const Case& c : cases) {
        FakeNetplay fake;
        // A missing slot and a slot that answers 0 are different cases: the first blames the
        // build, the second the server.
        if (!c.slot) fake.ops.automatch_available = nullptr;
        fake.ints["automatch_available"] = c.available;
        fake.ints["automatch_state"] = c.state;
        fake.ints["automatch_queued_secs"] = c.secs;
        fake.ints["automatch_pool"] = c.pool;
        // The provider is read once into a view, and label, tooltip and enabled state all come
        // from it, so they cannot disagree about the queue state.
        const QuiAutomatchView view = qui_automatch_view(c.provider ? &fake.ops : nullptr);
        char label[80];
        qui_automatch_label(view, label, sizeof label);
        EXPECT_EQ(shown(label), c.label) << c.name;
        EXPECT_STREQ(qui_automatch_tooltip(view), c.tooltip) << c.name;
        EXPECT_EQ(qui_automatch_enabled(view), c.enabled) << c.name;
    }
}

// In the footer: the pool count under the queued button, none while an
// offer is pending, and the tooltip of a disabled button.
TEST(LauncherFooter, AutomatchInTheRow) {
    FakeNetplay fake;
    fake.ints["automatch_available"] = 1;
    fake.ints["automatch_state"] = 1;
    fake.ints["automatch_pool"] = 4;
    FrameVisit v;
    v.m->desc.lobby = 1;
    v.m->desc.netplay = &fake.ops;
    snprintf(v.m->block.player_name, sizeof v.m->block.player_name, "Nia");  // no name dialog over the page
    qui_page_set(v.m.get(), QUI_PAGE_LOBBIES);
    LauncherFrames f;
    auto draw = f.window(v.m.get());
    f.frames(2, draw);
    const QuiProbeRect* button = f.probe("##np_automatch");
    const QuiProbeRect* waiting = f.probe("##np_waiting");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(waiting, nullptr);
    // The count sits 2 px under the button and is centred on it; the half pixel of tolerance
    // allows for rounding when the text is placed.
    EXPECT_FLOAT_EQ(waiting->y0, button->y1 + 2);
    EXPECT_NEAR((waiting->x0 + waiting->x1) / 2, (button->x0 + button->x1) / 2, 0.5f);

    fake.ints["automatch_state"] = 2;  // an offer: no pool line, the Match found dialog over the page
    f.frames(2, draw);
    EXPECT_EQ(f.probe("##np_waiting"), nullptr);
    EXPECT_EQ(v.m->net.match_found_shown, 1);
    fake.ints["automatch_state"] = 0;  // a server without automatch: disabled
    fake.ints["automatch_available"] = 0;
    f.frames(2, draw);
    // Looked up again because the earlier rectangle describes frames drawn before the provider's
    // state changed.
    button = f.probe("##np_automatch");
    ASSERT_NE(button, nullptr);
    // A click could reach either slot, depending on the queue state. The sum of both counts is
    // taken beforehand and must not change.
    const int toggles = fake.count("automatch_cancel") + fake.count("automatch_queue");
    f.mouse_move((button->x0 + button->x1) / 2, (button->y0 + button->y1) / 2);
    f.frames(2, draw);
    EXPECT_TRUE(tooltip_shown());
    f.click((button->x0 + button->x1) / 2, (button->y0 + button->y1) / 2, draw);
    EXPECT_EQ(fake.count("automatch_cancel") + fake.count("automatch_queue"), toggles) << "disabled";
}

// PLAY holds the navigation focus from the first frames and shows it; Enter,
// the keypad's Enter and Space press it. A mouse click hides the focus, and
// then no key acts on it either: the focus drawn is the focus that acts.
TEST(LauncherFooter, PlayHoldsTheShownFocusFromTheStart) {
    const struct {
        const char* name;
        bool game;         // PLAY enabled
        bool mouse_first;  // a click on empty space before the key
        int key;
        int action;
    } cases[] = {
        {"Enter", true, false, SDL_SCANCODE_RETURN, 1},
        {"keypad Enter", true, false, SDL_SCANCODE_KP_ENTER, 1},
        {"Space", true, false, SDL_SCANCODE_SPACE, 1},
        {"Enter after a click", true, true, SDL_SCANCODE_RETURN, 0},
        {"Enter, PLAY disabled", false, false, SDL_SCANCODE_RETURN, 0},
    };
    for (const auto& c : cases) {
        FrameVisit v(c.game);
        LauncherFrames f;
        // ImGui handles keyboard navigation only with this flag set, so it goes in before the
        // first frame is drawn.
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        auto draw = f.window(v.m.get());
        f.frames(3, draw);
        if (c.game) {
            // NavId tells which item has the focus, and NavDisableHighlight whether its outline is
            // hidden. Both are checked, since a focus can exist without being shown.
            EXPECT_EQ(GImGui->NavId, launcher_item("##play")) << c.name;
            EXPECT_FALSE(GImGui->NavDisableHighlight) << c.name << ": the focus is shown";
        }
        if (c.mouse_first) {
            f.click(f.width() / 2, f.height() / 2, draw);
            EXPECT_TRUE(GImGui->NavDisableHighlight) << c.name;
        }
        f.key_tap(c.key, draw);
        f.frame(draw);
        EXPECT_EQ(v.m->action, c.action) << c.name;
    }
}

// Backspace (or a pad's Start or right face button) sends keyboard focus to
// the next footer button, unless something else takes input.
TEST(LauncherFooter, FocusShortcut) {
    {
        FrameVisit v;
        v.m->desc.in_game = 1;
        LauncherFrames f;
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        auto draw = f.window(v.m.get());
        f.frames(3, draw);
        // Establishes that the focus starts elsewhere; otherwise the equality after Backspace
        // would prove nothing about the shortcut.
        EXPECT_NE(GImGui->NavId, launcher_item("QUIT GAME"));
        f.key_tap(SDL_SCANCODE_BACKSPACE, draw);
        EXPECT_EQ(GImGui->NavId, launcher_item("QUIT GAME")) << "the first footer button after the shortcut";
        f.key_tap(SDL_SCANCODE_SPACE, draw);
        f.frame(draw);
        EXPECT_EQ(v.m->action, 2);
    }
    {
        FrameVisit v;
        LauncherFrames f;
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        auto draw = f.window(v.m.get());
        f.frames(3, draw);
        f.key_tap(SDL_SCANCODE_BACKSPACE, draw);
        // PLAY already has the focus from the first frames, so what matters is that the shortcut
        // leaves it there and that Space still presses it.
        EXPECT_EQ(GImGui->NavId, launcher_item("##play")) << "PLAY when no secondary button shows";
        f.key_tap(SDL_SCANCODE_SPACE, draw);
        f.frame(draw);
        EXPECT_EQ(v.m->action, 1);
    }
    // Blocked by an open popup and by an active item.
    {
        FrameVisit v;
        v.m->desc.in_game = 1;
        LauncherFrames f;
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        auto draw = f.window(v.m.get());
        v.m->ask_fmv_optimize = true;
        f.frames(3, draw);
        f.key_tap(SDL_SCANCODE_BACKSPACE, draw);
        EXPECT_NE(GImGui->NavId, launcher_item("QUIT GAME")) << "a popup is open";
        // Clearing the flag lets the dialog close over the next frames, so the held button becomes
        // the only thing blocking the second attempt.
        v.m->ask_fmv_optimize = false;
        f.frames(3, draw);
        const QuiProbeRect* settings = f.probe("Settings");
        ASSERT_NE(settings, nullptr);
        f.mouse_move(settings->x0 + 5, settings->y0 + 5);
        f.frame(draw);
        // Pressed and not released, so that Settings stays the active item while Backspace is
        // tapped. The assertion below confirms this before the shortcut is judged.
        f.mouse_button(0, true);
        f.frame(draw);
        ASSERT_TRUE(ImGui::IsAnyItemActive());
        f.key_tap(SDL_SCANCODE_BACKSPACE, draw);
        EXPECT_NE(GImGui->NavId, launcher_item("QUIT GAME")) << "a button is held";
        f.mouse_button(0, false);
        f.mouse_move(-1, -1);
        f.frame(draw);
    }
}

// The same shortcut from an SDL virtual game controller's Start and right
// face buttons, through the page loop's record of this frame's presses.
TEST(LauncherFooter, FocusShortcutFromAVirtualPad) {
    // SDL counts subsystem starts, so this one is paired with the quit at the end of the test. A
    // machine that cannot start controllers skips the test instead of failing it.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << SDL_GetError();
    const int index = virtual_pad_attach("Footer Pad");
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_GameController* pad = SDL_GameControllerOpen(index);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    SDL_Joystick* joy = SDL_GameControllerGetJoystick(pad);

    // Presses a button and hands this frame's events to the page loop's record.
    auto press = [&](int button, int down) {
        // Starts a new record for each call, so a press noted for the previous frame is no longer
        // reported when the release is sent.
        qui_input_frame_begin();
        // The same number serves as the raw joystick button here and as the controller button in
        // the checks, so the virtual pad must map its buttons one to one. The call only stores the
        // state; the update that follows turns it into events.
        SDL_JoystickSetVirtualButton(joy, button, (Uint8)down);
        SDL_GameControllerUpdate();
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PollEvent(&e)) qui_pad_press_note(&e);
    };
    for (int button : {SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_B}) {
        SCOPED_TRACE(button);
        FrameVisit v;
        v.m->desc.in_game = 1;
        LauncherFrames f;
        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        auto draw = f.window(v.m.get());
        f.frames(3, draw);
        ASSERT_NE(GImGui->NavId, launcher_item("QUIT GAME"));
        press(button, 1);
        // Checked before the frame is drawn: the page reads this record while drawing, so the
        // press has to be there already.
        EXPECT_TRUE(qui_pad_pressed_this_frame(button));
        f.frame(draw);
        press(button, 0);
        // The release begins a new record and must not itself count as a press.
        EXPECT_FALSE(qui_pad_pressed_this_frame(button));
        f.frame(draw);
        EXPECT_EQ(GImGui->NavId, launcher_item("QUIT GAME"));
    }
    // Another button moves nothing.
    FrameVisit v;
    // Being in a game puts QUIT GAME in the footer, so the shortcut would have a target and the
    // unchanged focus really is due to the button chosen.
    v.m->desc.in_game = 1;
    LauncherFrames f;
    auto draw = f.window(v.m.get());
    f.frames(3, draw);
    press(SDL_CONTROLLER_BUTTON_A, 1);
    f.frame(draw);
    press(SDL_CONTROLLER_BUTTON_A, 0);
    EXPECT_NE(GImGui->NavId, launcher_item("QUIT GAME"));
    // The press record is shared by the whole process rather than held by the model, so it is
    // emptied before other tests run.
    qui_input_frame_begin();
    // Teardown runs in reverse order of setup: close the controller, detach its virtual device,
    // then release the subsystem both depend on.
    SDL_GameControllerClose(pad);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}
