// Game choice, identity checks, the patched-ROM cache, BIOS choice,
// readiness queries and the password record.
#include "launcher/actions.h"
#include "launcher/digests.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include "launcher/shell/game_select.h"
#include "platform/image_file.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Repeatable test bytes. Since i * 31 repeats every 256 bytes, the i >> 9 term is what makes one
// 512-byte piece differ from the next.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = (uint8_t)(i * 31 + seed + (i >> 9));
    return b;
}
// Expected digests come from the launcher's own hash functions, which digests_test.cpp holds
// against fixed vectors.
std::string sha1_hex(const uint8_t* p, size_t n) {
    uint8_t d[20];
    char hex[41];
    qui_sha1_digest(p, n, d);
    qui_sha1_hex(d, hex);
    return hex;
}

// The description is copied, but the digests, strings and tables it points to still belong to the
// test and have to outlive the model. Later changes to the test's own struct do not reach the
// model, which is why some tests edit m->desc instead.
std::unique_ptr<QuiModel> model_with(const QuiHostDesc& d) {
    auto m = std::make_unique<QuiModel>();
    m->desc = d;
    m->profile = qui_console_profile_find(&d);
    return m;
}

// The skip field is the number of leading bytes that the digests have to leave out.
struct HeaderCase {
    size_t size;
    bool ines;
    size_t skip;
};

TEST(LauncherGameSelect, HeaderSkipAndDigests) {
    std::string dir = fresh_temp_dir("game");
    // 24592 is 16 + 24576 with an iNES mark, and 262656 is 262144 + 512, a dump with a copier
    // header. The last case has that same size but carries the iNES mark, and then the mark
    // decides: 16 bytes are skipped, not 512.
    const HeaderCase cases[] = {{24592, true, 16}, {262656, false, 512}, {262144, false, 0}, {262656, true, 16}};
    for (const HeaderCase& c : cases) {
        Bytes file = pattern(c.size, (uint8_t)c.size);
        if (c.ines) memcpy(file.data(), "NES\x1A", 4);
        // Two cases share the size 262656, so the extra letter keeps their file names apart.
        std::string path = dir + "/g" + std::to_string(c.size) + (c.ines ? "i" : "") + ".nes";
        put_file(path, file);
        uint8_t want256[32], wrong256[32];
        qui_sha256(file.data() + c.skip, file.size() - c.skip, want256);
        qui_sha256(file.data(), file.size(), wrong256);
        std::string want1 = sha1_hex(file.data() + c.skip, file.size() - c.skip);
        const uint8_t list[2][32] = {};
        uint8_t two[2][32];
        memcpy(two[0], wrong256, 32);
        memcpy(two[1], want256, 32);
        (void)list;
        // The host's SHA-1 list is given in capitals, while the launcher reports lower case, so
        // the comparison has to ignore case.
        std::string upper = want1;
        for (char& ch : upper) ch = (char)toupper((unsigned char)ch);
        const char* sha1s[] = {upper.c_str()};

        QuiHostDesc d{};
        d.crc_check = 1;
        d.expected_crc32 = qui_crc32(file.data() + c.skip, file.size() - c.skip);
        // Without a header both digests are equal, so the list then starts at the second entry and
        // holds just that one.
        d.expected_sha256 = c.skip ? two : two + 1;  // the whole-file digest is a wrong one when skipping
        d.sha256_count = c.skip ? 2 : 1;
        d.expected_sha1 = sha1s;
        d.sha1_count = 1;
        auto m = model_with(d);
        qui_game_select(m.get(), path.c_str());
        EXPECT_TRUE(m->crc_match) << c.size;
        EXPECT_TRUE(m->sha256_match) << c.size;
        EXPECT_TRUE(m->sha1_match) << c.size;
        EXPECT_EQ(std::string(m->game_sha1), want1);
        EXPECT_TRUE(qui_game_verified(m.get()));
        EXPECT_STREQ(m->game_file_name, fs::path(path).filename().c_str());
        char size_text[48];
        // The size shown is that of the whole file, header included: 262656 bytes read as "0.25 MB
        // (2 Mbit)".
        snprintf(size_text, sizeof size_text, "%.2f MB (%ld Mbit)", c.size / 1048576.0, (long)(c.size * 8 / 1048576));
        EXPECT_STREQ(m->game_size, size_text);
    }
}

