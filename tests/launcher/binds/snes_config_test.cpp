// The SNES-family config.ini: preference keys, GamepadMap lists and the
// "Controller.<guid>" profiles, with fixture texts written here.
#include "launcher/binds/bind_model.h"
#include "launcher/binds/snes_config.h"
#include "launcher/binds/snes_config_controls.h"
#include "launcher/run_window.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <SDL2/SDL.h>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// aspect_index counts into this list, so 8:7 is 1.
const char* const kAspects[3] = {"4:3", "8:7", "1:1"};

class SnesConfig : public testing::Test {
protected:
    void SetUp() override {
        ini_ = fresh_temp_dir("snes_cfg") + "/config.ini";
        desc_.console_name = "Super Nintendo";
        // The description keeps a pointer into ini_, so ini_ must not change after this line.
        desc_.settings_path = ini_.c_str();
        desc_.vsync_choice = 1;
        desc_.shader_choice = 1;
        desc_.renderer_choice = 1;
        desc_.aspects = kAspects;
        desc_.aspect_count = 3;
        block_ = std::make_unique<QuiSettingsBlock>();
    }
    // Loads text, then saves the block after edit() against the loaded copy.
    std::string round_trip(const std::string& text, void (*edit)(QuiSettingsBlock*)) {
        put_file(ini_, text);
        *block_ = QuiSettingsBlock{};
        qui_config_ini_load(block_.get(), &desc_);
        auto before = std::make_unique<QuiSettingsBlock>(*block_);
        edit(block_.get());
        qui_config_ini_save(block_.get(), before.get(), &desc_);
        return slurp(ini_);
    }
    std::string ini_;
    QuiHostDesc desc_{};
    std::unique_ptr<QuiSettingsBlock> block_;
};

// The snes profile keeps its keys in keybinds.ini of the working folder:
// each test runs in its own.
class SnesControls : public testing::Test {
protected:
    void SetUp() override {
        // The working folder belongs to the whole process, so it is kept here and put back in
        // TearDown. Otherwise later tests would run in this test's folder.
        old_ = std::filesystem::current_path();
        dir_ = fresh_temp_dir("snes_ctl");
        std::filesystem::current_path(dir_);
    }
    void TearDown() override { std::filesystem::current_path(old_); }
    // A model of the snes profile whose settings file is config.ini here.
    std::unique_ptr<QuiModel> snes_model() {
        auto m = launcher_model("snes");
        // What the load prints is captured and thrown away to keep it out of the test output.
        testing::internal::CaptureStdout();
        qui_binds_load(m.get(), "config.ini", nullptr);
        testing::internal::GetCapturedStdout();
        return m;
    }
    std::filesystem::path old_;
    std::string dir_;
};

}  // namespace

TEST_F(SnesConfig, NamedKindsReadAndWriteTheirWords) {
    std::string out = round_trip("[Graphics]\nVSync = false\nDisplayAspect = SquarePixels\nOutputMethod = opengl\n",
                                 [](QuiSettingsBlock* b) { b->output_method = 1; });
    // Mode 2 is off: false reads as 2, and SquarePixels is the 8:7 entry, index 1.
    EXPECT_EQ(block_->vsync_mode, 2);
    EXPECT_EQ(block_->aspect_index, 1);
    // Unchanged values are not written again.
    EXPECT_EQ(out, "[Graphics]\nVSync = false\nDisplayAspect = SquarePixels\nOutputMethod = SDL-Software\n");
    // Sections and keys are found in any case. The old line is replaced in place with the key's
    // own spelling, while the missing DisplayAspect is added to the same section. Off is written
    // as 0, though false is also read.
    out = round_trip("[graphics]\nvsync = adaptive\n", [](QuiSettingsBlock* b) {
        b->vsync_mode = 2;
        b->aspect_index = 1;
    });
    EXPECT_EQ(out, "[graphics]\nVSync = 0\nDisplayAspect = 8:7\n");
    // Mode 3 is adaptive and has a word of its own, where off is written as a number.
    out = round_trip("[Graphics]\nVSync = 1\n", [](QuiSettingsBlock* b) { b->vsync_mode = 3; });
    EXPECT_EQ(out, "[Graphics]\nVSync = adaptive\n");
}

