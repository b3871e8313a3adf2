// config.ini: round trip, clamps and warnings, section names, the binding
// profile and atomic writes.
#include "game/module/module.h"
#include "window/settings.h"
#include "support/capture_text.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"
#include <SDL.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder is made on the first call and stays the same for the rest of the process, so the
// tests share it. They use different file names, apart from in.ini, which load_text writes anew
// each time.
std::string cfg_dir() {
    static TempFolder dir("cyc_config");
    return dir.path();
}

std::string cfg_write(const char* name, const std::string& text) {
    std::string path = cfg_dir() + "/" + name;
    write_text_file(path, text);
    return path;
}

// Loads text over the defaults; returns the warnings.
std::string load_text(const std::string& text, CycSettings* s, const CycSettingsHooks* hooks = nullptr) {
    // Fields the text doesn't mention must have known values. The tests rely on it: after an
    // unreadable WindowScale they expect the default 3.
    cyc_settings_defaults(s);
    std::string path = cfg_write("in.ini", text);
    // The load must succeed even for text with unreadable values. Those show up as warnings in the
    // returned string, not as a false result.
    return capture_text([&](FILE* warn) { EXPECT_TRUE(cyc_settings_load(s, path.c_str(), warn, hooks)); });
}

}  // namespace

TEST(ConfigIni, DefaultsAndRoundTrip) {
    CycSettings s;
    cyc_settings_defaults(&s);
    // Other tests lean on these values: the clamp table expects 3 for a window scale that can't be
    // read and 100 is also the upper limit of the volume.
    EXPECT_EQ(s.window_scale, 3);
    EXPECT_EQ(s.integer_scale, 1);
    EXPECT_EQ(s.volume, 100);
    EXPECT_EQ(s.rewind_depth, 100);
    EXPECT_EQ(s.rewind_interval, 4);
    // -1 is a third state beside off (0) and on (1). The file writes it as "default".
    EXPECT_EQ(s.auto_swap, -1);
    EXPECT_EQ(s.fast_load, -1);
    EXPECT_EQ(s.zapper_mouse, 1);
    EXPECT_EQ(s.hd_pack_enabled, 1);

    // Every field changed away from its default survives a save and a load.
    s.window_scale = 5;
    s.fullscreen = 2;
    s.integer_scale = 0;
    s.linear_filter = 1;
    s.vsync = 1;
    s.audio_enabled = 0;
    s.volume = 37;
    s.skip_launcher = 1;
    s.rewind_enabled = 0;
    s.rewind_depth = 17;
    s.rewind_interval = 9;
    // A name with a space must come back whole, as must the bios name below.
    snprintf(s.player_name, sizeof s.player_name, "Ana Lu");
    s.view_mode = 2;
    s.zapper_mouse = 0;
    s.zapper_crosshair = 0;
    s.hd_pack_enabled = 0;
    snprintf(s.hd_pack_dir, sizeof s.hd_pack_dir, "/packs/one");
    s.auto_swap = 1;
    s.fast_load = 0;
    snprintf(s.bios, sizeof s.bios, "bios file.rom");
    snprintf(s.game_profile, sizeof s.game_profile, "prof-1");
    s.bindings.source[0] = 2;
    s.bindings.source[1] = 0;
    snprintf(s.bindings.device[1], sizeof s.bindings.device[1], "030000005e0400008e02000010010000");
    s.bindings.deadzone[0] = 12;
    ASSERT_TRUE(cyc_binding_parse_key("Q", &s.bindings.game_buttons[0][0].key));
    // Pad bindings are plain numbers: a button is its SDL number plus 1, a combination is 1000
    // plus one bit per button, and an axis starts at 100. "a+b" and "lefty-" cover the two longer
    // forms here.
    ASSERT_TRUE(cyc_binding_parse_pad("a+b", &s.bindings.buttons[1][0].pad));
    ASSERT_TRUE(cyc_binding_parse_pad("lefty-", &s.bindings.buttons[1][4].pad));
    // 0 means no binding. The save must write it as None and the load must read that as 0; if the
    // line were left out, the default binding would come back.
    s.bindings.buttons[0][2].key = 0;
    s.bindings.shortcuts[3].pad = 0;
    s.bindings.shortcuts[6].key = 0;

    std::string path = cfg_dir() + "/round.ini";
    ASSERT_TRUE(cyc_settings_save(&s, path.c_str(), nullptr));
    EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0) << "no temporary file left";
    CycSettings back;
    // Starts from the defaults, which the values above differ from, so a field that is not written
    // or not read makes the comparison fail.
    cyc_settings_defaults(&back);
    ASSERT_TRUE(cyc_settings_load(&back, path.c_str(), stderr, nullptr));
    back.zapper_keys_set = s.zapper_keys_set = 0;  // set by reading only
    // Compares the raw bytes, including those after the end of each text. It holds only because
    // both records start from the same defaults and loading leaves no stray bytes behind. A new
    // field that is not saved will fail here once it is changed above.
    EXPECT_EQ(memcmp(&s, &back, sizeof s), 0);

    std::string text = read_text_file(path);
    // rfind with position 0 looks at the start of the text alone, so this checks how the file
    // begins.
    EXPECT_EQ(text.rfind("# Corvane cycle-backend settings: the launcher, the in-game menu and the\n"
                         "# window write this file. Keys are SDL key and controller names.\n[Display]\nWindowScale = 5\n",
                         0),
              0u);
    // Player1Device is empty and is still written, so the key can be seen in the file.
    EXPECT_NE(text.find("[Input]\nGameProfile = prof-1\nPlayer1Source = 2\nPlayer1Device = \nPlayer1Deadzone = 12\n"),
              std::string::npos);
    EXPECT_NE(text.find("AutoSwap = on\nFastLoad = off\n"), std::string::npos);
    EXPECT_NE(text.find("[Keyboard.Player1]\na = Z\nb = X\nselect = None\nstart = Return\n"), std::string::npos);
    EXPECT_NE(text.find("[Gamepad.Player2]\na = a+b\n"), std::string::npos);
    EXPECT_NE(text.find("up = lefty-\n"), std::string::npos);
    // Shortcuts 3 and 6 were changed differently: screenshot lost its pad binding and reads none,
    // while rewind lost only its key and keeps back+rightstick.
    EXPECT_NE(text.find("[Gamepad.Shortcuts]\ndisk = leftshoulder\nmenu = rightshoulder\nfast_forward = righttrigger+\n"
                        "screenshot = none\nfullscreen = none\nstate_menu = back+leftstick\nrewind = back+rightstick\n"),
              std::string::npos);
    EXPECT_NE(text.find("[Game]\nViewMode = 2\n"), std::string::npos);
    // The first place that mentions GameProfile must be the complete line with its value, so no
    // other form of the key comes before it.
    EXPECT_EQ(text.find("GameProfile"), text.find("GameProfile = prof-1"));
}

