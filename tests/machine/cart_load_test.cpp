// Image loading: header parse rules, board rules, size repair and database
// correction with fixture rows, refusals of bad input, buffers and save regions.
#include <gtest/gtest.h>
#include "machine/romdb.h"
#include "support/fixtures.h"
#include "support/cart_image.h"
#include <filesystem>
#include <string>

namespace {

// Tests loading in stages: the header parser on 16-byte or full images, the board rules on
// CartHeader values made in code, the database on fixture rows, then whole loads and the save
// regions. Many cases are table rows whose name is printed on failure, so a new case usually needs
// only a new row. The loaded cartridge, its error text and the active database rows are global. A
// test therefore loads the image it inspects, and a FixtureDb must stay in scope for as long as
// its rows are needed.
std::vector<uint8_t> header16(std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> h(16, 0);
    memcpy(h.data(), "NES\x1A", 4);
    // Bytes go in from offset 4, behind the magic, so at most twelve fit. Those not given stay
    // zero.
    size_t i = 4;
    for (uint8_t b : bytes) h[i++] = b;
    return h;
}

// --- header parse ---------------------------------------------------------

struct RamCase {
    const char* name;
    uint16_t mapper;
    uint8_t battery;
    // Counts 8 KB units of work RAM. Zero leaves the amount to the mapper's default.
    uint8_t byte8;
    // CHR ROM in 8 KB units. Zero means that the board has CHR RAM instead.
    uint32_t chr8;
    uint32_t prg_ram, prg_nvram, chr_ram;
};

TEST(CartHeaderParse, InesWorkRamAndChrRamRules) {
    // Byte 8 set to 2 gives 16384 bytes, while zero gives mapper 1 its 32 KB and mapper 4 its 8
    // KB. The battery bit moves the amount from prg_ram to prg_nvram, so on mapper 0 with byte 8
    // zero it has nothing to move. Mappers 153 and 159 get battery memory without the bit. Mapper
    // 34 gets work RAM only when CHR is larger than 8 KB, which tells its two boards apart.
    // Amounts of 128 and 256 under prg_nvram on mappers 16, 157 and 159 are serial EEPROMs.
    const RamCase rows[] = {
        {"nrom", 0, 0, 0, 1, 0, 0, 0},
        {"nrom_battery_alone_gives_none", 0, 1, 0, 1, 0, 0, 0},
        {"nrom_byte8", 0, 0, 2, 1, 16384, 0, 0},
        {"mmc1_default_32k", 1, 0, 0, 0, 32768, 0, 8192},
        {"mmc1_battery_32k_nvram", 1, 1, 0, 0, 0, 32768, 8192},
        {"mmc1_byte8_1", 1, 1, 1, 0, 0, 8192, 8192},
        {"mmc1a_32k", 155, 0, 0, 1, 32768, 0, 0},
        {"mmc3_8k", 4, 0, 0, 1, 8192, 0, 0},
        {"mmc5_64k", 5, 1, 0, 1, 0, 65536, 0},
        {"vrc4_8k", 21, 0, 0, 1, 8192, 0, 0},
        {"ss88006_needs_battery", 18, 0, 0, 1, 0, 0, 0},
        {"ss88006_battery", 18, 1, 0, 1, 0, 8192, 0},
        {"bnrom_small_chr", 34, 0, 0, 1, 0, 0, 0},
        {"nina_large_chr", 34, 0, 0, 2, 8192, 0, 0},
        {"datach", 157, 1, 1, 0, 0, 128, 8192},
        {"datach_no_battery", 157, 0, 0, 0, 0, 0, 8192},
        {"ba_jump2", 153, 0, 0, 0, 0, 8192, 8192},
        {"x24c01", 159, 0, 0, 1, 0, 128, 0},
        {"fcg_battery", 16, 1, 0, 1, 0, 256, 0},
        {"fcg_plain", 16, 0, 2, 1, 0, 0, 0},
        {"x1005", 80, 0, 0, 1, 128, 0, 0},
        {"x1005_battery", 80, 1, 0, 1, 0, 128, 0},
        {"x1017", 82, 1, 0, 1, 0, 5120, 0},
        {"cprom_16k_chr_ram", 13, 0, 0, 0, 0, 0, 16384},
        {"oeka_32k_chr_ram", 96, 0, 0, 0, 0, 0, 32768},
        {"namco175_without_battery", 210, 0, 1, 1, 0, 0, 0},
        {"tqrom_chr_ram_beside_rom", 119, 0, 0, 4, 0, 0, 8192},
        {"lrog017", 77, 0, 0, 1, 0, 0, 8192},
    };
    for (const RamCase& c : rows) {
        ImageSpec s;
        s.mapper = c.mapper;
        s.chr8 = c.chr8;
        // Bit 1 of byte 6 is the battery flag.
        s.flags6 = c.battery ? 2 : 0;
        s.byte8 = c.byte8;
        std::vector<uint8_t> img = make_image(s);
        CartHeader h;
        ASSERT_TRUE(cart_parse_header(img.data(), img.size(), &h)) << c.name;
        EXPECT_EQ(h.prg_ram, c.prg_ram) << c.name;
        EXPECT_EQ(h.prg_nvram, c.prg_nvram) << c.name;
        EXPECT_EQ(h.chr_ram, c.chr_ram) << c.name;
        EXPECT_EQ(h.mapper, c.mapper) << c.name;
        EXPECT_EQ(h.nes2, 0) << c.name;
    }
    // The spec sets no flags, so the four-screen result comes from the parser's rule for mapper
    // 77. The board rules refuse that mapper without it.
    ImageSpec lrog;
    lrog.mapper = 77;
    std::vector<uint8_t> img = make_image(lrog);
    CartHeader h;
    ASSERT_TRUE(cart_parse_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.four_screen, 1);
}

TEST(CartHeaderParse, FlagBitsAndOffsets) {
    // The low nibble of $4F sets vertical, battery, trainer and four-screen. Its high nibble 4 is
    // the low half of the mapper number, and the high nibble of $11 is the upper half.
    auto f = header16({2, 1, 0x4F, 0x11});  // mapper $14 with all byte-6 flags, console type 1
    CartHeader h;
    // Only the 16 header bytes exist here. The parser reports the sizes the header claims and
    // leaves it to the loader to compare them with the file.
    ASSERT_TRUE(cart_parse_header(f.data(), f.size(), &h));
    EXPECT_EQ(h.mapper, 0x14);
    EXPECT_EQ(h.four_screen, 1);
    EXPECT_EQ(h.trainer, 1);
    EXPECT_EQ(h.battery, 1);
    EXPECT_EQ(h.vertical, 1);
    EXPECT_EQ(h.console_type, 1);
    // 16 header bytes plus the 512-byte trainer.
    EXPECT_EQ(h.data_offset, 528u);
    EXPECT_EQ(h.prg_size, 32768u);
    EXPECT_EQ(h.chr_size, 8192u);
}

TEST(CartHeaderParse, Nes2Sizes) {
    // The low nibble of b9 extends the PRG count in b4 and the high nibble extends the CHR count
    // in b5, so $11 makes both counts 256. A nibble of F switches that size to exponent form, 2^E
    // * (2M + 1), with E in the upper six bits and M in the lower two: (14 << 2) | 1 is 16384 * 3
    // = 49152. Byte 108 is E = 27, or 128 MiB, above the 64 MiB limit. E = 11 gives 2048, below
    // the 4 KB minimum.
    struct {
        const char* name;
        uint8_t b4, b5, b9;
        bool ok;
        uint32_t prg, chr;
    } rows[] = {
        {"plain", 2, 1, 0x00, true, 32768, 8192},
        {"msb_nibbles", 0x00, 0x00, 0x11, true, 256u * 16384, 256u * 8192},
        {"exponent_e14_m1", (14 << 2) | 1, 1, 0x0F, true, 49152, 8192},
        {"exponent_chr", 2, (13 << 2) | 0, 0xF0, true, 32768, 8192},
        {"exponent_byte_108_fails", 108, 1, 0x0F, false, 0, 0},
        {"exponent_64mib_ok", (26 << 2) | 0, 1, 0x0F, true, 64u << 20, 8192},
        {"exponent_above_64mib_fails", (26 << 2) | 1, 1, 0x0F, false, 0, 0},
        {"prg_below_4k_fails", (11 << 2) | 0, 1, 0x0F, false, 0, 0},
        {"prg_4k_ok", (12 << 2) | 0, 1, 0x0F, true, 4096, 8192},
        {"zero_prg_fails", 0, 1, 0x00, false, 0, 0},
    };
    for (auto& r : rows) {
        // The other bytes are the same for every row. $10 and the low nibble of $21 make mapper
        // $101, the high nibble of $21 is submapper 2, and $08 marks NES 2.0. $97 and $75 hold
        // shift counts for 64, low nibble for volatile RAM and high nibble for battery RAM: $97
        // gives 64 << 7 = 8192 and 64 << 9 = 32768 bytes.
        auto f = header16({r.b4, r.b5, 0x10, 0x08, 0x21, r.b9, 0x97, 0x75, 0x02});
        CartHeader h;
        bool ok = cart_parse_header(f.data(), f.size(), &h);
        EXPECT_EQ(ok, r.ok) << r.name;
        // A refused header has no sizes to compare, and a wrong verdict has already been reported
        // above.
        if (!ok || !r.ok) continue;
        EXPECT_EQ(h.prg_size, r.prg) << r.name;
        EXPECT_EQ(h.chr_size, r.chr) << r.name;
        EXPECT_EQ(h.nes2, 1) << r.name;
        EXPECT_EQ(h.mapper, 0x101) << r.name;
        EXPECT_EQ(h.submapper, 2) << r.name;
        EXPECT_EQ(h.prg_ram, 64u << 7) << r.name;
        EXPECT_EQ(h.prg_nvram, 64u << 9) << r.name;
        EXPECT_EQ(h.chr_ram, 64u << 5) << r.name;
        EXPECT_EQ(h.chr_nvram, 64u << 7) << r.name;
        EXPECT_EQ(h.timing, 2) << r.name;
    }
}

TEST(CartHeaderParse, RefusesShortOrForeignBuffers) {
    auto f = header16({2, 1});
    CartHeader h;
    EXPECT_FALSE(cart_parse_header(nullptr, 16, &h));
    // The buffer is complete, but the length passed is one byte short of a header, and the length
    // alone must cause the refusal.
    EXPECT_FALSE(cart_parse_header(f.data(), 15, &h));
    // Changes only the last byte of the magic, so all four bytes have to be compared.
    f[3] = 0x1B;
    EXPECT_FALSE(cart_parse_header(f.data(), f.size(), &h));
}

// --- board rules ------------------------------------------------------------

CartHeader base(uint16_t mapper, uint32_t prg, uint32_t chr, uint32_t chr_ram = 0) {
    // Value-initialised, so whatever a row does not set is zero: an iNES header, submapper 0, no
    // work RAM, no four-screen. Sizes are in bytes.
    CartHeader h{};
    h.mapper = mapper;
    h.prg_size = prg;
    h.chr_size = chr;
    h.chr_ram = chr_ram;
    h.data_offset = 16;
    return h;
}

TEST(CartValidate, RuleTable) {
    const uint32_t K = 1024;
    struct Row {
        const char* name;
        CartHeader h;
        bool ok;
    };
    // Takes the header by value, so the lambda edits a copy and each row stands by itself.
    auto with = [](CartHeader h, auto fn) {
        fn(h);
        return h;
    };
    // Neighbouring rows often differ only in the field under test, which pins down a limit:
    // submapper 5 of mapper 1 accepts 32 KB of PRG and refuses 64 KB. Volatile and battery RAM are
    // added before they are compared, so 128 KB plus 64 bytes of work RAM is too much, and so is 1
    // MB plus 64 bytes of CHR RAM. The timing field counts only in a NES 2.0 header. Mapper 20
    // passes only as an iNES header, and mapper 5 takes 32 + 8 KB as a pair but not 16 + 8 KB.
    std::vector<Row> rows = {
        {"nrom", base(0, 32 * K, 8 * K), true},
        {"console_type", with(base(0, 32 * K, 8 * K), [](CartHeader& h) { h.console_type = 1; }), false},
        {"timing_3", with(base(0, 32 * K, 8 * K), [](CartHeader& h) { h.nes2 = 1; h.timing = 3; }), false},
        {"timing_3_ines_ignored", with(base(0, 32 * K, 8 * K), [](CartHeader& h) { h.timing = 3; }), true},
        {"wram_over_128k", with(base(0, 32 * K, 8 * K), [](CartHeader& h) { h.prg_ram = 128 * K; h.prg_nvram = 64; }), false},
        {"chr_ram_over_1m", with(base(0, 32 * K, 0, 1024 * K), [](CartHeader& h) { h.chr_nvram = 64; }), false},
        {"no_chr_at_all", base(0, 32 * K, 0), false},
        {"chr_rom_and_ram", base(0, 32 * K, 8 * K, 8 * K), false},
        {"other_mapper_submapper", with(base(66, 32 * K, 8 * K), [](CartHeader& h) { h.submapper = 1; }), false},
        {"mmc3_sub1", with(base(4, 32 * K, 8 * K), [](CartHeader& h) { h.submapper = 1; }), false},
        {"mmc1_plain", with(base(1, 256 * K, 0, 8 * K), [](CartHeader& h) { h.prg_ram = 32 * K; }), true},
        {"mmc1_four_screen", with(base(1, 32 * K, 8 * K), [](CartHeader& h) { h.four_screen = 1; }), false},
        {"mmc1_prg_1m", base(1, 1024 * K, 8 * K), false},
        {"mmc1_wram_64k", with(base(1, 32 * K, 8 * K), [](CartHeader& h) { h.prg_ram = 64 * K; }), false},
        {"mmc1_512k_chr_16k", base(1, 512 * K, 16 * K), false},
        {"mmc1_512k_chr_8k", base(1, 512 * K, 8 * K), true},
        {"mmc1_nes2_w16_c128", with(base(1, 128 * K, 128 * K), [](CartHeader& h) { h.nes2 = 1; h.prg_ram = 16 * K; }), false},
        {"mmc1_nes2_w16_c64", with(base(1, 128 * K, 64 * K), [](CartHeader& h) { h.nes2 = 1; h.prg_ram = 16 * K; }), true},
        {"mmc1_nes2_w32_c8k", with(base(1, 128 * K, 0, 8 * K), [](CartHeader& h) { h.nes2 = 1; h.prg_ram = 32 * K; }), true},
        {"mmc1_nes2_w32_c9k", with(base(1, 128 * K, 0, 8 * K), [](CartHeader& h) { h.nes2 = 1; h.prg_ram = 32 * K; h.chr_nvram = K; }), false},
        {"mmc1_sub5_32k", with(base(1, 32 * K, 8 * K), [](CartHeader& h) { h.submapper = 5; }), true},
        {"mmc1_sub5_64k", with(base(1, 64 * K, 8 * K), [](CartHeader& h) { h.submapper = 5; }), false},
        {"mmc1_sub1", with(base(1, 512 * K, 0, 8 * K), [](CartHeader& h) { h.submapper = 1; h.prg_nvram = 8 * K; }), true},
        {"mmc1_sub2", with(base(1, 256 * K, 8 * K), [](CartHeader& h) { h.submapper = 2; h.prg_ram = 16 * K; }), true},
        {"mmc1_sub4", with(base(1, 256 * K, 8 * K), [](CartHeader& h) { h.submapper = 4; h.prg_ram = 32 * K; }), true},
        {"mmc1_sub4_wrong_w", with(base(1, 256 * K, 8 * K), [](CartHeader& h) { h.submapper = 4; h.prg_ram = 8 * K; }), false},
        {"mmc1_sub6", with(base(1, 32 * K, 8 * K), [](CartHeader& h) { h.submapper = 6; }), false},
        {"mmc1_sub3_and_7", with(base(155, 32 * K, 8 * K), [](CartHeader& h) { h.submapper = 7; }), true},
        {"uxrom_sub2", with(base(2, 128 * K, 0, 8 * K), [](CartHeader& h) { h.submapper = 2; }), true},
        {"uxrom_sub3", with(base(2, 128 * K, 0, 8 * K), [](CartHeader& h) { h.submapper = 3; }), false},
        {"mmc5_two_rams", with(base(5, 128 * K, 128 * K), [](CartHeader& h) { h.prg_ram = 32 * K; h.prg_nvram = 8 * K; }), true},
        {"mmc5_two_rams_bad", with(base(5, 128 * K, 128 * K), [](CartHeader& h) { h.prg_ram = 16 * K; h.prg_nvram = 8 * K; }), false},
        {"mmc5_one_ram_24k", with(base(5, 128 * K, 128 * K), [](CartHeader& h) { h.prg_ram = 24 * K; }), false},
        {"fcg_sub4_nvram", with(base(16, 128 * K, 128 * K), [](CartHeader& h) { h.submapper = 4; h.prg_nvram = 256; }), false},
        {"fcg_sub5_nvram", with(base(16, 128 * K, 128 * K), [](CartHeader& h) { h.submapper = 5; h.prg_nvram = 256; }), true},
        {"namco163_sub1_wram", with(base(19, 128 * K, 128 * K), [](CartHeader& h) { h.submapper = 1; h.prg_ram = 8 * K; }), false},
        {"namco163_needs_chr_rom", base(19, 128 * K, 0, 8 * K), false},
        {"disk_record", with(base(20, 8 * K, 0, 8 * K), [](CartHeader& h) { h.prg_ram = 32 * K; }), true},
        {"disk_record_nes2", with(base(20, 8 * K, 0, 8 * K), [](CartHeader& h) { h.prg_ram = 32 * K; h.nes2 = 1; }), false},
        {"ntdec_64k", base(40, 64 * K, 8 * K), true},
        {"ntdec_32k", base(40, 32 * K, 8 * K), false},
        {"irem78_sub2", with(base(78, 128 * K, 128 * K), [](CartHeader& h) { h.submapper = 2; }), false},
        {"oeka_ok", base(96, 128 * K, 0, 32 * K), true},
        {"oeka_8k_chr_ram", base(96, 128 * K, 0, 8 * K), false},
        {"tqrom_ok", base(119, 128 * K, 64 * K, 8 * K), true},
        {"tqrom_no_chr_ram", base(119, 128 * K, 64 * K), false},
        {"tqrom_big_chr", base(119, 128 * K, 128 * K, 8 * K), false},
        {"lrog017_ok", with(base(77, 128 * K, 32 * K, 8 * K), [](CartHeader& h) { h.four_screen = 1; }), true},
        {"lrog017_no_four_screen", base(77, 128 * K, 32 * K, 8 * K), false},
        {"ba_jump2", with(base(153, 512 * K, 0, 8 * K), [](CartHeader& h) { h.prg_nvram = 8 * K; }), true},
        {"datach", with(base(157, 256 * K, 0, 8 * K), [](CartHeader& h) { h.prg_nvram = 128; }), true},
        {"datach_256", with(base(157, 256 * K, 0, 8 * K), [](CartHeader& h) { h.prg_nvram = 256; }), false},
        {"x24c01", with(base(159, 256 * K, 128 * K), [](CartHeader& h) { h.prg_nvram = 128; }), true},
        {"cnrom_protect_sub5", with(base(185, 32 * K, 8 * K), [](CartHeader& h) { h.submapper = 5; }), true},
        {"cnrom_protect_sub3", with(base(185, 32 * K, 8 * K), [](CartHeader& h) { h.submapper = 3; }), false},
        {"cnrom_protect_16k_chr", base(185, 32 * K, 16 * K), false},
        {"namco175_sub0", base(210, 128 * K, 128 * K), false},
        {"namco175_sub1", with(base(210, 128 * K, 128 * K), [](CartHeader& h) { h.submapper = 1; h.prg_nvram = 8 * K; }), true},
        {"namco340_sub2_wram", with(base(210, 128 * K, 128 * K), [](CartHeader& h) { h.submapper = 2; h.prg_ram = 8 * K; }), false},
        {"camerica_sub1", with(base(71, 128 * K, 0, 8 * K), [](CartHeader& h) { h.submapper = 1; }), true},
        {"camerica_sub2", with(base(71, 128 * K, 0, 8 * K), [](CartHeader& h) { h.submapper = 2; }), false},
    };
    for (const Row& r : rows) EXPECT_EQ(cart_validate(&r.h), r.ok) << r.name;
}

// --- size repair and database correction -------------------------------------

struct FixtureDb {
    // Keeps its own copy of the rows and registers a pointer to that copy, so the vector must not
    // change afterwards. The destructor body runs before rows_ is destroyed, so the registration
    // ends first.
    explicit FixtureDb(const std::vector<RomDbEntry>& rows) : rows_(rows) { romdb_use(rows_.data(), rows_.size()); }
    ~FixtureDb() { romdb_use(nullptr, 0); }
    std::vector<RomDbEntry> rows_;
};

// Sets the two keys, CRC and mapper, and the sizes. alt is the second mapper number under which an
// image may find the row. The remaining fields stay zero until a test fills them in.
RomDbEntry row(uint32_t crc, uint16_t mapper, uint16_t alt, uint32_t prg, uint32_t chr) {
    RomDbEntry r{};
    r.crc = crc;
    r.mapper = mapper;
    r.alt_mapper = alt;
    r.prg_size = prg;
    r.chr_size = chr;
    return r;
}

// Leaves out the 16 header bytes, so a test can patch the header afterwards and the image still
// matches its row.
uint32_t body_crc(const std::vector<uint8_t>& img, size_t from = 16) {
    return rom_crc32(0, img.data() + from, img.size() - from);
}

TEST(CartDatabase, ShippedTableIsWellFormed) {
    size_t n = 99;
    const RomDbEntry* rows = romdb_rows(&n);
    char msg[128];
    EXPECT_TRUE(romdb_check(rows, n, msg, sizeof msg)) << msg;
    unsigned total = 0;
    for (const RomDbGroup& g : romdb_groups) total += g.rows;
    // A fixed total, so adding or removing rows in a group means changing this number as well.
    EXPECT_EQ(total, 3825u);
}

TEST(CartDatabase, StructureCheckCatchesBadTables) {
    // CRCs must rise within a group but start afresh in the next: $20 is followed by $05 here. The
    // groups themselves, each a pair of mapper and alternative, have a set order.
    std::vector<RomDbEntry> good = {row(0x10, 210, 19, 0, 0), row(0x20, 210, 19, 0, 0), row(0x05, 48, 33, 0, 0),
                                    row(0x01, 4, 4, 0, 0)};
    char msg[128];
    EXPECT_TRUE(romdb_check(good.data(), good.size(), msg, sizeof msg)) << msg;
    // Each table breaks one rule. For instance, mapper 48 belongs with alternative 33, so a 48/48
    // row is refused, and 66/66 is not a group at all.
    struct {
        const char* name;
        std::vector<RomDbEntry> rows;
    } bad[] = {
        {"descending", {row(0x20, 210, 19, 0, 0), row(0x10, 210, 19, 0, 0)}},
        {"group_order", {row(0x10, 48, 33, 0, 0), row(0x20, 210, 19, 0, 0)}},
        {"repeat_across_groups", {row(0x10, 210, 19, 0, 0), row(0x10, 48, 33, 0, 0)}},
        {"unknown_group", {row(0x10, 66, 66, 0, 0)}},
        {"wrong_alternative", {row(0x10, 48, 48, 0, 0)}},
    };
    for (auto& b : bad) EXPECT_FALSE(romdb_check(b.rows.data(), b.rows.size(), msg, sizeof msg)) << b.name;
}

TEST(CartDatabase, FirstRowInTableOrderWithMapperOrAlternative) {
    // Both rows share a CRC, so the mapper decides. 19 matches the first row through its
    // alternative, 4 passes over that row to the second, and 1 matches neither.
    RomDbEntry a = row(0xAB, 210, 19, 0, 0), b = row(0xAB, 4, 4, 0, 0);
    FixtureDb db({a, b});
    ASSERT_NE(romdb_find(0xAB, 19), nullptr);
    EXPECT_EQ(romdb_find(0xAB, 19)->mapper, 210);
    EXPECT_EQ(romdb_find(0xAB, 4)->mapper, 4);
    EXPECT_EQ(romdb_find(0xAB, 1), nullptr);
    EXPECT_EQ(romdb_find(0xAC, 4), nullptr);
}

TEST(CartDatabase, RowCorrectsInesHeader) {
    ImageSpec s;
    s.mapper = 19;
    s.chr8 = 2;
    std::vector<uint8_t> img = make_image(s);
    // The header will say mapper 19, which finds this row through its alternative and is then
    // replaced by 210.
    RomDbEntry r = row(body_crc(img), 210, 19, 32768, 16384);
    r.submapper = 1;
    r.mirroring = 2;
    // With has_ram set, the row's RAM amounts replace those from the header, including prg_ram,
    // which the row leaves at zero. The battery flag then follows from the non-zero prg_nvram.
    r.has_ram = 1;
    r.prg_nvram = 8192;
    FixtureDb db({r});
    CartHeader h;
    ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.mapper, 210);
    EXPECT_EQ(h.submapper, 1);
    EXPECT_EQ(h.vertical, 1);
    EXPECT_EQ(h.prg_ram, 0u);
    EXPECT_EQ(h.prg_nvram, 8192u);
    EXPECT_EQ(h.battery, 1);
    // The header function only corrects. This call also puts the corrected header through the
    // board rules, which refuse mapper 210 with submapper 0.
    ASSERT_TRUE(cart_load_ines(img.data(), img.size())) << cart_load_error();
    EXPECT_EQ(cart.mapper, 210);
}

