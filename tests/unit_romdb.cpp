// ROM database rows: the converter on a small cartridge XML of our own (one
// cartridge per rule) and on broken input, the shipped table's invariants,
// and header correction and size repair against the shipped rows with images
// whose CRC we choose.
#include <gtest/gtest.h>
#include "machine/romdb.h"
#include "tools/romdb_xml.h"
#include "unit_cart_image.h"
#include <string>

namespace {

// The CRCs and mappers stand in mixed order, so the rows come out right only if the converter
// sorts them. Of nine cartridges, the mapper 0 one and the second 00000400 give no row, which
// leaves seven.
const char* kFixtureXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<database version="1.0" conformance="loose">
    <!-- battery work RAM on a named board; the H pad -->
    <game>
        <cartridge system="NES-NTSC" dump="ok" crc="00000300" sha1="X">
            <board type="NES-SNROM" mapper="1">
                <prg size="256k" />
                <vram size="8k" />
                <wram size="8k" battery="1" />
                <pad h="1" v="0" />
            </board>
        </cartridge>
    </game>
    <game>
        <cartridge system="Famicom" dump="unknown" crc="00000200" sha1="Y &amp; Z">
            <board mapper="2">
                <prg size="128k" />
                <vram size="8k" />
                <pad h="0" v="1" />
            </board>
        </cartridge>
    </game>
    <game>
        <cartridge system="NES-NTSC" dump="ok" crc="00000400">
            <board type="NES-TVROM" mapper="4">
                <prg size="64k" />
                <chr size="64k" />
                <vram size="4k" />
                <chip type="MMC3B" />
            </board>
        </cartridge>
    </game>
    <game>
        <cartridge system="NES-PAL" dump="ok" crc="00000400">
            <board type="NES-TLROM" mapper="4">
                <prg size="128k" />
                <chr size="128k" />
            </board>
        </cartridge>
    </game>
    <game>
        <cartridge system="NES-NTSC" dump="ok" crc="00000100">
            <board type="NES-NROM-256" mapper="0">
                <prg size="32k" />
                <chr size="8k" />
            </board>
        </cartridge>
    </game>
    <game>
        <arcade system="VS-Unisystem" dump="ok" crc="00000500">
            <board type="NES-TR1ROM" mapper="4">
                <prg size="128k" />
                <chr size="64k" />
            </board>
        </arcade>
    </game>
    <game>
        <cartridge system="Famicom" dump="ok" crc="00000600">
            <board type="NAMCOT-340" mapper="210">
                <prg size="128k" />
                <chr size="128k" />
                <chip type="340" />
            </board>
        </cartridge>
    </game>
    <game>
        <cartridge system="Famicom" dump="ok" crc="00000700">
            <board type="HVC-CNROM" mapper="185">
                <prg size="32k" />
                <chr size="8k">
                    <pin number="26" function="/CE" />
                    <pin number="27" function="CE" />
                </chr>
            </board>
        </cartridge>
    </game>
    <game>
        <cartridge system="Famicom" dump="ok" crc="00000800">
            <board type="BANDAI-LZ93D50+24C02" mapper="16">
                <prg size="256k" />
                <chr size="256k" />
            </board>
        </cartridge>
    </game>
    <game>
        <cartridge system="Famicom" dump="ok" crc="00000050">
            <board type="HVC-SUROM" mapper="1">
                <prg size="512k" />
                <vram size="8k" />
                <wram size="8k" />
                <wram size="8k" battery="1" />
            </board>
        </cartridge>
    </game>
</database>
)";

