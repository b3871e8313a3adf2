// Sequel ROM donor on the assembled stand-in image (tests/asm/donor_fixture.s):
// header and revision checks, keeping the first image, both extractions with
// every check broken in turn, and finding the image through --bk4-rom or a
// mod resource.
#include "game/backport/donor.h"
#include "donor_fixture_crc.h"
#include "machine/cart.h"
#include "mods/api.h"
#include "support/mods/mods_root.h"
#include "mods/sha1.h"
#include "support/mods/zip_builder.h"
#include "support/fixtures.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns the whole file, so PRG offset n sits at index 16 + n.
std::vector<uint8_t> fixture() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(read_file(asm_image_path("donor_fixture"), &bytes));
    EXPECT_EQ(bytes.size(), 16u + BK4_PRG_SIZE);
    return bytes;
}

// PRG offset of a page-6 pointer from the fixture's tables (low, high at +$200
// for frames, +$100 for sequences).
uint32_t page6_target(const std::vector<uint8_t>& image, uint32_t low_at, uint32_t high_at) {
    // Page 6 is the 16 KiB at PRG offset $18000, seen by the CPU at $8000. A pointer of $9000
    // therefore means offset $19000.
    const uint8_t* prg = image.data() + 16;
    uint32_t address = prg[0x18000 + low_at - 0x8000] | prg[0x18000 + high_at - 0x8000] << 8;
    return 0x18000 + address - 0x8000;
}
uint32_t frame_at(const std::vector<uint8_t>& image, int n) { return page6_target(image, 0xB800 + n, 0xBA00 + n); }
uint32_t sequence_at(const std::vector<uint8_t>& image, int s) { return page6_target(image, 0xBE00 + s, 0xBF00 + s); }

std::string load_message(const std::string& path) {
    // Filled beforehand, so a failed load that leaves the buffer untouched shows up as "stale".
    char message[160] = "stale";
    EXPECT_FALSE(bk4_donor_load(path.c_str(), message, sizeof message));
    return message;
}

class Donor : public ::testing::Test {
protected:
    void SetUp() override {
        // The donor state is shared by the whole process and a load keeps an image already held,
        // so it has to be emptied before a test can load its own.
        bk4_donor_install_for_test(nullptr);
        // Set again for each test because some tests change the expected CRC.
        bk4_donor_set_expected_crc_for_test(true, BK4_FIXTURE_PRG_CRC32);
        bk4_donor_set_rom_path(nullptr);
        dir_ = fresh_temp_dir("game_donor");
        image_ = fixture();
    }
    void TearDown() override {
        bk4_donor_install_for_test(nullptr);
        bk4_donor_set_rom_path(nullptr);
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = dir_ + "/" + name;
        EXPECT_TRUE(write_bytes(path, bytes));
        return path;
    }
    std::string dir_;
    std::vector<uint8_t> image_;
};

}  // namespace

