// Binding model, the NES keybinds.ini and the generic two-player keybinds.ini.
#include "launcher/binds/bind_model.h"
#include "launcher/binds/generic_keybinds.h"
#include "launcher/binds/nes_keybinds.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {


// Every test runs in a fresh temporary folder as the working directory.
class LauncherBinds : public testing::Test {
protected:
    // Moves into an empty folder, because the code under test opens "keybinds.ini" by relative
    // name. The old directory must be read before the change, or there is nothing to return to.
    // The NES bindings are a global that outlives a test, so they are marked as not loaded.
    void SetUp() override {
        old_ = fs::current_path();
        dir_ = fresh_temp_dir("binds");
        fs::current_path(dir_);
        qui_nes_keybinds.loaded = 0;
    }
    // The working directory belongs to the whole process, so without this later tests would run
    // inside this test's folder.
    void TearDown() override { fs::current_path(old_); }
    // Builds a bare model with just a console profile. host_rows true means that the host keeps
    // the bindings itself, so no file may be read or written.
    std::unique_ptr<QuiModel> model(const char* id, bool host_rows) {
        auto m = std::make_unique<QuiModel>();
        m->profile = qui_console_profile_by_id(id);
        m->desc.shortcut_rows = host_rows;
        return m;
    }
    fs::path old_;
    std::string dir_;
};

// The exact text of a newly created file, compared byte by byte, so any change to the writer's
// wording or spacing has to be repeated here. Its buttons begin with a and b, whereas the row
// numbers used in the tests run up, down, left, right, a, b, start, select from 0 to 7.
const char kGoldenNes[] =
    "# NES Controller Keybinds\n"
    "# Edit key names to customize. Use SDL key names.\n"
    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
    "\n"
    "[player1]\n"
    "a = Z\n"
    "b = X\n"
    "select = \\\n"
    "start = Return\n"
    "up = Up\n"
    "down = Down\n"
    "left = Left\n"
    "right = Right\n"
    "\n"
    "[player2]\n"
    "a = K\n"
    "b = L\n"
    "select = Right Shift\n"
    "start = \\\n"
    "up = W\n"
    "down = S\n"
    "left = A\n"
    "right = D\n"
    "\n"
    "[zapper]\n"
    "# Mouse as the Zapper light gun (default on for Zapper games):\n"
    "# left click = trigger, mouse position = aim.  Set false to disable.\n"
    "mouse = true\n"
    "# Show a crosshair at the aim point (and hide the OS cursor).\n"
    "crosshair = true\n"
    "\n"
    "[camera]\n"
    "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n"
    "look_up = Keypad 8\n"
    "look_down = Keypad 2\n"
    "look_left = Keypad 4\n"
    "look_right = Keypad 6\n"
    "roll_left = Keypad 7\n"
    "roll_right = Keypad 9\n"
    "zoom_in = Keypad +\n"
    "zoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\n"
    "sprite_larger = Keypad 3\n"
    "reset = Keypad 5\n"
    "toggle = Keypad 0\n"
    "\n"
    "# Gamepad bindings (SDL game-controller button names).\n"
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
    "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
    "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
    "\n"
    "[gamepad1]\n"
    "a = a,b\n"
    "b = x,y\n"
    "select = back\n"
    "start = start\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "deadzone = 16000\n"
    "analog = true\n"
    "\n"
    "[gamepad2]\n"
    "a = a,b\n"
    "b = x,y\n"
    "select = back\n"
    "start = start\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "deadzone = 16000\n"
    "analog = true\n"
    "\n";

