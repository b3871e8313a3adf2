// The launcher's idle cost under the current display (run it under
// xvfb-run): the share of one core the program takes on an idle home page,
// and seated in an idle LAN room with a peer (a headless lobby self-test
// host on 127.0.0.1:7777 that waits for a third player, so it never starts),
// each over 5 s once the page settled. The room is the launcher's own: its
// page is read before and after measuring, printed, and the run fails when
// the launcher is not seated there with two players. The program is
// build/cycrun, or the one named as the first argument (to compare builds).
#include "support/probe_rects.h"
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string g_program = CYCRUN_PATH;

int run(const std::string& cmd) { return system(cmd.c_str()); }

// One player's folder: the program, its assets, the image and its settings.
std::string make_folder(const std::string& root, const std::string& name) {
    const std::string dir = root + "/" + name;
    run("mkdir -p '" + dir + "' && cp '" + g_program + "' '" + dir + "/cycrun' && ln -s '" CYC_BINARY_DIR
        "/assets' '" + dir + "/assets' && cp '" CYC_ASM_DIR "/cpu_base.nes' '" + dir + "/game.nes'");
    std::ofstream(dir + "/config.ini") << "[Launcher]\nSkipLauncher = 0\n[Netplay]\nPlayerName = " << name << "\n";
    std::ofstream(dir + "/rom.cfg") << dir << "/game.nes\n";
    return dir;
}

