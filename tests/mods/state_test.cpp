// The selection file: the exact text, round trips, the reader's leniency
// and a failed publish that keeps the previous file.
#include <gtest/gtest.h>
#include "mods/catalog.h"
#include "mods/state.h"
#include "support/mods/zip_builder.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Drives the writer and reader of the mod selection file through a catalog whose mods root sits in
// a fresh temporary folder. A test fills the catalog's states in memory or puts raw text on disk,
// calls the write or read helper, and then checks the file, the states or both. The helpers return
// "ok" or the error text, so a failed check shows the reason. The folder goes away with the
// fixture.
struct StateRoot {
    fs::path root = fresh_temp_dir("mods_state");
    ModCatalog c;
    StateRoot() { c.mods_root = root / "mods"; }
    ~StateRoot() { fs::remove_all(root); }
    std::string write() {
        std::string e;
        return mod_state_write(c, &e) ? "ok" : e;
    }
    std::string read() {
        std::string e;
        return mod_state_read(c, &e) ? "ok" : e;
    }
    void file(const std::string& text) {
        fs::create_directories(c.mods_root);
        write_text(c.mods_root / "state.toml", text);
    }
};

}  // namespace

TEST(ModState, ExactTextAndRoundTrip) {
    StateRoot s;
    ModPackageState& a = s.c.states["alpha"];
    a.version = "1.0";
    a.features["wide"].enabled = true;
    a.features["wide"].stored = true;
    // The value holds a quote, a backslash, a newline, a tab and a carriage return, the characters
    // the expected text shows escaped.
    a.features["wide"].values["mode"] = "a\"b\\c\nd\te\r";
    a.features["wide"].values["n"] = "4";
    a.features["off"];  // stored false: written as disabled
    a.resources["donor"] = "C:\\roms\\donor.nes";
    a.resources["none"] = "";
    s.c.states["beta"].features["x"].enabled = true;
    ASSERT_EQ(s.write(), "ok");
    // The packages come first, then the features and resources of alpha, then those of beta. The
    // resource with the empty path has no entry here.
    const char* expected =
        "format_version = 1\n"
        "\n[[package]]\nid = \"alpha\"\nversion = \"1.0\"\n"
        "\n[[package]]\nid = \"beta\"\nversion = \"\"\n"
        "\n[[feature]]\npackage_id = \"alpha\"\nid = \"off\"\nenabled = false\n"
        "\n[[feature]]\npackage_id = \"alpha\"\nid = \"wide\"\nenabled = true\n"
        "\n[feature.values]\nmode = \"a\\\"b\\\\c\\nd\\te\\r\"\nn = \"4\"\n"
        "\n[[resource]]\npackage_id = \"alpha\"\nid = \"donor\"\npath = \"C:\\\\roms\\\\donor.nes\"\n"
        "\n[[feature]]\npackage_id = \"beta\"\nid = \"x\"\nenabled = true\n";
    EXPECT_EQ(read_text(s.c.mods_root / "state.toml"), expected);
    EXPECT_FALSE(fs::exists(s.c.mods_root / "state.toml.tmp"));

    // The read replaces the states in memory instead of merging into them, which is why "none" is
    // gone afterwards, so the values to compare with must be copied first.
    auto before = s.c.states;
    ASSERT_EQ(s.read(), "ok");
    EXPECT_EQ(s.c.states["alpha"].resources.at("donor"), "C:\\roms\\donor.nes");
    EXPECT_EQ(s.c.states["alpha"].resources.count("none"), 0u);
    EXPECT_EQ(s.c.states["alpha"].features["wide"].values, before["alpha"].features["wide"].values);
    // This was false before the write. Having an enabled line in the file is what makes it true.
    EXPECT_TRUE(s.c.states["alpha"].features["off"].stored);
    EXPECT_FALSE(s.c.states["alpha"].features["off"].enabled);
    EXPECT_TRUE(s.c.states["beta"].features["x"].enabled);
}

