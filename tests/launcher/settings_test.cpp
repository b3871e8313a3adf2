// Setting operations: setters with gates and clamps, toggles, labels,
// defaults and the Zapper pair.
#include "launcher/binds/bind_model.h"
#include "launcher/binds/nes_keybinds.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/profiles.h"
#include "launcher/setting_ops.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Drives the launcher's setting operations on a fresh model and reads the outcome back from its
// block, labels, status and error fields. An operation may depend on a flag in the model's desc,
// so the tests call it before and after setting that flag to show both results. Steps within a
// test build on the values left by earlier steps, so their order matters. The Zapper test also
// changes the working directory of the whole process and puts it back at the end.
std::unique_ptr<QuiModel> model(const char* id = "nes") { return launcher_model(id); }

}  // namespace

TEST(LauncherSettings, SettersClampAndRespectTheirGates) {
    auto m = model();
    // Out-of-range scales are clamped, not refused: 0 becomes 1 and 9 becomes 6.
    qui_window_scale_set(m.get(), 0);
    EXPECT_EQ(m->block.window_scale, 1);
    qui_window_scale_set(m.get(), 9);
    EXPECT_EQ(m->block.window_scale, 6);
    qui_fullscreen_set(m.get(), -2);
    EXPECT_EQ(m->block.fullscreen, 0);
    m->block.vsync_mode = 1;
    qui_vsync_set(m.get(), 3);
    EXPECT_EQ(m->block.vsync_mode, 1);  // no vsync choice
    m->desc.vsync_choice = 1;
    // With the choice offered, an out-of-range mode is refused and the old value 1 stays, unlike
    // the window scale, which clamps.
    qui_vsync_set(m.get(), 4);
    EXPECT_EQ(m->block.vsync_mode, 1);
    qui_vsync_set(m.get(), 3);
    EXPECT_EQ(m->block.vsync_mode, 3);
    // The toggle does not remember mode 3: from 3 it goes to 2, which is labelled "Off", and from
    // there to 1.
    qui_vsync_toggle(m.get());
    EXPECT_EQ(m->block.vsync_mode, 2);
    EXPECT_STREQ(qui_vsync_label(m.get()), "Off");
    qui_vsync_toggle(m.get());
    EXPECT_EQ(m->block.vsync_mode, 1);

    qui_volume_step(m.get(), 500);
    EXPECT_EQ(m->block.volume, 100);
    qui_player_deadzone_set(m.get(), 12, -5);
    EXPECT_EQ(m->block.deadzone[7], 0);
    // The setter returns the value it settled on, so the caller sees 0.5 and not the requested
    // 9.0.
    EXPECT_FLOAT_EQ(qui_mouse_sensitivity_set(m.get(), 9.0f), 0.5f);
    qui_mouse_button_bind_set(m.get(), 1, -7);
    EXPECT_EQ(m->block.mouse_button_bind[1], -1);
    qui_run_ahead_set(m.get(), 3);
    EXPECT_EQ(m->block.run_ahead, 0);  // no run-ahead offered
    // Without a solar sensor in the descriptor the postcode is dropped and the field stays empty.
    qui_solar_postcode_set(m.get(), "  12345");
    EXPECT_STREQ(m->block.solar_postcode, "");
    m->desc.solar_sensor = 1;
    // Leading blanks are skipped before the text is cut: of the 17 digits the first 15 are kept.
    qui_solar_postcode_set(m.get(), " \t12345678901234567");
    EXPECT_STREQ(m->block.solar_postcode, "123456789012345");
    qui_solar_full_sun_set(m.get(), 100);
    EXPECT_EQ(m->block.solar_full_sun, 300);

    // Player 1 on gamepad 5 without a name or GUID.
    qui_player_source_set(m.get(), 0, 2, 5, nullptr, "");
    // pad_index holds the gamepad number plus one, so 5 is stored as 6 and 0 is left to mean no
    // gamepad. The instance_id label keeps the plain 5, and a null name becomes "Gamepad".
    EXPECT_EQ(m->block.pad_index[0], 6);
    EXPECT_STREQ(m->block.pad_name[0], "Gamepad");
    EXPECT_EQ(m->labels.instance_id[0], 5);
    // Source 7 is refused and leaves source 2 in place. Source 1, set next, is accepted and clears
    // the index and GUID even though a gamepad was passed with it.
    qui_player_source_set(m.get(), 0, 7, 5, "x", "y");
    EXPECT_EQ(m->block.input_source[0], 2);
    qui_player_source_set(m.get(), 0, 1, 5, "x", "y");
    EXPECT_EQ(m->block.pad_index[0], 0);
    EXPECT_STREQ(m->block.pad_guid[0], "");

    m->page = 3;
    m->net.lobby_connect_requested = 1;
    // Page 10 is refused as a whole: the page stays 3 and the pending lobby request survives. A
    // page change that is accepted cancels the request.
    qui_page_set(m.get(), 10);
    EXPECT_EQ(m->page, 3);
    EXPECT_EQ(m->net.lobby_connect_requested, 1);
    qui_page_set(m.get(), 1);
    EXPECT_EQ(m->net.lobby_connect_requested, 0);
}