// Builds a row in the order of the expected table's columns. Mirroring is 2 for the pad with
// h="1", 1 for the pad with v="1" and 0 where no pad is listed. RAM and ROM sizes are in bytes.
RomDbEntry expect_row(uint32_t crc, uint16_t mapper, uint16_t alt, uint8_t sub, uint8_t mirroring, uint8_t has_ram,
                      uint16_t ram, uint16_t nvram, uint8_t four, uint32_t prg, uint32_t chr) {
    RomDbEntry r;
    // Clears the reserved fields as well, which the parameters don't cover and which
    // romdb_rows_source prints as zeros.
    memset(&r, 0, sizeof r);
    r.crc = crc;
    r.mapper = mapper;
    r.alt_mapper = alt;
    r.submapper = sub;
    r.mirroring = mirroring;
    r.has_ram = has_ram;
    r.prg_ram = ram;
    r.prg_nvram = nvram;
    r.four_screen = four;
    r.prg_size = prg;
    r.chr_size = chr;
    return r;
}

// The tests compare rows through this text, so a mismatch shows each value by name. The reserved
// fields are not in it; a difference there would not show up in such a comparison.
std::string describe(const RomDbEntry& r) {
    char b[160];
    snprintf(b, sizeof b, "crc=%08X m=%u alt=%u sub=%u mir=%u ram?%u %u/%u four=%u prg=%u chr=%u", r.crc, r.mapper,
             r.alt_mapper, r.submapper, r.mirroring, r.has_ram, r.prg_ram, r.prg_nvram, r.four_screen, r.prg_size,
             r.chr_size);
    return b;
}

const uint32_t K = 1024;

}  // namespace

TEST(RomDbConvert, FixtureGivesExactlyTheExpectedRows) {
    std::vector<RomDbEntry> rows;
    RomDbConvertReport report;
    char msg[256] = "";
    ASSERT_TRUE(romdb_xml_convert(kFixtureXml, &rows, &report, msg, sizeof msg)) << msg;
    // The rows are in table order, by mapper group and then by CRC. The groups don't follow the
    // mapper number: 210, 185 and 16 come before 1, 2 and 4. Inside mapper 1, 0x050 stands before
    // 0x300 although the XML lists it last.
    const RomDbEntry expected[] = {
        // Namco 340 from its chip; Namco's group carries the alternative 19.
        expect_row(0x600, 210, 19, 2, 0, 1, 0, 0, 0, 128 * K, 128 * K),
        // CNROM protection: pin 26 low, pin 27 high enables the chip for latch value 2.
        expect_row(0x700, 185, 185, 6, 0, 1, 0, 0, 0, 32 * K, 8 * K),
        // LZ93D50 with its 24C02 as 256 bytes of battery RAM.
        expect_row(0x800, 16, 16, 5, 0, 1, 0, 256, 0, 256 * K, 256 * K),
        // Mapper 1, ascending CRC: both work RAM chips, then the battery row with the H pad.
        expect_row(0x050, 1, 1, 0, 0, 1, 8 * K, 8 * K, 0, 512 * K, 0),
        expect_row(0x300, 1, 1, 0, 2, 1, 0, 8 * K, 0, 256 * K, 0),
        // No board name and no work RAM listed: no RAM information; the V pad.
        expect_row(0x200, 2, 2, 0, 1, 0, 0, 0, 0, 128 * K, 0),
        // VRAM beside CHR ROM: four-screen. The second entry with this CRC is dropped.
        expect_row(0x400, 4, 4, 0, 0, 1, 0, 0, 1, 64 * K, 64 * K),
    };
    // Must stop the test on a mismatch, because the loop below indexes expected with the positions
    // of rows.
    ASSERT_EQ(rows.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < rows.size(); i++)
        EXPECT_EQ(describe(rows[i]), describe(expected[i])) << "row " << i;
    EXPECT_EQ(report.cartridges, 9u) << "the arcade board is not a cartridge";
    // This is the cartridge with CRC 00000100 on mapper 0, which has no group in the table.
    EXPECT_EQ(report.other_mappers, 1u);
    // Two cartridges carry CRC 00000400. The first in the XML stays, with 64 KB of PRG ROM; the
    // 128 KB one is dropped.
    EXPECT_EQ(report.dropped_duplicates, 1u);
    // Index 13 is the group's position in the table, not a mapper number. Its two rows are 0x050
    // and 0x300.
    EXPECT_EQ(report.group_rows[13], 2u) << "mapper 1";
    char check[128];
    EXPECT_TRUE(romdb_check(rows.data(), rows.size(), check, sizeof check)) << check;
    // Fixes the generated source text: the CRC in hex, the sizes in decimal bytes (128 * 1024 =
    // 131072) and the reserved fields written out.
    EXPECT_EQ(romdb_rows_source({expected[0]}),
              "{0x00000600u, 210, 19, 2, 0, 1, 0, 0, 0, 0, {0, 0, 0}, 131072u, 131072u},\n");
}

