// The package store: installs, refusals and scans on temporary mods roots.
#include <gtest/gtest.h>
#include <chrono>
#include "mods/catalog.h"
#include "mods/store.h"
#include "support/mods/zip_builder.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Builds small package archives and feeds them to the installer and the scanner under a temporary
// mods root. An accepted install ends up in mods/packages/<id>/<version>, where a scan finds it
// and lists it by id and version. The refusal tests compare the error text and then look at the
// disk, since a refused install must leave neither a staging folder nor a package folder. The
// version goes into the manifest text as given, so callers supply its quotes.
std::string manifest_text(const std::string& id, const std::string& version) {
    return "format_version = 1\nid = \"" + id + "\"\nversion = " + version + "\nname = \"N\"\n"
           "[[target]]\ngame_id = \"bolt-runner-usa\"\nrom_crc32 = \"0123abcd\"\n"
           "[[feature]]\nid = \"f\"\nname = \"F\"\n";
}

// Archives lie directly in root and installs go to root/mods, so the test inputs never mix with
// what the store creates.
struct StoreRoot {
    fs::path root = fresh_temp_dir("mods_store");
    ~StoreRoot() { fs::remove_all(root); }

    fs::path archive(const std::string& name, const std::vector<ZipItem>& items) {
        fs::path p = root / name;
        write_bytes(p, zip_build(items));
        return p;
    }
    // Without a name the file is called after id and version, such as demo-1.10.nesmod. A test
    // that builds the same version twice passes a name to get a second archive.
    fs::path package(const std::string& id, const std::string& version, const std::string& name = "") {
        return archive(name.empty() ? id + "-" + version + ".nesmod" : name,
                       {{"manifest.toml", bytes_of(manifest_text(id, "\"" + version + "\"")), 8},
                        {"data/", {}},
                        {"data/a.bin", mixed_data(3000, 1), 8}});
    }
    std::string install(const fs::path& archive, std::string* id = nullptr, std::string* version = nullptr) {
        std::string error;
        return mod_pkg_install(root / "mods", archive, id, version, &error) ? "ok" : error;
    }
    // A missing mods folder counts as nothing left. The check must come first, because
    // directory_iterator throws on a folder that does not exist.
    bool staging_left() {
        if (!fs::exists(root / "mods")) return false;
        for (auto& e : fs::directory_iterator(root / "mods"))
            if (e.path().filename().native().rfind(".staging-", 0) == 0) return true;
        return false;
    }
    // Sets the root on every call, so one catalog can be scanned again after the folders have
    // changed.
    std::string scan(ModCatalog& c) {
        c.mods_root = root / "mods";
        std::string error;
        return mod_scan_packages(c, &error) ? "ok" : error;
    }
};

}  // namespace

TEST(ModStore, InstallSideBySideAndScan) {
    StoreRoot s;
    std::string id, version;
    ASSERT_EQ(s.install(s.package("demo", "1.10"), &id, &version), "ok");
    EXPECT_EQ(id, "demo");
    EXPECT_EQ(version, "1.10");
    ASSERT_EQ(s.install(s.package("demo", "1.9")), "ok");
    fs::path v = s.root / "mods/packages/demo/1.10";
    EXPECT_EQ(read_bytes(v / "data/a.bin"), mixed_data(3000, 1));
    EXPECT_FALSE(s.staging_left());

    ModCatalog c;
    ASSERT_EQ(s.scan(c), "ok");
    ASSERT_EQ(c.installed.size(), 1u);
    ASSERT_EQ(c.installed["demo"].size(), 2u);
    // The keys compare as text, not as numbers: at the third character '1' is below '9', so 1.10
    // sorts before 1.9.
    EXPECT_EQ(c.installed["demo"].begin()->first, "1.10");  // byte order
    EXPECT_EQ(c.installed["demo"]["1.9"].package_dir, s.root / "mods/packages/demo/1.9");

    // The same version again is refused and the first stays untouched.
    EXPECT_EQ(s.install(s.package("demo", "1.10", "again.nesmod")), "demo 1.10 is already installed");
    EXPECT_EQ(read_bytes(v / "data/a.bin"), mixed_data(3000, 1));
    EXPECT_FALSE(s.staging_left());
}