TEST_F(LauncherBinds, HostRowsTouchNoFile) {
    // The settings block encodes a switch by sign: 0 and above is on, a negative value is off. The
    // crosshair gets the opposite sign, so 5 gives -6 and a mix-up of the two switches would show.
    for (int sw : {0, -1, 5}) {
        auto m = model("nes", true);
        m->block.zapper_mouse = sw;
        m->block.zapper_crosshair = -sw - 1;  // 0 -> -1, -1 -> 0
        qui_binds_load(m.get(), "", "");
        EXPECT_EQ(m->zapper_mouse, sw >= 0) << sw;
        EXPECT_EQ(m->zapper_crosshair, -sw - 1 >= 0) << sw;
        // Setting and resetting a camera key would normally write the file; with host rows both
        // must leave the disk alone.
        qui_nes_camera_bind_set(m.get(), 0, 4);
        qui_nes_camera_reset(m.get());
    }
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(LauncherBinds, NesFileCreatedAndLoaded) {
    auto m = model("nes", false);
    // Empty paths fall back to keybinds.ini in the working directory. As it does not exist, the
    // load has to create it with the defaults.
    qui_binds_load(m.get(), "", "");
    EXPECT_EQ(slurp("keybinds.ini"), kGoldenNes);
    EXPECT_TRUE(m->zapper_mouse);
    // Labels are indexed by player and then row, both from 0: row 6 is start and row 7 select.
    // Player 3 has no section in a new file, so its keys are unbound.
    EXPECT_STREQ(m->labels.key[0][6], "Return");
    EXPECT_STREQ(m->labels.key[1][7], "Right Shift");
    EXPECT_STREQ(m->labels.key[2][0], "(unbound)");
    EXPECT_STREQ(m->labels.camera[6], "Keypad +");

    // Loading the same file again changes nothing.
    qui_binds_load(m.get(), "", "");
    EXPECT_EQ(slurp("keybinds.ini"), kGoldenNes);
}

// Loading also repairs a file: missing camera keys are added with their defaults, while the user's
// own lines stay untouched.
TEST_F(LauncherBinds, NesCameraSectionCompleted) {
    put_file("a.ini", "[player1]\nup = W\n");
    qui_nes_keybinds_load("a.ini");
    // The file has no [camera] section at all, so a blank line and the complete section go at the
    // end.
    std::string want = "[player1]\nup = W\n\n[camera]\n";
    const char* lines[] = {"look_up = Keypad 8",     "look_down = Keypad 2", "look_left = Keypad 4",
                           "look_right = Keypad 6",  "roll_left = Keypad 7", "roll_right = Keypad 9",
                           "zoom_in = Keypad +",     "zoom_out = Keypad -",  "sprite_smaller = Keypad 1",
                           "sprite_larger = Keypad 3", "reset = Keypad 5",   "toggle = Keypad 0"};
    for (const char* l : lines) want += std::string(l) + "\n";
    EXPECT_EQ(slurp("a.ini"), want);
    // 26 is SDL's scancode for W, so the user's key was read as well as kept in the file.
    EXPECT_EQ(qui_nes_keybinds.players[0][0], 26);

    std::string partial;
    for (int i = 0; i < 12; i++)
        if (i != 6) partial += std::string(lines[i]) + "\n";
    put_file("b.ini", "[camera]\n" + partial + "\n\n[zapper]\nmouse = false\n");
    qui_nes_keybinds_load("b.ini");
    // The missing key goes straight after the section's last key, ahead of the blank lines, so it
    // does not slip into [zapper] or stand apart from its group.
    EXPECT_EQ(slurp("b.ini"), "[camera]\n" + partial + "zoom_in = Keypad +\n\n\n[zapper]\nmouse = false\n");
    EXPECT_EQ(qui_nes_keybinds.zapper_mouse, 0);
}

// Expected codes are SDL scancodes: 40 is Return, 43 Tab, 82 Up and 229 Right Shift. "Enter" is
// accepted as another name for Return, and an unknown name such as "lalt" unbinds the key instead
// of keeping the default.
TEST_F(LauncherBinds, NesReaderTable) {
    struct Case {
        const char* text;
        int player, button;
        int code;
    } cases[] = {
        {"[player1]\nstart = Enter\n", 0, 6, 40},
        {"[player1]\nstart = enter\n", 0, 6, 40},
        {"[player1]\nstart = RETURN\n", 0, 6, 40},
        {"[player1]\nstart = lalt\n", 0, 6, 0},
        {"[player2]\n  a   =   tab  \r\n", 1, 4, 43},
        {"[player4]\nselect = Right Shift\n", 3, 7, 229},
        {"[Player1]\nstart = Tab\n", 0, 6, 40},      // not a player section: default stays
        {"start = Tab\n", 0, 6, 40},                 // no section
        {"[player1]\n; start = Tab\n# up = Tab\n", 0, 0, 82},
        {"[gamepad1]\nup = dpup\n", 0, 0, 82},
    };
    for (const Case& c : cases) {
        put_file("r.ini", c.text);
        // Each load starts from the defaults and not from the previous result: the "lalt" row
        // leaves start at 0, and a later row that sets no key for player 1 expects 40 again.
        qui_nes_keybinds_load("r.ini");
        EXPECT_EQ(qui_nes_keybinds.players[c.player][c.button], c.code) << c.text;
    }
    // 300 characters: the first 255 are a comment, the rest is read as a line of its own.
    std::string longline = "#" + std::string(254, 'c') + std::string(36, ' ') + "up = Tab\n";
    // Guards the arithmetic of the case: 1 + 254 characters of comment, 36 blanks and 9 for the
    // key line. With another length the split would fall elsewhere and the test would check
    // something different.
    ASSERT_EQ(longline.size(), 300u);
    put_file("r.ini", "[player1]\n" + longline);
    qui_nes_keybinds_load("r.ini");
    EXPECT_EQ(qui_nes_keybinds.players[0][0], 43);

    // Only "yes", "true" and "1" switch on, in upper or lower case and as the whole value; other
    // text, even "on", means off.
    struct Zap {
        const char* value;
        int on;
    } zaps[] = {{"Yes", 1}, {"TRUE", 1}, {"1", 1}, {"on", 0}, {"false", 0}, {"yes please", 0}};
    for (const Zap& z : zaps) {
        put_file("z.ini", std::string("[zapper]\nmouse = ") + z.value + "\ncrosshair = " + z.value + "\n");
        qui_nes_keybinds_load("z.ini");
        EXPECT_EQ(qui_nes_keybinds.zapper_mouse, z.on) << z.value;
        EXPECT_EQ(qui_nes_keybinds.zapper_crosshair, z.on) << z.value;
    }
}

TEST_F(LauncherBinds, NesSettersWriteTheirLines) {
    auto m = model("nes", false);
    qui_binds_load(m.get(), "", "");
    // Code 0 unbinds the key. The line is changed in place, with the other keys of the section as
    // they were, and the file says "None" where the label says "(unbound)".
    qui_key_bind_set_primary(m.get(), 2, 6, 0);
    std::string text = slurp("keybinds.ini");
    EXPECT_NE(text.find("[player2]\na = K\nb = L\nselect = Right Shift\nstart = None\n"), std::string::npos);
    EXPECT_STREQ(m->labels.key[1][6], "(unbound)");

    // Player 3 has no section yet, so one is added at the end of the file that holds just the key
    // being set.
    qui_key_bind_set_primary(m.get(), 3, 0, 26);
    text = slurp("keybinds.ini");
    const std::string tail = "\n\n[player3]\nup = W\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // sizeof counts the terminator, hence the - 1. The search covers the length of the original
    // text and shows that the new section was not put among the old ones.
    EXPECT_EQ(text.substr(0, sizeof kGoldenNes - 1).find("[player3]"), std::string::npos);

    qui_binds_reset_player(m.get(), 1);  // player 1 is at its defaults: lines rewritten unchanged
    // Player 4 has no default keys, so a reset writes all eight rows as None. A section made this
    // way follows the row order, up first, and not the order of a newly created file.
    qui_binds_reset_player(m.get(), 4);
    text = slurp("keybinds.ini");
    EXPECT_NE(text.find("[player4]\nup = None\ndown = None\nleft = None\nright = None\na = None\nb = None\n"
                        "start = None\nselect = None\n"),
              std::string::npos);

    // Camera row 11 is toggle and 44 is the scancode for Space; both the label and the file must
    // follow at once.
    qui_nes_camera_bind_set(m.get(), 11, 44);
    EXPECT_STREQ(m->labels.camera[11], "Space");
    EXPECT_NE(slurp("keybinds.ini").find("toggle = Space\n"), std::string::npos);
    qui_nes_camera_reset(m.get());
    EXPECT_STREQ(m->labels.camera[11], "Keypad 0");

    // The setter takes the file path and no model, so the result is checked in the file.
    qui_nes_zapper_set(qui_binds_path(), 0, 1);
    EXPECT_NE(slurp("keybinds.ini").find("mouse = false\n"), std::string::npos);
}

TEST_F(LauncherBinds, GenericFile) {
    auto m = model("snes", false);
    // Loading the generic file reports on standard output. Capturing it allows the exact message
    // to be checked, which tells a newly written file from one that was loaded.
    testing::internal::CaptureStdout();
    qui_binds_load(m.get(), "", "/some/where/bindings.cfg");  // the generic file ignores the host's path
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[Keybinds] Wrote keybinds.ini\n");
    std::string text = slurp("keybinds.ini");
    EXPECT_NE(text.find("\n[player1]\na       = X\nb       = Z\nx       = S\n"), std::string::npos);
    EXPECT_NE(text.find("l3      = None\nr3      = None\n\n[player2]\n"), std::string::npos);
    EXPECT_EQ(text.substr(0, 22), "# Controller Keybinds\n");
    // The model's rows and the file's rows are numbered differently: A is row 4 in the model, but
    // row 0 in the generic bindings.
    EXPECT_STREQ(m->labels.key[0][4], "X");   // A -> row a
    EXPECT_STREQ(m->labels.key[1][10], "Return");

    // Only [player2]: block 1 keeps what memory holds.
    qui_keybinds_key_set(1, 0, 5);
    put_file("keybinds.ini", "[player2]\nl3 = Tab\n");
    testing::internal::CaptureStdout();
    qui_keybinds_ini_load(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded keybinds.ini\n");
    EXPECT_EQ(qui_keybinds_key_get(1, 0), 5);
    // Row 14 is l3 and 43 is Tab, the one key the file contains.
    EXPECT_EQ(qui_keybinds_key_get(2, 14), 43);
    EXPECT_EQ(qui_keybinds_key_get(3, 0), 5);  // player 3 addresses block 1
    // Writes through player 3 and reads through player 1, which shows that setting shares the
    // block in the same way as getting.
    qui_keybinds_key_set(3, 1, 7);
    EXPECT_EQ(qui_keybinds_key_get(1, 1), 7);
    // The rows end with r3 at 15, so 16 is out of range and reads as unbound.
    EXPECT_EQ(qui_keybinds_key_get(1, 16), 0);

    // The path rule: the folder of the given path.
    fs::create_directories("sub");
    testing::internal::CaptureStdout();
    // Just the folder of the given path counts; whatever.cfg is replaced by the fixed file name.
    qui_keybinds_ini_load("sub/whatever.cfg");
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(qui_keybinds_ini_path(), "sub/keybinds.ini");
    EXPECT_TRUE(fs::exists("sub/keybinds.ini"));
    // A folder name of 520 characters is too long for the path, which then falls back to the plain
    // name instead of being cut to a wrong folder.
    std::string long_dir(520, 'x');
    qui_keybinds_ini_load((long_dir + "/k").c_str());
    EXPECT_STREQ(qui_keybinds_ini_path(), "keybinds.ini");
    testing::internal::CaptureStdout();
    // The generic bindings live in memory for the whole process, so the keys changed above are put
    // back for the tests that follow.
    qui_keybinds_player_defaults(1);
    qui_keybinds_player_defaults(2);
    qui_keybinds_ini_load(nullptr);
    testing::internal::GetCapturedStdout();
}

TEST_F(LauncherBinds, GenericSetAndLabels) {
    auto m = model("gba", false);
    testing::internal::CaptureStdout();
    qui_binds_load(m.get(), "", "");
    // L is row 6 of the gba model and row 4 of the generic file, so the set has to translate the
    // row before it stores and saves the key.
    qui_key_bind_set_primary(m.get(), 1, 6, 44);  // gba L -> row l
    qui_key_bind_set_primary(m.get(), 1, 10, 44); // past gba's ten buttons: nothing
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(qui_keybinds_key_get(1, 4), 44);
    EXPECT_STREQ(m->labels.key[0][6], "Space");
    EXPECT_NE(slurp("keybinds.ini").find("l       = Space\n"), std::string::npos);

    // A refresh leaves the snes player 3 labels alone.
    auto s = model("snes", false);
    // A marker that no key is called: if the refresh wrote to player 3, this text would be gone.
    strcpy(s->labels.key[2][0], "mine");
    testing::internal::CaptureStdout();
    // This model was never loaded itself; the refresh takes its labels from the bindings already
    // in memory.
    qui_bind_labels_refresh_all(s.get());
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(s->labels.key[2][0], "mine");
    EXPECT_STREQ(s->labels.key[0][0], "Up");
    testing::internal::CaptureStdout();
    // Puts player 1 back to defaults in memory, because the Space set above would otherwise reach
    // later tests.
    qui_keybinds_player_defaults(1);
    qui_keybinds_ini_save();
    testing::internal::GetCapturedStdout();
}

TEST(LauncherBindLabels, KeyAndPadLabels) {
    // Codes above 512 are mouse buttons: 515 - 512 gives Mouse3. 600 is beyond the buttons and
    // reads as unbound.
    EXPECT_STREQ(qui_key_label(515), "Mouse3");
    EXPECT_STREQ(qui_key_label(513), "Mouse1");
    EXPECT_STREQ(qui_key_label(0), "(unbound)");
    EXPECT_STREQ(qui_key_label(100), "(unbound)");  // a scancode SDL has no name for
    EXPECT_STREQ(qui_key_label(4), "A");
    EXPECT_STREQ(qui_key_label(600), "(unbound)");
    char buf[32];
    // The first argument is the kind, 1 for a button and 2 for an axis, followed by the number and
    // the direction. Any other kind, such as 0, is unbound whatever the number says.
    qui_pad_input_label(2, 0, -1, buf, sizeof buf);
    EXPECT_STREQ(buf, "leftx-");
    qui_pad_input_label(2, 1, 1, buf, sizeof buf);
    EXPECT_STREQ(buf, "lefty+");
    // An axis SDL has no name for still gets a general label, and direction 0 counts as plus. An
    // unknown button, in contrast, is shown as unbound.
    qui_pad_input_label(2, 99, 0, buf, sizeof buf);
    EXPECT_STREQ(buf, "axis+");
    qui_pad_input_label(1, 0, 0, buf, sizeof buf);
    EXPECT_STREQ(buf, "a");
    qui_pad_input_label(1, 99, 0, buf, sizeof buf);
    EXPECT_STREQ(buf, "(unbound)");
    qui_pad_input_label(0, 1, 0, buf, sizeof buf);
    EXPECT_STREQ(buf, "(unbound)");
    // The parser also knows names that differ from SDL's own, such as "ESC" for Escape, scancode
    // 41. An empty name gives 0, the code for no key.
    EXPECT_EQ(qui_nes_key_parse("Keypad +"), 87);
    EXPECT_EQ(qui_nes_key_parse("ESC"), 41);
    EXPECT_EQ(qui_nes_key_parse(""), 0);
    // Key names are meant for the file, where no key is written as "None"; the page's labels use
    // "(unbound)".
    EXPECT_STREQ(qui_nes_key_name(0), "None");
    EXPECT_STREQ(qui_nes_key_name(100), "None");
}

// The sibling replaces everything after the last separator, whether slash or backslash:
// "a/b\\c.ini" keeps "a/b\\". Without a separator or a path the name stands alone, and an empty or
// null name gives an empty result.
TEST(LauncherBindPaths, Sibling) {
    struct Case {
        const char* path;
        const char* name;
        const char* out;
    } cases[] = {
        {"a/b\\c.ini", "input.ini", "a/b\\input.ini"},
        {"a\\b/c.ini", "input.ini", "a\\b/input.ini"},
        {"keybinds.ini", "input.ini", "input.ini"},
        {nullptr, "input.ini", "input.ini"},
        {"a/b.ini", "", ""},
        {"a/b.ini", nullptr, ""},
        {"/", "x", "/x"},
    };
    for (const Case& c : cases) {
        // Prefilled so that the rows expecting an empty string prove that the function clears the
        // buffer and does not merely return early.
        char out[64] = "junk";
        qui_path_sibling(c.path, c.name, out, sizeof out);
        EXPECT_STREQ(out, c.out) << (c.path ? c.path : "(null)");
    }
    // Six bytes hold five characters and the terminator, so "dir/input.ini" is cut to "dir/i" and
    // still ends properly.
    char small[6];
    qui_input_ini_path("dir/k.ini", small, sizeof small);
    EXPECT_STREQ(small, "dir/i");

    auto m = std::make_unique<QuiModel>();
    m->profile = qui_console_profile_by_id("psx");
    testing::internal::CaptureStdout();
    // The two paths use different folders on purpose: the pad file must follow the bindings path
    // into pads and not the settings path into cfg.
    qui_binds_load(m.get(), "cfg/config.ini", "pads/keys.ini");
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(qui_binds_path(), "pads/keys.ini");
    EXPECT_STREQ(qui_settings_path(), "cfg/config.ini");
    EXPECT_STREQ(qui_psx_pad_store_path(), "pads/input.ini");
    EXPECT_STREQ(qui_n64_pad_store_path(), "pads/input.ini");
    // A null model is allowed, and null paths bring back the default names. The path functions
    // take no model, so this also clears the paths kept from the load above.
    qui_binds_load(nullptr, nullptr, nullptr);
    EXPECT_STREQ(qui_binds_path(), "keybinds.ini");
    EXPECT_STREQ(qui_settings_path(), "config.ini");
    EXPECT_STREQ(qui_n64_pad_store_path(), "input.ini");
    EXPECT_FALSE(qui_profile_is_gameboy(m.get()));
    // Game Boy Color has a profile id of its own but must count as a Game Boy as well.
    m->profile = qui_console_profile_by_id("gbc");
    EXPECT_TRUE(qui_profile_is_gameboy(m.get()));
}

}  // namespace