// Starts the program in its folder with the given environment and arguments.
pid_t start(const std::string& dir, const std::string& env, const std::string& args) {
    const std::string cmd = "cd '" + dir + "' && exec env SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy " + env +
                            " ./cycrun " + args + " > out.txt 2> err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100; i++) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(20000);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// User and system seconds of a running process.
double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    unsigned long utime = 0, stime = 0;
    // Fields after the name: state is the 3rd field; utime and stime the 14th and 15th.
    if (sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0;
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// The share of a core the program's process took over `seconds`.
double core_share(pid_t shell, double seconds) {
    // The shell exec'd the program: same pid.
    const double a = cpu_seconds(shell);
    sleep_s(seconds);
    return 100.0 * (cpu_seconds(shell) - a) / seconds;
}

// The rectangles of the program's last frame after a script.
std::map<std::string, ProbeRect> rects_after(const std::string& dir, const std::string& script) {
    pid_t p = start(dir, "PROBE_OUT=probes.txt ZEP_SCRIPT='" + script + ";quit'", "--config config.ini");
    int status = 0;
    for (int i = 0; i < 3000 && waitpid(p, &status, WNOHANG) == 0; i++) usleep(20000);
    stop(p);
    return read_probe_rects(dir + "/probes.txt");
}

// What the launcher's room page showed in the frame its probes hold.
struct RoomState {
    bool found = false;    // the probes file was there
    bool in_room = false;  // the room page (its Leave Lobby button)
    int seated = 0;        // player rows with a name
    std::string line;      // the room's status line, if any
};

RoomState room_state(const std::string& probes) {
    RoomState st;
    std::ifstream f(probes);
    st.found = f.good();
    const auto rects = read_probe_rects(probes);
    st.in_room = rects.count("Leave Lobby") != 0;
    for (int seat = 1; seat <= 8; seat++) st.seated += (int)rects.count("P" + std::to_string(seat) + "/name");
    for (const auto& r : rects)
        if (r.first.rfind("room/line:", 0) == 0) st.line = r.first.substr(10);
    return st;
}

bool seated_with_peer(const RoomState& st) { return st.in_room && st.seated == 2; }

void print_room(const char* when, const RoomState& st) {
    if (!st.found) printf("room %s: no page state written\n", when);
    else if (!st.in_room) printf("room %s: not in a room\n", when);
    else printf("room %s: in the room, %d player(s) seated%s%s\n", when, st.seated, st.line.empty() ? "" : ", line: ",
                st.line.c_str());
}

// Waits up to `seconds` for a file to exist.
bool wait_for_file(const std::string& path, double seconds) {
    for (int i = 0; i < (int)(seconds * 10); i++) {
        if (access(path.c_str(), F_OK) == 0) return true;
        sleep_s(0.1);
    }
    return access(path.c_str(), F_OK) == 0;
}

std::string tail_of(const std::string& path, size_t bytes) {
    std::ifstream f(path);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_program = argv[1];
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "no DISPLAY: run under xvfb-run\n");
        return 2;
    }
    char root_template[] = "/tmp/bench_idle_XXXXXX";
    const char* tmp = getenv("TMPDIR");
    std::string root = tmp && *tmp ? std::string(tmp) + "/bench_idle_XXXXXX" : root_template;
    if (!mkdtemp(&root[0])) return 1;
    printf("program: %s\n", g_program.c_str());

    // The home page, untouched.
    const std::string home = make_folder(root, "Home");
    pid_t p = start(home, "", "--config config.ini");
    sleep_s(4);
    printf("idle home page:           %5.1f%% of a core\n", core_share(p, 5));
    stop(p);

    // The room: the launcher joins the self-test host by Join Direct.
    const std::string host_dir = make_folder(root, "Host");
    const std::string guest = make_folder(root, "Bob");
    const std::string to_lan = "wait:2;view:netplay_mode;wait:3";
    auto mode = rects_after(guest, to_lan);
    const std::string lan = to_lan + ";" + probe_click_at(mode["card/lan"]) + ";wait:4";
    auto list = rects_after(guest, lan);
    const std::string direct_open = lan + ";" + probe_click_at(list["Join Direct"]) + ";wait:4";
    auto direct = rects_after(guest, direct_open);
    if (!direct.count("direct.host_ip") || !direct.count("direct.join")) {
        fprintf(stderr, "the Join Direct dialog was not found\n");
        run("rm -rf '" + root + "'");
        return 1;
    }
    std::string clear;
    for (int i = 0; i < 16; i++) clear += ";key:backspace";
    // After the join the page's probes are written, then the script ends and
    // the window is left alone.
    const std::string join = direct_open + ";" + probe_click_at(direct["direct.host_ip"]) + clear +
                             ";text:127.0.0.1;wait:2;" + probe_click_at(direct["direct.join"]) +
                             ";wait:300;probes;idle";
    // A LAN room has two seats: a host waiting for three players never starts.
    pid_t host = start(host_dir,
                       "NES_LOBBY_SELFTEST=host NES_LOBBY_SELFTEST_LAN=1 NES_LOBBY_SELFTEST_LAN_PORT=7777 "
                       "NES_LOBBY_SELFTEST_SEATS=3 NES_LOBBY_SELFTEST_NAME=Nia",
                       "game.nes --headless --config config.ini");
    sleep_s(1);
    const std::string probes = guest + "/probes.txt";
    remove(probes.c_str());  // the script runs above left theirs
    p = start(guest, "PROBE_OUT=probes.txt ZEP_SCRIPT='" + join + "'", "--config config.ini");
    int rc = 0;
    const RoomState before = wait_for_file(probes, 60) ? room_state(probes) : RoomState{};
    print_room("before measuring", before);
    if (!seated_with_peer(before)) {
        printf("idle room, peer connected:  not measured (the launcher is not seated in a room with two players)\n");
        fprintf(stderr, "launcher log (end):\n%s\nhost log (end):\n%s\n", tail_of(guest + "/err.txt", 2000).c_str(),
                tail_of(host_dir + "/err.txt", 2000).c_str());
        rc = 1;
    } else {
        sleep_s(3);
        printf("idle room, peer connected: %5.1f%% of a core\n", core_share(p, 5));
    }
    // Closing writes the last frame's probes again: the room after measuring.
    remove(probes.c_str());
    stop(p);
    if (rc == 0) {
        const RoomState after = room_state(probes);
        print_room("after measuring", after);
        if (after.found && !seated_with_peer(after)) {
            printf("the launcher left the room while it was measured: the figure is not a room's\n");
            rc = 1;
        }
    }
    stop(host);
    if (getenv("BENCH_KEEP")) printf("kept: %s\n", root.c_str());
    else run("rm -rf '" + root + "'");
    return rc;
}