TEST(CartDatabase, NoMatchAppliesFixedRules) {
    ImageSpec s;
    // Without a row, the battery bit settles the submapper of mapper 210: 2 when it is clear, 1
    // when it is set. Leaving it at 0 would make the board rules refuse the image.
    s.mapper = 210;
    s.chr8 = 2;
    CartHeader h;
    std::vector<uint8_t> img = make_image(s);
    ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.submapper, 2);
    s.flags6 = 2;
    img = make_image(s);
    ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.submapper, 1);
    // X1-017 declared without any work RAM gets its 5 KB.
    s = ImageSpec();
    s.mapper = 82;
    s.nes2 = true;
    img = make_image(s);
    ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.prg_ram, 5120u);
}

TEST(CartDatabase, Nes2HeadersUntouchedExceptNamco175AndCnromProtection) {
    for (uint16_t m : {4, 185}) {
        ImageSpec s;
        s.mapper = m;
        s.nes2 = true;
        std::vector<uint8_t> img = make_image(s);
        // The row matches the image for both mappers, so a difference in the results comes from
        // the rule for NES 2.0 headers and not from a failed lookup.
        RomDbEntry r = row(body_crc(img), m, m, 32768, 8192);
        r.submapper = 4;
        r.mirroring = 2;
        FixtureDb db({r});
        CartHeader h;
        ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
        // Mapper 4 keeps the header's submapper 0 and mirroring, while mapper 185 takes both from
        // the row.
        EXPECT_EQ(h.submapper, m == 185 ? 4 : 0) << m;
        EXPECT_EQ(h.vertical, m == 185 ? 1 : 0) << m;
    }
}

