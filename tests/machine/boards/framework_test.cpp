// Board framework: the board table, reset, the work-RAM window, routing of
// events by mapper, the generated-code queries, the cart.* text and hash.
#include <gtest/gtest.h>
#include "engine/ramview.h"
#include "machine/machine.h"
#include "support/capture_text.h"
#include "support/cart_image.h"
#include <set>
#include <string>

namespace {

// Loads small cartridge images into the global cart, drives them through CPU writes, clocks and
// PPU accesses, and checks the bank slots, work RAM, state text and hash that result. The table
// tests walk board_table, while the framework tests pick single mappers whose behaviour shows one
// rule. Cart state is global, so a test that needs a board loads its own image first, and some
// then change cart fields directly to reach a state without register writes. The write hook and
// watch flags are global too and must be put back after use.
TEST(BoardTable, RowsAndFlags) {
    std::set<uint32_t> seen;
    std::set<uint32_t> watch, wram;
    for (const BoardInfo& b : board_table) {
        EXPECT_TRUE(seen.insert(b.mapper).second) << "mapper " << b.mapper << " twice";
        EXPECT_TRUE(b.name && *b.name);
        if (b.watches_ppu_bus) watch.insert(b.mapper);
        if (b.default_wram) wram.insert(b.mapper);
    }
    EXPECT_EQ(seen.size(), 80u);
    EXPECT_EQ(board_table[0].mapper, 20u);
    EXPECT_EQ(board_table[79].mapper, 66u);
    EXPECT_EQ(watch, (std::set<uint32_t>{1, 4, 48, 64, 96, 118, 119, 153, 155, 157, 158}));
    EXPECT_EQ(wram, (std::set<uint32_t>{1, 4, 5, 10, 20, 21, 23, 24, 25, 26, 68, 69, 73, 85, 118, 153, 155}));
    EXPECT_TRUE(cart_is_supported(0));
    EXPECT_TRUE(cart_is_supported(552));
    EXPECT_FALSE(cart_is_supported(99));
    EXPECT_STREQ(cart_board_info(4)->name, "MMC3");
}

// A minimal image the board rules admit for each table row.
ImageSpec minimal_image(uint16_t mapper) {
    ImageSpec s;
    s.mapper = mapper;
    switch (mapper) {
    case 13: case 96: case 153: case 157: s.chr8 = 0; break;  // CHR RAM boards
    case 40: s.prg16 = 4; break;                             // 64 KB PRG
    case 119: s.chr8 = 2; break;
    }
    s.nes2 = mapper > 255;  // iNES 1.0 holds 8 mapper bits
    return s;
}

// Declared early because the loop below needs it before its definition further down.
std::string dump();

// Uses each board as a smoke test: a spray of writes, clocks and PPU accesses may leave the
// registers in whatever state it likes, but the slots must stay in range and the registers valid.
TEST(BoardTable, EveryRowLoadsRunsAndReports) {
    for (const BoardInfo& b : board_table) {
        if (b.mapper == 20) continue;  // the disk system loads through the disk path
        SCOPED_TRACE(b.mapper);
        ASSERT_TRUE(load_spec(minimal_image((uint16_t)b.mapper))) << cart_load_error();
        EXPECT_EQ(cart.watches_ppu_bus, b.watches_ppu_bus);
        set_cycle(100);
        // The counter is 32 bits wide because a 16-bit one would wrap before reaching 0x10000 and
        // never end the loop. The odd step varies the low address bits, and the value is cut to a
        // byte: $48F7 gets $8B.
        for (uint32_t a = 0x4800; a < 0x10000; a += 0x0F7) cart_cpu_write((uint16_t)a, (uint8_t)(a * 13));
        for (int i = 0; i < 300; i++) {
            set_cycle(101 + i);
            cart_m2_clock();
            // The product is masked to the 14-bit PPU space: i = 48 gives $3FF0 and i = 49 wraps
            // to $0145.
            cart_ppu_addr((uint16_t)(i * 0x155 & 0x3FFF));
            (void)cart_chr_read((uint16_t)(i * 0x123 & 0x1FFF));
            cart_ppu_read_end(false);
            (void)cart_audio_sample();
        }
        uint8_t v = 0;
        for (uint32_t a = 0x4020; a < 0x8000; a += 0x101) (void)cart_cpu_read((uint16_t)a, &v);
        for (int i = 0; i < 8; i++) {
            // Slots 0-7 hold PRG offsets. The mask drops the top two bits, and the limit is the
            // PRG size in bytes, counted in 4 KB pages.
            EXPECT_LT(cart.slots[i] & 0x3FFFFFFFu, cart.prg_pages * 4096u);
            // Slots 8-15 belong to CHR. A set bit i in ciram_slots exempts slot 8 + i, whose
            // offset is not bounded by the cartridge's own CHR ROM and RAM.
            if (!(cart.ciram_slots >> i & 1)) {
                EXPECT_LT(cart.slots[8 + i], cart.chr_pages * 1024u + cart.chr_ram_size);
            }
        }
        EXPECT_TRUE(cart_regs_valid(&cart));
        std::string t = dump();
        EXPECT_NE(t.find("cart.latch "), std::string::npos);
        // Hashing twice shows that taking the hash does not itself change the state.
        EXPECT_EQ(cart_state_hash(0), cart_state_hash(0));
    }
}

TEST(BoardFramework, WorkRamWindowRepeatsModuloItsSize) {
    ImageSpec s;
    s.mapper = 0;
    s.nes2 = true;
    // NES 2.0 gives the size as 64 << shift, so 5 means 2048 bytes. $6801 and $7801 are offsets
    // $0801 and $1801, and both leave 1 modulo 2048, the byte written at $6001.
    s.byte10 = 5;  // 2 KB
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    EXPECT_EQ(cart.wram_size, 2048u);
    cart_cpu_write(0x6001, 0xAB);
    uint8_t b = 0;
    ASSERT_TRUE(cart_cpu_read(0x6801, &b));
    EXPECT_EQ(b, 0xAB);
    ASSERT_TRUE(cart_cpu_read(0x7801, &b));
    EXPECT_EQ(b, 0xAB);
    // A known value is put in first to show that a failed read leaves the output byte untouched.
    b = 0x11;
    EXPECT_FALSE(cart_cpu_read(0x5FFF, &b)) << "below $6000 nothing is driven";
    EXPECT_EQ(b, 0x11);
}

// The watch covers the first 32 KB of work RAM; FME-7 with 64 KB reaches
// both sides of that edge through its $6000 bank.
TEST(BoardFramework, WorkRamWriteWatchCallsHookOnChange) {
    // Static storage lets the hook lambda use both without a capture; a lambda with captures
    // cannot become a plain function pointer.
    static int calls;
    static uint16_t last_addr;
    struct Case {
        uint16_t mapper;
        uint8_t byte10;  // NES 2.0 work RAM shift (0: iNES 1.0 default)
        int bank;        // FME-7 $6000 bank (-1: none)
        uint16_t addr;
        uint32_t index;  // the work-RAM byte watched and written
        bool called;
    };
    // The banks are 8 KB: bank 3 at $7FFF is 3 * $2000 + $1FFF = $7FFF, and bank 4 at $6000 is
    // $8000, one byte past the watch.
    const Case cases[] = {
        {4, 0, -1, 0x6010, 0x10, true},
        {69, 10, 3, 0x7FFF, 0x7FFF, true},   // the last watched byte
        {69, 10, 4, 0x6000, 0x8000, false},  // past the watch
    };
    auto old_hook = ram_write_hook;
    ram_write_hook = [](uint16_t a, uint8_t) {
        calls++;
        last_addr = a;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ImageSpec s;
        s.mapper = c.mapper;
        s.nes2 = c.byte10 != 0;
        s.byte10 = c.byte10;
        if (!load_spec(s)) {  // no ASSERT: the hook must be put back
            ADD_FAILURE() << cart_load_error();
            continue;
        }
        if (c.bank >= 0) {
            cart_cpu_write(0x8000, 8);
            // Bits 6 and 7 select RAM and enable it; without both, the writes below would not
            // reach work RAM.
            cart_cpu_write(0xA000, (uint8_t)(0xC0 | c.bank));
        }
        // Cleared after loading and banking, so that only the three writes below are counted.
        calls = 0;
        view_watch_wram = 1;
        // Work-RAM byte n has watch entry 2048 + n, and the hook reports that same number: byte
        // $10 arrives as $0810. The guard keeps the case past the watch from setting an entry.
        if (c.index < 0x8000) view_watch[2048 + c.index] = 1;
        // Relies on work RAM holding 0 after the load.
        cart_cpu_write(c.addr, 0x00);  // same value: no call
        cart_cpu_write(c.addr, 0x42);
        cart_cpu_write((uint16_t)(c.addr ^ 1), 0x42);  // not watched
        view_watch_wram = 0;
        if (c.index < 0x8000) view_watch[2048 + c.index] = 0;
        EXPECT_EQ(calls, c.called ? 1 : 0);
        if (c.called) EXPECT_EQ(last_addr, (uint16_t)(2048 + c.index));
        // The byte must be stored whether or not the hook was called.
        EXPECT_EQ(cart.wram[c.index], 0x42);
    }
    ram_write_hook = old_hook;
}

TEST(BoardFramework, ResetClearsVolatileRamAndBoardsWithoutWram) {
    ImageSpec s;
    s.mapper = 4;
    s.flags6 = 2;  // battery: all 8 KB are NVRAM
    ASSERT_TRUE(load_spec(s));
    // Both arrays are set directly, so the test does not depend on the board's RAM enable
    // registers.
    cart.wram[100] = 7;
    cart.extra_ram[3] = 9;
    cart_reset();
    EXPECT_EQ(cart.wram[100], 7) << "battery RAM kept over reset";
    EXPECT_EQ(cart.extra_ram[3], 9);
    s.flags6 = 0;
    ASSERT_TRUE(load_spec(s));
    cart.wram[100] = 7;
    cart.extra_ram[3] = 9;
    cart_reset();
    EXPECT_EQ(cart.wram[100], 0);
    EXPECT_EQ(cart.extra_ram[3], 0);
    // Boards 16, 157 and 159 never have work RAM.
    for (uint16_t m : {16, 159}) {
        ImageSpec e;
        e.mapper = m;
        // In an iNES 1.0 header this asks for 8 KB of work RAM; the board's own rule must win over
        // it.
        e.byte8 = 1;
        ASSERT_TRUE(load_spec(e)) << m << " " << cart_load_error();
        EXPECT_FALSE(cart.has_wram) << m;
        uint8_t b;
        EXPECT_FALSE(cart_cpu_read(0x6000, &b)) << m;
    }
}

TEST(BoardFramework, PrgPageWrapsAndQueriesForGeneratedCode) {
    ImageSpec s;
    s.mapper = 2;
    s.prg16 = 4;
    s.chr8 = 0;
    ASSERT_TRUE(load_spec(s));
    // 6 modulo 4 selects 16 KB bank 2, while the upper half stays on the last bank, 3.
    cart_cpu_write(0x8000, 6);  // bank 6 of 4
    EXPECT_EQ(prg_pages_now(), P16(2, 3));
    EXPECT_TRUE(cart_pc_in_rom(0x8000));
    EXPECT_TRUE(cart_pc_in_rom(0xFFFF));
    EXPECT_FALSE(cart_pc_in_rom(0x7FFF));
    // Slots are 4 KB from $8000, so slot 3 covers $B000-$BFFF, which holds both addresses tried
    // here.
    cart.slots[3] = CART_SLOT_WRAM;
    EXPECT_FALSE(cart_pc_in_rom(0xB000));
    cart.slots[3] = CART_SLOT_OPEN;
    EXPECT_FALSE(cart_pc_in_rom(0xB123));
    EXPECT_TRUE(cart_native_bank_ok());
}

std::string dump() { return capture_text(cart_state_dump); }

TEST(BoardFramework, StateTextLines) {
    ImageSpec s;
    s.mapper = 2;
    s.prg16 = 8;
    s.chr8 = 0;
    ASSERT_TRUE(load_spec(s));
    cart_cpu_write(0x8000, 5);
    std::string t = dump();
    // Bank 5 starts at 5 * $4000 = $14000. Searching back from position 0 matches only at the very
    // start, so this also fixes the first line.
    EXPECT_EQ(t.rfind("cart.prg_off[0] 014000\n", 0), 0u) << t;
    EXPECT_NE(t.find("cart.prg_off[4] 01C000\n"), std::string::npos);
    EXPECT_NE(t.find("cart.chr_off[7] 001C00\n"), std::string::npos);
    EXPECT_NE(t.find("cart.mirroring 00\ncart.wram_readable 00\ncart.wram_writable 00\ncart.shift 00\n"),
              std::string::npos);
    EXPECT_NE(t.find("cart.reg[7] 00\ncart.mirror_reg 00\n"), std::string::npos);
    EXPECT_NE(t.find("cart.latch 05\n"), std::string::npos);
    // 14 is the length of the expected line with its newline.
    EXPECT_EQ(t.substr(t.size() - 14), "cart.latch 05\n") << "last line";
    EXPECT_EQ(t.find("vrc_chr"), std::string::npos);
    int lines = 0;
    for (char c : t) lines += c == '\n';
    // The sum is 43. It catches a line added or dropped where the searches above would still
    // match.
    EXPECT_EQ(lines, 16 + 3 + 6 + 1 + 8 + 9);
    // Boards with the 16-bit IRQ fields print them first.
    ImageSpec v;
    v.mapper = 21;
    ASSERT_TRUE(load_spec(v));
    t = dump();
    EXPECT_EQ(t.rfind("cart.vrc_chr[0] 000\n", 0), 0u) << t;
    EXPECT_NE(t.find("cart.irq_prescaler 341\ncart.irq_mode 0\ncart.prg_off[0]"), std::string::npos);
}

TEST(BoardFramework, HashFollowsRegisterStateAndFamilyAreas) {
    ImageSpec s;
    s.mapper = 4;
    ASSERT_TRUE(load_spec(s));
    uint64_t h0 = cart_state_hash(0);
    EXPECT_EQ(h0, cart_state_hash(0));
    // Sets the MMC3 IRQ latch, so the hash has to change although no bank moves.
    cart_cpu_write(0xC000, 1);
    uint64_t h1 = cart_state_hash(0);
    EXPECT_NE(h0, h1);
    EXPECT_NE(cart_state_hash(1), h1) << "seed is mixed in";
    // Fields outside the folded set do not change an MMC3's hash.
    cart.regs.vrc_chr[0] = 5;
    EXPECT_EQ(cart_state_hash(0), h1);
    // RAMBO-1 folds its own area.
    ImageSpec r;
    r.mapper = 64;
    r.chr8 = 2;
    ASSERT_TRUE(load_spec(r));
    uint64_t a = cart_state_hash(0);
    cart.regs.rambo.prescaler = 2;
    EXPECT_NE(a, cart_state_hash(0));
}

TEST(BoardFramework, HashOfResetNromMatchesFoldDefinition) {
    ImageSpec s;
    s.flags6 = 1;
    ASSERT_TRUE(load_spec(s));
    // X = fold of 16 slots, then 10 bytes, 8 regs, 9 bytes; only slots and
    // mirroring are non-zero here.
    uint64_t X = 0;
    // Each step multiplies by 131 and adds the next value, wrapping at 64 bits, so the order of
    // the fields matters as well as their values.
    for (int i = 0; i < 16; i++) X = X * 131 + cart.slots[i];
    X = X * 131 + 1;  // mirroring vertical
    // Zero fields still multiply. Mirroring is the first of the 10 bytes, which leaves 9, then 8
    // registers and 9 more bytes: 26 steps.
    for (int i = 0; i < 9 + 8 + 9; i++) X = X * 131;
    // A non-zero seed makes the shifted terms count: h << 6 is $48D00 and h >> 2 is $48D.
    uint64_t h = 0x1234;
    uint64_t expect = h ^ (X + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
    EXPECT_EQ(cart_state_hash(h), expect);
}

TEST(BoardFramework, FamicomAudioBoardsAndBarcode) {
    ImageSpec s;
    s.mapper = 24;
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    EXPECT_TRUE(cart_famicom_audio());
    s.mapper = 4;
    ASSERT_TRUE(load_spec(s));
    EXPECT_FALSE(cart_famicom_audio());
    EXPECT_FALSE(mach_barcode_scan("4901234567894", 1000)) << "no barcode reader on this board";
}

TEST(BoardFramework, FamilyAreasInStateTextAndHash) {
    ImageSpec s;
    s.mapper = 24;
    ASSERT_TRUE(load_spec(s));
    cart_cpu_write(0x9000, 0x3F);
    cart_cpu_write(0x9003, 0x02);
    std::string t = dump();
    // The board's own lines come before the common ones. No clock has run since the writes, so
    // timer and step still show their starting values.
    EXPECT_EQ(t.rfind("cart.vrc6.control 2\ncart.vrc6.accumulator 0\ncart.vrc6.ch0 3F 00 00 timer=0 step=15\n", 0), 0u)
        << t;
    EXPECT_NE(t.find("cart.vrc6.ch2 00 00 00 timer=0 step=0\ncart.vrc_chr[0]"), std::string::npos);
    uint64_t h = cart_state_hash(0);
    cart.regs.vrc6.saw_acc = 3;
    EXPECT_NE(cart_state_hash(0), h);
    s.mapper = 85;
    ASSERT_TRUE(load_spec(s));
    // The first write picks sound register $30 and the second stores $1A in it.
    cart_cpu_write(0x9010, 0x30);
    cart_cpu_write(0x9030, 0x1A);
    t = dump();
    EXPECT_EQ(t.rfind("cart.vrc7.address 30\ncart.vrc7.phase 0\ncart.vrc7.output 0\ncart.vrc7.reg00 00\n", 0), 0u) << t;
    EXPECT_NE(t.find("cart.vrc7.reg30 1A\n"), std::string::npos);
    h = cart_state_hash(0);
    cart.regs.vrc7.reg[0x3F] = 1;
    EXPECT_NE(cart_state_hash(0), h);
    // MMC5 folds its whole area and prints no lines of its own.
    s.mapper = 5;
    ASSERT_TRUE(load_spec(s));
    t = dump();
    EXPECT_EQ(t.rfind("cart.prg_off[0]", 0), 0u);
    h = cart_state_hash(0);
    // This field has no line in the text, so only the hash can show that it changed.
    cart.regs.mmc5.pulse[1].env_level = 4;
    EXPECT_NE(cart_state_hash(0), h);
}

// Every board of the table but the disk system (loaded by its own path) is
// built, so no cartridge load warns of a linear stand-in layout.
TEST(BoardFramework, EveryTableBoardIsBuiltAndLoadsQuietly) {
    for (const BoardInfo& b : board_table)
        EXPECT_EQ(cart_board_built(b.mapper), b.mapper != 20) << "mapper " << b.mapper;
    ImageSpec s;
    s.mapper = 69;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(load_spec(s));
    // Ends the capture and requires no output at all, so any message on stderr during the load
    // fails the test.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
