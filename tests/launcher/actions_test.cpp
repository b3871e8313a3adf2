// Launcher page actions: setting cycles and labels, queries, disc sets,
// battery-save files, the MSU-1 patch writer and the Mods list filters.
#include "launcher/actions.h"
#include "launcher/disc_sets.h"
#include "launcher/model.h"
#include "launcher/mods_filters.h"
#include "launcher/page_actions.h"
#include "launcher/profiles.h"
#include "launcher/settings_cycles.h"
#include "mods/page.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Runs launcher functions directly on an in-memory model, without a window. A test builds a model
// for a console id, fills desc with what the host offers and block with the current settings,
// calls the function and reads the changed field or returned label back. Tests that need real
// files use a fixture with a fresh temporary folder and pass its paths through the model. The Mods
// filter tests need no model: they hand the filters a table of callbacks that describe three
// made-up features.
std::unique_ptr<QuiModel> model(const char* id = "nes") { return launcher_model(id); }

}  // namespace

// One model serves the whole table, and each row holds the value before and after a single cycle
// step. Rows such as 30 to 1 show the wrap at the end of a list. Rows such as 7 to 30 or 1000 to
// 1280 start from a value outside the list and must still land on a listed one.
TEST(LauncherCycles, ListsWrapAndUnknownValuesTakeTheirPosition) {
    auto m = model();
    // Must be set before the loop: the first five rows cycle rewind settings, which stay as they
    // are while the host offers no rewind choices.
    m->desc.rewind_choices = 1;
    struct Row {
        void (*cycle)(QuiModel*);
        // A pointer to member lets the same loop set and read a different setting for each row.
        int32_t QuiSettingsBlock::*field;
        int from, to;
    } rows[] = {
        {qui_rewind_interval_cycle, &QuiSettingsBlock::rewind_interval, 15, 30},
        {qui_rewind_interval_cycle, &QuiSettingsBlock::rewind_interval, 30, 1},
        {qui_rewind_interval_cycle, &QuiSettingsBlock::rewind_interval, 7, 30},
        {qui_rewind_buffer_cycle, &QuiSettingsBlock::rewind_buffer, 200, 50},
        {qui_rewind_buffer_cycle, &QuiSettingsBlock::rewind_buffer, 300, 100},
        {qui_window_size_cycle, &QuiSettingsBlock::window_width, 1000, 1280},
        {qui_window_size_cycle, &QuiSettingsBlock::window_width, 1920, 960},
        {qui_sample_rate_cycle, &QuiSettingsBlock::sample_rate, 22050, 32000},
        {qui_sample_rate_cycle, &QuiSettingsBlock::sample_rate, 48000, 32040},
        {qui_present_target_cycle, &QuiSettingsBlock::present_target, 60, 90},
        {qui_supersampling_cycle, &QuiSettingsBlock::supersampling, 0, 2},
        {qui_supersampling_cycle, &QuiSettingsBlock::supersampling, 4, 1},
        {qui_antialias_cycle, &QuiSettingsBlock::antialias, 8, 0},
        {qui_antialias_cycle, &QuiSettingsBlock::antialias, 3, 0},
        {qui_screen_model_cycle, &QuiSettingsBlock::screen_model, -1, 1},
        {qui_screen_model_cycle, &QuiSettingsBlock::screen_model, 3, 0},
    };
    for (const Row& r : rows) {
        // Writing the start value first keeps a row independent of what earlier rows left in the
        // shared model.
        m->block.*r.field = r.from;
        r.cycle(m.get());
        EXPECT_EQ(m->block.*r.field, r.to) << r.from;
    }
    // Without the rewind choices the rewind cycles change nothing.
    m->desc.rewind_choices = 0;
    // With the choices on, 15 steps to 30 as in the first row, so a 15 that stays proves that the
    // flag blocks the step.
    m->block.rewind_interval = 15;
    qui_rewind_interval_cycle(m.get());
    EXPECT_EQ(m->block.rewind_interval, 15);
}

