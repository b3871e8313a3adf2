// Two real programs (build/cycrun) as two players meet them: each in a
// folder of its own, on an Xvfb server of its own and in a network namespace
// of its own (the host in the test's, 10.9.0.1; the guest in one the test
// makes, 10.9.0.2), the two joined by a veth pair. The host, started without
// an image (rom.cfg remembers it), ticks a mod's feature on the Mods page
// without pressing its PLAY, hosts a LAN room; the guest joins with Join
// Direct and the host presses PLAY. After some frames the guest leaves the
// match; both programs come back to the room (the host listens again, the
// guest is re-seated). The guest leaves the room, lands on the LAN list and
// closes its launcher; started again, it joins from that list, and the
// second match, between a program that has played and a fresh one, starts
// from the same boot digests on both sides; the host leaves it through its
// menu; both come back to the room once more, the guest's room saying that
// the host left. The guest closes its launcher; the host leaves the room
// and finds the feature still ticked on its Mods page and in
// mods/state.toml; every program ends with exit code 0.
// The scripts click where a first run of each program placed the items; the
// test reads the games' frames through each game's TCP command port. The
// guest leaves by that port's quit command; the host leaves as a player
// does, with keys pressed on its X display: the in-game menu, its "Leave
// match" row, and the confirmation that row shows in the warning colour.
#include "launcher_match_fixture.h"
#include "support/online/standin.h"
#include "support/picture_compare.h"
#include "support/xvfb_server.h"
#include "mods/romid.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr int kMatchFrames = 180;  // frames each match runs before a player leaves

bool menu_open(int ns_pid) {
    return ask_game(ns_pid, "{\"cmd\":\"state\",\"id\":3}").find("\"menu_open\":true") != std::string::npos;
}

// Pixels of the theme's warning colour (amber) in a PNG; -1 when it does not decode.
long warning_pixels(const std::string& png) {
    Picture p;
    if (!picture_load(png, &p)) return -1;
    long n = 0;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
        n += std::abs(p.rgb[i] - 245) < 24 && std::abs(p.rgb[i + 1] - 178) < 24 && std::abs(p.rgb[i + 2] - 60) < 24;
    return n;
}

// Pixels of the warning colour in a picture of what the host's game window
// presents (kept at png); -1 when no picture came within 10 s.
long shown_warning_pixels(std::vector<ChildProcess>& players, const std::string& png) {
    unlink(png.c_str());
    ask_game(0, "{\"cmd\":\"screenshot\",\"layer\":\"ui\",\"path\":\"" + png + "\",\"id\":4}");
    long n = -1;
    wait_until(players, [&] { return (n = warning_pixels(png)) >= 0; }, 10000);
    return n;
}

