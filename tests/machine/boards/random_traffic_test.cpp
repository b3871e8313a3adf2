// Seeded random register traffic on every built board: small 6502 programs
// that write random values to the board's registers (the addresses whose
// writes were seen to move its state, a few of them switched between two
// values each, as games switch a mode on and off; in half the programs
// those few alone) and to $2000, $2001, $2005, $2006 and $2007 at random
// points (in the NMI, in the IRQ, mid-frame after random delays, in raster
// loops that drift over the lines, around waiting loops, rendering switched
// on and off), run under every stepping (the half-dot model with both
// credits off as the reference; batched, unbatched and batched without the
// bus credit, each with the waiting-loop credit on; batched with the
// waiting-loop credit off): the machine, memory and picture-side hashes
// agree after every frame. The same source runs in the sanitizer program
// (one program a board there); the long sweep is a soak.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include "engine/wait_loop.h"
#include "machine/bus_credit.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "support/cart_image.h"
#include "support/ppu_equal.h"
#include "support/romrun.h"

namespace {

// [SECTION] The program generator

// The frame counter the NMI steps and the main loop's waits read.
constexpr uint8_t kFrameByte = 0x10;
// The program fills one 8 KB page, copied into every page of PRG ROM, so
// any bank in any window holds it; it is assembled for $E000.
constexpr uint16_t kBase = 0xE000;
constexpr size_t kPage = 0x2000;

struct Emit {
    std::vector<uint8_t> code;
    uint16_t pc() const { return (uint16_t)(kBase + code.size()); }
    void op(uint8_t o) { code.push_back(o); }
    void op(uint8_t o, uint8_t v) {
        code.push_back(o);
        code.push_back(v);
    }
    void op16(uint8_t o, uint16_t a) {
        code.push_back(o);
        code.push_back((uint8_t)a);
        code.push_back((uint8_t)(a >> 8));
    }
    // A branch back to `to` (opcode o).
    void back(uint8_t o, uint16_t to) { op(o, (uint8_t)(to - (pc() + 2))); }
    void store(uint16_t address, uint8_t value) {
        op(0xA9, value);  // LDA #
        op16(0x8D, address);  // STA abs
    }
    void push_all() {
        op(0x48);  // PHA
        op(0x8A);  // TXA
        op(0x48);
        op(0x98);  // TYA
        op(0x48);
    }
    void pull_all_rti() {
        op(0x68);  // PLA
        op(0xA8);  // TAY
        op(0x68);
        op(0xAA);  // TAX
        op(0x68);
        op(0x40);  // RTI
    }
};

struct Gen {
    std::mt19937 rng;
    Emit e;
    const std::vector<uint16_t>& regs;  // the board's register addresses
    // The program's few registers, each switched between two values of its
    // own, as a game switches a split or a mode on and off.
    struct Focus {
        uint16_t address;
        uint8_t values[2];
    };
    std::vector<Focus> focus;
    // Percent of writes that go to the PPU: programs quiet on the PPU let
    // its shortcuts run long stretches beside the board's traffic.
    unsigned ppu_share;
    // Every board write goes to the program's few registers: the modes
    // they set stand long enough for the PPU's traffic to meet them.
    bool focused;
    Gen(uint32_t seed, const std::vector<uint16_t>& board_regs) : rng(seed), regs(board_regs) {
        static const unsigned shares[] = {3, 10, 25, 40};
        ppu_share = shares[pick(4)];
        focused = pick(2) != 0;
        for (unsigned i = 0, n = regs.empty() ? 0 : 2 + pick(11); i < n; i++)
            focus.push_back({regs[pick((unsigned)regs.size())], {byte(), byte()}});
    }
    unsigned pick(unsigned n) { return (unsigned)(rng() % n); }
    uint8_t byte() { return (uint8_t)rng(); }

    // A board register address: mostly one the board was seen to take;
    // else from the $8000-$FFFF decodes (the bits the boards' address
    // lines use), the $4020-$5FFF windows (MMC5 and its ExRAM, Namco 163
    // and its sound RAM, NSF banks) and the $6000-$7FFF ones (Jaleco,
    // Taito, Bandai, NINA), or anywhere from $4020.
    uint16_t board_address() {
        if (!regs.empty() && pick(4)) return regs[pick((unsigned)regs.size())];
        const unsigned r = pick(100);
        if (r < 55) {
            static const uint16_t low[] = {0x0000, 0x0001, 0x0003, 0x000F, 0x00CF, 0x0803, 0x0FFF, 0x7FFF};
            return (uint16_t)(0x8000 | (rng() & 0x7000) | (rng() & low[pick(8)]));
        }
        if (r < 75) {
            switch (pick(7)) {
            case 0: return (uint16_t)(0x5100 + pick(0x31));
            case 1: return (uint16_t)(0x5100 + pick(8));
            case 2: return (uint16_t)(0x5200 + pick(7));
            case 3: return (uint16_t)(0x5000 + pick(0x16));
            case 4: return (uint16_t)(0x5C00 + pick(0x400));
            case 5: return (uint16_t)(0x4800 | (rng() & 0x1800));
            default: return (uint16_t)(0x5FF0 + pick(16));
            }
        }
        if (r < 93) {
            switch (pick(4)) {
            case 0: return (uint16_t)(0x6000 + pick(32));
            case 1: return (uint16_t)(0x7EF0 + pick(16));
            case 2: return (uint16_t)(0x7FF0 + pick(16));
            default: return (uint16_t)(0x6000 + pick(0x2000));
            }
        }
        return (uint16_t)(0x4020 + pick(0x1FE0));
    }

