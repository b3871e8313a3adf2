// ROM identity of played images, owner-ROM checks with their statuses, the
// verification cache, and SHA-1.
#include <gtest/gtest.h>
#include <cstring>
#include "mods/archive.h"
#include "mods/catalog.h"
#include "mods/romid.h"
#include "mods/sha1.h"
#include "support/mods/zip_builder.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Writes synthetic ROM images to a temporary folder and checks how they are identified, verified
// against an expected digest, and cached. RomDir owns the folder and removes it when the test
// ends, so paths from put must not be used after that. Identity tests go through identity_of,
// while owner-ROM tests build a Slot and call check. A Slot keeps its own catalog, so cached
// answers carry over between checks on the same Slot but not to another.
struct RomDir {
    fs::path dir = fresh_temp_dir("mods_rom");
    ~RomDir() { fs::remove_all(dir); }
    fs::path put(const std::string& name, const Bytes& b) {
        write_bytes(dir / name, b);
        return dir / name;
    }
};

// Folds both outcomes into one string: the id on success, or "!" and the message on failure. Ids
// are hex digits, so the two cannot be confused.
std::string identity_of(const fs::path& p) {
    std::string id, message;
    return mod_rom_identity(p, &id, &message) ? id : "!" + message;
}

// Expected identity, worked out from the byte at from onwards; passing 16 skips an iNES header.
// Eight hex digits and the terminator exactly fill t.
std::string crc_hex(const Bytes& b, size_t from = 0) {
    char t[9];
    snprintf(t, sizeof t, "%08x", mod_crc32(b.data() + from, b.size() - from));
    return t;
}

// Writes a 16-byte iNES header followed by body bytes of content. The body length is independent
// of prg and chr, so a case can make the header disagree with the file.
Bytes ines(uint8_t prg, uint8_t chr, size_t body, uint8_t flags6 = 0, uint8_t flags7 = 0, uint8_t byte9 = 0) {
    Bytes b = {'N', 'E', 'S', 0x1A, prg, chr, flags6, flags7, 0, byte9, 0, 0, 0, 0, 0, 0};
    Bytes content = mixed_data(body, 11);
    b.insert(b.end(), content.begin(), content.end());
    return b;
}

// One package with one external ROM and a selection pointing at path.
struct Slot {
    ModCatalog c;
    ModPackage p;
    ModExternalRom rom;
    Slot(const std::string& format, int64_t size, const std::vector<std::string>& sha1, const fs::path& path) {
        p.id = "p";
        p.version = "1";
        rom.id = "donor";
        rom.label = "Donor";
        rom.identity = "Donor (USA)";
        rom.format = format;
        rom.size = size;
        rom.normalized_sha1 = sha1;
        // An empty path leaves the resource without an entry, which is how "not selected" is
        // represented.
        if (!path.empty()) c.states["p"].resources["donor"] = path.string();
    }
    std::string check(bool force = false) { return mod_rom_slot_verify(c, p, rom, force).status; }
};

}  // namespace

