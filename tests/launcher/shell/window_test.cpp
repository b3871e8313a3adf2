// The launcher window under Xvfb, driven by the ZEP_ variables through the
// probe program; and the file pickers against a fake zenity.
#include "launcher/shell/pickers.h"
#include "support/fake_zenity.h"
#include "support/fixtures.h"
#include "support/launcher_play_point.h"
#include "support/picture_compare.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stb/stb_image.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool have_xvfb() { return system("command -v xvfb-run > /dev/null 2>&1") == 0; }

struct ProbeRun {
    std::string out, err;
};

// Runs the probe under Xvfb with the environment assignments in env;
// xvfb-run keeps its files in dir, so a killed run leaves nothing elsewhere.
ProbeRun probe(const std::string& dir, const std::string& env, const std::string& game = "") {
    std::string cmd = "cd '" + dir + "' && env -u SDL_VIDEODRIVER TMPDIR='" + dir + "' " + env + " xvfb-run -a -s '-screen 0 2600x2000x24' '" LAUNCHER_PROBE "' '" +
                      game + "' > out.txt 2> err.txt";
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    return {read_text_file(dir + "/out.txt"), read_text_file(dir + "/err.txt")};
}

struct Png {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
};

Png load_png(const std::string& path) {
    Png p;
    int comp = 0;
    uint8_t* data = stbi_load(path.c_str(), &p.w, &p.h, &comp, 3);
    if (data) {
        p.px.assign(data, data + (size_t)p.w * p.h * 3);
        stbi_image_free(data);
    }
    return p;
}

#define REQUIRE_XVFB()                                       \
    do {                                                     \
        if (!have_xvfb()) GTEST_SKIP() << "xvfb-run not installed"; \
    } while (0)

}  // namespace

TEST(LauncherWindow, ScriptShotsViewsAndQuit) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("lw_shot");
    ProbeRun r = probe(dir, "ZEP_SCRIPT='wait:2;shot:a.png;view:settings;shot:b.png;quit'");
    EXPECT_NE(r.out.find("result=1 chosen=[] lobby=0"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("[dbg] script: 5 commands"), std::string::npos) << r.err;
    Png a = load_png(dir + "/a.png"), b = load_png(dir + "/b.png");
    ASSERT_EQ(a.w, 1100);
    ASSERT_EQ(a.h, 880);
    // The corner is the NES theme's backdrop: its background under the
    // accent band and a scanline.
    EXPECT_EQ(a.px[0], 29);
    EXPECT_EQ(a.px[1], 15);
    EXPECT_EQ(a.px[2], 15);
    EXPECT_NE(a.px, b.px);  // the page number changed
}

TEST(LauncherWindow, ForcedScale) {
    REQUIRE_XVFB();
    struct Case {
        const char* scale;
        int w, h;
    } cases[] = {{"2", 2200, 1760}, {"5", 1100, 880}, {"1", 1100, 880}};
    for (const Case& c : cases) {
        std::string dir = fresh_temp_dir("lw_scale");
        probe(dir, std::string("ZEP_FORCE_SCALE=") + c.scale + " ZEP_SCRIPT='wait:1;shot:s.png;quit'");
        Png s = load_png(dir + "/s.png");
        EXPECT_EQ(s.w, c.w) << c.scale;
        EXPECT_EQ(s.h, c.h) << c.scale;
    }
}

TEST(LauncherWindow, ClickOnPlayHandsBackTheGame) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("lw_play");
    std::string game = dir + "/game.nes";
    std::ofstream(game) << std::string(40976, 'x');
    const std::string play = launcher_play_click();
    ASSERT_NE(play, "") << "the window probe did not report ##play";
    ProbeRun r = probe(dir, "ZEP_SCRIPT='wait:2;" + play + ";wait:2'", game);
    EXPECT_NE(r.out.find("result=0 chosen=[" + game + "]"), std::string::npos) << r.out << r.err;
}

