// The launcher window under Xvfb through the window probe: the rectangles of
// the last frame (PROBE_OUT), the provider switches, and the shots compared
// with their golden pictures in tests/golden/pictures/. The probe
// runs on the software renderer with no zenity or kdialog on its PATH.
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include "support/picture_compare.h"
#include "support/probe_rects.h"
#include "support/mods/mods_root.h"
#include "mods/romid.h"
#include "support/mods/zip_builder.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

bool have_xvfb() { return system("command -v xvfb-run > /dev/null 2>&1") == 0; }

#define REQUIRE_XVFB()                                                  \
    do {                                                                \
        if (!have_xvfb()) GTEST_SKIP() << "xvfb-run not installed";     \
    } while (0)

struct ProbeRun {
    int status;
    std::string out, err;
};

// Runs the probe in dir under Xvfb with the given environment assignments
// (and game path, when one is given).
ProbeRun probe(const std::string& dir, const std::string& env, const std::string& game = "") {
    mkdir((dir + "/nobin").c_str(), 0755);
    std::string cmd = "cd '" + dir + "' && env -u SDL_VIDEODRIVER TMPDIR='" + dir +
                      "' timeout 120 xvfb-run -a -s '-screen 0 2600x2000x24' env PATH='" + dir +
                      "/nobin' SDL_RENDER_DRIVER=software " + env + " '" LAUNCHER_PROBE "' " +
                      (game.empty() ? "" : "'" + game + "'") + " > out.txt 2> err.txt";
    int status = system(cmd.c_str());
    return {status, slurp(dir + "/out.txt"), slurp(dir + "/err.txt")};
}

using Rect = ProbeRect;
std::map<std::string, Rect> read_probes(const std::string& path) { return read_probe_rects(path); }

std::string golden_picture(const std::string& name) { return CYC_GOLDEN_DIR "/pictures/" + name + ".png"; }

// Compares a shot with its golden picture within the tolerance of pictures
// drawn through Dear ImGui and SDL; LAUNCHER_SHOTS_KEEP=folder keeps a copy.
void expect_shot(const std::string& name, const std::string& png) {
    if (const char* keep = getenv("LAUNCHER_SHOTS_KEEP")) {
        std::error_code ec;
        std::filesystem::create_directories(keep, ec);
        std::filesystem::copy_file(png, std::string(keep) + "/" + name + ".png",
                                   std::filesystem::copy_options::overwrite_existing, ec);
    }
    std::string failure = picture_check_file(name, golden_picture(name), png);
    EXPECT_EQ(failure, "");
}

}  // namespace

TEST(LauncherWindowProbe, ProbeOutListsPlayAndTheHeader) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_probe");
    ProbeRun r = probe(dir, "PROBE_OUT=probes.txt ZEP_SCRIPT='wait:2;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("result=1"), std::string::npos) << r.out;
    auto rects = read_probes(dir + "/probes.txt");
    ASSERT_EQ(rects.count("##play"), 1u) << slurp(dir + "/probes.txt");
    ASSERT_EQ(rects.count("Settings"), 1u);
    const Rect play = rects["##play"], settings = rects["Settings"];
    // PLAY at the bottom right of the 1100 x 880 window, Settings at the top right.
    EXPECT_FLOAT_EQ(play.x1 - play.x0, 210);
    EXPECT_FLOAT_EQ(play.y1 - play.y0, 46);
    EXPECT_FLOAT_EQ(play.x1, settings.x1);
    EXPECT_LE(play.x1, 1100);
    EXPECT_GT(play.y0, 700);
    EXPECT_LE(play.y1, 880);
    EXPECT_LT(settings.y1, 100);
}

