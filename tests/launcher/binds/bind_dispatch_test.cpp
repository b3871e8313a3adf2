// The binding model's Genesis, Game Boy and N64 branches: captures, labels
// and resets reach each profile's own file.
#include "launcher/binds/bind_model.h"
#include "launcher/binds/gb_prefs.h"
#include "launcher/binds/genesis_input.h"
#include "launcher/binds/n64_input_cfg.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <string>

namespace {

std::unique_ptr<QuiModel> load(const char* profile, const std::string& binds) {
    auto m = launcher_model(profile);
    qui_binds_load(m.get(), (binds + ".settings").c_str(), binds.c_str());
    return m;
}

}  // namespace

TEST(LauncherBindDispatch, GenesisPadLabelsCaptureAndReset) {
    qui_genesis_input.loaded = 0;
    std::string path = fresh_temp_dir("dispatch_gen") + "/settings.ini";
    auto m = load("genesis", path);
    const std::string up_pad = m->labels.pad[0][0], up_key = m->labels.key[0][0];
    EXPECT_NE(up_pad, "");
    qui_pad_bind_set(m.get(), 1, 0, 2, SDL_CONTROLLER_AXIS_LEFTX, -1);
    EXPECT_STREQ(m->labels.pad[0][0], "leftx-");
    qui_key_bind_set_primary(m.get(), 1, 0, SDL_SCANCODE_W);
    EXPECT_STREQ(m->labels.key[0][0], "W");
    qui_pad_bind_set(m.get(), 3, 0, 1, 0, 0);  // players above 2 have no controller row here
    EXPECT_STREQ(m->labels.pad[2][0], up_pad.c_str());
    // The file holds both, and a new load labels them again.
    qui_genesis_input.loaded = 0;
    auto again = load("genesis", path);
    EXPECT_STREQ(again->labels.pad[0][0], "leftx-");
    qui_binds_reset_player(again.get(), 1);
    EXPECT_EQ(again->labels.pad[0][0], up_pad);
    EXPECT_EQ(again->labels.key[0][0], up_key);
}

TEST(LauncherBindDispatch, GameBoyPrimaryKeyAndReset) {
    qui_gb_prefs.loaded = 0;
    std::string path = fresh_temp_dir("dispatch_gb") + "/runtime_prefs.ini";
    auto m = load("gb", path);
    const std::string a_key = m->labels.key[0][4];
    qui_key_bind_set_primary(m.get(), 1, 4, SDL_SCANCODE_Q);
    EXPECT_STREQ(m->labels.key[0][4], "Q");
    EXPECT_EQ(qui_gb_key_get(path.c_str(), 4, 0), SDL_SCANCODE_Q);
    qui_binds_reset_player(m.get(), 2);  // one player only
    EXPECT_STREQ(m->labels.key[0][4], "Q");
    qui_binds_reset_player(m.get(), 1);
    EXPECT_EQ(m->labels.key[0][4], a_key);
}

TEST(LauncherBindDispatch, N64KeyboardDeviceCaptureAndReset) {
    qui_n64_input_cfg.loaded = 0;
    std::string path = fresh_temp_dir("dispatch_n64") + "/input.cfg";
    auto m = load("n64", path);
    const std::string a_key = m->labels.key[0][0];
    qui_key_bind_set_primary(m.get(), 1, 0, SDL_SCANCODE_J);
    EXPECT_NE(slurp(path).find("kb.A.0=key:13\n"), std::string::npos) << slurp(path);
    EXPECT_STREQ(m->labels.key[1][0], m->labels.key[0][0]);  // one keyboard device for all players
    EXPECT_NE(std::string(m->labels.key[0][0]), a_key);
    // A key capture through the kind form goes to the keyboard device too.
    m->block.input_source[0] = 2;
    qui_n64_bind_set(m.get(), 1, 1, 0, 2, 3);
    EXPECT_NE(slurp(path).find("pad.B.0=button:3\n"), std::string::npos);
    m->block.input_source[0] = 1;
    qui_binds_reset_player(m.get(), 1);
    EXPECT_EQ(m->labels.key[0][0], a_key);
    EXPECT_NE(slurp(path).find("pad.B.0=button:3\n"), std::string::npos);  // the pad device stays
}
