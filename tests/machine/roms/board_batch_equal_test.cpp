// PPU batching allowed and forced off: the bus trace hash, the traced
// cycles and the machine, memory and picture-side hashes agree after every
// frame. One table for the boards that watch the PPU bus (our board
// programs, some loaded under the other boards of their family, and the
// public board test ROMs), one for sprite-heavy public test ROMs (sprite-0
// hits, overflow, OAM reads, many sprites a line) on their own boards. And
// a check that the A12 boards' rendering lines do run batched.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/trace.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine/ppu/step_state.h"
#include "machine/ppu/stepping.h"
#include "support/fixtures.h"
#include "support/ppu_equal.h"
#include "support/romrun.h"

namespace {

struct Record {
    uint64_t trace;
    uint32_t traced_cycles;
    FrameHashes hashes;
};

struct BoardCase {
    const char* program;  // asm program name, or a public test ROM path (with a '/')
    int mapper;           // -1: as the image says; else the image is loaded as this board
    int frames;
    int alignment;
};

bool is_test_rom(const BoardCase& c) { return std::string(c.program).find('/') != std::string::npos; }

bool load(const BoardCase& c) {
    std::vector<uint8_t> image;
    const std::string path = is_test_rom(c) ? testrom_path(c.program) : asm_image_path(c.program);
    if (!read_file(path, &image) || image.size() < 16) return false;
    if ((image[7] & 0x0C) != 0x08 && image[8] == 0) image[8] = 1;  // iNES 1.0 test images expect work RAM
    if (c.mapper >= 0) {
        image[6] = (uint8_t)((image[6] & 0x0F) | (c.mapper & 0x0F) << 4);
        image[7] = (uint8_t)((image[7] & 0x0F) | (c.mapper & 0xF0));
        if (c.mapper == 119 && image[5] == 0) {
            image[5] = 1;  // TQROM has CHR ROM beside its CHR RAM: a blank 8 KB
            image.resize(image.size() + 8192, 0);
        }
    }
    std::string err;
    return romrun_load_image(image, &err);
}

std::vector<Record> run(const BoardCase& c, Stepping stepping) {
    std::vector<Record> out;
    if (!load(c)) return out;
    romrun_power_on((uint8_t)c.alignment);
    set_stepping(stepping);
    cyc_trace_reset();
    trace_file = nullptr;
    trace_on = 1;
    for (int f = 0; f < c.frames; f++) {
        mach_set_pad(0, (uint8_t)(f * 37 + 5));  // programs that read pads see them change
        romrun_frame();
        out.push_back({trace_hash, trace_counter, frame_hashes()});
    }
    trace_on = 0;
    cyc_trace_reset();
    return out;
}

// The batched run against the forced-off one, frame by frame.
void expect_batch_equal(const BoardCase& c, bool watched) {
    SteppingGuard guard;
    const std::vector<Record> off = run(c, UNBATCHED);
    const std::vector<Record> batched = run(c, BATCHED);
    ASSERT_EQ(off.size(), (size_t)c.frames) << c.program << " did not load";
    ASSERT_EQ(batched.size(), off.size());
    if (watched) {
        ASSERT_TRUE(cart.watches_ppu_bus || cart_view_board) << c.program << " is not on a board that watches the PPU bus";
    }
    for (int f = 0; f < c.frames; f++) {
        ASSERT_EQ(off[f].trace, batched[f].trace) << "trace hash after frame " << f + 1;
        ASSERT_EQ(off[f].traced_cycles, batched[f].traced_cycles) << "traced cycles after frame " << f + 1;
        ASSERT_EQ(off[f].hashes.state, batched[f].hashes.state) << "state hash after frame " << f + 1;
        ASSERT_EQ(off[f].hashes.mem, batched[f].hashes.mem) << "memory hash after frame " << f + 1;
        ASSERT_EQ(off[f].hashes.extra, batched[f].hashes.extra) << "line records or sprite map after frame " << f + 1;
    }
}

class BoardBatchEqual : public ::testing::TestWithParam<BoardCase> {};

TEST_P(BoardBatchEqual, BatchedMatchesForcedOff) {
    const BoardCase& c = GetParam();
    if (is_test_rom(c)) REQUIRE_TESTROMS();
    expect_batch_equal(c, true);
}

// The MMC3 family stays on the batched path: most rendering half-dots of
// their programs run in owed stretches, TxSROM's through its page map.
TEST(BoardBatchPaths, A12BoardsOweTheirRenderingLines) {
    for (const BoardCase& c : {BoardCase{"board_mmc3", -1, 10, 0}, BoardCase{"board_txsrom_nt", -1, 10, 1}}) {
        SCOPED_TRACE(c.program);
        SteppingGuard guard;
        ASSERT_TRUE(load(c));
        romrun_power_on((uint8_t)c.alignment);
        set_stepping(BATCHED);
        romrun_frames(2);
        const uint64_t h0 = ppu_kind_halves[PPU_OWE_VISIBLE] + ppu_kind_halves[PPU_OWE_LINE_END];
        romrun_frames(c.frames);
        const uint64_t halves = ppu_kind_halves[PPU_OWE_VISIBLE] + ppu_kind_halves[PPU_OWE_LINE_END] - h0;
        EXPECT_GT(halves, (uint64_t)c.frames * 240 * 682 * 3 / 4) << "three quarters of the visible half-dots";
    }
}

class SpriteBatchEqual : public ::testing::TestWithParam<BoardCase> {};

TEST_P(SpriteBatchEqual, BatchedMatchesForcedOff) {
    REQUIRE_TESTROMS();
    expect_batch_equal(GetParam(), false);
}

const BoardCase kCases[] = {
    // MMC1 and MMC1A: CHR modes, the CHR registers wired to PRG and work RAM.
    {"board_mmc1", -1, 30, 0},
    {"board_mmc1", -1, 30, 3},
    {"board_mmc1", 155, 30, 1},
    {"MMC1_A12/mmc1_a12.nes", -1, 60, 0},
    {"MMC1_A12/mmc1_a12.nes", -1, 60, 1},
    {"MMC1_A12/mmc1_a12.nes", -1, 60, 2},
    {"MMC1_A12/mmc1_a12.nes", -1, 60, 3},
    // $2002 polled for the sprite-0 hit and the overflow flag at dots that
    // move every frame (line ends, the next line's first dots): reads
    // answered ahead of the owed stretch against the half-dot model.
    {"ppu_status_poll", 1, 100, 0},
    {"ppu_status_poll", 1, 100, 1},
    {"ppu_status_poll", 1, 100, 2},
    {"ppu_status_poll", 1, 100, 3},
    // Back-to-back polls over the hit, overflow and vertical-blank dots at
    // every phase, with $2001 and $2000 writes between them: polls that take
    // the flags an earlier poll of the stretch found.
    {"ppu_status_edges", 1, 100, 0},
    {"ppu_status_edges", 1, 100, 1},
    {"ppu_status_edges", 1, 100, 2},
    {"ppu_status_edges", 1, 100, 3},
    // Polls while the latch's low bits decay at a line and phase that move
    // every round, rendering on and off: repeated polls stop short of the
    // decay and pass it to the read that decides.
    {"ppu_status_decay", 1, 200, 0},
    {"ppu_status_decay", 1, 200, 1},
    {"ppu_status_decay", 1, 200, 2},
    {"ppu_status_decay", 1, 200, 3},
    // SNROM work RAM on A12, read while the PPU owes every kind of stretch:
    // the reads learn A12 ahead of the owed half-dots (8x16 sprites refuse).
    {"board_mmc1_wram", -1, 70, 0},
    {"board_mmc1_wram", -1, 70, 1},
    {"board_mmc1_wram", -1, 70, 2},
    {"board_mmc1_wram", -1, 70, 3},
    // The MMC3 family: the scanline counter on A12.
    {"board_mmc3", -1, 30, 0},
    {"board_mmc3", -1, 30, 2},
    {"gen_mmc3", -1, 30, 1},
    {"board_mmc3", 118, 30, 1},
    {"board_mmc3", 119, 30, 3},
    // RAMBO-1 and TC0690 count their IRQ delays on CPU cycles beside the
    // batch.
    {"board_mmc3", 64, 30, 0},
    {"board_mmc3", 64, 30, 3},
    {"board_mmc3", 158, 30, 2},
    {"board_mmc3", 48, 30, 1},
    // The TC0690 program switches to 8x16 sprites every other pair of
    // frames, with $2000's sprite table on either side of the tiles' own:
    // A12 from each tile's table, here and loaded as the others of the
    // family (whose IRQ it leaves off: the counter's clocks still show).
    {"board_tc0690", -1, 30, 0},
    {"board_tc0690", -1, 30, 1},
    {"board_tc0690", -1, 30, 2},
    {"board_tc0690", -1, 30, 3},
    {"board_tc0690", 4, 30, 0},
    {"board_tc0690", 4, 30, 3},
    {"board_tc0690", 118, 30, 1},
    {"board_tc0690", 119, 30, 2},
    {"board_tc0690", 64, 30, 1},
    // TxSROM: each quadrant's CIRAM page from bit 7 of its CHR register,
    // switched with the CHR mode between frames, mid-frame, mid-line and at
    // the counter's IRQs under a scroll that crosses the quadrants.
    {"board_txsrom_nt", -1, 70, 0},
    {"board_txsrom_nt", -1, 70, 1},
    {"board_txsrom_nt", -1, 70, 2},
    {"board_txsrom_nt", -1, 70, 3},
    {"mmc3_test_2/rom_singles/3-A12_clocking.nes", -1, 60, 0},
    {"mmc3_test_2/rom_singles/3-A12_clocking.nes", -1, 60, 3},
    {"mmc3_test_2/rom_singles/4-scanline_timing.nes", -1, 90, 1},
    {"mmc3_test_2/rom_singles/4-scanline_timing.nes", -1, 90, 2},
    {"mmc3_test_2/rom_singles/5-MMC3.nes", -1, 60, 0},
    {"mmc3_test_2/rom_singles/5-MMC3.nes", -1, 60, 3},
    {"mmc3_test_2/rom_singles/6-MMC3_alt.nes", -1, 60, 1},
    {"mmc3_test_2/rom_singles/6-MMC3_alt.nes", -1, 60, 2},
    // Sprite sizes and pattern tables switched every few frames (8x16
    // sprites fetch from both tables): A12 as the sprites' tiles pick it.
    {"ppu_batch_sprites", 4, 40, 0},
    {"ppu_batch_sprites", 4, 40, 3},
    // MMC5: the fetch watch and M2 idle count catch up over batched
    // stretches read through the board's plain view (CHR sets, 8x8 and
    // 8x16 sprites, the nametable map).
    {"board_mmc5", -1, 30, 0},
    {"board_mmc5", -1, 30, 3},
    {"mmc5test_v2/mmc5test.nes", -1, 120, 0},
    {"mmc5test_v2/mmc5test.nes", -1, 120, 1},
    {"mmc5test_v2/mmc5test.nes", -1, 120, 2},
    {"mmc5test_v2/mmc5test.nes", -1, 120, 3},
    // The scanline IRQ at moving lines, enabled and disabled mid-frame,
    // polled, with rendering switched off for a moment; 8x8 and 8x16
    // sprites with the CHR sets apart; view stretches over line ends.
    {"board_mmc5_irq", -1, 70, 0},
    {"board_mmc5_irq", -1, 70, 1},
    {"board_mmc5_irq", -1, 70, 2},
    {"board_mmc5_irq", -1, 70, 3},
    // The board's M2 work run late under the cycle credit the batch brings:
    // the MMC5A timer's IRQ, the PCM IRQ and read mode, the pulses.
    {"board_mmc5_m2", -1, 40, 0},
    {"board_mmc5_m2", -1, 40, 1},
    {"board_mmc5_m2", -1, 40, 2},
    {"board_mmc5_m2", -1, 40, 3},
    // The quadrants' sources (CIRAM A and B, ExRAM, fill tile and colour)
    // and the ExRAM mode switched mid-frame and mid-line under a moving
    // scroll: the batch reads each quadrant from its page.
    {"board_mmc5_nt", -1, 70, 0},
    {"board_mmc5_nt", -1, 70, 1},
    {"board_mmc5_nt", -1, 70, 2},
    {"board_mmc5_nt", -1, 70, 3},
    // Names fetched from the attribute rows at the top of each frame under
    // extended attributes, ExRAM as a nametable and the split, the mode and
    // the split moved mid-frame.
    {"board_mmc5_rows", -1, 70, 0},
    {"board_mmc5_rows", -1, 70, 1},
    {"board_mmc5_rows", -1, 70, 2},
    {"board_mmc5_rows", -1, 70, 3},
    // NROM programs loaded as MMC5 (the reset banks map them as they are):
    // 8x8 sprites, one CIRAM page for all four nametables.
    {"spritecans-2011/spritecans.nes", 5, 120, 1},
    {"nes15-1.0.0/nes15-NTSC.nes", 5, 60, 2},
    // Bandai boards with the PPU bus watch.
    {"board_mmc3", 157, 20, 0},
    {"board_mmc3", 153, 20, 1},
    {"board_mmc3", 96, 20, 2},
};

// Many sprites a line (all 64 cans are in by frame 600), sprite-0 hits
// at every edge and timing, the overflow flag and its search's quirks, and
// OAM read through $2004 while rendering.
const BoardCase kSpriteCases[] = {
    {"spritecans-2011/spritecans.nes", -1, 700, 0},
    {"spritecans-2011/spritecans.nes", -1, 700, 3},
    {"sprite_hit_tests_2005.10.05/01.basics.nes", -1, 60, 0},
    {"sprite_hit_tests_2005.10.05/02.alignment.nes", -1, 60, 1},
    {"sprite_hit_tests_2005.10.05/03.corners.nes", -1, 60, 2},
    {"sprite_hit_tests_2005.10.05/04.flip.nes", -1, 60, 3},
    {"sprite_hit_tests_2005.10.05/05.left_clip.nes", -1, 60, 0},
    {"sprite_hit_tests_2005.10.05/06.right_edge.nes", -1, 60, 1},
    {"sprite_hit_tests_2005.10.05/07.screen_bottom.nes", -1, 60, 2},
    {"sprite_hit_tests_2005.10.05/08.double_height.nes", -1, 60, 3},
    {"sprite_hit_tests_2005.10.05/09.timing_basics.nes", -1, 120, 0},
    {"sprite_hit_tests_2005.10.05/10.timing_order.nes", -1, 120, 1},
    {"sprite_hit_tests_2005.10.05/11.edge_timing.nes", -1, 120, 0},
    {"sprite_hit_tests_2005.10.05/11.edge_timing.nes", -1, 120, 1},
    {"sprite_hit_tests_2005.10.05/11.edge_timing.nes", -1, 120, 2},
    {"sprite_hit_tests_2005.10.05/11.edge_timing.nes", -1, 120, 3},
    {"sprite_overflow_tests/1.Basics.nes", -1, 60, 3},
    {"sprite_overflow_tests/2.Details.nes", -1, 60, 0},
    {"sprite_overflow_tests/3.Timing.nes", -1, 120, 0},
    {"sprite_overflow_tests/3.Timing.nes", -1, 120, 1},
    {"sprite_overflow_tests/3.Timing.nes", -1, 120, 2},
    {"sprite_overflow_tests/3.Timing.nes", -1, 120, 3},
    {"sprite_overflow_tests/4.Obscure.nes", -1, 60, 2},
    {"sprite_overflow_tests/5.Emulator.nes", -1, 60, 3},
    {"oam_read/oam_read.nes", -1, 60, 0},
};

std::string case_name(const ::testing::TestParamInfo<BoardCase>& info) {
    const BoardCase& c = info.param;
    std::string s = c.program;
    s = s.substr(s.rfind('/') + 1);
    std::string out;
    for (char ch : s) out += isalnum((unsigned char)ch) ? ch : '_';
    if (c.mapper >= 0) out += "_as" + std::to_string(c.mapper);
    return out + "_a" + std::to_string(c.alignment);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Boards, BoardBatchEqual, ::testing::ValuesIn(kCases), case_name);
INSTANTIATE_TEST_SUITE_P(Sprites, SpriteBatchEqual, ::testing::ValuesIn(kSpriteCases), case_name);