TEST_F(SnesConfig, BadValuesAreIgnored) {
    // A refused value leaves the field as it was, so the fields start with values the bad lines do
    // not contain.
    block_->window_scale = 2;
    block_->volume = 50;
    // Too long for the path field; such a text is refused whole, not cut to a path that names
    // another file.
    const std::string shader(512, 's');
    // 9 is out of range and 3x is not a number, so window_scale stays 2. The guid of 40 characters
    // would leave no room for the terminator in its 40-byte field.
    put_file(ini_, "[Graphics]\nWindowScale = 9\nWindowScale = 3x\nShader = " + shader +
                       "\nRenderer = gl ;c\n[Sound]\nVolume = 80 ;c\nMsu1Dir = /msu\nAudioFreq = 7999\n"
                       "EnableAudio = TRUE\n[Controller]\nSourceP2 = 2 # pad\nGuidP1 = " + std::string(40, 'g') + "\n");
    // Starts at 0 so that EnableAudio = TRUE has a visible effect, whatever its case.
    block_->audio_enabled = 0;
    block_->sample_rate = 44100;
    qui_config_ini_load(block_.get(), &desc_);
    EXPECT_EQ(block_->window_scale, 2);
    EXPECT_STREQ(block_->shader_path, "");
    EXPECT_STREQ(block_->renderer_name, "gl ;c");  // a text keeps its comment
    // Numbers drop a trailing comment, unlike the text above: "80 ;c" is 80.
    EXPECT_EQ(block_->volume, 80);
    EXPECT_STREQ(block_->msu1_dir, "");            // the host offers no MSU-1
    EXPECT_EQ(block_->sample_rate, 44100);
    EXPECT_EQ(block_->audio_enabled, 1);
    EXPECT_EQ(block_->input_source[1], 2);
    EXPECT_STREQ(block_->pad_guid[0], "");
    // A line too long for the reader is skipped whole, the next one read.
    put_file(ini_, "[Graphics]\nWindowScale = 4" + std::string(2100, ' ') + "\nFullscreen = 2\n");
    qui_config_ini_load(block_.get(), &desc_);
    EXPECT_EQ(block_->window_scale, 2);
    EXPECT_EQ(block_->fullscreen, 2);

    struct Case {
        int kind;
        const char* value;
        bool ok;
    } cases[] = {{QUI_CFG_INT, "", false},     {QUI_CFG_INT, "-0", true},    {QUI_CFG_INT, "+5", true},
                 {QUI_CFG_INT, "5 ", false},   {QUI_CFG_BOOL, "FaLsE", true}, {QUI_CFG_BOOL, "9", false},
                 {QUI_CFG_ASPECT, "crt", true}, {QUI_CFG_ASPECT, "16:9", false}, {QUI_CFG_OUTPUT, "sdl", true}};
    for (const Case& c : cases) {
        QuiConfigSchemaRow row{"S", "K", offsetof(QuiSettingsBlock, volume), 0, QUI_CAP_ALWAYS, c.kind, 0, 8};
        EXPECT_EQ(qui_config_value_parse(&row, c.value, block_.get()), c.ok) << c.value;
    }
}

TEST_F(SnesConfig, TextsAndSourcesAreWrittenBack) {
    std::string out = round_trip("; runtime file\n[Controller]\nSourceP1 = 1\n", [](QuiSettingsBlock* b) {
        b->input_source[0] = 2;
        strcpy(b->pad_guid[0], "abcd");
        strcpy(b->renderer_name, "vulkan\nInjected = 1");  // refused: a line break
        b->window_scale = 12;                               // out of range: not written
    });
    // Moving the first player to the gamepad also switches EnableGamepad1 on, in a section that is
    // appended after a blank line. The refused renderer name and window scale leave no trace.
    EXPECT_EQ(out, "; runtime file\n[Controller]\nSourceP1 = 2\nGuidP1 = abcd\n\n[GamepadMap]\nEnableGamepad1 = true\n");
}