// A game is verified when at least one check is enabled and every enabled one passes. A list
// passes when one of its entries matches.
TEST(LauncherGameSelect, VerificationTable) {
    std::string dir = fresh_temp_dir("game");
    Bytes file = pattern(4096, 5);
    put_file(dir + "/g.bin", file);
    uint8_t good[32], other[32];
    qui_sha256(file.data(), file.size(), good);
    memset(other, 0xAB, 32);
    uint8_t list[2][32];
    // The wrong digest comes first, so a count of 1 exposes only that one and a count of 2 adds
    // the right one.
    memcpy(list[0], other, 32);
    memcpy(list[1], good, 32);
    uint32_t crc = qui_crc32(file.data(), file.size());
    std::string sha1 = sha1_hex(file.data(), file.size());
    const char* sha1_ok[] = {sha1.c_str()};
    const char* sha1_bad[] = {"0000000000000000000000000000000000000000"};

    struct Case {
        const char* name;
        int crc_check;
        uint32_t crc;
        int sha256s;  // 0 none, 1 only a wrong one, 2 wrong + right
        const char* const* sha1s;
        bool verified;
    } cases[] = {
        {"no check enabled", 0, 0, 0, nullptr, false},
        {"CRC only, match", 1, crc, 0, nullptr, true},
        {"CRC only, mismatch", 1, crc ^ 1, 0, nullptr, false},
        {"two SHA-256, second matches", 0, 0, 2, nullptr, true},
        {"one wrong SHA-256", 0, 0, 1, nullptr, false},
        {"SHA-1 matches", 0, 0, 0, sha1_ok, true},
        {"CRC match but SHA-1 wrong", 1, crc, 0, sha1_bad, false},
    };
    for (const Case& c : cases) {
        QuiHostDesc d{};
        d.crc_check = c.crc_check;
        d.expected_crc32 = c.crc;
        d.expected_sha256 = c.sha256s ? list : nullptr;
        d.sha256_count = c.sha256s;
        d.expected_sha1 = c.sha1s;
        d.sha1_count = c.sha1s ? 1 : 0;
        auto m = model_with(d);
        qui_game_select(m.get(), (dir + "/g.bin").c_str());
        EXPECT_EQ(qui_game_verified(m.get()), c.verified) << c.name;
    }
    // A missing file is chosen but unmeasured.
    QuiHostDesc d{};
    d.crc_check = 1;
    auto m = model_with(d);
    // has_game follows from the path alone, whereas verification needs bytes that could be read.
    qui_game_select(m.get(), (dir + "/missing.nes").c_str());
    EXPECT_TRUE(m->has_game);
    EXPECT_STREQ(m->game_size, "--");
    EXPECT_FALSE(qui_game_verified(m.get()));
    // A folder or FIFO named as the game is not measured (a folder's size
    // reads as LONG_MAX on some file systems; a FIFO would block).
    const std::string fifo = dir + "/pipe.nes";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& odd : {dir, fifo}) {
        qui_game_select(m.get(), odd.c_str());
        EXPECT_STREQ(m->game_size, "--") << odd;
        EXPECT_FALSE(qui_game_verified(m.get())) << odd;
    }
    qui_game_select(m.get(), "");
    EXPECT_FALSE(m->has_game);
    EXPECT_STREQ(m->game_file_name, "(none)");
}

// With a host that shares its read of the image, the choice is the bytes
// read when it was made: the digests, and every later reader of the path
// (the run included), see them after the file is overwritten with another
// image of the same size; choosing it again checks the new content.
TEST(LauncherGameSelect, ChosenBytesAreTheBytesPlayed) {
    std::string dir = fresh_temp_dir("game");
    const std::string path = dir + "/img.nes";
    const Bytes first = pattern(24592, 1);
    // Same size as the first image, so the size cannot reveal the exchange.
    Bytes zeros(first.size(), 0);
    put_file(path, first);
    uint8_t listed[1][32];
    qui_sha256(first.data(), first.size(), listed[0]);
    QuiHostDesc d{};
    d.expected_sha256 = listed;
    d.sha256_count = 1;
    d.image_read_shared = 1;
    auto m = model_with(d);
    qui_game_select(m.get(), path.c_str());
    ASSERT_TRUE(qui_game_verified(m.get()));

    // The times are noted before the overwrite and put back after it. Size and modification time
    // then both claim an unchanged file, and only the content tells the two images apart.
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    put_file(path, zeros);
    const timespec times[2] = {st.st_atim, st.st_mtim};  // touch -r: the old times back
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    PlatImageBytes played;
    // The read has to return the bytes taken at selection, although the disk now holds zeros.
    ASSERT_TRUE(plat_image_read(qui_play_path(m.get()), &played));
    EXPECT_EQ(Bytes(played.bytes, played.bytes + played.size), first);
    plat_image_release(&played);

    // Selecting the path again drops the kept bytes and reads the disk, where the zeros no longer
    // match the listed digest.
    qui_game_select(m.get(), path.c_str());
    EXPECT_FALSE(qui_game_verified(m.get()));
    ASSERT_TRUE(plat_image_read(path.c_str(), &played));
    EXPECT_EQ(Bytes(played.bytes, played.bytes + played.size), zeros);
    plat_image_release(&played);
    qui_game_select(m.get(), "");  // no choice left for other tests
}