TEST(ModState, ReaderLeniency) {
    StateRoot s;
    EXPECT_EQ(s.read(), "ok");  // missing file
    EXPECT_TRUE(s.c.states.empty());
    s.file("format_version = 1\n");
    EXPECT_EQ(s.read(), "ok");
    EXPECT_TRUE(s.c.states.empty());

    // Keys may come in either order within a table, as "late" shows with its id before its
    // package_id. A line that cannot be used is passed over and does not fail the read.
    s.file("id = \"before-any-header\"\n"
           "[[feature]]\nid = \"late\"\npackage_id = \"p\"\nenabled = true\n"
           "[[feature]]\nid = \"nopkg\"\npackage_id = \"q\"\n"
           "[[feature]]\npackage_id = \"p\"\nid = \"odd\"\nenabled = yes\n"
           "[feature.values]\n\"quoted\" = \"1\"\nplain = 2\n"
           "[[ feature ]]\nid = \"ignored\"\n"
           "garbage line\n"
           "[[package]]\nversion = \"9\"\nid = \"p\" # trailing comment\nversion = \"2#x\"\n"
           "[[resource]]\nid = \"r\"\npackage_id = \"p\"\npath = \"lost\"\nid = \"r\"\npath = \"kept\"\n");
    ASSERT_EQ(s.read(), "ok");
    // The size must be checked before the lookups below, because operator[] would add a missing
    // package. The two are p and q; q exists although its feature has no enabled line and was not
    // kept.
    ASSERT_EQ(s.c.states.size(), 2u);
    const ModPackageState& p = s.c.states["p"];
    // The last version line wins, and a # inside quotes is part of the value, not a comment.
    EXPECT_EQ(p.version, "2#x");
    EXPECT_TRUE(p.features.at("late").stored);
    EXPECT_TRUE(p.features.at("late").enabled);
    // The bare word yes is not taken as a boolean, so the feature exists through its values but
    // does not count as stored.
    EXPECT_FALSE(p.features.at("odd").stored);
    EXPECT_EQ(p.features.at("odd").values.at("\"quoted\""), "1");
    EXPECT_EQ(p.features.at("odd").values.count("plain"), 0u);
    EXPECT_TRUE(s.c.states["q"].features.empty());
    EXPECT_EQ(p.resources.at("r"), "kept");
    EXPECT_EQ(s.c.states.count("before-any-header"), 0u);
}

// A link planted at the old fixed temporary name is never followed.
TEST(ModState, PlantedLinkAtTheTemporaryNameIsNotFollowed) {
    StateRoot s;
    fs::path elsewhere = s.root / "elsewhere.txt";
    write_text(elsewhere, "precious");
    fs::create_directories(s.c.mods_root);
    fs::create_symlink(elsewhere, s.c.mods_root / "state.toml.tmp");
    s.c.states["keep"].version = "1";
    ASSERT_EQ(s.write(), "ok");
    EXPECT_EQ(read_text(elsewhere), "precious");
    // symlink_status looks at the entry itself, so a link renamed into place would fail here even
    // if its target were a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.c.mods_root / "state.toml")));
    EXPECT_NE(read_text(s.c.mods_root / "state.toml").find("keep"), std::string::npos);
}

TEST(ModState, FailedRenameKeepsThePreviousFile) {
    StateRoot s;
    s.c.states["keep"].version = "1";
    ASSERT_EQ(s.write(), "ok");
    // A non-empty folder where state.toml lives makes the rename fail; the
    // old code would delete it and retry.
    fs::path path = s.c.mods_root / "state.toml";
    // The first write made both the mods folder and this file; the file must go before a folder
    // can take its name.
    fs::remove(path);
    fs::create_directory(path);
    write_text(path / "precious", "x");
    std::string result = s.write();
    // rfind with position 0 tests for a prefix, so the rest of the message stays open.
    EXPECT_EQ(result.rfind("cannot write mod state: ", 0), 0u) << result;
    EXPECT_EQ(read_text(path / "precious"), "x");
}