    // One write: a PPU register (NMI kept on mostly, rendering on mostly)
    // or a board register, mostly (in a focused program only) one of the
    // program's few.
    void write() {
        if (pick(100) < ppu_share) {
            static const uint16_t regs[] = {0x2000, 0x2001, 0x2005, 0x2006, 0x2007};
            const uint16_t r = regs[pick(5)];
            uint8_t v = byte();
            if (r == 0x2000 && pick(10)) v |= 0x80;
            if (r == 0x2001 && pick(4)) v |= 0x18;
            e.store(r, v);
            return;
        }
        if (!focus.empty() && (focused || pick(8))) {
            const Focus& f = focus[pick((unsigned)focus.size())];
            e.store(f.address, f.values[pick(2)]);
            return;
        }
        uint8_t v = byte();
        if (pick(2)) v &= 0x7F;  // MMC1's serial port: fewer resets
        e.store(board_address(), v);
    }

    // Y down from n (5 cycles a turn).
    void short_delay(uint8_t n) {
        e.op(0xA0, n);  // LDY #
        const uint16_t at = e.pc();
        e.op(0x88);  // DEY
        e.back(0xD0, at);  // BNE
    }

    // One step of the main loop.
    void main_step() {
        const unsigned r = pick(100);
        if (r < 50) {
            write();
        } else if (r < 65) {
            short_delay((uint8_t)(1 + pick(255)));
        } else if (r < 73) {
            // A raster effect: X turns of a scroll change ($2006 twice) or
            // a write, each after a delay, so they drift over the lines.
            e.op(0xA2, (uint8_t)(1 + pick(64)));  // LDX #
            const uint16_t outer = e.pc();
            short_delay((uint8_t)(4 + pick(60)));
            if (pick(2)) {
                e.store(0x2006, byte());
                e.store(0x2006, byte());
            } else {
                write();
            }
            e.op(0xCA);  // DEX
            e.back(0xD0, outer);
        } else if (r < 80) {
            // X turns of a Y loop: up to about ten lines.
            e.op(0xA2, (uint8_t)(1 + pick(8)));  // LDX #
            const uint16_t outer = e.pc();
            short_delay(byte());
            e.op(0xCA);  // DEX
            e.back(0xD0, outer);
        } else if (r < 88) {
            // The waiting loop the credit takes: reads the counter until
            // the NMI moves it.
            e.op(0xA5, kFrameByte);  // LDA zp
            const uint16_t at = e.pc();
            e.op(0xC5, kFrameByte);  // CMP zp
            e.back(0xF0, at);  // BEQ
        } else if (r < 93) {
            // A $2002 poll for the vertical blank.
            const uint16_t at = e.pc();
            e.op16(0x2C, 0x2002);  // BIT abs
            e.back(0x10, at);  // BPL
        } else {
            e.store(0x4014, 0x02);  // OAM DMA from page 2
        }
    }

    // A handler's body: writes and short delays.
    void handler_steps(unsigned most) {
        const unsigned n = pick(most + 1);
        for (unsigned i = 0; i < n; i++) {
            if (pick(5)) write();
            else short_delay((uint8_t)(1 + pick(60)));
        }
    }

    // A = X xor k stored at `to` (sta: STA abs or abs,X), X stepped
    // (step: INX or DEX), again while X is not 0.
    void xor_store_loop(uint8_t k, uint8_t sta, uint16_t to, uint8_t step) {
        const uint16_t at = e.pc();
        e.op(0x8A);  // TXA
        e.op(0x49, k);  // EOR #
        e.op16(sta, to);
        e.op(step);
        e.back(0xD0, at);  // BNE
    }