TEST(ConfigIni, ClampAndWarningTable) {
    // The pointer to a member lets one table check different settings; s.*(row.field) below reads
    // the one the row names.
    struct Row {
        const char* text;
        int32_t CycSettings::*field;
        int32_t expected;
        bool warns;
    };
    // Two rules run through the rows. A number outside the range is moved to the nearest limit
    // without a warning: Depth 1 becomes 4 and 999 becomes 240. Text that can't be read warns and
    // leaves the default: "3x" gives 3. For on/off settings a number other than 0 is on, so VSync
    // = -1 gives 1. If a key comes twice, the later line wins.
    const Row rows[] = {
        {"[Display]\nWindowScale = 0\n", &CycSettings::window_scale, 1, false},
        {"[Display]\nWindowScale = 12\n", &CycSettings::window_scale, 8, false},
        {"[Display]\nWindowScale = 3x\n", &CycSettings::window_scale, 3, true},
        {"[Display]\nWindowScale =\n", &CycSettings::window_scale, 3, true},
        {"[Display]\nWindowScale = 4 # four\n", &CycSettings::window_scale, 3, true},
        {"[Display]\nwindowscale = 2\nWINDOWSCALE = 6\n", &CycSettings::window_scale, 6, false},
        {"[Display]\nFullscreen = -4\n", &CycSettings::fullscreen, 0, false},
        {"[Display]\nFullscreen = 9\n", &CycSettings::fullscreen, 2, false},
        {"[Display]\nLinearFilter = 7\n", &CycSettings::linear_filter, 1, false},
        {"[Display]\nVSync = -1\n", &CycSettings::vsync, 1, false},
        {"[Audio]\nVolume = 150\n", &CycSettings::volume, 100, false},
        {"[Audio]\nVolume = -3\n", &CycSettings::volume, 0, false},
        {"[Audio]\nEnabled = 0\n", &CycSettings::audio_enabled, 0, false},
        {"[Rewind]\nDepth = 1\n", &CycSettings::rewind_depth, 4, false},
        {"[Rewind]\nDepth = 999\n", &CycSettings::rewind_depth, 240, false},
        {"[Rewind]\nInterval = 0\n", &CycSettings::rewind_interval, 1, false},
        {"[Rewind]\nInterval = 61\n", &CycSettings::rewind_interval, 60, false},
        {"[Launcher]\nSkipLauncher = 5\n", &CycSettings::skip_launcher, 1, false},
        {"[Game]\nViewMode = 7\n", &CycSettings::view_mode, 2, false},
        {"[Zapper]\nMouse = off\n", &CycSettings::zapper_mouse, 0, false},
        {"[Zapper]\nCrosshair = FALSE\n", &CycSettings::zapper_crosshair, 0, false},
        {"[Zapper]\nMouse = maybe\n", &CycSettings::zapper_mouse, 1, true},
        {"[Zapper]\nUnknown = maybe\n", &CycSettings::zapper_mouse, 1, true},
        {"[Display]\nNoSuchKey = x\n", &CycSettings::window_scale, 3, false},
        // Section names.
        {"[display]\nWindowScale = 5\n", &CycSettings::window_scale, 5, false},
        {"[DISPLAY]\nWindowScale = 5\n", &CycSettings::window_scale, 5, false},
        {"[ Display ]\nWindowScale = 5\n", &CycSettings::window_scale, 3, false},
        {"[Display\nWindowScale = 5\n", &CycSettings::window_scale, 5, false},
        // A byte-order mark before the first line is no part of it.
        {"\xEF\xBB\xBF[Display]\nWindowScale = 5\n[Audio]\nVolume = 20\n", &CycSettings::window_scale, 5, false},
        {"\xEF\xBB\xBF[Display]\nWindowScale = 5\n[Audio]\nVolume = 20\n", &CycSettings::volume, 20, false},
        {"; comment\n# comment\n\n  [Display]  \n  WindowScale=2  \n", &CycSettings::window_scale, 2, false},
    };
    for (const Row& row : rows) {
        CycSettings s;
        std::string warnings = load_text(row.text, &s);
        EXPECT_EQ(s.*(row.field), row.expected) << row.text;
        EXPECT_EQ(!warnings.empty(), row.warns) << row.text << " -> " << warnings;
    }
    CycSettings s;
    std::string w = load_text("[Display]\n\nWindowScale = 3x\n", &s);
    EXPECT_EQ(w, cfg_dir() + "/in.ini:3: cannot read WindowScale = 3x (kept the default)\n");
}

