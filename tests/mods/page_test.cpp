// The Mods page provider driven as the launcher drives it: the table, every
// row record field by field, and the editing operations.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "mods/api.h"
#include "mods/catalog.h"
#include "support/mods/mods_root.h"
#include "mods/page.h"
#include "mods/sha1.h"
#include "support/mods/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// The status texts join their two halves with an em dash, so the expected strings are built with
// this constant.
const std::string kDash = "\u2014";

// Takes size and hash from the given bytes, so only a file with exactly that content verifies. The
// identity, label plus " 1.0", shows up again in the status of a verified file.
std::string rom_table(const std::string& feature, const std::string& id, const std::string& label, const Bytes& good,
                      const std::string& format = "raw", bool required = true) {
    return "[[external_rom]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + label +
           "\"\nformat = \"" + format + "\"\nidentity = \"" + label + " 1.0\"\nsize = " + std::to_string(good.size()) +
           "\nnormalized_sha1 = \"" + mod_sha1_hex(good) + "\"\nrequired = " + (required ? "true" : "false") + "\n";
}

// The page functions work on one catalog for the whole process, which open fills again from this
// test's own folder. Until open has run, ops is null. Tests edit through ops and then look at
// either the rows or the stored decisions behind them.
struct Page : ::testing::Test {
    ModsRoot r;
    const ModPageOps* ops = nullptr;
    Bytes donor = bytes_of("DONR");

    // The state text has to be on disk before the catalog opens, because opening reads it. An
    // empty argument writes nothing, so a second open picks up the state.toml that is already
    // there.
    void open(const std::string& state = "") {
        if (!state.empty()) r.state(state);
        ASSERT_EQ(mod_catalog_open(r.root.c_str(), kTestGame, kTestTarget), 1) << mod_catalog_last_error();
        ops = mod_catalog_page_ops();
        ASSERT_NE(ops, nullptr);
    }
    ModCatalog& c() { return mod_catalog_get(); }
    // Indexing inserts an empty record when there is none. A test that counts records, or checks
    // that one is gone, has to do so before calling this, or use count.
    const ModFeatureState& stored(const std::string& p, const std::string& f) { return c().states[p].features[f]; }
    std::string error() { return ops->last_error(nullptr); }
    // Looks the row up by its ids, so the tests do not depend on the order of the rows. It cannot
    // use an ASSERT macro because it returns a value; without a match it records a failure and
    // returns whatever row it read last.
    ModFeatureRow feature(const std::string& p, const std::string& f) {
        ModFeatureRow row{};
        for (int i = 0; i < ops->feature_count(nullptr); i++) {
            // Clears what the previous row left, so a field that is not filled in reads as zero
            // and not as a neighbour's value.
            memset(&row, 0, sizeof row);
            if (ops->feature_row(nullptr, i, &row) && p == row.package_id && f == row.feature_id) return row;
        }
        ADD_FAILURE() << "no feature row " << p << "/" << f;
        return row;
    }
    // Writes the bytes that rom_table hashed in these tests, so the returned path names a file
    // that verifies.
    std::string path_of(const char* name) {
        write_bytes(r.root / name, donor);
        return (r.root / name).string();
    }
};

}  // namespace