TEST(LauncherCycles, AspectFollowsTheMaskAndTheLock) {
    auto m = model();
    // Index 0 is 4:3 and needs no bit. Mask 4 is bit 2, so index 2 is allowed and index 1 is not:
    // the cycle runs 0, 2, 0.
    m->desc.aspect_mask = 4;  // 21:9 beside 4:3
    qui_aspect_cycle(m.get());
    EXPECT_EQ(m->block.aspect_index, 2);
    EXPECT_STREQ(qui_aspect_label(m.get()), "21:9 (Ultrawide)");
    qui_aspect_cycle(m.get());
    EXPECT_EQ(m->block.aspect_index, 0);
    // The mask still allows index 2, so staying at 0 here comes from the lock together with
    // fullscreen and not from a lack of choices.
    m->desc.aspect_lock = m->block.aspect_lock = m->block.fullscreen = 1;
    qui_aspect_cycle(m.get());
    EXPECT_EQ(m->block.aspect_index, 0);
    // Fullscreen is off again, but an empty mask leaves no second aspect to step to, so the index
    // stays 0.
    m->desc.aspect_mask = 0;
    m->block.fullscreen = 0;
    qui_aspect_cycle(m.get());
    EXPECT_EQ(m->block.aspect_index, 0);
    // A host list wraps; a negative index goes to 1.
    const char* const names[3] = {"A", "B", "C"};
    // The host's list is used although the mask is still 0. The model keeps a pointer to names,
    // which therefore has to live as long as the calls below.
    m->desc.aspects = names;
    m->desc.aspect_count = 3;
    // The step from -4 gives 1, the same result as a step from 0.
    m->block.aspect_index = -4;
    qui_aspect_cycle(m.get());
    EXPECT_EQ(m->block.aspect_index, 1);
    // The label function has to cope with an index past the list: 9 with three names shows the
    // last one, "C".
    m->block.aspect_index = 9;
    EXPECT_STREQ(qui_aspect_label(m.get()), "C");
}

// The scaling filter is one choice spread over two flags, linear_filter and sharp_fractional. The
// cycle goes from both off to linear, then to sharp, then back to both off.
TEST(LauncherCycles, ScalingFilterAndFmvFilter) {
    auto m = model();
    qui_scaling_filter_cycle(m.get());
    EXPECT_EQ(m->block.linear_filter, 0);  // no choice: unchanged
    m->desc.scaling_filter = 1;
    qui_scaling_filter_cycle(m.get());
    EXPECT_EQ(m->block.linear_filter, 1);
    qui_scaling_filter_cycle(m.get());
    // Weighting the second flag by 2 checks both at once: a sum of 2 means linear went off as
    // sharp came on, while both on would give 3.
    EXPECT_EQ(m->block.linear_filter + 2 * m->block.sharp_fractional, 2);
    qui_scaling_filter_cycle(m.get());
    EXPECT_EQ(m->block.linear_filter + m->block.sharp_fractional, 0);
    m->desc.fmv_filter_choice = 1;
    // 7 is no valid filter; the cycle brings it back into range at 1 instead of counting on to 8.
    m->block.fmv_filter = 7;
    qui_fmv_filter_cycle(m.get());
    EXPECT_EQ(m->block.fmv_filter, 1);
    EXPECT_STREQ(qui_fmv_filter_label(m.get()), "Nearest");
    // The label, unlike the cycle, resolves a too large value to the last name.
    m->block.fmv_filter = 9;
    EXPECT_STREQ(qui_fmv_filter_label(m.get()), "Bicubic");
}