TEST(ConfigIni, TextsTristatesAndBindingSections) {
    CycSettings s;
    std::string w = load_text("[FDS]\nAutoSwap =\nFastLoad = ON\nBios = a b.rom\n[Netplay]\nPlayerName = " +
                                  std::string(80, 'n') + "\n[Zapper]\nMouse = 0\n",
                              &s);
    // An empty AutoSwap is a valid way to ask for the default, so it gives no warning. Neither
    // does the name that is too long.
    EXPECT_EQ(w, "");
    EXPECT_EQ(s.auto_swap, -1);
    EXPECT_EQ(s.fast_load, 1);
    EXPECT_STREQ(s.bios, "a b.rom");
    // 80 letters go in and 63 stay, which leaves room for the terminating zero.
    EXPECT_EQ(strlen(s.player_name), 63u) << "cut to the field";
    EXPECT_EQ(s.zapper_keys_set, 1u);
    w = load_text("[FDS]\nAutoSwap = sometimes\n", &s);
    EXPECT_NE(w.find("cannot read AutoSwap = sometimes"), std::string::npos);
    // load_text has set the defaults again, so -1 shows that the unreadable word changed nothing.
    EXPECT_EQ(s.auto_swap, -1);

    // Empty AutoSwap is written back as "default".
    s.auto_swap = -1;
    std::string path = cfg_dir() + "/tri.ini";
    ASSERT_TRUE(cyc_settings_save(&s, path.c_str(), nullptr));
    EXPECT_NE(read_text_file(path).find("AutoSwap = default\n"), std::string::npos);

    // Binding sections: prefix case is exact, Shortcuts any case, Player exact.
    w = load_text("[Keyboard.Player1]\na = Q\n[keyboard.Player1]\nb = W\n[Keyboard.player1]\nselect = E\n"
                  "[Gamepad.SHORTCUTS]\nmenu = y\n[Keyboard.Player3]\nstart = R\n[Gamepad.Player2]\nl = LeftShoulder\n"
                  "right = nosuch\n[Keyboard.Shortcuts]\nrewind = none\n",
                  &s);
    // Of the four keyboard player sections only [Keyboard.Player1] counts. The lines for W, E and
    // R stand under a wrong prefix, a lower-case player and a third player, so b, select and start
    // keep X, Backslash and Return.
    EXPECT_EQ(s.bindings.buttons[0][0].key, SDL_SCANCODE_Q);
    EXPECT_EQ(s.bindings.buttons[0][1].key, SDL_SCANCODE_X);
    EXPECT_EQ(s.bindings.buttons[0][2].key, SDL_SCANCODE_BACKSLASH);
    EXPECT_EQ(s.bindings.buttons[0][3].key, SDL_SCANCODE_RETURN);
    // The section name is written SHORTCUTS here and is still found. The button number is stored
    // plus 1 because SDL numbers buttons from 0, and 0 is taken for no binding.
    EXPECT_EQ(s.bindings.shortcuts[CYC_SHORTCUT_MENU].pad, SDL_CONTROLLER_BUTTON_Y + 1);
    // l and r live in game_buttons, apart from the eight pad buttons. The first index is the
    // player, counted from 0, and the name LeftShoulder is read in any case.
    EXPECT_EQ(s.bindings.game_buttons[1][0].pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER + 1);
    EXPECT_EQ(s.bindings.buttons[1][7].pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1) << "unknown name keeps the binding";
    EXPECT_EQ(s.bindings.shortcuts[CYC_SHORTCUT_REWIND].key, 0);
    EXPECT_NE(w.find("cannot read right = nosuch"), std::string::npos) << w;

    // [Input] keys: Player prefix exact, the rest any case; clamps.
    w = load_text("[Input]\nplayer1Source = 0\nPlayer1SOURCE = 7\nPlayer2deadzone = -5\nPlayer2Device = abc\n", &s);
    // player1Source = 0 has the wrong prefix and is passed over. Player1SOURCE = 7 is accepted and
    // cut to the highest source, 2.
    EXPECT_EQ(s.bindings.source[0], 2);
    EXPECT_EQ(s.bindings.deadzone[1], 0);
    EXPECT_STREQ(s.bindings.device[1], "abc");
}

