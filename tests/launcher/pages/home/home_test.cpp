// The home page: its layouts by window width, seats and sections; the game
// section's cover reserve, status, buttons and notes; the player cards and
// their pad-kind buttons; and an in-process bridge visit in which a user
// without a desktop file picker chooses the game in the built-in browser
// and plays it.
#include "engine/descriptor.h"
#include "launcher/actions.h"
#include "launcher/digests.h"
#include "launcher/model.h"
#include "launcher/bridge/nes_bridge.h"
#include "launcher/page_ids.h"
#include "launcher/pages/frame_rules.h"
#include "launcher/pages/home/home_rules.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pickers/picker.h"
#include "launcher/pages/probe.h"
#include "launcher/profiles.h"
#include "launcher/shell/game_select.h"
#include "launcher/shell/theme.h"
#include "platform/image_file.h"
#include "body_frames.h"
#include "support/launcher_descs.h"
#include "support/launcher_play_point.h"
#include "support/launcher_providers.h"
#include "support/temp_folder.h"
#include "window/settings.h"
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// An iNES image: 16 KB program, 8 KB character memory, mapper 0; byte 20
// varies the program.
std::string write_cartridge(const std::string& path, uint8_t mark = 0) {
    std::string rom(16 + 16384 + 8192, '\0');
    memcpy(&rom[0], "NES\x1A\x01\x01", 6);
    rom[20] = (char)mark;
    std::ofstream(path, std::ios::binary) << rom;
    return path;
}

// A visit's model with the given descriptor; its profile may be replaced by
// an edited copy (profile()).
struct Visit {
    TempFolder dir{"pages_home"};
    std::unique_ptr<LauncherDesc> desc;
    std::unique_ptr<QuiModel> m;
    QuiConsoleProfile edited{};

    // "nes" (a cartridge visit with a chosen image), "disk" or a console
    // the bridge knows.
    explicit Visit(const char* console = "nes") {
        std::string game;
        if (strcmp(console, "nes") == 0) {
            desc = nes_cartridge_desc(dir.path());
            game = write_cartridge(dir.file("game.nes"));
        } else if (strcmp(console, "disk") == 0) {
            desc = nes_disk_desc(dir.path());
            game = nes_test_disk_image(dir.file("game.fds"));
        } else {
            desc = platform_desc(console, dir.path());
        }
        m = model_for(desc->desc, nullptr, game.c_str());
        qui_picker_native_failed = false;
    }
    ~Visit() {
        qui_picker_native_failed = false;
        qui_builtin_picker() = QuiBuiltinPicker{};
    }
    QuiConsoleProfile& profile() {
        edited = *m->profile;
        m->profile = &edited;
        return edited;
    }
    // The profile lists a save section and the host keeps a battery save.
    void with_save() {
        static const char* const kSections[] = {"game", "controller", "save", nullptr};
        profile().home_sections = kSections;
        edited.save_kind = 1;
        m->desc.battery_save_path = "/nowhere/game.srm";
    }
};

const QuiProbeRect& rect(const Body& b, const char* id) {
    static const QuiProbeRect none{"", 0, 0, 0, 0, 0};
    const QuiProbeRect* r = b.f.probe(id);
    EXPECT_NE(r, nullptr) << "no probe " << id;
    return r ? *r : none;
}
float width(const QuiProbeRect& r) { return r.x1 - r.x0; }
float height(const QuiProbeRect& r) { return r.y1 - r.y0; }

}  // namespace

