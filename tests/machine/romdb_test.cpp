// ROM database rows: the converter on a small facts table of our own (one
// line per rule) and on broken input, the shipped table's invariants,
// and header correction and size repair against the shipped rows with images
// whose CRC we choose.
#include <gtest/gtest.h>
#include "machine/romdb.h"
#include "tools/romdb_csv.h"
#include "support/cart_image.h"
#include <string>

namespace {

// Columns as the shipped table has them; one line per rule.
const char* kFixtureCsv =
    "crc32,sha1,system,dump,board,mapper,prg_bytes,chr_bytes,chr_ram_bytes,work_ram_bytes,battery_ram_bytes,pad_h,"
    "pad_v,chips\n"
    // 2 battery RAM on a named board, the H pad
    "00000300,A,NES-NTSC,ok,NES-SNROM,1,262144,0,8192,0,8192,1,0,MMC1B2\n"
    // 3 no RAM, the V pad
    "00000200,B,Famicom,unknown,,2,131072,0,8192,0,0,0,1,\n"
    // 4 video RAM beside CHR ROM: four-screen
    "00000400,C,NES-NTSC,ok,NES-TVROM,4,65536,65536,4096,0,0,,,MMC3B\n"
    // 5 the same CRC and facts from another region: one row
    "00000400,D,NES-PAL,ok,NES-TVROM,4,65536,65536,4096,0,0,,,MMC3B\n"
    // 6 the same CRC with other facts: the first line's row stays
    "00000400,E,NES-PAL,ok,NES-TLROM,4,131072,131072,0,0,0,,,MMC3B\n"
    // 7 a mapper outside the groups
    "00000100,F,NES-NTSC,ok,NES-NROM-256,0,32768,8192,0,0,0,0,1,\n"
    // 8 the alternative mapper of Namco's group is not the group's mapper
    "00000650,G,Famicom,ok,NAMCOT-163,19,131072,131072,0,0,0,,,163+battery\n"
    // 9 Namco 340 from its board; the group carries the alternative 19
    "00000600,H,Famicom,ok,NAMCOT-340,210,131072,131072,0,0,0,1,0,340\n"
    // 10 LZ93D50 with its 24C02: 256 bytes of battery RAM
    "00000800,I,Famicom,ok,BANDAI-LZ93D50+24C02,16,262144,262144,0,0,0,,,\n"
    // 11 work RAM and battery RAM on one board
    "00000050,J,Famicom,ok,HVC-SUROM,1,524288,0,8192,8192,8192,,,MMC1B2\n"
    // 12 MMC6's own 1 KB of battery RAM is no size a row can carry
    "00000410,K,NES-NTSC,ok,NES-HKROM,4,262144,262144,0,0,0,,,MMC6B+battery\n"
    // 13 no board mapper at all
    "00000900,L,Dendy,unknown,UNL-X,,1048576,0,8192,0,32768,,,\n"
    // 14 Holy Diver's board
    "00000780,M,Famicom,ok,IREM-HOLYDIVER,78,131072,131072,0,0,0,,,\n";

RomDbEntry expect_row(uint32_t crc, uint16_t mapper, uint16_t alt, uint8_t sub, uint8_t mirroring, uint8_t has_ram,
                      uint16_t ram, uint16_t nvram, uint8_t four, uint32_t prg, uint32_t chr) {
    RomDbEntry r;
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
    ASSERT_TRUE(romdb_csv_convert(kFixtureCsv, &rows, &report, msg, sizeof msg)) << msg;
    const RomDbEntry expected[] = {
        expect_row(0x600, 210, 19, 2, 2, 1, 0, 0, 0, 128 * K, 128 * K),
        expect_row(0x780, 78, 78, 3, 0, 1, 0, 0, 0, 128 * K, 128 * K),
        expect_row(0x800, 16, 16, 5, 0, 1, 0, 256, 0, 256 * K, 256 * K),
        // Mapper 1, ascending CRC: both RAM columns, then the battery row with the H pad.
        expect_row(0x050, 1, 1, 0, 0, 1, 8 * K, 8 * K, 0, 512 * K, 0),
        expect_row(0x300, 1, 1, 0, 2, 1, 0, 8 * K, 0, 256 * K, 0),
        // A line without RAM says the board has none; the V pad.
        expect_row(0x200, 2, 2, 0, 1, 1, 0, 0, 0, 128 * K, 0),
        expect_row(0x400, 4, 4, 0, 0, 1, 0, 0, 1, 64 * K, 64 * K),
        // RAM the row cannot carry: the header keeps deciding.
        expect_row(0x410, 4, 4, 0, 0, 0, 0, 0, 0, 256 * K, 256 * K),
    };
    ASSERT_EQ(rows.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < rows.size(); i++)
        EXPECT_EQ(describe(rows[i]), describe(expected[i])) << "row " << i;
    EXPECT_EQ(report.lines, 13u);
    EXPECT_EQ(report.other_mappers, 3u) << "mapper 0, mapper 19 and the line without a mapper";
    EXPECT_EQ(report.merged_duplicates, 1u);
    EXPECT_EQ(report.disagreeing_duplicates, 1u);
    EXPECT_EQ(report.ram_unusable, 1u);
    EXPECT_EQ(report.group_rows[13], 2u) << "mapper 1";
    EXPECT_EQ(report.group_rows[16], 2u) << "mapper 4";
    char check[128];
    EXPECT_TRUE(romdb_check(rows.data(), rows.size(), check, sizeof check)) << check;
    EXPECT_EQ(romdb_rows_source({expected[0]}),
              "{0x00000600u, 210, 19, 2, 2, 1, 0, 0, 0, 0, {0, 0, 0}, 131072u, 131072u},\n");
}

TEST(RomDbConvert, UnreadableCsvIsRefusedWithTheLine) {
    const std::string head =
        "crc32,sha1,system,dump,board,mapper,prg_bytes,chr_bytes,chr_ram_bytes,work_ram_bytes,battery_ram_bytes,"
        "pad_h,pad_v,chips\n";
    const std::string good = "00000300,A,NES-NTSC,ok,NES-SNROM,1,262144,0,8192,0,8192,1,0,\n";
    const struct {
        const char* name;
        std::string csv;
        const char* message;
    } cases[] = {
        {"empty", "", "line 1: empty"},
        {"no_lines", head, "line 1: no cartridge lines"},
        {"missing_column", "crc32,mapper\n" + good, "line 1: no column board"},
        {"short_line", head + good + "00000301,A,NES-NTSC,ok,,1,262144\n", "line 3: 7 fields where the header has 14"},
        {"bad_crc", head + "12G40000,A,NES-NTSC,ok,,1,262144,0,8192,0,0,,,\n", "line 2: crc32 is not 8 hex digits"},
        {"bad_mapper", head + "00000001,A,NES-NTSC,ok,,4x,262144,0,8192,0,0,,,\n", "line 2: mapper is not a number"},
        {"big_mapper", head + "00000001,A,NES-NTSC,ok,,4096,262144,0,8192,0,0,,,\n", "line 2: mapper is not a number"},
        {"bad_size", head + good + good + "00000001,A,NES-NTSC,ok,,4,lots,0,8192,0,0,,,\n",
         "line 4: prg_bytes is not a byte count"},
        {"negative_ram", head + "00000001,A,NES-NTSC,ok,,4,32768,0,8192,-1,0,,,\n",
         "line 2: work_ram_bytes is not a byte count"},
        {"bad_pad", head + "00000001,A,NES-NTSC,ok,,4,32768,0,8192,0,0,2,,\n", "line 2: pad_h is not empty, 0 or 1"},
        {"no_prg", head + "00000001,A,NES-NTSC,ok,,4,0,0,8192,0,0,,,\n", "line 2: no PRG ROM"},
        {"quoted", head + "\"00000001\",A,NES-NTSC,ok,,4,32768,0,8192,0,0,,,\n", "line 2: quoted fields"},
    };
    for (const auto& c : cases) {
        std::vector<RomDbEntry> rows;
        char msg[256] = "";
        EXPECT_FALSE(romdb_csv_convert(c.csv, &rows, nullptr, msg, sizeof msg)) << c.name;
        EXPECT_NE(std::string(msg).find(c.message), std::string::npos) << c.name << ": " << msg;
    }
}

// --- the shipped table ------------------------------------------------------------

namespace {

const RomDbEntry* shipped(size_t* n) {
    romdb_use(nullptr, 0);
    return romdb_rows(n);
}

// Four bytes at the end of body that give the whole body the CRC-32 wanted.
void force_crc(std::vector<uint8_t>* body, uint32_t wanted) {
    uint32_t table[256];
    uint8_t index_of_top[256];
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        table[i] = c;
        index_of_top[c >> 24] = (uint8_t)i;
    }
    size_t n = body->size();
    uint32_t state = ~rom_crc32(0, body->data(), n - 4);  // register before the last four bytes
    uint32_t r = ~wanted;
    for (int i = 0; i < 4; i++) {
        uint8_t idx = index_of_top[r >> 24];
        r = ((r ^ table[idx]) << 8) | idx;
    }
    uint32_t bytes = r ^ state;
    for (int i = 0; i < 4; i++) (*body)[n - 4 + i] = (uint8_t)(bytes >> (8 * i));
}

bool one_of(uint32_t v, std::initializer_list<uint32_t> allowed) {
    for (uint32_t a : allowed)
        if (v == a) return true;
    return false;
}

// An iNES 1.0 image of the row's sizes and mapper whose body has the row's CRC.
std::vector<uint8_t> image_for(const RomDbEntry& r, uint8_t byte8, bool nes2 = false) {
    ImageSpec s;
    s.nes2 = nes2;
    s.mapper = r.mapper;
    s.prg16 = r.prg_size / (16 * K);
    s.chr8 = r.chr_size / (8 * K);
    s.byte8 = byte8;
    std::vector<uint8_t> img = make_image(s);
    std::vector<uint8_t> body(img.begin() + 16, img.end());
    force_crc(&body, r.crc);
    std::copy(body.begin(), body.end(), img.begin() + 16);
    return img;
}

}  // namespace

