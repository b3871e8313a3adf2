// PlayStation and N64 controller profiles and the per-frame assignment,
// with connected-controller lists built here.
#include "launcher/binds/bind_model.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/pad_profiles.h"
#include "launcher/binds/psx_keybinds.h"
#include "launcher/setting_ops.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <SDL2/SDL.h>
#include <cstring>
#include <gtest/gtest.h>

namespace {

const char* const kGuidA = "030000005e0400008e02000010010000";
const char* const kGuidB = "03000000de2800000512000011010000";

// Fields not set here stay zero, and snprintf cuts a long name or guid to its array with the
// terminator in place.
QuiPadInfo pad(int id, const char* name, const char* guid) {
    QuiPadInfo p{};
    p.instance_id = id;
    snprintf(p.name, sizeof p.name, "%s", name);
    snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
}

class PadProfiles : public testing::Test {
protected:
    // The optional store text must be on disk before qui_binds_load, which fills the labels from
    // it. The pad store is input.ini in the folder of config.ini, so the tests can reach it
    // through store_.
    void open(const char* profile, const char* binds_name, const std::string& store_text = "") {
        dir_ = fresh_temp_dir("pad_profiles");
        store_ = dir_ + "/input.ini";
        if (!store_text.empty()) put_file(store_, store_text);
        m_ = launcher_model(profile);
        m_->desc.max_players = 2;
        // The PlayStation keys are a global shared by the tests; clearing the flag makes this load
        // read the new folder.
        qui_psx_keybinds.loaded = 0;
        qui_binds_load(m_.get(), (dir_ + "/config.ini").c_str(), (dir_ + "/" + binds_name).c_str());
    }
    // Only the block is changed, not the store or the labels. p counts from 0 and source 2 is the
    // gamepad; an empty guid means that no controller has been chosen yet, which lets assign pick
    // one.
    void gamepad(int p, const char* guid = "", const char* name = "") {
        m_->block.input_source[p] = 2;
        snprintf(m_->block.pad_guid[p], 40, "%s", guid);
        snprintf(m_->block.pad_name[p], 64, "%s", name);
    }
    std::string dir_, store_;
    std::unique_ptr<QuiModel> m_;
};

}  // namespace

// With a single pad connected, the second player gets the same one instead of none.
TEST_F(PadProfiles, TwoPlayersShareTheOnlyConnectedPad) {
    open("psx", "keybinds.ini");
    gamepad(0);
    gamepad(1);
    QuiPadInfo pads[1] = {pad(7, "DualPad", kGuidA)};
    qui_psx_pads_assign(m_.get(), pads, 1);
    for (int p = 0; p < 2; p++) {
        EXPECT_STREQ(m_->block.pad_guid[p], kGuidA) << p;
        EXPECT_STREQ(m_->block.pad_name[p], "DualPad");
        EXPECT_EQ(m_->labels.instance_id[p], 7);
    }
    // A second pad goes to the player without one, not to the first.
    gamepad(1);
    QuiPadInfo two[2] = {pad(7, "DualPad", kGuidA), pad(9, "Other", kGuidB)};
    qui_psx_pads_assign(m_.get(), two, 2);
    EXPECT_STREQ(m_->block.pad_guid[1], kGuidB);
    // Disconnected: instance 0, stored name or fallback.
    qui_psx_pads_assign(m_.get(), nullptr, 0);
    EXPECT_EQ(m_->labels.instance_id[0], 0);
    EXPECT_STREQ(m_->block.pad_name[1], "Other");
}