// The hook receives no context pointer, so its calls are counted in a global that the test resets.
int g_hook_calls;
int sbi_hook(const char*, const char* sbi, char* out, int size, char*, int) {
    g_hook_calls++;
    snprintf(out, (size_t)size, "%s", "again.sbi");  // a faulty host pairs to another .sbi
    return 1;
}

TEST(LauncherGameSelect, SbiHandling) {
    QuiHostDesc d{};
    auto m = model_with(d);
    // The extension is recognised in capitals too, and an .sbi never becomes the game by itself.
    qui_game_select(m.get(), "X.SBI");
    EXPECT_FALSE(m->has_game);
    EXPECT_STREQ(m->error, "Select a supported disc first, then select its matching SBI file.");
    EXPECT_STREQ(m->game_path, "");

    // A pairing that answers with another .sbi is followed once only.
    d.game_select_hook = sbi_hook;
    auto m2 = model_with(d);
    qui_game_select(m2.get(), "/d/game.cue");
    // Reset after the disc is chosen, so that only calls caused by the .sbi are counted.
    g_hook_calls = 0;
    qui_game_select(m2.get(), "/d/game.sbi");
    // This hook would answer every further request with an .sbi again, so following its answers
    // without a limit would never end.
    EXPECT_EQ(g_hook_calls, 1);
    // A failed pairing leaves the disc chosen before in place.
    EXPECT_STREQ(m2->game_path, "/d/game.cue");
    EXPECT_STREQ(m2->error, "Select a supported disc first, then select its matching SBI file.");
}

// Writes back the disc it was asked about, which lets the test see which disc the launcher passed
// in.
int pair_hook(const char* game, const char* sbi, char* out, int size, char*, int) {
    snprintf(out, (size_t)size, "%s", game);  // the disc itself, now paired
    return 1;
}

TEST(LauncherGameSelect, DiscSet) {
    std::string dir = fresh_temp_dir("discs");
    put_file(dir + "/Game (Disc 1).cue", "one");
    put_file(dir + "/Game (Disc 2).cue", "two");
    std::string d1 = dir + "/Game (Disc 1).cue", d2 = dir + "/Game (Disc 2).cue";
    // The second row points to a missing file on purpose, so that locating the disc later has
    // something to repair.
    QuiDiscEntry rows[2] = {{1, "Disc 1", d1.c_str()}, {2, "Disc 2", "/missing/Game (Disc 2).cue"}};
    QuiHostDesc d{};
    d.console_name = "PLAYSTATION";
    d.discs = rows;
    auto m = model_with(d);
    // model_with only copies the description and finds the profile, so the disc state is set by
    // hand.
    m->disc_count = 2;
    m->disc_current = 0;
    // The index counts from 0, so 1 is the row labelled "Disc 2". Its file is missing, yet it
    // becomes the current disc with an unknown size.
    qui_disc_select(m.get(), 1);
    EXPECT_EQ(m->disc_current, 1);
    EXPECT_STREQ(m->game_path, "/missing/Game (Disc 2).cue");
    EXPECT_STREQ(m->game_size, "--");

    // Locating the current disc re-selects it from the new path.
    qui_disc_path_set(m.get(), 1, d2.c_str());
    EXPECT_STREQ(m->disc_located[1], d2.c_str());
    EXPECT_STREQ(m->game_path, d2.c_str());
    EXPECT_STRNE(m->game_size, "--");

    // An .sbi for a disc needs the host's pairing.
    qui_disc_path_set(m.get(), 0, "/x/Game (Disc 1).sbi");
    EXPECT_STREQ(m->error, "Select a supported disc first, then select its matching SBI file.");
    EXPECT_STREQ(m->disc_located[0], "");
    m->desc.game_select_hook = pair_hook;
    qui_disc_path_set(m.get(), 0, "/x/Game (Disc 1).sbi");
    // Disc 2 is current at this point. Getting the path of disc 1 shows that the hook was asked
    // about the row being located, and that the disc is stored rather than the .sbi.
    EXPECT_STREQ(m->disc_located[0], d1.c_str());

    qui_disc_select(m.get(), 0);
    EXPECT_STREQ(m->game_path, d1.c_str());
    // An index outside the set changes nothing, whether it is too large or negative.
    qui_disc_select(m.get(), 5);  // out of range
    qui_disc_path_set(m.get(), -1, "x");
    EXPECT_EQ(m->disc_current, 0);
}

// ---- Patched-ROM cache ----

Bytes ips_patch() {
    // One IPS record between the "PATCH" and "EOF" marks: a three-byte offset of 0x10, a two-byte
    // length of 2, then the bytes "hi".
    Bytes p = {'P', 'A', 'T', 'C', 'H', 0x00, 0x00, 0x10, 0x00, 0x02, 'h', 'i', 'E', 'O', 'F'};
    return p;
}