TEST(ConfigIni, GameKeysGoToTheHook) {
    // The hooks are plain function pointers, so the lambdas can't capture a local variable and the
    // text has to be static. It is cleared because it outlives one run of the test.
    static std::string seen;
    seen.clear();
    // The first function gets [Game] keys that the settings don't know, the second adds the game's
    // own text when the file is saved. The null at the front is the pointer handed to both, which
    // neither uses.
    CycSettingsHooks hooks{nullptr, [](void*, const char* k, const char* v) { seen += std::string(k) + "=" + v + ";"; },
                           [](void*, FILE* f) { fputs("[Extra]\nx = 1\n", f); }};
    CycSettings s;
    load_text("[Game]\nViewMode = 1\nCoop = on\n[Display]\nCoop = off\n", &s, &hooks);
    // ViewMode is missing because the settings handle it themselves. The second Coop is missing
    // because it stands under [Display].
    EXPECT_EQ(seen, "Coop=on;");
    EXPECT_EQ(s.view_mode, 1);
    std::string path = cfg_dir() + "/hook.ini";
    ASSERT_TRUE(cyc_settings_save(&s, path.c_str(), &hooks));
    std::string text = read_text_file(path);
    // The expected ending is 7 + 13 + 8 + 6 = 34 characters long. If the text changes, this number
    // must change with it.
    EXPECT_EQ(text.substr(text.size() - 34), "[Game]\nViewMode = 1\n[Extra]\nx = 1\n");
}