TEST(CartDatabase, ExplicitByte8WinsForMmc1) {
    ImageSpec s;
    s.mapper = 1;
    s.chr8 = 0;
    // States 8 KB outright. The row below offers 32 KB of battery RAM, and the header's figure has
    // to stand, with no battery.
    s.byte8 = 1;
    std::vector<uint8_t> img = make_image(s);
    RomDbEntry r = row(body_crc(img), 1, 1, 32768, 0);
    r.has_ram = 1;
    r.prg_nvram = 32768;
    FixtureDb db({r});
    CartHeader h;
    ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.prg_ram, 8192u);
    EXPECT_EQ(h.prg_nvram, 0u);
    EXPECT_EQ(h.battery, 0);
    // Without byte 8 the row's RAM applies.
    img[8] = 0;
    r.crc = body_crc(img);
    // Replaces the rows that db registered. db2 is destroyed first at the end of the test, then
    // db, and each clears the registration.
    FixtureDb db2({r});
    ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.prg_nvram, 32768u);
    EXPECT_EQ(h.battery, 1);
}

TEST(CartDatabase, OverstatedChrRepairedFromRow) {
    ImageSpec s;
    s.mapper = 4;
    s.prg16 = 2;
    s.chr8 = 1;
    std::vector<uint8_t> img = make_image(s);
    img[5] = 2;  // header claims 16 KB of CHR, the file holds 8 KB
    // Has to run before the fixture exists: with no matching row, the overstated size makes the
    // file too short.
    EXPECT_FALSE(cart_load_ines(img.data(), img.size()));
    // Byte 5 lies in the header, so the CRC still matches, and the row's 8192 replaces the claimed
    // 16384.
    FixtureDb db({row(body_crc(img), 4, 4, 32768, 8192)});
    CartHeader h;
    ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.chr_size, 8192u);
    ASSERT_TRUE(cart_load_ines(img.data(), img.size())) << cart_load_error();
    EXPECT_EQ(cart.chr_size, 8192u);
}

