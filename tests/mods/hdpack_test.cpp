// HD pack preparation: the asset walk and its limits, links, the
// fingerprint, and IPS patches of the stock image.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "mods/archive.h"
#include "mods/catalog.h"
#include "mods/hdpack.h"
#include "support/mods/mods_root.h"
#include "support/mods/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// The IPS failures provoked here all give this one text, whether the magic, a record or the bytes
// after EOF are at fault, so the case names tell them apart.
const char* const kIpsFail = "Invalid or incompatible HD pack IPS patch";

// SetUp leaves an open catalog and a plan that names the HD pack plugin. The tests then change
// files on disk, the plan or the catalog and call prepare again.
struct HdPack : ::testing::Test {
    ModsRoot r;
    ModCatalog c;
    ModPlan plan;
    fs::path pack;

    void SetUp() override { add_package(""); }
    // Package p with feature hd whose pack lives in folder "pack".
    void add_package(const std::string& extra) {
        r.add("p", "1", feature_table("hd") + "[[hd_pack]]\nfeature = \"hd\"\ndirectory = \"pack\"\n" + extra);
        pack = r.root / "packages" / "p" / "1" / "pack";
        fs::create_directories(pack);
        write_text(pack / "hires.txt", "<ver>106\n");
        // A fatal failure here happens inside SetUp, so googletest skips the test body instead of
        // running it on a catalog that did not open.
        ASSERT_EQ(r.open(c), "ok");
        // The plan is filled in by hand, so no feature has to be enabled or resolved first.
        plan.plugins = {ModPlanPlugin{kModHdPackPlugin, "p", "hd", nullptr}};
    }
    // Folds the result flag and the message into one string, so a test compares a single value. An
    // empty stock path stands for no stock ROM, which is enough while the pack declares no patch.
    std::string prepare(const std::string& stock = "") {
        std::string error;
        return mod_hdpack_prepare(c, plan, stock, &error) ? "ok" : error;
    }
    std::string fingerprint() {
        EXPECT_EQ(prepare(), "ok");
        // The fingerprint is 20 raw bytes that may include zeros, so the length is passed
        // explicitly. The copy also outlives the next prepare.
        return std::string((const char*)c.hd_pack_prepared.view.fingerprint, 20);
    }
};

// The tail goes after EOF, where a patch may carry a three-byte image size.
Bytes ips(std::initializer_list<Bytes> records, const Bytes& tail = {}) {
    Bytes p = bytes_of("PATCH");
    for (const Bytes& rec : records) p.insert(p.end(), rec.begin(), rec.end());
    Bytes eof = bytes_of("EOF");
    p.insert(p.end(), eof.begin(), eof.end());
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
}

// Writes a 3-byte offset and a 2-byte size, both high byte first, then the data: record(528,
// {0xAA, 0xBB}) gives 00 02 10 00 02 AA BB. The data must not be empty, because size 0 marks a
// run.
Bytes record(uint32_t offset, Bytes data) {
    Bytes r = {(uint8_t)(offset >> 16), (uint8_t)(offset >> 8), (uint8_t)offset, (uint8_t)(data.size() >> 8),
               (uint8_t)data.size()};
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

// The two zero bytes in the size field mark a run; its real length and the fill value follow, so
// run(20, 4, 9) gives 00 00 14 00 00 00 04 09.
Bytes run(uint32_t offset, uint16_t length, uint8_t value) {
    return {(uint8_t)(offset >> 16), (uint8_t)(offset >> 8), (uint8_t)offset, 0, 0, (uint8_t)(length >> 8),
            (uint8_t)length, value};
}

}  // namespace

TEST_F(HdPack, NothingToPrepareWithoutThePlugin) {
    plan.plugins.clear();
    EXPECT_EQ(prepare(), "ok");
    EXPECT_TRUE(c.hd_pack_key.empty());
    EXPECT_EQ(c.hd_pack_prepared.view.directory, nullptr);
}

