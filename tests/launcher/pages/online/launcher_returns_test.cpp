// Two real programs in a LAN room play matches and come back to the room
// many times in a row, each program on an X server that stays up
// throughout: after every match both launchers open their windows again
// (the host listens again, the guest is re-seated), whichever side left
// the match. Before the second match the host's image is overwritten on
// disk (the same size, its times kept), before the third the guest's: the
// bytes each chose stay what their rooms and matches use, so every match
// starts, from the boot digests of the first. At the end the guest closes
// its launcher's window in the room (its seat is free at once, not after
// the host's silence limit), and the host's X server goes away under its
// launcher (it leaves the room, says so and exits with code 2).
#include "launcher_match_fixture.h"
#include "window_close.h"
#include "support/xvfb_server.h"
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kFrames = 60;  // frames each match runs before a player leaves

// Changes one byte of the image where it holds padding (a run of one
// value), in place: the same size, the same access and modification times.
bool overwrite_keeping_times(const std::string& path) {
    struct stat before;
    if (stat(path.c_str(), &before) != 0) return false;
    std::string bytes = read_text_file(path);
    size_t at = 0;
    for (size_t i = 16; i + 32 <= bytes.size() && !at; i++)
        if (bytes.find_first_not_of(bytes[i], i) >= i + 32) at = i + 16;
    if (!at) return false;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(at));
        f.write(&bytes[at], 1);
        if (!f) return false;
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// How many different lines start with `needle` in text.
size_t distinct_lines(const std::string& text, const std::string& needle) {
    std::set<std::string> lines;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        lines.insert(text.substr(at, text.find('\n', at) - at));
    return lines.size();
}

// The room file's guest name line ("" when the seat is free or no file).
std::string registry_guest(const std::string& dir) {
    std::istringstream text(read_text_file(dir + "/netplay_lan_lobby.txt"));
    std::string line;
    for (int i = 0; i < 7 && std::getline(text, line); i++) {
    }
    return text ? line : std::string();
}