TEST(CartDatabase, RepairNeedsMatchingPrgAndMapper) {
    ImageSpec s;
    s.mapper = 4;
    std::vector<uint8_t> img = make_image(s);
    img[5] = 2;
    // Each row gets one key wrong: the first has the right CRC under mapper 1, the second the
    // right mapper with a CRC that is off by one. Neither may repair the size, so the load fails
    // as it would with no row.
    FixtureDb db({row(body_crc(img), 1, 1, 32768, 8192), row(body_crc(img) + 1, 4, 4, 32768, 8192)});
    EXPECT_FALSE(cart_load_ines(img.data(), img.size()));
}

// --- refusals -----------------------------------------------------------------

TEST(CartLoad, BadInputIsRefusedAndKeepsThePreviousCartridge) {
    ImageSpec good;
    good.mapper = 2;
    good.chr8 = 0;
    ASSERT_TRUE(load_spec(good));
    // The refused loads below must leave this buffer in place. An unchanged pointer together with
    // mapper 2 shows that the old cartridge is still there.
    uint8_t* prg_before = cart.prg_rom;

    std::vector<uint8_t> ok = make_image(ImageSpec());
    // reason needs to be only a part of the error text. The mapper rows put the number together
    // from two nibbles: $30 and $60 give $63, which is 99, and $40 and $10 give $14, the disk
    // record's 20. A PRG count of 200 claims 3276800 bytes, far more than the file holds. The disk
    // rows cover images with and without their own 16-byte header, and one side is 65500 bytes
    // long.
    struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;
    } rows[] = {
        {"empty", {}, "too short"},
        {"header_only_cut", std::vector<uint8_t>(ok.begin(), ok.begin() + 10), "too short"},
        {"bad_magic", [&] { auto f = ok; f[0] = 'X'; return f; }(), "magic"},
        {"zero_prg", [&] { auto f = ok; f[4] = 0; return f; }(), "PRG"},
        {"truncated_body", std::vector<uint8_t>(ok.begin(), ok.end() - 1), "shorter"},
        {"header_exceeds_file", [&] { auto f = ok; f[4] = 200; return f; }(), "shorter"},
        {"trainer_beyond_file", [&] { auto f = header16({1, 0, 0x04}); return f; }(), "shorter"},
        {"unknown_mapper", [&] { auto f = ok; f[6] = 0x30; f[7] = 0x60; return f; }(), "unsupported mapper 99"},
        {"disk_mapper", [&] { auto f = ok; f[6] = 0x40; f[7] = 0x10; return f; }(), "disk"},
        {"board_rules", [&] { auto f = ok; f[7] = 0x01; return f; }(), "console"},
        {"nes2_prg_exponent_overflow", [&] { auto f = ok; f[7] = 0x08; f[9] = 0x0F; f[4] = 108; return f; }(), "range"},
        {"disk_no_sides", [&] { auto f = ok; memcpy(f.data(), "FDS\x1A", 4); f[4] = 0; return f; }(),
         "disk image header declares 0 sides"},
        {"disk_short_side", [&] { auto f = ok; memcpy(f.data(), "\x01*NINTENDO-HVC*", 15); return f; }(),
         "disk image shorter than one side"},
        {"disk_image", [&] { auto f = ok; f.resize(16 + 65500); memcpy(f.data(), "FDS\x1A\x01", 5); return f; }(),
         "disk image, not a cartridge"},
    };
    for (auto& r : rows) {
        // Exact-size heap copy so that a read past the end is caught under ASan.
        std::vector<uint8_t> buf(r.file);
        // The empty case passes a null pointer with length zero, which must be refused like other
        // short input.
        EXPECT_FALSE(cart_load_ines(buf.empty() ? nullptr : buf.data(), buf.size())) << r.name;
        EXPECT_NE(std::string(cart_load_error()).find(r.reason), std::string::npos)
            << r.name << ": " << cart_load_error();
        EXPECT_EQ(cart.prg_rom, prg_before) << r.name;
        EXPECT_EQ(cart.mapper, 2) << r.name;
    }
}