// A verified game, a patch for it and an empty cache folder. The description points into the
// fixture's own strings and array, so a fixture must not be copied or moved, and has to outlive
// its models. Changes to d count only when made before model().
struct PatchFixture {
    std::string dir;
    Bytes game = pattern(8192, 9);
    std::string game_path, patch_path, cache;
    std::string game_sha1;
    const char* sha1s[1];
    QuiHostDesc d{};

    // The extension of game_name matters, because the cached file takes its own extension from it.
    explicit PatchFixture(const char* game_name) {
        dir = fresh_temp_dir("patch");
        game_path = dir + "/" + game_name;
        patch_path = dir + "/fix.ips";
        cache = dir + "/cache";
        fs::create_directories(cache);
        put_file(game_path, game);
        put_file(patch_path, ips_patch());
        game_sha1 = sha1_hex(game.data(), game.size());
        sha1s[0] = game_sha1.c_str();
        d.expected_sha1 = sha1s;
        d.sha1_count = 1;
        d.rom_patch_choice = 1;
        d.patch_cache_dir = cache.c_str();
    }
    std::unique_ptr<QuiModel> model() {
        auto m = model_with(d);
        qui_game_select(m.get(), game_path.c_str());
        qui_rom_patch_set(m.get(), patch_path.c_str());
        return m;
    }
    // Applies the IPS record by hand, so the expected image does not depend on the launcher's
    // patch code.
    Bytes patched() const {
        Bytes out = game;
        out[0x10] = 'h';
        out[0x11] = 'i';
        return out;
    }
    // Hashes the built-in IPS bytes, not the file on disk, so it no longer fits once a test has
    // replaced the patch file.
    std::string patch_sha1() const {
        Bytes p = ips_patch();
        return sha1_hex(p.data(), p.size());
    }
};

TEST(LauncherPatchCache, PreparesAndReplaces) {
    PatchFixture f("game.sfc");
    auto m = f.model();
    ASSERT_TRUE(m->block.rom_patch_enabled);
    ASSERT_TRUE(qui_patch_prepare(m.get())) << m->patch_status;
    // The name joins the digests of source and patch, so another game or another patch gets a
    // cache file of its own.
    std::string name = f.cache + "/" + f.game_sha1 + "-" + f.patch_sha1() + ".sfc";
    EXPECT_STREQ(m->patched_path, name.c_str());
    // Once prepared, the patched file is what gets played.
    EXPECT_STREQ(qui_play_path(m.get()), name.c_str());
    Bytes want = f.patched();
    EXPECT_EQ(slurp(name), std::string(want.begin(), want.end()));
    EXPECT_EQ(std::string(m->block.patched_sha1), sha1_hex(want.data(), want.size()));
    // Eight hex digits with leading zeros, plus the terminating zero.
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", qui_crc32(want.data(), want.size()));
    EXPECT_STREQ(m->block.patched_crc32, crc);
    EXPECT_STREQ(m->patch_status, "Patch prepared and checksum-verified.");
    // The block keeps the path of the unpatched game next to the digests of the patched image.
    EXPECT_STREQ(m->block.patch_source_path, f.game_path.c_str());

    // Preparing again replaces the cache with the same bytes.
    ASSERT_TRUE(qui_patch_prepare(m.get()));
    EXPECT_EQ(slurp(name), std::string(want.begin(), want.end()));
    // The temporary file beside the final name must not be left behind.
    EXPECT_FALSE(fs::exists(name + ".tmp"));
}

TEST(LauncherPatchCache, ExtensionFallbackAndBps) {
    // One name has no extension and the other has one of 13 letters; both end in ".rom" in the
    // cache.
    for (const char* game : {"noext", "game.abcdefghijklm"}) {
        PatchFixture f(game);
        auto m = f.model();
        ASSERT_TRUE(qui_patch_prepare(m.get())) << game << ": " << m->patch_status;
        std::string p = m->patched_path;
        EXPECT_EQ(p.substr(p.size() - 4), ".rom") << game;
    }
    // A BPS patch (one TargetRead of the whole image) through the same path.
    PatchFixture f("game.gba");
    Bytes target = f.patched();
    Bytes body;
    // A BPS action packs its length minus one above a two-bit command, where 1 is TargetRead. For
    // 8192 bytes that is 8191 * 4 + 1 = 32765.
    bps_put_number(body, (target.size() - 1) << 2 | 1);
    body.insert(body.end(), target.begin(), target.end());
    Bytes p = bps_wrap(f.game, target, body);
    put_file(f.patch_path, p);
    auto m = f.model();
    ASSERT_TRUE(qui_patch_prepare(m.get())) << m->patch_status;
    EXPECT_EQ(slurp(m->patched_path), std::string(target.begin(), target.end()));
}

