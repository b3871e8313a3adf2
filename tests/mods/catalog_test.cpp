// The mod catalog: opening, the version in use, effective values, option
// migration, pruning, and the call interface over an open catalog.
#include <gtest/gtest.h>
#include "mods/api.h"
#include "mods/catalog.h"
#include "support/mods/mods_root.h"
#include "mods/sha1.h"
#include "support/mods/zip_builder.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

TEST(ModCatalog, OpenChecksTheTargetIdentity) {
    ModsRoot r;
    ModCatalog c;
    // Each string breaks the identity form in one way: upper case, seven digits, nine digits,
    // nothing at all. A target is eight lower-case hex digits, as crc_text prints them in
    // commit_test.cpp.
    for (const char* target : {"0123ABCD", "0123abc", "0123abcd0", ""}) {
        EXPECT_EQ(r.open(c, target), "invalid NES mod target identity") << target;
        EXPECT_FALSE(c.is_open);
    }
    // The call interface takes no catalog argument, so a refusal shows as a false return plus the
    // text from mod_catalog_last_error, and later queries answer 0.
    EXPECT_FALSE(mod_catalog_open(r.root.c_str(), "", kTestTarget));
    EXPECT_STREQ(mod_catalog_last_error(), "invalid NES mod target identity");
    EXPECT_EQ(mod_feature_exists("p", "f"), 0);  // closed

    // A mods folder that does not exist yet counts as an empty catalog, not as an error.
    fs::path missing = r.root / "not" / "yet";
    EXPECT_TRUE(mod_catalog_open_root(c, missing, kTestGame, kTestTarget));
    EXPECT_TRUE(c.is_open);
    EXPECT_TRUE(c.installed.empty());
    EXPECT_FALSE(fs::exists(missing)) << "opening writes nothing";
    // A path that exists but is a plain file is an error, unlike a missing one. The same c was
    // open a moment ago, so this also checks that the failed open leaves a plan that reads ok.
    fs::path file_root = r.root / "a_file";
    write_text(file_root, "x");
    EXPECT_FALSE(mod_catalog_open_root(c, file_root, kTestGame, kTestTarget)) << "a file is no mods folder";
    EXPECT_EQ(c.last_error, "cannot scan mods directory: Not a directory");
    EXPECT_TRUE(c.working_plan.ok);

    // One unreadable package makes the whole open fail; it is not skipped.
    r.add("p", "1", "bad");
    EXPECT_EQ(r.open(c), (r.root / "packages/p/1/manifest.toml").string() + ": invalid manifest line 8")
        << "the message names the package that broke the catalog";
    EXPECT_FALSE(c.is_open);
}

// Versions are compared as plain strings: 1.10 and 1.9 first differ at the third character, where
// '9' is greater than '1', so 1.9 wins although 1.10 would win as numbers.
TEST(ModCatalog, VersionInUseIsByteOrderUnlessSelected) {
    ModsRoot r;
    r.add("p", "1.10", feature_table("f"));
    r.add("p", "1.9", feature_table("f"));
    ModCatalog c;
    ASSERT_EQ(r.open(c), "ok");
    EXPECT_EQ(mod_selected_package(c, "p")->version, "1.9");
    EXPECT_EQ(mod_selected_package(c, "q"), nullptr);
    r.state("[[package]]\nid = \"p\"\nversion = \"1.10\"\n");
    ASSERT_EQ(r.open(c), "ok");
    EXPECT_EQ(mod_selected_package(c, "p")->version, "1.10");
    // Version 7 is selected but not installed. The choice falls back to the greatest installed
    // version, while the stored text stays as it was.
    r.state("[[package]]\nid = \"p\"\nversion = \"7\"\n");
    ASSERT_EQ(r.open(c), "ok");
    EXPECT_EQ(mod_selected_package(c, "p")->version, "1.9");
    EXPECT_EQ(c.states["p"].version, "7");  // kept, ignored
}