TEST(LauncherCycles, Labels) {
    auto m = model();
    // A fresh model has present_target 0, which stands for following the display and has a text of
    // its own instead of "0 fps".
    EXPECT_STREQ(qui_present_target_label(m.get()), "Display refresh");
    m->block.present_target = 144;
    EXPECT_STREQ(qui_present_target_label(m.get()), "144 fps");
    m->block.sample_rate = 48000;
    EXPECT_STREQ(qui_sample_rate_label(m.get()), "48000 Hz");
    EXPECT_STREQ(qui_audio_device_label(m.get()), "(system default)");
    // 17 is the last hotkey with a name; the next index must give a placeholder and not read past
    // the table.
    EXPECT_STREQ(qui_hotkey_label(18), "?");
    EXPECT_STREQ(qui_hotkey_label(17), "Fast-forward toggle");
    EXPECT_STREQ(qui_antialias_label(m.get()), "Off");
    EXPECT_STREQ(qui_screen_layout_label(m.get()), "Default");
    EXPECT_STREQ(qui_language_label(m.get()), "");

    // Source 2 is a gamepad. Its label is picked in steps: a specific pad name first, then the
    // GUID if the name is just the generic "Gamepad", and the word "Gamepad" if both strings are
    // empty.
    m->block.input_source[1] = 2;
    snprintf(m->block.pad_name[1], 64, "Gamepad");
    snprintf(m->block.pad_guid[1], 40, "030000005e040000");
    EXPECT_STREQ(qui_player_source_label(m.get(), 1), "030000005e040000");
    snprintf(m->block.pad_name[1], 64, "Arcade Stick");
    EXPECT_STREQ(qui_player_source_label(m.get(), 1), "Arcade Stick");
    // Writing a terminator into the first character empties both strings, which leaves the last
    // fallback.
    m->block.pad_name[1][0] = m->block.pad_guid[1][0] = 0;
    EXPECT_STREQ(qui_player_source_label(m.get(), 1), "Gamepad");
    // Source 1 is the keyboard. The mouse is named in the label here with both the host's
    // keyboard_mouse and the player's mouse_look set.
    m->block.input_source[0] = 1;
    m->desc.keyboard_mouse = 1;
    m->block.mouse_look = 1;
    EXPECT_STREQ(qui_player_source_label(m.get(), 0), "Keyboard + Mouse");
    m->block.input_source[2] = -3;
    EXPECT_STREQ(qui_player_source_label(m.get(), 2), "None");
}

// Covers the read-only questions the page asks of the model. The checks build on each other, since
// flags set for one stay set for the next.
TEST(LauncherQueries, CountsMultitapMemoryCardsAndPads) {
    auto m = model("psx");
    EXPECT_EQ(qui_player_button_count(m.get(), 0), 24);
    // Without a model the count falls back to 12 instead of dereferencing null.
    EXPECT_EQ(qui_player_button_count(nullptr, 0), 12);
    // Four players make the multitap available, yet it counts as on only after the setting itself
    // is switched on.
    m->max_players = 4;
    EXPECT_TRUE(qui_multitap_available(m.get()));
    EXPECT_FALSE(qui_multitap_on(m.get()));
    m->block.multitap = 1;
    EXPECT_TRUE(qui_multitap_on(m.get()));
    m->desc.fixed_pad_kind = 2;
    EXPECT_FALSE(qui_multitap_analog_available(m.get()));
    // Neither fresh nor known is set yet, so slots 0 and 1 give fixed patterns, 0x25 (bits 0, 2
    // and 5) and 0x09 (bits 0 and 3). A slot past the second gives 0.
    EXPECT_EQ(qui_memcard_block_mask(m.get(), 0), 0x25);
    EXPECT_EQ(qui_memcard_block_mask(m.get(), 1), 0x09);
    EXPECT_EQ(qui_memcard_block_mask(m.get(), 2), 0);
    // A card marked fresh is empty, so its fixed pattern gives way to 0.
    m->memcard_fresh[1] = true;
    EXPECT_EQ(qui_memcard_block_mask(m.get(), 1), 0);
    m->memcard_known[0] = true;
    // A known mask replaces the pattern, but is cut to 15 bits, one for each save block of a
    // PlayStation card: 0xFFFF becomes 0x7FFF.
    m->memcard_mask[0] = 0xFFFF;
    EXPECT_EQ(qui_memcard_block_mask(m.get(), 0), 0x7FFF);

    m->config_player = 9;  // clamped to 7
    // Choosing a gamepad as source is not enough; the player has a pad once the GUID is filled in
    // as well.
    m->block.input_source[7] = 2;
    EXPECT_FALSE(qui_config_player_has_pad(m.get()));
    snprintf(m->block.pad_guid[7], 40, "abc");
    EXPECT_TRUE(qui_config_player_has_pad(m.get()));

    EXPECT_FALSE(qui_netplay_allowed(m.get()));
    m->desc.lobby = 1;
    EXPECT_FALSE(qui_netplay_allowed(m.get()));  // a disc console needs an accepted disc
    auto nes = model("nes");
    nes->desc.lobby = 1;
    EXPECT_TRUE(qui_netplay_allowed(nes.get()));

    EXPECT_TRUE(qui_toolchain_step_ready(nes.get()));
    // Readiness has three stages once a toolchain is required: it must be present, a pending
    // update blocks the step again, and skipping that update releases it.
    nes->desc.jobs.toolchain_required = 1;
    EXPECT_FALSE(qui_toolchain_step_ready(nes.get()));
    nes->toolchain_present = true;
    EXPECT_TRUE(qui_toolchain_step_ready(nes.get()));
    nes->toolchain_update = true;
    EXPECT_FALSE(qui_toolchain_step_ready(nes.get()));
    nes->toolchain_update_skipped = true;
    EXPECT_TRUE(qui_toolchain_step_ready(nes.get()));
}

