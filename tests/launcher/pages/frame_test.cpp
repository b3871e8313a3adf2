// The launcher window frame: the header's page buttons and lines, the room
// page forced by the provider, the body's height and the frame's modals.
#include "frame_fixture.h"
#include "lobby_fixture.h"
#include "launcher/pages/frame_rules.h"
#include "launcher/shell/emoji.h"
#include "mods/page.h"
#include "support/launcher_mods.h"
#include "support/launcher_providers.h"
#include "ui/imgui_compat.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string restored(const char* text) {
    char out[256];
    qui_text_emoji_safe(text, out, sizeof out);  // registers nothing new; the round trip is what a label shows
    char back[256];
    qui_text_restore_emoji(out, back, sizeof back);
    return back;
}

}  // namespace

// Page 0's buttons sit in one row ending at the right edge, in their order,
// whatever number of optional buttons the host offers; each leads to its page.
TEST(LauncherFrame, HomeHeaderButtonsEndAtTheRightEdge) {
    const ModPageOps no_slots{};
    struct Case {
        bool mods, assist, credits;
        std::vector<std::pair<const char*, int>> buttons;
    } cases[] = {
        {false, false, false, {{"Settings", QUI_PAGE_SETTINGS}}},
        {true, false, false, {{"Settings", QUI_PAGE_SETTINGS}, {"Mods", QUI_PAGE_MODS}}},
        {false, true, true, {{"Settings", QUI_PAGE_SETTINGS}, {"Assist Tools", QUI_PAGE_ASSIST_TOOLS}, {"Credits", QUI_PAGE_CREDITS}}},
        {true, true, true,
         {{"Settings", QUI_PAGE_SETTINGS}, {"Mods", QUI_PAGE_MODS}, {"Assist Tools", QUI_PAGE_ASSIST_TOOLS},
          {"Credits", QUI_PAGE_CREDITS}}},
    };
    for (const Case& c : cases) {
        const int n = (int)c.buttons.size() - 1;
        FrameVisit v;
        v.m->desc.mods_ops = c.mods ? &no_slots : nullptr;
        v.m->desc.assist_naming = c.assist;
        v.m->credits_text = c.credits ? "Made by the team." : nullptr;
        LauncherFrames f;
        auto draw = f.window(v.m.get());
        f.frames(2, draw);
        const float right = FrameVisit::right(f);
        float x = right - ((n + 1) * 110 + n * 6);
        for (const auto& [label, page] : c.buttons) {
            const QuiProbeRect* r = f.probe(label);
            ASSERT_NE(r, nullptr) << label << " n=" << n;
            EXPECT_FLOAT_EQ(r->x0, x) << label << " n=" << n;
            EXPECT_FLOAT_EQ(r->x1 - r->x0, 110);
            EXPECT_FLOAT_EQ(r->y1 - r->y0, 34);
            x += 116;
        }
        EXPECT_FLOAT_EQ(x - 6, right);
        for (const char* absent : {"Mods", "Assist Tools", "Credits"}) {
            bool listed = false;
            for (const auto& b : c.buttons) listed |= std::string(b.first) == absent;
            if (!listed) {
                EXPECT_EQ(f.probe(absent), nullptr) << absent << " n=" << n;
            }
        }
        for (const auto& [label, page] : c.buttons) {
            qui_page_set(v.m.get(), QUI_PAGE_HOME);
            f.frame(draw);
            ASSERT_TRUE(f.click_probe(label, draw)) << label;
            EXPECT_EQ(v.m->page, page) << label;
        }
    }
}

// In a narrow window the title and the console's name stop short of the
// header's controls (shortened with "…"), on the home page with every
// button and beside the player-name button; a wide window shows them whole.
TEST(LauncherFrame, TitleLinesStayLeftOfTheHeaderControls) {
    const ModPageOps no_slots{};
    FakeNetplay fake;
    const struct {
        const char* what;
        int page;
        float width;
        const char* control;  // the leftmost control of the header
        bool whole;
    } cases[] = {
        {"home, 700 wide", QUI_PAGE_HOME, 700, "Settings", false},
        {"lobby list, 560 wide", QUI_PAGE_LOBBIES, 560, "##player_name", false},
        {"netplay mode, 520 wide", QUI_PAGE_NETPLAY_MODE, 520, "##player_name", false},
        {"lobby list, 1100 wide", QUI_PAGE_LOBBIES, 1100, "##player_name", true},
    };
    for (const auto& c : cases) {
        FrameVisit v;
        v.m->desc.mods_ops = &no_slots;
        v.m->desc.assist_naming = 1;
        v.m->credits_text = "Made by the team.";
        v.m->desc.lobby = 1;
        v.m->desc.netplay = &fake.ops;
        snprintf(v.m->block.player_name, sizeof v.m->block.player_name, "Nia");
        qui_page_set(v.m.get(), c.page);
        LauncherFrames f(c.width, 560);
        auto draw = f.window(v.m.get());
        f.frames(2, draw);
        const QuiProbeRect* control = f.probe(c.control);
        const QuiProbeRect* title = f.probe("##title");
        const QuiProbeRect* subtitle = f.probe("##subtitle");
        ASSERT_TRUE(control && title && subtitle) << c.what;
        EXPECT_LE(title->x1, control->x0) << c.what;
        EXPECT_LE(subtitle->x1, control->x0) << c.what;
        const std::string shown = drawn_text(subtitle);
        EXPECT_EQ(shown == v.m->desc.console_name, c.whole) << c.what << ": " << shown;
    }
}