// A save rewrites only the keys the program owns: the user's comments,
// unknown keys and sections stay where they were.
TEST(ConfigIni, SaveKeepsCommentsAndUnknownKeys) {
    // The sample mixes what a save must keep (comments, MyTweak, the [Custom] section) with keys
    // it must rewrite, one of them in lower case.
    const std::string mine = "; my settings\n[Display]\n# bigger on the laptop\nWindowScale = 2\nMyTweak = yes\n\n"
                             "[Custom]\nanswer = 42\n[Audio]\nvolume = 10\n";
    std::string path = cfg_write("keep.ini", mine);
    CycSettings s;
    cyc_settings_defaults(&s);
    ASSERT_TRUE(cyc_settings_load(&s, path.c_str(), nullptr, nullptr));
    s.window_scale = 4;
    s.volume = 80;
    ASSERT_TRUE(cyc_settings_save(&s, path.c_str(), nullptr));
    const std::string text = read_text_file(path);
    // WindowScale changes in its place. Keys the section lacked go to its end, behind the blank
    // line and before [Custom], starting with Fullscreen.
    EXPECT_EQ(text.rfind("; my settings\n[Display]\n# bigger on the laptop\nWindowScale = 4\nMyTweak = yes\n\n"
                         "Fullscreen = ",
                         0),
              0u)
        << text;
    // The line volume = 10 is replaced where it stood and takes the program's spelling. Enabled
    // was missing, so it follows, although a new file has Enabled first.
    EXPECT_NE(text.find("[Custom]\nanswer = 42\n[Audio]\nVolume = 80\nEnabled = 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Keyboard.Shortcuts]\n"), std::string::npos) << "sections the file lacked are added";
    EXPECT_EQ(text.find("volume = 10"), std::string::npos);
    // Saved again unchanged: the same text.
    CycSettings again;
    cyc_settings_defaults(&again);
    ASSERT_TRUE(cyc_settings_load(&again, path.c_str(), nullptr, nullptr));
    ASSERT_TRUE(cyc_settings_save(&again, path.c_str(), nullptr));
    // Keys and sections added by the first save must be recognised by the second. Otherwise the
    // file would grow with each save.
    EXPECT_EQ(read_text_file(path), text);
}

TEST(ConfigIni, MissingFileAndFailedWriteKeepWhatWasThere) {
    CycSettings s;
    cyc_settings_defaults(&s);
    s.volume = 55;
    // A missing file gives false without a reset to the defaults, so a caller that wants defaults
    // has to set them before loading.
    EXPECT_FALSE(cyc_settings_load(&s, (cfg_dir() + "/absent.ini").c_str(), stderr, nullptr));
    EXPECT_EQ(s.volume, 55) << "record untouched";

    // The target is a folder: the move fails, the folder and its file stay,
    // and the temporary file is gone.
    std::string target = cfg_dir() + "/taken";
    mkdir(target.c_str(), 0755);
    // Needs the folder made just above, since the name leads into it. The file inside shows later
    // whether the failed save harmed the folder.
    cfg_write("taken/inside.txt", "keep");
    // The new text is written to a .tmp file beside the target and then moved over it. A file
    // can't be moved over a folder, so the failure comes at the last step, when the temporary file
    // already exists and has to be removed.
    EXPECT_FALSE(cyc_settings_save(&s, target.c_str(), nullptr));
    EXPECT_EQ(read_text_file(target + "/inside.txt"), "keep");
    EXPECT_NE(access((target + ".tmp").c_str(), F_OK), 0);

    // A folder that does not exist: nothing written.
    EXPECT_FALSE(cyc_settings_save(&s, (cfg_dir() + "/no/such/config.ini").c_str(), nullptr));

    // A line of no kind stays; the settings follow it.
    std::string path = cfg_write("replace.ini", std::string(100000, 'x'));
    // The file is one line of 100000 letters without a line break, far longer than a usual line,
    // and the save must carry it over whole.
    ASSERT_TRUE(cyc_settings_save(&s, path.c_str(), nullptr));
    std::string back = read_text_file(path);
    // 100001 characters: the old line and the line break the save adds, so that the first section
    // starts on a line of its own.
    EXPECT_EQ(back.compare(0, 100001, std::string(100000, 'x') + "\n"), 0);
    EXPECT_NE(back.find("\n[Audio]\nEnabled = 1\nVolume = 55\n"), std::string::npos) << back.substr(100000);
}

