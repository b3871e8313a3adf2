// In-memory iNES / NES 2.0 images for the cartridge and board tests, and
// readers of the bank slots as page numbers.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>
#include "machine/bus.h"
#include "machine/cart.h"

struct ImageSpec {
    uint16_t mapper = 0;
    uint8_t submapper = 0;
    bool nes2 = false;
    uint32_t prg16 = 2;  // 16 KB units
    uint32_t chr8 = 1;   // 8 KB units; 0 = CHR RAM
    uint8_t flags6 = 0;  // mirroring, battery, trainer, four-screen bits
    uint8_t byte8 = 0;   // iNES 1.0 work RAM in 8 KB units
    uint8_t byte10 = 0, byte11 = 0;  // NES 2.0 RAM shift counts
    uint8_t prg_fill = 0xFF;
    bool mark = true;  // first two bytes of each 4 KB PRG / 1 KB CHR page hold its number
};

inline std::vector<uint8_t> make_image(const ImageSpec& s) {
    size_t prg = (size_t)s.prg16 * 16384, chr = (size_t)s.chr8 * 8192;
    size_t trainer = (s.flags6 & 4) ? 512 : 0;
    std::vector<uint8_t> img(16 + trainer + prg + chr, 0);
    memcpy(img.data(), "NES\x1A", 4);
    img[4] = (uint8_t)(s.prg16 & 0xFF);
    img[5] = (uint8_t)(s.chr8 & 0xFF);
    img[6] = (uint8_t)(((s.mapper & 0x0F) << 4) | (s.flags6 & 0x0F));
    img[7] = (uint8_t)(s.mapper & 0xF0);
    if (s.nes2) {
        img[7] |= 0x08;
        img[8] = (uint8_t)(((s.mapper >> 8) & 0x0F) | (s.submapper << 4));
        img[9] = (uint8_t)(((s.prg16 >> 8) & 0x0F) | (((s.chr8 >> 8) & 0x0F) << 4));
        img[10] = s.byte10;
        img[11] = s.byte11;
    } else {
        img[8] = s.byte8;
    }
    uint8_t* p = img.data() + 16 + trainer;
    memset(p, s.prg_fill, prg);
    memset(p + prg, 0, chr);
    if (s.mark) {
        for (size_t page = 0; page < prg / 4096; page++) {
            p[page * 4096 + 0x10] = (uint8_t)page;
            p[page * 4096 + 0x11] = (uint8_t)(page >> 8);
        }
        for (size_t page = 0; page < chr / 1024; page++) {
            p[prg + page * 1024] = (uint8_t)page;
            p[prg + page * 1024 + 1] = (uint8_t)(page >> 8);
        }
    }
    return img;
}

inline bool load_spec(const ImageSpec& s) {
    std::vector<uint8_t> img = make_image(s);
    return cart_load_ines(img.data(), img.size());
}

using Pages = std::array<int, 8>;

// 4 KB PRG page numbers of slots 0-7 (-1 unmapped, -2 work RAM).
inline Pages prg_pages_now() {
    Pages p{};
    for (int i = 0; i < 8; i++) {
        uint32_t s = cart.slots[i];
        p[i] = (s & CART_SLOT_OPEN) ? -1 : (s & CART_SLOT_WRAM) ? -2 : (int)(s >> 12);
    }
    return p;
}

// 1 KB CHR page numbers of slots 8-15 (offset / 1024).
inline Pages chr_pages_now() {
    Pages p{};
    for (int i = 0; i < 8; i++) p[i] = (int)(cart.slots[8 + i] >> 10);
    return p;
}

inline Pages P16(int a, int b) { return {4 * a, 4 * a + 1, 4 * a + 2, 4 * a + 3, 4 * b, 4 * b + 1, 4 * b + 2, 4 * b + 3}; }
inline Pages P32(int n) { return {8 * n, 8 * n + 1, 8 * n + 2, 8 * n + 3, 8 * n + 4, 8 * n + 5, 8 * n + 6, 8 * n + 7}; }
inline Pages C8(int n) { return P32(n); }
inline Pages C4(int a, int b) { return P16(a, b); }

// Bus-cycle counter used by the boards' write filters and A12 timing.
inline void set_cycle(uint64_t n) { hw.cycles = n; }