TEST(HomeLayout, StacksBelow820AndSplitsFromIt) {
    Visit v;
    float window = 819;
    Body b([&] { qui_home_draw(v.m.get(), b.f.theme(), window); });
    const float gap = b.f.theme()->metrics[QUI_MET_GAP_X];
    b.f.frames(3, b.draw);  // sections that grow to their content settle
    EXPECT_EQ(b.f.probe("dash_l"), nullptr);
    EXPECT_FALSE(qui_home_compact());
    EXPECT_GT(rect(b, "player0").y0, rect(b, "game").y1);

    window = 820;
    b.f.frames(3, b.draw);
    EXPECT_TRUE(qui_home_compact());
    const QuiProbeRect &left = rect(b, "dash_l"), &right = rect(b, "dash_r");
    EXPECT_FLOAT_EQ(width(left), 400);
    // Without saves the game section fills its column.
    EXPECT_FLOAT_EQ(height(rect(b, "game")), height(left));
    EXPECT_FLOAT_EQ(right.x0, left.x1 + gap);
    EXPECT_GE(rect(b, "player1").x0, right.x0);
    EXPECT_LT(rect(b, "player0").y0, rect(b, "game").y0 + 1);

    // Four seats without saves: one right-hand column, no card child.
    v.m->desc.max_players = 4;
    b.f.frames(3, b.draw);
    EXPECT_EQ(b.f.probe("dash_ctrl"), nullptr);
    EXPECT_FLOAT_EQ(height(rect(b, "dash_r")), height(rect(b, "dash_l")));
    EXPECT_GE(rect(b, "player3").x0, rect(b, "dash_r").x0);
}

TEST(HomeLayout, RightColumnBySeatsWithASaveSection) {
    Visit v;
    v.with_save();
    {
        Body b([&] { qui_home_draw(v.m.get(), b.f.theme(), b.f.width()); });
        const float gap = b.f.theme()->metrics[QUI_MET_GAP_X];
        for (int seats : {1, 2}) {
            v.m->desc.max_players = seats;
            b.f.frames(3, b.draw);
            EXPECT_FALSE(qui_home_compact());
            EXPECT_EQ(b.f.probe("dash_ctrl"), nullptr) << seats;
            EXPECT_EQ(b.f.probe("player2"), nullptr);
            // The game section sizes to its content; the save section
            // follows the cards one gap lower.
            EXPECT_LT(height(rect(b, "game")), height(rect(b, "dash_l")));
            const QuiProbeRect& last = rect(b, seats == 1 ? "player0" : "player1");
            EXPECT_GE(rect(b, "home/save").y0, last.y1 + gap) << seats;
            EXPECT_LE(rect(b, "home/save").y1, rect(b, "dash_r").y1 + 1);
        }
    }
    // More than two seats: the cards get their own child and leave the
    // save section 300 px, down to a 100-px card child.
    v.m->desc.max_players = 4;
    for (float window_height : {720.0f, 400.0f}) {
        Body b([&] { qui_home_draw(v.m.get(), b.f.theme(), b.f.width()); }, 1280, window_height);
        const float gap = b.f.theme()->metrics[QUI_MET_GAP_X];
        b.f.frames(3, b.draw);
        const QuiProbeRect &right = rect(b, "dash_r"), &cards = rect(b, "dash_ctrl");
        EXPECT_FLOAT_EQ(height(right), window_height - 2 * ImGui::GetStyle().WindowPadding.y);
        EXPECT_FLOAT_EQ(height(cards), std::max(100.0f, height(right) - 300 - gap)) << window_height;
        EXPECT_NE(b.f.probe("player3"), nullptr);
        EXPECT_GE(rect(b, "home/save").y0, cards.y1 + gap);
    }
}

// With more than two seats the memory cards below them take the column's
// free height; with two they grow to their content.
TEST(HomeLayout, MemoryCardsTallBesideManySeats) {
    Visit v("psx");
    v.m->desc.max_players = 4;
    v.m->block.multitap = 1;
    Body b([&] { qui_home_draw(v.m.get(), b.f.theme(), b.f.width()); });
    b.f.frames(3, b.draw);
    ASSERT_NE(b.f.probe("dash_ctrl"), nullptr);
    const QuiProbeRect& tall = rect(b, "home/save");
    EXPECT_FLOAT_EQ(tall.y1, rect(b, "dash_r").y1);
    const float tall_height = height(tall);
    EXPECT_GT(tall_height, 180);
    EXPECT_FALSE(qui_home_tall_cards());  // the save section took the request

    v.m->block.multitap = 0;  // two seats
    b.f.frames(3, b.draw);
    EXPECT_EQ(b.f.probe("dash_ctrl"), nullptr);
    EXPECT_LT(height(rect(b, "home/save")), tall_height);
}