TEST_F(HdPack, PreparedRecord) {
    write_text(pack / "img" / "a.png", "A");
    EXPECT_EQ(prepare(), "ok");
    EXPECT_EQ(c.hd_pack_key, "p:1:hd");
    EXPECT_EQ(std::string(c.hd_pack_prepared.view.directory), pack.string());
    EXPECT_EQ(c.hd_pack_prepared.view.rom, nullptr);
    EXPECT_EQ(c.hd_pack_prepared.view.rom_size, 0u);
}

TEST_F(HdPack, FolderMustHoldHiresTxt) {
    fs::remove(pack / "hires.txt");
    EXPECT_EQ(prepare(), "HD pack directory must contain hires.txt");
    // A directory with the right name does not count; hires.txt has to be a file.
    fs::create_directory(pack / "hires.txt");
    EXPECT_EQ(prepare(), "HD pack directory must contain hires.txt");
}

TEST_F(HdPack, LinksAreRefused) {
    fs::path outside = r.root / "outside";
    fs::create_directories(outside);
    write_text(outside / "secret.png", "S");
    // The link's target is an ordinary file, so a check that followed links would accept it.
    fs::create_symlink(outside / "secret.png", pack / "link.png");
    EXPECT_EQ(prepare(), "HD pack assets must be ordinary files and directories");
    // The first link has to go, or the next refusal could still come from it.
    fs::remove(pack / "link.png");
    fs::create_directory_symlink(outside, pack / "sub");
    EXPECT_EQ(prepare(), "HD pack assets must be ordinary files and directories") << "not followed out of the pack";
    fs::remove(pack / "sub");
    // A link on the way to the folder itself.
    fs::rename(pack, r.root / "real");
    // The folder behind this link still holds hires.txt, so only the check of the path itself can
    // refuse it.
    fs::create_directory_symlink(r.root / "real", pack);
    EXPECT_EQ(prepare(), "HD pack asset is missing or is a link: pack");
}

TEST_F(HdPack, FileCountLimit) {
    // Counting starts at 1 because the hires.txt from SetUp takes one of the places.
    for (size_t i = 1; i < kModHdPackMaxFiles; i++) write_text(pack / ("f" + std::to_string(i)), "");
    EXPECT_EQ(prepare(), "ok") << "4096 files with hires.txt";
    write_text(pack / "one-more", "");
    EXPECT_EQ(prepare(), "HD pack exceeds package asset limits");
}

TEST_F(HdPack, FingerprintFollowsNamesContentAndTarget) {
    write_text(pack / "a.png", "A");
    std::string base = fingerprint();
    // An unchanged pack has to give the same value twice, or the inequalities below would prove
    // nothing.
    EXPECT_EQ(fingerprint(), base);
    fs::rename(pack / "a.png", pack / "b.png");
    std::string renamed = fingerprint();
    EXPECT_NE(renamed, base);
    write_text(pack / "b.png", "B");
    EXPECT_NE(fingerprint(), renamed);
    // Puts the renamed pack's content back, so the target CRC is the only difference from that
    // fingerprint.
    write_text(pack / "b.png", "A");
    c.target_crc32 = "ffffffff";
    EXPECT_NE(fingerprint(), renamed);
}