TEST(RomDbConvert, UnreadableXmlIsRefusedWithTheLine) {
    const struct {
        const char* name;
        std::string xml;
        const char* message;
    } cases[] = {
        {"empty", "", "no <database> element"},
        {"not_a_database", "<html><body/></html>", "no <database> element"},
        {"no_cartridges", "<database></database>", "no <cartridge> elements"},
        {"unclosed", "<database>\n<game>\n<cartridge crc=\"00000001\">\n", "<cartridge> is never closed"},
        {"mismatched", "<database>\n<game></cartridge></database>", "line 2: </cartridge> does not close <game>"},
        {"bad_crc", "<database>\n\n<cartridge crc=\"12G4\"></cartridge></database>",
         "line 3: cartridge without an 8-digit hex crc"},
        {"bad_size",
         "<database><cartridge crc=\"00000001\"><board mapper=\"4\">\n<prg size=\"lots\"/></board></cartridge>"
         "</database>",
         "line 2: <prg> without a readable size"},
        {"bad_mapper", "<database><cartridge crc=\"00000001\"><board mapper=\"4x\"/></cartridge></database>",
         "bad board mapper 4x"},
        {"no_prg", "<database><cartridge crc=\"00000001\"><board mapper=\"4\"/></cartridge></database>",
         "cartridge without PRG ROM"},
        {"unquoted", "<database a=b></database>", "attribute a without quotes"},
        {"open_comment", "<database><!-- never ends", "comment without an end"},
        {"cut_tag", "<database><cartridge crc=\"00000001\"", "tag <cartridge> without an end"},
        {"open_quote", "<database a=\"x></database>", "attribute a without its closing quote"},
    };
    for (const auto& c : cases) {
        std::vector<RomDbEntry> rows;
        // A new buffer for each case, so a message left by an earlier case can't satisfy the
        // search below.
        char msg[256] = "";
        EXPECT_FALSE(romdb_xml_convert(c.xml, &rows, nullptr, msg, sizeof msg)) << c.name;
        EXPECT_NE(std::string(msg).find(c.message), std::string::npos) << c.name << ": " << msg;
    }
}

// --- the shipped table ------------------------------------------------------------

namespace {

// Selects the built-in table before reading it, so the result doesn't depend on a table chosen
// earlier. n becomes 0 in a build without a database, and callers must skip then.
const RomDbEntry* shipped(size_t* n) {
    romdb_use(nullptr, 0);
    return romdb_rows(n);
}

// Four bytes at the end of body that give the whole body the CRC-32 wanted.
void force_crc(std::vector<uint8_t>* body, uint32_t wanted) {
    // Works by running CRC-32 backwards from the wanted result over four bytes. The body must hold
    // at least four bytes; its last four are overwritten, the rest stays as it is.
    uint32_t table[256];
    uint8_t index_of_top[256];
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        // One step of the bitwise CRC-32 with the reflected polynomial. 0u - (c & 1) is all ones
        // when the low bit is set and zero otherwise, so the polynomial is applied without a
        // branch.
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        table[i] = c;
        // The top bytes of the 256 table entries all differ, so the top byte of a register tells
        // which entry was mixed in last. The backward steps below rest on this.
        index_of_top[c >> 24] = (uint8_t)i;
    }
    size_t n = body->size();
    // The CRC-32 result is the complement of the register, so ~ turns it back into the register.
    uint32_t state = ~rom_crc32(0, body->data(), n - 4);  // register before the last four bytes
    // Starts from the register that must be there after the last byte, again the complement of the
    // CRC.
    uint32_t r = ~wanted;
    // A forward step is r = (r >> 8) ^ table[low byte]. To undo it, the top byte gives idx, the
    // XOR removes the table entry, the shift moves the other 24 bits back up, and idx is the low
    // byte that was shifted out.
    for (int i = 0; i < 4; i++) {
        uint8_t idx = index_of_top[r >> 24];
        r = ((r ^ table[idx]) << 8) | idx;
    }
    // After four backward steps r is the register with the four data bytes already mixed in. XOR
    // with the register before them leaves the bytes themselves.
    uint32_t bytes = r ^ state;
    // CRC-32 takes in the low byte of the register first, so the lowest byte of the word is
    // written first.
    for (int i = 0; i < 4; i++) (*body)[n - 4 + i] = (uint8_t)(bytes >> (8 * i));
}