// Gives each test its own temporary folder. Tests build full names from dir_ and leave the working
// directory alone, so files of one test cannot satisfy another.
class LauncherFiles : public testing::Test {
protected:
    void SetUp() override { dir_ = fresh_temp_dir("actions"); }
    std::string dir_;
};

TEST_F(LauncherFiles, DiscNamesRenumberAndSiblingsAreFound) {
    char out[256];
    struct Row {
        const char* in;
        const char* word;
        // space tells whether a blank stands between the word and the number: 0 matches "CD1", 1
        // matches "cd 1".
        int space, from, to;
        const char* want;
        int count;
    } rows[] = {
        {"Game (Disc 1).cue", "disc", 1, 1, 2, "Game (Disc 2).cue", 1},
        {"Game (Disc 12).cue", "disc", 1, 1, 2, "Game (Disc 12).cue", 0},
        {"Game CD1.bin", "cd", 0, 1, 3, "Game CD3.bin", 1},
        {"game cd 1.bin", "cd", 1, 1, 2, "game cd 2.bin", 1},
    };
    // The word matches in either case and the number must match as a whole, so disc 1 is not found
    // inside "Disc 12". Even with a count of 0, out receives the unchanged name.
    for (const Row& r : rows) {
        EXPECT_EQ(qui_disc_name_renumber(r.in, r.word, r.space, r.from, r.to, out, sizeof out), r.count) << r.in;
        EXPECT_STREQ(out, r.want);
    }
    // The result, "Game (Disc 2).cue", needs 17 characters and a terminator, so a buffer of 10
    // must be reported as no replacement.
    EXPECT_EQ(qui_disc_name_renumber("Game (Disc 1).cue", "disc", 1, 1, 2, out, 10), 0);  // does not fit

    std::string d1 = dir_ + "/Game (Disc 1).cue", d2 = dir_ + "/Game (Disc 2).cue";
    put_file(d1, "1");
    put_file(d2, "2");
    // The host's own paths point to a folder that does not exist, so disc 2 can be found just by
    // renumbering the located disc 1. The null label makes the first entry fall back to "Disc 1".
    QuiDiscEntry discs[2] = {{1, nullptr, "/nowhere/Game (Disc 1).cue"}, {2, "Second", "/nowhere/d2.cue"}};
    auto m = model("psx");
    m->desc.discs = discs;
    m->desc.disc_count = 2;
    m->disc_count = 2;
    snprintf(m->disc_located[0], QUI_PATH, "%s", d1.c_str());
    EXPECT_EQ(qui_discs_located(m.get()), 1);
    EXPECT_EQ(qui_discs_find_siblings(m.get()), 1);
    EXPECT_EQ(qui_disc_path(m.get(), 1), d2);
    EXPECT_EQ(qui_discs_located(m.get()), 2);
    EXPECT_STREQ(qui_disc_label(m.get(), 0), "Disc 1");
    EXPECT_STREQ(qui_disc_label(m.get(), 1), "Second");
    // The file name comes from the host's entry, d2.cue, although the located path ends in "Game
    // (Disc 2).cue".
    EXPECT_STREQ(qui_disc_file_name(m.get(), 1), "d2.cue");
    EXPECT_STREQ(qui_disc_path(m.get(), 5), "");
}

