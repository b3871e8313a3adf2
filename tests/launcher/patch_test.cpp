// Launcher ROM patch decoders (IPS, IPS32, BPS) and the blank memory card.
#include "launcher/digests.h"
#include "launcher/memcard.h"
#include "launcher/rom_patch.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Writes the low n bytes of v, most significant first, so be(b, 0x1234, 2) appends 12 34. Higher
// bits are dropped silently, so the caller must pass a value that fits.
void be(Bytes& b, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; i--) b.push_back((uint8_t)(v >> (8 * i)));
}
// The length field has two bytes, so data must hold 1 to 65535 bytes. A length of zero is how
// ips_run marks a run.
void ips_record(Bytes& p, int off_len, uint64_t at, const Bytes& data) {
    be(p, at, off_len);
    be(p, data.size(), 2);
    p.insert(p.end(), data.begin(), data.end());
}
void ips_run(Bytes& p, int off_len, uint64_t at, int count, uint8_t fill) {
    be(p, at, off_len);
    be(p, 0, 2);
    be(p, count, 2);
    p.push_back(fill);
}

struct Applied {
    bool ok;
    Bytes out;
};
// Copies the result into a vector and frees the decoder's buffer, so tests own no raw memory. A
// refusal leaves out empty and also checks that both output arguments were reset.
Applied apply_patch(const Bytes& src, const Bytes& patch) {
    // Deliberately bogus starting values: the null and zero checks below pass only if a refusal
    // really overwrites them.
    uint8_t* out = (uint8_t*)1;
    size_t n = 99;
    bool ok = qui_rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), &out, &n);
    Applied a;
    a.ok = ok;
    if (ok) {
        a.out.assign(out, out + n);
        free(out);
    } else {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(n, 0u);
    }
    return a;
}

// Sixteen bytes, each the hex digit of its own offset, so expected strings show where every byte
// came from.
const Bytes kSrc = text("0123456789abcdef");

TEST(LauncherIps, Cases) {
    Bytes eof = text("PATCHEOF");
    Applied a = apply_patch(kSrc, eof);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.out, kSrc);

    // Complete records without a terminator succeed.
    Bytes p = text("PATCH");
    ips_record(p, 3, 2, text("XY"));
    a = apply_patch(kSrc, p);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(std::string(a.out.begin(), a.out.end()), "01XY456789abcdef");

    // Growth past the end fills the gap with zeros.
    p = text("PATCH");
    ips_record(p, 3, 0x100, text("WXYZ"));
    p.insert(p.end(), {'E', 'O', 'F'});
    a = apply_patch({}, p);
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.out.size(), 0x104u);
    EXPECT_EQ(Bytes(a.out.begin(), a.out.begin() + 0x100), Bytes(0x100, 0));
    EXPECT_EQ(std::string(a.out.begin() + 0x100, a.out.end()), "WXYZ");

    // A run record.
    p = text("PATCH");
    // Offset 4 and count 3 replace bytes 4 to 6 and leave the 7 in place.
    ips_run(p, 3, 4, 3, '*');
    p.insert(p.end(), {'E', 'O', 'F'});
    a = apply_patch(kSrc, p);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(std::string(a.out.begin(), a.out.end()), "0123***789abcdef");

    // A record cut in its data fails.
    p = text("PATCH");
    ips_record(p, 3, 2, text("XYZW"));
    // The header still promises four bytes while two remain. At 12 bytes the patch is well over
    // the minimum length, so size alone does not explain the refusal.
    p.resize(p.size() - 2);
    EXPECT_FALSE(apply_patch(kSrc, p).ok);
    // So does one cut in its header.
    EXPECT_FALSE(apply_patch(kSrc, text("PATCH\x00\x01")).ok);

    EXPECT_FALSE(apply_patch(kSrc, text("PATCH")).ok);   // bare magic
    EXPECT_FALSE(apply_patch(kSrc, text("PATCHEO")).ok); // shorter than 8
    EXPECT_FALSE(apply_patch(kSrc, text("NOTAPATCH")).ok);

    // IPS32: 4-byte offsets and "EEOF".
    p = text("IPS32");
    // Offset 0x10 equals the source size, so the two bytes are appended with no gap.
    ips_record(p, 4, 0x10, text("++"));
    p.insert(p.end(), {'E', 'E', 'O', 'F'});
    a = apply_patch(kSrc, p);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(std::string(a.out.begin(), a.out.end()), "0123456789abcdef++");
}