// Remaining height -> art height, by what the game section shows below it.
TEST(GameSection, CoverReserveAndClamp) {
    static const QuiDiscEntry kTwo[] = {{1, "Disc One", "/d1.cue"}, {2, "Disc Two", "/d2.cue"}, {0, nullptr, nullptr}};
    struct Case {
        const char* name;
        const char* console;
        std::function<void(QuiModel*)> setup;
        float remaining, art;
    } cases[] = {
        {"cartridge", "nes", [](QuiModel*) {}, 600, 368},  // 402 clamped
        {"cartridge, middle", "nes", [](QuiModel*) {}, 500, 302},
        {"cartridge, short", "nes", [](QuiModel*) {}, 300, 248},  // 102 clamped
        {"disc profile", "psx", [](QuiModel*) {}, 600, 282},
        {"two discs", "psx",
         [](QuiModel* m) {
             m->desc.discs = kTwo;
             m->disc_count = 2;
         },
         700, 320},
        {"battery and password saves", "nes",
         [](QuiModel* m) {
             m->desc.battery_save_path = "/x/game.srm";
             m->desc.password_save_path = "/x/game.pw";
         },
         700, 310},
        {"missing BIOS", "disk", [](QuiModel* m) { m->bios_usable = false; }, 600, 292},
        {"BIOS found", "disk", [](QuiModel* m) { m->bios_usable = true; }, 600, 368},
        {"MSU-1 offer", "nes", [](QuiModel* m) { m->msu1_offer_visible = true; }, 700, 304},
    };
    for (const Case& c : cases) {
        Visit v(c.console);
        c.setup(v.m.get());
        EXPECT_FLOAT_EQ(qui_cover_height(c.remaining, qui_cover_reserve(v.m.get())), c.art) << c.name;
    }

    // Drawn: the art takes the section's own remaining height into account.
    Visit v;
    Body b([&] { qui_home_draw(v.m.get(), b.f.theme(), b.f.width()); }, 1280, 720);
    b.f.frames(3, b.draw);
    const float pad = ImGui::GetStyle().WindowPadding.y;
    EXPECT_FLOAT_EQ(height(rect(b, "cover_art")), qui_cover_height(height(rect(b, "game")) - 2 * pad, 198));
    EXPECT_FLOAT_EQ(width(rect(b, "cover_art")), 400 - 2 * ImGui::GetStyle().WindowPadding.x);
}