// A save whose backup cannot be made is neither deleted nor replaced.
TEST_F(LauncherFiles, BatterySaveClearAndImportKeepTheSaveWithoutABackup) {
    std::string save = dir_ + "/save.srm", other = dir_ + "/other.srm";
    put_file(save, "old");
    put_file(other, "new");
    auto m = model();
    m->desc.battery_save_path = save.c_str();
    // Import copies the current save to .bak before it writes the new one, so both contents must
    // exist afterwards.
    qui_sram_import(m.get(), other.c_str());
    EXPECT_EQ(slurp(save), "new");
    EXPECT_EQ(slurp(save + ".bak"), "old");
    // Clearing makes a backup too, which replaces the older one: .bak goes from "old" to "new".
    qui_sram_clear(m.get());
    EXPECT_FALSE(fs::exists(save));
    EXPECT_EQ(slurp(save + ".bak"), "new");
    qui_sram_import(m.get(), other.c_str());  // nothing to back up
    EXPECT_EQ(slurp(save), "new");

    // The backup file has to go first, because a directory cannot be created under a name that a
    // file holds.
    fs::remove(save + ".bak");
    fs::create_directory(save + ".bak");
    put_file(save + ".bak/keep", "x");  // a folder in the way: the copy fails, also as root
    put_file(save, "precious");
    qui_sram_clear(m.get());
    EXPECT_EQ(slurp(save), "precious");
    qui_sram_import(m.get(), other.c_str());
    EXPECT_EQ(slurp(save), "precious");
}