TEST(RomDbShipped, InvariantsHoldWhenTheTableIsPresent) {
    size_t n = 0;
    const RomDbEntry* rows = shipped(&n);
    ASSERT_GT(n, 0u) << "the build makes its rows from data/cartdb.csv";
    char msg[160];
    EXPECT_TRUE(romdb_check(rows, n, msg, sizeof msg)) << msg;  // group order, ascending and unique CRCs
    size_t per_group[ROMDB_GROUP_COUNT] = {};
    for (size_t i = 0; i < n; i++) {
        const RomDbEntry& r = rows[i];
        SCOPED_TRACE(describe(r));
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
        std::vector<uint8_t> img = image_for(r, 0);
        CartHeader h;
        ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
        EXPECT_EQ(h.mapper, r.mapper);
        EXPECT_EQ(h.submapper, r.submapper);
        EXPECT_TRUE(cart_validate(&h)) << cart_load_error();
    }
    for (int g = 0; g < ROMDB_GROUP_COUNT; g++)
        EXPECT_LE(per_group[g], romdb_groups[g].rows) << "no more rows than the complete table, mapper "
                                                      << romdb_groups[g].mapper;
}

TEST(RomDbShipped, ExplicitByte8KeepsItsRamOverARealRow) {
    size_t n = 0;
    const RomDbEntry* rows = shipped(&n);
    const RomDbEntry* pick = nullptr;
    for (size_t i = 0; i < n && !pick; i++)
        if (rows[i].mapper == 1 && rows[i].has_ram && rows[i].prg_nvram != 8 * K && rows[i].chr_size > 0 &&
            rows[i].prg_size <= 256 * K)
            pick = &rows[i];
    ASSERT_NE(pick, nullptr) << "a mapper-1 row with other RAM";
    SCOPED_TRACE(describe(*pick));
    std::vector<uint8_t> img = image_for(*pick, 1);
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
    EXPECT_EQ(h.battery, pick->prg_nvram != 0);
}