TEST(GameSection, StatusRegionAndNotes) {
    Visit v, disk("disk");
    QuiModel* m = v.m.get();
    Body b([&] { qui_game_section(m, b.f.theme(), false); });
    const ImU32 success = packed(b.f.theme()->colors[QUI_COL_SUCCESS]);
    const ImU32 warning = packed(b.f.theme()->colors[QUI_COL_WARNING]);
    const ImU32 muted = packed(b.f.theme()->colors[QUI_COL_MUTED]);

    m->desc.crc_check = 1;
    m->crc_match = true;
    m->desc.region_label = "USA";
    b.f.frames(2, b.draw);
    EXPECT_TRUE(b.shows("ROM verified")) << b.text;
    EXPECT_TRUE(b.colours("ROM verified").count(success));
    EXPECT_TRUE(b.shows("Region")) << b.text;
    EXPECT_TRUE(b.shows("USA"));
    EXPECT_TRUE(b.shows("game.nes"));
    EXPECT_TRUE(b.shows("Browse For ROM"));
    EXPECT_FALSE(b.shows("(built-in)"));  // the desktop picker has not failed
    EXPECT_FALSE(b.shows("MSU-1"));

    m->crc_match = false;
    snprintf(m->error, sizeof m->error, "The image could not be read.");
    b.frame();
    // An image this build lists no digest for is information, not a fault:
    // muted, without the cross a file that is no image gets.
    EXPECT_TRUE(b.shows("ROM not recognized")) << b.text;
    EXPECT_TRUE(b.colours("ROM not recognized").count(muted));
    EXPECT_FALSE(b.colours("ROM not recognized").count(warning));
    EXPECT_TRUE(b.shows("The image could not be read."));
    // A file that is no image is said once, with the reason, after the cross.
    m->game_invalid = true;
    b.frame();
    EXPECT_TRUE(b.colours("The image could not be read.").count(warning)) << b.text;
    EXPECT_EQ(b.text.find("The image could not be read."), b.text.rfind("The image could not be read.")) << b.text;
    EXPECT_FALSE(b.shows("Not a valid ROM image")) << b.text;
    m->game_invalid = false;

    qui_game_select(m, "");
    b.frame();
    EXPECT_TRUE(b.shows("No ROM loaded")) << b.text;
    EXPECT_TRUE(b.shows("(none)"));

    // The MSU-1 offer; skipping it closes it.
    qui_game_select(m, v.dir.file("game.nes").c_str());
    m->msu1_offer_visible = true;
    b.f.frames(2, b.draw);
    EXPECT_TRUE(b.shows("MSU-1 patch available")) << b.text;
    EXPECT_TRUE(b.shows("Patch a copy beside your ROM (the original is never modified)?"));
    ASSERT_TRUE(b.f.click_probe("Skip (Play Unpatched)", b.draw));
    EXPECT_FALSE(m->msu1_offer_visible);
    EXPECT_TRUE(m->msu1_offer_dismissed);

    // A disk visit whose BIOS is missing says where to choose it.
    m = disk.m.get();
    m->bios_usable = false;
    snprintf(m->bios_status, sizeof m->bios_status, "No FDS BIOS found beside the game.");
    b.frame();
    EXPECT_TRUE(b.shows("Disk not recognized")) << b.text;
    EXPECT_TRUE(b.shows("Browse For Disk"));
    EXPECT_TRUE(b.shows("FDS BIOS required")) << b.text;
    EXPECT_TRUE(b.shows("No FDS BIOS found beside the game."));
    EXPECT_TRUE(b.shows("Select it in Settings > System."));
    m->bios_usable = true;
    b.frame();
    EXPECT_FALSE(b.shows("required")) << b.text;
}