TEST(LauncherWindowProbe, ProviderSwitches) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_providers");
    ModsRoot mods;
    mods.add("speedy", "1.0.0", feature_table("fast"));
    ProbeRun r = probe(dir, "PROBE_NETPLAY=1 PROBE_NETPLAY_SET='player_name=Nia;lobby_url=ws://127.0.0.1:9' "
                            "PROBE_NETPLAY_LOG=calls.txt PROBE_MODS='" + mods.root.string() +
                            "' PROBE_OUT=probes.txt ZEP_SCRIPT='wait:2;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("result=1"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("netplay-calls=0"), std::string::npos) << r.out;
    std::string calls = slurp(dir + "/calls.txt");
    EXPECT_NE(calls.find("player_name()\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("lobby_url()\n"), std::string::npos) << calls;
    EXPECT_EQ(read_probes(dir + "/probes.txt").count("##play"), 1u);

    // A mods root that does not open stops the probe before the visit.
    std::string bad = dir + "/not_a_folder";
    put_file(bad, "x");
    r = probe(dir, "PROBE_MODS='" + bad + "' ZEP_SCRIPT='quit'");
    EXPECT_NE(r.out.find("mods=failed"), std::string::npos) << r.out << r.err;
}

std::string click_at(const Rect& r) { return probe_click_at(r); }

// The rectangles of the last frame of a script.
std::map<std::string, Rect> rects_after(const std::string& dir, const std::string& env, const std::string& script) {
    ProbeRun r = probe(dir, env + " PROBE_OUT=probes.txt ZEP_SCRIPT='" + script + ";quit'");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return read_probes(dir + "/probes.txt");
}

// The NES pages (home, settings, credits, in game) and the frame's skip and
// restore modals, checked by eye once and pinned; confirming the skip modal
// hands back a settings block with skip set.
TEST(LauncherWindowProbe, ShotsMatchTheirPinnedHashes) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_shots");
    ProbeRun r = probe(dir, "ZEP_SCRIPT='wait:3;shot:home.png;view:settings;wait:3;shot:settings.png;"
                            "view:credits;wait:3;shot:credits.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("home", dir + "/home.png");
    expect_shot("settings", dir + "/settings.png");
    expect_shot("credits", dir + "/credits.png");

    r = probe(dir, "PROBE_IN_GAME=1 ZEP_SCRIPT='wait:3;shot:in_game.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("home_in_game", dir + "/in_game.png");

    // Skip on boot: the footer's checkbox asks, the modal's button sets it.
    auto home = rects_after(dir, "", "wait:2");
    ASSERT_EQ(home.count("Skip launcher on boot"), 1u);
    const std::string check = click_at(home["Skip launcher on boot"]);
    auto modal = rects_after(dir, "", "wait:2;" + check + ";wait:3");
    ASSERT_EQ(modal.count("Skip the launcher on boot?/Skip on Boot"), 1u);
    // The modals' shots wait out the dimming fade, which follows the clock,
    // not the frame count (at least 16 ms a frame while nothing happens).
    r = probe(dir, "ZEP_SCRIPT='wait:2;" + check + ";wait:20;shot:skip.png;" +
                       click_at(modal["Skip the launcher on boot?/Skip on Boot"]) + ";wait:2;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("skip=1"), std::string::npos) << r.out;
    expect_shot("modal_skip", dir + "/skip.png");

    // Restore defaults, from the settings page of a host with a snapshot.
    auto settings = rects_after(dir, "PROBE_DEFAULTS=1", "wait:2;view:settings;wait:2");
    ASSERT_EQ(settings.count("Restore Defaults"), 1u);
    r = probe(dir, "PROBE_DEFAULTS=1 ZEP_SCRIPT='wait:2;view:settings;wait:2;" + click_at(settings["Restore Defaults"]) +
                       ";wait:20;shot:restore.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("modal_restore", dir + "/restore.png");
}

// The home pages of consoles with memory cards (grown, and tall beside
// four seats) and Transfer Paks.
TEST(LauncherWindowProbe, MemoryCardAndPakShots) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_cards");
    const struct {
        const char* shot;
        const char* env;
    } cases[] = {
        {"home_psx", "PROBE_CONSOLE=psx"},
        {"home_psx_tall", "PROBE_CONSOLE=psx PROBE_MULTITAP=1"},
        {"home_n64", "PROBE_CONSOLE=n64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        ProbeRun r = probe(dir, std::string(c.env) + " ZEP_SCRIPT='wait:3;shot:" + c.shot + ".png;quit'");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        expect_shot(c.shot, dir + "/" + c.shot + ".png");
    }
}

// The settings page stacked in one column at 700 px wide, and the DISPLAY
// section of a host with the PlayStation's display options, checked by eye
// once and pinned (the 1100-px two-column page is the "settings" shot).
TEST(LauncherWindowProbe, SettingsShotsStackedAndExtendedDisplay) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_settings_shots");
    ProbeRun r = probe(dir, "ZEP_SCRIPT='wait:2;size:700x880;view:settings;wait:4;shot:narrow.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("settings_700", dir + "/narrow.png");
    r = probe(dir, "PROBE_CONSOLE=psx PROBE_PSX_DISPLAY=1 ZEP_SCRIPT='wait:2;view:settings;wait:4;shot:psx.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("settings_psx", dir + "/psx.png");
}

// The settings pages of a Game Boy Advance host needing a BIOS and offering
// the solar sensor (SYSTEM and SOLAR SENSOR on the right, HOTKEYS across the
// bottom) and of a four-player PlayStation host needing a BIOS (INPUT,
// SYSTEM and HOTKEYS on the right), checked by eye once and pinned.
TEST(LauncherWindowProbe, SettingsShotsOfTheSmallerSections) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_sections_shots");
    ProbeRun r = probe(dir, "PROBE_CONSOLE=gba PROBE_BIOS=1 PROBE_SOLAR=1 PROBE_OUT=probes.txt "
                            "ZEP_SCRIPT='wait:2;size:1100x1300;view:settings;wait:6;shot:gba.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto rects = read_probes(dir + "/probes.txt");
    ASSERT_EQ(rects.count("##solarfullsun"), 1u) << slurp(dir + "/probes.txt");
    ASSERT_EQ(rects.count("hotkey 0"), 1u);
    ASSERT_EQ(rects.count("Browse"), 1u);
    EXPECT_GT(rects["hotkey 0"].y0, rects["##solarfullsun"].y1);  // hotkeys below both columns
    expect_shot("settings_gba_sections", dir + "/gba.png");
    r = probe(dir, "PROBE_CONSOLE=psx PROBE_BIOS=1 PROBE_PLAYERS=4 PROBE_OUT=probes.txt "
                   "ZEP_SCRIPT='wait:2;size:1100x1300;view:settings;wait:6;shot:psx.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    rects = read_probes(dir + "/probes.txt");
    ASSERT_EQ(rects.count("Multitap"), 1u) << slurp(dir + "/probes.txt");
    ASSERT_EQ(rects.count("Use OpenBIOS"), 1u);
    ASSERT_EQ(rects.count("hotkey 0"), 1u);
    // The right column holds all three, one below the other.
    EXPECT_GT(rects["Use OpenBIOS"].y0, rects["Multitap"].y1);
    EXPECT_GT(rects["hotkey 0"].y0, rects["Use OpenBIOS"].y1);
    EXPECT_GT(rects["Multitap"].x0, 1100 / 2);
    EXPECT_GT(rects["hotkey 0"].x0, 1100 / 2);
    expect_shot("settings_psx_sections", dir + "/psx.png");
}

// The lobby list with a small lobby server attached (rooms, players online,
// server chat), checked by eye once and pinned.
TEST(LauncherWindowProbe, LobbyListShot) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_lobby");
    ProbeRun r = probe(dir, "PROBE_NETPLAY=1 PROBE_NETPLAY_LOBBY=1 ZEP_SCRIPT='wait:2;view:netplay;wait:4;"
                            "shot:lobby.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("lobby_online", dir + "/lobby.png");
}

// The lobby room of the host and of the guest, the host's seat-swap
// question, Lobby Settings and the guest's Lobby Mods over the test
// provider, checked by eye once and pinned. The modals' shots wait out the
// dimming fade.
TEST(LauncherWindowProbe, RoomShots) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_room");
    ModsRoot mods;
    const std::string with_mods = " PROBE_MODS='" + mods.root.string() + "'";
    const std::string host = "PROBE_NETPLAY=1 PROBE_NETPLAY_ROOM=host" + with_mods;
    const std::string guest = "PROBE_NETPLAY=1 PROBE_NETPLAY_ROOM=guest" + with_mods;
    auto page = rects_after(dir, host, "wait:3");
    ASSERT_EQ(page.count("room/settings"), 1u) << slurp(dir + "/probes.txt");
    ASSERT_EQ(page.count("##lobby_play"), 1u);
    ProbeRun r = probe(dir, host + " ZEP_SCRIPT='wait:3;shot:room_host.png;" + click_at(page["room/settings"]) +
                                ";wait:20;shot:room_settings.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("room_host", dir + "/room_host.png");
    expect_shot("room_settings", dir + "/room_settings.png");

    auto guest_page = rects_after(dir, guest, "wait:3");
    ASSERT_EQ(guest_page.count("room/mods"), 1u) << slurp(dir + "/probes.txt");
    EXPECT_EQ(guest_page.count("##lobby_play"), 0u);
    r = probe(dir, guest + " ZEP_SCRIPT='wait:3;shot:room_guest.png;" + click_at(guest_page["room/mods"]) +
                       ";wait:20;shot:room_mods.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("room_guest", dir + "/room_guest.png");
    expect_shot("room_mods", dir + "/room_mods.png");

    r = probe(dir, "PROBE_NETPLAY=1 PROBE_NETPLAY_ROOM=host-swap ZEP_SCRIPT='wait:20;shot:room_swap.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("room_swap", dir + "/room_swap.png");
}

// Over the lobby list: the Host Lobby dialog of an online visit, the
// Automatch queue picker and the Match found offer, checked by eye once and
// pinned.
TEST(LauncherWindowProbe, OnlineDialogShots) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_room_entry");
    const std::string env = "PROBE_NETPLAY=1 PROBE_NETPLAY_LOBBY=1 PROBE_NETPLAY_AUTOMATCH=1";
    const std::string to_page = "wait:2;view:netplay;wait:4";
    auto page = rects_after(dir, env, to_page);
    ASSERT_TRUE(page.count("##np_host") && page.count("##np_automatch"));
    ProbeRun r = probe(dir, env + " PROBE_NETPLAY_SET='lan_address=192.168.1.20' ZEP_SCRIPT='" + to_page + ";" +
                                click_at(page["##np_host"]) + ";wait:4;shot:host.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("host_lobby_online", dir + "/host.png");
    r = probe(dir, env + " ZEP_SCRIPT='" + to_page + ";" + click_at(page["##np_automatch"]) +
                       ";wait:4;shot:automatch.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("automatch", dir + "/automatch.png");
    r = probe(dir, env + " PROBE_NETPLAY_SET='automatch_state=2' ZEP_SCRIPT='" + to_page +
                       ";shot:match_found.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("match_found", dir + "/match_found.png");

    // LAN: the mode chooser's LAN card leads to the lobby list in LAN mode.
    const std::string lan_env = "PROBE_NETPLAY=1 PROBE_NETPLAY_LOBBY=1 PROBE_NETPLAY_SET='lan_address=192.168.1.20'";
    auto mode = rects_after(dir, lan_env, "wait:2;view:netplay_mode;wait:3");
    ASSERT_EQ(mode.count("card/lan"), 1u);
    const std::string to_lan = "wait:2;view:netplay_mode;wait:3;" + click_at(mode["card/lan"]) + ";wait:4";
    auto lan = rects_after(dir, lan_env, to_lan);
    ASSERT_TRUE(lan.count("##np_host") && lan.count("Join Direct"));
    r = probe(dir, lan_env + " ZEP_SCRIPT='" + to_lan + ";" + click_at(lan["##np_host"]) +
                           ";wait:4;shot:host_lan.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("host_lobby_lan", dir + "/host_lan.png");
    r = probe(dir, lan_env + " ZEP_SCRIPT='" + to_lan + ";" + click_at(lan["Join Direct"]) +
                           ";wait:4;shot:join_direct.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("join_direct", dir + "/join_direct.png");
}

// The mode chooser, the sign-in page before and while it waits for the
// browser, the Player Name dialog signed out and signed in, and Network
// Settings over the lobby list, checked by eye once and pinned.
TEST(LauncherWindowProbe, NetplayModeSignInAndNameShots) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_signin");
    const std::string env = "PROBE_NETPLAY=1 PROBE_NETPLAY_LOBBY=1 PROBE_NETPLAY_SIGNIN=1 "
                            "PROBE_NETPLAY_SET='signin_offered=1;lobby_url=ws://lobby.example:8765/lobby'";
    const std::string to_mode = "wait:2;view:netplay_mode;wait:3";
    auto mode = rects_after(dir, env, to_mode);
    ASSERT_EQ(mode.count("card/online"), 1u);
    ASSERT_EQ(mode.count("##player_name"), 1u);
    const std::string to_signin = to_mode + ";" + click_at(mode["card/online"]) + ";wait:3";
    auto signin = rects_after(dir, env, to_signin);
    ASSERT_EQ(signin.count("signin.start"), 1u);
    ProbeRun r = probe(dir, env + " ZEP_SCRIPT='" + to_mode + ";shot:mode.png;" + to_signin + ";shot:signin.png;" +
                                click_at(signin["signin.start"]) + ";wait:3;shot:waiting.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("netplay_mode", dir + "/mode.png");
    expect_shot("signin", dir + "/signin.png");
    expect_shot("signin_waiting", dir + "/waiting.png");

    const std::string name_dialog = to_mode + ";" + click_at(mode["##player_name"]) + ";wait:20;shot:name.png;quit";
    r = probe(dir, env + " ZEP_SCRIPT='" + name_dialog + "'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("player_name_signed_out", dir + "/name.png");
    r = probe(dir, "PROBE_NETPLAY=1 PROBE_NETPLAY_LOBBY=1 PROBE_NETPLAY_SET='signin_offered=1;account_status=2;"
                   "account_handle=Ann;account_linked_name=ann#1' ZEP_SCRIPT='" + name_dialog + "'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("player_name_signed_in", dir + "/name.png");

    auto lobby = rects_after(dir, env, "wait:2;view:netplay;wait:4");
    ASSERT_EQ(lobby.count("Network Settings"), 1u);
    r = probe(dir, env + " ZEP_SCRIPT='wait:2;view:netplay;wait:4;" + click_at(lobby["Network Settings"]) +
                       ";wait:20;shot:network.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("network_settings", dir + "/network.png");
}

// The controller page of the NES host, and of a PlayStation host whose
// player 1 is on an SDL virtual pad, checked by eye once and pinned.
TEST(LauncherWindowProbe, ControllerPageShots) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_controller");
    ProbeRun r = probe(dir, "ZEP_SCRIPT='wait:3;view:controller;wait:3;shot:nes.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("controller_nes", dir + "/nes.png");

    r = probe(dir, "PROBE_CONSOLE=psx PROBE_VIRTUAL_PAD='Test Pad' "
                   "ZEP_SCRIPT='wait:3;view:controller;wait:3;shot:psx.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    if (r.out.find("virtual-pad=unavailable") != std::string::npos) GTEST_SKIP() << r.out;
    expect_shot("controller_psx_pad", dir + "/psx.png");
}

// The PlayStation keyboard grid with one key held by Cross and by Circle's
// alternate slot (both drawn in the warning colour), and the assist tools
// page with its shortcut rows, checked by eye once and pinned.
TEST(LauncherWindowProbe, KeyboardGridAndAssistPageShots) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_bindings");
    put_file(dir + "/keybinds.ini", "[player1]\ncross = J\ncircle = S, J\n");
    ProbeRun r = probe(dir, "PROBE_CONSOLE=psx PROBE_P1_KEYBOARD=1 PROBE_OUT=probes.txt "
                            "ZEP_SCRIPT='wait:3;view:controller;wait:3;shot:keys.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    auto rects = read_probes(dir + "/probes.txt");
    ASSERT_EQ(rects.count("bind key 6"), 1u) << slurp(dir + "/probes.txt");
    EXPECT_EQ(rects.count("bind alt 5"), 1u);
    EXPECT_EQ(rects.count("bind pad 6"), 0u);
    expect_shot("controller_psx_keys", dir + "/keys.png");

    r = probe(dir, "PROBE_ASSIST=1 PROBE_OUT=probes.txt "
                   "ZEP_SCRIPT='wait:3;view:assist_tools;wait:3;shot:assist.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    rects = read_probes(dir + "/probes.txt");
    EXPECT_EQ(rects.count("shortcut key 3"), 1u) << slurp(dir + "/probes.txt");
    EXPECT_EQ(rects.count("shortcut key 4"), 0u);
    EXPECT_EQ(rects.count("shortcut pad 1"), 1u);
    expect_shot("assist_tools", dir + "/assist.png");
}

// Without a desktop picker the home page's Browse opens the built-in
// browser in the frame's modal over the "*.nes" files of HOME; a file
// chosen there is what PLAY hands back. The buttons and listing of the
// modal (checked by eye once) are pinned; the folder line names a
// temporary path.
TEST(LauncherWindowProbe, BrowseFallsBackToTheBuiltInBrowserAndPlayTakesItsFile) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_browse");
    std::string games = dir + "/games";
    mkdir(games.c_str(), 0755);
    for (const char* f : {"b.nes", "a.nes", "notes.txt"}) put_file(games + "/" + f, std::string(16400, 'x'));
    const std::string env = "PROBE_NES_FILTER=1 HOME='" + games + "'";
    auto home = rects_after(dir, env, "wait:2");
    ASSERT_EQ(home.count("Browse"), 1u);
    const std::string browse = click_at(home["Browse"]);
    auto modal = rects_after(dir, env, "wait:2;" + browse + ";wait:3");
    ASSERT_EQ(modal.count("b.nes"), 1u) << slurp(dir + "/probes.txt");
    EXPECT_EQ(modal.count("a.nes"), 1u);
    EXPECT_EQ(modal.count("notes.txt"), 0u);
    ASSERT_EQ(modal.count("builtin_picker_confirm"), 1u);
    ASSERT_EQ(modal.count("Up"), 1u);
    EXPECT_LT(modal["a.nes"].y0, modal["b.nes"].y0);

    ProbeRun r = probe(dir, env + " ZEP_SCRIPT='wait:2;" + browse + ";wait:3;shot:browser.png;" +
                                click_at(modal["b.nes"]) + ";wait:2;" + click_at(modal["builtin_picker_confirm"]) +
                                ";wait:3;" + click_at(home["##play"]) + ";wait:3'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("result=0 chosen=[" + games + "/b.nes]"), std::string::npos) << r.out << r.err;

    // From the Up button's row down to the name field (whose cursor blinks).
    ASSERT_EQ(modal.count("##builtin_picker_selected"), 1u);
    const Rect list = {modal["Up"].x0, modal["Up"].y0, modal["b.nes"].x1, modal["##builtin_picker_selected"].y0 - 1};
    Picture shot;
    ASSERT_TRUE(picture_load(dir + "/browser.png", &shot)) << dir << "/browser.png";
    Picture listing = picture_crop(shot, (int)list.x0, (int)list.y0, (int)list.x1, (int)list.y1);
    EXPECT_EQ(picture_check("builtin_browser_list", golden_picture("builtin_browser_list"), listing), "");
}

// The Mods page in the window: without a desktop picker, Install goes
// through the built-in browser over the .nesmod files of HOME and the
// package lands in the mods root; the Features view after the install and
// the Installed packages view (checked by eye once) are pinned.
TEST(LauncherWindowProbe, ModsPageInstallsThroughTheBuiltInBrowser) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_mods");
    std::string home = dir + "/home";
    mkdir(home.c_str(), 0755);
    ModsRoot mods;
    const std::string tables =
        feature_table("boost", "group = \"Gameplay\"\ndescription = \"Runs faster.\"\n") +
        "[[option]]\nfeature = \"boost\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 1\nmax = 9\n"
        "step = 2\ndefault = 3\n" +
        feature_table("clock", "group = \"Display\"\nexperimental = true\n");
    put_file(home + "/turbo.nesmod", zip_build({ZipItem("manifest.toml", bytes_of(manifest("turbo", "1.0", tables)))}));
    put_file(home + "/notes.txt", "x");
    const std::string env = "PROBE_MODS='" + mods.root.string() + "' HOME='" + home + "'";
    auto home_page = rects_after(dir, env, "wait:2");
    ASSERT_EQ(home_page.count("Mods"), 1u);
    const std::string to_mods = "wait:2;" + click_at(home_page["Mods"]) + ";wait:3";
    auto page = rects_after(dir, env, to_mods);
    ASSERT_EQ(page.count("Install .nesmod"), 1u) << slurp(dir + "/probes.txt");
    ASSERT_EQ(page.count("No mod features installed."), 1u);
    const std::string to_browser = to_mods + ";" + click_at(page["Install .nesmod"]) + ";wait:3";
    auto modal = rects_after(dir, env, to_browser);
    ASSERT_EQ(modal.count("turbo.nesmod"), 1u) << slurp(dir + "/probes.txt");
    EXPECT_EQ(modal.count("notes.txt"), 0u);
    const std::string installed = to_browser + ";" + click_at(modal["turbo.nesmod"]) + ";wait:2;" +
                                  click_at(modal["builtin_picker_confirm"]) + ";wait:3";
    auto after = rects_after(dir, env, installed);
    ASSERT_EQ(after.count("mods_status"), 1u) << slurp(dir + "/probes.txt");
    ASSERT_EQ(after.count("Installed packages"), 1u);
    EXPECT_TRUE(std::filesystem::exists(mods.root / "packages" / "turbo" / "1.0" / "manifest.toml"));

    // Again from an empty mods root, with the shots.
    std::filesystem::remove_all(mods.root);
    std::filesystem::create_directories(mods.root);

    ProbeRun r = probe(dir, env + " ZEP_SCRIPT='" + installed + ";wait:3;shot:mods_features.png;" +
                                click_at(after["Installed packages"]) + ";wait:3;shot:mods_packages.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("mods_features", dir + "/mods_features.png");
    expect_shot("mods_packages", dir + "/mods_packages.png");
}

// Keyboard alone, from the home page: the header's Mods button, Install
// with the file typed into the built-in browser, the feature switched on,
// its option ticked, and PLAY, which commits the choice to state.toml.
TEST(LauncherWindowProbe, ModsPageByKeyboardAlone) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_mods_keys");
    const std::string game = dir + "/game.nes";
    put_file(game, "NES\x1A\x01\x01" + std::string(10, '\0') + std::string(16384 + 8192, 'g'));
    std::string target, message;
    ASSERT_TRUE(mod_rom_identity(game, &target, &message)) << message;
    const std::string tables = feature_table("boost") +
                               "[[option]]\nfeature = \"boost\"\nid = \"fast\"\nlabel = \"Fast\"\n"
                               "type = \"boolean\"\ndefault = false\n";
    put_file(dir + "/turbo.nesmod",
             zip_build({ZipItem("manifest.toml", bytes_of(manifest("turbo", "1.0", tables, target)))}));
    ModsRoot mods;
    const std::string keys =
        // PLAY has the focus; up to the header, Mods.
        "wait:2;key:Up;wait:1;key:Up;wait:1;key:Right;wait:1;key:Space;wait:3;"
        // The page opens on its first control, the view choice; down to
        // Install, the file's name typed into the browser.
        "key:Down;wait:1;key:Left;wait:1;key:Space;wait:3;text:turbo.nesmod;wait:1;"
        "key:Return;wait:1;key:Down;wait:1;key:Space;wait:3;"
        // The list, whose rows the arrows reach: past the group header to the feature's switch.
        "key:Down;wait:1;key:Down;wait:1;key:Space;wait:1;"
        // Beside it the feature's row, and below that the detail's option.
        "key:Right;wait:1;key:Down;wait:1;key:Space;wait:1;"
        // Down to the footer, PLAY.
        "key:Down;wait:1;key:Space;wait:3";
    ProbeRun r = probe(dir, "PROBE_MODS='" + mods.root.string() + "' PROBE_MODS_TARGET=" + target +
                                " ZEP_SCRIPT='" + keys + "'",
                       game);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("result=0 chosen=[" + game + "]"), std::string::npos) << r.out << r.err;
    const std::string state = slurp((mods.root / "state.toml").string());
    EXPECT_NE(state.find("id = \"turbo\"\nversion = \"1.0\"\n"), std::string::npos) << state;
    EXPECT_NE(state.find("id = \"boost\"\nenabled = true\n"), std::string::npos) << state;
    EXPECT_NE(state.find("fast = \"true\"\n"), std::string::npos) << state;
}

// The NES home page at the window's first size and below the wide layout's
// 820 px, where the sections stack; both checked by eye once and pinned.
TEST(LauncherWindowProbe, HomeShotsWideAndStacked) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_home_shots");
    ProbeRun r = probe(dir, "PROBE_OUT=probes.txt ZEP_SCRIPT='size:1100x880;wait:3;shot:wide.png;size:700x600;wait:3;"
                            "shot:stacked.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("home", dir + "/wide.png");
    expect_shot("home_stacked", dir + "/stacked.png");
    auto rects = read_probes(dir + "/probes.txt");
    EXPECT_EQ(rects.count("dash_l"), 0u);
    ASSERT_EQ(rects.count("game"), 1u);
    ASSERT_EQ(rects.count("player0"), 1u);
    EXPECT_GT(rects["player0"].y0, rects["game"].y1);
}

// Hosts with build jobs: the wizard's toolchain screen, the PlayStation
// setup screen and the working screen of a held prepare job (checked by eye
// once and pinned); the wizard's Quit ends the visit with 1.
TEST(LauncherWindowProbe, SetupWizardShotsAndQuit) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_setup");
    ProbeRun r = probe(dir, "PROBE_JOBS=toolchain ZEP_SCRIPT='wait:20;shot:toolchain.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("setup_toolchain", dir + "/toolchain.png");

    const std::string psx = "PROBE_JOBS=setup PROBE_CONSOLE=psx";
    auto rects = rects_after(dir, psx, "wait:3");
    ASSERT_EQ(rects.count("setup_quit"), 1u) << slurp(dir + "/probes.txt");
    r = probe(dir, psx + " ZEP_SCRIPT='wait:20;shot:psx.png;" + click_at(rects["setup_quit"]) + ";wait:3'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("result=1 "), std::string::npos) << r.out;
    expect_shot("setup_psx", dir + "/psx.png");

    // A chosen game: its prepare job holds while the working screen shows.
    std::string rom(16 + 16384 + 8192, '\0');
    memcpy(&rom[0], "NES\x1A\x01\x01", 6);
    put_file(dir + "/game.nes", rom);
    const std::string held = "PROBE_JOBS=setup PROBE_GAME='" + dir + "/game.nes'";
    rects = rects_after(dir, held, "wait:3");
    ASSERT_EQ(rects.count("setup_prepare"), 1u) << slurp(dir + "/probes.txt");
    r = probe(dir, held + " ZEP_SCRIPT='wait:3;" + click_at(rects["setup_prepare"]) + ";wait:20;shot:working.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("setup_working", dir + "/working.png");
}