// Back returns to the mode chooser from the lobby list and sign-in, else
// home; the player-name button stands beside it on pages 3 and 8 only.
TEST(LauncherFrame, BackTargetsAndTheNameButton) {
    FakeNetplay fake;
    const struct {
        int page, back_to;
        bool name_button;
    } cases[] = {{1, 0, false}, {2, 0, false}, {3, 8, true}, {4, 0, false}, {5, 0, false},
                 {6, 0, false}, {8, 0, true},  {9, 8, false}};
    for (const auto& c : cases) {
        FrameVisit v;
        v.m->desc.lobby = 1;
        v.m->desc.netplay = &fake.ops;
        snprintf(v.m->block.player_name, sizeof v.m->block.player_name, "Nia");  // no name dialog over the page
        qui_page_set(v.m.get(), c.page);
        LauncherFrames f;
        auto draw = f.window(v.m.get());
        f.frames(2, draw);
        const float right = FrameVisit::right(f);
        const QuiProbeRect* back = f.probe("< Back");
        ASSERT_NE(back, nullptr) << c.page;
        EXPECT_FLOAT_EQ(back->x1, right) << c.page;
        const QuiProbeRect* name = f.probe("##player_name");
        EXPECT_EQ(name != nullptr, c.name_button) << c.page;
        if (name) {
            EXPECT_FLOAT_EQ(name->x0, right - 110 - 170 - 6);
            EXPECT_FLOAT_EQ(name->x1 - name->x0, 170);
        }
        EXPECT_EQ(f.probe("Settings"), nullptr) << c.page;
        ASSERT_TRUE(f.click_probe("< Back", draw));
        EXPECT_EQ(v.m->page, c.back_to) << c.page;
    }
    // Without netplay offered the lobby list has no name button.
    FrameVisit v;
    qui_page_set(v.m.get(), QUI_PAGE_LOBBIES);
    LauncherFrames f;
    f.frames(2, f.window(v.m.get()));
    EXPECT_EQ(f.probe("##player_name"), nullptr);
}

TEST(LauncherFrame, PlayerNameLabel) {
    FakeNetplay fake;
    auto m = std::make_unique<QuiModel>();
    m->desc.netplay = &fake.ops;
    char out[128];
    struct {
        int status;
        const char* handle;
        const char* block_name;
        const char* label;
    } cases[] = {
        {2, "nia#4", "Local", "nia#4"},  // signed in: the handle
        {2, "", "Local", "Local"},       // signed in without a handle
        {1, "nia#4", "Local", "Local"},  // signing in: not yet the handle
        {0, "", "", "Set player name"},
    };
    for (const auto& c : cases) {
        fake.ints["account_status"] = c.status;
        fake.texts["account_handle"] = c.handle;
        snprintf(m->block.player_name, sizeof m->block.player_name, "%s", c.block_name);
        qui_player_name_label(m.get(), out, sizeof out);
        EXPECT_EQ(restored(out), c.label) << c.status << " " << c.handle;
    }
    // A name filling the block's whole field has no terminator there.
    memset(m->block.player_name, 'n', sizeof m->block.player_name);
    fake.ints["account_status"] = 0;
    qui_player_name_label(m.get(), out, sizeof out);
    EXPECT_EQ(std::string(out), std::string(sizeof m->block.player_name, 'n'));
    // Without a provider at all.
    m->desc.netplay = nullptr;
    snprintf(m->block.player_name, sizeof m->block.player_name, "Solo");
    qui_player_name_label(m.get(), out, sizeof out);
    EXPECT_STREQ(out, "Solo");
}