TEST(SnesConfigNes, NesHostLeavesItsFileAlone) {
    std::string ini = fresh_temp_dir("snes_nes") + "/config.ini";
    const std::string text = "[Graphics]\nVSync = false\n";
    put_file(ini, text);
    QuiHostDesc desc{};
    // The name is matched in any case. It overrides vsync_choice, which would otherwise have VSync
    // read and written.
    desc.console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    desc.settings_path = ini.c_str();
    desc.vsync_choice = 1;
    auto block = std::make_unique<QuiSettingsBlock>();
    // false would load as 2, so a mode that is still 1 shows that the file was not read.
    block->vsync_mode = 1;
    qui_config_ini_load(block.get(), &desc);
    EXPECT_EQ(block->vsync_mode, 1);
    auto before = std::make_unique<QuiSettingsBlock>(*block);
    // On another host these edits would write VSync = adaptive and a gamepad source.
    block->vsync_mode = 3;
    block->input_source[0] = 2;
    qui_config_ini_save(block.get(), before.get(), &desc);
    EXPECT_EQ(slurp(ini), text);
}

TEST_F(SnesControls, ListsLabelsAndCapture) {
    const std::string ini = "config.ini";
    // A list follows its own order: Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R. An
    // empty item holds its place, so Left is unbound and DpadRight stays fourth. A list that is
    // too short is filled up from the defaults, and a comment after it is dropped.
    put_file(ini, "[GamepadMap]\nControlsP2 = A, B # two only\ncontrols = DpadUp, DpadDown, , DpadRight, Back, Start, "
                  "B, A, Y, X, Lb, Rb\n[KeyMap]\nReset = none\n");
    auto m = snes_model();
    EXPECT_STREQ(m->labels.pad[0][0], "D-Pad Up");
    EXPECT_STREQ(m->labels.pad[0][2], "(unbound)");
    EXPECT_STREQ(m->labels.pad[0][8], "L1");       // L is list position 10
    EXPECT_STREQ(m->labels.pad[0][11], "Back");    // Select is list position 4
    EXPECT_STREQ(m->labels.pad[1][0], "A");
    // Position 2 is past the two items given, so it shows the default.
    EXPECT_STREQ(m->labels.pad[1][2], "D-Pad Left");
    EXPECT_STREQ(m->labels.pad[2][0], "");         // player 3 is not touched
    EXPECT_STREQ(m->labels.hotkey[1], "(unbound)");

    // Action 9 is R, list position 11, which is where R2 turns up below. Players count from 0 in
    // this call.
    EXPECT_EQ(qui_snes_controls_bind(m.get(), 0, 9, 2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1), 1);
    EXPECT_STREQ(m->labels.pad[0][9], "R2");
    char names[QUI_SNES_CONTROLS][48];
    qui_snes_controls_read(0, names);
    EXPECT_STREQ(names[11], "R2");
    // The line is written again under the proper spelling of the key, and the unbound Left stays
    // as an empty item.
    EXPECT_NE(slurp(ini).find("Controls = DpadUp, DpadDown, , DpadRight, Back, Start, B, A, Y, X, Lb, R2\n"),
              std::string::npos)
        << slurp(ini);
    // Refused: the left stick, a negative trigger, button 15.
    EXPECT_EQ(qui_snes_controls_bind(m.get(), 0, 9, 2, SDL_CONTROLLER_AXIS_LEFTX, 1), 0);
    EXPECT_EQ(qui_snes_controls_bind(m.get(), 0, 9, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -1), 0);
    EXPECT_EQ(qui_snes_controls_bind(m.get(), 0, 9, 1, 15, 0), 0);
    // This call counts players from 1, so 2 is labels.pad[1]. Action 4 is A, list position 6.
    qui_pad_bind_set(m.get(), 2, 4, 1, SDL_CONTROLLER_BUTTON_GUIDE, 0);
    EXPECT_STREQ(m->labels.pad[1][4], "Guide");
    qui_snes_controls_read(1, names);
    EXPECT_STREQ(names[6], "Guide");

    // The reset writes the full default list, so the player's key no longer depends on filling a
    // short one.
    qui_binds_reset_player(m.get(), 2);
    qui_snes_controls_read(1, names);
    EXPECT_STREQ(names[6], "B");
    EXPECT_NE(slurp(ini).find("ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"),
              std::string::npos);

    char text[32];
    // Known names match in any case and get their label; unknown ones pass through as they are,
    // and an empty one is unbound.
    struct Case {
        const char* name;
        const char* want;
    } cases[] = {{"dpadleft", "D-Pad Left"}, {"RB", "R1"}, {"L1", "L1"}, {"Misc1", "Misc1"}, {"", "(unbound)"}};
    for (const Case& c : cases) {
        qui_snes_pad_button_label(c.name, text, sizeof text);
        EXPECT_STREQ(text, c.want) << c.name;
    }
}

