// The Play commit, the empty commit and starting the committed plugins,
// through the catalog's entry points.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdio>
#include <string>
#include <vector>
#include "mods/api.h"
#include "mods/archive.h"
#include "mods/catalog.h"
#include "support/mods/mods_root.h"
#include "mods/sha1.h"
#include "mods/store.h"
#include "support/mods/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// Plugins and starters are plain functions without arguments, so they report through this shared
// list. Clear it before the start to be examined.
std::vector<std::string> events;
void start_f() { events.push_back("start f"); }
void start_h() { events.push_back("start h"); }
void stop_all() { events.push_back("starter"); }

// Sixteen header bytes beginning with the iNES mark, then 64 bytes counting up in steps of 7
// modulo 256. That is enough for the commit to accept it as an iNES image.
Bytes nes_image() {
    Bytes b = {'N', 'E', 'S', 0x1A, 1, 1};
    b.resize(16, 0);
    for (int i = 0; i < 64; i++) b.push_back((uint8_t)(i * 7));
    return b;
}

// The catalog target is the CRC-32 of the image without its 16 header bytes. The buffer holds
// eight digits and the terminator; %08x keeps leading zeros and lower case, both of which the
// identity check needs.
std::string crc_text(const Bytes& image) {
    char text[9];
    snprintf(text, sizeof text, "%08x", mod_crc32(image.data() + 16, image.size() - 16));
    return text;
}

// A package with a plugin feature f needing an owner ROM, a feature g that
// brings no plugin but has a selected file, and x/y sharing group "solo".
struct CommitFixture : ::testing::Test {
    // Members initialise in this order and depend on it: target is computed from image, and both
    // paths from the folder in r.
    ModsRoot r;
    Bytes image = nes_image();
    std::string target = crc_text(image);
    fs::path image_path = r.root / "game.nes";
    fs::path donor_path = r.root / "donor.bin";

    // Runs before each test, so the same ids and the same starter are registered again when
    // several tests share a process. Registration must then still return 1, and the expected event
    // lists show the starter running once, not once per registration.
    void SetUp() override {
        ASSERT_EQ(mod_plugin_register("test.commit-f", start_f), 1);
        ASSERT_EQ(mod_plugin_register("test.commit-h", start_h), 1);
        ASSERT_EQ(mod_plugin_add_starter(stop_all), 1);
        write_bytes(image_path, image);
        Bytes donor = bytes_of("DONR");
        write_bytes(donor_path, donor);
        auto rom = [&](const char* feature, const char* id, const char* label) {
            return std::string("[[external_rom]]\nfeature = \"") + feature + "\"\nid = \"" + id + "\"\nlabel = \"" +
                   label + "\"\nformat = \"raw\"\nidentity = \"D\"\nsize = 4\nnormalized_sha1 = \"" +
                   mod_sha1_hex(donor) + "\"\n";
        };
        // x names its group through exclusive_group and y through the list form exclusive_groups;
        // both must end up in the same group. h, x and y have no default and stay off until a test
        // enables them.
        r.add("p", "1",
              feature_table("f", "default_enabled = true\n") + feature_table("g", "default_enabled = true\n") +
                  feature_table("h", "requires = [\"p/f\"]\n") +
                  feature_table("x", "exclusive_group = \"solo\"\n") + feature_table("y", "exclusive_groups = [\"solo\"]\n") +
                  plugin_table("f", "test.commit-f") + plugin_table("h", "test.commit-h") + rom("f", "donor", "Donor") +
                  rom("g", "extra", "Extra"),
              target);
        select_files();
        events.clear();
    }
    // Selects the same donor file for both resources, because opening would otherwise switch f and
    // g off. State is read on opening, so call this before open(); more takes extra tables in
    // state.toml form.
    void select_files(const std::string& more = "") {
        r.state("[[resource]]\npackage_id = \"p\"\nid = \"donor\"\npath = \"" + donor_path.string() +
                "\"\n[[resource]]\npackage_id = \"p\"\nid = \"extra\"\npath = \"" + donor_path.string() + "\"\n" + more);
    }
    // ASSERT_EQ returns from this helper only, so the calling test carries on even after a failed
    // open.
    void open() { ASSERT_EQ(mod_catalog_open(r.root.c_str(), kTestGame, target.c_str()), 1) << mod_catalog_last_error(); }
};

}  // namespace