// The host's image check: a file that is no cartridge or disk image says so
// in the game section, from the visit's start and after a choice, keeps its
// reason there and blocks PLAY with the "valid ROM" reason; a file that
// cannot be opened names itself and why, and the image remembered in
// rom.cfg does not stand in for it; an image passes and may be played.
TEST(GameSection, FileThatIsNoImage) {
    TempFolder dir("pages_no_image");
    auto desc = nes_cartridge_desc(dir.path());
    desc->desc.image_check = cyc_launcher_image_check;
    const std::string cartridge = write_cartridge(dir.file("game.nes"));
    const std::string disk = nes_test_disk_image(dir.file("game.fds"));
    std::ofstream(dir.file("rom.cfg")) << cartridge << "\n";  // remembered: must not replace a named file
    std::ofstream(dir.file("notes.nes")) << "not a game, only text\n";
    std::ofstream(dir.file("header.nes"), std::ios::binary) << std::string("NES\x1A\x01\x01", 6);
    ASSERT_EQ(mkfifo(dir.file("pipe.nes").c_str(), 0600), 0);
    ASSERT_EQ(symlink("loop.nes", dir.file("loop.nes").c_str()), 0);
    const char* const kNoImage = "This file is not an NES cartridge or disk image.";
    auto cannot_open = [&](const char* name, const char* why) {
        return "Cannot open " + dir.file(name) + ": " + why + ".";
    };
    // A file that is no image gets one verdict, its reason, under the picture.
    const struct {
        std::string path;
        bool image;
        std::string message;  // the reason under the game, or none
    } rows[] = {
        {dir.file("notes.nes"), false, kNoImage},
        {dir.file("header.nes"), false, kNoImage},  // a header and no program
        {dir.file("missing.nes"), false, cannot_open("missing.nes", "does not exist")},
        {dir.file("pipe.nes"), false, cannot_open("pipe.nes", "is a FIFO (named pipe), not a file")},
        {dir.file("loop.nes"), false, cannot_open("loop.nes", "is a link loop (too many levels of symbolic links)")},
        {cartridge, true, ""},  // no digest listed: not verified, playable
    };
    for (const auto& row : rows) {
        for (bool at_start : {true, false}) {
            SCOPED_TRACE(row.path + (at_start ? " at the start" : " chosen later"));
            auto m = model_for(desc->desc, nullptr, at_start ? row.path.c_str() : cartridge.c_str());
            if (!at_start) qui_game_select(m.get(), row.path.c_str());
            EXPECT_EQ(std::string(m->game_path), row.path);
            Body b([&] { qui_game_section(m.get(), b.f.theme(), false); });
            b.f.frames(2, b.draw);
            EXPECT_EQ(b.shows("ROM not recognized"), row.image) << b.text;
            EXPECT_FALSE(b.shows("Not a valid ROM image")) << b.text;
            EXPECT_EQ(std::string(m->error), row.message);
            if (!row.message.empty()) {
                EXPECT_TRUE(b.shows(row.message.c_str())) << b.text;
                EXPECT_EQ(b.text.find(row.message), b.text.rfind(row.message)) << "said twice\n" << b.text;
            }
            EXPECT_EQ(qui_play_ready(m.get()), row.image);
            char reason[160];
            qui_play_block_reason(m.get(), reason, sizeof reason);
            if (!row.image) EXPECT_STREQ(reason, "Select a valid ROM first");
        }
    }
    EXPECT_EQ(cyc_launcher_image_check(disk.c_str(), nullptr, 0), 1);
    EXPECT_EQ(cyc_launcher_image_check(dir.file("missing.nes").c_str(), nullptr, 0), 0);

    // A file larger than any image says so, and nothing of it is read (the
    // digests take the host's one read, which refuses it from its size).
    const std::string big = dir.file("big.nes");
    std::ofstream(big).close();
    ASSERT_EQ(truncate(big.c_str(), 1ll << 30), 0);
    static const uint8_t kListed[1][32] = {{1}};
    desc->desc.expected_sha256 = kListed;
    desc->desc.sha256_count = 1;
    desc->desc.image_read_shared = 1;
    auto m = model_for(desc->desc, nullptr, cartridge.c_str());
    const uint64_t before = plat_image_bytes_read();
    qui_game_select(m.get(), big.c_str());
    Body b([&] { qui_game_section(m.get(), b.f.theme(), false); });
    b.f.frames(2, b.draw);
    EXPECT_FALSE(b.shows("Not a valid ROM image")) << b.text;
    EXPECT_TRUE(b.shows("This file is too large to be an NES cartridge or disk image.")) << b.text;
    EXPECT_FALSE(qui_play_ready(m.get()));
    EXPECT_EQ(plat_image_bytes_read() - before, 0u);
}

TEST(GameSection, BrowseLabelsTitlesAndTheBuiltInFallback) {
    static const QuiDiscEntry kTwo[] = {{1, "Disc One", "/d1.cue"}, {2, "Disc Two", "/d2.cue"}, {0, nullptr, nullptr}};
    Visit psx("psx");
    QuiModel* m = psx.m.get();
    char label[128], title[128];
    struct Case {
        int discs, current;
        bool sbi;
        const char *label, *title;
    } cases[] = {
        {0, -1, false, "Browse For Disc", "Select Disc"},
        {0, -1, true, "Browse For Disc / SBI", "Select Disc / SBI"},
        {2, 1, true, "Browse For Disc 2 / SBI", "Select Disc 2"},
        {2, 0, false, "Browse For Disc 1", "Select Disc 1"},
        {1, 0, false, "Browse For Disc", "Select Disc"},  // one disc: no number
    };
    for (const Case& c : cases) {
        m->desc.discs = c.discs ? kTwo : nullptr;
        m->disc_count = c.discs;
        m->disc_current = c.current;
        m->sbi_accepted = c.sbi;
        qui_browse_label(m, label, sizeof label);
        qui_browse_title(m, title, sizeof title);
        EXPECT_STREQ(label, c.label);
        EXPECT_STREQ(title, c.title);
    }

    // After a desktop dialog that could not run: the note and the built-in
    // browser with the same filters; a file chosen there is the game.
    Visit v;
    m = v.m.get();
    Body b([&] { qui_game_section(m, b.f.theme(), false); });
    qui_picker_native_failed = true;
    b.f.frames(2, b.draw);
    EXPECT_TRUE(b.shows("The desktop file picker could not run.")) << b.text;
    ASSERT_TRUE(b.f.click_probe("Browse For ROM (built-in)", b.draw));
    const QuiBuiltinPicker& picker = qui_builtin_picker();
    ASSERT_TRUE(picker.open);
    EXPECT_STREQ(picker.title, "Select ROM");
    EXPECT_EQ(picker.patterns, std::vector<std::string>{"*.nes"});
    const std::string other = write_cartridge(v.dir.file("other.nes"), 1);
    qui_picker_finish(other.c_str());
    EXPECT_EQ(std::string(m->game_path), other);
}