// The room header counts the enabled features the Mods page lists, with
// the real catalog.
TEST(LauncherFrame, RoomHeaderModsLine) {
    TestModsProvider mods;
    const std::string on = "default_enabled = true\n";
    mods.root.add("pack", "1.0", feature_table("turbo", on) + feature_table("clock", on) + feature_table("map", on) +
                                     feature_table("idle"));
    ASSERT_EQ(mods.open(), "ok");
    auto m = std::make_unique<QuiModel>();
    char line[256];
    qui_room_mods_line(m.get(), line, sizeof line);
    EXPECT_STREQ(line, "LOBBY") << "no Mods page provider";

    m->desc.mods_ops = &mods.ops;
    m->desc.netplay_mods = 1;
    ASSERT_EQ(mods.ops.feature_count(mods.ops.context), 4);
    std::vector<std::string> enabled;
    for (int i = 0; i < 4; i++) {
        ModFeatureRow row{};
        ASSERT_TRUE(mods.ops.feature_row(mods.ops.context, i, &row));
        if (row.enabled) enabled.push_back(row.feature_name);
    }
    ASSERT_EQ(enabled.size(), 3u);
    qui_room_mods_line(m.get(), line, sizeof line);
    EXPECT_EQ(std::string(line), "Mods: " + enabled[0] + " +2 more");

    // One enabled feature names it; none is a vanilla match.
    auto set_enabled = [&](const std::string& name, int on) {
        for (int i = 0; i < 4; i++) {
            ModFeatureRow row{};
            mods.ops.feature_row(mods.ops.context, i, &row);
            if (name == row.feature_name) {
                ASSERT_TRUE(mods.ops.set_feature_enabled(mods.ops.context, row.package_id, row.feature_id, on));
            }
        }
    };
    set_enabled(enabled[1], 0);
    set_enabled(enabled[2], 0);
    qui_room_mods_line(m.get(), line, sizeof line);
    EXPECT_EQ(std::string(line), "Mods: " + enabled[0]);
    set_enabled(enabled[0], 0);
    qui_room_mods_line(m.get(), line, sizeof line);
    EXPECT_STREQ(line, "Mods: vanilla match");
    m->desc.netplay_mods = 0;  // no shared mods: only this computer's features are named
    qui_room_mods_line(m.get(), line, sizeof line);
    EXPECT_STREQ(line, "Mods: none on this computer");
    set_enabled(enabled[0], 1);
    qui_room_mods_line(m.get(), line, sizeof line);
    EXPECT_EQ(std::string(line), "Mods on this computer: " + enabled[0]);
    set_enabled(enabled[0], 0);
    m->desc.netplay_mods = 1;

    // The line is right-aligned in the header of page 7.
    FrameVisit v;
    v.m->desc.mods_ops = &mods.ops;
    qui_page_set(v.m.get(), QUI_PAGE_ROOM);
    LauncherFrames f;
    f.frames(2, f.window(v.m.get()));
    const QuiProbeRect* r = f.probe("##room_mods");
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->x1, FrameVisit::right(f));
    EXPECT_EQ(f.probe("< Back"), nullptr);
}

// The room page follows the provider: its in_room slot decides, in_lan_room
// only without that slot, nothing without a provider or netplay offered.
TEST(LauncherFrame, RoomPageFollowsTheProvider) {
    struct Case {
        const char* name;
        bool lobby, provider, in_room_slot;
        int in_room;
        uint8_t in_lan_room;
        bool room;
    } cases[] = {
        {"slot says in", true, true, true, 1, 0, true},
        {"slot says out, lan flag ignored", true, true, true, 0, 1, false},
        {"no slot, lan flag", true, true, false, 0, 1, true},
        {"no slot, no lan flag", true, true, false, 0, 0, false},
        {"no provider", true, false, false, 0, 1, false},
        {"netplay not offered", false, true, true, 1, 1, false},
    };
    for (const Case& c : cases) {
        FakeNetplay fake;
        if (!c.in_room_slot) fake.ops.in_room = nullptr;
        fake.ints["in_room"] = c.in_room;
        FrameVisit v;
        v.m->desc.lobby = c.lobby;
        v.m->desc.netplay = c.provider ? &fake.ops : nullptr;
        v.m->net.in_lan_room = c.in_lan_room;
        qui_page_set(v.m.get(), QUI_PAGE_LOBBIES);
        qui_room_settings_loaded = true;
        LauncherFrames f;
        f.frame(f.window(v.m.get()));
        EXPECT_EQ(v.m->page == QUI_PAGE_ROOM, c.room) << c.name;
        EXPECT_EQ(qui_room_settings_loaded, !c.room) << c.name << ": entering clears the mark";
    }
}

