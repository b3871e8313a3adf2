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
UserRun run_cycrun(const std::string& dir, const std::string& env, const std::string& args,
                   const std::string& window_name = "", const std::string& program = CYC_BINARY_DIR "/cycrun",
                   int looks = 10) {
    std::ofstream script(dir + "/run.sh");
    const bool x11 = !window_name.empty();
    script << "#!/bin/sh\ncd '" << dir << "'\nrm -f windows.txt\n"
           << "env " << (x11 ? "-u SDL_VIDEODRIVER" : "SDL_VIDEODRIVER=dummy")
           << " SDL_AUDIODRIVER=dummy CORVANE_DIAGNOSTICS_DIR='" << dir << "/diag' " << env
           << " '" << program_in(dir, program) << "' " << args
           << " > out.txt 2> err.txt &\n"
           << "P=$!\n";
    if (x11)
        script << "i=0; while [ $i -lt " << looks << " ]; do i=$((i+1)); sleep 0.3; xdotool search --name '"
               << window_name << "' >> windows.txt 2>/dev/null && break; done\n";
    script << "wait $P\necho $? > code.txt\n";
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