TEST_F(Donor, RefusesHeadersBeforeReadingThePayload) {
    const std::string kHeader = "that is not an iNES Boltrunner 4 (512 KiB PRG, CHR-RAM) image";
    struct Case {
        const char* name;
        // Index of the changed byte in the file, or -1 to change none.
        int at;
        uint8_t value;
        // 0 keeps the full length. The last case cuts one byte from the payload: its header
        // passes, so it fails with the read error instead of the header message.
        size_t keep;  // bytes of the file kept
        std::string message;
    } cases[] = {
        {"trainer", 6, 0x44, 0, kHeader},
        {"chr rom", 5, 1, 0, kHeader},
        {"31 units", 4, 31, 0, kHeader},
        {"no $1A", 3, 0x00, 0, kHeader},
        {"short header", -1, 0, 10, kHeader},
        {"short payload", -1, 0, 16 + BK4_PRG_SIZE - 1, "cannot read the Boltrunner 4 ROM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = image_;
        if (c.at >= 0) bytes[c.at] = c.value;
        if (c.keep) bytes.resize(c.keep);
        EXPECT_EQ(load_message(write("bad.nes", bytes)), c.message);
        EXPECT_EQ(bk4_donor_image(), nullptr);
    }
    EXPECT_EQ(load_message(""), "Select your Boltrunner 4 (USA) ROM in Mods");
    // Much shorter than the messages, so the null path is also tried with a buffer that cannot
    // hold a full text.
    char message[8] = "x";
    EXPECT_FALSE(bk4_donor_load(nullptr, message, sizeof message));
    EXPECT_EQ(load_message(dir_ + "/missing.nes"), "cannot open the Boltrunner 4 ROM");
}

TEST_F(Donor, OneChangedByteIsTheWrongRevision) {
    std::vector<uint8_t> bytes = image_;
    // One bit in the middle of the PRG: header and size still pass, and the CRC alone gives the
    // image away. The message shows the CRC that was expected, not the one found.
    bytes[16 + 0x40000] ^= 1;
    char expected[96];
    snprintf(expected, sizeof expected, "that is not the Boltrunner 4 (USA) revision (payload CRC32 %08X)",
             (unsigned)BK4_FIXTURE_PRG_CRC32);
    EXPECT_EQ(load_message(write("changed.nes", bytes)), expected);
    // Without a build CRC every image is refused, and the message says why.
    bk4_donor_set_expected_crc_for_test(false, 0);
    EXPECT_EQ(load_message(write("good.nes", image_)),
              "this build has no Boltrunner 4 (USA) CRC32 to check against; rebuild it with "
              "-DBK4_PRG_CRC32=<the CRC32 of its PRG ROM>");
    EXPECT_EQ(bk4_donor_image(), nullptr);
}

TEST_F(Donor, KeepsTheFirstImage) {
    std::string path = write("good.nes", image_);
    char message[160];
    ASSERT_TRUE(bk4_donor_load(path.c_str(), message, sizeof message)) << message;
    EXPECT_STREQ(message, "");
    const uint8_t* first = bk4_donor_image();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(memcmp(first, image_.data() + 16, BK4_PRG_SIZE), 0);
    // A second load succeeds but keeps the same pointer, so code that already holds the image
    // address stays valid.
    ASSERT_TRUE(bk4_donor_load(path.c_str(), message, sizeof message));
    EXPECT_EQ(bk4_donor_image(), first);
    // Reads outside the PRG, on either side, give 0 instead of touching memory.
    EXPECT_EQ(bk4_donor_byte(BK4_PRG_SIZE - 1), image_.back());
    EXPECT_EQ(bk4_donor_byte(BK4_PRG_SIZE), 0);
    EXPECT_EQ(bk4_donor_byte(-1), 0);
}

TEST_F(Donor, ExtractsTheFixturesArt) {
    DonorChargeArt art;
    DonorSlideArt slide;
    EXPECT_FALSE(donor_art_extract(&art)) << "no image held";
    EXPECT_FALSE(bk1_slide_extract(&slide));
    // Installs from the PRG itself, so the 16-byte header is skipped here.
    bk4_donor_install_for_test(image_.data() + 16);
    ASSERT_TRUE(donor_art_extract(&art));
    const uint8_t* prg = image_.data() + 16;
    // Entry n is frame $31 + n, which is why sequences name frames $31 to $37.
    const int counts[7] = {3, 4, 5, 5, 6, 7, 7};
    for (int n = 0; n < 7; n++) EXPECT_EQ(art.frames[n].count, counts[n]) << n;
    EXPECT_EQ(art.frames[1].tile[0], 0x65);
    EXPECT_EQ(art.frames[1].tile[3], 0x66);
    EXPECT_EQ(art.frames[0].x[0][0], -8);
    EXPECT_EQ(art.frames[0].x[1][1], -8);
    EXPECT_EQ(art.frames[0].y[0][2], -8);
    EXPECT_EQ(art.sequences[0].last, 5);
    EXPECT_EQ(art.sequences[1].frame[0], 0x37);
    EXPECT_EQ(art.sequences[2].frame[3], 0x35);
    // A pattern is 16 bytes, so tile $65 starts at 16 * $65 from the start of the PRG.
    EXPECT_EQ(memcmp(art.patterns[0], prg + 16 * 0x65, 16), 0);
    EXPECT_EQ(memcmp(art.patterns[5], prg + 16 * 0x49, 16), 0);
    EXPECT_EQ(memcmp(art.colours, prg + 0x7926D, 48), 0);
    EXPECT_EQ(memcmp(art.constants, prg + 0x748C3, 6), 0);
    EXPECT_EQ(memcmp(art.palettes, prg + 0x7C853, 8), 0);

    ASSERT_TRUE(bk1_slide_extract(&slide));
    EXPECT_EQ(slide.frames[0].count, 12);
    EXPECT_EQ(slide.frames[1].count, 8);
    EXPECT_EQ(slide.frames[2].count, 10);
    EXPECT_EQ(memcmp(slide.frames[0].sprites[11].pattern, prg + 16 * (0x10 + 11), 16), 0);
    EXPECT_EQ(slide.frames[0].sprites[11].y[0], 24);
    // Palette 3 with the horizontal flip bit of an NES sprite attribute.
    EXPECT_EQ(slide.frames[0].sprites[11].attr, 3 | 0x40);
    EXPECT_EQ(memcmp(slide.dust[2], prg + 16 * 0x79, 16), 0);
    EXPECT_EQ(slide.reserved, 0);
}

TEST_F(Donor, EachBrokenCheckFailsItsExtraction) {
    const std::vector<uint8_t>& im = image_;
    struct Case {
        const char* name;
        // Offset into the PRG, without the file header.
        uint32_t at;
        // The replacement byte. Frame counts are stored less one: frame $32 has 4 sprites, so
        // writing 4 makes it 5 and breaks the check, and 8 in frame $31 would mean nine sprites.
        uint8_t value;
        bool slide;  // which extraction must fail (the other is not checked)
    } cases[] = {
        {"colour block 0", 0x7926D, 14, false},
        {"colour block 1", 0x7927D, 45, false},
        {"colour block 2", 0x7928D, 16, false},
        {"sequence $20 length", sequence_at(im, 0x20), 0x84, false},
        {"sequence length above 7", sequence_at(im, 0x21), 0x88, false},
        {"sequence $20 delay", sequence_at(im, 0x20) + 1, 2, false},
        {"sequence $20 first frame", sequence_at(im, 0x20) + 2, 0x32, false},
        {"frame number out of range", sequence_at(im, 0x20) + 4, 0x38, false},
        {"frame number below range", sequence_at(im, 0x23) + 3, 0x30, false},
        {"sequence $23 length", sequence_at(im, 0x23), 1, false},
        {"sequence $21 first frame", sequence_at(im, 0x21) + 2, 0x33, false},
        {"constant 3", 0x748C6, 11, false},
        {"constant 5", 0x748C8, 4, false},
        {"frame $31 over 8 sprites", frame_at(im, 0x31), 8, false},
        {"frame $32 count", frame_at(im, 0x32), 4, false},
        {"frame $35 count", frame_at(im, 0x35), 4, false},
        {"frame $36 count", frame_at(im, 0x36), 5, false},
        {"frame $37 count", frame_at(im, 0x37), 5, false},
        {"slide frame $1B count", frame_at(im, 0x1B), 10, true},
        {"slide frame over 12 sprites", frame_at(im, 0x0D), 12, true},
        {"slide marker", 0x78185, 0x1B, true},
        {"palette byte 2", 0x7C855, 45, true},
        {"palette byte 6", 0x7C859, 47, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied anew for each case, so the faults do not add up.
        std::vector<uint8_t> prg(im.begin() + 16, im.end());
        prg[c.at] = c.value;
        // Unlike a load, this replaces the image held from the previous case.
        bk4_donor_install_for_test(prg.data());
        DonorChargeArt art;
        // A known fill, so that a partly written result can be told from an untouched one.
        memset(&art, 0xA5, sizeof art);
        DonorSlideArt slide;
        if (c.slide) {
            EXPECT_FALSE(bk1_slide_extract(&slide));
        } else {
            EXPECT_FALSE(donor_art_extract(&art));
            EXPECT_EQ(art.colours[0][0], 0xA5) << "the output is left alone on failure";
        }
    }
}

TEST_F(Donor, OpenReportsOnStandardError) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bk4_donor_open((dir_ + "/missing.nes").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "BK4 charged Volter: cannot open the Boltrunner 4 ROM\n");

    // An image of the expected revision whose artwork fails its checks.
    std::vector<uint8_t> bytes = image_;
    bytes[16 + 0x748C6] = 11;
    // The expected CRC is computed from the changed PRG, so the image passes the revision check
    // and fails on its artwork alone.
    bk4_donor_set_expected_crc_for_test(true, rom_crc32(0, bytes.data() + 16, BK4_PRG_SIZE));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bk4_donor_open(write("odd.nes", bytes).c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "BK4 charged Volter: invalid donor artwork/constants\n");
    EXPECT_FALSE(bk4_donor_art_usable());
    // The image stays held although the open failed: loading it and accepting its artwork are
    // separate steps.
    EXPECT_NE(bk4_donor_image(), nullptr);
}

TEST_F(Donor, ReadyTakesTheCommandLinePathFirst) {
    std::string path = write("bk4.nes", image_);
    // The longest accepted path has BK4_PATH_MAX characters and one more is refused. Setting a
    // path does not open the file, so a name that leads nowhere is still accepted.
    EXPECT_FALSE(bk4_donor_set_rom_path(std::string(BK4_PATH_MAX + 1, 'a').c_str()));
    EXPECT_TRUE(bk4_donor_set_rom_path(std::string(BK4_PATH_MAX, 'a').c_str()));
    ASSERT_TRUE(bk4_donor_set_rom_path(path.c_str()));
    // Finds the file, loads it and extracts the art in one call, so the charge art can be read
    // right after.
    EXPECT_TRUE(bk4_donor_ready("charge"));
    EXPECT_TRUE(bk4_donor_art_usable());
    EXPECT_EQ(bk4_donor_charge_art()->frames[1].count, 4);
}

TEST_F(Donor, ReadyFindsTheModResource) {
    ModsRoot r;
    std::string path = write("bk4.nes", image_);
    // The manifest describes the ROM by size and SHA-1. Both are taken over the whole file with
    // its header, because the format is raw.
    std::string rom = "[[external_rom]]\nfeature = \"charge\"\nid = \"bk4-usa\"\nlabel = \"Boltrunner 4\"\n"
                      "format = \"raw\"\nidentity = \"Boltrunner 4 (USA)\"\nsize = " +
                      std::to_string(image_.size()) + "\nnormalized_sha1 = \"" + mod_sha1_hex(image_) + "\"\n";
    r.add("bolt-runner-usa.backport.bk4", "1", feature_table("charge") + rom);
    // The state entry ties the package's resource id to a path on disk; the ids must match those
    // in the manifest.
    r.state("[[resource]]\npackage_id = \"bolt-runner-usa.backport.bk4\"\nid = \"bk4-usa\"\npath = \"" + path +
            "\"\n");
    ASSERT_EQ(mod_catalog_open(r.root.c_str(), kTestGame, kTestTarget), 1) << mod_catalog_last_error();
    // The refusal below may write to standard error, so the output is captured and thrown away.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bk4_donor_ready("slide")) << "no resource for that feature";
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(bk4_donor_ready("charge"));
    EXPECT_NE(bk4_donor_image(), nullptr);
    mod_catalog_get() = ModCatalog{};  // later tests run without mods
}