TEST(LauncherFrame, LeavingTheRoomClearsItsFlagsAndListsAgain) {
    FakeNetplay fake;
    fake.ints["in_room"] = 1;
    FrameVisit v;
    v.m->desc.lobby = 1;
    v.m->desc.netplay = &fake.ops;
    LauncherFrames f;
    auto draw = f.window(v.m.get());
    f.frame(draw);
    ASSERT_EQ(v.m->page, QUI_PAGE_ROOM);
    v.m->net.in_lan_room = v.m->net.lobby_settings_open = v.m->net.lobby_mods_open = 1;
    v.m->net.lobby_connect_requested = 1;
    qui_room_settings_loaded = true;
    f.frame(draw);
    EXPECT_EQ(v.m->page, QUI_PAGE_ROOM) << "still in the room";
    EXPECT_TRUE(qui_room_settings_loaded);

    const int refreshes = fake.count("refresh_rooms");
    fake.ints["in_room"] = 0;
    f.frame(draw);
    EXPECT_EQ(v.m->page, QUI_PAGE_LOBBIES);
    EXPECT_EQ(v.m->net.in_lan_room, 0);
    EXPECT_EQ(v.m->net.lobby_settings_open, 0);
    EXPECT_EQ(v.m->net.lobby_mods_open, 0);
    // The flag was cleared, so the lobby list drawn in the same frame asked again.
    EXPECT_EQ(fake.count("refresh_rooms"), refreshes + 1);
    EXPECT_EQ(v.m->net.lobby_connect_requested, 1);
    EXPECT_FALSE(qui_room_settings_loaded);
}

// The body keeps 80 px however small the window; in a large one it leaves
// the footer's 92 px below it.
TEST(LauncherFrame, BodyHeight) {
    FrameVisit v;
    {
        LauncherFrames f(300, 200);
        f.frames(2, f.window(v.m.get()));
        const QuiProbeRect* body = f.probe("body");
        ASSERT_NE(body, nullptr);
        EXPECT_FLOAT_EQ(body->y1 - body->y0, 80);
    }
    LauncherFrames f(1280, 720);
    f.frames(2, f.window(v.m.get()));
    const QuiProbeRect* body = f.probe("body");
    ASSERT_NE(body, nullptr);
    const float bottom = 720 - f.theme()->metrics[QUI_MET_WINDOW_PAD];
    EXPECT_NEAR(bottom - body->y1, 92, 0.5f);
    const QuiProbeRect* play = f.probe("##play");
    ASSERT_NE(play, nullptr);
    EXPECT_GT(play->y0, body->y1);
    EXPECT_LE(play->y1, bottom);
}

// In a narrow window the home footer's checkbox gives way to the buttons:
// it stays left of NETPLAY, and a click on NETPLAY opens the NETPLAY page
// without touching the box.
TEST(LauncherFrame, NarrowFooterKeepsTheCheckboxLeftOfTheButtons) {
    for (const float width : {1100.0f, 560.0f, 420.0f}) {
        SCOPED_TRACE(width);
        FrameVisit v;
        v.m->desc.lobby = 1;
        LauncherFrames f(width, 300);
        auto draw = f.window(v.m.get());
        f.frames(3, draw);
        const QuiProbeRect* net = f.probe("NETPLAY");
        ASSERT_NE(net, nullptr);
        const QuiProbeRect* box = f.probe("Skip launcher on boot");
        if (box) EXPECT_LE(box->x1, net->x0) << "the box reaches under NETPLAY";
        ASSERT_TRUE(f.click_probe("NETPLAY", draw));
        EXPECT_FALSE(v.m->ask_skip_launcher);
        EXPECT_EQ(v.m->page, QUI_PAGE_NETPLAY_MODE);
    }
}