TEST(RomDbShipped, OverstatedChrIsRepairedFromARealRow) {
    size_t n = 0;
    const RomDbEntry* rows = shipped(&n);
    const RomDbEntry* pick = nullptr;
    for (size_t i = 0; i < n && !pick; i++)
        if (rows[i].mapper == 4 && rows[i].chr_size >= 8 * K && rows[i].chr_size < 248 * K) pick = &rows[i];
    ASSERT_NE(pick, nullptr) << "a mapper-4 row with CHR ROM";
    SCOPED_TRACE(describe(*pick));
    std::vector<uint8_t> img = image_for(*pick, 0);
    img[5] = (uint8_t)(pick->chr_size / (8 * K) + 1);  // the header claims 8 KB more than the file holds
    CartHeader h;
    ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.chr_size, pick->chr_size);
    EXPECT_EQ(h.prg_size, pick->prg_size);
    ASSERT_TRUE(cart_load_ines(img.data(), img.size())) << cart_load_error();
    EXPECT_EQ(cart.chr_size, pick->chr_size);
    // The same file under a mapper the row does not know stays refused.
    img[6] = (uint8_t)((img[6] & 0x0F) | 0x20);
    EXPECT_FALSE(cart_load_ines(img.data(), img.size()));
}

const RomDbEntry* first_row(bool (*want)(const RomDbEntry&)) {
    size_t n = 0;
    const RomDbEntry* rows = shipped(&n);
    for (size_t i = 0; i < n; i++)
        if (want(rows[i])) return &rows[i];
    return nullptr;
}