// --- buffers --------------------------------------------------------------------

TEST(CartLoad, NromWithoutWorkRam) {
    ImageSpec s;
    s.prg16 = 2;
    ASSERT_TRUE(load_spec(s));
    // PRG pages are 4 KB and CHR pages 1 KB, so 32 KB and 8 KB both come to 8.
    EXPECT_EQ(cart.prg_pages, 8u);
    EXPECT_EQ(cart.chr_pages, 8u);
    EXPECT_FALSE(cart.chr_is_ram);
    EXPECT_EQ(cart.wram_size, 0u);
    EXPECT_FALSE(cart.has_wram);
    EXPECT_EQ(cart.header.battery, 0);
    // A marker value: a read that no board memory answers returns false and must not touch the
    // byte.
    uint8_t b = 0xAA;
    EXPECT_FALSE(cart_cpu_read(0x6000, &b));
    EXPECT_EQ(b, 0xAA);
    EXPECT_STREQ(cart_load_error(), "");
}

TEST(CartLoad, PowerOfTwoBuffersAndTrainerSkipped) {
    // 48 KB PRG by exponent-multiplier, a trainer, CHR RAM.
    std::vector<uint8_t> f = header16({(14 << 2) | 1, 0, 0x04, 0x08, 0x00, 0x0F, 0, 0x07});
    f.resize(16 + 512 + 49152, 0);
    // The trainer gets its own value, so finding $42 at the start of prg_rom proves that loading
    // began after it.
    memset(f.data() + 16, 0xEE, 512);
    f[16 + 512] = 0x42;
    f[16 + 512 + 49151] = 0x43;
    ASSERT_TRUE(cart_load_ines(f.data(), f.size())) << cart_load_error();
    EXPECT_EQ(cart.prg_size, 49152u);
    EXPECT_EQ(cart.prg_pages, 16u);  // 64 KB buffer
    EXPECT_EQ(cart.prg_rom[0], 0x42);
    EXPECT_EQ(cart.prg_rom[49151], 0x43);
    // The 16 KB above 32 KB repeats into the padding: the last bank is the image's.
    EXPECT_EQ(cart.prg_rom[49152], cart.prg_rom[32768]);
    // Offset 65535 repeats offset 49151, 16 KB lower, where the image's last byte is.
    EXPECT_EQ(cart.prg_rom[65535], 0x43);
    EXPECT_TRUE(cart.chr_is_ram);
    EXPECT_EQ(cart.chr_size, 8192u);
    EXPECT_EQ(cart.chr_ram_size, 8192u);
    EXPECT_EQ(cart.header.data_offset, 528u);
}