TEST_F(CommitFixture, PlayCommitsPluginsAndFilesThenStarts) {
    select_files("[[feature]]\npackage_id = \"p\"\nid = \"h\"\nenabled = true\n");
    open();
    mod_catalog_start_plugins();
    EXPECT_EQ(events, std::vector<std::string>{"starter"}) << "before a commit only the starters run";

    // This commit checks the image against the target, verifies the selected files, records the
    // selection in state.toml and sets committed paths for features that bring a plugin.
    ASSERT_EQ(mod_catalog_commit(image_path.c_str()), 1) << mod_catalog_last_error();
    EXPECT_STREQ(mod_catalog_last_error(), "");
    ASSERT_NE(mod_resource_committed_path("p", "f", "donor"), nullptr);
    EXPECT_EQ(std::string(mod_resource_committed_path("p", "f", "donor")), donor_path.string());
    EXPECT_EQ(mod_resource_committed_path("p", "g", "extra"), nullptr) << "g brings no plugin";
    EXPECT_TRUE(fs::exists(r.root / "state.toml"));
    EXPECT_NE(read_text(r.root / "state.toml").find("id = \"h\""), std::string::npos);

    events.clear();
    mod_catalog_start_plugins();
    // h requires f, so f starts first although "test.commit-h" sorts later anyway.
    EXPECT_EQ(events, (std::vector<std::string>{"starter", "start f", "start h"}));
}

TEST_F(CommitFixture, WrongImageFailsAndLeavesNothingCommitted) {
    open();
    // A good commit comes first so that the failures have something to undo. One added byte
    // changes the CRC-32 of the body, and the failed commit also drops the earlier one.
    ASSERT_EQ(mod_catalog_commit(image_path.c_str()), 1);
    Bytes other = image;
    other.push_back(0);
    write_bytes(r.root / "other.nes", other);
    EXPECT_EQ(mod_catalog_commit((r.root / "other.nes").c_str()), 0);
    EXPECT_STREQ(mod_catalog_last_error(), "The selected ROM does not match this mod catalog target.");
    EXPECT_EQ(mod_resource_committed_path("p", "f", "donor"), nullptr);
    write_text(r.root / "junk.nes", "junk");
    EXPECT_EQ(mod_catalog_commit((r.root / "junk.nes").c_str()), 0);
    EXPECT_STREQ(mod_catalog_last_error(), "selected image is not a valid iNES ROM or FDS disk image");
    events.clear();
    mod_catalog_start_plugins();
    EXPECT_EQ(events, std::vector<std::string>{"starter"}) << "a failed Play runs without plugins";
}

TEST_F(CommitFixture, ConflictPrintsBothSidesAndFails) {
    select_files("[[feature]]\npackage_id = \"p\"\nid = \"x\"\nenabled = true\n"
                 "[[feature]]\npackage_id = \"p\"\nid = \"y\"\nenabled = true\n");
    open();
    ::testing::internal::CaptureStderr();
    // A null image path skips the image check, so the result depends on the selection alone. Both
    // features of the pair are reported, since turning off either one would settle the conflict.
    EXPECT_EQ(mod_catalog_commit(nullptr), 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[Mods] p/y: Only one feature in this exclusive group may be enabled. (exclusive-group:solo)\n"
                   "[Mods] p/x: Only one feature in this exclusive group may be enabled. (exclusive-group:solo)\n");
    EXPECT_STREQ(mod_catalog_last_error(), "Resolve the highlighted mod conflicts before Play.");
    EXPECT_FALSE(fs::exists(r.root / "state.toml.tmp"));
}

TEST_F(CommitFixture, CommittedFileMustStillVerify) {
    open();
    // Opening has already accepted this file. With the size unchanged, only a fresh hash can tell
    // the difference.
    write_bytes(donor_path, bytes_of("BAD!"));  // same size, other content
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mod_catalog_commit(nullptr), 0) << "the commit checks the file again, not from the cache";
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Donor: Checksum mismatch"), std::string::npos);
    EXPECT_STREQ(mod_catalog_last_error(), "Resolve the highlighted mod conflicts before Play.");
    EXPECT_EQ(mod_resource_committed_path("p", "f", "donor"), nullptr);
}

TEST_F(CommitFixture, EmptyCommitStartsStartersOnly) {
    open();
    ASSERT_EQ(mod_catalog_commit(nullptr), 1);
    // Unlike a failed mod_catalog_commit, which clears the previous commit, an empty commit that
    // cannot use its image changes nothing. Only a successful one drops the plugins and paths.
    EXPECT_EQ(mod_catalog_commit_empty((r.root / "missing.nes").c_str()), 0);
    EXPECT_NE(mod_resource_committed_path("p", "f", "donor"), nullptr) << "a failed empty commit keeps the commit";
    ASSERT_EQ(mod_catalog_commit_empty(image_path.c_str()), 1);
    EXPECT_EQ(mod_resource_committed_path("p", "f", "donor"), nullptr);
    events.clear();
    mod_catalog_start_plugins();
    EXPECT_EQ(events, std::vector<std::string>{"starter"});
}