TEST(ModCatalog, DefaultsAndEffectiveValues) {
    ModsRoot r;
    r.add("p", "1", feature_table("on", "default_enabled = true\n") + feature_table("off") +
                        "[[option]]\nfeature = \"on\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmax = 9\ndefault = 3\n");
    ModCatalog c;
    ASSERT_EQ(r.open(c), "ok");
    const ModPackage& p = *mod_selected_package(c, "p");
    EXPECT_TRUE(mod_feature_effective_enabled(c, p, p.features[0]));
    // A default fills in enabled without setting stored, which keeps it distinguishable from a
    // decision read from state.toml.
    EXPECT_TRUE(c.states["p"].features["on"].enabled);
    EXPECT_FALSE(c.states["p"].features["on"].stored);
    EXPECT_FALSE(mod_feature_effective_enabled(c, p, p.features[1]));
    EXPECT_EQ(mod_option_effective_value(c, p, p.features[0], p.options[0]), "3");
    // Writes straight into the live state to show the order of lookup: a value held there wins,
    // and the manifest's default of 3 is used only while there is none.
    c.states["p"].features["on"].values["n"] = "7";
    EXPECT_EQ(mod_option_effective_value(c, p, p.features[0], p.options[0]), "7");
    EXPECT_EQ(c.states["p"].version, "1");  // the entry records the version in use
}

// A feature naming migrate_from_option as package/feature/option takes its first decision from
// that old option. It turns on only if the old feature was enabled and the option was true, and it
// inherits values whose ids match and which its own options accept.
TEST(ModCatalog, OptionMigration) {
    const std::string old_pkg = feature_table("legacy") +
                                "[[option]]\nfeature = \"legacy\"\nid = \"wide\"\nlabel = \"W\"\n";
    const std::string new_pkg = feature_table("wide", "migrate_from_option = \"old/legacy/wide\"\n") +
                                "[[option]]\nfeature = \"wide\"\nid = \"zoom\"\nlabel = \"Z\"\ntype = \"integer\"\nmax = 4\ndefault = 1\n"
                                "[[option]]\nfeature = \"wide\"\nid = \"mode\"\nlabel = \"M\"\ntype = \"integer\"\nmax = 4\ndefault = 1\n";
    // state continues the [[feature]] table opened in the loop, so it starts with that table's
    // enabled key. The other members are what migration must leave in new/wide.
    struct Case {
        std::string state;
        bool stored, enabled;
        std::string zoom;  // "" when not copied
    } cases[] = {
        {"enabled = true\n[feature.values]\nwide = \"true\"\nzoom = \"3\"\nmode = \"9\"\n", true, true, "3"},
        {"enabled = false\n[feature.values]\nwide = \"true\"\nzoom = \"2\"\n", true, false, "2"},
        {"enabled = true\n[feature.values]\nwide = \"false\"\n", true, false, ""},
        {"enabled = true\n[feature.values]\nwide = \"1\"\nzoom = \"3\"\n", false, false, ""},
    };
    // In the first case zoom 3 fits max 4 and is copied, while mode 9 does not and is dropped. The
    // last case holds 1, which is not accepted as true, so nothing migrates and stored stays false
    // even though the old feature was on.
    for (const Case& k : cases) {
        ModsRoot r;
        r.add("old", "1", old_pkg);
        r.add("new", "1", new_pkg);
        r.state("[[feature]]\npackage_id = \"old\"\nid = \"legacy\"\n" + k.state);
        ModCatalog c;
        ASSERT_EQ(r.open(c), "ok");
        const ModFeatureState& f = c.states["new"].features["wide"];
        EXPECT_EQ(f.stored, k.stored) << k.state;
        EXPECT_EQ(f.enabled, k.enabled) << k.state;
        EXPECT_EQ(f.values.count("zoom") ? f.values.at("zoom") : "", k.zoom) << k.state;
        EXPECT_EQ(f.values.count("mode"), 0u) << "a refused value is not copied";
    }
    // A stored decision for the new feature is never overwritten.
    ModsRoot r;
    r.add("old", "1", old_pkg);
    r.add("new", "1", new_pkg);
    // The old state is one that would turn new/wide on, so only the stored false can keep it off.
    r.state("[[feature]]\npackage_id = \"old\"\nid = \"legacy\"\nenabled = true\n[feature.values]\nwide = \"true\"\n"
            "[[feature]]\npackage_id = \"new\"\nid = \"wide\"\nenabled = false\n");
    ModCatalog c;
    ASSERT_EQ(r.open(c), "ok");
    EXPECT_FALSE(c.states["new"].features["wide"].enabled);
}

