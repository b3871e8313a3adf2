// The MMC1 PPU bus watch as a state: on each board variant (SNROM, SOROM,
// SUROM, SXROM, SZROM and boards that wire nothing) the board watches only in
// 4 KB CHR mode while the two CHR registers differ in bits wired to the PRG
// bank or the work-RAM page, and whenever it does not, PPU A12 moving changes
// no bank or page; SNROM's work-RAM enable may still follow it (only CPU
// accesses to $6000-$7FFF see that, and they bring the PPU up to date first).
#include <gtest/gtest.h>
#include <cstring>
#include "support/cart_image.h"

namespace {

uint64_t cyc = 1000;

void mmc1_load(uint16_t addr, uint8_t value) {
    for (int i = 0; i < 5; i++) {
        cyc += 6;
        set_cycle(cyc);
        cart_cpu_write(addr, (uint8_t)((value >> i) & 1));
    }
}

struct BankView {
    uint32_t slots[16];
    uint32_t wram_base;
    uint8_t readable, writable, mirroring;
    bool operator==(const BankView& o) const {
        return !memcmp(slots, o.slots, sizeof slots) && wram_base == o.wram_base && readable == o.readable &&
               writable == o.writable && mirroring == o.mirroring;
    }
};

BankView bank_view() {
    BankView v;
    memcpy(v.slots, cart.slots, sizeof v.slots);
    v.wram_base = cart.wram_base;
    v.readable = cart.wram_readable;
    v.writable = cart.wram_writable;
    v.mirroring = cart.mirroring;
    return v;
}

struct Variant {
    const char* name;
    uint32_t prg16, chr8;
    uint8_t byte8;
    uint8_t wired;   // CHR register bits the board wires to the PRG bank or work-RAM page
    uint8_t enable;  // CHR register bits the board wires to the work-RAM enable
};

const Variant kVariants[] = {
    {"SNROM", 16, 0, 1, 0x00, 0x10},   // bit 4 disables the work RAM
    {"SOROM", 16, 0, 2, 0x08, 0x00},   // bit 3 pages 16 KB of work RAM
    {"SUROM", 32, 0, 1, 0x10, 0x00},   // bit 4 picks the 256 KB PRG half
    {"SXROM", 32, 0, 4, 0x1C, 0x00},   // bit 4 PRG half, bits 2-3 the 32 KB work-RAM page
    {"SZROM", 16, 16, 2, 0x10, 0x00},  // CHR ROM; bit 4 pages 16 KB of work RAM
    {"SKROM", 16, 16, 1, 0x00, 0x00},  // CHR ROM: nothing wired
};

TEST(Mmc1Watch, WatchesOnlyWhileWiredBitsDifferIn4KbMode) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        ImageSpec s;
        s.mapper = 1;
        s.prg16 = v.prg16;
        s.chr8 = v.chr8;
        s.byte8 = v.byte8;
        ASSERT_TRUE(load_spec(s)) << cart_load_error();
        EXPECT_TRUE(cart.watches_ppu_bus);  // the board constant stays
        EXPECT_FALSE(cart_watching_now());  // power-up: 8 KB CHR mode
        for (uint8_t ctrl : {0x0C, 0x1C}) {
            mmc1_load(0x8000, ctrl);
            for (unsigned c0 = 0; c0 < 32; c0++) {
                mmc1_load(0xA000, (uint8_t)c0);
                for (unsigned c1 = 0; c1 < 32; c1 += 3) {
                    mmc1_load(0xC000, (uint8_t)c1);
                    const bool expect = (ctrl & 0x10) && ((c0 ^ c1) & v.wired);
                    ASSERT_EQ(cart_watching_now(), expect) << "ctrl " << (int)ctrl << " chr " << c0 << "/" << c1;
                    if (expect) continue;
                    // Not watching: A12 moving changes no bank or page (the
                    // enable only where the registers differ in its bit).
                    cart_ppu_addr(0x0000);
                    BankView low = bank_view();
                    cart_ppu_addr(0x1000);
                    BankView high = bank_view();
                    if ((ctrl & 0x10) && ((c0 ^ c1) & v.enable)) {
                        ASSERT_NE(low.readable, high.readable) << "chr " << c0 << "/" << c1;
                        low.readable = high.readable;
                        low.writable = high.writable;
                    }
                    ASSERT_TRUE(high == low) << "ctrl " << (int)ctrl << " chr " << c0 << "/" << c1;
                    cart_ppu_addr(0x0000);
                }
            }
        }
    }
}

// A board whose watch is the board constant keeps it in every register state.
TEST(Mmc1Watch, OtherWatchingBoardsAlwaysWatch) {
    ImageSpec s;
    s.mapper = 4;
    s.prg16 = 8;
    s.chr8 = 8;
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    EXPECT_TRUE(cart_watching_now());
    s.mapper = 0;
    s.prg16 = 2;
    s.chr8 = 1;
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    EXPECT_FALSE(cart_watching_now());
}

}  // namespace
