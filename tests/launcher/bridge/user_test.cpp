// The launcher before the game, as a user meets it: build/cycrun under Xvfb
// with a settings file in a temporary folder, driven by ZEP_SCRIPT.
#include "support/fixtures.h"
#include "support/launcher_play_point.h"
#include "support/program_copy.h"
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

bool have_xvfb() { return system("command -v xvfb-run > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") == 0; }

struct UserRun {
    int code = -1;
    std::string out, err, windows;
};

// Runs cycrun in dir with the given environment and arguments. With a window
// name it runs under Xvfb and xdotool looks for that window while it runs
// (every 0.3 s, `looks` times at most); otherwise it runs on SDL's dummy
// video driver.
// `alongside` is shell text run beside the program (bounded by the caller).
// The program is given 60 s at most.
UserRun run_cycrun(const std::string& dir, const std::string& env, const std::string& args,
                   const std::string& window_name = "", const std::string& program = CYC_BINARY_DIR "/cycrun",
                   int looks = 10, const std::string& alongside = "") {
    std::ofstream script(dir + "/run.sh");
    const bool x11 = !window_name.empty();
    script << "#!/bin/sh\ncd '" << dir << "'\nrm -f windows.txt\n"
           << "timeout 60 env " << (x11 ? "-u SDL_VIDEODRIVER" : "SDL_VIDEODRIVER=dummy")
           << " SDL_AUDIODRIVER=dummy CORVANE_DIAGNOSTICS_DIR='" << dir << "/diag' " << env
           << " '" << program_in(dir, program) << "' " << args
           << " > out.txt 2> err.txt &\n"
           << "P=$!\n";
    if (!alongside.empty()) script << "( " << alongside << " ) &\nS=$!\n";
    if (x11)
        script << "i=0; while [ $i -lt " << looks << " ]; do i=$((i+1)); sleep 0.3; xdotool search --name '"
               << window_name << "' >> windows.txt 2>/dev/null && break; done\n";
    script << "wait $P\necho $? > code.txt\n";
    if (!alongside.empty()) script << "wait $S\n";
    script.close();
    std::string cmd = "cd '" + dir + "' && chmod +x run.sh && " +
                      (x11 ? "TMPDIR='" + dir + "' xvfb-run -a -s '-screen 0 2600x2000x24' ./run.sh" : "./run.sh");
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    UserRun r;
    r.code = atoi(read_text_file(dir + "/code.txt").c_str());
    r.out = read_text_file(dir + "/out.txt");
    r.err = read_text_file(dir + "/err.txt");
    r.windows = read_text_file(dir + "/windows.txt");
    return r;
}

std::string copy_fixture(const std::string& dir, const char* name) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(read_file(asm_image_path("cpu_base"), &bytes));
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return path;
}

bool launcher_ran(const UserRun& r) { return r.err.find("[dbg] script:") != std::string::npos; }
bool game_ran(const UserRun& r, int frames) {
    return r.out.find("[replay] " + std::to_string(frames) + " frames") != std::string::npos;
}

#define REQUIRE_XVFB()                                                              \
    do {                                                                            \
        if (!have_xvfb()) GTEST_SKIP() << "xvfb-run or xdotool not installed";      \
    } while (0)

}  // namespace

TEST(LauncherUser, PlayOpensTheGameAndRememberedImageComesBack) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("lu_play");
    std::string image = copy_fixture(dir, "game.nes");
    UserRun r = run_cycrun(dir, std::string("ZEP_SCRIPT='wait:10;shot:l.png;") + launcher_play_click() + ";wait:5'",
                           "game.nes --config c.ini --exit-after 30", "game - Launcher");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(r.windows.empty()) << "no window named \"game - Launcher\"";
    EXPECT_TRUE(game_ran(r, 30)) << r.out;
    EXPECT_EQ(read_text_file(dir + "/rom.cfg"), image + "\n");
    EXPECT_NE(read_text_file(dir + "/c.ini").find("SkipLauncher = 0"), std::string::npos);  // saved after the hand-off

    // Without an image the launcher opens with the remembered one.
    r = run_cycrun(dir, std::string("ZEP_FORCE_USABLE_BOUNDS=2600x2000 ZEP_SCRIPT='wait:5;") + launcher_play_click() + ";wait:5'",
                   "--config c.ini --exit-after 10");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(game_ran(r, 10)) << r.out << r.err;
}

