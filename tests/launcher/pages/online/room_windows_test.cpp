// Two launcher windows, each the window probe on the real netplay provider
// on an Xvfb server and in a folder of its own, inside the test's network
// namespace with a veth address (10.9.0.1): one hosts a LAN room, the other
// joins it with Join Direct; both chat, the host presses PLAY, and both
// visits end with the same session. The guest starts once the host listens.
// The scripts click where a first run of each window placed the items.
#include "veth_players.h"
#include "support/fixtures.h"
#include "support/netplay/child_process.h"
#include "support/probe_rects.h"
#include "support/temp_folder.h"
#include "support/xvfb_server.h"
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The command line of the probe in dir on the X display, as the player name.
std::vector<std::string> probe_argv(const std::string& dir, const std::string& display, const std::string& name,
                                    const std::string& script, bool probes) {
    mkdir((dir + "/nobin").c_str(), 0755);
    const std::string cmd = "cd '" + dir + "' && exec env -u SDL_VIDEODRIVER -u XAUTHORITY DISPLAY=" + display +
                            " TMPDIR='" + dir + "' PATH='" + dir +
                            "/nobin' SDL_RENDER_DRIVER=software PROBE_NETPLAY_REAL=" + name +
                            (probes ? " PROBE_OUT=probes.txt" : "") + " ZEP_SCRIPT='" + script + "' '" LAUNCHER_PROBE
                            "' 2> err.txt";
    return {"sh", "-c", cmd};
}

// Runs the probe alone and returns the rectangles of its last frame.
std::map<std::string, ProbeRect> rects_after(const std::string& dir, const std::string& display,
                                             const std::string& name, const std::string& script) {
    ChildProcess p;
    if (!p.start(probe_argv(dir, display, name, script + ";quit", true))) return {};
    EXPECT_EQ(p.finish(120000), 0) << p.output << read_text_file(dir + "/err.txt");
    return read_probe_rects(dir + "/probes.txt");
}

// True once a UDP socket of this namespace is bound to port (bounded wait).
bool udp_port_bound(int port, int limit_ms) {
    char needle[16];
    snprintf(needle, sizeof(needle), ":%04X ", port);
    for (int waited = 0; waited < limit_ms; waited += 50) {
        if (read_text_file("/proc/net/udp").find(needle) != std::string::npos) return true;
        usleep(50000);
    }
    return false;
}

std::string line_of(const std::string& output, const std::string& key) {
    const size_t at = output.find(key);
    return at == std::string::npos ? "" : output.substr(at, output.find('\n', at) - at);
}

}  // namespace

TEST(RoomWindowsRealProvider, LanHostAndJoinDirectGuestPlay) {
    if (!in_test_namespace()) GTEST_SKIP() << "adds a veth pair: runs inside netns_run.sh only";
    if (system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb not installed";
    ASSERT_TRUE(veth_up());
    XvfbServer host_x, guest_x;
    ASSERT_TRUE(host_x.start("2600x2000x24") && guest_x.start("2600x2000x24"));
    const std::string host_dir = fresh_temp_dir("room_window_host"), guest_dir = fresh_temp_dir("room_window_guest");

    // Where each window puts the items its script clicks.
    const std::string to_lan = "wait:2;view:netplay_mode;wait:3";
    auto mode = rects_after(host_dir, host_x.display, "Nia", to_lan);
    ASSERT_EQ(mode.count("card/lan"), 1u) << read_text_file(host_dir + "/probes.txt");
    const std::string lan = to_lan + ";" + probe_click_at(mode["card/lan"]) + ";wait:4";
    auto list = rects_after(host_dir, host_x.display, "Nia", lan);
    ASSERT_TRUE(list.count("##np_host") && list.count("Join Direct")) << read_text_file(host_dir + "/probes.txt");
    const std::string hosting = lan + ";" + probe_click_at(list["##np_host"]) + ";wait:4";
    auto dialog = rects_after(host_dir, host_x.display, "Nia", hosting);
    ASSERT_EQ(dialog.count("host.create"), 1u) << read_text_file(host_dir + "/probes.txt");
    const std::string in_room = hosting + ";" + probe_click_at(dialog["host.create"]) + ";wait:6";
    auto room = rects_after(host_dir, host_x.display, "Nia", in_room);
    ASSERT_TRUE(room.count("lobby_chat/##chat_edit") && room.count("##lobby_play")) << read_text_file(host_dir + "/probes.txt");
    const std::string joining = lan + ";" + probe_click_at(list["Join Direct"]) + ";wait:4";
    auto direct = rects_after(guest_dir, guest_x.display, "Bob", joining);
    ASSERT_TRUE(direct.count("direct.host_ip") && direct.count("direct.join")) << read_text_file(guest_dir + "/probes.txt");

    // The host chats once the guest is in, then presses PLAY until it starts;
    // the guest joins at 10.9.0.1, chats, and waits for the launch.
    std::string host_script = in_room + ";wait:300;" + probe_click_at(room["lobby_chat/##chat_edit"]) +
                              ";text:hello from Nia;wait:2;key:return;wait:120";
    for (int i = 0; i < 10; i++) host_script += ";" + probe_click_at(room["##lobby_play"]) + ";wait:60";
    // The Host IP field comes filled with this machine's loopback address.
    std::string clear;
    for (int i = 0; i < 16; i++) clear += ";key:backspace";
    const std::string guest_script = joining + ";" + probe_click_at(direct["direct.host_ip"]) + clear +
                                     ";text:10.9.0.1;wait:2;" +
                                     probe_click_at(direct["direct.join"]) + ";wait:90;" +
                                     probe_click_at(room["lobby_chat/##chat_edit"]) +
                                     ";text:hello from Bob;wait:2;key:return;wait:3000";
    std::vector<ChildProcess> players(2);
    ASSERT_TRUE(players[0].start(probe_argv(host_dir, host_x.display, "Nia", host_script, false)));
    // The guest starts once the host listens, so its Join Direct finds the room.
    ASSERT_TRUE(udp_port_bound(7777, 120000)) << read_text_file(host_dir + "/err.txt");
    ASSERT_TRUE(players[1].start(probe_argv(guest_dir, guest_x.display, "Bob", guest_script, false)));
    EXPECT_TRUE(finish_all(players, 200000)) << players[0].output << "\n--\n" << players[1].output << "\n-- host\n"
                                             << read_text_file(host_dir + "/err.txt") << "\n-- guest\n"
                                             << read_text_file(guest_dir + "/err.txt");
    const std::string& host = players[0].output;
    const std::string& guest = players[1].output;
    for (const std::string* out : {&host, &guest}) {
        EXPECT_NE(out->find("result=0"), std::string::npos) << "the visit ends with play\n" << *out;
        EXPECT_NE(out->find("lobby=1"), std::string::npos) << "a filled launch record\n" << *out;
        EXPECT_NE(out->find("room-seated=2"), std::string::npos) << *out;
    }
    const std::string session = line_of(host, "session=");
    EXPECT_NE(session, "session=0") << host;
    EXPECT_EQ(line_of(guest, "session="), session) << host << "\n--\n" << guest;
    EXPECT_NE(host.find("chat: Bob: hello from Bob"), std::string::npos) << host;
    EXPECT_NE(guest.find("chat: Nia: hello from Nia"), std::string::npos) << guest;
}