// The seat the card titled NETPLAY names, from the launch record, else the
// room member with the player's name.
TEST(PlayerCards, NetplayTitle) {
    auto member = [](int seat, const char* name) {
        VintrelNetplayMember r{};
        r.seat = seat;
        snprintf(r.display_name, sizeof r.display_name, "%s", name);
        return r;
    };
    struct Case {
        const char* name;
        int launch_slot;  // -2: no record
        const char* block_name;
        const char* provider_name;
        std::vector<VintrelNetplayMember> members;
        const char* title;
    } cases[] = {
        {"record slot", 1, "", "", {}, "PLAYER 2 / NETPLAY"},
        {"record without a slot", -1, "Nia", "", {member(0, "Bo"), member(2, "Nia")}, "PLAYER 3 / NETPLAY"},
        {"block name", -2, "Nia", "Other", {member(0, "Bo"), member(1, "Nia")}, "PLAYER 2 / NETPLAY"},
        {"provider name", -2, "", "Nia", {member(0, "Bo"), member(1, "Nia")}, "PLAYER 2 / NETPLAY"},
        {"negative slot counts as its row", -2, "Nia", "", {member(3, "Bo"), member(-1, "Al"), member(-1, "Nia")},
         "PLAYER 3 / NETPLAY"},
        {"no match", -2, "Nia", "", {member(1, "Bo")}, "PLAYER 1 / NETPLAY"},
    };
    for (const Case& c : cases) {
        Visit v;
        FakeNetplay fake;
        v.m->desc.netplay = &fake.ops;
        v.m->desc.lobby = 1;
        if (c.launch_slot > -2) {
            VintrelNetplayLaunch launch{};
            launch.valid = 1;
            launch.local_slot = c.launch_slot;
            fake.add_row("check_launch", launch);
        }
        snprintf(v.m->block.player_name, sizeof v.m->block.player_name, "%s", c.block_name);
        fake.texts["player_name"] = c.provider_name;
        fake.set_rows("member_at", "member_count", c.members);
        char title[64];
        qui_player_card_title(v.m.get(), 0, title, sizeof title);
        EXPECT_STREQ(title, c.title) << c.name;
        qui_player_card_title(v.m.get(), 1, title, sizeof title);
        EXPECT_STREQ(title, "PLAYER 2") << c.name;
    }
    Visit offline;
    char title[64];
    qui_player_card_title(offline.m.get(), 0, title, sizeof title);
    EXPECT_STREQ(title, "PLAYER 1");
}