// Browse picks another image (the desktop picker answers with it): the
// launcher window's own title follows it, as the header does.
TEST(LauncherUser, WindowTitleFollowsTheBrowsedImage) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("lu_title");
    copy_fixture(dir, "game.nes");
    const std::string other = copy_fixture(dir, "Other Game.nes");
    mkdir((dir + "/bin").c_str(), 0755);
    std::ofstream(dir + "/bin/zenity") << "#!/bin/sh\nprintf '%s\\n' '" << other << "'\n";
    chmod((dir + "/bin/zenity").c_str(), 0755);
    const std::string browse = launcher_probe_click("Browse");
    ASSERT_FALSE(browse.empty());
    UserRun r = run_cycrun(dir, "PATH='" + dir + "/bin:/usr/bin:/bin' ZEP_SCRIPT='wait:10;" + browse + ";wait:300;quit'",
                           "game.nes --config c.ini", "^Other Game - Launcher$", CYC_BINARY_DIR "/cycrun", 40);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(r.windows.empty()) << "no window named \"Other Game - Launcher\"\n" << r.err;
}

TEST(LauncherUser, QuitAndTheSkipSwitches) {
    std::string dir = fresh_temp_dir("lu_quit");
    copy_fixture(dir, "game.nes");
    const std::string args = "game.nes --config c.ini --exit-after 5";
    UserRun r = run_cycrun(dir, "ZEP_SCRIPT=quit", args);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(launcher_ran(r)) << r.err;
    EXPECT_FALSE(game_ran(r, 5)) << r.out;

    r = run_cycrun(dir, "ZEP_SCRIPT=quit CORVANE_NO_LAUNCHER=1", args);
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(launcher_ran(r));
    EXPECT_TRUE(game_ran(r, 5)) << r.out;

    r = run_cycrun(dir, "ZEP_SCRIPT=quit CORVANE_NO_LAUNCHER=0", args);
    EXPECT_TRUE(launcher_ran(r));
    EXPECT_FALSE(game_ran(r, 5));

    std::string ini = read_text_file(dir + "/c.ini");
    size_t at = ini.find("SkipLauncher = 0");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, 16, "SkipLauncher = 1");
    std::ofstream(dir + "/c.ini") << ini;
    r = run_cycrun(dir, "ZEP_SCRIPT=quit", args);
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(launcher_ran(r));
    EXPECT_TRUE(game_ran(r, 5)) << r.out;
}

// A key captured for player 1's A goes to config.ini through the host's
// settings; the NES keybinds.ini is never written.
TEST(LauncherUser, CapturedKeyReachesTheSettingsFile) {
    std::string dir = fresh_temp_dir("lu_capture");
    copy_fixture(dir, "game.nes");
    UserRun r = run_cycrun(dir, "ZEP_SCRIPT='capbtn:4;key:q;quit'", "game.nes --config c.ini --exit-after 5");
    EXPECT_EQ(r.code, 0) << r.err;
    std::string ini = read_text_file(dir + "/c.ini");
    size_t section = ini.find("[Keyboard.Player1]");
    ASSERT_NE(section, std::string::npos) << ini;
    size_t line = ini.find("\na = Q", section);
    size_t next = ini.find("\n[", section + 1);
    EXPECT_TRUE(line != std::string::npos && line < next) << ini;
    std::ifstream keybinds(dir + "/keybinds.ini");
    EXPECT_FALSE(keybinds.good());
}