TEST(LauncherWindow, SmokeFramesAndBootTiming) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("lw_smoke");
    ProbeRun r = probe(dir, "ZEP_SMOKE_FRAMES=3 ZEP_BOOT_TIMING=1");
    EXPECT_NE(r.out.find("result=1"), std::string::npos) << r.out << r.err;
    const char* marks[] = {"qui:run_window:enter",   "qui:platform_open:begin", "qui:platform_open:window+gl_ready",
                           "qui:model+binds_ready",  "qui:backend_run:begin",   "qui:imgui_gl_ready",
                           "qui:textures_loaded",    "qui:fonts_built",         "qui:first_swap",
                           "qui:action_requested",   "qui:input_closed",        "qui:backend_closed",
                           "qui:platform_closed"};
    size_t at = 0;
    for (const char* mark : marks) {
        size_t found = r.err.find(std::string("  ") + mark + "\n", at);
        ASSERT_NE(found, std::string::npos) << mark << "\n" << r.err;
        at = found;
    }
    EXPECT_NE(r.err.find("[boot-timing] +"), std::string::npos);
    ProbeRun off = probe(dir, "ZEP_SMOKE_FRAMES=3 ZEP_BOOT_TIMING=1 PSX_LAUNCHER_BOOT_TIMING=0");
    EXPECT_EQ(off.err.find("[boot-timing]"), std::string::npos) << off.err;
    EXPECT_NE(off.out.find("result=1"), std::string::npos);
}

TEST(LauncherWindow, VirtualControllerIsAssignedAndRememberedAtPlay) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("lw_vpad");
    // A closed window with a game running behind it resumes: that is play.
    ProbeRun r = probe(dir, "PROBE_CONSOLE=psx PROBE_VIRTUAL_PAD='Probe Virtual Pad' PROBE_IN_GAME=1 ZEP_SMOKE_FRAMES=4");
    if (r.out.find("virtual-pad=unavailable") != std::string::npos)
        GTEST_SKIP() << "no SDL virtual controller here: " << r.out;
    size_t at = r.out.find("virtual-pad=");
    ASSERT_NE(at, std::string::npos) << r.out << r.err;
    std::string guid = r.out.substr(at + 12, r.out.find('\n', at) - at - 12);
    EXPECT_NE(r.out.find("result=0"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("gamepad opened: id="), std::string::npos) << r.err;
    std::string ini = read_text_file(dir + "/input.ini");
    EXPECT_NE(ini.find("[gamepads]\n" + guid + " = Probe Virtual Pad\n"), std::string::npos) << guid << "\n" << ini;
    EXPECT_NE(ini.find("[mapping." + guid + "]\ndeadzone  = "), std::string::npos) << ini;
}