// Each block starts from a working fixture, breaks one thing and expects the status text that
// belongs to it.
TEST(LauncherPatchCache, Refusals) {
    {
        PatchFixture f("game.sfc");
        // A host can name the one patch it was built for, and this digest is not that of the
        // fixture's patch.
        f.d.patch_expected_sha1 = "0123456789012345678901234567890123456789";
        auto m = f.model();
        EXPECT_FALSE(qui_patch_prepare(m.get()));
        EXPECT_STREQ(m->patch_status, "This executable was built for a different patch release.");
        // The refusal comes before anything is written, and the unpatched game stays the one to
        // play.
        EXPECT_TRUE(fs::is_empty(f.cache));
        EXPECT_STREQ(qui_play_path(m.get()), f.game_path.c_str());
    }
    {
        PatchFixture f("game.sfc");
        fs::remove_all(f.cache);
        put_file(f.cache, Bytes{1});  // the cache folder is a regular file
        auto m = f.model();
        EXPECT_FALSE(qui_patch_prepare(m.get()));
        EXPECT_STREQ(m->patch_status, "Could not write the patched-ROM cache.");
    }
    {
        PatchFixture f("game.sfc");
        // The list now names another image, so the game itself no longer verifies, and only a
        // verified source may be patched.
        f.sha1s[0] = "ffffffffffffffffffffffffffffffffffffffff";
        auto m = f.model();
        EXPECT_FALSE(qui_patch_prepare(m.get()));
        EXPECT_STREQ(m->patch_status, "The source ROM must verify before applying a patch.");
    }
    {
        PatchFixture f("game.sfc");
        // The data stops after two of the three offset bytes.
        put_file(f.patch_path, Bytes{'P', 'A', 'T', 'C', 'H', 0, 0});  // cut record
        auto m = f.model();
        EXPECT_FALSE(qui_patch_prepare(m.get()));
        EXPECT_STREQ(m->patch_status, "Patch rejected: wrong source, invalid data, or checksum failure.");
    }
    {
        PatchFixture f("game.sfc");
        auto m = f.model();
        // Removed after it was chosen, so it is the preparation that runs into the missing file.
        fs::remove(f.patch_path);
        EXPECT_FALSE(qui_patch_prepare(m.get()));
        EXPECT_STREQ(m->patch_status, "Could not read the source ROM or patch file.");
    }
    {
        PatchFixture f("game.sfc");
        // Each folder name alone is 250 characters, within the usual 255 for one name. Together
        // with the 85 characters of the cached name (two 40-digit digests, a dash and ".sfc") the
        // path comes to more than 585. The string has to live as long as the model, which points
        // to it.
        std::string deep = f.cache + "/" + std::string(250, 'd') + "/" + std::string(250, 'e');
        f.d.patch_cache_dir = deep.c_str();
        auto m = f.model();
        EXPECT_FALSE(qui_patch_prepare(m.get()));
        EXPECT_STREQ(m->patch_status, "The patched-ROM cache path is too long.");
    }
    {
        PatchFixture f("game.sfc");
        auto m = f.model();
        // An empty path switches patching off, and the toggle cannot switch it on again without a
        // patch file.
        qui_rom_patch_set(m.get(), "");
        EXPECT_FALSE(m->block.rom_patch_enabled);
        qui_rom_patch_toggle(m.get());
        EXPECT_STREQ(m->patch_status, "Select a patch file first.");
        // Not enabled: PLAY goes on with the game itself.
        EXPECT_TRUE(qui_patch_prepare(m.get()));
        EXPECT_STREQ(m->block.patch_source_path, f.game_path.c_str());
    }
}

// ---- BIOS ----

struct BiosProbe {
    // What bios_probe returns. 0 means the check itself failed, and then the verdict is ignored
    // even if it says ok.
    int result = 1;
    QuiBiosVerdict verdict{};
    int calls = 0;
    std::string last_path;
};
// Plays the host's BIOS check: it answers with the result and verdict the test has set and counts
// how often it was asked.
int bios_probe(void* ctx, const char* bios, const char*, QuiBiosVerdict* v) {
    BiosProbe* p = (BiosProbe*)ctx;
    p->calls++;
    p->last_path = bios;
    *v = p->verdict;
    return p->result;
}