TEST_F(Page, TableWithNoPackages) {
    open();
    // The context is null, which is why the calls in these tests pass nullptr as their first
    // argument.
    EXPECT_EQ(ops->context, nullptr);
    EXPECT_EQ(ops->package_count(nullptr), 0);
    EXPECT_EQ(ops->feature_count(nullptr), 0);
    ModPackageRow prow;
    // A non-zero pattern, because with a cleared row a failed call that wrote zeros would go
    // unnoticed.
    memset(&prow, 0x5A, sizeof prow);
    EXPECT_EQ(ops->package_row(nullptr, 0, &prow), 0);
    EXPECT_EQ((uint8_t)prow.id[0], 0x5A) << "left untouched";
    ModFeatureRow frow;
    EXPECT_EQ(ops->feature_row(nullptr, 0, &frow), 0);
    EXPECT_EQ(ops->package_option_row(nullptr, &prow, 0, nullptr), 0);
    EXPECT_EQ(ops->package_option_choice(nullptr, &prow, nullptr, 0, nullptr), 0);
    EXPECT_EQ(ops->set_package_option(nullptr, &prow, nullptr, "x"), 0);
    EXPECT_EQ(error(), "Package-level options are not used; edit the feature.");
    EXPECT_STREQ(ops->package_extension, ".nesmod");
    EXPECT_STREQ(ops->file_dialog_label, "Corvane mod package (.nesmod)");
    // These entries are null, so a caller has to test them before calling through them.
    EXPECT_EQ(ops->broken_count, nullptr);
    EXPECT_EQ(ops->broken_row, nullptr);
    EXPECT_EQ(ops->release_build, nullptr);
    // An unknown package or feature counts as zero entries and is not an error.
    EXPECT_EQ(ops->version_count(nullptr, "p"), 0);
    EXPECT_EQ(ops->issue_count(nullptr, "p", "f"), 0);
    EXPECT_EQ(ops->resource_count(nullptr, "p", "f"), 0);
}

TEST_F(Page, RowsFieldByField) {
    // Longer than the 128-byte value fields of the option row, to show where the text is cut.
    std::string long_default(200, 'd');
    r.add("p", "1", feature_table("f"));
    r.add("p", "2",
          feature_table("f", "description = \"Feature F\"\ngroup = \"Look\"\nexperimental = true\ncamera_controls = true\n"
                             "default_enabled = true\n") +
              feature_table("g") + rom_table("g", "cart", "Cart", donor, "n64", false) +
              "[[option]]\nfeature = \"f\"\nid = \"name\"\nlabel = \"Name\"\ntype = \"choice\"\ndefault = \"" +
              long_default + "\"\n[[option.choice]]\nvalue = \"" + long_default + "\"\nlabel = \"Long\"\n");
    open();
    // Two versions are installed, but a package has one row whatever the number of its versions.
    ASSERT_EQ(ops->package_count(nullptr), 1);
    ModPackageRow p{};
    ASSERT_EQ(ops->package_row(nullptr, 0, &p), 1);
    EXPECT_STREQ(p.id, "p");
    // No choice is stored, so the higher version is the selected one.
    EXPECT_STREQ(p.version, "2");
    EXPECT_STREQ(p.status, "Enabled");
    EXPECT_EQ(p.enabled, 1);
    // The package row counts options, here the one of feature f; the external ROM of g is not
    // included.
    EXPECT_EQ(p.option_count, 1);
    EXPECT_EQ(p.removable, 1);
    EXPECT_EQ(p.needs_attention, 0);
    // Valid indexes run from 0 to the count minus 1.
    EXPECT_EQ(ops->package_row(nullptr, 1, &p), 0) << "index equal to the count";
    EXPECT_EQ(ops->package_row(nullptr, -1, &p), 0);

    ASSERT_EQ(ops->version_count(nullptr, "p"), 2);
    ModVersionRow v{};
    ASSERT_EQ(ops->version_row(nullptr, "p", 0, &v), 1);
    EXPECT_STREQ(v.version, "1");
    EXPECT_EQ(v.selected, 0);
    // Version 1 is not selected, so it may be removed while the package is enabled.
    EXPECT_EQ(v.removable, 1);
    ASSERT_EQ(ops->version_row(nullptr, "p", 1, &v), 1);
    EXPECT_STREQ(v.version, "2");
    EXPECT_EQ(v.selected, 1);
    EXPECT_EQ(v.removable, 0) << "in use with an enabled feature";

    ASSERT_EQ(ops->feature_count(nullptr), 2);
    ModFeatureRow f = feature("p", "f");
    EXPECT_STREQ(f.version, "2");
    EXPECT_STREQ(f.feature_name, "f");
    EXPECT_STREQ(f.description, "Feature F");
    EXPECT_STREQ(f.group, "Look");
    EXPECT_STREQ(f.status, "Enabled");
    EXPECT_EQ(f.enabled, 1);
    EXPECT_EQ(f.option_count, 1);
    EXPECT_EQ(f.camera_controls, 1);
    // Comes from experimental = true in the manifest.
    EXPECT_EQ(f.maturity, 1);
    EXPECT_EQ(f.developer_only, 0);
    // g has no default_enabled and no stored choice. Its ROM is optional, so the lack of a file
    // does not turn the status into a warning.
    EXPECT_STREQ(feature("p", "g").status, "Disabled");

    ModOptionRow o{};
    ASSERT_EQ(ops->option_row(nullptr, "p", "f", 0, &o), 1);
    EXPECT_STREQ(o.id, "name");
    EXPECT_EQ(o.type, 1);
    EXPECT_EQ(o.choice_count, 1);
    // 127 characters and the terminating zero fill the field, so 73 of the 200 are lost in the row
    // while the stored option keeps its own length.
    EXPECT_EQ(std::string(o.value), long_default.substr(0, 127)) << "cut to size - 1";
    EXPECT_EQ(std::string(o.default_value), long_default.substr(0, 127));
    EXPECT_EQ(ops->option_row(nullptr, "p", "f", 1, &o), 0);
    ModChoiceRow ch{};
    ASSERT_EQ(ops->option_choice(nullptr, "p", "f", "name", 0, &ch), 1);
    EXPECT_STREQ(ch.label, "Long");
    EXPECT_EQ(ops->option_choice(nullptr, "p", "f", "nope", 0, &ch), 0);

    ASSERT_EQ(ops->resource_count(nullptr, "p", "g"), 1);
    ModResourceRow res{};
    ASSERT_EQ(ops->resource_row(nullptr, "p", "g", 0, &res), 1);
    EXPECT_STREQ(res.id, "cart");
    // The file pattern follows from the declared format; "nes" gives *.nes in the next test.
    EXPECT_STREQ(res.pattern, "*.z64,*.v64,*.n64");
    EXPECT_STREQ(res.pattern_label, "Nintendo 64 ROM images");
    EXPECT_EQ(res.required, 0);
    EXPECT_EQ(res.verified, 0);
    EXPECT_EQ(std::string(res.status), "Not selected " + kDash + " optional");
    EXPECT_STREQ(res.path, "");
}

