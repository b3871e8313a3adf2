// Taito X1-005 / X1-017: registers at $7EF0, PRG transforms, CHR halves,
// the keyed internal-RAM windows and board 207's nametable pages.
#include <gtest/gtest.h>
#include "machine/machine.h"
#include "support/cart_image.h"

namespace {

void load(uint16_t mapper, uint32_t prg16 = 16) {
    ImageSpec s;
    s.mapper = mapper;
    s.prg16 = prg16;
    s.chr8 = 32;
    if (mapper == 552) {
        s.nes2 = true;
        s.byte10 = 0;
        s.byte11 = 0;
    }
    ASSERT_TRUE(load_spec(s)) << mapper << " " << cart_load_error();
}

// Gives -1 when the board does not answer the read, which keeps a closed window apart from a
// stored 0.
int read(uint16_t a) {
    uint8_t b = 0;
    return cart_cpu_read(a, &b) ? b : -1;
}

TEST(TaitoX1, ResetAndBanks) {
    load(80);
    // Pages are 4 KB, so 8 KB bank n shows as 2n and 2n + 1; the last bank, 31, gives 62 and 63.
    EXPECT_EQ(prg_pages_now(), (Pages{0, 1, 0, 1, 0, 1, 62, 63}));
    cart_cpu_write(0x7EFA, 3);
    cart_cpu_write(0x7EFD, 5);  // $A000 through its second address
    // $47 is 71, which comes down to bank 7 of 32: pages 14 and 15.
    cart_cpu_write(0x7EFE, 0x47);
    EXPECT_EQ(prg_pages_now(), (Pages{6, 7, 10, 11, 14, 15, 62, 63}));
    cart_cpu_write(0x7EF0, 0x11);  // bit 0 ignored
    cart_cpu_write(0x7EF1, 0x20);
    for (int i = 0; i < 4; i++) cart_cpu_write((uint16_t)(0x7EF2 + i), (uint8_t)(0x40 + i));
    EXPECT_EQ(chr_pages_now(), (Pages{0x10, 0x11, 0x20, 0x21, 0x40, 0x41, 0x42, 0x43}));
    cart_cpu_write(0x7EF6, 1);
    EXPECT_EQ(cart.mirroring, MIRROR_VERTICAL);
    cart_cpu_write(0x7EF6, 2);  // no CHR inversion on the X1-005
    EXPECT_EQ(cart.mirroring, MIRROR_HORIZONTAL);
    EXPECT_EQ(chr_pages_now()[0], 0x10);
    Pages before = prg_pages_now();
    // The hash also catches a change that no bank slot would show.
    uint64_t h = cart_state_hash(0);
    cart_cpu_write(0x7EF7, 0xFF);
    EXPECT_EQ(prg_pages_now(), before);
    EXPECT_EQ(cart_state_hash(0), h) << "$7EF7 changes nothing on the X1-005";
}

TEST(TaitoX1, X1005RamBehindA3) {
    load(80);
    // One off the key $A3, so the RAM stays closed.
    cart_cpu_write(0x7EF8, 0xA2);
    cart_cpu_write(0x7F00, 0x12);
    EXPECT_EQ(read(0x7F00), -1);
    cart_cpu_write(0x7EF9, 0xA3);
    EXPECT_EQ(read(0x7F00), 0) << "the earlier write was dropped";
    cart_cpu_write(0x7F05, 0x34);
    EXPECT_EQ(read(0x7F85), 0x34) << "128 bytes appear twice";
    // $8001 and $7F01 have the same low seven bits, so a write decoded by those alone would land
    // here.
    cart_cpu_write(0x8001, 0x56);
    EXPECT_EQ(read(0x7F01), 0) << "a ROM write reaches no RAM byte";
    EXPECT_EQ(read(0x7E00), -1);
    EXPECT_EQ(read(0x6000), -1);
}

TEST(TaitoX1, X1017WindowsAndInversion) {
    load(82);
    cart_cpu_write(0x7EF8, 0x69);  // window 1 only
    cart_cpu_write(0x6800, 0x56);
    cart_cpu_write(0x6FFF, 0x57);
    cart_cpu_write(0x6000, 0x58);
    EXPECT_EQ(read(0x6800), 0x56);
    EXPECT_EQ(read(0x6FFF), 0x57);
    EXPECT_EQ(read(0x6000), -1);
    EXPECT_EQ(cart.wram[0x0800], 0x56);
    // Each window has its own key: $CA opens $6000, $84 opens $7000-$73FF.
    cart_cpu_write(0x7EF7, 0xCA);
    cart_cpu_write(0x7EF9, 0x84);
    cart_cpu_write(0x73FF, 0x99);
    EXPECT_EQ(read(0x73FF), 0x99);
    EXPECT_EQ(read(0x7400), -1);
    // The $58 written while this window was closed was dropped.
    EXPECT_EQ(read(0x6000), 0);
    // The bank number sits above two unused low bits: 12 selects bank 3, page 6.
    cart_cpu_write(0x7EFA, 3 << 2);
    EXPECT_EQ(prg_pages_now()[0], 6);
    cart_cpu_write(0x7EF0, 0x10);
    cart_cpu_write(0x7EF2, 0x40);
    // Bit 1 swaps the CHR halves: the $7EF0 bank moves from slot 0 to slot 4, and the $7EF2 bank
    // takes slot 0.
    cart_cpu_write(0x7EF6, 2);
    EXPECT_EQ(chr_pages_now()[4], 0x10);
    EXPECT_EQ(chr_pages_now()[0], 0x40);
}

TEST(TaitoX1, Board552ReversedPrgBits) {
    load(552, 32);  // 512 KB = 64 banks
    // The six bank bits are read in reverse: 000001 becomes 100000, bank 32, page 64.
    cart_cpu_write(0x7EFA, 0x01);
    EXPECT_EQ(prg_pages_now()[0], 64) << "bank 32";
    cart_cpu_write(0x7EFB, 0x06);  // 000110 -> 011000
    EXPECT_EQ(prg_pages_now()[2], 48);
    load(552, 8);  // 128 KB: bank 32 wraps to 0
    cart_cpu_write(0x7EFA, 0x01);
    EXPECT_EQ(prg_pages_now()[0], 0);
}

TEST(TaitoX1, Board207NametablePages) {
    load(207);
    // Bit 7 of a CHR register picks the nametable page: $7EF0 for $2000 and $2400, $7EF1 for $2800
    // and $2C00.
    cart_cpu_write(0x7EF0, 0x80);
    cart_cpu_write(0x7EF1, 0x00);
    EXPECT_EQ(cart_ciram_a10(0x2000), 0x400);
    EXPECT_EQ(cart_ciram_a10(0x2400), 0x400);
    EXPECT_EQ(cart_ciram_a10(0x2800), 0);
    // On board 80 this value sets vertical mirroring, which would put $2C00 at $400.
    cart_cpu_write(0x7EF6, 1);
    EXPECT_EQ(cart_ciram_a10(0x2C00), 0) << "ctrl mirroring ignored";
}

}  // namespace
