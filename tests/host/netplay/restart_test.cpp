// One process, several machine starts: this test program plays a whole
// match in-process through the window (the guest, an input script's cheats
// loaded, against a fresh copy of itself as the host); then a plain offline
// run whose saved state must equal a fresh copy's; an offline run with
// scripted pads and cheats, audio output and the trace hash; and a second
// match as the headless host against another fresh copy. Both matches end
// equal, and each start boots what its fresh peer boots, part by part.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "host/entry/cli.h"
#include "platform/fs.h"
#include "support/cli_run.h"
#include "support/nes_match_fixture.h"

namespace {

// Set in the copies the test starts: the host's arguments, one a line.
constexpr char kPeerArgs[] = "NES_FRESH_PEER_ARGS";
constexpr int kTicks = 240;

std::string self_exe() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The four boot digests a start prints ("master", "cpu_wram", "ppu",
// "apu_io_mods"); empty strings when the line is missing.
std::vector<std::string> boot_parts(const std::string& out) {
    const std::string line = nes_match_line(out, "nes_netplay: RB boot parts ");
    std::vector<std::string> parts;
    for (const char* name : {"master", "cpu_wram", "ppu", "apu_io_mods"}) parts.push_back(nes_match_field(line, name));
    return parts;
}

void expect_same_boot(const std::string& a, const std::string& b, const char* what) {
    static const char* const names[] = {"master", "cpu_wram", "ppu", "apu_io_mods"};
    const std::vector<std::string> pa = boot_parts(a), pb = boot_parts(b);
    for (size_t i = 0; i < pa.size(); ++i) {
        EXPECT_FALSE(pa[i].empty()) << what << ": no boot line\n" << a;
        EXPECT_EQ(pa[i], pb[i]) << what << ": boot digest " << names[i];
    }
}

class MachineStart : public NesMatch {
protected:
    // What the host keeps beside its executable (settings, saves, mods)
    // goes to the test's folder.
    void SetUp() override {
        NesMatch::SetUp();
        plat_exe_path_override((dir + "/program/host").c_str());
    }
    void TearDown() override { plat_exe_path_override(nullptr); }
    // This program started again, running only the host with `host_args`.
    NesMatchPeer fresh(const std::vector<std::string>& host_args, NesMatchEnv env, const std::string& log) {
        std::string lines;
        for (const std::string& a : host_args) lines += a + "\n";
        env[kPeerArgs] = lines;
        return nes_match_spawn(
            {self_exe(), "--gtest_also_run_disabled_tests", "--gtest_filter=MachineStartPeer.DISABLED_Run"}, env, log);
    }
    std::vector<std::string> match_args() {
        return {asm_image_path("net_pads"), "--headless", "--frames", std::to_string(kTicks)};
    }
    // One match of this process (seat `seat`, through the window when
    // `window`) against a fresh process; both must end equal, and boot alike.
    CliRun match(const char* what, int port0, int seat, bool window) {
        NesMatchPeer other = fresh(match_args(), side(1 - seat, kTicks, port0), dir + "/other.log");
        NesMatchEnv e = side(seat, kTicks, port0);
        std::vector<std::string> args = match_args();
        if (window) {
            e["SDL_VIDEODRIVER"] = "offscreen";
            e["SDL_AUDIODRIVER"] = "dummy";
            args = {asm_image_path("net_pads"), "--hidden", "--config", dir + "/config.ini", "--window-input",
                    dir + "/script.txt"};
        }
        for (auto& [k, v] : e) setenv(k.c_str(), v.c_str(), 1);
        CliRun here = cli_run(args);
        for (auto& [k, v] : e) unsetenv(k.c_str());
        nes_match_finish(&other, 30);
        const std::string oo = other.out(), ho = here.err + here.out;
        EXPECT_EQ(0, here.code) << what << "\n" << ho;
        EXPECT_EQ(0, other.code) << what << "\n" << oo;
        EXPECT_EQ(std::string::npos, ho.find("NET_DESYNC")) << what << "\n" << ho;
        EXPECT_EQ(std::string::npos, oo.find("NET_DESYNC")) << what << "\n" << oo;
        EXPECT_EQ(nes_match_line(oo, "NET_FINAL"), nes_match_line(ho, "NET_FINAL")) << what;
        EXPECT_EQ("", nes_match_first_difference(bytes_of(dir + "/final0.bin"), bytes_of(dir + "/final1.bin")))
            << what << ": first differing section";
        expect_same_boot(oo, ho, what);
        return here;
    }
    // The save state a plain offline run writes at frame 60, with an empty
    // trailer for the section walk.
    std::vector<std::string> plain_args(const std::string& state) {
        return {asm_image_path("net_pads"), "--headless", "--no-save", "--frames", "90", "--save-state", "60:" + state};
    }
    std::vector<uint8_t> with_trailer(const std::string& path) {
        std::vector<uint8_t> b = bytes_of(path);
        b.resize(b.size() + 16);
        return b;
    }
};

// Started by the test below in a process of its own: runs the host only.
TEST(MachineStartPeer, DISABLED_Run) {
    const char* lines = getenv(kPeerArgs);
    if (!lines) GTEST_SKIP() << "a peer that MachineStart tests start";
    std::vector<std::string> args = {"cycrun"};
    std::istringstream in(lines);
    for (std::string a; std::getline(in, a);) args.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int code = cyc_main(static_cast<int>(args.size()), argv.data());
    fflush(stdout);
    fflush(stderr);
    _exit(code);
}

TEST_F(MachineStart, AStartAfterAMatchBootsAsAFreshProcess) {
    ASSERT_FALSE(self_exe().empty());
    // Cheats the window loads with the match's run and never applies online.
    std::ofstream(dir + "/script.txt") << "5 A+B\n20 2:start\n30 POKE 0400 5A\n30 HOLD 0300 08\n60 -\n";
    const CliRun first = match("first match, through the window", 17900, 1, true);

    // A plain run after it plays as in a fresh process.
    const CliRun plain = cli_run(plain_args(dir + "/here.state"));
    ASSERT_EQ(0, plain.code) << plain.err;
    NesMatchPeer p = fresh(plain_args(dir + "/fresh.state"), {}, dir + "/plain.log");
    nes_match_finish(&p, 30);
    ASSERT_EQ(0, p.code) << p.out();
    EXPECT_EQ("", nes_match_first_difference(with_trailer(dir + "/fresh.state"), with_trailer(dir + "/here.state")))
        << "first differing section of a plain run's state";

    // Offline: pads, cheats, audio output and the trace hash.
    const CliRun offline = cli_run({asm_image_path("net_pads"), "--headless", "--no-save", "--frames", "90", "--input",
                                    dir + "/script.txt", "--wav-out", dir + "/run.wav", "--hash-out",
                                    dir + "/run.hash"});
    ASSERT_EQ(0, offline.code) << offline.err;

    const CliRun second = match("second match", 17910, 0, false);
    expect_same_boot(first.err + first.out, second.err + second.out, "first and second start in one process");
}

} // namespace