    // The program's 8 KB page.
    std::vector<uint8_t> page() {
        // Reset: interrupts off, the stack, the PPU, DMC and frame IRQ quiet.
        const uint16_t reset = e.pc();
        e.op(0x78);  // SEI
        e.op(0xD8);  // CLD
        e.op(0xA2, 0xFF);
        e.op(0x9A);  // TXS
        e.store(0x2000, 0);
        e.store(0x2001, 0);
        e.store(0x4010, 0);
        e.store(0x4017, 0x40);
        for (int i = 0; i < 2; i++) {
            const uint16_t at = e.pc();
            e.op16(0x2C, 0x2002);
            e.back(0x10, at);
        }
        // Page 2 (the sprites) and both nametables from the seed; the palette.
        const uint8_t k = byte();
        e.op(0xA2, 0);
        xor_store_loop(k, 0x9D, 0x0200, 0xE8);  // STA abs,X; INX
        e.store(0x2006, 0x20);
        e.store(0x2006, 0x00);
        e.op(0xA0, 8);
        const uint16_t pages = e.pc();
        xor_store_loop(byte(), 0x8D, 0x2007, 0xE8);  // STA abs; INX
        e.op(0x88);  // DEY
        e.back(0xD0, pages);
        e.store(0x2006, 0x3F);
        e.store(0x2006, 0x00);
        e.op(0xA2, 32);
        xor_store_loop(byte(), 0x8D, 0x2007, 0xCA);  // STA abs; DEX
        e.store(kFrameByte, 0);
        for (const Focus& f : focus) e.store(f.address, f.values[pick(2)]);
        for (unsigned i = 0, n = 4 + pick(12); i < n; i++) write();
        if (pick(2)) e.op(0x58);  // CLI: board IRQs reach the handler
        e.store(0x2005, 0);
        e.store(0x2005, 0);
        e.store(0x2001, (uint8_t)(0x18 | (byte() & 0xE6)));
        e.store(0x2000, (uint8_t)(0x80 | (byte() & 0x3F)));
        const uint16_t main = e.pc();
        for (unsigned i = 0, n = 4 + pick(20); i < n; i++) main_step();
        e.op16(0x4C, main);  // JMP

        const uint16_t nmi = e.pc();
        e.push_all();
        e.op(0xE6, kFrameByte);  // INC zp
        if (pick(3)) e.store(0x4014, 0x02);
        handler_steps(8);
        e.pull_all_rti();

        const uint16_t irq = e.pc();
        e.push_all();
        handler_steps(4);
        e.pull_all_rti();

        std::vector<uint8_t> out(kPage, 0xEA);
        memcpy(out.data(), e.code.data(), e.code.size());
        const uint16_t vectors[3] = {nmi, reset, irq};
        for (int i = 0; i < 3; i++) {
            out[kPage - 6 + 2 * i] = (uint8_t)vectors[i];
            out[kPage - 5 + 2 * i] = (uint8_t)(vectors[i] >> 8);
        }
        return out;
    }
};

// [SECTION] The board's image

// Image shapes tried in order until the board takes one: with 8 KB of work
// RAM, then NES 2.0 without any (boards that refuse work RAM).
const ImageSpec kShapes[] = {
    {0, 0, false, 8, 8, 0, 1},  {0, 0, false, 8, 0, 0, 1},       {0, 0, false, 2, 2, 0, 1},
    {0, 0, false, 16, 16, 0, 1}, {0, 0, true, 8, 8, 0, 0, 7},     {0, 0, false, 4, 1, 0, 1},
    {0, 0, false, 2, 1, 0, 1},  {0, 0, false, 2, 0, 0, 1},       {0, 0, true, 4, 1},
    {0, 0, true, 2, 1},
};

// The program in every 8 KB page of PRG ROM, CHR ROM of seeded bytes;
// loaded (false when the board takes no shape).
bool load_program(uint16_t mapper, uint32_t seed, const std::vector<uint8_t>& page) {
    for (ImageSpec spec : kShapes) {
        spec.mapper = mapper;
        spec.mark = false;
        std::vector<uint8_t> image = make_image(spec);
        const size_t prg = (size_t)spec.prg16 * 16384;
        for (size_t at = 0; at < prg; at += kPage) memcpy(&image[16 + at], page.data(), kPage);
        std::mt19937 chr(seed ^ 0x9E3779B9u);
        for (size_t at = 16 + prg; at < image.size(); at++) image[at] = (uint8_t)chr();
        std::string err;
        if (romrun_load_image(image, &err)) return true;
    }
    return false;
}

// The addresses from $4020 whose write (of one of three values) moves the
// loaded board's registers, bank slots, mirroring or work-RAM switches.
std::vector<uint16_t> board_registers() {
    struct Seen {
        BoardRegs regs;
        uint32_t slots[16];
        uint8_t mirroring, ciram_slots, wram_readable, wram_writable;
    };
    auto seen = [](Seen* s) {
        memcpy(&s->regs, &cart.regs, sizeof s->regs);
        memcpy(s->slots, cart.slots, sizeof s->slots);
        s->mirroring = cart.mirroring;
        s->ciram_slots = cart.ciram_slots;
        s->wram_readable = cart.wram_readable;
        s->wram_writable = cart.wram_writable;
    };
    std::vector<uint16_t> out;
    Seen before, after;
    memset(&before, 0, sizeof before);
    memset(&after, 0, sizeof after);
    for (uint32_t a = 0x4020; a <= 0xFFFF; a++) {
        for (const uint8_t v : {0xFF, 0x00, 0xA5}) {
            seen(&before);
            cart_cpu_write((uint16_t)a, v);
            seen(&after);
            if (memcmp(&before, &after, sizeof before)) {
                out.push_back((uint16_t)a);
                break;
            }
        }
    }
    return out;
}

// [SECTION] The steppings

struct Mode {
    Stepping stepping;
    bool wait_credit;
    const char* name;
};

// The first is the reference.
const Mode kModes[] = {
    {FULL_MODEL, false, "full model"},
    {BATCHED, true, "batched"},
    {UNBATCHED, true, "unbatched"},
    {CREDIT_OFF, true, "batched, bus credit off"},
    {BATCHED, false, "batched, waiting-loop credit off"},
};

struct WaitCreditGuard {
    uint8_t was = wait_credit_enabled;
    ~WaitCreditGuard() { wait_credit_enabled = was; }
};

std::vector<FrameHashes> run(uint16_t mapper, uint32_t seed, const std::vector<uint8_t>& page, const Mode& m,
                             int alignment, int frames) {
    std::vector<FrameHashes> out;
    if (!load_program(mapper, seed, page)) return out;
    romrun_power_on((uint8_t)alignment);
    set_stepping(m.stepping);
    if (m.stepping == FULL_MODEL) bus_credit_enabled = 0;
    wait_credit_enabled = m.wait_credit;
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        out.push_back(frame_hashes());
    }
    return out;
}