TEST(LauncherSettings, TogglesAndLabels) {
    auto m = model();
    m->desc.scanline_strength = 1;
    qui_scanlines_toggle(m.get());
    EXPECT_EQ(m->block.scanlines, 1);
    EXPECT_EQ(m->block.scanline_strength, 50);
    m->desc.stylus = 1;
    // The block stores off as -1 and on as 1, so qui_stylus_on has to be asked; testing the field
    // for non-zero would read off as on.
    qui_stylus_toggle(m.get());
    EXPECT_EQ(m->block.stylus, -1);
    EXPECT_FALSE(qui_stylus_on(m.get()));
    qui_stylus_toggle(m.get());
    EXPECT_EQ(m->block.stylus, 1);
    m->desc.scaling_filter = 1;
    m->block.sharp_fractional = 1;
    // Turning on the linear filter has to clear sharp_fractional, or the two filters would both be
    // chosen.
    qui_linear_filter_toggle(m.get());
    EXPECT_EQ(m->block.sharp_fractional, 0);
    EXPECT_STREQ(qui_scaling_filter_label(m.get()), "Linear");

    m->block.rewind_interval = 30;
    EXPECT_STREQ(qui_rewind_interval_label(m.get()), "30");
    // A stored value that is not on offer shows a fixed label instead of the raw number: interval
    // 7 reads "15" and buffer 75 reads "50".
    m->block.rewind_interval = 7;
    EXPECT_STREQ(qui_rewind_interval_label(m.get()), "15");
    m->block.rewind_buffer = 75;
    EXPECT_STREQ(qui_rewind_buffer_label(m.get()), "50");
    // Width 0 is shown as 960. The height follows from the aspect: 960 * 3 / 7 gives 411 for index
    // 2, and 1280 * 9 / 16 gives 720 for index 1. The two escaped bytes are the UTF-8
    // multiplication sign.
    m->block.window_width = 0;
    m->block.aspect_index = 2;
    EXPECT_STREQ(qui_window_size_label(m.get()), "960 \xC3\x97 411");
    m->block.aspect_index = 1;
    m->block.window_width = 1280;
    EXPECT_STREQ(qui_window_size_label(m.get()), "1280 \xC3\x97 720");
    m->block.supersampling = 9;
    EXPECT_STREQ(qui_supersampling_label(m.get()), "4x");
    m->block.screen_model = 7;
    EXPECT_STREQ(qui_screen_model_label(m.get()), "Trinitron");
    EXPECT_STREQ(qui_renderer_label(m.get()), "Accelerated");
    m->block.renderer_index = 1;
    EXPECT_STREQ(qui_renderer_label(m.get()), "Software");
    EXPECT_EQ(qui_renderer_count(m.get()), 2);

    auto psx = model("psx");
    // The descriptor's player limit alone leaves two seats. Four seats appear here after the
    // model's own max_players is 4 and the multitap is on.
    psx->desc.max_players = 4;
    EXPECT_EQ(qui_seat_count(psx.get()), 2);
    psx->max_players = 4;
    psx->block.multitap = 1;
    EXPECT_EQ(qui_seat_count(psx.get()), 4);
    // Switching the multitap off removes the seat being configured, so config_player must drop
    // from 3 to 1 to stay within the two that remain.
    psx->config_player = 3;
    qui_multitap_toggle(psx.get());
    EXPECT_EQ(psx->block.multitap, 0);
    EXPECT_EQ(psx->config_player, 1);
}