TEST_F(SnesControls, ControllerProfiles) {
    const std::string ini = "config.ini";
    const char* guid = "0300aa";
    put_file(ini, std::string("[Controller.") + guid + "]\nControls = A, B, X, Y, Back, Start, B, A, Y, X, Lb, Rb\n"
                  "Deadzone = 140\nName = Desk Pad\n");
    auto m = snes_model();
    // The source is the gamepad but the guid is still empty, so assign has to choose the
    // controller and then load its profile.
    m->block.input_source[0] = 2;
    QuiPadInfo pads[1] = {};
    pads[0].instance_id = 5;
    strcpy(pads[0].name, "SDL Pad");
    strcpy(pads[0].guid, guid);
    qui_snes_pads_assign(m.get(), pads, 1);
    EXPECT_STREQ(m->block.pad_guid[0], guid);
    // The stored name wins over SDL Pad, which the connected controller reports.
    EXPECT_STREQ(m->block.pad_name[0], "Desk Pad");
    // The file says 140; the value is clamped to 100 as it is taken over.
    EXPECT_EQ(m->block.deadzone[0], 100);
    EXPECT_STREQ(m->labels.pad[0][0], "A");  // the stored list became the player's
    EXPECT_NE(slurp(ini).find("[GamepadMap]\nControls = A, B, X, Y, Back, Start, B, A, Y, X, Lb, Rb\n"),
              std::string::npos);
    // Player 2 finds the only controller taken.
    m->block.input_source[1] = 2;
    // Unlike the PlayStation assignment, a pad is not shared: the second player stays without a
    // guid.
    qui_snes_pads_assign(m.get(), pads, 1);
    EXPECT_STREQ(m->block.pad_guid[1], "");

    m->block.deadzone[0] = 33;
    // The line break becomes a blank, since a name has to fit on one line of the file.
    qui_snes_pad_rename(m.get(), 1, "Couch\nPad");
    qui_snes_pad_profile_save(m.get(), 1);
    char value[64];
    // The key is looked up in any case: the file spells it Deadzone.
    EXPECT_TRUE(qui_snes_controller_key_read(guid, "deadzone", value, sizeof value));
    EXPECT_STREQ(value, "33");
    EXPECT_TRUE(qui_snes_controller_key_read(guid, "Name", value, sizeof value));
    EXPECT_STREQ(value, "Couch Pad");

    // Forgetting empties the profile's values and leaves the keys in place. An empty value then
    // reads as missing, which is why the lookup of Name below returns false.
    qui_snes_pad_forget(m.get(), 1);
    std::string text = slurp(ini);
    EXPECT_NE(text.find("Controls = \n"), std::string::npos) << text;
    EXPECT_NE(text.find("Name = \n"), std::string::npos);
    EXPECT_NE(text.find("Deadzone = \n"), std::string::npos);
    EXPECT_NE(text.find("NameCustom = 0\n"), std::string::npos);
    EXPECT_FALSE(qui_snes_controller_key_read(guid, "Name", value, sizeof value));
    // The player stays on the gamepad here, where forgetting a PlayStation controller moves its
    // players to the keyboard.
    EXPECT_EQ(m->block.input_source[0], 2);
    // Without a stored name the connected controller names the player.
    qui_snes_pads_assign(m.get(), pads, 1);
    EXPECT_STREQ(m->block.pad_name[0], "SDL Pad");
    EXPECT_EQ(m->labels.instance_id[0], 5);
}