// Outputs past 256 MiB are refused, however the patch asks for them.
TEST(LauncherIps, OversizedOutputRefused) {
    Bytes p = text("IPS32");
    ips_record(p, 4, 0xFFFFFFF0ull, text("x"));
    EXPECT_FALSE(apply_patch(kSrc, p).ok);
    p = text("IPS32");
    // The run starts below the limit but ends one byte past it (max - 2 + 3), so the check has to
    // include the count.
    ips_run(p, 4, QUI_PATCH_OUTPUT_MAX - 2, 3, 0);
    EXPECT_FALSE(apply_patch(kSrc, p).ok);
}

// ---- BPS: a tiny encoder ----

struct BpsBuilder {
    Bytes body;
    // The low two bits select the action and the rest hold the length minus one: four bytes give 3
    // << 2 | 0 = 12. A length of zero would wrap around, so n must be at least 1.
    void source_read(uint64_t n) { bps_put_number(body, (n - 1) << 2 | 0); }
    void target_read(const Bytes& d) {
        bps_put_number(body, (d.size() - 1) << 2 | 1);
        body.insert(body.end(), d.begin(), d.end());
    }
    // The offset is signed and relative to where the previous source copy ended. The first copy
    // counts from 0, so there it equals the absolute offset.
    void source_copy(uint64_t n, int64_t rel) {
        bps_put_number(body, (n - 1) << 2 | 2);
        bps_put_signed(body, rel);
    }
    void target_copy(uint64_t n, int64_t rel) {
        bps_put_number(body, (n - 1) << 2 | 3);
        bps_put_signed(body, rel);
    }
    // target_size_field lets a test declare a size that differs from the target's real one.
    Bytes build(const Bytes& src, const Bytes& target, uint64_t target_size_field = ~0ull) const {
        return bps_wrap(src, target, body, "met", target_size_field);
    }
};

// Target "0123" + "HELLO" + "cdef" (source copy from 12) + "efefef" (a
// target copy that overlaps what it writes).
Bytes kTarget = text("0123HELLOcdefefefef");
BpsBuilder all_actions() {
    BpsBuilder b;
    b.source_read(4);
    b.target_read(text("HELLO"));
    b.source_copy(4, 12);
    // Thirteen bytes exist by now and 11 and 12 hold "ef". The copy needs six, so from its third
    // byte on it reads what it has just written, which works only byte by byte, going forward.
    b.target_copy(6, 11);
    return b;
}

TEST(LauncherBps, AllFourActions) {
    Bytes p = all_actions().build(kSrc, kTarget);
    Applied a = apply_patch(kSrc, p);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(std::string(a.out.begin(), a.out.end()), "0123HELLOcdefefefef");
}

