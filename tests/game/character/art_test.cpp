// Ironrook's art sheet: the committed images are what make_art.py draws,
// the loader's record on them, each failure message (the later checks on
// generator variants through the CRC variant), and the sheet digest.
#include "game/character/art.h"
#include "game/character/rook.h"
#include "game/crc32.h"
#include "support/fixtures.h"
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. An unreadable file
// is recorded as a failure and the test goes on with whatever bytes were read.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(read_file(path, &bytes)) << path;
    return bytes;
}
std::vector<uint8_t> generated(const std::string& variant, const char* which) {
    return file_bytes(std::string(CYC_ART_TEST_GEN) + "/" + variant + "_" + which + ".png");
}
std::vector<uint8_t> builtin_sheet() {
    return std::vector<uint8_t>(character_sheet_png, character_sheet_png + character_sheet_png_size);
}
std::vector<uint8_t> builtin_small() {
    return std::vector<uint8_t>(character_small_png, character_small_png + character_small_png_size);
}

// The result of one load. The record is kept on the heap because its 32 x 32 poses make it large
// for the stack.
struct Loaded {
    bool ok;
    std::string message;
    std::unique_ptr<CharacterArt> art;
};

Loaded load(const std::vector<uint8_t>& sheet, const std::vector<uint8_t>& small, bool own_crc) {
    Loaded r{false, "", std::make_unique<CharacterArt>()};
    // The 0x5A fill lets all_zero prove that a failed load cleared the record, and not that it was
    // zero to begin with.
    memset(r.art.get(), 0x5A, sizeof(CharacterArt));
    // Starts with text in it so that an empty message after a good load shows that the loader
    // cleared it.
    char message[64] = "stale";
    // With own_crc the sheet's own CRC is passed as the expected one. The revision check then
    // passes for any sheet, and the checks behind it can be reached.
    r.ok = own_crc ? character_art_load_sheet_crc(r.art.get(), sheet.data(), sheet.size(), small.data(), small.size(),
                                                  message, sizeof message, bk1_crc32(sheet.data(), sheet.size()))
                   : character_art_load_sheet(r.art.get(), sheet.data(), sheet.size(), small.data(), small.size(),
                                              message, sizeof message);
    r.message = message;
    return r;
}

// Looks at the raw bytes, padding included, so the loader has to clear the whole record and not
// just its fields one by one.
bool all_zero(const CharacterArt& art) {
    const uint8_t* p = (const uint8_t*)&art;
    for (size_t i = 0; i < sizeof art; i++)
        if (p[i]) return false;
    return true;
}

}  // namespace

TEST(CharacterArt, CommittedImagesAreWhatTheScriptDraws) {
    EXPECT_EQ(generated("default", "sheet"), builtin_sheet());
    EXPECT_EQ(generated("default", "small"), builtin_small());
    EXPECT_EQ(file_bytes(std::string(CYC_ART_SOURCE_DIR) + "/sheet.png"), builtin_sheet());
    EXPECT_EQ(character_sheet_png_size, (size_t)CHARACTER_SHEET_BYTES);
    EXPECT_EQ(character_small_png_size, (size_t)CHARACTER_SMALL_BYTES);
    EXPECT_EQ(bk1_crc32(character_sheet_png, character_sheet_png_size), kCharacterSheetCrc32);
}

TEST(CharacterArt, BuildsTheRecordFromTheBuiltInImages) {
    Loaded r = load(builtin_sheet(), builtin_small(), false);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, "");
    const CharacterArt& a = *r.art;
    // Each colour must be fully opaque and differ from those before it, so no palette entry is
    // wasted on a repeat.
    for (int i = 0; i < CHARACTER_COLOURS; i++) {
        EXPECT_EQ(a.colours[i] >> 24, 0xFFu) << i;
        for (int k = 0; k < i; k++) EXPECT_NE(a.colours[i], a.colours[k]);
    }
    // First appearance in pose 0's 8 x 8 block scan: the head's outline and
    // face in the first block, before the antenna tip in the second.
    EXPECT_EQ(a.colours[0], 0xFF181628u);
    EXPECT_EQ(a.colours[1], 0xFF88B0F8u);
    // anchor_y is a byte that wraps below zero: for pose 0, 1 - 32 + 11 = -20 is stored as 236,
    // and for pose 27, 0 - 29 + 11 = -18 as 238.
    struct Header {
        int pose, width, height, anchor_x, anchor_y;
    } headers[] = {
        {0, 24, 32, 12, (uint8_t)(1 - 32 + 11)}, {9, 32, 32, 20, (uint8_t)(8 - 32 + 11)},
        {15, 26, 29, 13, (uint8_t)(6 - 29 + 11)}, {21, 6, 32, 3, (uint8_t)(0 - 32 + 11)},
        {27, 32, 29, 17, (uint8_t)(0 - 29 + 11)},
    };
    for (const Header& h : headers) {
        SCOPED_TRACE(h.pose);
        const CharacterPose& p = a.poses[h.pose];
        EXPECT_EQ(p.width, h.width);
        EXPECT_EQ(p.height, h.height);
        EXPECT_EQ(p.anchor_x, h.anchor_x);
        EXPECT_EQ(p.anchor_y, h.anchor_y);
    }
    int opaque = 0;
    for (const CharacterPose& p : a.poses)
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                ASSERT_LE(p.pixels[y][x], 6);
                // Pixels outside a pose's width and height must be 0, the transparent value, so
                // going over the full 32 x 32 square shows nothing extra.
                if (y >= p.height || x >= p.width) {
                    ASSERT_EQ(p.pixels[y][x], 0);
                }
                opaque += p.pixels[y][x] != 0;
            }
    // A blank sheet would pass the range and border checks above; this total rules it out.
    EXPECT_GT(opaque, 5000);
    // Poses 1-3 take their rows from 20 down from pose 0 (the sheet has a
    // stray seventh colour there).
    for (int pose = 1; pose <= 3; pose++)
        for (int y = 20; y < 32; y++) EXPECT_EQ(memcmp(a.poses[pose].pixels[y], a.poses[0].pixels[y], 32), 0);
    // Poses 13 and 14 must be the same picture over all 32 x 32 = 1024 bytes.
    EXPECT_EQ(memcmp(a.poses[13].pixels, a.poses[14].pixels, 1024), 0);
    EXPECT_NE(a.poses[15].pixels[10][13], 0) << "the small image maps to the palette";
    // The portrait holds 32-bit colours and not palette indices: the corner is fully transparent,
    // and the second value equals colours[1].
    EXPECT_EQ(a.portrait[0][0], 0u);
    EXPECT_EQ(a.portrait[8][8], 0xFF88B0F8u);
}

