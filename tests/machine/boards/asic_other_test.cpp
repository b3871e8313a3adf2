// MMC2/MMC4 latches, Jaleco SS88006, Irem G-101/H3001, Sunsoft-3/4 and
// NTDEC 2722: registers, banks, nametables from CHR ROM and IRQ counters.
#include <gtest/gtest.h>
#include "machine/machine.h"
#include "support/cart_image.h"

namespace {

void load(uint16_t mapper, uint32_t prg16 = 8, uint32_t chr8 = 16, uint8_t submapper = 0) {
    ImageSpec s;
    s.mapper = mapper;
    s.prg16 = prg16;
    s.chr8 = chr8;
    if (submapper) {
        s.nes2 = true;
        s.submapper = submapper;
    }
    ASSERT_TRUE(load_spec(s)) << mapper << " " << cart_load_error();
}

// One pattern fetch: the read, then the strobe released.
uint8_t fetch(uint16_t a) {
    uint8_t b = cart_chr_read(a);
    cart_ppu_read_end(true);
    cart_ppu_read_end(false);
    return b;
}

TEST(Mmc2Mmc4, LatchesSwitchAfterTheRead) {
    load(9);
    EXPECT_EQ(prg_pages_now(), (Pages{0, 1, 26, 27, 28, 29, 30, 31}));
    EXPECT_FALSE(cart_chr_reads_plain());
    // 4 KB banks $11 (FD) and $12 (FE) low, $13 (FD) and $14 (FE) high.
    for (int i = 0; i < 4; i++) cart_cpu_write((uint16_t)(0xB000 + 0x1000 * i), (uint8_t)(0x11 + i));
    EXPECT_EQ(chr_pages_now(), C4(0x12, 0x14)) << "both latches start at FE";
    const uint64_t idle_hash = cart_state_hash(0);
    EXPECT_EQ(cart_chr_read(0x0FD8), 0) << "the triggering fetch still uses the old bank";
    EXPECT_EQ(cart.regs.pattern_pending, 1);
    EXPECT_NE(cart_state_hash(0), idle_hash) << "the pending fetch is part of the state";
    cart_ppu_read_end(false);
    EXPECT_EQ(chr_pages_now(), C4(0x11, 0x14));
    // Pattern fetches in order, each latch both ways: the banks after each.
    struct Step {
        uint16_t addr;
        int low, high;
    };
    const Step mmc2[] = {
        {0x0FE9, 0x11, 0x14},  // the low half compares exactly
        {0x1FDF, 0x11, 0x13},  // the high half ignores the low 3 bits
        {0x0FE8, 0x12, 0x13}, {0x1FE8, 0x12, 0x14}, {0x0FDF, 0x12, 0x14}, {0x0FD8, 0x11, 0x14},
        {0x1FD8, 0x11, 0x13}, {0x1FEF, 0x11, 0x14}, {0x1FF0, 0x11, 0x14}, {0x0FE0, 0x11, 0x14},
    };
    for (const Step& st : mmc2) {
        fetch(st.addr);
        EXPECT_EQ(chr_pages_now(), C4(st.low, st.high)) << std::hex << st.addr;
    }
    cart_cpu_write(0xA000, 13);
    EXPECT_EQ(prg_pages_now()[0], 26);
    cart_cpu_write(0xF000, 0);
    EXPECT_EQ(cart.mirroring, MIRROR_VERTICAL);
    cart_cpu_write(0xF000, 1);
    EXPECT_EQ(cart.mirroring, MIRROR_HORIZONTAL);

    load(10);
    EXPECT_EQ(prg_pages_now(), P16(0, 7));
    for (int i = 0; i < 4; i++) cart_cpu_write((uint16_t)(0xB000 + 0x1000 * i), (uint8_t)(0x11 + i));
    const uint64_t idle4 = cart_state_hash(0);
    cart_chr_read(0x0FD8);
    EXPECT_NE(cart_state_hash(0), idle4) << "MMC4's pending fetch is part of the state too";
    cart_ppu_read_end(false);
    const Step mmc4[] = {
        {0x0FD9, 0x11, 0x14},  // MMC4 ignores the low bits in both halves
        {0x0FEF, 0x12, 0x14}, {0x1FDA, 0x12, 0x13}, {0x1FE8, 0x12, 0x14}, {0x0FF8, 0x12, 0x14},
    };
    for (const Step& st : mmc4) {
        fetch(st.addr);
        EXPECT_EQ(chr_pages_now(), C4(st.low, st.high)) << std::hex << st.addr;
    }
    cart_cpu_write(0xA000, 2);
    EXPECT_EQ(prg_pages_now(), P16(2, 7));
}

TEST(Ss88006, NibbleRegistersBanksAndRam) {
    ImageSpec s;
    s.mapper = 18;
    s.prg16 = 16;
    s.chr8 = 32;
    s.flags6 = 2;  // battery: 8 KB work RAM
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    cart_cpu_write(0x8000, 0xFD);
    cart_cpu_write(0x8001, 0xF1);  // PRG 0 = $1D: each write keeps its low nibble
    cart_cpu_write(0x9000, 0x7);
    EXPECT_EQ(prg_pages_now(), (Pages{0x3A, 0x3B, 0, 1, 14, 15, 62, 63}));
    cart_cpu_write(0xD003, 0xFC);
    cart_cpu_write(0xD002, 0xFB);  // CHR 7 = $CB, high nibble first
    EXPECT_EQ(chr_pages_now()[7], 0xCB);
    const uint8_t modes[4] = {MIRROR_HORIZONTAL, MIRROR_VERTICAL, MIRROR_ONE_LOWER, MIRROR_ONE_UPPER};
    for (int m = 0; m < 4; m++) {
        cart_cpu_write((uint16_t)(0xF002 + 4 * m), (uint8_t)m);  // A2 and A3 are not decoded
        EXPECT_EQ(cart.mirroring, modes[m]);
    }
    EXPECT_FALSE(cart.wram_readable);
    // $9002: bit 0 enables reads, bits 0 and 1 together writes; $9003 is not it.
    const struct {
        uint16_t addr;
        uint8_t v;
        bool read, write;
    } ram[] = {
        {0x9002, 1, true, false}, {0x9002, 3, true, true}, {0x9003, 0, true, true},
        {0x9002, 2, false, false}, {0x9002, 0, false, false},
    };
    for (const auto& w : ram) {
        cart_cpu_write(w.addr, w.v);
        EXPECT_EQ(cart.wram_readable, w.read) << std::hex << w.addr << " " << +w.v;
        EXPECT_EQ(cart.wram_writable, w.write) << std::hex << w.addr << " " << +w.v;
    }
}

TEST(Ss88006, IrqWidths) {
    struct Case {
        uint8_t ctrl;
        uint16_t start, after;
        bool irq;
    } cases[] = {
        {0x09, 0x1230, 0x123F, true},   // 4-bit: low nibble 0
        {0x05, 0x1230, 0x122F, false},  // 8-bit
        {0x05, 0x1200, 0x12FF, true},   // 8-bit: the borrow stops at bit 8
        {0x03, 0x1000, 0x1FFF, true},   // 12-bit
        {0x03, 0x2800, 0x27FF, false},  // 12-bit: the borrow reaches bit 11
        {0x01, 0x0000, 0xFFFF, true},   // 16-bit
        {0x01, 0x8000, 0x7FFF, false},  // 16-bit: nibble 8 in the top reload
        {0x0F, 0x1230, 0x123F, true},   // the narrowest width bit wins
        {0x07, 0x1200, 0x12FF, true},
        {0x00, 0x1234, 0x1234, false},  // stopped
        {0x0E, 0x1234, 0x1234, false},  // widths without the enable bit
    };
    for (const Case& c : cases) {
        load(18, 16, 32);
        for (int i = 0; i < 4; i++)  // only the low nibble of each write counts
            cart_cpu_write((uint16_t)(0xE000 + i), (uint8_t)(0xF0 | c.start >> (4 * i)));
        cart_cpu_write(0xF000, 0);
        cart_cpu_write(0xF001, c.ctrl);
        cart_m2_clock();
        EXPECT_EQ(cart.regs.ss88006.counter, c.after) << std::hex << +c.ctrl;
        EXPECT_EQ(cart_irq_line(), c.irq) << std::hex << +c.ctrl;
        if (!c.irq) continue;
        cart_cpu_write(0xF000, 0);  // reload: the line drops
        EXPECT_FALSE(cart_irq_line()) << std::hex << +c.ctrl;
        EXPECT_EQ(cart.regs.ss88006.counter, c.start) << std::hex << +c.ctrl;
        cart_m2_clock();
        EXPECT_TRUE(cart_irq_line()) << std::hex << +c.ctrl;
        cart_cpu_write(0xF001, c.ctrl);  // writing the control acknowledges
        EXPECT_FALSE(cart_irq_line()) << std::hex << +c.ctrl;
    }
}

TEST(IremG101, BanksSwapAndSubmapper1) {
    load(32);
    EXPECT_EQ(prg_pages_now(), (Pages{0, 1, 0, 1, 28, 29, 30, 31}));
    cart_cpu_write(0x8000, 3);
    cart_cpu_write(0xA000, 4);
    // $9000 one bit at a time: bit 1 swaps $8000 and $C000, bit 0 mirrors horizontally.
    const Pages normal = {6, 7, 8, 9, 28, 29, 30, 31}, swapped = {28, 29, 8, 9, 6, 7, 30, 31};
    const struct {
        uint8_t ctrl;
        bool swap;
        uint8_t mirror;
    } ctrl[] = {
        {0x02, true, MIRROR_VERTICAL}, {0x01, false, MIRROR_HORIZONTAL},
        {0x00, false, MIRROR_VERTICAL}, {0x03, true, MIRROR_HORIZONTAL}, {0xFC, false, MIRROR_VERTICAL},
    };
    for (const auto& c : ctrl) {
        cart_cpu_write(0x9000, c.ctrl);
        EXPECT_EQ(prg_pages_now(), c.swap ? swapped : normal) << +c.ctrl;
        EXPECT_EQ(cart.mirroring, c.mirror) << +c.ctrl;
    }
    cart_cpu_write(0xB005, 0x33);
    EXPECT_EQ(chr_pages_now()[5], 0x33 & 127);
    load(32, 32);  // 512 KB: the bank registers are 5 bits even so
    cart_cpu_write(0x8000, 0x23);
    cart_cpu_write(0xA000, 0x24);
    EXPECT_EQ(prg_pages_now(), (Pages{6, 7, 8, 9, 124, 125, 126, 127}));
    load(32, 8, 16, 1);
    cart_cpu_write(0x8000, 3);
    cart_cpu_write(0x9000, 2);
    EXPECT_EQ(prg_pages_now()[0], 6) << "submapper 1 never swaps";
    EXPECT_EQ(cart.mirroring, MIRROR_ONE_UPPER);
}

TEST(IremH3001, BanksMirroringAndIrq) {
    load(65);
    EXPECT_EQ(prg_pages_now(), (Pages{0, 1, 2, 3, 28, 29, 30, 31}));
    cart_cpu_write(0x9000, 0x80);
    cart_cpu_write(0x8000, 5);
    EXPECT_EQ(prg_pages_now(), (Pages{28, 29, 2, 3, 10, 11, 30, 31}));
    cart_cpu_write(0x9001, 0x80);
    EXPECT_EQ(cart.mirroring, MIRROR_HORIZONTAL);
    cart_cpu_write(0x9001, 0x40);
    EXPECT_EQ(cart.mirroring, MIRROR_ONE_LOWER);
    cart_cpu_write(0x9005, 0);
    cart_cpu_write(0x9006, 2);
    cart_cpu_write(0x9004, 0);
    cart_cpu_write(0x9003, 0x80);
    cart_m2_clock();
    EXPECT_FALSE(cart_irq_line());
    cart_m2_clock();
    EXPECT_TRUE(cart_irq_line());
    cart_m2_clock();
    EXPECT_EQ(cart.regs.irq_counter16, 0) << "stays at 0";
    cart_cpu_write(0x9003, 0x80);
    EXPECT_FALSE(cart_irq_line());
    for (int i = 0; i < 8; i++) cart_cpu_write((uint16_t)(0xB000 + i), (uint8_t)(0x70 + i));
    EXPECT_EQ(chr_pages_now(), (Pages{0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77}));
}

TEST(Sunsoft3, CounterWritesAndIrq) {
    load(67);
    cart_cpu_write(0xC800, 0x12);
    cart_cpu_write(0xC800, 0x34);
    EXPECT_EQ(cart.regs.irq_counter16, 0x1234);
    cart_cpu_write(0xC800, 0x56);
    cart_cpu_write(0xD800, 0x00);  // toggle restarts with the high byte
    cart_cpu_write(0xC800, 0x00);
    cart_cpu_write(0xC800, 0x01);
    EXPECT_EQ(cart.regs.irq_counter16, 0x0001);
    cart_cpu_write(0xD800, 0x10);
    cart_m2_clock();
    EXPECT_FALSE(cart_irq_line());
    cart_m2_clock();
    EXPECT_TRUE(cart_irq_line());
    EXPECT_FALSE(cart.regs.irq_enable);
    cart_cpu_write(0x8000, 0);
    EXPECT_FALSE(cart_irq_line());
    cart_cpu_write(0x9800, 3);
    EXPECT_EQ(chr_pages_now()[2], 6);
    EXPECT_EQ(chr_pages_now()[3], 7);
    cart_cpu_write(0x9000, 5);  // not a CHR window
    EXPECT_EQ(chr_pages_now()[0], 0);
    cart_cpu_write(0xF800, 2);
    EXPECT_EQ(prg_pages_now(), P16(2, 7));
}

TEST(Sunsoft4, NametablesFromChrRom) {
    load(68, 8, 32);
    cart_cpu_write(0xC000, 0x05);  // | $80
    cart_cpu_write(0xD000, 0x06);
    // ROM nametables ($E000 bit 4): the CHR page each quadrant reads per arrangement.
    const struct {
        uint8_t ctrl;
        uint8_t page[4];
    } arrangements[] = {
        {0x10, {0x85, 0x86, 0x85, 0x86}},  // vertical
        {0x11, {0x85, 0x85, 0x86, 0x86}},  // horizontal
        {0x12, {0x85, 0x85, 0x85, 0x85}},  // one screen, lower
        {0x13, {0x86, 0x86, 0x86, 0x86}},  // one screen, upper
        {0x1D, {0x85, 0x85, 0x86, 0x86}},  // bits 2 and 3 change nothing
    };
    uint8_t b = 0;
    for (const auto& a : arrangements) {
        cart_cpu_write(0xE000, a.ctrl);
        for (int q = 0; q < 4; q++) {
            ASSERT_TRUE(cart_nt_read((uint16_t)(0x2000 + 0x400 * q), true, &b));
            EXPECT_EQ(b, a.page[q]) << std::hex << +a.ctrl << " quadrant " << q;
        }
        for (const uint16_t unmarked : {0x2401, 0x2600}) {  // past the page's number: zeros
            ASSERT_TRUE(cart_nt_read(unmarked, true, &b));
            EXPECT_EQ(b, 0) << std::hex << unmarked;
        }
    }
    EXPECT_TRUE(cart_nt_write(0x2000, 1));
    cart_cpu_write(0xE000, 0xEF);  // every bit but 4: CIRAM nametables
    EXPECT_FALSE(cart_nt_read(0x2000, true, &b));
    EXPECT_FALSE(cart_nt_write(0x2000, 1));
    // 2 KB CHR banks at $8000-$B000.
    for (int i = 0; i < 4; i++) cart_cpu_write((uint16_t)(0x8000 + 0x1000 * i), (uint8_t)(3 + 4 * i));
    EXPECT_EQ(chr_pages_now(), (Pages{6, 7, 14, 15, 22, 23, 30, 31}));
    // $F000: the 16 KB bank in bits 0-3, work RAM on with bit 4 alone.
    load(68, 16, 32);
    const struct {
        uint8_t v;
        int bank;
        bool ram;
    } prg[] = {{0x1A, 10, true}, {0x0A, 10, false}, {0x2A, 10, false}, {0x12, 2, true}};
    for (const auto& p : prg) {
        cart_cpu_write(0xF000, p.v);
        EXPECT_EQ(prg_pages_now(), P16(p.bank, 15)) << std::hex << +p.v;
        EXPECT_EQ(cart.wram_writable, p.ram) << std::hex << +p.v;
    }
}

TEST(Ntdec2722, FixedBanksRomAt6000AndIrq) {
    load(40, 4, 1);
    EXPECT_EQ(prg_pages_now(), (Pages{8, 9, 10, 11, 0, 1, 14, 15}));
    uint8_t b = 0;
    ASSERT_TRUE(cart_cpu_read(0x6010, &b));
    EXPECT_EQ(b, 12);
    cart_cpu_write(0xE000, 3);
    EXPECT_EQ(prg_pages_now()[4], 6);
    set_cycle(10);
    cart_cpu_write(0xA000, 0);
    uint64_t c = 11;
    auto run = [&](int n) {
        for (int i = 0; i < n; i++) {
            set_cycle(c++);
            cart_m2_clock();
        }
    };
    run(4096);
    EXPECT_FALSE(cart_irq_line()) << "the write cycle does not count";
    run(1);
    EXPECT_TRUE(cart_irq_line());
    run(10);
    EXPECT_EQ(cart.regs.irq_counter16, 4096);
    cart_cpu_write(0x8000, 0);
    EXPECT_FALSE(cart_irq_line());
    EXPECT_EQ(cart.regs.irq_counter16, 0);
    run(10);
    EXPECT_EQ(cart.regs.irq_counter16, 0) << "$8000 also stops the counter";
}

}  // namespace