TEST(ModStore, InstallRefusals) {
    StoreRoot s;
    // None of these files exists, yet the error names the extension, so that check runs before the
    // archive is opened. It is also case-sensitive.
    for (const char* name : {"x.NESMOD", "x.zip", "x"})
        EXPECT_EQ(s.install(s.root / name), "NES mod archives must use the .nesmod extension") << name;
    EXPECT_EQ(s.install(s.root / "absent.nesmod"), "cannot open " + (s.root / "absent.nesmod").string() + ": No such file or directory");
    // A manifest inside a subfolder does not count as the root manifest, and neither does a folder
    // entry that bears its name, as tried next.
    fs::path top = s.archive("top.nesmod", {{"pkg/manifest.toml", bytes_of(manifest_text("demo", "\"1\""))}});
    EXPECT_EQ(s.install(top), "archive has no root manifest.toml");
    fs::path dir_only = s.archive("dir.nesmod", {{"manifest.toml/", {}}});
    EXPECT_EQ(s.install(dir_only), "archive has no root manifest.toml");
    ZipItem bad{"manifest.toml", bytes_of(manifest_text("demo", "\"1\"")), 8};
    // Replaces the entry's checksum with a wrong one, so the manifest is refused before its text
    // is parsed.
    bad.crc32 = 5;
    EXPECT_EQ(s.install(s.archive("crc.nesmod", {bad})), "ZIP entry checksum failed: manifest.toml");
    EXPECT_EQ(s.install(s.archive("bad.nesmod", {{"manifest.toml", bytes_of("junk\n")}})), "invalid manifest line 1");
    EXPECT_FALSE(s.staging_left());
    EXPECT_FALSE(fs::exists(s.root / "mods/packages"));
}

TEST(ModStore, VersionMustBeOneFolderName) {
    StoreRoot s;
    // Each of these would name a parent, the folder itself, a nested path or an absolute one. The
    // last has two backslashes in the manifest text, which is one escaped backslash.
    for (const char* version : {"../../x", "..", ".", "a/b", "/abs", "a\\\\b"}) {
        fs::path a = s.archive("v.nesmod", {{"manifest.toml", bytes_of(manifest_text("demo", std::string("\"") + version + "\""))}});
        std::string result = s.install(a);
        EXPECT_EQ(result.rfind("package version cannot be used as a folder name: ", 0), 0u) << version << ": " << result;
    }
    EXPECT_FALSE(s.staging_left());
    // From a folder directly under mods, ../../x leads here; from mods/packages/demo it leads to
    // mods/x, checked next.
    EXPECT_FALSE(fs::exists(s.root / "x"));
    EXPECT_FALSE(fs::exists(s.root / "mods/x"));
    // A space is fine in a folder name, so the rule does not refuse more than it must.
    EXPECT_EQ(s.install(s.package("demo", "1.0 beta")), "ok");
}