bool one_of(uint32_t v, std::initializer_list<uint32_t> allowed) {
    for (uint32_t a : allowed)
        if (v == a) return true;
    return false;
}

// An iNES 1.0 image of the row's sizes and mapper whose body has the row's CRC.
std::vector<uint8_t> image_for(const RomDbEntry& r, uint8_t byte8) {
    // The header counts PRG ROM in 16 KB units and CHR ROM in 8 KB units: a row with 128 KB of
    // each gives prg16 = 8 and chr8 = 16. A row without CHR ROM gives chr8 = 0.
    ImageSpec s;
    s.mapper = r.mapper;
    s.prg16 = r.prg_size / (16 * K);
    s.chr8 = r.chr_size / (8 * K);
    s.byte8 = byte8;
    std::vector<uint8_t> img = make_image(s);
    // The CRC covers what follows the 16 header bytes. A test can therefore change the header
    // later and the image still matches its row.
    std::vector<uint8_t> body(img.begin() + 16, img.end());
    force_crc(&body, r.crc);
    std::copy(body.begin(), body.end(), img.begin() + 16);
    return img;
}

}  // namespace

TEST(RomDbShipped, InvariantsHoldWhenTheTableIsPresent) {
    size_t n = 0;
    const RomDbEntry* rows = shipped(&n);
    if (n == 0) GTEST_SKIP() << "built without a cartridge database XML (-DCYC_ROMDB_XML=)";
    char msg[160];
    EXPECT_TRUE(romdb_check(rows, n, msg, sizeof msg)) << msg;  // group order, ascending and unique CRCs
    size_t per_group[ROMDB_GROUP_COUNT] = {};
    for (size_t i = 0; i < n; i++) {
        const RomDbEntry& r = rows[i];
        SCOPED_TRACE(describe(r));
        // Adds 1 for the group whose mapper matches and 0 for the others. This happens before the
        // sampling below, so skipped rows are counted too.
        for (int g = 0; g < ROMDB_GROUP_COUNT; g++) per_group[g] += romdb_groups[g].mapper == r.mapper;
        EXPECT_LE(r.submapper, 7);
        EXPECT_LE(r.mirroring, 2);
        EXPECT_LE(r.has_ram, 1);
        EXPECT_LE(r.four_screen, 1);
        EXPECT_GE(r.prg_size, 16 * K);
        EXPECT_LE(r.prg_size, 1024 * K);
        EXPECT_LE(r.chr_size, 512 * K);
        EXPECT_TRUE(one_of(r.prg_ram, {0, 2 * K, 8 * K, 32 * K})) << "work RAM size";
        EXPECT_TRUE(one_of(r.prg_nvram, {0, 128, 256, 2 * K, 8 * K, 16 * K, 32 * K})) << "battery RAM size";
        EXPECT_EQ(r.reserved0, 0);
        // The corrected header of a plain iNES image of this cartridge passes the
        // board rules: every row of the small groups, a sample of the large ones.
        if (r.mapper <= 4 && i % 16 != 0) continue;
        // Byte 8 is 0, so the header makes no claim about RAM. An iNES 1.0 header can't hold a
        // submapper, so a submapper other than 0 in h can come only from the row.
        std::vector<uint8_t> img = image_for(r, 0);
        CartHeader h;
        ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
        EXPECT_EQ(h.mapper, r.mapper);
        EXPECT_EQ(h.submapper, r.submapper);
        EXPECT_TRUE(cart_validate(&h)) << cart_load_error();
    }
    // An upper limit, not an exact count, so a table built from a smaller XML passes too.
    for (int g = 0; g < ROMDB_GROUP_COUNT; g++)
        EXPECT_LE(per_group[g], romdb_groups[g].rows) << "no more rows than the complete table, mapper "
                                                      << romdb_groups[g].mapper;
}