TEST_F(Page, MissingOwnerRomNeedsAttention) {
    // The ROM table is required by default, and no file has been selected for it.
    r.add("p", "1", feature_table("f") + rom_table("f", "donor", "Donor", donor, "nes"));
    open("[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n");
    // Opening prunes it; a stored decision made afterwards shows the issue.
    c().states["p"].features["f"] = ModFeatureState{true, true, {}};
    // Writing to the states directly does not touch the plan, so the catalog has to be resolved
    // again before the rows can show the change.
    mod_catalog_reresolve(c());
    ModFeatureRow f = feature("p", "f");
    // The row shows what the plan allows, not the decision: the feature is stored as on and still
    // counts as not enabled.
    EXPECT_EQ(f.enabled, 0);
    EXPECT_EQ(f.needs_attention, 1);
    EXPECT_STREQ(f.status, "Needs attention");
    ASSERT_EQ(ops->issue_count(nullptr, "p", "f"), 1);
    ModIssueRow i{};
    ASSERT_EQ(ops->issue_row(nullptr, "p", "f", 0, &i), 1);
    EXPECT_EQ(i.severity, 2);
    // The key is made of the kind of issue and the id of the ROM record.
    EXPECT_STREQ(i.key, "external-rom:donor");
    EXPECT_EQ(std::string(i.message), "Donor: Not selected " + kDash + " required before enabling");
    ModResourceRow res{};
    ASSERT_EQ(ops->resource_row(nullptr, "p", "f", 0, &res), 1);
    EXPECT_STREQ(res.pattern, "*.nes");
    ModPackageRow p{};
    ASSERT_EQ(ops->package_row(nullptr, 0, &p), 1);
    // The package takes its status from the feature that has the problem.
    EXPECT_STREQ(p.status, "Needs attention");
}