TEST(CartLoad, TqromAppendsChrRamAfterRom) {
    ImageSpec s;
    s.mapper = 119;
    s.chr8 = 3;  // 24 KB ROM in a 32 KB buffer
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    EXPECT_EQ(cart.chr_size, 24576u);
    EXPECT_EQ(cart.chr_pages, 32u);
    // The RAM starts after the padded 32 KB, not at the ROM's own end of 24576.
    EXPECT_EQ(cart.chr_ram_offset, 32768u);
    EXPECT_EQ(cart.chr_ram_size, 8192u);
    // False although RAM is present, since the flag describes boards whose whole CHR is RAM.
    EXPECT_FALSE(cart.chr_is_ram);
}

TEST(CartLoad, BaJump2WorkRamStartsAsFF) {
    ImageSpec s;
    s.mapper = 153;
    s.chr8 = 0;
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    EXPECT_EQ(cart.wram[0], 0xFF);
    EXPECT_EQ(cart.wram[8191], 0xFF);
    EXPECT_EQ(cart.eeprom[0].size, 0);
}

TEST(CartLoad, EepromCapacities) {
    ImageSpec s;
    s.mapper = 157;
    s.chr8 = 0;
    s.flags6 = 2;
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    // Mapper 157 has two EEPROMs, and the battery bit adds the 128-byte one in entry 1.
    EXPECT_EQ(cart.eeprom[0].size, 256);
    EXPECT_EQ(cart.eeprom[1].size, 128);
    EXPECT_EQ(cart.eeprom[0].data[17], 0xFF);
    // The clock line starts high, its idle level on a two-wire serial bus.
    EXPECT_EQ(cart.eeprom[0].prev_scl, 1);
    // The 128 battery bytes belong to an EEPROM and are not mapped as work RAM.
    EXPECT_FALSE(cart.has_wram);
    // Loaded over the previous board, so entry 1 must go back to size 0 and not keep its 128
    // bytes.
    s.mapper = 16;
    s.chr8 = 1;
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    EXPECT_EQ(cart.eeprom[0].size, 256);
    EXPECT_EQ(cart.eeprom[1].size, 0);
}