TEST(CharacterArt, FailureMessages) {
    std::vector<uint8_t> sheet = builtin_sheet(), small = builtin_small();
    const std::string kMissing = "Missing or unsupported character art";
    char message[64];
    CharacterArt* none = nullptr;
    // Even with no record to fill, the loader must still write the message.
    EXPECT_FALSE(character_art_load_sheet(none, sheet.data(), sheet.size(), small.data(), small.size(), message,
                                          sizeof message));
    EXPECT_EQ(std::string(message), kMissing);
    // One byte less than the fixed size is enough to be refused, with the same message as missing
    // art.
    std::vector<uint8_t> short_sheet(sheet.begin(), sheet.end() - 1);
    Loaded r = load(short_sheet, small, false);
    EXPECT_EQ(r.message, kMissing);
    EXPECT_TRUE(all_zero(*r.art));
    auto art = std::make_unique<CharacterArt>();
    // 2147483648 is one more than a signed 32-bit int can hold. The size must be refused before
    // any data is read, since the real buffer is far shorter.
    EXPECT_FALSE(character_art_load_sheet(art.get(), sheet.data(), sheet.size(), small.data(), 2147483648u, message,
                                          sizeof message));
    EXPECT_EQ(std::string(message), kMissing);

    // A changed byte fails the revision check before decoding: the broken
    // signature would otherwise be a decoding failure.
    std::vector<uint8_t> changed = sheet;
    // Byte 1 is the P of the PNG signature; flipping 0x20 turns 0x50 into 0x70, a lower case p.
    changed[1] ^= 0x20;
    r = load(changed, small, false);
    EXPECT_EQ(r.message, "Unsupported character sheet revision");
    EXPECT_TRUE(all_zero(*r.art));
    // With its own CRC the same sheet gets past the revision check and fails in decoding, which
    // reports the dimensions message.
    r = load(changed, small, true);
    EXPECT_EQ(r.message, "Invalid character art dimensions");

    struct Case {
        const char* variant;
        bool ok;
        const char* message;
    } cases[] = {
        {"five-colours", false, "Unsupported character art palette"},
        {"narrow", false, "Invalid character art dimensions"},
        {"small-near", true, ""},
        {"small-far", false, "Unsupported character art palette"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        std::vector<uint8_t> vs = generated(c.variant, "sheet"), vm = generated(c.variant, "small");
        // A variant of another length would stop at the size check with the missing art message
        // and never reach the check it was made for.
        ASSERT_EQ(vs.size(), (size_t)CHARACTER_SHEET_BYTES);
        r = load(vs, vm, true);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.message, c.message);
        // Only failed loads must leave the record zero; small-near succeeds and fills it.
        if (!c.ok) {
            EXPECT_TRUE(all_zero(*r.art));
        }
    }
}

TEST(CharacterArt, SheetDigestMatchesPythonHashlib) {
    std::ifstream f(std::string(CYC_ART_TEST_GEN) + "/sheet_digest.txt");
    std::string want;
    f >> want;
    // A missing digest file leaves the string empty and is caught here.
    ASSERT_EQ(want.size(), 64u);
    uint8_t d[32];
    bk1_rook_sheet_digest(d);
    char hex[65];
    // Each call writes two digits and a terminator that the next call overwrites. The last
    // terminator lands in hex[64], which is why the buffer holds 65.
    for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    EXPECT_EQ(std::string(hex), want);
}