TEST(RomDbShipped, BatteryRowSetsTheRamOfAnSnromImage) {
    const RomDbEntry* pick = first_row([](const RomDbEntry& r) {
        return r.mapper == 1 && r.has_ram && r.prg_ram == 0 && r.prg_nvram == 8 * K && r.chr_size == 0 &&
               r.prg_size <= 256 * K;
    });
    ASSERT_NE(pick, nullptr) << "an SNROM-like row: 8 KB battery RAM, CHR RAM";
    SCOPED_TRACE(describe(*pick));
    CartHeader h;
    std::vector<uint8_t> img = image_for(*pick, 0);
    ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.prg_ram, 0u);
    EXPECT_EQ(h.prg_nvram, 8 * K) << "the row's 8 KB, not the header's default 32 KB";
    EXPECT_EQ(h.battery, 1);
    img = image_for(*pick, 1);
    ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.prg_ram + h.prg_nvram, 8 * K) << "byte 8 = 1 keeps its 8 KB";
}

TEST(RomDbShipped, Nes2HeadersChangeOnlyForNamcoAndCnromProtection) {
    // An MMC3 row that would change a header: NES 2.0 keeps its own facts.
    const RomDbEntry* mmc3 = first_row([](const RomDbEntry& r) {
        return r.mapper == 4 && r.has_ram && r.prg_ram == 0 && r.prg_nvram == 0 && r.chr_size > 0;
    });
    ASSERT_NE(mmc3, nullptr);
    std::vector<uint8_t> img = image_for(*mmc3, 0, true);
    img[10] = 0x07;  // 8 KB of work RAM in the header
    CartHeader h;
    ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.prg_ram, 8 * K) << describe(*mmc3);
    // Namco 175/340 with submapper 0 takes the row's submapper.
    const RomDbEntry* namco = first_row([](const RomDbEntry& r) { return r.mapper == 210 && r.submapper == 2; });
    ASSERT_NE(namco, nullptr);
    img = image_for(*namco, 0, true);
    ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.submapper, 2) << describe(*namco);
    EXPECT_TRUE(cart_validate(&h)) << cart_load_error();
    // With a submapper of its own the header stays.
    img[8] = (uint8_t)((img[8] & 0x0F) | 0x10);
    ASSERT_TRUE(cart_load_image_header(img.data(), img.size(), &h));
    EXPECT_EQ(h.submapper, 1);
}