TEST(ModRomId, Sha1Vectors) {
    EXPECT_EQ(mod_sha1_hex(Bytes{}), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(mod_sha1_hex(bytes_of("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // 56 bytes plus the padding marker and the eight-byte length make 65, so the padding spills
    // into a second 64-byte block.
    EXPECT_EQ(mod_sha1_hex(bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(mod_sha1_hex(Bytes(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(ModRomId, ImageIdentity) {
    RomDir d;
    EXPECT_EQ(identity_of(d.put("16.nes", ines(0, 0, 0))), "!selected image is not a valid iNES ROM or FDS disk image");
    // A bare header is refused, but one byte after it is enough; the identity is then the CRC of
    // that single byte.
    Bytes seventeen = ines(0, 0, 1);
    EXPECT_EQ(identity_of(d.put("17.nes", seventeen)), crc_hex(seventeen, 16));

    Bytes disk(65500, 0);
    disk[0] = 1;
    // The byte 1 and these 14 characters fill offsets 0 to 14, which is why the loop below starts
    // at 15. The string's terminator is not copied.
    memcpy(disk.data() + 1, "*NINTENDO-HVC*", 14);
    for (size_t i = 15; i < disk.size(); i++) disk[i] = (uint8_t)(i * 7);
    EXPECT_EQ(identity_of(d.put("raw.fds", disk)), crc_hex(disk));
    // The 16-byte FDS header must not count, so this image and the raw disk share one identity.
    Bytes headed = {'F', 'D', 'S', 0x1A, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    headed.insert(headed.end(), disk.begin(), disk.end());
    EXPECT_EQ(identity_of(d.put("headed.fds", headed)), crc_hex(disk));

    Bytes rom = ines(2, 1, 40960);
    std::string id = identity_of(d.put("a.nes", rom));
    // Changes in the header leave the identity alone, whereas a byte appended to the body changes
    // it.
    rom[6] = 0x12;
    rom[15] = 9;
    EXPECT_EQ(identity_of(d.put("b.nes", rom)), id);
    rom.push_back(0);
    EXPECT_NE(identity_of(d.put("c.nes", rom)), id);
    EXPECT_EQ(identity_of(d.put("junk.bin", bytes_of("hello there, not a rom"))),
              "!selected image is not a valid iNES ROM or FDS disk image");
    EXPECT_EQ(identity_of(d.dir / "absent.nes"), "!cannot open " + (d.dir / "absent.nes").string() + ": No such file or directory");
}

TEST(ModRomId, OwnerRomStatuses) {
    RomDir d;
    // 16 PRG units of 16384 bytes make 262144, so header and body agree.
    Bytes nes = ines(16, 0, 262144);
    Bytes content(nes.begin() + 16, nes.end());
    std::string digest = mod_sha1_hex(content);
    const std::string verified = "Verified \u2014 Donor (USA)";
    const std::string wrong_nes = "Wrong normalized NES size \u2014 expected 262144 bytes";
    // In the rows below, flags6 = 4 marks a trainer and flags7 = 8 marks NES 2.0, where byte 9
    // extends the sizes. There 0x01 turns 16 PRG units into 0x110 = 272, while a nibble of F
    // selects the exponent form.
    struct Case {
        const char* what;
        std::string format;
        Bytes file;
        std::string status;
    } cases[] = {
        {"iNES with 16 PRG units", "nes", nes, verified},
        {"headerless", "nes", content, verified},
        {"one byte trailing", "nes", [&] { Bytes b = nes; b.push_back(0); return b; }(), "Malformed or truncated NES ROM image"},
        {"headerless one short", "nes", Bytes(content.begin(), content.end() - 1), wrong_nes},
        {"trainer", "nes", ines(16, 0, 262144 + 512, 4), "Trainer-bearing NES ROMs are unsupported"},
        {"NES 2.0 exponent PRG", "nes", ines(16, 0, 262144, 0, 8, 0x0F), "NES 2.0 exponent-sized ROMs are unsupported"},
        {"NES 2.0 exponent CHR", "nes", ines(16, 0, 262144, 0, 8, 0xF0), "NES 2.0 exponent-sized ROMs are unsupported"},
        {"NES 2.0 high PRG bits", "nes", ines(16, 0, 262144, 0, 8, 0x01), wrong_nes},
        {"other revision", "nes", [&] { Bytes b = nes; b[100] ^= 1; return b; }(), "Checksum mismatch \u2014 unsupported ROM revision"},
        {"raw one byte short", "raw", Bytes(content.begin(), content.end() - 1), "Wrong size \u2014 expected 262144 bytes"},
        {"raw", "raw", content, verified},
    };
    for (const Case& k : cases) {
        // The matching digest is second in the list, so verification must look beyond the first
        // entry.
        Slot s(k.format, 262144, {std::string(40, 'c'), digest}, d.put("rom.bin", k.file));
        EXPECT_EQ(s.check(), k.status) << k.what;
    }
    Slot unset("raw", 4, {digest}, "");
    EXPECT_EQ(unset.check(), "Not selected \u2014 required before enabling");
    unset.rom.required = false;
    EXPECT_EQ(unset.check(), "Not selected \u2014 optional");
    // Without a selection there is no file to remember, so neither check leaves a cache entry.
    EXPECT_TRUE(unset.c.rom_checks.empty());
    Slot gone("raw", 4, {digest}, d.dir / "gone.bin");
    EXPECT_EQ(gone.check(), "Cannot read selected file");
}

TEST(ModRomId, N64ByteOrders) {
    RomDir d;
    Bytes z64 = mixed_data(4096, 5);
    z64[0] = 0x80, z64[1] = 0x37, z64[2] = 0x12, z64[3] = 0x40;
    Bytes v64 = z64, n64 = z64;
    // Swapping pairs turns 80 37 12 40 into 37 80 40 12; the next loop reverses each group of
    // four, giving 40 12 37 80.
    for (size_t i = 0; i < v64.size(); i += 2) std::swap(v64[i], v64[i + 1]);
    for (size_t i = 0; i < n64.size(); i += 4) {
        std::swap(n64[i], n64[i + 3]);
        std::swap(n64[i + 1], n64[i + 2]);
    }
    // The digest comes from the z64 order, so the other two pass only if they are converted to it
    // before hashing.
    std::string digest = mod_sha1_hex(z64);
    for (const Bytes& image : {z64, v64, n64}) {
        Slot s("n64", 4096, {digest}, d.put("game.bin", image));
        EXPECT_EQ(s.check(), "Verified \u2014 Donor (USA)");
    }
    Bytes odd = z64;
    odd[0] = 0x12, odd[1] = 0x34, odd[2] = 0x56, odd[3] = 0x78;
    Slot s("n64", 4096, {digest}, d.put("odd.bin", odd));
    EXPECT_EQ(s.check(), "Unrecognized N64 ROM byte order");
    // The size matches the expected 3 bytes, but the file is too short to hold the four bytes that
    // show the order.
    Slot tiny("n64", 3, {digest}, d.put("tiny.bin", Bytes{0x80, 0x37, 0x12}));
    EXPECT_EQ(tiny.check(), "Cannot read selected file");
}

TEST(ModRomId, CacheAnswersForAnUnchangedFile) {
    RomDir d;
    // Equal lengths matter: size cannot tell the two apart, which leaves the time stamp or a fresh
    // hash.
    Bytes good = mixed_data(1024, 1), other = mixed_data(1024, 2);
    fs::path path = d.put("rom.bin", good);
    Slot s("raw", 1024, {mod_sha1_hex(good)}, path);
    const std::string verified = "Verified \u2014 Donor (USA)";
    ASSERT_EQ(s.check(), verified);
    auto stamp = fs::last_write_time(path);

    // Same size and time: the cached answer stands without a read.
    write_bytes(path, other);
    fs::last_write_time(path, stamp);
    EXPECT_EQ(s.check(), verified);
    EXPECT_EQ(s.check(true), "Checksum mismatch \u2014 unsupported ROM revision");  // forced rehash

    // The forced check replaces the mismatch with a verified answer for this stamp, so the next
    // step starts from a known cache entry.
    write_bytes(path, good);
    fs::last_write_time(path, stamp);
    EXPECT_EQ(s.check(true), verified);
    // A touched file is hashed again.
    write_bytes(path, other);
    fs::last_write_time(path, stamp + std::chrono::seconds(5));
    EXPECT_EQ(s.check(), "Checksum mismatch \u2014 unsupported ROM revision");
    // A different size is checked again.
    write_bytes(path, good);
    fs::last_write_time(path, stamp);
    ASSERT_EQ(s.check(true), verified);
    Bytes longer = good;
    longer.push_back(0);
    write_bytes(path, longer);
    // Restoring the time leaves size as the only visible difference, 1025 bytes against 1024.
    fs::last_write_time(path, stamp);
    EXPECT_EQ(s.check(), "Wrong size \u2014 expected 1024 bytes");
}
