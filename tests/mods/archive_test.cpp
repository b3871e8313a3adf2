// The package archive reader: real archives against unzip, hand-made
// archives for each limit and message, hostile entry names.
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include "mods/archive.h"
#include "support/mods/zip_builder.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Folds the result into one string, "ok" or the reader's message, so a test can compare either
// outcome with one EXPECT_EQ. The parsed entries reach the caller only when a vector is passed.
std::string read_dir_error(const Bytes& archive, std::vector<ModZipEntry>* entries = nullptr) {
    std::vector<ModZipEntry> local;
    std::string error;
    bool ok = mod_zip_read_directory(archive, entries ? entries : &local, &error);
    return ok ? "ok" : error;
}

// Runs both stages as an install would, directory first and then extraction. A directory error
// returns before mod_pkg_extract is called, so the message alone tells which stage refused the
// archive.
std::string extract_error(const Bytes& archive, const fs::path& staging) {
    std::vector<ModZipEntry> entries;
    std::string error;
    if (!mod_zip_read_directory(archive, &entries, &error)) return error;
    return mod_pkg_extract(archive, entries, staging, &error) ? "ok" : error;
}

}  // namespace

TEST(ModArchive, Crc32) {
    // This is the standard CRC-32 check value for these nine digits. The empty input below must
    // give 0 even with a null pointer.
    EXPECT_EQ(mod_crc32((const uint8_t*)"123456789", 9), 0xCBF43926u);
    EXPECT_EQ(mod_crc32(nullptr, 0), 0u);
}

