// Window host: preparation with config.ini, the title rule, and whole runs of
// cycrun in a hidden window (offscreen video, dummy audio).
#include "engine/runner.h"
#include "host/image.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "window/input.h"
#include "window/window.h"
#include <SDL.h>
#include "support/fixtures.h"
#include "support/program_copy.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Tests that compare a window run with a headless run take one folder for each, because both runs
// write shots under the same base name.
std::string win_dir() { return fresh_temp_dir("cyc_window"); }

// Replay recording is tested on its own (replay_window_test.cpp).
const char* kHeadlessEnv = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy CORVANE_NO_LAUNCHER=1 CORVANE_REPLAY_RECORD=0 ";

// Runs a shell command in dir; returns the exit code and fills out/err.
int win_run(const std::string& dir, const std::string& command, std::string* out, std::string* err) {
    // The redirections belong to the command after the cd, and each run overwrites the out.txt and
    // err.txt of the run before in the same folder. Nothing is quoted, so dir must hold no spaces
    // or shell characters. Variable assignments at the front of command apply to that program
    // only.
    std::string full = "cd " + dir + " && " + command + " > " + dir + "/out.txt 2> " + dir + "/err.txt";
    int status = std::system(full.c_str());
    if (out) *out = read_text_file(dir + "/out.txt");
    if (err) *err = read_text_file(dir + "/err.txt");
    // A status that is not a normal exit becomes -1, which no exit code from 0 to 255 can equal,
    // so a comparison with an expected code fails.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// cycrun placed in a folder of the test: it keeps mods and settings beside itself.
std::string cycrun() { return built_program("cycrun") + " "; }

// The headless run's shots in hdir (frames 0, 5, ... 35) against the window
// run's in dir, which counts its frames from 1.
void expect_same_shots(const std::string& hdir, const std::string& dir) {
    // The shots are five frames apart and the two counts differ by one: for i = 3, shot_00015.png
    // of the headless run is compared with shot_00016.png of the window run.
    for (int i = 0; i < 8; i++) {
        char hname[64], wname[64];
        snprintf(hname, sizeof hname, "/shot_%05d.png", 5 * i);
        snprintf(wname, sizeof wname, "/shot_%05d.png", 5 * i + 1);
        std::string h = read_text_file(hdir + hname);
        // Without this check two empty reads would compare equal and pass with no picture at all.
        // The assertion leaves only this helper, so the calling test goes on.
        ASSERT_FALSE(h.empty()) << hname;
        EXPECT_EQ(h, read_text_file(dir + wname)) << "frame " << 5 * i;
    }
}

}  // namespace

TEST(WindowHost, TitleFromPath) {
    // The rows spell out the rule. A name without a separator is kept whole, even run.nes. After a
    // slash or backslash the last part loses only its final extension, so a.b.nes gives a.b, a
    // leading dot does not count as an extension, and a path ending in a separator gives an empty
    // title.
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {{"Boltrunner", "Boltrunner"},      {"games/run.nes", "run"},     {"run.nes", "run.nes"},
                {"C:\\roms\\a.b.nes", "a.b"},       {"dir/.hidden", ".hidden"},   {"dir/", ""}};
    for (const Row& r : rows) {
        char title[256];
        cyc_window_title_from(r.in, title, sizeof title);
        EXPECT_STREQ(title, r.out) << r.in;
    }
}

// In-process preparations here start the game at once, as with the launcher skipped.
static const int launcher_skipped = setenv("CORVANE_NO_LAUNCHER", "1", 0);