// A package whose external ROM label and HD pack folder hold ESC, BEL and
// CR (an entry name holding them is refused at install): its issue lines
// reach standard error with every control byte escaped.
TEST(ModCommitText, PackageTextsReachStandardErrorEscaped) {
    ModsRoot r;
    // ESC ]0; up to BEL is the terminal sequence that sets a window title, so printing it raw
    // would act on the terminal instead of showing as text.
    const std::string hostile = "\x1b]0;owned\x07\r";
    std::string text = manifest("q", "1",
                                feature_table("f", "default_enabled = true\n") +
                                    "[[external_rom]]\nfeature = \"f\"\nid = \"rom\"\nlabel = \"Donor" + hostile +
                                    "\"\nformat = \"raw\"\nidentity = \"D\"\nsize = 4\nrequired = true\n"
                                    "normalized_sha1 = \"" + std::string(40, 'a') + "\"\n" +
                                    feature_table("g", "default_enabled = true\n") +
                                    "[[hd_pack]]\nfeature = \"g\"\ndirectory = \"hd" + hostile + "\"\n");
    fs::path archive = r.root / "q.nesmod";
    write_bytes(archive, zip_build({ZipItem("manifest.toml", bytes_of(text)), ZipItem("readme.txt", bytes_of("x"))}));
    std::string error;
    ASSERT_TRUE(mod_pkg_install(r.root, archive, nullptr, nullptr, &error)) << error;
    ASSERT_EQ(mod_catalog_open(r.root.c_str(), kTestGame, kTestTarget), 1) << mod_catalog_last_error();
    // Opening switched both off for their missing files; switch them on again.
    ModCatalog& c = mod_catalog_get();
    const ModPackage* q = mod_selected_package(c, "q");
    ASSERT_NE(q, nullptr);
    // Writes to the live catalog that the next commit reads. Both files are still missing, so that
    // commit must fail and print an issue for f and for g.
    for (const char* f : {"f", "g"}) mod_feature_state_entry(c, *q, f) = ModFeatureState{true, true, {}};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mod_catalog_commit(nullptr), 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Each control byte becomes one question mark: ESC gives the first, BEL and CR the last two,
    // and the printable part between them is kept.
    EXPECT_NE(err.find("[Mods] q/f: Donor?]0;owned??"), std::string::npos) << err;
    EXPECT_NE(err.find("hd?]0;owned??"), std::string::npos) << err;
    // unsigned char keeps bytes from 0x80 up positive, so UTF-8 text passes the comparison with
    // 0x20.
    for (unsigned char c : err) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << "control byte " << (int)c;
}

// state.toml is written only when its text changes; a write that fails warns
// and the selection still plays (a read-only install).
TEST_F(CommitFixture, StateWrittenOnlyOnChangeAndAFailedWritePlays) {
    select_files("[[feature]]\npackage_id = \"p\"\nid = \"h\"\nenabled = true\n");
    open();
    ASSERT_EQ(mod_catalog_commit(image_path.c_str()), 1) << mod_catalog_last_error();
    struct stat first, again;
    ASSERT_EQ(stat((r.root / "state.toml").c_str(), &first), 0);
    ASSERT_EQ(mod_catalog_commit(image_path.c_str()), 1) << mod_catalog_last_error();
    ASSERT_EQ(stat((r.root / "state.toml").c_str(), &again), 0);
    // A file renamed into place has a new inode even if its text is the same, so equal inodes show
    // that no such replacement took place.
    EXPECT_EQ(again.st_ino, first.st_ino) << "the same text is not written again";

    // A folder holding a file where state.toml lives: no write can replace it.
    fs::remove(r.root / "state.toml");
    fs::create_directory(r.root / "state.toml");
    write_text(r.root / "state.toml" / "keep", "x");
    ::testing::internal::CaptureStderr();
    // The failed write is only a warning: the commit still returns 1 and its paths are set.
    EXPECT_EQ(mod_catalog_commit(image_path.c_str()), 1) << mod_catalog_last_error();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[Mods] cannot write mod state: Is a directory; playing without recording the selection\n");
    EXPECT_NE(mod_resource_committed_path("p", "f", "donor"), nullptr) << "the selection plays";
    EXPECT_EQ(read_text(r.root / "state.toml" / "keep"), "x");
}