// --- save regions ---------------------------------------------------------------

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // i * 7 alone would repeat every 256 bytes. Adding i >> 8 shifts each block, so with seed 3
    // byte 0 is 3 and byte 256 is 4, and data that lands in the wrong block shows up.
    for (size_t i = 0; i < n; i++) v[i] = (uint8_t)(i * 7 + seed + (i >> 8));
    return v;
}

TEST(CartSave, RegionRoundTrips) {
    struct {
        const char* name;
        ImageSpec spec;
        // Expected bytes in regions 0 and 1. Volatile RAM is not saved, so byte 10 at $77, 8 KB of
        // each kind, gives 8192 and not 16384. Region 0 does not always mean EEPROM entry 0:
        // mapper 157 has its 128-byte EEPROM there and the 256-byte one in region 1, while mapper
        // 16 has its 256 bytes in region 0.
        size_t size0, size1;
    } rows[] = {
        {"mmc1_battery_32k", [] { ImageSpec s; s.mapper = 1; s.chr8 = 0; s.flags6 = 2; return s; }(), 32768, 0},
        {"nrom_none", ImageSpec(), 0, 0},
        {"mmc3_volatile_and_nvram", [] { ImageSpec s; s.mapper = 4; s.nes2 = true; s.byte10 = 0x77; return s; }(), 8192, 0},
        {"chr_nvram", [] { ImageSpec s; s.nes2 = true; s.chr8 = 0; s.byte11 = 0x77; return s; }(), 8192, 0},
        {"fcg_eeprom", [] { ImageSpec s; s.mapper = 16; s.flags6 = 2; return s; }(), 256, 0},
        {"x24c01", [] { ImageSpec s; s.mapper = 159; return s; }(), 128, 0},
        {"datach_two_eeproms", [] { ImageSpec s; s.mapper = 157; s.chr8 = 0; s.flags6 = 2; return s; }(), 128, 256},
    };
    for (auto& r : rows) {
        ASSERT_TRUE(load_spec(r.spec)) << r.name << ": " << cart_load_error();
        EXPECT_EQ(mach_save_data_size(0), r.size0) << r.name;
        EXPECT_EQ(mach_save_data_size(1), r.size1) << r.name;
        EXPECT_EQ(mach_save_data_size(2), 0u) << r.name;
        // Runs for empty regions too, where writing and reading zero bytes must succeed.
        for (int region = 0; region < 2; region++) {
            size_t n = mach_save_data_size(region);
            std::vector<uint8_t> in = pattern(n, (uint8_t)(region + 3)), out(n, 0);
            ASSERT_TRUE(mach_save_data_write(region, in.data(), n)) << r.name;
            ASSERT_TRUE(mach_save_data_read(region, out.data(), n)) << r.name;
            EXPECT_EQ(in, out) << r.name << " region " << region;
            // Large enough for n + 1 bytes, so the refusals below come from the length, which has
            // to equal the region size exactly.
            std::vector<uint8_t> big(n + 1);
            EXPECT_FALSE(mach_save_data_write(region, big.data(), n + 1)) << r.name;
            EXPECT_FALSE(mach_save_data_read(region, big.data(), n + 1)) << r.name;
            // A null buffer is refused as soon as there is something to copy and accepted for zero
            // bytes.
            if (n) EXPECT_FALSE(mach_save_data_read(region, nullptr, n)) << r.name;
            else EXPECT_TRUE(mach_save_data_read(region, nullptr, 0)) << r.name;
        }
    }
}