TEST(LauncherWindow, PickerSelfTestReturnsFailedWithoutWindow) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("lw_self");
    // A fake zenity that answers one path.
    std::string bin = dir + "/bin";
    mkdir(bin.c_str(), 0755);
    std::ofstream(bin + "/zenity") << "#!/bin/sh\necho /tmp/chosen.nes\n";
    chmod((bin + "/zenity").c_str(), 0755);
    ProbeRun r = probe(dir, "VINTREL_UI_PICKER_SELFTEST=1 PATH='" + bin + ":/usr/bin:/bin'");
    EXPECT_NE(r.out.find("[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/tmp/chosen.nes]\n"
                         "[picker-selftest] builtin_fallback=no\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("result=2"), std::string::npos);
    EXPECT_EQ(r.err.find("SDL runtime"), std::string::npos);  // no window opened
}

// ---- Pickers against a fake zenity ----

TEST(LauncherPickers, TitleIsOneLiteralArgument) {
    FakeZenity z("/games/a.nes");
    std::string marker = z.dir + "/x";
    std::string title = "$(touch " + marker + "); \"q\"";
    char out[64];
    EXPECT_EQ(qui_pick_open_file(title.c_str(), nullptr, 0, nullptr, out, sizeof out), 1);
    EXPECT_STREQ(out, "/games/a.nes");
    EXPECT_NE(z.args().find("--title\n" + title + "\n"), std::string::npos) << z.args();
    EXPECT_NE(access(marker.c_str(), F_OK), 0);  // nothing ran the title
    // Patterns go in both cases.
    const char* pats[] = {"*.nes"};
    qui_pick_open_file("t", pats, 1, "NES image", out, sizeof out);
    EXPECT_NE(z.args().find("--file-filter=NES image | *.nes *.NES\n"), std::string::npos) << z.args();
}

TEST(LauncherPickers, CancelMissingProgramAndNoDisplay) {
    char out[64] = "junk";
    {
        FakeZenity z("", 1);
        EXPECT_EQ(qui_pick_open_file("t", nullptr, 0, nullptr, out, sizeof out), 0);
        EXPECT_STREQ(out, "");
        EXPECT_EQ(qui_pick_folder(nullptr, out, sizeof out), 0);
        EXPECT_NE(z.args().find("--title\nSelect folder\n--directory\n"), std::string::npos) << z.args();
        EXPECT_EQ(qui_pick_open_file("t", nullptr, 0, nullptr, nullptr, 0), -1);
    }
    {
        FakeZenity z("/x");
        std::string empty = z.dir + "/empty";
        mkdir(empty.c_str(), 0755);
        setenv("PATH", empty.c_str(), 1);
        snprintf(out, sizeof out, "junk");
        EXPECT_EQ(qui_pick_save_file("t", nullptr, 0, nullptr, out, sizeof out), -1);
        EXPECT_STREQ(out, "");
        setenv("PATH", (z.bin + ":/usr/bin:/bin").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        EXPECT_EQ(qui_pick_open_file("t", nullptr, 0, nullptr, out, sizeof out), -1);
    }
}

// The whole answer or nothing: a path cut to the buffer, or the first line
// of several, could name another file.
TEST(LauncherPickers, AnswerThatDoesNotFitOrHasTwoLinesIsRefused) {
    static char out[4096];
    struct Case {
        std::string answer;
        int rc;
    } cases[] = {
        {"/" + std::string(4094, 'a'), 1},  // 4095 bytes and the terminator
        {"/" + std::string(4095, 'a'), -1},
        {"/" + std::string(4999, 'a'), -1},
        {"/games/a.nes\n/games/b.nes", -1},
        {"/games/a.nes\r", -1},
    };
    for (const Case& c : cases) {
        FakeZenity z(c.answer);
        snprintf(out, sizeof out, "junk");
        EXPECT_EQ(qui_pick_open_file("t", nullptr, 0, nullptr, out, sizeof out), c.rc) << c.answer.size();
        EXPECT_EQ(std::string(out), c.rc == 1 ? c.answer : "");
    }
}

TEST(LauncherPickers, ExtensionFilter) {
    const char* cue[] = {"*.cue"};
    {
        FakeZenity z("/discs/disc.bin");
        char out[64];
        EXPECT_EQ(qui_pick_open_file("Select disc", cue, 1, "Cue sheets", out, sizeof out), 0);
        EXPECT_STREQ(out, "");
        std::string args = z.args();
        EXPECT_NE(args.find("--warning\n--title\nSelect disc\n--text\nThat file type is not allowed for this picker."),
                  std::string::npos)
            << args;
    }
    {
        FakeZenity z("/discs/DISC.CUE");
        char out[64];
        EXPECT_EQ(qui_pick_open_file("Select disc", cue, 1, "Cue sheets", out, sizeof out), 1);
        EXPECT_STREQ(out, "/discs/DISC.CUE");
    }
    char path[64] = "/a/b.c/noext";
    const char* any[] = {"*.*"};
    EXPECT_EQ(qui_pick_filter_check("t", any, 1, path), 0);
    EXPECT_EQ(qui_pick_filter_check("t", nullptr, 0, path), 0);
}

// The title line with a flag from the sheet and colour emoji (checked by eye
// once: flag, grinning face, one shaped family glyph, heart, Japanese text),
// then checked by its colours and against its golden title band.
TEST(LauncherWindow, TitleWithFlagAndEmojiScreenshot) {
    REQUIRE_XVFB();
    if (access("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", R_OK) != 0)
        GTEST_SKIP() << "fonts-noto-color-emoji not installed";
    std::string dir = fresh_temp_dir("lw_title");
    std::string game = dir + "/game.nes";
    std::ofstream(game) << std::string(40976, 'x');
    probe(dir,
          "PROBE_TITLE='Boltrunner \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 \xF0\x9F\x98\x80 "
          "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 \xE2\x9D\xA4\xEF\xB8\x8F "
          "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E' ZEP_SCRIPT='wait:3;shot:t.png;quit'",
          game);
    Png t = load_png(dir + "/t.png");
    ASSERT_EQ(t.w, 1100);
    int flag_blue = 0, yellow = 0;
    for (int y = 20; y < 60; y++)
        for (int x = 140; x < 480; x++) {
            const uint8_t* p = &t.px[((size_t)y * t.w + x) * 3];
            if (p[0] == 0 && p[1] == 85 && p[2] == 164) flag_blue++;
            if (p[0] > 200 && p[1] > 150 && p[2] < 80) yellow++;
        }
    EXPECT_GT(flag_blue, 40);
    EXPECT_GT(yellow, 20);
    // The title band only: the page below it changes as the pages grow.
    Picture shot;
    ASSERT_TRUE(picture_load(dir + "/t.png", &shot));
    EXPECT_EQ(picture_check("title_flag_emoji", CYC_GOLDEN_DIR "/pictures/title_flag_emoji.png",
                            picture_crop(shot, 0, 0, shot.width, 60)),
              "");
}

// The picker self-test with the real zenity, its file chooser driven by
// xdotool: the typed path comes back through the pipe.
TEST(LauncherPickers, RealZenityDrivenByXdotool) {
    REQUIRE_XVFB();
    if (system("command -v zenity > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "zenity or xdotool not installed";
    std::string dir = fresh_temp_dir("lw_zenity");
    std::string game = dir + "/chosen game.nes";
    std::ofstream(game) << "x";
    std::string script = dir + "/drive.sh";
    std::ofstream s(script);
    s << "#!/bin/sh\n"
      << "cd '" << dir << "'\n"
      << "VINTREL_UI_PICKER_SELFTEST=1 '" LAUNCHER_PROBE "' > out.txt 2> err.txt &\n"
      << "P=$!\n"
      << "sleep 2\n"
      // Retried while the dialog is still open (GTK may start slowly).
      << "for try in 1 2 3 4 5 6; do\n"
      << "  W=$(xdotool search --name 'Select game file' | head -n 1)\n"
      << "  if [ -n \"$W\" ]; then\n"
      << "    xdotool windowfocus --sync \"$W\" 2>/dev/null\n"
      << "    xdotool key ctrl+l\n"
      << "    xdotool type --delay 30 '" << game << "'\n"
      << "    sleep 0.5\n"
      << "    xdotool key Return\n"
      << "  fi\n"
      << "  sleep 3\n"
      << "  kill -0 $P 2>/dev/null || break\n"
      << "done\n"
      << "kill $P 2>/dev/null\n"
      << "wait $P\n";
    s.close();
    chmod(script.c_str(), 0755);
    // GTK keeps its recent files and settings under HOME: the test's folder.
    std::string cmd = "env -u SDL_VIDEODRIVER TMPDIR='" + dir + "' HOME='" + dir + "' XDG_CONFIG_HOME='" + dir +
                      "/config' XDG_CACHE_HOME='" + dir + "/cache' XDG_DATA_HOME='" + dir + "/data' timeout 90 xvfb-run -a -s '-screen 0 1600x1200x24' '" + script + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    std::string out = read_text_file(dir + "/out.txt");
    EXPECT_NE(out.find("[picker-selftest] result=1 path=[" + game + "]"), std::string::npos) << out;
}

// The settings page is drawn from the NES profile's sections: at 1100 px
// the video and audio children are bordered boxes side by side, with the
// page's backdrop in the gap between them.
TEST(LauncherWindow, SettingsPageSectionsAreBordered) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("lw_sections");
    ProbeRun r = probe(dir, "ZEP_SCRIPT='wait:2;view:settings;wait:3;shot:s.png;quit'");
    Png s = load_png(dir + "/s.png");
    ASSERT_EQ(s.w, 1100) << r.err;
    // Count the horizontal border lines crossing a column:
    // a child gives two edges that differ from the backdrop, which the same
    // row shows in the window's left margin.
    auto px = [&](int x, int y) { return s.px[((size_t)y * s.w + x) * 3]; };
    auto edges = [&](int x) {
        int n = 0;
        bool inside = false;
        for (int y = 115; y < 560; y++) {  // below the header rule
            bool lit = px(x, y) != px(5, y);
            if (lit != inside) n++;
            inside = lit;
        }
        return n;
    };
    EXPECT_GE(edges(275), 2) << r.err;  // display, left column
    EXPECT_GE(edges(825), 2) << r.err;  // audio, right column
    EXPECT_EQ(edges(550), 0) << r.err;  // the gap between the columns
    for (int x : {275, 550, 825}) EXPECT_EQ(px(x, 600), px(5, 600)) << x;  // nothing below the two children
}
