// The two-launcher fixture: each player's program (build/cycrun) in a
// folder of its own, on an Xvfb server of its own, the guest in a network
// namespace of its own joined to the test's by a veth pair (the host at
// 10.9.0.1, the guest at 10.9.0.2); the game windows' TCP command port, the
// scripts that walk to the LAN room, and polling the programs.
#pragma once
#include "support/tcp_client.h"
#include "support/online/standin.h"
#include "support/fixtures.h"
#include "support/netplay/child_process.h"
#include "support/probe_rects.h"
#include "support/temp_folder.h"
#include "support/xvfb_server.h"
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

constexpr int kTcpPort = 18123;    // each program's game window, in its own namespace

inline int occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
    return n;
}

// The guest's network namespace: a process holding it, the veth pair's far
// end inside it with 10.9.0.2, and loopback up.
struct GuestNet {
    ChildProcess holder;
    bool up() {
        if (!holder.start({"unshare", "-n", "sleep", "900"})) return false;
        const std::string mine = ns_of("self"), theirs = "/proc/" + std::to_string(holder.pid) + "/ns/net";
        bool apart = false;
        for (int i = 0; i < 200 && !apart; i++) {
            apart = !ns_of(std::to_string(holder.pid)).empty() && ns_of(std::to_string(holder.pid)) != mine;
            if (!apart) usleep(20000);
        }
        if (!apart) return false;
        const std::string pid = std::to_string(holder.pid);
        return run_shell("ip link del pv0 2>/dev/null; ip link add pv0 type veth peer name pv1 netns " + pid +
                         " && ip addr add 10.9.0.1/24 dev pv0 && ip link set pv0 up && "
                         "ip route add default via 10.9.0.2") == 0 &&
               run_shell("nsenter -t " + pid +
                         " -n sh -c 'ip link set lo up && ip addr add 10.9.0.2/24 dev pv1 && ip link set pv1 up && "
                         "ip route add default via 10.9.0.1'") == 0;
    }
    // The command line that runs `command` inside the namespace.
    std::string enter() const { return "nsenter -t " + std::to_string(holder.pid) + " -n "; }
    static std::string ns_of(const std::string& pid) {
        char link[128] = "";
        const std::string path = "/proc/" + pid + "/ns/net";
        const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
    }
};

// One player's program: its folder (the program, its assets, the image, its
// settings), its X display and, for the guest, its namespace.
struct Player {
    std::string dir, display, name, image_arg;
    const GuestNet* net = nullptr;

    void make(const std::string& player, const std::string& x_display, bool remembered) {
        name = player;
        display = x_display;
        dir = fresh_temp_dir(("match_" + player).c_str());
        mkdir((dir + "/nobin").c_str(), 0755);
        const std::string cmd = "ln '" CYCRUN_PATH "' '" + dir + "/cycrun' 2> /dev/null || cp '" CYCRUN_PATH "' '" +
                                dir + "/cycrun'; ln -s '" CYC_BINARY_DIR "/assets' '" + dir + "/assets'; cp '" +
                                asm_image_path("cpu_base") + "' '" + dir + "/game.nes'";
        EXPECT_EQ(run_shell(cmd), 0) << cmd;
        std::ofstream(dir + "/config.ini") << "[Launcher]\nSkipLauncher = 0\n[Netplay]\nPlayerName = " << player
                                           << "\n";
        if (remembered) std::ofstream(dir + "/rom.cfg") << dir << "/game.nes\n";
        else image_arg = "game.nes ";
    }
    // scripts[0] is the first launcher visit's, scripts[1] the second's, ...
    std::vector<std::string> argv(const std::vector<std::string>& scripts, bool probes, bool tcp) const {
        std::string env = "DISPLAY=" + display + " TMPDIR='" + dir + "' PATH='" + dir +
                          "/nobin' SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy";
        for (size_t i = 0; i < scripts.size(); i++)
            env += (i == 0 ? " ZEP_SCRIPT='" : " ZEP_SCRIPT_" + std::to_string(i + 1) + "='") + scripts[i] + "'";
        if (probes) env += " PROBE_OUT=probes.txt";
        const std::string args = image_arg + "--config config.ini" + (tcp ? " --tcp " + std::to_string(kTcpPort) : "");
        const std::string cmd = "cd '" + dir + "' && exec " + (net ? net->enter() : "") +
                                "env -u SDL_VIDEODRIVER -u XAUTHORITY " + env + " ./cycrun " + args + " 2> err.txt";
        return {"sh", "-c", cmd};
    }
    // Runs the program alone through one visit's script and returns the
    // rectangles of its last frame.
    std::map<std::string, ProbeRect> rects_after(const std::string& script) const {
        ChildProcess p;
        if (!p.start(argv({script + ";quit"}, true, false))) return {};
        EXPECT_EQ(p.finish(120000), 0) << p.output << read_text_file(dir + "/err.txt");
        return read_probe_rects(dir + "/probes.txt");
    }
    std::string err() const { return read_text_file(dir + "/err.txt"); }
};