TEST(ModStore, ScanCases) {
    StoreRoot s;
    ModCatalog c;
    EXPECT_EQ(s.scan(c), "ok");  // no packages/ yet: empty, nothing created
    EXPECT_FALSE(fs::exists(s.root / "mods/packages"));
    fs::create_directories(s.root / "mods/packages");

    fs::create_directories(s.root / "mods/packages/demo/empty");  // no manifest: skipped
    write_text(s.root / "mods/packages/stray.txt", "x");
    write_text(s.root / "mods/packages/demo/stray.txt", "x");
    ASSERT_EQ(s.install(s.package("demo", "2")), "ok");
    EXPECT_EQ(s.scan(c), "ok");
    // The empty folder and both stray files are passed over without an error, which leaves version
    // 2.
    EXPECT_EQ(c.installed["demo"].size(), 1u);

    // A package copied by hand into a misnamed folder.
    fs::create_directories(s.root / "mods/packages/other/2");
    fs::copy_file(s.root / "mods/packages/demo/2/manifest.toml", s.root / "mods/packages/other/2/manifest.toml");
    // The folder says other but the manifest says demo. The whole scan fails, and the message
    // gives the path of the manifest at fault.
    EXPECT_EQ(s.scan(c), "package directory does not match manifest: " +
                             (s.root / "mods/packages/other/2/manifest.toml").string());
    // This bad package has to go first, or its error could hide the one the next case is after.
    fs::remove_all(s.root / "mods/packages/other");
    fs::create_directories(s.root / "mods/packages/demo/3");
    // Here the id matches and the version does not: folder 3 holds the manifest of version 2.
    fs::copy_file(s.root / "mods/packages/demo/2/manifest.toml", s.root / "mods/packages/demo/3/manifest.toml");
    EXPECT_EQ(s.scan(c).rfind("package directory does not match manifest: ", 0), 0u);
    // A manifest that cannot be parsed gives the parser's message with the file path in front.
    write_text(s.root / "mods/packages/demo/3/manifest.toml", "bad\n");
    EXPECT_EQ(s.scan(c), (s.root / "mods/packages/demo/3/manifest.toml").string() + ": invalid manifest line 1");
}

// The Mods page hands row texts back as ids: a package id must fit its
// 96-byte field and a version its 32-byte field, NUL included.
TEST(ModStore, IdAndVersionMustFitThePageRows) {
    // The cases sit on both sides of each limit: 95 bytes plus the NUL fill 96, and 31 plus the
    // NUL fill 32. Every case has its own id, so the folder checks at the end can only see the
    // refused packages.
    StoreRoot s;
    struct Case {
        std::string id, version, result;
    } cases[] = {
        {std::string(95, 'a'), "1", "ok"},
        {std::string(96, 'b'), "1", "package id is longer than 95 bytes, the most the Mods page can hold"},
        {"v", std::string(31, '1'), "ok"},
        {"w", std::string(32, '1'), "package version is longer than 31 bytes, the most the Mods page can hold"},
    };
    for (const Case& c : cases) EXPECT_EQ(s.install(s.package(c.id, c.version, c.id + ".nesmod")), c.result) << c.id;
    EXPECT_FALSE(s.staging_left());
    EXPECT_FALSE(fs::exists(s.root / "mods/packages" / cases[1].id));
    EXPECT_FALSE(fs::exists(s.root / "mods/packages/w"));
}

// Staging folders of cut-off installs go when the catalog opens; a running
// install's folder and folders of other names stay.
TEST(ModStore, StaleStagingFoldersAreRemovedOnOpen) {
    StoreRoot s;
    fs::path mods = s.root / "mods";
    // A staging folder's name ends in a steady-clock time in nanoseconds, so the test needs the
    // same clock to make names of a chosen age.
    const uint64_t now = (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch()).count();
    // The stamp lies 1,000,000 seconds ahead, about eleven and a half days. A steady clock does
    // not run backwards, so such a time cannot come from this boot.
    std::vector<std::string> stale = {".staging-" + std::to_string(now + 1000000000000000ull)};  // an earlier boot
    // The test guards the unsigned subtraction, which would wrap to a huge number on a machine
    // that has been up for less than the stale limit.
    if (now > (uint64_t)kModStagingStaleNs + 1000) stale.push_back(".staging-" + std::to_string(now - kModStagingStaleNs - 1000));
    // In order: a stamp too young to be stale, a suffix that is no number, no suffix at all, and a
    // name without the leading dot.
    std::vector<std::string> kept = {".staging-" + std::to_string(now), ".staging-x", ".staging-", "staging-1"};
    // The file inside means that removal has to work on a folder that is not empty.
    for (const auto& name : stale) write_text(mods / name / "big.bin", "x");
    for (const auto& name : kept) fs::create_directories(mods / name);
    ModCatalog c;
    ASSERT_TRUE(mod_catalog_open_root(c, mods, "bolt-runner-usa", "0123abcd")) << c.last_error;
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(mods / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(mods / name)) << name;
}