TEST_F(Page, ExclusiveSwitchOver) {
    // One feature uses the singular key and the other the list; both end up in the same group x.
    r.add("p", "1", feature_table("a", "exclusive_group = \"x\"\n") + feature_table("b", "exclusive_groups = [\"x\"]\n"));
    open("[[feature]]\npackage_id = \"p\"\nid = \"b\"\nenabled = true\n");
    ASSERT_EQ(ops->set_feature_enabled(nullptr, "p", "a", 1), 1) << error();
    EXPECT_TRUE(stored("p", "a").enabled);
    EXPECT_FALSE(stored("p", "b").enabled);
    // The feature that lost keeps a stored decision, now off, so the switch is recorded as a
    // choice and a default cannot bring it back.
    EXPECT_TRUE(stored("p", "b").stored);
    EXPECT_TRUE(c().working_plan.ok);
    EXPECT_EQ(ops->set_feature_enabled(nullptr, "p", "zz", 1), 0);
    // A null id is refused like an unknown one.
    EXPECT_EQ(ops->set_feature_enabled(nullptr, nullptr, "a", 1), 0);
}

TEST_F(Page, RequirementsSwitchTogether) {
    // The requirement crosses packages: a in p needs b in q.
    r.add("p", "1", feature_table("a", "requires = [\"q/b\"]\n"));
    r.add("q", "1", feature_table("b"));
    open();
    ASSERT_EQ(ops->set_feature_enabled(nullptr, "p", "a", 1), 1) << error();
    EXPECT_TRUE(stored("p", "a").enabled);
    EXPECT_TRUE(stored("q", "b").enabled);
    // The status names the feature that asks for this one.
    EXPECT_STREQ(feature("q", "b").status, "Required by a");
    // Switching off a requirement is not refused; it takes the features that depend on it along.
    ASSERT_EQ(ops->set_feature_enabled(nullptr, "q", "b", 0), 1) << error();
    EXPECT_FALSE(stored("p", "a").enabled);
    EXPECT_FALSE(stored("q", "b").enabled);
}

TEST_F(Page, FailedSwitchRestoresTheSelection) {
    // a needs b, and both b and the unrelated c need a ROM that has not been selected.
    r.add("p", "1", feature_table("a", "requires = [\"p/b\"]\n") + feature_table("b") + feature_table("c") +
                        rom_table("b", "donor", "Donor", donor) + rom_table("c", "other", "Other", donor));
    open();
    // This is a copy, so it stays as it was while the catalog changes.
    auto before = c().states;
    EXPECT_EQ(ops->set_feature_enabled(nullptr, "p", "a", 1), 0);
    EXPECT_EQ(error(), "Donor: Not selected " + kDash + " required before enabling");
    // The sizes are compared before stored is called, because that call would add records.
    EXPECT_EQ(c().states["p"].features.size(), before["p"].features.size());
    EXPECT_FALSE(stored("p", "a").enabled);
    EXPECT_FALSE(stored("p", "b").enabled);

    // An unrelated broken feature makes the resulting plan fail: restored too.
    ASSERT_EQ(ops->set_resource_file(nullptr, "p", "b", "donor", path_of("donor.bin").c_str()), 1) << error();
    // b now has its ROM, so a could be enabled. c is switched on behind the page's back without
    // one, and that alone makes the plan fail.
    c().states["p"].features["c"] = ModFeatureState{true, true, {}};
    EXPECT_EQ(ops->set_feature_enabled(nullptr, "p", "a", 1), 0);
    EXPECT_EQ(error(), "Other: Not selected " + kDash + " required before enabling");
    EXPECT_FALSE(stored("p", "a").enabled);
    EXPECT_FALSE(stored("p", "b").enabled);
    // The rollback returns to the selection just before the call. It does not tidy it: c stays on
    // although it cannot run.
    EXPECT_TRUE(stored("p", "c").enabled);
}

