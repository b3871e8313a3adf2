// The Mods page end to end over the real catalog: packages installed from
// .nesmod archives through the Install button, a version switch, the owner
// ROM chosen through the file request, a feature switched on, an option
// set, a refused removal, and PLAY committing the choice to state.toml.
#include "mods_fixture.h"
#include "launcher/pages/pages.h"
#include "support/fake_zenity.h"
#include "support/launcher_files.h"
#include <SDL2/SDL.h>

TEST(ModsFlow, InstallSwitchToggleOwnerRomOptionAndPlay) {
    ModsVisit t;
    const Bytes donor = bytes_of(std::string("NES\x1A\x01\x00", 6) + std::string(10, '\0') + std::string(16384, 'd'));
    const std::string rom = t.v.dir.file("donor.nes");
    write_bytes(rom, donor);
    const std::string tables = feature_table("boost") + int_option("boost", "speed", 1, 9, 2, 1) +
                               owner_rom("boost", "donor", "Donor", donor, "nes", true);
    std::vector<std::string> archives;
    for (const char* version : {"1.0", "2.0"}) {
        archives.push_back(t.v.dir.file(std::string("turbo-") + version + ".nesmod"));
        const std::string text = manifest("turbo", version, tables, t.target);
        ASSERT_TRUE(write_bytes(archives.back(), zip_build({ZipItem("manifest.toml", bytes_of(text))})));
    }
    t.open();
    t.frames();

    for (const std::string& archive : archives) {
        FakeZenity zenity(archive);
        ASSERT_TRUE(t.click("Install .nesmod"));
        const std::string args = slurp(zenity.log);
        EXPECT_NE(args.find("--title\nInstall Mod Package\n"), std::string::npos) << args;
        EXPECT_NE(args.find("--file-filter=Corvane mod package (.nesmod) | *.nesmod *.NESMOD\n"), std::string::npos)
            << args;
        EXPECT_EQ(t.status(), "Package installed. Changes apply when you press PLAY.");
    }
    ASSERT_EQ(t.mods.ops.version_count(nullptr, "turbo"), 2);
    {
        FakeZenity cancelled("");
        t.m().mods_status[0] = 0;
        ASSERT_TRUE(t.click("Install .nesmod"));
        EXPECT_EQ(t.status(), "") << "a cancelled request changes nothing";
    }

    // Back to the first version through the combo.
    ASSERT_TRUE(t.click("Installed packages"));
    t.frames();
    ASSERT_TRUE(t.click("##mod_version"));
    t.frames(2);
    ASSERT_TRUE(t.click("mod_version:1.0"));
    ModVersionRow version{};
    ASSERT_TRUE(t.mods.ops.version_row(nullptr, "turbo", 0, &version));
    EXPECT_STREQ(version.version, "1.0");
    EXPECT_EQ(version.selected, 1);

    // The feature waits for its owner ROM.
    ASSERT_TRUE(t.click("Features"));
    t.frames();
    ASSERT_TRUE(t.click("mod_enabled:0"));
    EXPECT_EQ(t.status(), "Donor: Not selected \u2014 required before enabling");
    t.frames();  // the status line moves what is below it
    {
        FakeZenity zenity(rom);
        ASSERT_TRUE(t.click("resource:donor/Select file"));
    }
    EXPECT_EQ(t.status(), "Donor verified. Changes apply on PLAY.");
    t.frames();
    ASSERT_TRUE(t.click("mod_enabled:0"));
    ModFeatureRow feature{};
    ASSERT_TRUE(t.mods.ops.feature_row(nullptr, 0, &feature));
    EXPECT_EQ(feature.enabled, 1) << t.status();

    // 6 lands on the grid 1, 3, 5, ...
    t.frames();
    ASSERT_TRUE(t.click("##integer"));
    t.f->text("6");
    t.f->key_tap(SDL_SCANCODE_RETURN, t.draw());
    t.frames(2);
    EXPECT_EQ(t.spy.calls.back(), "set_option(turbo/boost/speed=5)");

    // The version in use stays while its feature is on.
    ASSERT_TRUE(t.click("Installed packages"));
    t.frames();
    ASSERT_TRUE(t.click("Remove"));
    t.frames(2);
    ASSERT_TRUE(t.click("Remove mod package?/Remove"));
    EXPECT_EQ(t.status(), "Disable this package's features before removing it.");
    EXPECT_EQ(t.mods.ops.version_count(nullptr, "turbo"), 2);

    // PLAY commits the choice.
    t.frames(3);
    ASSERT_TRUE(t.click("##play"));
    const std::string state = slurp((t.mods.root.root / "state.toml").string());
    EXPECT_NE(state.find("id = \"turbo\"\nversion = \"1.0\"\n"), std::string::npos) << state;
    EXPECT_NE(state.find("id = \"boost\"\nenabled = true\n"), std::string::npos) << state;
    EXPECT_NE(state.find("speed = \"5\"\n"), std::string::npos) << state;
    EXPECT_NE(state.find("path = \"" + rom + "\"\n"), std::string::npos) << state;
}