TEST(LauncherBps, Refusals) {
    Bytes good = all_actions().build(kSrc, kTarget);

    Bytes other_src = kSrc;
    other_src[0] ^= 1;
    EXPECT_FALSE(apply_patch(other_src, good).ok) << "wrong source";

    Bytes bad_crc = good;
    // The patch's own CRC comes last, so this damages the checksum and leaves the actions intact.
    bad_crc[bad_crc.size() - 1] ^= 0x55;
    EXPECT_FALSE(apply_patch(kSrc, bad_crc).ok) << "patch CRC";

    // Actions that want more target than declared: body overrun.
    BpsBuilder over = all_actions();
    over.target_read(text("!"));
    EXPECT_FALSE(apply_patch(kSrc, over.build(kSrc, kTarget)).ok) << "body past the target";

    // A literal run that reads past the body into the footer.
    BpsBuilder cut;
    // Written by hand because target_read always stores a matching length. This one announces 19
    // bytes and supplies three.
    bps_put_number(cut.body, (kTarget.size() - 1) << 2 | 1);
    cut.body.insert(cut.body.end(), {'0', '1', '2'});
    EXPECT_FALSE(apply_patch(kSrc, cut.build(kSrc, kTarget)).ok) << "literal past the body";

    // Body left over after the target is full.
    BpsBuilder extra = all_actions();
    extra.body.push_back(0x80);
    EXPECT_FALSE(apply_patch(kSrc, extra.build(kSrc, kTarget)).ok) << "body does not end at the footer";

    Bytes wrong_target = kTarget;
    // The length stays the same, so every action still fits and only the checksum of the finished
    // output differs.
    wrong_target[0] = 'X';
    EXPECT_FALSE(apply_patch(kSrc, all_actions().build(kSrc, wrong_target)).ok) << "target CRC";

    BpsBuilder back;
    back.target_copy(1, -1);  // nothing written yet to copy from
    EXPECT_FALSE(apply_patch(kSrc, back.build(kSrc, text("x"))).ok);

    BpsBuilder far;
    far.source_copy(4, 14);  // reads past the source end
    EXPECT_FALSE(apply_patch(kSrc, far.build(kSrc, text("ef??"))).ok);

    // A target far past 256 MiB is refused before any allocation.
    BpsBuilder huge;
    huge.source_read(1);
    EXPECT_FALSE(apply_patch(kSrc, huge.build(kSrc, text("0"), 1ull << 40)).ok);

    EXPECT_FALSE(apply_patch(kSrc, text("BPS1")).ok);
}

// ---- Memory card ----

TEST(LauncherMemcard, BlankLayout) {
    std::vector<uint8_t> card(QUI_PS1_MEMCARD_SIZE);
    qui_ps1_memcard_format(card.data());
    EXPECT_EQ(card[0], 'M');
    EXPECT_EQ(card[1], 'C');
    // The frame's checksum: 'M' ^ 'C' is 0x4D ^ 0x43 = 0x0E, the other bytes being zero.
    EXPECT_EQ(card[127], 0x0E);
    // Byte 8064 is 63 * 128, the last frame of the first block, which repeats the header frame.
    EXPECT_TRUE(std::equal(card.begin(), card.begin() + 128, card.begin() + 8064));
    // Frames 1 to 15 are the directory, 0xA0 marking a free entry; 16 to 35 are the broken sector
    // list, 0xFF marking an unused one. Each ends in the XOR of its first 127 bytes.
    for (int f = 1; f <= 35; f++) {
        const uint8_t* p = card.data() + f * 128;
        uint8_t x = 0;
        for (int i = 0; i < 127; i++) x ^= p[i];
        EXPECT_EQ(p[127], x) << "frame " << f;
        EXPECT_EQ(p[0], f <= 15 ? 0xA0 : 0xFF) << "frame " << f;
        EXPECT_EQ(p[8], 0xFF);
        EXPECT_EQ(p[9], 0xFF);
    }
    EXPECT_EQ(card[16 * 128 + 3], 0xFF);
    EXPECT_EQ(card[36 * 128], 0);
    EXPECT_EQ(card[64 * 128], 0xFF);  // save blocks are erased
    EXPECT_EQ(card.back(), 0xFF);
}

TEST(LauncherMemcard, CreateWritesAndRefuses) {
    std::string dir = fresh_temp_dir("memcard");
    std::string path = dir + "/card.mcd";
    ASSERT_EQ(qui_ps1_memcard_create(path.c_str()), 0);
    std::vector<uint8_t> file, blank(QUI_PS1_MEMCARD_SIZE);
    ASSERT_TRUE(read_file(path, &file));
    qui_ps1_memcard_format(blank.data());
    EXPECT_EQ(file, blank);

    // The temporary stream closes at the end of this statement, so a regular file stands where the
    // next path needs a folder. That makes creation fail whatever the user's permissions.
    std::ofstream(dir + "/plain") << "x";
    EXPECT_EQ(qui_ps1_memcard_create((dir + "/plain/card.mcd").c_str()), -1);
    EXPECT_EQ(qui_ps1_memcard_create(""), -1);
    EXPECT_EQ(qui_ps1_memcard_create(nullptr), -1);
}

}  // namespace
