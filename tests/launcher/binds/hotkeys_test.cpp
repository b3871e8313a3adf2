// Hotkey labels from the settings file, and the NES host's config.ini left
// alone by the SNES-family preferences.
#include "launcher/binds/bind_model.h"
#include "launcher/binds/hotkeys.h"
#include "launcher/binds/ini_set.h"
#include "launcher/model.h"
#include "launcher/run_window.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

TEST(LauncherHotkeys, LabelsFromKeyMapAndNesConfigUntouched) {
    std::string dir = fresh_temp_dir("hotkeys");
    std::string ini = dir + "/config.ini";
    const std::string nes = "[Display]\nWindowScale = 3\n[Launcher]\nSkipLauncher = 0\n";
    put_file(ini, nes);
    auto m = launcher_model("nes");
    QuiHostDesc desc{};
    desc.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    desc.settings_path = ini.c_str();
    qui_binds_load(m.get(), ini.c_str(), nullptr);
    qui_config_ini_load(&m->block, &desc);
    qui_hotkey_labels_load(m.get());
    EXPECT_STREQ(m->labels.hotkey[0], "Alt+Return");
    EXPECT_STREQ(m->labels.hotkey[5], "");
    EXPECT_STREQ(m->labels.hotkey[17], "F9");
    auto before = m->block;
    m->block.volume = 3;
    qui_config_ini_save(&m->block, &before, &desc);
    EXPECT_EQ(slurp(ini), nes);

    put_file(ini, "[keymap]\n# Reset = X\nreset = Ctrl+T # note\nPause = none\nTurbo =\nBogus = 1\n");
    qui_hotkey_labels_load(m.get());
    EXPECT_STREQ(m->labels.hotkey[1], "Ctrl+T");
    EXPECT_STREQ(m->labels.hotkey[2], "(unbound)");
    EXPECT_STREQ(m->labels.hotkey[4], "(unbound)");
    EXPECT_STREQ(m->labels.hotkey[3], "P");
    qui_hotkey_bind_set(m.get(), 16, SDLK_F5, KMOD_LCTRL | KMOD_LSHIFT);
    EXPECT_STREQ(m->labels.hotkey[16], "Ctrl+Shift+F5");
    EXPECT_NE(slurp(ini).find("OpenLauncher = Ctrl+Shift+F5"), std::string::npos) << slurp(ini);
}

// The labels reader splits lines as the window does, and a capture into a
// settings file the window calls "not a text file" leaves it and the label.
TEST(LauncherHotkeys, CrOnlyFilesReadAndUnusableFilesLeftAlone) {
    std::string dir = fresh_temp_dir("hotkeys_text");
    std::string ini = dir + "/config.ini";
    put_file(ini, "[Display]\rWindowScale = 3\r[KeyMap]\rReset = Ctrl+T\rPause = none\r");
    auto m = launcher_model("nes");
    qui_binds_load(m.get(), ini.c_str(), nullptr);
    qui_hotkey_labels_load(m.get());
    EXPECT_STREQ(m->labels.hotkey[1], "Ctrl+T");
    EXPECT_STREQ(m->labels.hotkey[2], "(unbound)");

    std::string utf16("\xFF\xFE[\0K\0e\0y\0M\0a\0p\0]\0\r\0\n\0", 22);
    put_file(ini, utf16);
    qui_hotkey_labels_load(m.get());
    EXPECT_STREQ(m->labels.hotkey[1], "Ctrl+R") << "the built-in label";
    qui_hotkey_bind_set(m.get(), 1, SDLK_F5, 0);
    EXPECT_EQ(slurp(ini), utf16);
    EXPECT_STREQ(m->labels.hotkey[1], "Ctrl+R");
    ASSERT_NE(qui_ini_refusal(), nullptr);
    EXPECT_STREQ(qui_ini_refusal(), "config.ini: not a text file; left as it is");
}

// The capture and the labels read a file the same way: a byte-order mark
// only at the file's start, and of a key or section written twice the last
// copy is shown, so every copy takes the captured key.
TEST(LauncherHotkeys, CaptureAndLabelAgree) {
    std::string dir = fresh_temp_dir("hotkeys_agree");
    std::string ini = dir + "/config.ini";
    struct Row {
        const char* name;
        std::string in, out;
    } rows[] = {
        {"byte-order mark before the section", "\xEF\xBB\xBF[KeyMap]\nReset = Ctrl+T\n",
         "\xEF\xBB\xBF[KeyMap]\nReset = F4\n"},
        {"a key twice", "[KeyMap]\nReset = Ctrl+T\nReset = Ctrl+U\n", "[KeyMap]\nReset = F4\nReset = F4\n"},
        {"the section twice", "[KeyMap]\nReset = Ctrl+T\n[Display]\n[KeyMap]\nReset = Ctrl+U\n",
         "[KeyMap]\nReset = F4\n[Display]\n[KeyMap]\nReset = F4\n"},
        {"a mark on a later line is text", "[Display]\n\xEF\xBB\xBF[KeyMap]\nReset = Ctrl+T\n",
         "[Display]\n\xEF\xBB\xBF[KeyMap]\nReset = Ctrl+T\n\n[KeyMap]\nReset = F4\n"},
    };
    auto m = launcher_model("nes");
    for (const Row& r : rows) {
        put_file(ini, r.in);
        qui_binds_load(m.get(), ini.c_str(), nullptr);
        qui_hotkey_bind_set(m.get(), 1, SDLK_F4, 0);
        EXPECT_EQ(slurp(ini), r.out) << r.name;
        qui_hotkey_labels_load(m.get());
        EXPECT_STREQ(m->labels.hotkey[1], "F4") << r.name;
    }
    // Read as it was written: the last copy's label, and the mark hides nothing.
    put_file(ini, "\xEF\xBB\xBF[KeyMap]\nReset = Ctrl+T\nReset = Ctrl+U\n");
    qui_hotkey_labels_load(m.get());
    EXPECT_STREQ(m->labels.hotkey[1], "Ctrl+U");
}