// The host leaves through the in-game menu with the keys one presses: the
// game window gets the X input focus, Escape opens the menu, the arrows and
// Enter reach System > Leave match, Enter arms it and Enter confirms. Each
// step waits for the state it leads to, so load only slows it down. Armed,
// the row must show in the warning colour (pictures kept in dir).
bool leave_through_menu(std::vector<ChildProcess>& players, const std::string& display, const std::string& dir,
                        std::string* why) {
    const std::string xdo = "DISPLAY=" + display + " timeout 20 xdotool ";
    const std::string focus = xdo + "search --sync --onlyvisible --name '^game$' windowfocus --sync > /dev/null 2>&1";
    if (run_shell(focus) != 0) {
        *why = "no game window to focus";
        return false;
    }
    // Escape toggles: sent again only while the menu is still closed. The
    // launcher's window may take the focus back while the game starts, so
    // each retry focuses the game window again.
    bool opened = false;
    for (int i = 0; i < 5 && !opened; i++) {
        if (i > 0) run_shell(focus);
        // Held for a few frames: the menu shortcut reads the keyboard state
        // once a frame, so a press and release inside one frame is not seen.
        run_shell(xdo + "keydown Escape sleep 0.3 keyup Escape");
        opened = wait_until(players, [] { return menu_open(0); }, 3000);
    }
    if (!opened) {
        *why = "Escape did not open the menu";
        return false;
    }
    // Category list: Display, Graphics, Audio, System; System's rows: Resume,
    // Leave match. Nothing else in the menu or the game's picture is amber.
    // One picture at a time: taking one holds the game's frame loop, and a
    // peer that hears nothing for 1.5 s ends the match.
    run_shell(xdo + "key Down Down Down Return Down Return");
    long armed = -1;
    for (int i = 0; i < 5 && armed < 400; i++) armed = shown_warning_pixels(players, dir + "/armed.png");
    if (armed < 400) {
        *why = "the armed row is not drawn in the warning colour (" + std::to_string(armed) + " pixels; " + dir +
               "/armed.png)";
        return false;
    }
    printf("menu leave: %ld warning-coloured pixels with the row armed\n", armed);
    // The second press within 3 s leaves; a press after that arms the row
    // again, so a retry presses twice.
    const char* presses[] = {"key Return", "key Return Return", "key Return Return"};
    for (const char* press : presses) {
        if (game_frame(0) < 0) return true;
        run_shell(xdo + press);
        if (wait_until(players, [] { return game_frame(0) < 0; }, 8000)) return true;
    }
    *why = "Enter on the armed row did not leave the match";
    return false;
}

// The SHA-256 of a file as sha256sum prints it; "" when that fails.
std::string file_sha256(const std::string& path) {
    std::string out;
    if (FILE* f = popen(("sha256sum '" + path + "'").c_str(), "r")) {
        char line[256] = "";
        if (fgets(line, sizeof line, f)) out.assign(line, strnlen(line, 64));
        pclose(f);
    }
    return out.size() == 64 ? out : std::string();
}

// Installs a package with one feature, off until chosen, for the image in
// a player's folder (mods/ beside the program); false when the image has no
// identity.
bool install_mod(const std::string& dir) {
    std::string identity, why;
    if (!mod_rom_identity(dir + "/game.nes", &identity, &why)) return false;
    const std::string package = dir + "/mods/packages/duo/1.0.0";
    if (run_shell("mkdir -p '" + package + "'") != 0) return false;
    std::ofstream(package + "/manifest.toml")
        << "format_version = 1\nid = \"duo\"\nversion = \"1.0.0\"\nname = \"Duo\"\n[[target]]\n"
           "game_id = \"bolt-runner-usa\"\nrom_crc32 = \""
        << identity << "\"\n[[feature]]\nid = \"glow\"\nname = \"Glow\"\n";
    return true;
}

}  // namespace