TEST(PlayerCards, SeatStateConfigureAndPadKinds) {
    Visit v;
    QuiModel* m = v.m.get();
    m->desc.max_players = 4;
    m->desc.pad_kind_choice = m->desc.per_player_pad_kind = 1;
    Body b([&] {
        for (int seat = 0; seat < 4; seat++) qui_players_section(m, b.f.theme(), seat, 300);
    });
    const QuiTheme* t = b.f.theme();
    const ImU32 success = packed(t->colors[QUI_COL_SUCCESS]), muted = packed(t->colors[QUI_COL_MUTED]);
    const ImU32 accent = packed(t->colors[QUI_COL_ACCENT]);

    m->block.input_source[0] = 1;
    m->block.input_source[1] = 0;
    m->block.pad_kind[0] = 2;
    m->block.pad_kind[1] = 1;
    b.f.frames(2, b.draw);
    EXPECT_TRUE(b.shows("connected")) << b.text;
    EXPECT_TRUE(b.shows("not assigned"));
    EXPECT_TRUE(b.colours("player0/state").count(success));
    EXPECT_FALSE(b.colours("player1/state").count(success));
    EXPECT_TRUE(b.colours("player1/state").count(muted));
    EXPECT_TRUE(b.colours("player0/pad_mode/D-Pad").count(accent));
    EXPECT_FALSE(b.colours("player0/pad_mode/Analog").count(accent));

    // A keyboard seat cannot choose Analog; on a gamepad it can.
    ASSERT_TRUE(b.f.click_probe("player0/pad_mode/Analog", b.draw));
    EXPECT_EQ(m->block.pad_kind[0], 2);
    m->block.input_source[0] = 2;
    ASSERT_TRUE(b.f.click_probe("player0/pad_mode/Analog", b.draw));
    EXPECT_EQ(m->block.pad_kind[0], 1);
    // Seats above 1 keep no kind: a click there leaves seat 1's alone.
    ASSERT_TRUE(b.f.click_probe("player2/pad_mode/D-Pad", b.draw));
    EXPECT_EQ(m->block.pad_kind[1], 1);
    EXPECT_FALSE(b.colours("player2/pad_mode/D-Pad").count(accent));

    ASSERT_TRUE(b.f.click_probe("player1/Configure", b.draw));
    EXPECT_EQ(m->page, QUI_PAGE_CONTROLLER);
    EXPECT_EQ(m->config_player, 1);
    const float inner = 300 - 2 * ImGui::GetStyle().WindowPadding.x;
    EXPECT_FLOAT_EQ(width(rect(b, "player1/Configure")), inner / 2 - t->metrics[QUI_MET_GAP_Y] / 2);
}

TEST(PlayerCards, PictureByConsoleKindAndSource) {
    Visit psx("psx");
    QuiModel* m = psx.m.get();
    struct Case {
        int seat, source, kind;
        const QuiTexture* picture;
    } cases[] = {
        {0, 2, 2, &m->pad_digital}, {0, 2, 1, &m->pad_analog}, {1, 1, 1, &m->pad_digital},  // keyboard, no list
        {2, 2, 2, &m->pad_analog},  // seats above 1 have no kind
        {3, 1, 0, &m->pad_digital},
    };
    for (const Case& c : cases) {
        m->block.input_source[c.seat] = c.source;
        if (c.seat < 2) m->block.pad_kind[c.seat] = c.kind;
        else m->block.pad_kind[c.seat] = 2;  // ignored
        EXPECT_EQ(qui_player_picture(m, c.seat), c.picture) << c.seat << " " << c.source << " " << c.kind;
    }
    Visit nes;
    nes.m->block.pad_kind[0] = 2;
    EXPECT_EQ(qui_player_picture(nes.m.get(), 0), &nes.m->pad_picture);
}