TEST_F(Page, PackageSwitch) {
    r.add("p", "1", feature_table("a") + feature_table("b") + rom_table("b", "donor", "Donor", donor));
    open();
    // Enabling a package means all of its features, so one that lacks its ROM stops the whole
    // change, even for a.
    EXPECT_EQ(ops->set_package_enabled(nullptr, "p", 1), 0);
    EXPECT_EQ(error(), "Donor: Not selected " + kDash + " required before enabling");
    // stored is false while no decision has been recorded, which tells untouched apart from
    // switched off.
    EXPECT_FALSE(stored("p", "a").stored) << "nothing changed";
    ASSERT_EQ(ops->set_resource_file(nullptr, "p", "b", "donor", path_of("donor.bin").c_str()), 1);
    ASSERT_EQ(ops->set_package_enabled(nullptr, "p", 1), 1) << error();
    EXPECT_TRUE(stored("p", "a").enabled);
    EXPECT_TRUE(stored("p", "b").enabled);
    ASSERT_EQ(ops->set_package_enabled(nullptr, "p", 0), 1);
    EXPECT_FALSE(stored("p", "b").enabled);
    EXPECT_EQ(ops->set_package_enabled(nullptr, "nope", 1), 0);
}

TEST_F(Page, VersionsAndRemoval) {
    r.add("p", "1", feature_table("f", "default_enabled = true\n"));
    r.add("p", "2", feature_table("f", "default_enabled = true\n"));
    fs::create_directories(r.root / "keep");
    write_text(r.root / "keep" / "file", "x");
    open();
    // Version 2 is selected and its feature is on by default, so it is in use.
    EXPECT_EQ(ops->remove_version(nullptr, "p", "2"), 0);
    EXPECT_EQ(error(), "Disable this package's features before removing it.");
    EXPECT_EQ(ops->select_version(nullptr, "p", "3"), 0);
    EXPECT_EQ(error(), "Unknown package version.");
    // The enabled feature belongs to version 2, so version 1 can go without disabling anything.
    ASSERT_EQ(ops->remove_version(nullptr, "p", "1"), 1) << error();
    EXPECT_EQ(ops->version_count(nullptr, "p"), 1);
    EXPECT_FALSE(fs::exists(r.root / "packages" / "p" / "1"));
    // Only an installed pair names a folder that may go.
    for (auto [id, version] : {std::pair{"p", "../../keep"}, {"..", "keep"}, {"p", ".."}, {"p", "9"}, {"q", "1"}}) {
        // From packages/p, the version ../../keep leads to the keep folder, as does the id .. with
        // version keep. The versions that are not installed get the same answer as the paths.
        EXPECT_EQ(ops->remove_version(nullptr, id, version), 0) << id << " " << version;
        EXPECT_EQ(error(), "Cannot remove package version.");
    }
    EXPECT_TRUE(fs::exists(r.root / "keep" / "file"));
    EXPECT_TRUE(fs::exists(r.root / "packages" / "p" / "2"));
    // Once the feature is off nothing uses version 2, and removing the last version removes the
    // package row as well.
    ASSERT_EQ(ops->set_feature_enabled(nullptr, "p", "f", 0), 1);
    ASSERT_EQ(ops->remove_version(nullptr, "p", "2"), 1) << error();
    EXPECT_EQ(ops->package_count(nullptr), 0);
}

