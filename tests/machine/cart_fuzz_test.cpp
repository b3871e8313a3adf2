// Bounded random-mutation test of the image loader and the loaded board:
// mutated headers, truncated and extended files, then random bus traffic.
// Every buffer is an exact-size heap copy, so a read past its end is caught
// under AddressSanitizer; slot offsets are checked against the buffers here.
#include <gtest/gtest.h>
#include "support/cart_image.h"
#include <memory>

namespace {

// Takes valid seed images for a spread of mappers, damages a randomly chosen one per iteration and
// offers it to the header functions and the loader. An image that loads must keep its PRG and CHR
// slots inside their buffers, both at once and after each random access in traffic(); a refused
// one must leave an error text. One generator with a fixed seed supplies all the randomness, so a
// failing iteration comes back when the test is run again from the start.
struct Rng {
    // Must not start at zero: shifts and XORs of zero give zero for ever.
    uint64_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)(s >> 16);
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

std::vector<std::vector<uint8_t>> seeds() {
    std::vector<std::vector<uint8_t>> out;
    auto add = [&](uint16_t mapper, uint32_t prg16, uint32_t chr8, bool nes2, uint8_t sub, uint8_t f6) {
        ImageSpec s;
        s.mapper = mapper;
        s.prg16 = prg16;
        s.chr8 = chr8;
        s.nes2 = nes2;
        s.submapper = sub;
        s.flags6 = f6;
        // A NES 2.0 header has to state its CHR RAM. 7 means 64 << 7 = 8192 bytes, and without CHR
        // of either kind the board rules refuse the image.
        if (nes2 && !chr8) s.byte11 = 7;
        out.push_back(make_image(s));
    };
    add(0, 1, 1, false, 0, 0);
    add(1, 4, 0, false, 0, 2);
    add(4, 4, 4, false, 0, 0);
    add(2, 4, 0, true, 2, 0);
    add(119, 4, 2, false, 0, 0);
    add(77, 4, 2, false, 0, 0);
    add(228, 4, 4, false, 0, 0);
    add(64, 4, 4, false, 0, 0);
    add(48, 4, 4, false, 0, 0);
    add(96, 4, 0, false, 0, 0);
    add(185, 2, 1, true, 4, 0);
    add(13, 2, 0, false, 0, 4);  // trainer
    add(34, 4, 2, false, 0, 0);
    add(31, 4, 1, false, 0, 0);
    return out;
}

void mutate(Rng& r, std::vector<uint8_t>& f) {
    // One to four changes, each applied to the result of the one before. Half of the choices go to
    // header bits.
    int n = 1 + (int)r.below(4);
    for (int i = 0; i < n; i++) {
        switch (r.below(6)) {
        case 0: case 1: case 2:  // header byte
            if (f.size() > 4) f[4 + r.below(12)] ^= (uint8_t)(1u << r.below(8));
            break;
        case 3:  // any byte
            if (!f.empty()) f[r.below((uint32_t)f.size())] = (uint8_t)r.next();
            break;
        case 4:  // truncate
            // The new length runs from 0 to the present one, so the file can become empty.
            f.resize(r.below((uint32_t)f.size() + 1));
            break;
        case 5:  // extend
            f.resize(f.size() + 1 + r.below(20000), (uint8_t)r.next());
            break;
        }
    }
}

void check_slots() {
    size_t prg_buf = (size_t)cart.prg_pages * 4096;
    // CHR RAM is added only where it follows the ROM in the buffer. Where it is the only CHR,
    // chr_pages already counts it.
    size_t chr_buf = (size_t)cart.chr_pages * 1024 + (cart.chr_ram_offset ? cart.chr_ram_size : 0);
    for (int i = 0; i < 8; i++) {
        uint32_t s = cart.slots[i];
        if (s & CART_SLOT_OPEN) continue;
        if (s & CART_SLOT_WRAM) {
            // Setting the low 12 bits gives the last byte of the 4 KB page, so the whole page is
            // checked and not just its start.
            ASSERT_LT((s | 0xFFFu) & 0x1FFFFu, sizeof cart.wram);
            continue;
        }
        ASSERT_LE((size_t)s + 4096, prg_buf) << "PRG slot " << i << " mapper " << cart.mapper;
    }
    for (int i = 0; i < 8; i++)
        ASSERT_LE((size_t)cart.slots[8 + i] + 1024, chr_buf) << "CHR slot " << i << " mapper " << cart.mapper;
}

void traffic(Rng& r) {
    for (int i = 0; i < 64; i++) {
        hw.cycles += 1 + r.below(8);
        uint16_t addr = (uint16_t)(0x4020 + r.below(0x10000 - 0x4020));
        switch (r.below(5)) {
        case 0: case 1: cart_cpu_write(addr, (uint8_t)r.next()); break;
        case 2: {
            uint8_t b = 0;
            // Reads cover $4020-$7FFF, below the PRG slots.
            cart_cpu_read((uint16_t)(0x4020 + r.below(0x3FE0)), &b);
            break;
        }
        case 3: cart_ppu_addr((uint16_t)r.below(0x4000)); break;
        case 4:
            cart_m2_clock();
            cart_ppudata_read_notify();
            break;
        }
        check_slots();
        // An ASSERT in check_slots returns only from check_slots, so the failure has to be looked
        // for here.
        if (::testing::Test::HasFatalFailure()) return;
    }
    // A step of 1023 touches all eight 1 KB slots and shifts the offset inside the slot each time.
    for (uint32_t a = 0; a < 0x2000; a += 0x3FF) (void)cart_chr_read((uint16_t)a);
    (void)cart_chr_read(0x1FFF);
    (void)cart_ciram_a10(0x2C00);
    (void)cart_irq_line();
    (void)cart_state_hash(0);
    for (int region = 0; region < 3; region++) {
        size_t n = mach_save_data_size(region);
        std::unique_ptr<uint8_t[]> buf(new uint8_t[n + 1]);
        ASSERT_TRUE(mach_save_data_read(region, buf.get(), n));
        ASSERT_TRUE(mach_save_data_write(region, buf.get(), n));
    }
}

TEST(CartFuzz, MutatedImagesNeverBreakTheLoaderOrTheBoard) {
    std::vector<std::vector<uint8_t>> base = seeds();
    Rng r{0x9E3779B97F4A7C15ull};
    int loaded = 0, refused = 0;
    for (int iter = 0; iter < 3000; iter++) {
        std::vector<uint8_t> f = base[r.below((uint32_t)base.size())];
        mutate(r, f);
        // Exact-size copy: nothing beyond f.size() is addressable.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[f.size() ? f.size() : 1]);
        if (!f.empty()) memcpy(exact.get(), f.data(), f.size());
        CartHeader h;
        (void)cart_parse_header(exact.get(), f.size(), &h);
        (void)cart_load_image_header(exact.get(), f.size(), &h);
        if (cart_load_ines(exact.get(), f.size())) {
            loaded++;
            ASSERT_NE(cart.prg_rom, nullptr);
            ASSERT_TRUE(cart_is_supported(cart.mapper));
            check_slots();
            traffic(r);
            if (HasFatalFailure()) {
                ADD_FAILURE() << "iteration " << iter;
                return;
            }
        } else {
            refused++;
            ASSERT_STRNE(cart_load_error(), "") << "iteration " << iter;
        }
    }
    // Both outcomes must be common among the 3000 iterations, or one of the two branches would
    // hardly be tested.
    EXPECT_GT(loaded, 300);
    EXPECT_GT(refused, 300);
}

}  // namespace