// No path is selected for the ROM that f needs, so opening turns f off and marks that as stored,
// overriding its default. g has no such need and stays on, and the plan built from what remains is
// ok.
TEST(ModCatalog, OpenPrunesFeaturesWhoseResourcesFail) {
    ModsRoot r;
    std::string rom = "[[external_rom]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"Donor\"\nformat = \"raw\"\n"
                      "identity = \"Donor 1.0\"\nsize = 4\nnormalized_sha1 = \"" + std::string(40, 'a') + "\"\n";
    r.add("p", "1", feature_table("f", "default_enabled = true\n") + feature_table("g", "default_enabled = true\n") + rom);
    ModCatalog c;
    ASSERT_EQ(r.open(c), "ok");
    EXPECT_TRUE(c.states["p"].features["f"].stored);
    EXPECT_FALSE(c.states["p"].features["f"].enabled);
    EXPECT_TRUE(c.states["p"].features["g"].enabled);
    EXPECT_TRUE(c.working_plan.ok);
}

TEST(ModCatalog, CallInterfaceOverAnOpenCatalog) {
    ModsRoot r;
    Bytes donor = bytes_of("DONR");
    write_bytes(r.root / "donor.bin", donor);
    std::string rom = "[[external_rom]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"Donor\"\nformat = \"raw\"\n"
                      "identity = \"Donor 1.0\"\nsize = 4\nnormalized_sha1 = \"" + mod_sha1_hex(donor) + "\"\n";
    // other gets no path in the state. g is off by default, so its missing file stops nothing
    // until its path is asked for.
    std::string need = "[[external_rom]]\nfeature = \"g\"\nid = \"other\"\nlabel = \"Other\"\nformat = \"raw\"\n"
                       "identity = \"O\"\nsize = 4\nnormalized_sha1 = \"" + std::string(40, 'b') + "\"\n";
    r.add("p", "1", feature_table("f") + feature_table("g") + rom + need +
                        "[[option]]\nfeature = \"f\"\nid = \"mode\"\nlabel = \"M\"\ntype = \"choice\"\ndefault = \"wide\"\n"
                        "[[option.choice]]\nvalue = \"wide\"\nlabel = \"Wide\"\n");
    r.state("[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n"
            "[[resource]]\npackage_id = \"p\"\nid = \"donor\"\npath = \"" + (r.root / "donor.bin").string() + "\"\n");
    ASSERT_TRUE(mod_catalog_open(r.root.c_str(), kTestGame, kTestTarget)) << mod_catalog_last_error();
    EXPECT_STREQ(mod_catalog_last_error(), "");
    EXPECT_EQ(mod_feature_exists("p", "f"), 1);
    EXPECT_EQ(mod_feature_exists("p", "nope"), 0);
    EXPECT_EQ(mod_feature_exists(nullptr, "f"), 0);
    EXPECT_EQ(mod_feature_enabled("p", "f"), 1);
    EXPECT_EQ(mod_feature_enabled("p", "g"), 0);
    EXPECT_EQ(mod_feature_needs_restart("p", "f"), 0);

    // The filler makes a write visible. Four bytes cannot hold four letters and the terminator,
    // and the refusal leaves an empty string instead of a cut-off one.
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(mod_option_copy("p", "f", "mode", buf, 4), 0);  // "wide" needs 5
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(mod_option_copy("p", "f", "mode", buf, 5), 1);
    EXPECT_STREQ(buf, "wide");
    EXPECT_EQ(mod_option_copy("p", "g", "mode", buf, 8), 0);
    EXPECT_EQ(mod_option_copy("p", "f", "mode", nullptr, 8), 0);

    const char* first = mod_resource_selected_path("p", "f", "donor");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first), (r.root / "donor.bin").string());
    EXPECT_EQ(std::string(mod_resource_selected_path("p", "f", "donor")), std::string(first));
    EXPECT_EQ(mod_resource_selected_path("p", "g", "other"), nullptr);
    EXPECT_STREQ(mod_catalog_last_error(), "Other: Not selected \u2014 required before enabling");
    EXPECT_EQ(mod_resource_selected_path("p", "g", "donor"), nullptr);  // another feature's resource
    EXPECT_EQ(mod_resource_committed_path("p", "f", "donor"), nullptr);  // nothing committed
}