TEST(LauncherBios, CheckTable) {
    // The first fields are what the check is given and answers, the last three what the model
    // should show. An optional verdict counts as usable without ok. An empty path is checked too,
    // and "Using OpenBIOS." appears for it only when the host gives no noun.
    struct Case {
        const char* name;
        const char* bios;
        int result;
        int ok, optional, rebuild;
        const char* message;
        const char* noun;
        bool usable, optional_out;
        const char* status;
    } cases[] = {
        {"ok", "/b/disk.rom", 1, 1, 0, 0, "FDS BIOS ok", nullptr, true, false, "FDS BIOS ok"},
        {"optional", "/b/disk.rom", 1, 0, 1, 0, "", nullptr, true, true, ""},
        {"rejected", "/b/disk.rom", 1, 0, 0, 0, "bad CRC", nullptr, false, false, "bad CRC"},
        {"check returns 0", "/b/disk.rom", 0, 1, 0, 0, "", nullptr, false, false, "BIOS verification failed."},
        {"empty path, no noun", "", 1, 1, 0, 0, "", nullptr, true, false, "Using OpenBIOS."},
        {"empty path, with noun", "", 1, 1, 0, 0, "", "FDS BIOS", true, false, ""},
        {"empty path, check 0", "", 0, 1, 0, 0, "", nullptr, false, false, "BIOS verification failed."},
    };
    for (const Case& c : cases) {
        BiosProbe probe;
        probe.result = c.result;
        probe.verdict.ok = c.ok;
        probe.verdict.optional = c.optional;
        probe.verdict.retail_needs_rebuild = c.rebuild;
        snprintf(probe.verdict.message, sizeof probe.verdict.message, "%s", c.message);
        QuiHostDesc d{};
        d.needs_bios = 1;
        d.bios_check = bios_probe;
        d.bios_check_ctx = &probe;
        d.bios_noun = c.noun;
        auto m = model_with(d);
        // The path is written straight into the block, because choosing it through qui_bios_choose
        // would already run a check.
        snprintf(m->block.bios_path, QUI_PATH, "%s", c.bios);
        qui_bios_check(m.get());
        EXPECT_EQ(m->bios_usable, c.usable) << c.name;
        EXPECT_EQ(m->bios_optional, c.optional_out) << c.name;
        EXPECT_STREQ(m->bios_status, c.status) << c.name;
        // A BIOS is reported missing when it is neither usable nor optional.
        EXPECT_EQ(qui_bios_missing(m.get()), !c.usable && !c.optional_out) << c.name;
    }
    // No checker and no BIOS: the built-in BIOS.
    QuiHostDesc d{};
    d.needs_bios = 1;
    auto m = model_with(d);
    qui_bios_check(m.get());
    EXPECT_TRUE(m->bios_usable);
    EXPECT_STREQ(m->bios_status, "Using OpenBIOS.");
    // Without a checker the file's existence decides: this path names nothing, so the BIOS is not
    // usable.
    strcpy(m->block.bios_path, "/no/such/bios.rom");
    qui_bios_check(m.get());
    EXPECT_FALSE(m->bios_usable);
    EXPECT_STREQ(m->bios_status, "BIOS file not found.");
}

TEST(LauncherBios, Choose) {
    std::string dir = fresh_temp_dir("bios");
    std::string cwd = fs::current_path().string();
    // Relative names are made absolute against the working directory, so the test moves into its
    // own folder and returns at the end. It creates none of the BIOS files it names; the probe's
    // verdict decides alone.
    fs::current_path(dir);
    BiosProbe probe;
    probe.verdict.ok = 1;
    QuiHostDesc d{};
    d.needs_bios = 1;
    d.keeps_media_files = 1;
    d.bios_check = bios_probe;
    d.bios_check_ctx = &probe;
    auto m = model_with(d);

    qui_bios_choose(m.get(), "bios.rom");
    EXPECT_EQ(std::string(m->block.bios_path), dir + "/bios.rom");  // made absolute
    EXPECT_TRUE(m->bios_usable);
    int calls = probe.calls;
    qui_bios_choose(m.get(), "bios.rom");  // the same file again: nothing
    // The name resolves to the path already stored, so the check is not run a second time.
    EXPECT_EQ(probe.calls, calls);
    qui_bios_choose(m.get(), "BIOS.ROM");  // another file on this file system
    EXPECT_GT(probe.calls, calls);
    EXPECT_EQ(std::string(m->block.bios_path), dir + "/BIOS.ROM");

    // Rejected: the path stays.
    probe.verdict.ok = 0;
    snprintf(probe.verdict.message, sizeof probe.verdict.message, "%s", "");
    qui_bios_choose(m.get(), "junk.bin");
    EXPECT_TRUE(m->bios_rejected);
    EXPECT_STREQ(m->bios_status, "That file is not a usable BIOS.");
    EXPECT_EQ(std::string(m->block.bios_path), dir + "/BIOS.ROM");

    // Needs rebuild outside first-run setup: pending only.
    probe.verdict.retail_needs_rebuild = 1;
    qui_bios_choose(m.get(), "retail.rom");
    EXPECT_TRUE(m->bios_retail_pending);
    EXPECT_EQ(std::string(m->bios_pending_path), dir + "/retail.rom");
    EXPECT_EQ(std::string(m->block.bios_path), dir + "/BIOS.ROM");
    EXPECT_STREQ(m->bios_status, "This retail BIOS is not compiled into the current build. Generate & rebuild to "
                                 "add it (or Use OpenBIOS).");

    // Inside first-run setup: the old path is saved and replaced.
    m->wizard_open = true;
    qui_bios_choose(m.get(), "retail2.rom");
    EXPECT_TRUE(m->bios_previous_saved);
    EXPECT_EQ(std::string(m->bios_previous_path), dir + "/BIOS.ROM");
    EXPECT_EQ(std::string(m->block.bios_path), dir + "/retail2.rom");
    // Some text has to be shown here, but its wording is left open.
    EXPECT_FALSE(m->bios_status[0] == 0);

    // Clearing chooses the built-in BIOS.
    probe.verdict = QuiBiosVerdict{};
    probe.verdict.ok = 1;
    qui_bios_choose(m.get(), "");
    EXPECT_STREQ(m->block.bios_path, "");
    // Clearing also forgets the saved path, so the earlier BIOS is no longer kept for a return.
    EXPECT_FALSE(m->bios_previous_saved);
    fs::current_path(cwd);
}

