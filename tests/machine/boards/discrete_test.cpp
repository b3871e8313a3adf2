// Discrete-logic boards: one table over every board with its reset layout,
// register windows, bus conflicts and mirroring, then the special cases.
#include <gtest/gtest.h>
#include "support/cart_image.h"
#include <string>

namespace {

// A single CPU write made after the image is loaded. The order within a row matters on boards that
// keep state between writes, such as the jf17 rows, where only a rising bit 7 loads the PRG bank.
struct Write {
    uint16_t addr;
    uint8_t value;
};

// One table row: an image, the writes made to it, and the layout expected afterwards. An empty
// write list checks the layout straight after loading. prg holds eight 4 KB page numbers for
// $8000-$FFFF and chr eight 1 KB page numbers for the pattern area, both counted from the start of
// the memory.
struct DiscreteCase {
    const char* name;
    ImageSpec spec;
    std::vector<Write> writes;
    Pages prg;
    Pages chr;
    int mirroring;  // -1: not checked
};

// Builds an image description from the few fields that differ between rows. The fill byte is what
// the ROM holds under a write to $8000, so it decides the result of a bus conflict: in
// uxrom_sub2_conflict, 0x06 over 0x03 latches 0x02 and selects bank 2. The default 0xFF leaves a
// written value unchanged, so rows that aren't about conflicts can ignore them.
ImageSpec S(uint16_t mapper, uint32_t prg16, uint32_t chr8, uint8_t sub = 0, bool nes2 = false,
            uint8_t fill = 0xFF, uint8_t flags6 = 0) {
    ImageSpec s;
    s.mapper = mapper;
    s.prg16 = prg16;
    s.chr8 = chr8;
    s.submapper = sub;
    s.nes2 = nes2;
    s.prg_fill = fill;
    s.flags6 = flags6;
    // NES 2.0 gives the CHR RAM size as a shift count, 64 << 7 = 8192 bytes, and 0 means none. An
    // iNES header has no such field, so only the NES 2.0 rows without CHR ROM need it.
    if (nes2 && chr8 == 0) s.byte11 = 7;  // 8 KB CHR RAM
    return s;
}

// Pages in their natural order: a whole 32 KB PRG image, or the first 8 KB of CHR.
const Pages LIN = {0, 1, 2, 3, 4, 5, 6, 7};
// A 16 KB PRG image has only four 4 KB pages, so $C000-$FFFF repeats $8000-$BFFF.
const Pages LIN128 = {0, 1, 2, 3, 0, 1, 2, 3};
// Held as int, like the mirroring column, so that -1 stays distinct from the real modes.
const int H = MIRROR_HORIZONTAL, V = MIRROR_VERTICAL, L1 = MIRROR_ONE_LOWER, U1 = MIRROR_ONE_UPPER;

// The expected numbers come from splitting the written value, or on some boards the address. For
// hes, 0xCA has PRG bank 1 in bits 3-5, CHR bank 2 in bits 0-2 plus 8 from bit 6, which makes 10,
// and bit 7 for vertical mirroring. For active_32k_mode_h, address $A0C3 holds 16 KB bank 3 from
// bit 6 up, and with bit 5 clear that becomes 32 KB bank 1; CHR is 3 * 4 plus the data value 1, so
// 13, and bit 13 sets horizontal mirroring. In nsf_bank, 70 wraps to page 6 of 64.
std::vector<DiscreteCase> cases() {
    // 256 KB PRG (64 pages, last 16 KB bank 15) and 128 KB CHR unless stated.
    return {
        {"nrom_32k", S(0, 2, 1, 0, false, 0xFF, 1), {}, LIN, LIN, V},
        {"nrom_16k_mirrors", S(0, 1, 1), {}, LIN128, LIN, H},
        {"uxrom_reset", S(2, 16, 0), {}, P16(0, 15), LIN, -1},
        {"uxrom_write_all_bits", S(2, 16, 0, 0, true, 0x0F), {{0x8000, 0x13}}, P16(3, 15), LIN, -1},
        {"uxrom_sub2_conflict", S(2, 16, 0, 2, true, 0x03), {{0x8000, 0x06}}, P16(2, 15), LIN, -1},
        {"uxrom_sub0_no_conflict", S(2, 16, 0, 0, true, 0x01), {{0x8000, 0x06}}, P16(6, 15), LIN, -1},
        {"cnrom", S(3, 2, 16), {{0x8000, 0x02}}, LIN, C8(2), -1},
        {"cnrom_sub2_conflict", S(3, 2, 16, 2, true, 0x01), {{0x8000, 0x03}}, LIN, C8(1), -1},
        {"axrom_reset", S(7, 16, 0), {}, P32(0), LIN, L1},
        {"axrom_write", S(7, 16, 0), {{0x8000, 0x13}}, P32(3), LIN, U1},
        {"axrom_sub2_conflict", S(7, 16, 0, 2, true, 0x0F), {{0x8000, 0x13}}, P32(3), LIN, L1},
        {"color_dreams", S(11, 16, 16), {{0x8000, 0x21}}, P32(1), C8(2), -1},
        {"color_dreams_conflict", S(11, 16, 16, 0, false, 0xF0), {{0x8000, 0x21}}, P32(0), C8(2), -1},
        {"death_race_bit0_forced", S(144, 16, 16), {{0x8000, 0x00}}, P32(1), C8(0), -1},
        {"cprom_reset", S(13, 2, 0), {}, LIN, C4(0, 0), V},
        {"cprom_write", S(13, 2, 0), {{0x8000, 0x02}}, LIN, C4(0, 2), V},
        {"bnrom", S(34, 8, 1), {{0x8000, 0x02}}, P32(2), LIN, -1},
        {"bnrom_conflict", S(34, 8, 1, 0, false, 0x01), {{0x8000, 0x03}}, P32(1), LIN, -1},
        {"nina001", S(34, 8, 2), {{0x7FFD, 1}, {0x7FFE, 3}, {0x7FFF, 1}}, P32(1), C4(3, 1), -1},
        {"nina001_sub1", S(34, 8, 1, 1, true), {{0x7FFD, 1}, {0x7FFE, 1}}, P32(1), C4(1, 1), -1},
        {"caltron_outer", S(41, 16, 16), {{0x6035, 0}}, P32(5), C8(8), H},
        {"caltron_inner", S(41, 16, 16), {{0x6035, 0}, {0x8000, 0x03}}, P32(5), C8(11), H},
        {"caltron_inner_locked", S(41, 16, 16), {{0x6001, 0}, {0x8000, 0x03}}, P32(1), C8(0), V},
        {"gxrom", S(66, 16, 16), {{0x8000, 0x21}}, P32(2), C8(1), -1},
        {"bandai_70_reset", S(70, 16, 16), {}, P16(0, 15), LIN, -1},
        {"bandai_70", S(70, 16, 16), {{0x8000, 0x35}}, P16(3, 15), C8(5), -1},
        {"bandai_152_reset", S(152, 16, 16), {}, P16(0, 15), LIN, L1},
        {"bandai_152", S(152, 16, 16), {{0x8000, 0xB2}}, P16(3, 15), C8(2), U1},
        {"camerica_prg", S(71, 16, 0), {{0xC000, 0x07}}, P16(7, 15), LIN, -1},
        {"camerica_mirror_ines", S(71, 16, 0), {{0x9000, 0x10}}, P16(0, 15), LIN, U1},
        {"camerica_8000_not_mirror_ines", S(71, 16, 0), {{0x8000, 0x10}}, P16(0, 15), LIN, H},
        {"camerica_mirror_nes2_sub1", S(71, 16, 0, 1, true), {{0x8000, 0x10}}, P16(0, 15), LIN, U1},
        {"jf17", S(72, 16, 16), {{0x8000, 0x83}, {0x8000, 0x42}}, P16(3, 15), C8(2), -1},
        {"jf17_no_retrigger", S(72, 16, 16), {{0x8000, 0x83}, {0x8000, 0x85}}, P16(3, 15), LIN, -1},
        {"jf17_rearmed", S(72, 16, 16), {{0x8000, 0x83}, {0x8000, 0x00}, {0x8000, 0x85}}, P16(5, 15), LIN, -1},
        {"jf19_prg_at_c000", S(92, 16, 16), {{0x8000, 0x83}}, P16(0, 3), LIN, -1},
        {"irem_78_onescreen", S(78, 16, 16), {{0x8000, 0x2D}}, P16(5, 15), C8(2), U1},
        {"jaleco_78_sub3", S(78, 16, 16, 3, true), {{0x8000, 0x2D}}, P16(5, 15), C8(2), V},
        {"jaleco_78_sub3_h", S(78, 16, 16, 3, true), {{0x8000, 0x25}}, P16(5, 15), C8(2), H},
        {"nina003", S(79, 4, 8), {{0x4100, 0x0D}}, P32(1), C8(5), -1},
        {"nina003_mirror_addr", S(79, 4, 8), {{0x5F00 | 0x100, 0x0A}}, P32(1), C8(2), -1},
        {"nina003_unclaimed", S(79, 4, 8), {{0x4200, 0x0D}}, LIN, LIN, -1},
        {"sachen_146", S(146, 4, 8), {{0x4100, 0x0D}}, P32(1), C8(5), -1},
        {"jf13", S(86, 16, 16), {{0x6000, 0x52}}, P32(1), C8(6), -1},
        {"jf13_7000_ignored", S(86, 16, 16), {{0x7000, 0x52}}, LIN, LIN, -1},
        {"j87_swap", S(87, 2, 4), {{0x6000, 0x01}}, LIN, C8(2), -1},
        {"jf10", S(101, 2, 16), {{0x7000, 0x05}}, LIN, C8(5), -1},
        {"jf11", S(140, 16, 16), {{0x6000, 0x25}}, P32(2), C8(5), -1},
        {"sunsoft1_reset", S(184, 2, 4), {}, LIN, C4(0, 4), -1},
        {"sunsoft1", S(184, 2, 4), {{0x6000, 0x23}}, LIN, C4(3, 6), -1},
        {"sunsoft2_89", S(89, 16, 16), {{0x8000, 0x9B}}, P16(1, 15), C8(11), U1},
        {"sunsoft2_93", S(93, 16, 0), {{0x8000, 0x21}}, P16(2, 15), LIN, -1},
        {"un1rom", S(94, 16, 0), {{0x8000, 0x0C}}, P16(3, 15), LIN, -1},
        {"un1rom_three_bits", S(94, 16, 0), {{0x8000, 0x3C}}, P16(7, 15), LIN, -1},
        {"tam_s1_reset", S(97, 16, 16), {}, P16(15, 0), C8(0), -1},
        {"tam_s1", S(97, 16, 16), {{0x8000, 0x85}, {0xC000, 0x02}}, P16(15, 5), C8(0), V},
        {"hes", S(113, 16, 16), {{0x4100, 0xCA}}, P32(1), C8(10), V},
        {"sachen_148", S(148, 4, 8), {{0x8000, 0x0B}}, P32(1), C8(3), -1},
        {"crazy_climber_reset", S(180, 16, 1), {}, P16(0, 0), C8(0), -1},
        {"crazy_climber", S(180, 16, 1), {{0x8000, 0x03}}, P16(0, 3), C8(0), -1},
        {"crazy_climber_bit2", S(180, 16, 1), {{0x8000, 0x04}}, P16(0, 4), C8(0), -1},
        {"quattro_reset", S(232, 16, 0), {}, P16(0, 3), C8(0), -1},
        {"quattro_outer", S(232, 16, 0), {{0x8000, 0x10}}, P16(8, 11), C8(0), -1},
        {"quattro_inner", S(232, 16, 0), {{0x8000, 0x10}, {0xC000, 0x02}}, P16(10, 11), C8(0), -1},
        {"quattro_sub1", S(232, 16, 0, 1, true), {{0x8000, 0x10}}, P16(4, 7), C8(0), -1},
        {"active_reset", S(228, 16, 16), {}, P32(0), C8(0), V},
        {"active_16k_mode", S(228, 16, 16), {{0x80E0, 0x02}}, P16(3, 3), C8(2), V},
        {"active_32k_mode_h", S(228, 16, 16), {{0xA0C3, 0x01}}, P32(1), C8(13), H},
        {"nsf_reset", S(31, 16, 1), {}, {0, 0, 0, 0, 0, 0, 0, 63}, C8(0), -1},
        {"nsf_bank", S(31, 16, 1), {{0x5003, 9}, {0x5FFF, 70}}, {0, 0, 0, 9, 0, 0, 0, 6}, C8(0), -1},
        {"nsf_bank_window_edges", S(31, 16, 1), {{0x5000, 5}, {0x4FFF, 7}, {0x6000, 8}},
         {5, 0, 0, 0, 0, 0, 0, 63}, C8(0), -1},
    };
}

// Googletest needs a fixture class to carry the row parameter. It has no members because the state
// under test is the global cart, which load_spec fills for each row.
class DiscreteTable : public ::testing::TestWithParam<DiscreteCase> {};

// Checks a row twice over: first the page numbers reported for the slots, then the ROM bytes those
// slots reach, so a correct number paired with a wrong offset still fails.
TEST_P(DiscreteTable, BanksAndMirroringAfterWrites) {
    const DiscreteCase& c = GetParam();
    ASSERT_TRUE(load_spec(c.spec)) << cart_load_error();
    for (const Write& w : c.writes) cart_cpu_write(w.addr, w.value);
    EXPECT_EQ(prg_pages_now(), c.prg);
    EXPECT_EQ(chr_pages_now(), c.chr);
    if (c.mirroring >= 0) EXPECT_EQ(cart.mirroring, c.mirroring);
    // The marker bytes confirm the slots point at the right ROM data.
    for (int i = 0; i < 8; i++) {
        // A negative expected page names no ROM page, so there is no marker to compare.
        if (c.prg[i] < 0) continue;
        // The mask works as a modulo only for a power-of-two page count. The table's images have 4
        // to 64 pages, all powers of two; a row with another size would need a real remainder
        // here.
        uint32_t page = c.prg[i] & (cart.prg_pages - 1);
        // A slot is a byte offset into prg_rom, and byte 0x10 of each 4 KB page holds that page's
        // number. It is kept away from byte 0, which writes to $8000 and $C000 meet as the
        // conflict value. The marker is 8 bits wide, so it could not tell apart pages 256 apart.
        EXPECT_EQ(cart.prg_rom[cart.slots[i] + 0x10], (uint8_t)page) << "PRG slot " << i;
    }
}

// ValuesIn copies the rows, so the temporary vector may go away. The row name becomes part of the
// test name, so it must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllRows, DiscreteTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<DiscreteCase>& i) { return std::string(i.param.name); });

// Boards whose latch always sees the ROM byte: writing v over a ROM byte F
// must act exactly like writing v & F over $FF.
TEST(DiscreteBoards, AlwaysConflictBoardsAndTheirWrittenValue) {
    const uint16_t boards[] = {11, 13, 34, 70, 72, 77, 78, 89, 92, 93, 94, 96, 148, 152, 180, 185};
    for (uint16_t m : boards) {
        // Over the 0x3C fill these become 0x3C, 0x34 and 0x18, so the comparison covers bits both
        // kept and cleared by the conflict.
        for (uint8_t v : {0xFF, 0xB7, 0x5A}) {
            // Mappers 13, 93, 94 and 96 end up without CHR ROM. Mapper 180 is listed here too, but
            // the assignment below gives it 8 KB, and the last one wins.
            uint32_t chr8 = m == 13 || m == 93 || m == 94 || m == 96 || m == 180 ? 0 : 1;
            uint32_t prg16 = m == 185 ? 2 : 8;
            if (m == 77) chr8 = 1;
            if (m == 185 || m == 180) chr8 = 1;
            ImageSpec a = S(m, prg16, chr8, 0, false, 0x3C);
            ImageSpec b = S(m, prg16, chr8, 0, false, 0xFF);
            ASSERT_TRUE(load_spec(a)) << m << " " << cart_load_error();
            cart_cpu_write(0x8000, v);
            // Copies have to be taken now, because loading the second image replaces the global
            // cart.
            Pages pa = prg_pages_now(), ca = chr_pages_now();
            uint8_t ma = cart.mirroring, la = cart.regs.latch;
            ASSERT_TRUE(load_spec(b));
            cart_cpu_write(0x8000, v & 0x3C);
            EXPECT_EQ(pa, prg_pages_now()) << "mapper " << m;
            EXPECT_EQ(ca, chr_pages_now()) << "mapper " << m;
            EXPECT_EQ(ma, cart.mirroring) << "mapper " << m;
            EXPECT_EQ(la, cart.regs.latch) << "mapper " << m;
        }
    }
}

// The bank registers at $7FFD-$7FFF overlay work RAM, so one write must reach both. With 16 KB of
// CHR there are four 4 KB banks, so 5 is beyond the last one; reading back 5 shows that RAM keeps
// the byte as written, not a reduced bank number.
TEST(DiscreteBoards, NinaWritesAlsoLandInWorkRam) {
    ASSERT_TRUE(load_spec(S(34, 8, 2)));
    ASSERT_TRUE(cart.has_wram);
    cart_cpu_write(0x7FFE, 0x05);
    uint8_t b = 0;
    ASSERT_TRUE(cart_cpu_read(0x7FFE, &b));
    EXPECT_EQ(b, 0x05);
}

TEST(DiscreteBoards, BoardsWithLowRegistersKeepThoseWritesOutOfWorkRam) {
    // JF-13 with an explicit 8 KB of work RAM: $6000-$6FFF is the register,
    // $7000-$7FFF is ignored; neither reaches the RAM.
    ImageSpec s = S(86, 16, 16);
    s.byte8 = 1;
    ASSERT_TRUE(load_spec(s));
    ASSERT_TRUE(cart.has_wram);
    cart_cpu_write(0x6000, 0x11);
    cart_cpu_write(0x7000, 0x22);
    // Both writes were nonzero, so a leak would show here. $7000 is offset 0x1000 from the start
    // of work RAM at $6000.
    EXPECT_EQ(cart.wram[0], 0);
    EXPECT_EQ(cart.wram[0x1000], 0);
}

// CHR ROM fills 1 KB pages 0-31, so the RAM behind it starts at page 32. Writing 0x32 selects 32
// KB PRG bank 2 from the low nibble and 2 KB CHR bank 3, pages 6 and 7, from the high nibble. The
// other 6 KB of the pattern area stays on RAM pages 32-37.
TEST(DiscreteBoards, Lrog017ChrRamAfterChrRom) {
    ASSERT_TRUE(load_spec(S(77, 8, 4)));  // 32 KB CHR ROM + 8 KB CHR RAM
    EXPECT_TRUE(cart.header.four_screen);
    EXPECT_EQ(cart.chr_ram_offset, 32768u);
    EXPECT_EQ(cart.chr_ram_size, 8192u);
    cart_cpu_write(0x8000, 0x32);
    EXPECT_EQ(prg_pages_now(), P32(2));
    Pages expect = {6, 7, 32, 33, 34, 35, 36, 37};
    EXPECT_EQ(chr_pages_now(), expect);
    // Write permission is held per 1 KB slot, since ROM and RAM share the pattern area.
    EXPECT_FALSE(cart.chr_writable[0]);
    EXPECT_FALSE(cart.chr_writable[1]);
    for (int i = 2; i < 8; i++) EXPECT_TRUE(cart.chr_writable[i]) << i;
}

// Bit 0 of the register enables CHR RAM and is set after loading. While it is clear, a read
// returns the low byte of its address, 0x34 for $0234, and writes are barred. The stored 0x99
// differs from 0x34, so the two cases can't be confused, and it must survive the disabled period.
TEST(DiscreteBoards, Sunsoft2ChrDisable) {
    ASSERT_TRUE(load_spec(S(93, 16, 0)));
    cart.chr_mem[0x234] = 0x99;
    EXPECT_EQ(cart.regs.ctrl, 1);
    EXPECT_EQ(cart_chr_read(0x0234), 0x99);
    for (int i = 0; i < 8; i++) EXPECT_TRUE(cart.chr_writable[i]);
    cart_cpu_write(0x8000, 0x00);
    EXPECT_EQ(cart_chr_read(0x0234), 0x34);
    for (int i = 0; i < 8; i++) EXPECT_FALSE(cart.chr_writable[i]);
    cart_cpu_write(0x8000, 0x01);
    EXPECT_EQ(cart_chr_read(0x0234), 0x99);
}

// CHR stays hidden until the third PPU data read. Until then a fetch returns the low address byte
// with bit 0 forced high; 0x45 already has that bit set, so the forcing itself only shows in the
// submapper key test, where 0x10 reads as 0x11.
TEST(DiscreteBoards, CnromProtectionSubmapper0CountsPpuDataReads) {
    ASSERT_TRUE(load_spec(S(185, 2, 1)));
    cart.chr_mem[0x0345] = 0x77;
    EXPECT_EQ(cart_chr_read(0x0345), 0x45 | 1);
    cart_ppudata_read_notify();
    cart_ppudata_read_notify();
    EXPECT_EQ(cart_chr_read(0x0345), 0x45 | 1) << "two reads are not enough";
    cart_ppudata_read_notify();
    EXPECT_EQ(cart_chr_read(0x0345), 0x77);
    // With the three reads above this makes 303. A count that wrapped at 8 bits would end at 47
    // and pass through 0-2 on the way, hiding CHR again.
    for (int i = 0; i < 300; i++) cart_ppudata_read_notify();
    EXPECT_EQ(cart.regs.latch2, 255) << "count saturates";
}

// Submappers 4 to 7 expect the values 0 to 3 in turn: for submapper 6, only writing 2 reveals
// 0x5A, and 0, 1 and 3 give 0x11. The image is loaded once per submapper, so a wrong value after
// the right one must also hide CHR again.
TEST(DiscreteBoards, CnromProtectionSubmapperKey) {
    for (uint8_t sub = 4; sub <= 7; sub++) {
        ImageSpec s = S(185, 2, 1, sub, true);
        ASSERT_TRUE(load_spec(s)) << cart_load_error();
        cart.chr_mem[0x10] = 0x5A;
        for (uint8_t v = 0; v < 4; v++) {
            cart_cpu_write(0x8000, v);
            uint8_t expect = (v == sub - 4) ? 0x5A : (0x10 | 1);
            EXPECT_EQ(cart_chr_read(0x0010), expect) << "sub " << (int)sub << " v " << (int)v;
        }
    }
}

// The written value supplies 32 KB PRG bank 2 in bits 0-1 and, in bit 2, the upper 16 KB half of
// CHR RAM, so the 4 KB banks start at 4. Address bits 8-9 choose the lower bank within that half
// when the PPU address enters $2000-$2FFF: $2100 gives 4 + 1, $2300 gives 4 + 3. The upper window
// stays on the half's last bank, 7.
TEST(DiscreteBoards, OekaKidsFollowsNametableFetches) {
    ASSERT_TRUE(load_spec(S(96, 8, 0)));
    EXPECT_EQ(chr_pages_now(), C4(0, 3));
    EXPECT_TRUE(cart.watches_ppu_bus);
    cart_cpu_write(0x8000, 0x06);
    EXPECT_EQ(prg_pages_now(), P32(2));
    EXPECT_EQ(chr_pages_now(), C4(4, 7));
    cart_ppu_addr(0x2100);
    EXPECT_EQ(chr_pages_now(), C4(5, 7));
    cart_ppu_addr(0x2300);  // still in $2000-$2FFF: no new selection
    EXPECT_EQ(chr_pages_now(), C4(5, 7));
    // Leaving the nametable range rearms the selection, so the same $2300 that was ignored above
    // now takes effect.
    cart_ppu_addr(0x0000);
    cart_ppu_addr(0x2300);
    EXPECT_EQ(chr_pages_now(), C4(7, 7));
    EXPECT_EQ(cart.regs.pattern_addr, 0x2300);
}

TEST(DiscreteBoards, ActiveEnterprisesLargeRomChipTwoIsOpenBus) {
    ImageSpec s = S(228, 96, 16);  // 1.5 MB PRG
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    // Address bits 11-12 pick a 512 KB chip. 1.5 MB fills three of them, yet number 2 reads as
    // open bus and the third chip's data answers to number 3, at 16 KB bank 2 * 32 = 64.
    cart_cpu_write(0x9000, 0);  // chip bits 2
    for (int i = 0; i < 8; i++) EXPECT_TRUE(cart.slots[i] & CART_SLOT_OPEN) << i;
    EXPECT_FALSE(cart_pc_in_rom(0x8000));
    cart_cpu_write(0x9800, 0);  // chip 3 counts as 2: 16 KB bank 64, 32 KB bank 32
    EXPECT_EQ(prg_pages_now(), P32(32));
}

// The iNES four-screen flag, bit 3 of flags6, is turned into submapper 3 and then cleared. The
// write of 0x08 proves the variant: bit 3 means vertical mirroring here, whereas without the flag
// it selects the upper single screen, as in irem_78_onescreen.
TEST(DiscreteBoards, IremHeaderFourScreenMeansSubmapper3) {
    ImageSpec s = S(78, 16, 16, 0, false, 0xFF, 8);
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    EXPECT_EQ(cart.header.submapper, 3);
    EXPECT_EQ(cart.header.four_screen, 0);
    cart_cpu_write(0x8000, 0x08);
    EXPECT_EQ(cart.mirroring, MIRROR_VERTICAL);
}

TEST(DiscreteBoards, MirroringReachesCiramPages) {
    struct {
        uint8_t mirroring;
        uint16_t pages[4];
    } rows[] = {
        {MIRROR_HORIZONTAL, {0, 0, 0x400, 0x400}},
        {MIRROR_VERTICAL, {0, 0x400, 0, 0x400}},
        {MIRROR_ONE_LOWER, {0, 0, 0, 0}},
        {MIRROR_ONE_UPPER, {0x400, 0x400, 0x400, 0x400}},
    };
    ASSERT_TRUE(load_spec(S(7, 16, 0)));
    for (auto& r : rows) {
        // Set directly, without a register write, so only the step from mode to CIRAM page is
        // tested.
        cart.mirroring = r.mirroring;
        // The result is the page's byte offset, 0 or 0x400. Adding 0x123 checks that the position
        // within a nametable does not affect it.
        for (int q = 0; q < 4; q++) EXPECT_EQ(cart_ciram_a10(0x2000 + q * 0x400 + 0x123), r.pages[q]);
    }
}

}  // namespace