TEST(LauncherSettings, RestoreDefaultsShortcutsAndSnapshots) {
    auto m = model();
    qui_restore_defaults(m.get());  // no defaults: nothing
    m->block.volume = 7;
    m->has_defaults = true;
    // Not every field comes back as the snapshot has it: volume 80 is copied, but interval 30 and
    // buffer 300 come back as 15 and 50, and run-ahead 9 comes back as 4. The pending question is
    // cleared as well.
    m->defaults.volume = 80;
    m->defaults.rewind_interval = 30;
    m->defaults.rewind_buffer = 300;
    m->defaults.run_ahead = 9;
    m->ask_restore_defaults = true;
    qui_restore_defaults(m.get());
    EXPECT_EQ(m->block.volume, 80);
    EXPECT_EQ(m->block.rewind_interval, 15);
    EXPECT_EQ(m->block.rewind_buffer, 50);
    EXPECT_EQ(m->block.run_ahead, 4);
    EXPECT_FALSE(m->ask_restore_defaults);

    m->desc.shortcut_rows = 1;
    // Shortcut defaults live in their own array, apart from the defaults snapshot that supplies
    // the player's key codes below.
    m->shortcut_default_keys[3] = 58;
    m->block.shortcut_keys[3] = 4;
    qui_shortcuts_reset(m.get());
    EXPECT_EQ(m->block.shortcut_keys[3], 58);
    m->defaults.key_codes[1][2] = 80;
    m->block.key_codes[1][2] = 1;
    qui_player_binds_from_snapshot(m.get(), 1);
    EXPECT_EQ(m->block.key_codes[1][2], 80);

    // Turning the skip on takes two steps: the toggle only raises the question and the confirm
    // call writes the block. Turning it off again is immediate.
    qui_skip_launcher_toggle(m.get());
    EXPECT_TRUE(m->ask_skip_launcher);
    EXPECT_EQ(m->block.skip_launcher, 0);
    qui_skip_launcher_confirm(m.get());
    EXPECT_EQ(m->block.skip_launcher, 1);
    qui_skip_launcher_toggle(m.get());
    EXPECT_EQ(m->block.skip_launcher, 0);
}

// The Zapper pair with the host's rows writes the block's tri-states and no file.
TEST(LauncherSettings, ZapperPairWithAndWithoutHostRows) {
    std::string dir = fresh_temp_dir("zapper");
    auto old = fs::current_path();
    // Moves into an empty directory so that a file written under a relative path would show up in
    // the emptiness check below.
    fs::current_path(dir);
    auto m = model();
    m->desc.shortcut_rows = 1;
    m->zapper_mouse = m->zapper_crosshair = true;
    qui_zapper_mouse_toggle(m.get());
    EXPECT_EQ(m->block.zapper_mouse, 0);  // no Zapper choice: unchanged
    m->desc.zapper_choices = 1;
    // The first toggle makes both settings explicit: the mouse goes from on to -1, and the
    // untouched crosshair is written as 1 from the model's current state. In the block 0 means
    // unset, so off needs its own value.
    qui_zapper_mouse_toggle(m.get());
    EXPECT_EQ(m->block.zapper_mouse, -1);
    EXPECT_EQ(m->block.zapper_crosshair, 1);
    qui_zapper_crosshair_toggle(m.get());
    EXPECT_EQ(m->block.zapper_crosshair, -1);
    qui_zapper_mouse_toggle(m.get());
    EXPECT_EQ(m->block.zapper_mouse, 1);
    EXPECT_TRUE(fs::is_empty(dir));

    // This model has no shortcut rows, so the toggle goes to the key binding file loaded here.
    auto files = model();
    files->desc.zapper_choices = 1;
    qui_binds_load(files.get(), nullptr, (dir + "/keybinds.ini").c_str());
    files->zapper_mouse = true;
    qui_zapper_mouse_toggle(files.get());
    // Starting from -5 shows that the value was really read from the file. The file stores off as
    // 0, where the block uses -1.
    int mouse = -5, crosshair = -5;
    qui_nes_zapper_get((dir + "/keybinds.ini").c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 0);
    // The working directory belongs to the whole process, so it is restored for the tests that run
    // afterwards.
    fs::current_path(old);
}