// Boots without an image on the command line: with the launcher skipped, the
// image remembered in rom.cfg boots; with none that still opens, the
// launcher opens. CORVANE_NO_LAUNCHER=0 does not undo SkipLauncher = 1.
TEST(LauncherUser, SkipOnBootBootsTheRememberedImage) {
    const struct {
        const char* what;
        int skip_setting;
        const char* env;
        const char* remembered;  // rom.cfg's line: "game" for the fixture, "" for no rom.cfg
        bool game;               // the game boots (else the launcher opens)
    } rows[] = {
        {"skipped, remembered image", 1, "", "game", true},
        {"skipped, no rom.cfg", 1, "", "", false},
        {"skipped, remembered file gone", 1, "", "gone.nes", false},
        {"skipped, remembered file is no image", 1, "", "notes.nes", false},
        {"skipped by the environment", 0, "CORVANE_NO_LAUNCHER=1", "game", true},
        {"environment 0 with the setting on", 1, "CORVANE_NO_LAUNCHER=0", "game", true},
        {"not skipped", 0, "", "game", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string dir = fresh_temp_dir("lu_skip");
        const std::string program = program_in(dir, CYC_BINARY_DIR "/cycrun");
        const std::string image = copy_fixture(dir, "game.nes");
        std::ofstream(dir + "/notes.nes") << "only text\n";
        std::ofstream(dir + "/c.ini") << "[Launcher]\nSkipLauncher = " << row.skip_setting << "\n";
        const std::string line = strcmp(row.remembered, "game") == 0 ? image
                                 : row.remembered[0]                ? dir + "/" + row.remembered
                                                                    : "";
        if (!line.empty()) std::ofstream(dir + "/rom.cfg") << line << "\n";
        UserRun r = run_cycrun(dir, std::string("ZEP_SCRIPT=quit ") + row.env,
                               "--config '" + dir + "/c.ini' --exit-after 5", "", program);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
        EXPECT_EQ(launcher_ran(r), !row.game) << r.err;
        EXPECT_EQ(game_ran(r, 5), row.game) << r.out;
    }
}

// The bytes checked are the bytes played: the image is overwritten with a
// file of zeros of the same size (its times put back) after the launcher
// chose it and before PLAY; the game boots the image that was checked.
TEST(LauncherUser, PlayBootsTheBytesThatWereChosen) {
    std::string dir = fresh_temp_dir("lu_chosen");
    copy_fixture(dir, "game.nes");
    // Once the launcher shows its first frames: zeros over the image, old times back.
    const std::string overwrite =
        "i=0; while [ $i -lt 400 ] && [ ! -f ready.png ]; do i=$((i+1)); sleep 0.05; done; "
        "cp -p game.nes old.nes && head -c $(stat -c %s game.nes) /dev/zero > zeros && "
        "cat zeros > game.nes && touch -r old.nes game.nes && echo done > overwritten";
    UserRun r = run_cycrun(dir,
                           "ZEP_FORCE_USABLE_BOUNDS=2600x2000 ZEP_SCRIPT='wait:3;shot:ready.png;wait:100;" +
                               launcher_play_click() + ";wait:5'",
                           "game.nes --config c.ini --exit-after 10", "", CYC_BINARY_DIR "/cycrun", 10, overwrite);
    ASSERT_EQ(read_text_file(dir + "/overwritten"), "done\n") << r.err;
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(game_ran(r, 10)) << r.out << r.err;
}

// An image named on the command line that cannot be opened is shown with
// why, and the one remembered in rom.cfg does not take its place: PLAY
// starts nothing.
TEST(LauncherUser, UnopenableCommandLineImageIsNotReplaced) {
    const struct {
        const char* what;
        const char* arg;
        bool remembered;
        const char* reason;
    } rows[] = {
        {"missing, an image remembered", "nosuch.nes", true, "does not exist"},
        {"missing, nothing remembered", "nosuch.nes", false, "does not exist"},
        {"a FIFO", "pipe.nes", true, "is a FIFO (named pipe), not a file"},
        {"a link to /dev/zero", "zero.nes", true, "is a device, not a file"},
        {"a folder", "folder", true, "is a folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string dir = fresh_temp_dir("lu_unopenable");
        const std::string image = copy_fixture(dir, "game.nes");
        if (row.remembered) std::ofstream(dir + "/rom.cfg") << image << "\n";
        ASSERT_EQ(mkfifo((dir + "/pipe.nes").c_str(), 0600), 0);
        ASSERT_EQ(symlink("/dev/zero", (dir + "/zero.nes").c_str()), 0);
        ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
        UserRun r = run_cycrun(dir,
                               "ZEP_FORCE_USABLE_BOUNDS=2600x2000 ZEP_SCRIPT='wait:3;" + launcher_play_click() +
                                   ";wait:5;quit'",
                               std::string(row.arg) + " --config c.ini --exit-after 5");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(launcher_ran(r)) << r.err;
        EXPECT_FALSE(game_ran(r, 5)) << r.out;
        EXPECT_NE(r.err.find(std::string("cannot open ") + row.arg + ": " + row.reason + "\n"), std::string::npos)
            << r.err;
    }
}

// A launcher whose display does not answer says so and ends with exit code
// 2, rather than running on SDL's screenless fallback driver unseen.
TEST(LauncherUser, LauncherWithoutAnAnsweringDisplayEnds) {
    struct stat st;
    if (stat("/tmp/.X11-unix/X173", &st) == 0) GTEST_SKIP() << "an X server listens on :173";
    const std::string dir = fresh_temp_dir("lu_no_display");
    copy_fixture(dir, "game.nes");
    mkdir((dir + "/xdg").c_str(), 0700);
    UserRun r = run_cycrun(dir, "SDL_VIDEODRIVER= WAYLAND_DISPLAY= DISPLAY=:173 XDG_RUNTIME_DIR='" + dir + "/xdg'",
                           "game.nes --config c.ini");
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("the launcher could not open its window\n"), std::string::npos) << r.err;
    // Said only after the x11 driver was tried again, each failure with its reason.
    EXPECT_NE(r.err.find("[launcher] the x11 driver did not start (SDL: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[launcher] try 4 of the x11 driver failed (SDL: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[launcher] cannot open the launcher window: no display answered (DISPLAY=:173)"),
              std::string::npos)
        << r.err;
}

// A display that refuses the launcher's first connection for a moment (its
// server has no client slot free) is tried again: once a slot frees the
// launcher opens its window, rather than ending as if no display answered.
TEST(LauncherUser, LauncherTriesTheDisplayAgainWhenItRefusesAMoment) {
    if (!have_xvfb()) GTEST_SKIP() << "xvfb-run or xdotool not installed";
    const std::string dir = fresh_temp_dir("lu_display_full");
    copy_fixture(dir, "game.nes");
    const std::string program = program_in(dir, CYC_BINARY_DIR "/cycrun");
    // Clients that each hold a connection (a search that waits for a window
    // no one opens) fill the server's 64 slots; the first refusal of the
    // launcher's connection frees them.
    std::ofstream script(dir + "/run.sh");
    script << "#!/bin/sh\ncd '" << dir << "'\nHOLD=\"\"\ni=0\n"
           << "while [ $i -lt 70 ]; do i=$((i+1)); timeout 60 xdotool search --sync --name '^no such window$' "
              "> /dev/null 2>&1 & HOLD=\"$HOLD $!\"; done\nsleep 3\n"
           << "timeout 60 env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy ZEP_SCRIPT='wait:10;quit' '" << program
           << "' game.nes --config c.ini > out.txt 2> err.txt &\nP=$!\n"
           << "i=0; while [ $i -lt 400 ] && ! grep -q 'driver did not start' err.txt; do i=$((i+1)); sleep 0.05; "
              "done\nkill $HOLD 2> /dev/null\nwait $P\necho $? > code.txt\n";
    script.close();
    const std::string cmd = "cd '" + dir + "' && chmod +x run.sh && TMPDIR='" + dir +
                            "' xvfb-run -a -s '-screen 0 2600x2000x24 -maxclients 64' ./run.sh";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    const std::string err = read_text_file(dir + "/err.txt");
    EXPECT_EQ(read_text_file(dir + "/code.txt"), "0\n") << err;
    EXPECT_NE(err.find("[launcher] the x11 driver did not start"), std::string::npos) << "no slot was full\n" << err;
    EXPECT_NE(err.find("[launcher] the x11 driver started on try "), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot open the launcher window"), std::string::npos) << err;
}