// ---- Readiness ----

TEST(LauncherActions, PlayReadyTable) {
    std::string dir = fresh_temp_dir("ready");
    Bytes file = pattern(2048, 1);
    put_file(dir + "/g.nes", file);
    uint8_t good[32], bad[32];
    qui_sha256(file.data(), file.size(), good);
    memset(bad, 7, 32);
    struct Case {
        const char* name;
        const char* game;
        // Points to a one-entry digest list; null means the host lists none. The "unknown size"
        // case uses null so that only the missing file can hold it back.
        const uint8_t (*digest)[32];
        int needs_bios;
        bool bios_usable;
        bool job;
        bool ready;
    } cases[] = {
        {"ready", "g.nes", &good, 0, false, false, true},
        {"no game", "", &good, 0, false, false, false},
        {"unknown size", "missing.nes", nullptr, 0, false, false, false},
        {"digest not matched", "g.nes", &bad, 0, false, false, false},
        {"no digest at all", "g.nes", nullptr, 0, false, false, true},
        {"BIOS needed, unusable", "g.nes", &good, 1, false, false, false},
        {"BIOS needed, usable", "g.nes", &good, 1, true, false, true},
        {"job running", "g.nes", &good, 0, false, true, false},
    };
    for (const Case& c : cases) {
        QuiHostDesc d{};
        d.expected_sha256 = c.digest;
        d.sha256_count = c.digest ? 1 : 0;
        auto m = model_with(d);
        std::string path = c.game[0] ? dir + "/" + c.game : "";
        qui_game_select(m.get(), path.c_str());
        // Set after the selection, so that these fields hold the table's values whatever the
        // selection did to them.
        m->desc.needs_bios = c.needs_bios;
        m->bios_usable = c.bios_usable;
        m->job_busy = c.job;
        EXPECT_EQ(qui_play_ready(m.get()), c.ready) << c.name;
    }
    // Both queries accept a null model and answer with false and an empty path.
    EXPECT_FALSE(qui_play_ready(nullptr));
    EXPECT_STREQ(qui_play_path(nullptr), "");
}

TEST(LauncherActions, BiosDialogAndPorts) {
    std::string dir = fresh_temp_dir("ready");
    put_file(dir + "/g.nes", pattern(1024, 3));
    QuiHostDesc d{};
    d.needs_bios = 1;
    auto m = model_with(d);
    qui_game_select(m.get(), (dir + "/g.nes").c_str());
    // The dialog is about a chosen BIOS that cannot be used. Once the path is emptied further down
    // it no longer appears, even with a rebuild pending.
    strcpy(m->block.bios_path, "/x/bios.rom");
    m->bios_usable = false;
    EXPECT_TRUE(qui_play_needs_bios_dialog(m.get()));
    m->desc.bios_noun = "FDS BIOS";  // a host with a BIOS noun shows its own message instead
    EXPECT_FALSE(qui_play_needs_bios_dialog(m.get()));
    // A needed rebuild brings the dialog back in spite of the noun.
    m->bios_needs_rebuild = true;
    EXPECT_TRUE(qui_play_needs_bios_dialog(m.get()));
    m->block.bios_path[0] = 0;
    EXPECT_FALSE(qui_play_needs_bios_dialog(m.get()));

    QuiHostDesc p{};
    p.console_name = "PLAYSTATION";
    p.local_player_limit = 4;
    auto pm = model_with(p);
    // The count is the smallest of several limits: 2 without a multitap, then the host's 4
    // although the model allows 8, then 3 once the host lowers its own.
    pm->max_players = 8;
    EXPECT_EQ(qui_port_count(pm.get()), 2);  // no multitap
    pm->block.multitap = 1;
    EXPECT_EQ(qui_port_count(pm.get()), 4);
    pm->desc.local_player_limit = 3;
    EXPECT_EQ(qui_port_count(pm.get()), 3);
    EXPECT_FALSE(qui_has_default_settings(pm.get()));
}

// ---- Password ----