// Only the first reason that applies is reported. Each step removes the current obstacle and so
// uncovers the next one: busy job, missing callback, no disc, incomplete set, rejected disc.
// Without job_gate nothing blocks at all.
TEST(LauncherSettings, GenerateReasonsInOrder) {
    auto m = model("psx");
    EXPECT_EQ(qui_generate_block_reason(m.get()), nullptr);
    m->desc.job_gate = m->desc.needs_bios = 1;
    snprintf(m->block.bios_path, QUI_PATH, "%s", "/b.bin");
    // This flag stays set to the end of the test, where generating is still available: a BIOS
    // rebuild that is due is not a reason to block.
    m->bios_needs_rebuild = true;
    EXPECT_TRUE(qui_bios_needs_rebuild(m.get()));
    m->job_busy = true;
    EXPECT_STREQ(qui_generate_block_reason(m.get()), "Wait for the current job to finish");
    m->job_busy = false;
    EXPECT_STREQ(qui_generate_block_reason(m.get()), "Generate is unavailable (project/SDK not found)");
    m->desc.jobs.prepare = [](const char*, char*, int, char*, int) { return 0; };
    EXPECT_STREQ(qui_generate_block_reason(m.get()), "Select a disc image first");
    m->has_game = true;
    snprintf(m->game_size, sizeof m->game_size, "1 MB");
    m->disc_count = 2;
    EXPECT_STREQ(qui_generate_block_reason(m.get()), "Locate every disc of the set first");
    m->disc_count = 1;
    EXPECT_STREQ(qui_generate_block_reason(m.get()), "Disc image not accepted");
    m->disc_check.verdict = 1;
    EXPECT_EQ(qui_generate_block_reason(m.get()), nullptr);
    EXPECT_TRUE(qui_generate_available(m.get()));
}

TEST(LauncherSettings, ToolchainStartersWithoutCallbacks) {
    auto m = model("psx");
    qui_toolchain_install_start(m.get());
    // When no toolchain is required, the missing install callback is no error and the step counts
    // as done at once. Once one is required, the same call reports an error.
    EXPECT_TRUE(m->toolchain_step_done);
    m->toolchain_step_done = false;
    m->desc.jobs.toolchain_required = 1;
    qui_toolchain_install_start(m.get());
    EXPECT_STREQ(m->error, "Toolchain install is not available in this build.");
    // With a toolchain present and its update skipped, starting the install settles for the
    // existing one, so the missing callback no longer matters.
    m->toolchain_present = m->toolchain_update = true;
    qui_toolchain_keep(m.get());
    EXPECT_TRUE(m->toolchain_update_skipped);
    EXPECT_STREQ(m->status, "Keeping current toolchain — continue with BIOS and disc.");
    qui_toolchain_install_start(m.get());
    EXPECT_STREQ(m->status, "Using existing portable toolchain.");
    qui_disc_prepare_start(m.get(), "/x.cue");  // no prepare callback: nothing
    EXPECT_FALSE(m->job_busy);
}