void play_returns(int matches) {
    if (!in_test_namespace()) GTEST_SKIP() << "makes a network namespace: runs inside netns_run.sh only";
    if (run_shell("command -v Xvfb nsenter unshare > /dev/null") != 0)
        GTEST_SKIP() << "Xvfb, nsenter or unshare not installed";
    TwoPlayers two;
    ASSERT_TRUE(two.up());
    Player &host = two.host, &guest = two.guest;
    RoomPaths paths;
    ASSERT_TRUE(find_room_paths(host, guest, &paths));

    // The host presses PLAY until a match starts in each visit but the last;
    // the guest waits in the room. The last visits stay open ("idle").
    const std::string play = ";" + probe_click_at(paths.room["##lobby_play"]);
    std::string first_plays, plays;
    for (int i = 0; i < 20; i++) first_plays += play + ";wait:240";
    for (int i = 0; i < 30; i++) plays += play + ";wait:120";
    std::vector<std::string> host_scripts = {paths.in_room + ";wait:120" + first_plays};
    std::vector<std::string> guest_scripts = {join_direct(paths)};
    for (int k = 2; k <= matches; k++) {
        host_scripts.push_back("wait:30" + plays);
        guest_scripts.push_back("wait:4000");
    }
    host_scripts.push_back("wait:30;idle");
    guest_scripts.push_back("wait:30;idle");

    std::vector<ChildProcess> players(2);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(players[0].start(host.argv(host_scripts, true, true)));
    ASSERT_TRUE(udp_port_bound(7777, 120000)) << host.err();
    ASSERT_TRUE(players[1].start(guest.argv(guest_scripts, true, true)));
    const int guest_ns = two.net.holder.pid;
    auto both_say = [&] { return "\n-- host\n" + host.err() + "\n-- guest\n" + guest.err(); };
    const std::string boot = "nes_netplay: RB boot parts ";

    for (int k = 1; k <= matches; k++) {
        ASSERT_TRUE(wait_until(players, [&] { return game_frame(0) >= kFrames && game_frame(guest_ns) >= kFrames; },
                               180000))
            << "no match " << k << both_say();
        // The side that leaves alternates: the guest, then the host, ...
        ASSERT_TRUE(leave_match(k % 2 ? guest_ns : 0)) << "match " << k;
        ASSERT_TRUE(wait_until(players, [&] { return game_frame(0) < 0 && game_frame(guest_ns) < 0; }, 60000))
            << "match " << k << " did not end" << both_say();
        // Both launchers are back: the host listens again, the guest is re-seated.
        ASSERT_TRUE(wait_until(players,
                               [&] {
                                   return occurrences(host.err(), "LAN rematch: listening on") >= k &&
                                          occurrences(guest.err(), "LAN rematch: re-seated with the host") >= k;
                               },
                               60000))
            << "return " << k << " did not reach the room" << both_say();
        ASSERT_TRUE(players[0].pid > 0 && players[1].pid > 0) << "a launcher quit after match " << k << both_say();
        // The rooms and the matches know each program's image by the bytes it chose.
        const std::string fingerprint = "qnet_lobby: rom fingerprint ";
        EXPECT_EQ(distinct_lines(host.err(), fingerprint), 1u) << "return " << k;
        EXPECT_EQ(distinct_lines(guest.err(), fingerprint), 1u) << "return " << k;
        if (k == 1) ASSERT_TRUE(overwrite_keeping_times(host.dir + "/game.nes"));
        if (k == 2) ASSERT_TRUE(overwrite_keeping_times(guest.dir + "/game.nes"));
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    printf("%d matches and returns in a row: %lld s\n", matches, static_cast<long long>(seconds.count()));

    const std::string host_err = host.err(), guest_err = guest.err();
    for (const std::string* err : {&host_err, &guest_err}) {
        EXPECT_EQ(err->find("cannot open the launcher window"), std::string::npos) << *err;
        EXPECT_EQ(err->find("Cannot start"), std::string::npos) << *err;
        EXPECT_EQ(occurrences(*err, boot), matches) << *err;
        EXPECT_EQ(line_with(*err, boot, false), line_with(*err, boot, true)) << "every match boots the first's bytes";
    }
    EXPECT_EQ(line_with(host_err, boot, true), line_with(guest_err, boot, true));
    EXPECT_EQ(host_err.find("refused the guest back"), std::string::npos) << host_err;

    // The guest closes its window in the room: its seat is free at once.
    ASSERT_EQ(registry_guest(host.dir), "Bob");
    ASSERT_EQ(ask_windows_to_close(guest.display, " - Launcher", guest_ns), 1) << "the guest's launcher window";
    ASSERT_TRUE(wait_until(players, [&] { return players[1].pid < 0; }, 30000)) << both_say();
    EXPECT_EQ(players[1].exit_status, 0) << guest.err();
    EXPECT_TRUE(wait_until(players, [&] { return registry_guest(host.dir).empty(); }, 20000)) << host.err();
    EXPECT_EQ(host.err().find("the guest stopped answering"), std::string::npos)
        << "the host learnt it from silence\n" << host.err();

    // The host's display goes away under its launcher in the room.
    two.host_x.stop();
    EXPECT_TRUE(wait_until(players, [&] { return players[0].pid < 0; }, 30000)) << host.err();
    EXPECT_EQ(players[0].exit_status, 2) << host.err();
    EXPECT_NE(host.err().find("went away; leaving any room and ending."), std::string::npos) << host.err();
    EXPECT_EQ(read_text_file(host.dir + "/netplay_lan_lobby.txt").find("10.9.0.1"), std::string::npos)
        << "the room is still announced\n" << read_text_file(host.dir + "/netplay_lan_lobby.txt");
}

}  // namespace

TEST(LauncherMatch, ReturnsInARowOpenTheLauncherEveryTime) { play_returns(3); }

TEST(LauncherMatchSoak, FortyReturnsInARowOpenTheLauncherEveryTime) { play_returns(40); }