// Programs seed .. seed + programs - 1 on the board, each at the alignment
// its seed picks, every stepping against the reference after every frame.
void expect_modes_agree(uint16_t mapper, uint32_t first_seed, int programs, int frames) {
    SteppingGuard guard;
    WaitCreditGuard wait_guard;
    const std::vector<uint16_t> none;
    ASSERT_TRUE(load_program(mapper, 0, Gen(0, none).page())) << "mapper " << mapper << " takes no image shape";
    const std::vector<uint16_t> regs = board_registers();
    for (int p = 0; p < programs; p++) {
        const uint32_t seed = first_seed + (uint32_t)p * 7919u + mapper * 104729u;
        const std::vector<uint8_t> page = Gen(seed, regs).page();
        const int alignment = (int)(seed % 4);
        const std::vector<FrameHashes> ref = run(mapper, seed, page, kModes[0], alignment, frames);
        ASSERT_EQ(ref.size(), (size_t)frames) << "mapper " << mapper << " takes no image shape";
        for (size_t k = 1; k < std::size(kModes); k++) {
            const std::vector<FrameHashes> got = run(mapper, seed, page, kModes[k], alignment, frames);
            ASSERT_EQ(got.size(), ref.size());
            for (int f = 0; f < frames; f++) {
                ASSERT_TRUE(got[f] == ref[f]) << "mapper " << mapper << " seed " << seed << " alignment " << alignment
                                              << ": " << kModes[k].name << " differs from the " << kModes[0].name
                                              << " after frame " << f + 1;
            }
        }
    }
    std::printf("mapper %u (%zu register addresses): %d programs, %d frames each in %zu steppings\n", mapper,
                regs.size(), programs, frames, std::size(kModes));
}

std::vector<uint16_t> built_boards() {
    std::vector<uint16_t> out;
    for (const BoardInfo& b : board_table)
        if (cart_board_built(b.mapper)) out.push_back((uint16_t)b.mapper);
    return out;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int kPrograms = 1;
#else
constexpr int kPrograms = 4;
#endif
constexpr int kFrames = 10;

class RandomBoardTraffic : public ::testing::TestWithParam<uint16_t> {};

}  // namespace

TEST_P(RandomBoardTraffic, SteppingsAgree) { expect_modes_agree(GetParam(), 1, kPrograms, kFrames); }

// The long sweep (soak): many more programs, longer runs.
TEST_P(RandomBoardTraffic, LongSweep) { expect_modes_agree(GetParam(), 100000, 40, 30); }

INSTANTIATE_TEST_SUITE_P(Boards, RandomBoardTraffic, ::testing::ValuesIn(built_boards()),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                             return "mapper" + std::to_string(info.param);
                         });