TEST(ModArchive, RealArchivesExtractLikeUnzip) {
    if (std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
    const char* names[] = {"zipfile_deflated.nesmod", "zipfile_fast.nesmod", "zipfile_stored.nesmod",
                           "ziptool.nesmod", "ziptool_stored.nesmod"};
    for (const char* name : names) {
        fs::path archive = fs::path(CYC_MODS_FIXTURES) / name;
        if (!fs::exists(archive)) {
            // A missing fixture fails the test but lets the loop go on to the other archives.
            ADD_FAILURE() << "fixture missing: " << archive;
            continue;
        }
        fs::path dir = fresh_temp_dir("mods_real");
        Bytes bytes;
        std::string error;
        ASSERT_TRUE(mod_file_read_all(archive, &bytes, &error)) << error;
        std::vector<ModZipEntry> entries;
        ASSERT_TRUE(mod_zip_read_directory(bytes, &entries, &error)) << name << ": " << error;
        ASSERT_TRUE(mod_pkg_extract(bytes, entries, dir / "ours", &error)) << name << ": " << error;
        // -o overwrites without asking, so unzip cannot stop the test at a prompt.
        std::string cmd = "unzip -q -o '" + archive.string() + "' -d '" + (dir / "unzip").string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        auto ours = tree_files(dir / "ours"), theirs = tree_files(dir / "unzip");
        EXPECT_EQ(ours.size(), 7u) << name;
        EXPECT_TRUE(ours == theirs) << name;
        EXPECT_TRUE(fs::is_directory(dir / "ours" / "emptydir")) << name;
        fs::remove_all(dir);
    }
}

TEST(ModArchive, ReadAllLimitsAndMessages) {
    fs::path dir = fresh_temp_dir("mods_read");
    Bytes out;
    std::string error;
    EXPECT_FALSE(mod_file_read_all(dir / "absent.nesmod", &out, &error));
    EXPECT_EQ(error, "cannot open " + (dir / "absent.nesmod").string() + ": No such file or directory");
    fs::path big = dir / "big.nesmod";
    { std::ofstream f(big); }
    fs::resize_file(big, kModArchiveLimit);
    std::string none;
    Bytes small{1};
    // One byte above the limit is enough for a refusal. resize_file sets the length without the
    // test having to write that much data.
    fs::resize_file(big, kModArchiveLimit + 1);
    EXPECT_FALSE(mod_file_read_all(big, &small, &error));
    EXPECT_EQ(error, "archive is too large");

    // Neither a FIFO (which would block the reader) nor a folder is read.
    fs::path fifo = dir / "x.nesmod", folder = dir / "d.nesmod";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    for (const fs::path& p : {fifo, folder}) {
        EXPECT_FALSE(mod_file_read_all(p, &out, &error));
        EXPECT_EQ(error, "cannot open " + p.string() + ": not a regular file");
    }
    fs::remove_all(dir);
}

// Archives that are not what they say, each refused with words that tell
// the user what is wrong.
TEST(ModArchive, MisleadingArchivesAreRefusedByName) {
    // With no archive comment the end record is the last 22 bytes, so size - 12 is its offset 10,
    // the 16-bit total entry count. 0xFFFF there is ZIP's mark that the real count is in a ZIP64
    // record.
    Bytes zip64 = zip_build({{"a", bytes_of("x")}});
    zip64[zip64.size() - 12] = zip64[zip64.size() - 11] = 0xFF;  // entry count marked for ZIP64
    ZipItem lzma{"data\\big.bin", bytes_of("x")};
    lzma.method = 14;
    lzma.payload = bytes_of("x");
    // Names are compared after normalising, so d/../manifest.toml collides with manifest.toml,
    // though the message quotes the name as the archive spells it. A folder may be listed twice,
    // but a file may not take a folder's name.
    struct Case {
        const char* what;
        Bytes archive;
        std::string result;
    } cases[] = {
        {"zip64", zip64, "ZIP64 archives are not supported"},
        {"method", zip_build({lzma}), "ZIP compression method 14 of data\\big.bin is not supported"},
        {"dot folder", zip_build({{"./", {}}, {"./manifest.toml", bytes_of("x")}}),
         "the archive must hold manifest.toml at its root, not under \"./\""},
        {"same name twice", zip_build({{"manifest.toml", bytes_of("a")}, {"manifest.toml", bytes_of("b")}}),
         "ZIP entry name is repeated: manifest.toml"},
        {"same after normalising", zip_build({{"manifest.toml", bytes_of("a")}, {"d/../manifest.toml", bytes_of("b")}}),
         "ZIP entry name is repeated: d/../manifest.toml"},
        {"file over folder", zip_build({{"d/", {}}, {"d", bytes_of("b")}}), "ZIP entry name is repeated: d"},
        {"folder twice", zip_build({{"d/", {}}, {"e/../d/", {}}, {"d/a", bytes_of("b")}}), "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_dir_error(c.archive), c.result) << c.what;
}

TEST(ModArchive, DirectoryLimitsAndMessages) {
    // An end record takes 22 bytes, so 21 are refused on length alone. The 200 zero bytes below
    // are long enough but hold no end signature.
    EXPECT_EQ(read_dir_error(Bytes(21, 0)), "not a ZIP archive");
    std::vector<ModZipEntry> entries;
    EXPECT_EQ(read_dir_error(zip_build({}), &entries), "ok");
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(read_dir_error(Bytes(200, 0)), "ZIP end record is missing");

    // 65535 is the longest comment the 16-bit length field allows. The end record then starts 22 +
    // 65535 = 65557 bytes before the end of the file, the furthest back the reader has to search.
    Bytes item = zip_build({{"a.txt", bytes_of("hello")}}, std::string(65535, 'c'));
    EXPECT_EQ(read_dir_error(item), "ok");
    item.push_back(0);  // the end record now lies one byte outside the window
    EXPECT_EQ(read_dir_error(item), "ZIP end record is missing");

    std::vector<ZipItem> many;
    // 4096 entries is the most the reader takes; one more gets the general directory message.
    for (int i = 0; i < 4096; i++) many.push_back({"f" + std::to_string(i), {}});
    EXPECT_EQ(read_dir_error(zip_build(many)), "ok");
    many.push_back({"last", {}});
    EXPECT_EQ(read_dir_error(zip_build(many)), "ZIP central directory is invalid");

    ZipItem half{"a", {}};
    // Two entries of 134217728 declare 268435456 bytes together, which is exactly the limit, and
    // one byte more is refused. Only the declared sizes count here, as the entries carry no data.
    half.uncompressed_size = 134217728;
    ZipItem other = half;
    other.name = "b/";  // directory entries count too
    EXPECT_EQ(read_dir_error(zip_build({half, other})), "ok");
    other.uncompressed_size = 134217729;
    EXPECT_EQ(read_dir_error(zip_build({half, other})), "expanded archive exceeds the size limit");

    Bytes bad = zip_build({{"a.txt", bytes_of("x")}});
    // size - 6 is offset 16 of the end record, the low byte of the directory offset. 0xF0 points
    // to byte 240 of a file of about 109 bytes.
    bad[bad.size() - 6] = 0xF0;  // directory offset far out
    EXPECT_EQ(read_dir_error(bad), "ZIP central directory is invalid");

    ZipItem encrypted{"e", bytes_of("x")};
    // Bit 0 of the flags marks an encrypted entry.
    encrypted.flags = 1;
    encrypted.method = 99;  // encryption is reported first
    EXPECT_EQ(read_dir_error(zip_build({encrypted})), "encrypted ZIP entries are not supported");
    ZipItem bzip{"e", bytes_of("x")};
    bzip.method = 12;
    bzip.payload = bytes_of("x");
    EXPECT_EQ(read_dir_error(zip_build({bzip})), "ZIP compression method 12 of e is not supported");

    {
        // The end record first, then a directory header whose extra field
        // runs past the end of the file.
        Bytes one = zip_build({{"a", {}}});
        // The local header takes 30 bytes plus the one-byte name and no data, so the directory
        // header starts at 31. It is 46 + 1 = 47 bytes long and ends at 78.
        Bytes header(one.begin() + 31, one.begin() + 78);
        // Byte 30 is the low byte of the extra field length. The record now claims 147 bytes where
        // only 47 follow.
        header[30] = 100;
        Bytes end(one.end() - 22, one.end());
        end[16] = 22;  // directory offset right after the end record
        end[17] = end[18] = end[19] = 0;
        Bytes truncated = end;
        truncated.insert(truncated.end(), header.begin(), header.end());
        EXPECT_EQ(read_dir_error(truncated), "ZIP entry name is truncated");
    }

    Bytes wrong_sig = zip_build({{"a", bytes_of("x")}});
    // Steps back over the 22-byte end record and the 47-byte directory header to the first byte of
    // that header's signature.
    size_t central = wrong_sig.size() - 22 - 47;
    wrong_sig[central] = 0;
    EXPECT_EQ(read_dir_error(wrong_sig), "ZIP entry record is invalid");
}

TEST(ModArchive, EntryNames) {
    // The check expects slashes, so a backslash is unsafe here, while the directory reader turns
    // backslashes into slashes first and accepts dir\ok.txt. A name that normalises to nothing,
    // such as a/.., is refused, and a colon counts as a drive only after a letter. The byte
    // sequences cover overlong forms, surrogates, code points above U+10FFFF and C1 controls.
    struct Case {
        std::string name;
        bool safe;
    } cases[] = {
        {"a.txt", true},          {"a/../b", true},        {"dir/sub/file", true}, {"../b", false},
        {"a/..", false},          {"a/./..", false},       {"/abs", false},        {"\\abs", false},
        {"C:evil", false},        {"z:/x", false},         {"a//", false},         {"", false},
        {std::string(512, 'n'), true}, {std::string(513, 'n'), false}, {std::string("a\0b", 3), false},
        {"a\\b", false},          {".", false},            {"9:x", true},
        // Names that would drive a terminal, split a line or are no UTF-8.
        {"esc\x1b[31m.txt", false}, {"two\nlines", false},  {"cr\rx", false},      {"tab\tx", false},
        {"del\x7f", false},       {"\xff\xfe.txt", false}, {"trunc\xe2\x82", false}, {"\xc0\xaf", false},
        {"\xed\xa0\x80", false},  {"\xc2\x9b[2J", false}, {"\xf4\x90\x80\x80", false},
        {"\xc3\xa9t\xc3\xa9.txt", true}, {"\xe2\x82\xac", true}, {"\xf0\x9f\x98\x80.png", true},
    };
    for (const Case& c : cases) EXPECT_EQ(mod_zip_path_safe(c.name), c.safe) << c.name;

    std::vector<ModZipEntry> entries;
    EXPECT_EQ(read_dir_error(zip_build({{"dir\\..\\..\\evil", bytes_of("x")}})), "unsafe ZIP path: dir/../../evil");
    EXPECT_EQ(read_dir_error(zip_build({{"a\x1b]0;x\x07.txt", bytes_of("x")}})), "unsafe ZIP path: a?]0;x?.txt")
        << "the refused name reaches the message escaped";
    EXPECT_EQ(read_dir_error(zip_build({{"dir\\ok.txt", bytes_of("x")}}), &entries), "ok");
    EXPECT_EQ(entries[0].name, "dir/ok.txt");
}

TEST(ModArchive, HostileNamesNeverEscape) {
    fs::path root = fresh_temp_dir("mods_hostile");
    // Staging sits one level below root, so a name that climbs out by one step would land in
    // root/evil, which is checked below.
    fs::path staging = root / "staging";
    const char* hostile[] = {"../evil", "/tmp/evil", "C:evil", "a/../../evil", "a\\..\\..\\evil", "..\\evil", "./../evil"};
    for (const char* name : hostile) {
        // rfind with position 0 tests for a prefix, so each name needs only the common start of
        // the message.
        EXPECT_EQ(extract_error(zip_build({{name, bytes_of("x")}}), staging).rfind("unsafe ZIP path: ", 0), 0u) << name;
    }
    // The explicit length of 14 keeps the NUL and what follows it; a plain literal would end at
    // "ok" and be accepted.
    EXPECT_EQ(extract_error(zip_build({{std::string("ok\0/../../evil", 14), bytes_of("x")}}), staging).rfind("unsafe", 0), 0u);
    EXPECT_FALSE(fs::exists(root / "evil"));
    // Some other program may own a /tmp/evil, so only one holding this test's "x" counts as an
    // escape.
    EXPECT_FALSE(fs::exists(fs::path("/tmp/evil")) && read_text("/tmp/evil") == "x");
    // A name that normalises inside the folder lands where it normalises to.
    EXPECT_EQ(extract_error(zip_build({{"a/../b.txt", bytes_of("in")}}), staging), "ok");
    EXPECT_EQ(read_text(staging / "b.txt"), "in");
    fs::remove_all(root);
}

TEST(ModArchive, ExtractionChecks) {
    fs::path root = fresh_temp_dir("mods_extract");
    int n = 0;
    // Each call names a new folder, so no case meets files left by an earlier one.
    auto staging = [&] { return root / ("s" + std::to_string(n++)); };
    Bytes data = mixed_data(5000, 7);

    // The checksum is right for the three bytes, so only the comparison of stored and declared
    // sizes can refuse this entry.
    ZipItem stored_mismatch{"s.bin", bytes_of("abc")};
    stored_mismatch.uncompressed_size = 4;  // CRC matches the three bytes
    EXPECT_EQ(extract_error(zip_build({stored_mismatch}), staging()), "stored ZIP entry has inconsistent size");

    // The data inflates to 5000 bytes. Declaring 5001 leaves the output one byte short and 4999
    // leaves one byte too many; both must fail.
    ZipItem short_inflate{"d.bin", data, 8};
    short_inflate.uncompressed_size = 5001;
    EXPECT_EQ(extract_error(zip_build({short_inflate}), staging()), "cannot inflate ZIP entry: d.bin");
    short_inflate.uncompressed_size = 4999;
    EXPECT_EQ(extract_error(zip_build({short_inflate}), staging()), "cannot inflate ZIP entry: d.bin");

    ZipItem bad_crc{"c.bin", data, 8};
    bad_crc.crc32 = 1;
    EXPECT_EQ(extract_error(zip_build({bad_crc}), staging()), "ZIP entry checksum failed: c.bin");

    // Local and central extra fields of different lengths: data follows the local one.
    ZipItem extras{"x/y.bin", data, 8};
    // A reader that took the extra length from the directory would start 32 bytes early, inside
    // the local extra field, and inflate the wrong bytes.
    extras.local_extra = 37;
    extras.central_extra = 5;
    fs::path s = staging();
    EXPECT_EQ(extract_error(zip_build({extras, {"empty", {}}}), s), "ok");
    EXPECT_EQ(read_bytes(s / "x/y.bin"), data);
    EXPECT_TRUE(fs::is_regular_file(s / "empty"));
    EXPECT_EQ(fs::file_size(s / "empty"), 0u);

    Bytes bad_local = zip_build({{"a", bytes_of("xyz")}});
    // This breaks the local header's signature and leaves the directory intact, so the fault shows
    // only at extraction.
    bad_local[0] = 0;
    EXPECT_EQ(extract_error(bad_local, staging()), "ZIP local entry is invalid");
    ZipItem far{"a", bytes_of("xyz")};
    // Both sizes are raised together so the stored size check passes and the payload range, which
    // runs past the end of the file, is what gets refused.
    far.compressed_size = 3000;
    far.uncompressed_size = 3000;
    EXPECT_EQ(extract_error(zip_build({far}), staging()), "ZIP entry payload is invalid");

    // A file where a folder is needed.
    std::string error = extract_error(zip_build({{"f", bytes_of("1")}, {"f/g", bytes_of("2")}}), staging());
    EXPECT_EQ(error.rfind("cannot create archive parent directory: ", 0), 0u) << error;
    fs::remove_all(root);
}