TEST(LauncherPassword, RoundTripAndRefusals) {
    std::string dir = fresh_temp_dir("pass");
    std::string save = dir + "/save.bin";
    QuiHostDesc d{};
    d.password_save_path = save.c_str();
    d.password_record_offset = 100;
    auto m = model_with(d);
    // Spaces, tabs, line ends and dashes are dropped from pasted text, and the digits are
    // regrouped in fours.
    qui_password_save(m.get(), " 1234-5678\r\n\t1234");
    EXPECT_STREQ(m->password, "1234-5678-1234");
    std::string bytes = slurp(save);
    // The host gave no file size, so a new save file is made with 2048 bytes.
    ASSERT_EQ(bytes.size(), 2048u);
    // The record starts at 100 with an eight-byte mark, its zero included. Byte 108 follows, and
    // the check byte at 121 leaves room for the twelve digits in between.
    EXPECT_EQ(bytes.substr(100, 8), std::string("BKXPASS\0", 8));
    EXPECT_EQ(bytes[108], 1);
    const unsigned char digits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
    // The check byte repeated here step by step: start at 90, multiply by 33, mix in the digit,
    // keep the low eight bits. The first digit gives 90 * 33 = 2970, low byte 154, and 154 ^ 1 =
    // 155.
    unsigned x = 90;
    for (unsigned char dg : digits) x = ((x * 33) ^ dg) & 0xFF;
    EXPECT_EQ((unsigned char)bytes[121], qui_password_check(digits));
    EXPECT_EQ(qui_password_check(digits), (unsigned char)x);
    const unsigned char ones[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(qui_password_check(ones), 0x1A);  // computed apart from the code

    // A digit 9, eleven digits, thirteen digits and a letter are all refused. Neither the file nor
    // the password shown may change.
    for (const char* bad : {"1234-5678-1239", "1234-5678-123", "1234-5678-12341", "1234-5678-123a"}) {
        qui_password_save(m.get(), bad);
        EXPECT_EQ(slurp(save), bytes) << bad;
        EXPECT_STREQ(m->password, "1234-5678-1234") << bad;
    }

    // A damaged check byte is not shown.
    bytes[121] ^= 1;
    put_file(save, Bytes(bytes.begin(), bytes.end()));
    qui_password_load(m.get());
    EXPECT_STREQ(m->password, "");

    // A record past a larger file's end extends it in 256-byte pieces.
    QuiHostDesc big{};
    std::string save2 = dir + "/save2.bin";
    big.password_save_path = save2.c_str();
    big.password_file_size = 100;
    // The record is 8 + 1 + 12 + 1 = 22 bytes long and ends at 322, past the 100-byte file, so the
    // size goes up to the next multiple of 256, which is 512.
    big.password_record_offset = 300;
    auto m2 = model_with(big);
    // Digits typed without dashes are accepted and shown with them.
    qui_password_save(m2.get(), "888888888888");
    EXPECT_EQ(slurp(save2).size(), 512u);
    EXPECT_STREQ(m2->password, "8888-8888-8888");
}

// ---- rom.cfg ----

TEST(LauncherRomCfg, StoresOnlyVerifiedImages) {
    std::string dir = fresh_temp_dir("romcfg");
    // The override is not tied to a model, so it would carry over into later tests if the last
    // line did not set it again.
    qui_exe_dir_override((dir + "/exe").c_str());
    Bytes file = pattern(4096, 2);
    put_file(dir + "/g.nes", file);
    uint8_t good[32], bad[32];
    qui_sha256(file.data(), file.size(), good);
    memset(bad, 1, 32);
    std::string cfg = dir + "/rom.cfg";
    QuiHostDesc d{};
    d.rom_cfg_path = cfg.c_str();
    d.expected_sha256 = &bad;
    d.sha256_count = 1;
    auto m = model_with(d);
    qui_game_select(m.get(), (dir + "/g.nes").c_str());
    qui_rom_cfg_store(m.get());
    // The listed digest does not match, so not even an empty file is made.
    EXPECT_FALSE(fs::exists(cfg));

    m->desc.expected_sha256 = &good;
    // The match is worked out when a game is selected, so a new digest list takes effect only
    // after choosing the game again.
    qui_game_select(m.get(), (dir + "/g.nes").c_str());
    qui_rom_cfg_store(m.get());
    EXPECT_EQ(slurp(cfg), dir + "/g.nes\n");

    // No digest listed: any image that opens.
    QuiHostDesc none{};
    none.rom_cfg_path = cfg.c_str();
    auto m2 = model_with(none);
    put_file(dir + "/h.nes", pattern(10, 1));
    qui_game_select(m2.get(), (dir + "/h.nes").c_str());
    qui_rom_cfg_store(m2.get());
    // The new path replaces the earlier line instead of being added after it.
    EXPECT_EQ(slurp(cfg), dir + "/h.nes\n");
    qui_exe_dir_override(fs::current_path().c_str());  // the work folder again
}

}  // namespace