TEST(CartSave, NvramLandsAfterVolatileRamAndSurvivesReset) {
    ImageSpec s;
    s.mapper = 4;
    s.nes2 = true;
    s.byte10 = 0x77;  // 8 KB RAM + 8 KB NVRAM
    ASSERT_TRUE(load_spec(s));
    // Both parts share one array, with the volatile 8 KB at offset 0 and the battery 8 KB from
    // 8192. Save region 0 covers only the second part.
    EXPECT_EQ(cart.wram_size, 16384u);
    std::vector<uint8_t> in = pattern(8192, 9);
    ASSERT_TRUE(mach_save_data_write(0, in.data(), in.size()));
    EXPECT_EQ(cart.wram[8192], in[0]);
    EXPECT_EQ(cart.wram[0], 0);
    // Dirties the volatile half, so that the zero found after cart_reset proves clearing and not
    // merely an untouched byte.
    cart.wram[5] = 0x55;
    cart_reset();
    EXPECT_EQ(cart.wram[5], 0) << "volatile part cleared";
    EXPECT_EQ(cart.wram[8192], in[0]) << "battery part kept";
    EXPECT_EQ(cart.wram[16383], in[8191]);
}

TEST(CartSave, ChrNvramFollowsChrRam) {
    ImageSpec s;
    s.nes2 = true;
    s.chr8 = 0;
    s.byte11 = 0x77;
    ASSERT_TRUE(load_spec(s));
    // chr_size counts both kinds of RAM, 8192 bytes of each.
    EXPECT_EQ(cart.chr_size, 16384u);
    // Seed 1 makes the first byte 1, so a write that landed at offset 0 would not pass for the
    // zero expected there.
    std::vector<uint8_t> in = pattern(8192, 1);
    ASSERT_TRUE(mach_save_data_write(0, in.data(), in.size()));
    EXPECT_EQ(cart.chr_mem[8192], in[0]);
    EXPECT_EQ(cart.chr_mem[0], 0);
}

}  // namespace