TEST_F(PadProfiles, UserNamesStayAndNewSdlNamesAreRemembered) {
    open("psx", "keybinds.ini");
    qui_psx_pads_rename(store_.c_str(), kGuidA, "My Pad");
    gamepad(0, kGuidA, "My Pad");
    // Old Name is only in the block and was never set by a rename, so the name SDL reports
    // replaces it in the block and in the store.
    gamepad(1, kGuidB, "Old Name");
    QuiPadInfo pads[2] = {pad(3, "SDL Says", kGuidA), pad(4, "New Name", kGuidB)};
    qui_psx_pads_assign(m_.get(), pads, 2);
    EXPECT_STREQ(m_->block.pad_name[0], "My Pad");
    EXPECT_EQ(m_->labels.instance_id[0], 3);
    EXPECT_STREQ(m_->block.pad_name[1], "New Name");
    std::string text = slurp(store_);
    EXPECT_NE(text.find(std::string(kGuidB) + " = New Name\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(kGuidA) + " = My Pad\n"), std::string::npos);
    // An unchanged name does not rewrite the file.
    put_file(store_, text + "; marker\n");
    qui_psx_pads_assign(m_.get(), pads, 2);
    EXPECT_NE(slurp(store_).find("; marker"), std::string::npos);
}

TEST_F(PadProfiles, WithoutPadsTheFirstFreeStoredControllerIsTaken) {
    open("psx", "keybinds.ini",
         std::string("[gamepads]\n") + kGuidA + " = First\n" + kGuidB + " = Second\n[mapping]\nls_up = lefty-\n");
    gamepad(0, kGuidA, "First");
    gamepad(1);
    qui_psx_pads_assign(m_.get(), nullptr, 0);
    EXPECT_STREQ(m_->block.pad_guid[1], kGuidB);
    EXPECT_STREQ(m_->block.pad_name[1], "Second");
    // A stored controller that is not connected has no SDL instance, so the id is 0.
    EXPECT_EQ(m_->labels.instance_id[1], 0);
}

TEST_F(PadProfiles, PersistSavesWhatThePlayersUsed) {
    open("psx", "keybinds.ini");
    gamepad(0);
    m_->block.deadzone[0] = 130;
    QuiPadInfo pads[1] = {pad(2, "Arcade Stick", kGuidA)};
    // No assign ran before this, so persist itself has to match the player without a guid to the
    // connected pad. The deadzone of 130 is clamped to 100 on its way to the store.
    qui_psx_pads_persist(m_.get(), pads, 1);
    std::string text = slurp(store_);
    EXPECT_NE(text.find(std::string(kGuidA) + " = Arcade Stick\n"), std::string::npos) << text;
    EXPECT_EQ(qui_psx_pads_deadzone(store_.c_str(), kGuidA), 100);
    // Apply takes the stored deadzone back.
    m_->block.deadzone[0] = 5;
    // The player counts from 0 here, while the bind and reset calls below take 1 for the first
    // player.
    qui_psx_pad_profile_apply(m_.get(), 0);
    EXPECT_EQ(m_->block.deadzone[0], 100);
}

TEST_F(PadProfiles, PadBindsLabelsResetAndForget) {
    open("psx", "keybinds.ini");
    gamepad(0, kGuidA, "Pad");
    qui_pad_bind_set(m_.get(), 1, 6, 1, SDL_CONTROLLER_BUTTON_Y, 0);
    EXPECT_STREQ(m_->labels.pad[0][6], "y");
    // A capture also writes the controller's name to the list, so its entry can be found by name
    // later.
    EXPECT_NE(slurp(store_).find(std::string(kGuidA) + " = Pad\n"), std::string::npos);
    qui_key_bind_set(m_.get(), 1, 6, 0, SDL_SCANCODE_Q);
    // A player with a GUID but on the keyboard: reset puts back the pad mapping, not the keys.
    m_->block.input_source[0] = 1;
    qui_binds_reset_player(m_.get(), 1);
    EXPECT_STREQ(m_->labels.pad[0][6], "a");
    EXPECT_STREQ(m_->labels.key[0][6], "Q");
    // Forget: every player on the controller goes back to the keyboard.
    gamepad(0, kGuidA, "Pad");
    gamepad(1, kGuidA, "Pad");
    qui_psx_pad_forget(m_.get(), 1);
    // The call named one player, but the other one on the same guid loses the controller too.
    // Source 1 is the keyboard.
    EXPECT_EQ(m_->block.input_source[1], 1);
    EXPECT_STREQ(m_->block.pad_guid[1], "");
    // The guid has to be gone from the list of names and from the section headers alike.
    EXPECT_EQ(slurp(store_).find(kGuidA), std::string::npos);
}

TEST_F(PadProfiles, N64SaveOfAGenericNameStoresTheFallback) {
    open("n64", "input.cfg");
    gamepad(0, kGuidA, "Gamepad");
    m_->block.deadzone[0] = 22;
    qui_n64_pad_profile_save(m_.get(), 1);
    // The generic name is replaced in the block as well as in the file, so the two agree after a
    // save.
    EXPECT_STREQ(m_->block.pad_name[0], "Controller \xE2\x80\xA6""10010000");
    std::string text = slurp(store_);
    EXPECT_NE(text.find(std::string(kGuidA) + " = Controller \xE2\x80\xA6""10010000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("deadzone    = 22\n"), std::string::npos);
    // A pad capture writes the store and the pad device of input.cfg.
    qui_pad_bind_set(m_.get(), 1, 0, 2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1);
    EXPECT_STREQ(m_->labels.pad[0][0], "righttrigger+");
    // Kind 2 with direction 1 becomes axis+, and 5 is SDL's number for the right trigger.
    EXPECT_NE(slurp(dir_ + "/input.cfg").find("pad.A.0=axis+:5"), std::string::npos) << slurp(dir_ + "/input.cfg");
    char short_name[64];
    qui_pad_fallback_name("abc", short_name, sizeof short_name);
    // A guid this short is used whole, without an ellipsis.
    EXPECT_STREQ(short_name, "Controller abc");
}