// The two players: the guest's namespace, an X server for each and each
// one's folder (the host's image remembered by rom.cfg, the guest's named
// on its command line).
struct TwoPlayers {
    GuestNet net;
    XvfbServer host_x, guest_x;
    Player host, guest;
    // False (the failure reported) when a part did not come up.
    bool up() {
        if (!net.up()) {
            ADD_FAILURE() << "the guest's namespace and the veth pair";
            return false;
        }
        if (!host_x.start("2600x2000x24") || !guest_x.start("2600x2000x24", 20000, net.holder.pid)) {
            ADD_FAILURE() << "the X servers";
            return false;
        }
        host.make("Nia", host_x.display, true);
        guest.make("Bob", guest_x.display, false);
        guest.net = &net;
        return true;
    }
};

// One request to the game window's TCP port from the namespace of ns_pid
// (0: this one); its reply line, "" while no game window answers.
inline std::string ask_game(int ns_pid, const std::string& request) {
    std::string reply;
    std::thread ask([&] {
        if (ns_pid) {
            const int fd = open(("/proc/" + std::to_string(ns_pid) + "/ns/net").c_str(), O_RDONLY);
            const bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
            if (fd >= 0) close(fd);
            if (!entered) return;
        }
        TcpClient c;
        if (!c.connect_to(kTcpPort) || !c.send_text(request + "\n")) return;
        std::vector<std::string> lines = c.lines(1, [] { usleep(5000); }, 2000);
        if (!lines.empty()) reply = lines[0];
    });
    ask.join();
    return reply;
}

// The game window's frame counter; -1 while no game window answers.
inline long game_frame(int ns_pid) {
    const std::string reply = ask_game(ns_pid, "{\"cmd\":\"ping\",\"id\":1}");
    const size_t at = reply.find("\"frame\":");
    return at == std::string::npos ? -1 : atol(reply.c_str() + at + 8);
}

// Closes the game window: the player leaves the match.
inline bool leave_match(int ns_pid) { return !ask_game(ns_pid, "{\"cmd\":\"quit\",\"id\":2}").empty(); }

// The first or last line that holds `needle`, from it to the line's end
// ("" when none).
inline std::string line_with(const std::string& text, const std::string& needle, bool last) {
    const size_t at = last ? text.rfind(needle) : text.find(needle);
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
}

// Polls every 100 ms (reading the children's outputs) until pred holds or
// limit_ms passes.
inline bool wait_until(std::vector<ChildProcess>& players, const std::function<bool()>& pred, int limit_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < end) {
        for (ChildProcess& p : players) p.step();
        if (pred()) return true;
        usleep(100000);
    }
    return false;
}

inline bool udp_port_bound(int port, int limit_ms) {
    char needle[16];
    snprintf(needle, sizeof needle, ":%04X ", port);
    for (int waited = 0; waited < limit_ms; waited += 50) {
        if (read_text_file("/proc/net/udp").find(needle) != std::string::npos) return true;
        usleep(50000);
    }
    return false;
}

// The scripts that walk each program to the LAN room and the rectangles
// of the room's items, from one first run of each program alone.
struct RoomPaths {
    std::string lan, in_room, direct_open;  // scripts from the home page
    std::map<std::string, ProbeRect> list, room, direct;
};

inline bool find_room_paths(const Player& host, const Player& guest, RoomPaths* out) {
    RoomPaths& r = *out;
    const std::string to_lan = "wait:2;view:netplay_mode;wait:3";
    auto mode = host.rects_after(to_lan);
    EXPECT_EQ(mode.count("card/lan"), 1u) << read_text_file(host.dir + "/probes.txt") << host.err();
    if (!mode.count("card/lan")) return false;
    r.lan = to_lan + ";" + probe_click_at(mode["card/lan"]) + ";wait:4";
    r.list = host.rects_after(r.lan);
    EXPECT_TRUE(r.list.count("##np_host") && r.list.count("Join Direct")) << read_text_file(host.dir + "/probes.txt");
    if (!r.list.count("##np_host") || !r.list.count("Join Direct")) return false;
    const std::string hosting = r.lan + ";" + probe_click_at(r.list["##np_host"]) + ";wait:4";
    auto dialog = host.rects_after(hosting);
    EXPECT_EQ(dialog.count("host.create"), 1u) << read_text_file(host.dir + "/probes.txt");
    if (!dialog.count("host.create")) return false;
    r.in_room = hosting + ";" + probe_click_at(dialog["host.create"]) + ";wait:6";
    r.room = host.rects_after(r.in_room);
    EXPECT_TRUE(r.room.count("##lobby_play") && r.room.count("Leave Lobby")) << read_text_file(host.dir + "/probes.txt");
    if (!r.room.count("##lobby_play") || !r.room.count("Leave Lobby")) return false;
    r.direct_open = r.lan + ";" + probe_click_at(r.list["Join Direct"]) + ";wait:4";
    r.direct = guest.rects_after(r.direct_open);
    EXPECT_TRUE(r.direct.count("direct.host_ip") && r.direct.count("direct.join"))
        << read_text_file(guest.dir + "/probes.txt");
    return r.direct.count("direct.host_ip") && r.direct.count("direct.join");
}

// The guest's script that joins the host at 10.9.0.1 with Join Direct, then
// waits in the room for the match.
inline std::string join_direct(const RoomPaths& r) {
    std::string clear;
    for (int i = 0; i < 16; i++) clear += ";key:backspace";
    return r.direct_open + ";" + probe_click_at(r.direct.at("direct.host_ip")) + clear + ";text:10.9.0.1;wait:2;" +
           probe_click_at(r.direct.at("direct.join")) + ";wait:4000";
}
