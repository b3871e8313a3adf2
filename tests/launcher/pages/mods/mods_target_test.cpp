// The mod catalog of a program without a game descriptor follows the image
// the launcher holds: the remembered one it opens with, or one chosen with
// Browse after it opened. A feature the player switched on is committed by
// PLAY, or stops PLAY with its reason when the image cannot take it; it is
// never written to state.toml as switched off.
#include "game/module/module_testing.h"
#include "host/game_mods.h"
#include "mods/api.h"
#include "mods/catalog.h"
#include "support/mods/mods_root.h"
#include "mods/page.h"
#include "mods/romid.h"
#include "support/launcher_files.h"
#include "support/temp_folder.h"
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string cartridge(const std::string& path, char fill) {
    std::string rom(16 + 16384 + 8192, fill);
    memcpy(&rom[0], "NES\x1A\x01\x01\0\0\0\0\0\0\0\0\0\0", 16);
    std::ofstream(path, std::ios::binary) << rom;
    return path;
}

std::string identity_of(const std::string& image) {
    std::string identity, message;
    EXPECT_TRUE(mod_rom_identity(image, &identity, &message)) << message;
    return identity;
}

}  // namespace

TEST(ModsTarget, TheChoiceFollowsTheLaunchersImage) {
    TempFolder dir("mods_target");
    const std::string game = cartridge(dir.file("game.nes"), 'g'), other = cartridge(dir.file("other.nes"), 'o');
    const struct {
        const char* what;
        bool opened_with_image;    // the remembered image was known when the catalog opened
        const std::string* played;  // the image the launcher holds at PLAY
        bool plays;
    } rows[] = {
        {"opened for the remembered image", true, &game, true},
        {"opened before an image, then Browse", false, &game, true},
        {"Browse to an image the package does not target", true, &other, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ModsRoot root;
        root.add("turbo", "1.0", feature_table("boost"), identity_of(game));
        game_module_install_for_test(nullptr);
        char message[512] = "";
        ASSERT_TRUE(game_module_mods_open(root.root.c_str(), message, sizeof message,
                                          row.opened_with_image ? game.c_str() : nullptr))
            << message;
        if (!row.opened_with_image) game_module_mods_follow(game.c_str());
        const ModPageOps* ops = game_module_mods_page_ops();
        ASSERT_NE(ops, nullptr);
        ASSERT_EQ(ops->set_feature_enabled(ops->context, "turbo", "boost", 1), 1) << mod_catalog_last_error();

        game_module_mods_follow(row.played->c_str());
        EXPECT_EQ(mod_catalog_get().target_crc32, identity_of(*row.played));
        EXPECT_EQ(ops->play(ops->context, row.played->c_str()), row.plays ? 1 : 0) << mod_catalog_last_error();
        ModFeatureRow feature{};
        ASSERT_TRUE(ops->feature_row(ops->context, 0, &feature));
        EXPECT_EQ(feature.enabled, 1) << "the choice stays";
        const std::string state = slurp((root.root / "state.toml").string());
        EXPECT_EQ(state.find("enabled = false"), std::string::npos) << state;
        if (row.plays) {
            EXPECT_NE(state.find("enabled = true"), std::string::npos) << state;
        } else {
            EXPECT_STREQ(ops->last_error(ops->context), "Resolve the highlighted mod conflicts before Play.");
        }
        mod_catalog_get() = ModCatalog{};
        game_module_install_for_test(nullptr);
    }
}