namespace {

// Environment of an in-process visit as a user without a desktop file
// picker meets it; put back afterwards.
class UserVisit {
public:
    UserVisit(const std::string& home, const std::string& empty_bin) {
        set("SDL_VIDEODRIVER", "dummy");
        set("SDL_AUDIODRIVER", "dummy");
        set("ZEP_FORCE_USABLE_BOUNDS", "2600x2000");
        set("ZEP_SMOKE_FRAMES", nullptr);
        set("VINTREL_APPIMAGE_PATH", nullptr);
        set("VINTREL_DISC_HINT", nullptr);
        set("HOME", home.c_str());
        set("PATH", empty_bin.c_str());
    }
    ~UserVisit() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had) setenv(it->name.c_str(), it->value.c_str(), 1);
            else unsetenv(it->name.c_str());
        }
        cyc_descriptor_use(nullptr);
        qui_probe_enable(false);
        qui_picker_native_failed = false;
        qui_builtin_picker() = QuiBuiltinPicker{};
    }
    // One visit driven by the script; the image chosen, else null.
    int run(const std::string& config, const std::string& script, std::string* image) {
        setenv("ZEP_SCRIPT", script.c_str(), 1);
        auto settings = std::make_unique<CycSettings>();
        cyc_settings_defaults(settings.get());
        QuiBiosRequest bios{nullptr, nullptr, nullptr, 0};
        const char* path = nullptr;
        qui_probe_enable(true);
        const int rc = cyc_launcher_run(settings.get(), config.c_str(), nullptr, &path, 0, &bios, nullptr);
        if (image) *image = path ? path : "";
        // A browser left open ends with the visit (its completion holds the
        // visit's model).
        EXPECT_FALSE(qui_builtin_picker().open || qui_builtin_picker().on_done) << "the browser outlived its visit";
        return rc;
    }
    // "click:x,y" at the centre of what the last visit's last frame probed.
    static std::string click(const char* id) {
        const QuiProbeRect* r = qui_probe_find(id);
        if (!r) return "";
        return "click:" + std::to_string((int)((r->x0 + r->x1) / 2)) + "," + std::to_string((int)((r->y0 + r->y1) / 2));
    }

private:
    struct Saved {
        std::string name, value;
        bool had;
    };
    std::vector<Saved> saved_;
    void set(const char* name, const char* value) {
        const char* old = getenv(name);
        saved_.push_back({name, old ? old : "", old != nullptr});
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
};

}  // namespace

// Browse without a desktop picker opens the built-in browser; the fixture
// chosen there verifies against the game's listed digest, the page offers
// the built-in browser from then on, and PLAY hands the fixture back.
TEST(HomeVisit, BuiltInBrowserChoosesTheGameAndPlayTakesIt) {
    TempFolder dir("home_visit");
    const std::string games = dir.file("games"), bin = dir.file("nobin");
    mkdir(games.c_str(), 0755);
    mkdir(bin.c_str(), 0755);
    const std::string fixture = write_cartridge(games + "/fixture.nes", 7);
    std::ifstream in(fixture, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint8_t digest[32];
    qui_sha256(bytes.data() + 16, bytes.size() - 16, digest);
    char hex[65];
    qui_hex_lower(digest, 32, hex);
    CycGameDescriptor game{};
    game.title = "Boltrunner";
    game.image_sha256 = hex;
    const std::string play = launcher_play_click();
    ASSERT_FALSE(play.empty());

    UserVisit user(games, bin);
    cyc_descriptor_use(&game);
    const std::string config = dir.file("config.ini");
    ASSERT_EQ(user.run(config, "wait:2;quit", nullptr), 1);
    ASSERT_NE(qui_probe_find("No ROM loaded"), nullptr);
    EXPECT_EQ(qui_probe_find("Browse For ROM (built-in)"), nullptr);
    const std::string browse = UserVisit::click("Browse");
    ASSERT_FALSE(browse.empty());

    ASSERT_EQ(user.run(config, "wait:2;" + browse + ";wait:3;quit", nullptr), 1);
    const std::string row = UserVisit::click("fixture.nes"), confirm = UserVisit::click("builtin_picker_confirm");
    ASSERT_FALSE(row.empty());
    ASSERT_FALSE(confirm.empty());

    qui_picker_native_failed = false;
    std::string chosen;
    EXPECT_EQ(user.run(config, "wait:2;" + browse + ";wait:3;" + row + ";wait:2;" + confirm + ";wait:3;" + play + ";wait:3",
                       &chosen),
              0);
    EXPECT_EQ(chosen, fixture);
    // The last frame drawn, the one PLAY was clicked in.
    EXPECT_NE(qui_probe_find("ROM verified"), nullptr);
    EXPECT_NE(qui_probe_find("Browse For ROM (built-in)"), nullptr);
}