TEST(WindowHost, PreparationCreatesMissingSettingsOnly) {
    (void)launcher_skipped;
    std::string dir = win_dir();
    std::string path = dir + "/config.ini";
    cyc_window_parse_option("--config", path.c_str());
    const char* image = nullptr;
    // The axes start at 5 and the BIOS path at a dummy text, values the defaults never give, so
    // the checks for -1 and null below prove that the preparation wrote them.
    int8_t axes[2] = {5, 5};
    const char* bios = "x";
    testing::internal::CaptureStderr();
    ASSERT_EQ(cyc_window_prepare(&image, nullptr, axes, &bios), 0);
    testing::internal::GetCapturedStderr();
    std::string written = read_text_file(path);
    EXPECT_NE(written.find("[Display]\nWindowScale = 3\n"), std::string::npos) << "created with the defaults";
    EXPECT_EQ(axes[0], -1);
    EXPECT_EQ(axes[1], -1);
    EXPECT_EQ(bios, nullptr);

    // An existing file with bad values is read, warned about and left alone.
    std::string text = "[Display]\nWindowScale = big\n[FDS]\nAutoSwap = on\nBios = /b/bios.rom\n";
    // Only WindowScale is unreadable here. The good keys of the same file must still take effect:
    // AutoSwap = on arrives as 1 in the first axis and Bios as the path, while the scale stays at
    // 3.
    write_text_file(path, text);
    testing::internal::CaptureStderr();
    ASSERT_EQ(cyc_window_prepare(&image, nullptr, axes, &bios), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot read WindowScale = big (kept the default)"), std::string::npos) << err;
    // The file is compared byte for byte, so rewriting it with the corrected scale would fail here
    // as well.
    EXPECT_EQ(read_text_file(path), text);
    EXPECT_EQ(axes[0], 1);
    ASSERT_NE(bios, nullptr);
    EXPECT_STREQ(bios, "/b/bios.rom");
    EXPECT_EQ(cyc_win.settings.window_scale, 3);

    // A settings path that exists but cannot be read: defaults, one warning,
    // and nothing written over it, at start-up or at exit.
    std::string taken = dir + "/taken.ini";
    // A directory in place of the file makes the read fail for every user, even root, whom
    // permission bits would not stop.
    ASSERT_EQ(mkdir(taken.c_str(), 0700), 0);
    cyc_window_parse_option("--config", taken.c_str());
    testing::internal::CaptureStderr();
    ASSERT_EQ(cyc_window_prepare(&image, nullptr, axes, &bios), 0);
    cyc_window_save_settings();
    err = testing::internal::GetCapturedStderr();
    // The whole captured text is compared, so a second message from the save just before would
    // fail the test too.
    EXPECT_EQ(err, "cannot read the settings file " + taken +
                       ": Is a directory; running with the defaults and leaving it as it is\n");
    struct stat st;
    EXPECT_TRUE(stat(taken.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    // Parsed options stay in force for the process, so the path into this test's folder is
    // replaced before other tests prepare a window.
    cyc_window_parse_option("--config", "");
}

TEST(WindowRun, HiddenUncappedRunExitsZeroAndWritesSettings) {
    std::string dir = win_dir();
    std::string out, err;
    int code = win_run(dir,
                       kHeadlessEnv + cycrun() + asm_image_path("window_pad") +
                           " --hidden --uncapped --exit-after 600 --config " + dir + "/config.ini",
                       &out, &err);
    ASSERT_EQ(code, 0) << err;
    EXPECT_NE(out.find("window benchmark: ppu="), std::string::npos) << out;
    // The spaces on both sides make the count exact: frames=6000 would not match.
    EXPECT_NE(out.find(" frames=600 "), std::string::npos) << out;
    EXPECT_NE(out.find("native_intervals: cycles="), std::string::npos) << out;
    EXPECT_NE(read_text_file(dir + "/config.ini").find("[Gamepad.Shortcuts]\n"), std::string::npos);
    // No temporary file may stay beside the finished settings; access returning -1 means that it
    // cannot be found.
    EXPECT_EQ(access((dir + "/config.ini.tmp").c_str(), F_OK), -1);
}

TEST(WindowRun, StartFailures) {
    std::string dir = win_dir();
    std::string rom = asm_image_path("window_pad");
    std::string err;
    // A missing limit and a limit of zero are refused alike, since an uncapped run needs a frame
    // count at which to stop.
    for (const char* limit : {"", " --exit-after 0"}) {
        EXPECT_EQ(win_run(dir, kHeadlessEnv + cycrun() + rom + " --hidden --uncapped" + limit + " --config " + dir +
                                   "/c.ini",
                          nullptr, &err),
                  2);
        EXPECT_NE(err.find("--uncapped requires a positive --exit-after frame limit\n"), std::string::npos) << err;
    }
    // No display reachable: a clear message and exit code 1.
    std::string no_display = "env -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy CORVANE_NO_LAUNCHER=1 DISPLAY=:987 ";
    // The offscreen settings of the other runs are left out on purpose, as they would let the
    // start succeed. The text begins with env, so the driver assignment added after it is still
    // read as a variable and not as the program.
    EXPECT_EQ(win_run(dir, no_display + "SDL_VIDEODRIVER=x11 " + cycrun() + rom + " --exit-after 5 --config " + dir +
                               "/c.ini",
                      nullptr, &err),
              1);
    EXPECT_NE(err.find("SDL initialization failed: "), std::string::npos) << err;
    // The same failure with SDL choosing the driver itself. DISPLAY is set but names a display
    // expected to have no server, which gives exit code 1; with the variables unset the program
    // stops with code 2, as NoImageAndNoDisplayPrintsTheUsage checks.
    EXPECT_EQ(win_run(dir, "env -u SDL_VIDEODRIVER " + no_display + cycrun() + rom + " --exit-after 5 --config " +
                               dir + "/c.ini",
                      nullptr, &err),
              1);
    EXPECT_NE(err.find("SDL initialization failed: "), std::string::npos) << err;
}

TEST(WindowRun, VirtualPadDrivesThePortAndPresentOutWritesFrames) {
    std::string dir = win_dir();
    // Each step holds until the next one replaces it, and the line starting with # is not a step,
    // hence the count of 3 in the output. The stick pushed right has to act as Right on the pad.
    write_text_file(dir + "/pad.txt", "# A and Start, then Up with the stick right, then nothing\n10 a start\n20 dpup leftx+\n30 -\n");
    std::string out, err;
    int code = win_run(dir,
                       kHeadlessEnv + cycrun() + asm_image_path("window_pad") +
                           " --hidden --uncapped --exit-after 40 --scale 1 --virtual-pad pad.txt --present-out "
                           "shot.png --present-every 5 --config " + dir + "/c.ini",
                       &out, &err);
    ASSERT_EQ(code, 0) << err;
    EXPECT_NE(out.find("[cyc input] virtual controller attached (3 steps)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[cyc input] f=10 virtual controller step 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[cyc input] f=30 virtual controller step 3\n"), std::string::npos) << out;
    std::string f[8];
    // The window run saves frames 1, 6, 11 and so on up to 36. The step at frame 10 therefore
    // first shows in f[2] (frame 11), the step at 20 in f[4] (frame 21) and the release at 30 in
    // f[6] (frame 31).
    for (int i = 0; i < 8; i++) {
        char name[64];
        snprintf(name, sizeof name, "/shot_%05d.png", 1 + 5 * i);
        f[i] = read_text_file(dir + name);
        ASSERT_GT(f[i].size(), 100u) << name;
        // The first eight bytes are the PNG signature, so a file of some other kind fails even
        // when it is long enough.
        EXPECT_EQ(f[i].compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    }
    // The backdrop shows the pad byte: same colour while nothing is held.
    EXPECT_EQ(f[0], f[1]);
    EXPECT_NE(f[2], f[0]) << "A+Start reached the port";
    EXPECT_EQ(f[2], f[3]);
    EXPECT_NE(f[4], f[2]) << "Up+Right reached the port";
    EXPECT_EQ(f[6], f[0]) << "released again";
    EXPECT_NE(read_text_file(dir + "/c.ini").find("WindowScale = 3\n"), std::string::npos)
        << "--scale holds for the run only";

    // The same frames from a headless run without input (read back at scale 1).
    std::string hdir = win_dir();
    // The headless run counts from 0, so its frames 0 and 35 pair with window frames 1 and 36. It
    // has no input, which suits both: the first lies before the first pad step and the last after
    // the release.
    ASSERT_EQ(win_run(hdir,
                      cycrun() + asm_image_path("window_pad") +
                          " --headless --frames 40 --present-out shot.png --present-every 5",
                      nullptr, &err),
              0)
        << err;
    EXPECT_EQ(read_text_file(hdir + "/shot_00000.png"), f[0]) << "window read-back equals the picture";
    EXPECT_EQ(read_text_file(hdir + "/shot_00035.png"), f[7]);
}

TEST(WindowRun, VirtualPadMatchesHeadlessInputScript) {
    std::string hdir = win_dir();
    write_text_file(hdir + "/input.txt", "10 A START\n20 UP RIGHT\n30 -\n");
    std::string err;
    int code = win_run(hdir,
                       cycrun() + asm_image_path("window_pad") +
                           " --headless --frames 40 --input input.txt --present-out shot.png --present-every 5",
                       nullptr, &err);
    // Only a refusal that says the option is not available skips the test; another failure reaches
    // the assertion below and fails it.
    if (code != 0 && err.find("not available") != std::string::npos)
        GTEST_SKIP() << "headless input scripts (--input) are not in this build yet: " << err;
    ASSERT_EQ(code, 0) << err;

    std::string dir = win_dir();
    // The same steps at the same frames as the headless script, in the controller's button names.
    // Right comes from the direction button here, not from the stick as in the test above.
    write_text_file(dir + "/pad.txt", "10 a start\n20 dpup dpright\n30 -\n");
    ASSERT_EQ(win_run(dir,
                      kHeadlessEnv + cycrun() + asm_image_path("window_pad") +
                          " --hidden --uncapped --exit-after 40 --scale 1 --virtual-pad pad.txt --present-out "
                          "shot.png --present-every 5 --config " + dir + "/c.ini",
                      nullptr, &err),
              0)
        << err;
    expect_same_shots(hdir, dir);
}

// A window input script drives the console's ports as the headless one does:
// overrides ("L1:") reach only the enhancements, never the ports.
TEST(WindowRun, WindowInputScriptMatchesHeadlessRun) {
    // The plain steps at 10, 20 and 30 change the ports, and the prefixed lines between them must
    // leave the pictures equal in both runs. All six lines count as steps, which the window run's
    // report below confirms.
    const char* script = "10 A START\n15 L1:B\n20 UP RIGHT\n22 X1: L\n25 L1:=\n30 -\n";
    std::string hdir = win_dir();
    write_text_file(hdir + "/input.txt", script);
    std::string err;
    ASSERT_EQ(win_run(hdir,
                      cycrun() + asm_image_path("window_pad") +
                          " --headless --frames 40 --input input.txt --present-out shot.png --present-every 5",
                      nullptr, &err),
              0)
        << err;
    std::string dir = win_dir();
    write_text_file(dir + "/input.txt", script);
    std::string out;
    ASSERT_EQ(win_run(dir,
                      kHeadlessEnv + cycrun() + asm_image_path("window_pad") +
                          " --hidden --uncapped --exit-after 40 --scale 1 --window-input input.txt --present-out "
                          "shot.png --present-every 5 --config " + dir + "/c.ini",
                      &out, &err),
              0)
        << err;
    EXPECT_NE(out.find("input: 6 steps, 0 disk events, 0 cheat commands from input.txt\n"), std::string::npos) << out;
    expect_same_shots(hdir, dir);
    // Equal pictures alone would also result if both runs ignored the script. Frame 5 lies before
    // the first step and frame 15 after it, so these two must differ.
    EXPECT_NE(read_text_file(hdir + "/shot_00015.png"), read_text_file(hdir + "/shot_00005.png")) << "the script reached the port";
}

TEST(WindowHost, QuickSaveAndLoadReportAndRestore) {
    std::vector<uint8_t> img;
    ASSERT_TRUE(read_file(asm_image_path("window_pad"), &img));
    ASSERT_TRUE(cart_load_ines(img.data(), img.size()));
    mach_power_on(0);
    cyc_cpu_power_up();
    // Starting from zero makes the five frames run next give the f=5 expected in the messages
    // below.
    frame_counter = 0;
    for (int i = 0; i < 5; i++) cyc_run_frame();

    cyc_window_set_rom_path("some/dir/My Game.nes");
    char path[1024];
    cyc_quick_state_path(path, sizeof path);
    std::string p = path;
    // The expected ending is 23 characters long: 7 for the folder with its slashes, 7 for the
    // game's name and 9 for the extension. What stands before it is left open, and the name has
    // lost its own folder and .nes.
    EXPECT_EQ(p.substr(p.size() - 23), "/saves/My Game.cycstate") << p;

    std::string dir = win_dir();
    // Points the quick state into the test's folder, so that saving does not touch the path
    // derived from the image name.
    snprintf(cyc_win.quick_state_path, sizeof cyc_win.quick_state_path, "%s/q.cycstate", dir.c_str());
    // Running frames directly bypasses the window loop, so the test sets the window's frame number
    // by hand, here to 5 and after three more frames to 8. A load must bring it back to 5.
    cyc_win.frame = (long)frame_counter;
    uint64_t saved = mach_state_hash();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(cyc_quick_save());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[cyc state] f=5 STATE SAVED\n");
    for (int i = 0; i < 3; i++) cyc_run_frame();
    cyc_win.frame = 8;
    // The machine has to have moved on first; otherwise the equal hash after the load would also
    // pass for a load that restored nothing.
    ASSERT_NE(mach_state_hash(), saved);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(cyc_quick_load());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[cyc state] f=5 STATE LOADED\n");
    EXPECT_EQ(cyc_win.frame, 5);
    EXPECT_EQ(mach_state_hash(), saved);

    snprintf(cyc_win.quick_state_path, sizeof cyc_win.quick_state_path, "%s/absent.cycstate", dir.c_str());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(cyc_quick_load());
    std::string out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix. The f=5 in it also shows that a failed load leaves the frame number alone.
    EXPECT_EQ(out.rfind("[cyc state] f=5 STATE NOT LOADED: ", 0), 0u) << out;
    // The measured text includes the final newline, so a longer output has at least one character
    // of reason in it.
    EXPECT_GT(out.size(), strlen("[cyc state] f=5 STATE NOT LOADED: \n")) << "the reason follows";
    cyc_window_set_rom_path(nullptr);
}

// A real X window (Xvfb) at scale 2: its read-back is the picture of the
// headless run, each pixel doubled; the file's digest is kept as a golden value.
TEST(WindowRun, XWindowShowsTheGamePicture) {
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run not installed (scripts/deps.sh installs xvfb)";
    std::string dir = win_dir();
    std::string rom = asm_image_path("state_scroll");
    std::string err;
    // With a step of 59 the window run saves frames 1 and 60 and the headless run frames 0 and 59,
    // so w_00060.png and h_00059.png show the same moment. The timeout keeps a stuck X server from
    // blocking the tests, and TMPDIR keeps temporary files in the test's folder.
    ASSERT_EQ(win_run(dir,
                      "SDL_AUDIODRIVER=dummy CORVANE_NO_LAUNCHER=1 SDL_VIDEODRIVER=x11 TMPDIR=" + dir +
                          " timeout 120 xvfb-run -a -s '-screen 0 1024x768x24' " + cycrun() + rom +
                          " --exit-after 60 --scale 2 --present-out w.png --present-every 59 --config c.ini",
                      nullptr, &err),
              0)
        << err;
    ASSERT_EQ(win_run(dir, cycrun() + rom + " --headless --frames 60 --present-out h.png --present-every 59", nullptr,
                      &err),
              0)
        << err;
    std::string window_png = read_text_file(dir + "/w_00060.png");
    int ww = 0, wh = 0, hw = 0, hh = 0;
    std::vector<uint32_t> wp, hp;
    ASSERT_TRUE(png_stored_pixels(window_png, &ww, &wh, &wp));
    ASSERT_TRUE(png_stored_pixels(read_text_file(dir + "/h_00059.png"), &hw, &hh, &hp));
    // The sizes are asserted before the pixels are compared because the loop below indexes both
    // pictures by them: 256 by 240 doubled is 512 by 480.
    ASSERT_EQ(ww, 512);
    ASSERT_EQ(wh, 480);
    ASSERT_EQ(hw, 256);
    ASSERT_EQ(hh, 240);
    int differ = 0;
    // Halving with integer division maps each 2 by 2 block to one source pixel: window pixel (301,
    // 77) is compared with picture pixel (150, 38).
    for (int y = 0; y < wh; y++)
        for (int x = 0; x < ww; x++) differ += wp[(size_t)y * ww + x] != hp[(size_t)(y / 2) * hw + x / 2];
    EXPECT_EQ(differ, 0);
    // The digest covers the bytes of the PNG file, not the pixels, so a change in how the file is
    // encoded alters it even when the picture is the same.
    EXPECT_EQ(cyc_fnv1a32((const uint8_t*)window_png.data(), window_png.size()), 0x911B84BEu)
        << "golden digest of the picture checked by eye";
}

namespace {

// Runs the window host in this process for a few frames with keys held.
struct InProcessRun {
    int code;
    std::string out;
    // Byte 0x10 of the machine's RAM after the run, which the tests read as the pad state: 0x10
    // while Start is held and 0x00 with nothing held.
    uint8_t pad_seen;
};

// Pushes one press and release of a key as soon as SDL's event queue takes
// events: the keyboard state never shows the key down, as with a tap that
// falls between two frames' reads.
Uint32 push_tap(Uint32, void* param) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = *(SDL_Scancode*)param;
    // SDL takes a timer callback's return value as the delay to its next call. A press that is not
    // queued is tried again after 5 ms with no release sent; once it is queued, the 0 returned at
    // the end stops the timer, so there is one tap.
    if (SDL_PushEvent(&e) != 1) return 5;
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
    return 0;
}

// Powers the machine on with the test image, sets the options, prepares the window and runs the
// loop from inside dir. Options, held keys and the working directory belong to the whole process,
// so they are put back before returning. The settings stay in dir/c.ini, which lets a later run in
// the same folder start from them.
InProcessRun run_with_keys(const std::string& dir, std::initializer_list<SDL_Scancode> keys, int frames,
                           SDL_Scancode tap = SDL_SCANCODE_UNKNOWN) {
    std::vector<uint8_t> img;
    EXPECT_TRUE(read_file(asm_image_path("window_pad"), &img));
    EXPECT_TRUE(cart_load_ines(img.data(), img.size()));
    mach_power_on(0);
    cyc_cpu_power_up();
    frame_counter = 0;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("CORVANE_REPLAY_RECORD", "0", 1);
    std::string config = dir + "/c.ini";
    cyc_window_parse_option("--config", config.c_str());
    cyc_window_parse_option("--hidden", "");
    cyc_window_parse_option("--exit-after", std::to_string(frames).c_str());
    cyc_win.uncapped = false;  // an earlier option scan in this process may have set it
    const char* image = nullptr;
    int8_t axes[2];
    const char* bios;
    EXPECT_EQ(cyc_window_prepare(&image, nullptr, axes, &bios), 0);
    // Far more than the 30 frames of the longest run here, so the keys stay held until the end.
    for (SDL_Scancode k : keys) cyc_input_key_holds[k] = 1000;
    char here[1024];
    EXPECT_NE(getcwd(here, sizeof here), nullptr);
    // Screenshots go to the current directory, so the run has to start inside the test's folder;
    // the old directory is restored right after it.
    EXPECT_EQ(chdir(dir.c_str()), 0);
    InProcessRun r;
    if (tap != SDL_SCANCODE_UNKNOWN) {
        // The timer starts before the window run, when SDL may not take events yet, which is why
        // push_tap retries. It reads the key through this pointer, and the parameter stays alive
        // until the run is over.
        EXPECT_NE(SDL_AddTimer(5, push_tap, &tap), 0) << SDL_GetError();
    }
    testing::internal::CaptureStdout();
    r.code = cyc_window_run("Boltrunner", 0);
    r.out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(chdir(here), 0);
    r.pad_seen = mach_ram()[0x10];
    // The holds are global and would otherwise still press these keys in the next run.
    memset(cyc_input_key_holds, 0, sizeof cyc_input_key_holds);
    cyc_win.hidden = false;
    cyc_window_parse_option("--config", "");
    cyc_window_parse_option("--exit-after", "-1");
    return r;
}

}  // namespace

TEST(WindowLoop, ShortcutsFireOnceAndAltEnterKeepsReturnFromTheGame) {
    std::string dir = win_dir();
    InProcessRun r = run_with_keys(dir, {SDL_SCANCODE_F12, SDL_SCANCODE_RETURN}, 4);
    ASSERT_EQ(r.code, 0);
    char real[PATH_MAX];
    // The program prints the resolved path of its directory, which differs from dir when the
    // temporary folder is reached through a symbolic link.
    ASSERT_NE(realpath(dir.c_str(), real), nullptr);
    // The whole output is compared, so a second shot from the key held over four frames would fail
    // here.
    EXPECT_EQ(r.out, "saved " + std::string(real) + "/cyc_shot_0000.png\n") << "held key fires once, full path";
    EXPECT_GT(read_text_file(dir + "/cyc_shot_0000.png").size(), 100u);
    EXPECT_EQ(r.pad_seen, 0x10) << "Return alone is Start";
    EXPECT_EQ(cyc_win.settings.fullscreen, 0);

    // The next run numbers past the shots already there and replaces none.
    write_text_file(dir + "/cyc_shot_0000.png", "first run's shot");
    r = run_with_keys(dir, {SDL_SCANCODE_F12}, 2);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "saved " + std::string(real) + "/cyc_shot_0001.png\n");
    EXPECT_EQ(read_text_file(dir + "/cyc_shot_0000.png"), "first run's shot");
    EXPECT_GT(read_text_file(dir + "/cyc_shot_0001.png").size(), 100u);

    // Return is held as in the first run, where it gave 0x10. With Alt it must switch fullscreen
    // and leave the pad byte at 0x00.
    r = run_with_keys(dir, {SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN}, 4);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.pad_seen, 0x00) << "Alt+Enter does not reach the game";
    EXPECT_EQ(cyc_win.settings.fullscreen, 1);
    EXPECT_NE(read_text_file(dir + "/c.ini").find("Fullscreen = 1\n"), std::string::npos) << "saved at once";

    // Fullscreen 2 in the file: the shortcut goes to windowed.
    write_text_file(dir + "/c.ini", "[Display]\nFullscreen = 2\n");
    r = run_with_keys(dir, {SDL_SCANCODE_F11}, 2);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(cyc_win.settings.fullscreen, 0);
}

// A press released before the frame reads the keyboard still fires its
// shortcut, once.
TEST(WindowLoop, KeyTappedWithinOneFrameFiresItsShortcut) {
    std::string dir = win_dir();
    // No key is held, so only the queued tap can fire the shortcut. The run is not uncapped, and
    // its 30 paced frames leave time for the 5 ms timer to fire and retry.
    InProcessRun r = run_with_keys(dir, {}, 30, SDL_SCANCODE_F12);
    ASSERT_EQ(r.code, 0);
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.c_str(), real), nullptr);
    EXPECT_EQ(r.out, "saved " + std::string(real) + "/cyc_shot_0000.png\n");
}