TEST_F(LauncherFiles, Msu1PatchIsWrittenBesideTheGameAndSelected) {
    std::vector<uint8_t> rom(64, 0x11);
    // IPS: one record writing "AB" at offset 4.
    std::string ips = std::string("PATCH") + std::string("\x00\x00\x04\x00\x02", 5) + "AB" + "EOF";
    // The patched copy gets ".msu1" before the extension, or at the end if there is none: Game.sfc
    // gives Game.msu1.sfc and Game gives Game.msu1.
    for (const char* name : {"Game.sfc", "Game"}) {
        std::string game = dir_ + "/" + name;
        put_file(game, rom);
        put_file(dir_ + "/msu1.ips", ips);
        auto m = model("snes");
        m->desc.msu1_ips_path = nullptr;
        // The model holds a bare pointer into this string, so it must outlive the call that writes
        // the patch.
        std::string ips_path = dir_ + "/msu1.ips";
        m->desc.msu1_ips_path = ips_path.c_str();
        m->has_game = true;
        m->msu1_offer_visible = true;
        snprintf(m->game_path, QUI_PATH, "%s", game.c_str());
        testing::internal::CaptureStderr();
        qui_msu1_patch_write(m.get());
        std::string err = testing::internal::GetCapturedStderr();
        std::string want = std::string(name) == "Game" ? dir_ + "/Game.msu1" : dir_ + "/Game.msu1.sfc";
        EXPECT_EQ(err, "launcher: wrote MSU-1 patched ROM: " + want + "\n");
        // The bytes at offset 4 show that the record was applied and the ROM not merely copied.
        EXPECT_EQ(slurp(want).substr(4, 2), "AB");
        EXPECT_EQ(std::string(m->game_path), want);
        EXPECT_TRUE(m->msu1_written);
    }
    auto m = model("snes");
    std::string bad = dir_ + "/bad.ips";
    // This file lacks the "PATCH" header. Game.sfc still exists from the loop above, so the patch
    // is the reason for the failure.
    put_file(bad, "NOPE");
    m->desc.msu1_ips_path = bad.c_str();
    m->has_game = m->msu1_offer_visible = true;
    snprintf(m->game_path, QUI_PATH, "%s/Game.sfc", dir_.c_str());
    testing::internal::CaptureStderr();
    qui_msu1_patch_write(m.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: IPS patch failed (" + bad + ")\n");
}

namespace {

// A small provider: three features of two packages; slot 30 switchable.
struct FakeMods {
    static int count(void*) { return 3; }
    // Returns 0 for an index out of range. Row 0 is a plain feature of pkg.a, row 1 an enabled
    // developer feature of pkg.a, and row 2 a disabled developer feature of pkg.b.
    static int row(void*, int i, ModFeatureRow* r) {
        if (i < 0 || i > 2) return 0;
        snprintf(r->package_id, sizeof r->package_id, "%s", i < 2 ? "pkg.a" : "pkg.b");
        r->developer_only = i >= 1;
        r->enabled = i == 1;
        return 1;
    }
};

}  // namespace

TEST(LauncherModsFilters, ReleaseSlotHidesDeveloperFeatures) {
    // Zeroing the table leaves release_build null, which the filters take as a build that is not a
    // release.
    ModPageOps ops{};
    ops.feature_count = FakeMods::count;
    ops.feature_row = FakeMods::row;
    ModFeatureRow dev{}, plain{};
    dev.developer_only = 1;
    EXPECT_FALSE(qui_mod_feature_restricted(&ops, &dev));
    EXPECT_FALSE(qui_mod_feature_shown(&ops, &dev));  // not enabled
    dev.enabled = 1;
    EXPECT_TRUE(qui_mod_feature_shown(&ops, &dev));
    EXPECT_TRUE(qui_mod_feature_shown(&ops, &plain));
    EXPECT_FALSE(qui_mod_feature_shown(&ops, nullptr));
    // Row 0 counts because it is plain and row 1 because it is enabled; row 2 is a disabled
    // developer feature and drops out.
    EXPECT_EQ(qui_mod_feature_shown_count(&ops), 2);
    // Outside a release a package stays listed even if its one feature is hidden.
    EXPECT_TRUE(qui_mod_package_shown(&ops, "pkg.b"));

    static const int release = 1;
    // The table holds a pointer to the flag, not its value, so the variable must stay alive while
    // ops is used.
    ops.release_build = &release;
    EXPECT_TRUE(qui_mod_feature_restricted(&ops, &dev));
    EXPECT_FALSE(qui_mod_feature_shown(&ops, &dev));
    // In a release, being enabled no longer helps a developer feature, so row 1 drops out and row
    // 0 remains.
    EXPECT_EQ(qui_mod_feature_shown_count(&ops), 1);
    EXPECT_TRUE(qui_mod_package_shown(&ops, "pkg.a"));
    // pkg.b has nothing but a developer feature and disappears, while an unknown package without
    // features stays visible.
    EXPECT_FALSE(qui_mod_package_shown(&ops, "pkg.b"));
    EXPECT_TRUE(qui_mod_package_shown(&ops, "pkg.none"));
    EXPECT_TRUE(qui_mod_package_shown(nullptr, "pkg.b"));
    EXPECT_EQ(qui_mod_feature_shown_count(nullptr), 0);
}