TEST(RomDbShipped, ExplicitByte8KeepsItsRamOverARealRow) {
    size_t n = 0;
    const RomDbEntry* rows = shipped(&n);
    // The search stops at the first match and leaves pick null if there is none, also for an empty
    // table. has_ram is asked for because the second half expects the row's RAM sizes in the
    // header.
    const RomDbEntry* pick = nullptr;
    for (size_t i = 0; i < n && !pick; i++)
        if (rows[i].mapper == 1 && rows[i].has_ram && rows[i].prg_nvram != 8 * K && rows[i].chr_size > 0 &&
            rows[i].prg_size <= 256 * K)
            pick = &rows[i];
    if (!pick) GTEST_SKIP() << "no mapper-1 row with other RAM in the shipped table";
    SCOPED_TRACE(describe(*pick));
    // Byte 8 counts work RAM in 8 KB units, so 1 states 8 KB outright.
    std::vector<uint8_t> img = image_for(*pick, 1);
    // Proves that the image really has the row's CRC. Without a match the row would not be used,
    // and the checks on the first header would say nothing about which side wins.
    ASSERT_EQ(rom_crc32(0, img.data() + 16, img.size() - 16), pick->crc);
    CartHeader h;
    ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.prg_ram, 8 * K) << "byte 8 = 1 keeps its 8 KB";
    EXPECT_EQ(h.prg_nvram, 0u);
    EXPECT_EQ(h.battery, 0);
    // Without byte 8 the row's RAM applies.
    img = image_for(*pick, 0);
    ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.prg_ram, pick->prg_ram);
    EXPECT_EQ(h.prg_nvram, pick->prg_nvram);
    // The battery flag follows the row's battery RAM: set when its size is not 0.
    EXPECT_EQ(h.battery, pick->prg_nvram != 0);
}

TEST(RomDbShipped, OverstatedChrIsRepairedFromARealRow) {
    size_t n = 0;
    const RomDbEntry* rows = shipped(&n);
    const RomDbEntry* pick = nullptr;
    // The lower limit gives the true header a CHR count of at least 1. The upper one keeps the
    // overstated size below 256 KB.
    for (size_t i = 0; i < n && !pick; i++)
        if (rows[i].mapper == 4 && rows[i].chr_size >= 8 * K && rows[i].chr_size < 248 * K) pick = &rows[i];
    if (!pick) GTEST_SKIP() << "no mapper-4 row with CHR ROM in the shipped table";
    SCOPED_TRACE(describe(*pick));
    std::vector<uint8_t> img = image_for(*pick, 0);
    // Example: 128 KB of CHR ROM is 16 units, and the header says 17, or 136 KB. The body is
    // unchanged, so its CRC still finds the row.
    img[5] = (uint8_t)(pick->chr_size / (8 * K) + 1);  // the header claims 8 KB more than the file holds
    CartHeader h;
    ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.chr_size, pick->chr_size);
    EXPECT_EQ(h.prg_size, pick->prg_size);
    // The header check above leaves the cartridge unloaded, so the full load is tried as well and
    // the size is read again from cart.
    ASSERT_TRUE(cart_load_ines(img.data(), img.size())) << cart_load_error();
    EXPECT_EQ(cart.chr_size, pick->chr_size);
    // The same file under a mapper the row does not know stays refused.
    img[6] = (uint8_t)((img[6] & 0x0F) | 0x20);
    EXPECT_FALSE(cart_load_ines(img.data(), img.size()));
}