// In the smallest window (420 x 300) each of the frame's confirmation
// modals stays inside it, its text wraps inside the dialog and its buttons
// sit inside the dialog's width.
TEST(LauncherFrame, ConfirmationModalsFitTheSmallestWindow) {
    const struct {
        const char* title;
        bool QuiModel::*flag;
        const char* button;
    } rows[] = {
        {"Skip the launcher on boot?", &QuiModel::ask_skip_launcher, "Skip on Boot"},
        {"Restore default settings?", &QuiModel::ask_restore_defaults, "Restore Defaults"},
        {"Optimize FMV Playback?", &QuiModel::ask_fmv_optimize, "Start training"},
        {"Apply FMV Timing Opt?", &QuiModel::ask_fmv_timing, "Generate & rebuild"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.title);
        FrameVisit v;
        LauncherFrames f(420, 300);
        auto draw = f.window(v.m.get());
        f.frames(2, draw);
        v.m.get()->*r.flag = true;
        f.frames(4, draw);
        const ImGuiWindow* modal = ImGui::FindWindowByName(r.title);
        ASSERT_TRUE(modal && modal->Active);
        EXPECT_GE(modal->Pos.x, 0);
        EXPECT_GE(modal->Pos.y, 0);
        EXPECT_LE(modal->Pos.x + modal->Size.x, 420);
        EXPECT_LE(modal->Pos.y + modal->Size.y, 300);
        EXPECT_LE(modal->ContentSize.x, modal->ContentRegionRect.GetWidth() + 0.5f) << "the text is cut at the right";
        const QuiProbeRect* button = f.probe((std::string(r.title) + "/" + r.button).c_str());
        ASSERT_NE(button, nullptr);
        EXPECT_GE(button->x0, modal->Pos.x);
        EXPECT_LE(button->x1, modal->Pos.x + modal->Size.x);
    }
}

// The frame's confirmation modals: each opens from its flag; skip and
// restore close on either button, the FMV ones once their flag clears.
TEST(LauncherFrame, ConfirmationModals) {
    FrameVisit v;
    LauncherFrames f;
    auto draw = f.window(v.m.get());
    QuiModel* m = v.m.get();

    // Skip on boot, from the footer's checkbox.
    f.frames(2, draw);
    ASSERT_TRUE(f.click_probe("Skip launcher on boot", draw));
    EXPECT_TRUE(m->ask_skip_launcher);
    EXPECT_EQ(m->block.skip_launcher, 0) << "checking only asks";
    f.frames(2, draw);
    ASSERT_TRUE(f.click_probe("Skip the launcher on boot?/Cancel", draw));
    EXPECT_FALSE(m->ask_skip_launcher);
    f.frames(2, draw);
    EXPECT_EQ(f.probe("Skip the launcher on boot?/Cancel"), nullptr) << "closed";
    EXPECT_EQ(m->block.skip_launcher, 0);
    ASSERT_TRUE(f.click_probe("Skip launcher on boot", draw));
    f.frames(2, draw);
    ASSERT_TRUE(f.click_probe("Skip the launcher on boot?/Skip on Boot", draw));
    EXPECT_EQ(m->block.skip_launcher, 1);
    f.frames(2, draw);
    EXPECT_EQ(f.probe("Skip the launcher on boot?/Skip on Boot"), nullptr) << "closed";
    ASSERT_TRUE(f.click_probe("Skip launcher on boot", draw));
    EXPECT_EQ(m->block.skip_launcher, 0) << "unchecking applies at once";
    EXPECT_FALSE(m->ask_skip_launcher);

    // Restore defaults, from the settings page's footer.
    ASSERT_TRUE(m->has_defaults);
    qui_page_set(m, QUI_PAGE_SETTINGS);
    m->block.volume = m->defaults.volume == 7 ? 8 : 7;
    f.frames(2, draw);
    ASSERT_TRUE(f.click_probe("Restore Defaults", draw));
    EXPECT_TRUE(m->ask_restore_defaults);
    f.frames(2, draw);
    ASSERT_TRUE(f.click_probe("Restore default settings?/Restore Defaults", draw));
    EXPECT_EQ(m->block.volume, m->defaults.volume);
    EXPECT_FALSE(m->ask_restore_defaults);
    f.frames(2, draw);
    EXPECT_EQ(f.probe("Restore default settings?/Cancel"), nullptr) << "closed";

    // The FMV modals close once their flag is found cleared, and Cancel
    // clears it.
    const struct {
        bool QuiModel::*flag;
        const char* cancel;
    } fmv[] = {{&QuiModel::ask_fmv_optimize, "Optimize FMV Playback?/Cancel"},
               {&QuiModel::ask_fmv_timing, "Apply FMV Timing Opt?/Cancel"}};
    for (const auto& c : fmv) {
        m->*c.flag = true;
        f.frames(2, draw);
        ASSERT_NE(f.probe(c.cancel), nullptr) << c.cancel;
        m->*c.flag = false;
        f.frames(2, draw);
        EXPECT_EQ(f.probe(c.cancel), nullptr) << c.cancel << " stays open";
        m->*c.flag = true;
        f.frames(2, draw);
        ASSERT_TRUE(f.click_probe(c.cancel, draw));
        EXPECT_FALSE(m->*c.flag);
        f.frames(2, draw);
        EXPECT_EQ(f.probe(c.cancel), nullptr) << c.cancel;
    }
}