TEST(ConfigIni, ProfileReapplication) {
    // The braces set the fields not named below to null, among them the other shortcuts. A null
    // shortcut leaves the binding as it is, as the last check of this test shows.
    GameBindingProfile p{};
    p.name = "boltrunner-weapons-1";
    p.label_l = "Previous weapon (L)";
    p.label_r = "Next weapon (R)";
    p.key_l = "Q";
    p.key_r = "E";
    p.pad_l = "leftshoulder";
    p.pad_r = "rightshoulder";
    p.shortcut[CYC_SHORTCUT_DISK] = "none";
    p.shortcut[CYC_SHORTCUT_MENU] = "leftstick+rightstick";

    // An older file: default menu shortcut moves to the profile's, a changed
    // disk shortcut stays; game-button bindings are not touched here.
    CycSettings s;
    // The file has no GameProfile line, which marks it as written before this profile was applied.
    load_text("[Gamepad.Shortcuts]\ndisk = y\n", &s);
    cyc_settings_apply_profile(&s, &p);
    // A combination is 1000 plus a bit for each button: with SDL's numbers 7 and 8 for the sticks
    // that is 1000 + 128 + 256 = 1384.
    EXPECT_EQ(s.bindings.shortcuts[CYC_SHORTCUT_MENU].pad, 1000 + (1 << SDL_CONTROLLER_BUTTON_LEFTSTICK) +
                                                                (1 << SDL_CONTROLLER_BUTTON_RIGHTSTICK));
    // The profile asks for none here, but y is not the default, so it counts as the user's choice
    // and stays.
    EXPECT_EQ(s.bindings.shortcuts[CYC_SHORTCUT_DISK].pad, SDL_CONTROLLER_BUTTON_Y + 1);
    EXPECT_EQ(s.bindings.game_buttons[0][0].key, 0);
    // The name is stored in the settings, so after a save the next load finds it and the profile
    // is not applied a second time.
    EXPECT_STREQ(s.game_profile, "boltrunner-weapons-1");

    // Once the file names the profile, its bindings are taken as they are.
    load_text("[Input]\nGameProfile = boltrunner-weapons-1\n", &s);
    cyc_settings_apply_profile(&s, &p);
    // The menu shortcut is at its default, which the first case replaced. With the profile named
    // in the file, the default counts as a choice and is kept.
    EXPECT_EQ(s.bindings.shortcuts[CYC_SHORTCUT_MENU].pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER + 1);

    // The bindings profile itself.
    CycBindings b;
    cyc_bindings_defaults(&b);
    // Works on the bindings directly, without asking what a file said, so here the game buttons
    // are filled in too.
    cyc_bindings_apply_profile(&b, &p);
    EXPECT_EQ(b.game_buttons[0][0].key, SDL_SCANCODE_Q);
    EXPECT_EQ(b.game_buttons[0][1].key, SDL_SCANCODE_E);
    // The profile's keys go to the first player alone, as two players can't share them on one
    // keyboard. The pad buttons go to the second player as well.
    EXPECT_EQ(b.game_buttons[1][0].key, 0);
    EXPECT_EQ(b.game_buttons[1][1].pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER + 1);
    // "none" in a profile removes the default binding, unlike a null entry, which leaves it.
    EXPECT_EQ(b.shortcuts[CYC_SHORTCUT_DISK].pad, 0);
    // An axis is 100 plus twice its number, plus 1 for the positive direction: the right trigger
    // is axis 5, so 100 + 10 + 1 = 111.
    EXPECT_EQ(b.shortcuts[CYC_SHORTCUT_FAST_FORWARD].pad, 100 + 2 * SDL_CONTROLLER_AXIS_TRIGGERRIGHT + 1);
}