TEST(HdPackIps, Records) {
    const Bytes rom(64, 0);
    // The image covers offsets 0 to 63, so record(63, {1}) fits while record(63, {1, 2}) would
    // also write byte 64. A size after EOF has to equal the image size: 0, 0, 64 passes and 0, 0,
    // 65 does not.
    struct Case {
        const char* name;
        Bytes patch;
        // The lowest offset a patch may write: 16 behind the header, or 16 + 512 = 528 behind a
        // trainer.
        size_t min_offset;
        bool ok;
    } cases[] = {
        {"one record", ips({record(16, {1, 2})}), 16, true},
        {"run", ips({run(20, 4, 9)}), 16, true},
        {"last byte", ips({record(63, {1})}), 16, true},
        {"past the end", ips({record(63, {1, 2})}), 16, false},
        {"into the header", ips({record(15, {1})}), 16, false},
        {"into the trainer", ips({record(527, {1})}), 528, false},
        {"run of length 0", ips({run(20, 0, 9)}), 16, false},
        {"truncated data", Bytes{'P', 'A', 'T', 'C', 'H', 0, 0, 16, 0, 4, 1}, 16, false},
        {"no EOF", Bytes{'P', 'A', 'T', 'C', 'H', 0, 0, 16, 0, 1, 1}, 16, false},
        {"bad magic", Bytes{'P', 'A', 'T', 'C', 'X', 'E', 'O', 'F'}, 16, false},
        {"EOF and own size", ips({record(16, {1})}, {0, 0, 64}), 16, true},
        {"EOF and other size", ips({record(16, {1})}, {0, 0, 65}), 16, false},
        {"EOF and junk", ips({}, {1}), 16, false},
    };
    for (const Case& k : cases) {
        Bytes image = rom;
        // Grows the image so that offset 527 lies inside it and only the lower limit can refuse
        // the trainer case.
        if (k.min_offset > image.size()) image.resize(600, 0);
        std::string error;
        EXPECT_EQ(mod_hdpack_ips_apply(k.patch, &image, k.min_offset, &error), k.ok) << k.name;
        EXPECT_EQ(error, k.ok ? "" : kIpsFail) << k.name;
    }
    Bytes image = rom;
    ASSERT_TRUE(mod_hdpack_ips_apply(ips({record(16, {1, 2}), run(20, 3, 9)}), &image, 16, nullptr));
    // Bytes 18, 19 and 23 stay 0, which shows that neither the record nor the run writes past its
    // length.
    EXPECT_EQ(Bytes(image.begin() + 16, image.begin() + 24), (Bytes{1, 2, 0, 0, 9, 9, 9, 0}));
}

TEST_F(HdPack, PatchedStockRomWithTrainer) {
    Bytes stock(16 + 512 + 32, 0);
    memcpy(stock.data(), "NES\x1A", 4);
    // Bit 2 of this iNES header byte announces the 512-byte trainer, which moves the first ROM
    // byte from 16 to 528.
    stock[6] = 4;  // trainer
    write_bytes(r.root / "stock.nes", stock);
    Bytes patch = ips({record(528, {0xAA, 0xBB})});
    Bytes patched = stock;
    patched[528] = 0xAA;
    patched[529] = 0xBB;
    char crc[9];
    // The CRC starts right behind the header and so includes the trainer, although the prepared
    // ROM leaves the trainer out.
    snprintf(crc, sizeof crc, "%08x", mod_crc32(patched.data() + 16, patched.size() - 16));
    write_bytes(r.root / "packages" / "p" / "1" / "fix.ips", patch);
    r.add("p", "1", feature_table("hd") + "[[hd_pack]]\nfeature = \"hd\"\ndirectory = \"pack\"\npatch = \"fix.ips\"\n" +
                        "patched_rom_crc32 = \"" + crc + "\"\n");
    ASSERT_EQ(r.open(c), "ok");
    // The pack now declares a patch, so an empty stock path is no longer accepted.
    EXPECT_EQ(prepare(), "HD pack patch requires the verified stock iNES ROM");
    ASSERT_EQ(prepare((r.root / "stock.nes").string()), "ok");
    ASSERT_EQ(c.hd_pack_prepared.view.rom_size, 32u) << "without header and trainer";
    EXPECT_EQ(c.hd_pack_prepared.view.rom[0], 0xAA);

    write_bytes(r.root / "packages" / "p" / "1" / "fix.ips", ips({record(16, {1})}));
    EXPECT_EQ(prepare((r.root / "stock.nes").string()), kIpsFail) << "the trainer cannot be patched";
    // Offset 529 is allowed, so the patch applies and only the CRC of the result gives it away.
    // The patch file is read anew on each prepare, without reopening the catalog.
    write_bytes(r.root / "packages" / "p" / "1" / "fix.ips", ips({record(529, {1})}));
    EXPECT_EQ(prepare((r.root / "stock.nes").string()), "HD pack patched ROM does not match its declared CRC32");
}