TEST(LauncherMatch, TwoProgramsPlayLeaveAndReturnToTheRoom) {
    if (!in_test_namespace()) GTEST_SKIP() << "makes a network namespace: runs inside netns_run.sh only";
    if (run_shell("command -v Xvfb nsenter unshare xdotool > /dev/null") != 0)
        GTEST_SKIP() << "Xvfb, nsenter, unshare or xdotool not installed";
    TwoPlayers two;
    ASSERT_TRUE(two.up());
    GuestNet& net = two.net;
    Player &host = two.host, &guest = two.guest;
    ASSERT_TRUE(install_mod(host.dir));

    // Where each program puts the items its scripts click.
    auto home = host.rects_after("wait:2");
    ASSERT_EQ(home.count("Mods"), 1u) << read_text_file(host.dir + "/probes.txt") << host.err();
    const std::string to_mods = "wait:2;" + probe_click_at(home["Mods"]) + ";wait:4";
    auto mods = host.rects_after(to_mods);
    ASSERT_EQ(mods.count("mod_enabled:0"), 1u) << read_text_file(host.dir + "/probes.txt") << host.err();
    ASSERT_EQ(mods.count("mod_on:0"), 0u) << "the feature starts off";
    const std::string tick = to_mods + ";" + probe_click_at(mods["mod_enabled:0"]) + ";wait:4";
    RoomPaths paths;
    ASSERT_TRUE(find_room_paths(host, guest, &paths));
    const std::string &lan = paths.lan, &in_room = paths.in_room;
    auto& room = paths.room;

    // The host presses PLAY until a match starts, in each of its first two
    // visits (the second after a wait that lets the guest leave and rejoin);
    // its third visit closes the launcher.
    std::string plays;
    for (int i = 0; i < 20; i++) plays += ";" + probe_click_at(room["##lobby_play"]) + ";wait:240";
    // The first visit ticks the feature before it hosts; the last one leaves
    // the room (once the guest has closed) and opens the Mods page.
    const std::string leave_then_mods = "wait:600;" + probe_click_at(room["Leave Lobby"]) +
                                        ";wait:60;view:dashboard;wait:4;" + probe_click_at(home["Mods"]) +
                                        ";wait:10;quit";
    const std::vector<std::string> host_scripts = {tick + ";" + in_room.substr(7) + ";wait:600" + plays,
                                                   "wait:900" + plays, leave_then_mods};
    std::vector<ChildProcess> players(3);  // the host, the guest, the guest started again
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(players[0].start(host.argv(host_scripts, true, true)));
    ASSERT_TRUE(udp_port_bound(7777, 120000)) << host.err();
    // The room is announced for what the remembered image is, not its file name.
    const std::string digest = file_sha256(host.dir + "/game.nes");
    ASSERT_FALSE(digest.empty());
    EXPECT_NE(host.err().find("nes_lobby: identity game=\"NES " + digest.substr(0, 12) + "\""), std::string::npos)
        << "the host announces the remembered image\n" << host.err();
    EXPECT_NE(host.err().find("rom_sha256=" + digest), std::string::npos) << host.err();

    // The guest sees the room in the list (same game and ROM).
    auto rows = guest.rects_after(lan + ";wait:120");
    ASSERT_EQ(rows.count("Join/0"), 1u) << "the guest does not list the host's room\n"
                                        << read_text_file(guest.dir + "/probes.txt") << guest.err();
    const std::string first = join_direct(paths);
    // After a match, Leave Lobby lands on the LAN list, where the guest
    // closes its launcher; started again, it joins the room from that list.
    const std::string leave_then_quit = "wait:120;" + probe_click_at(room["Leave Lobby"]) + ";wait:120;quit";
    const std::string again = lan + ";wait:120;" + probe_click_at(rows["Join/0"]) + ";wait:4000";
    ASSERT_TRUE(players[1].start(guest.argv({first, leave_then_quit}, true, true)));

    // Match 1: the guest leaves once both games ran some frames.
    const int guest_ns = net.holder.pid;
    ASSERT_TRUE(wait_until(players, [&] { return game_frame(0) >= kMatchFrames && game_frame(guest_ns) >= kMatchFrames; },
                           240000))
        << "no first match\n-- host\n" << host.err() << "\n-- guest\n" << guest.err();
    ASSERT_TRUE(leave_match(guest_ns));
    ASSERT_TRUE(wait_until(players, [&] { return game_frame(0) < 0 && game_frame(guest_ns) < 0; }, 60000))
        << "the games did not end\n-- host\n" << host.err() << "\n-- guest\n" << guest.err();

    // The guest closes on the LAN list; its program starts again.
    ASSERT_TRUE(wait_until(players, [&] { return players[1].pid < 0; }, 60000))
        << "the guest did not close\n-- guest\n" << guest.err();
    EXPECT_EQ(players[1].exit_status, 0) << guest.err();
    auto guest_list = read_probe_rects(guest.dir + "/probes.txt");
    EXPECT_EQ(guest_list.count("Join/0"), 1u) << "Leave Lobby after a match lands on the LAN list\n"
                                              << read_text_file(guest.dir + "/probes.txt");
    const std::string first_guest_err = guest.err();
    ASSERT_EQ(rename((guest.dir + "/err.txt").c_str(), (guest.dir + "/err_first.txt").c_str()), 0);
    ASSERT_TRUE(players[2].start(guest.argv({again, "wait:120;quit"}, true, true)));

    // Match 2 between the host that has played and the fresh guest; the host leaves it.
    ASSERT_TRUE(wait_until(players, [&] { return game_frame(0) >= kMatchFrames && game_frame(guest_ns) >= kMatchFrames; },
                           240000))
        << "no second match\n-- host\n" << host.err() << "\n-- guest\n" << guest.err();
    std::string why;
    ASSERT_TRUE(leave_through_menu(players, host.display, host.dir, &why))
        << why << "\n-- host\n" << host.err() << "\n-- guest\n" << guest.err();

    EXPECT_TRUE(finish_all(players, 180000)) << "both close with code 0\n-- host\n" << host.err() << "\n-- guest\n"
                                             << guest.err();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    printf("two programs, two matches: %lld s\n", static_cast<long long>(seconds.count()));
    printf("boot digests: host %s | %s; guest %s | %s\n", line_with(host.err(), "RB boot parts", false).c_str(),
           line_with(host.err(), "RB boot parts", true).c_str(), line_with(first_guest_err, "RB boot parts", true).c_str(),
           line_with(guest.err(), "RB boot parts", true).c_str());
    EXPECT_EQ(players[0].exit_status, 0);
    EXPECT_EQ(players[2].exit_status, 0);

    const std::string host_err = host.err(), guest_err = guest.err();
    EXPECT_GE(occurrences(host_err, "LAN rematch: listening on"), 2) << host_err;
    EXPECT_EQ(occurrences(first_guest_err, "LAN rematch: re-seated with the host"), 1) << first_guest_err;
    EXPECT_EQ(occurrences(guest_err, "LAN rematch: re-seated with the host"), 1) << guest_err;
    EXPECT_NE(host_err.find("peer gone (BYE"), std::string::npos) << "the guest left match 1\n" << host_err;
    // The host's second machine start booted what the fresh guest's first did.
    const std::string boot = "nes_netplay: RB boot parts ";
    EXPECT_EQ(occurrences(host_err, boot), 2) << host_err;
    EXPECT_EQ(occurrences(guest_err, boot), 1) << guest_err;
    EXPECT_EQ(line_with(host_err, boot, true), line_with(guest_err, boot, true));
    EXPECT_EQ(line_with(host_err, boot, false), line_with(host_err, boot, true)) << "the host's first and second start";
    EXPECT_EQ(line_with(first_guest_err, boot, true), line_with(guest_err, boot, true)) << "the guest's two programs";
    // The guest's last visit ended in the room, which says the host left.
    auto guest_last = read_probe_rects(guest.dir + "/probes.txt");
    EXPECT_EQ(guest_last.count("Leave Lobby"), 1u) << "the guest is not back in the room\n"
                                                   << read_text_file(guest.dir + "/probes.txt");
    EXPECT_EQ(guest_last.count("room/line:The other player left the match."), 1u)
        << read_text_file(guest.dir + "/probes.txt");
    // The feature ticked before hosting is still ticked after both matches.
    auto host_last = read_probe_rects(host.dir + "/probes.txt");
    EXPECT_EQ(host_last.count("mod_enabled:0"), 1u) << "the host's Mods page\n"
                                                    << read_text_file(host.dir + "/probes.txt");
    EXPECT_EQ(host_last.count("mod_on:0"), 1u) << "the feature is still ticked\n"
                                               << read_text_file(host.dir + "/probes.txt");
    const std::string state = read_text_file(host.dir + "/mods/state.toml");
    EXPECT_NE(state.find("id = \"glow\"\nenabled = true"), std::string::npos) << state;
}