// No display: the reason at once (exit 2), with the usage when no image was
// given, and no settings file written beside the program.
TEST(WindowRun, NoImageAndNoDisplayPrintsTheUsage) {
    std::string dir = win_dir();
    // The text from cycrun() ends in a space, which separates the two arguments of cp. The copy
    // makes dir the program's own folder, where a settings file would appear.
    ASSERT_EQ(std::system(("cp " + cycrun() + dir + "/cycrun").c_str()), 0);
    // The size is that of a 16-byte header, 16 KB of program and 8 KB of character data. The
    // content is all zero, since the run is expected to stop at the missing display and not to
    // play it.
    write_text_file(dir + "/game.nes", std::string(16 + 16384 + 8192, '\0'));
    struct {
        const char* args;
        bool usage;
        const char* reason;
    } cases[] = {
        {"", true, "no display to open the launcher on"},
        {" game.nes", false, "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset): add --headless"},
    };
    for (const auto& c : cases) {
        std::string err;
        // If the program hangs, timeout ends it with code 124, and the check for exit code 2
        // fails.
        int code = win_run(dir, std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 20 ./cycrun") +
                                    c.args, nullptr, &err);
        EXPECT_EQ(code, 2) << c.args << err;
        // The usage must stand at the very start of the error output when no image is given, and
        // must not stand there when one is.
        EXPECT_EQ(err.rfind("usage: ", 0) == 0, c.usage) << c.args << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        struct stat st;
        EXPECT_NE(stat((dir + "/config.ini").c_str(), &st), 0) << "no settings file";
    }
    std::system(("rm -rf " + dir).c_str());
}