TEST_F(Page, OptionsAndResourceFiles) {
    r.add("p", "1", feature_table("f") + rom_table("f", "extra", "Extra", donor, "raw", false) +
                        "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"Count\"\ntype = \"integer\"\nmin = 0\nmax = 10\n"
                        "step = 2\ndefault = 0\n");
    open();
    // 3 lies between 0 and 10 but not on a step of 2, and gives the same message as a value out of
    // range.
    EXPECT_EQ(ops->set_option(nullptr, "p", "f", "n", "3"), 0);
    EXPECT_EQ(error(), "Count is outside its allowed range");
    ASSERT_EQ(ops->set_option(nullptr, "p", "f", "n", "4"), 1);
    // A successful call clears the message of the one before it.
    EXPECT_EQ(error(), "");
    char buf[8];
    // Reads the option through the function outside the page table, which sees the edit at once,
    // without a call to play.
    ASSERT_EQ(mod_option_copy("p", "f", "n", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "4");
    EXPECT_EQ(ops->set_option(nullptr, "p", "f", "missing", "4"), 0);

    // Four bytes, the same size as the expected file, so the hash is what tells them apart.
    write_bytes(r.root / "wrong.bin", bytes_of("WRNG"));
    EXPECT_EQ(ops->set_resource_file(nullptr, "p", "f", "extra", (r.root / "wrong.bin").c_str()), 0);
    EXPECT_EQ(error(), "Extra: Checksum mismatch " + kDash + " unsupported ROM revision");
    ModResourceRow res{};
    ASSERT_EQ(ops->resource_row(nullptr, "p", "f", 0, &res), 1);
    EXPECT_EQ(std::string(res.path), (r.root / "wrong.bin").string()) << "the path stays stored";
    // An empty path clears the selection. That counts as success here because the ROM is optional.
    EXPECT_EQ(ops->set_resource_file(nullptr, "p", "f", "extra", ""), 1);
    ASSERT_EQ(ops->set_resource_file(nullptr, "p", "f", "extra", path_of("good.bin").c_str()), 1);
    ASSERT_EQ(ops->resource_row(nullptr, "p", "f", 0, &res), 1);
    EXPECT_EQ(res.verified, 1);
    EXPECT_EQ(std::string(res.status), "Verified " + kDash + " Extra 1.0");
}

TEST_F(Page, InstallPlayAndPrepareOnline) {
    open();
    std::string text = manifest("z", "1.0", feature_table("f", "default_enabled = true\n"));
    write_bytes(r.root / "z.nesmod", zip_build({ZipItem("manifest.toml", bytes_of(text))}));
    std::string archive = (r.root / "z.nesmod").string();
    ASSERT_EQ(ops->install(nullptr, archive.c_str()), 1) << error();
    // Installing also selects the new version, so the feature count below is already 1.
    EXPECT_EQ(c().states["z"].version, "1.0");
    EXPECT_EQ(ops->feature_count(nullptr), 1);
    // The same id and version cannot be installed twice; the existing copy is not replaced.
    EXPECT_EQ(ops->install(nullptr, archive.c_str()), 0);
    EXPECT_EQ(error(), "z 1.0 is already installed");

    // Play without an image is allowed, and it writes the selection to state.toml.
    ASSERT_EQ(ops->play(nullptr, nullptr), 1) << error();
    EXPECT_TRUE(fs::exists(r.root / "state.toml"));
    write_text(r.root / "junk.bin", "not a cartridge");
    EXPECT_EQ(ops->play(nullptr, (r.root / "junk.bin").c_str()), 0);
    EXPECT_EQ(ops->prepare_online(nullptr, (r.root / "junk.bin").c_str()), 0);
    EXPECT_EQ(error(), "selected image is not a valid iNES ROM or FDS disk image");
    // play above has committed its selection; preparing for online play leaves the catalog
    // uncommitted again.
    ASSERT_EQ(ops->prepare_online(nullptr, nullptr), 1);
    EXPECT_FALSE(c().is_committed);
}

// A room's match starts through prepare_online, not play: the choice made
// on the Mods page is written all the same, both ways, and a later open
// reads it back.
TEST_F(Page, PrepareOnlineRecordsTheSelectionBothWays) {
    // One feature starts on and the other off, and both are then flipped, so the file has to
    // record a change in each direction.
    r.add("z", "1.0.0", feature_table("on") + feature_table("off"));
    open("[[feature]]\npackage_id = \"z\"\nid = \"off\"\nenabled = true\n");
    ASSERT_EQ(feature("z", "off").enabled, 1) << "state.toml has it on";
    ASSERT_EQ(ops->set_feature_enabled(nullptr, "z", "on", 1), 1) << error();
    ASSERT_EQ(ops->set_feature_enabled(nullptr, "z", "off", 0), 1) << error();
    ASSERT_EQ(ops->prepare_online(nullptr, nullptr), 1) << error();
    // No call to play comes before this read, so the text can only come from prepare_online.
    const std::string state = read_text(r.root / "state.toml");
    EXPECT_NE(state.find("id = \"on\"\nenabled = true"), std::string::npos) << state;
    EXPECT_NE(state.find("id = \"off\"\nenabled = false"), std::string::npos) << state;
    // Opens without a state argument, so the catalog has to read the file that was just written.
    open();
    EXPECT_EQ(feature("z", "on").enabled, 1);
    EXPECT_EQ(feature("z", "off").enabled, 0);
}

// A newer version without a feature: its recorded choice leaves state.toml
// (and so every replay sidecar); the features it still has keep theirs.
TEST_F(Page, InstallingAVersionThatDroppedAFeatureForgetsIt) {
    r.add("z", "1.0.0", feature_table("keep") + feature_table("noflk"));
    open();
    ASSERT_EQ(ops->set_feature_enabled(nullptr, "z", "noflk", 1), 1) << error();
    // The feature that stays is switched on as well, to show that the install forgets one record
    // and not all of them.
    ASSERT_EQ(ops->set_feature_enabled(nullptr, "z", "keep", 1), 1) << error();
    ASSERT_EQ(ops->play(nullptr, nullptr), 1) << error();
    // Makes sure the name was in the file at first; otherwise its absence later would prove
    // nothing.
    ASSERT_NE(read_text(r.root / "state.toml").find("\"noflk\""), std::string::npos);

    std::string text = manifest("z", "1.1.0", feature_table("keep"));
    write_bytes(r.root / "z.nesmod", zip_build({ZipItem("manifest.toml", bytes_of(text))}));
    ASSERT_EQ(ops->install(nullptr, (r.root / "z.nesmod").c_str()), 1) << error();
    // count leaves the map alone, whereas stored would create the very record whose absence is
    // checked.
    EXPECT_EQ(c().states["z"].features.count("noflk"), 0u);
    // The install changes the selection in memory; this call writes it out, so that the file can
    // be compared.
    ASSERT_EQ(ops->play(nullptr, nullptr), 1) << error();
    const std::string state = read_text(r.root / "state.toml");
    EXPECT_EQ(state.find("noflk"), std::string::npos) << state;
    EXPECT_NE(state.find("id = \"keep\"\nenabled = true"), std::string::npos) << state;
}

// Packages copied in before the row limits held: each is listed with the
// reason and kept out of the plan, and the others still play.
TEST_F(Page, PackagesTheRowsCannotHoldAreListedWithTheReason) {
    // One byte more than the 95 a row can hold; the version of v below, with 32 characters, is one
    // over its limit of 31.
    const std::string long_id(96, 'q');
    r.add(long_id, "1", feature_table("f", "default_enabled = true\n"));
    r.add("v", std::string(32, '1'), feature_table("f", "default_enabled = true\n"));
    r.add("ok", "1", feature_table("f", "default_enabled = true\n"));
    open();
    ASSERT_EQ(ops->package_count(nullptr), 3);
    std::map<std::string, std::string> status;
    for (int i = 0; i < 3; i++) {
        ModPackageRow row{};
        ASSERT_EQ(ops->package_row(nullptr, i, &row), 1);
        // The first two characters are enough to tell the three packages apart. strnlen stops at
        // the end of the field in case a cut id fills it without a terminating zero.
        status[std::string(row.id, strnlen(row.id, sizeof row.id)).substr(0, 2)] = row.status;
        // All three features are on by default, so the two refused packages are off because of
        // their length and not for lack of a choice.
        EXPECT_EQ(row.enabled, std::string(row.id) == "ok" ? 1 : 0) << row.id;
    }
    EXPECT_EQ(status["qq"], "package id is longer than 95 bytes, the most the Mods page can hold");
    EXPECT_EQ(status["v"], "package version is longer than 31 bytes, the most the Mods page can hold");
    EXPECT_EQ(status["ok"], "Enabled");
    ModFeatureRow v = feature("v", "f");
    EXPECT_EQ(v.enabled, 0);
    // The feature row repeats the package's reason, so it can be read there too.
    EXPECT_STREQ(v.status, "package version is longer than 31 bytes, the most the Mods page can hold");
    EXPECT_TRUE(c().working_plan.ok) << "the reason alone does not stop Play";
    // The reason also counts as an issue of the feature, although the plan as a whole is still
    // valid.
    EXPECT_EQ(ops->issue_count(nullptr, "v", "f"), 1);
    EXPECT_EQ(ops->play(nullptr, nullptr), 1) << error();
}
