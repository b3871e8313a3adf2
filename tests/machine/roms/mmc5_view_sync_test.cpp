// MMC5 stretches batched through the board's plain view, caught up at many
// points inside lines: after each catch-up the board's registers (the fetch
// watch, the M2 idle count, the IRQ state) and the PPU's position equal
// those of the run with batching forced off. Frame hashes alone cannot see
// this: the watch settles again before a frame ends.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/ppu.h"
#include "support/fixtures.h"
#include "support/ppu_equal.h"
#include "support/romrun.h"

namespace {

// What the test does between two instructions, inside a stretch or not.
enum Poke { NONE, BLANK, VECTOR };

struct SyncCase {
    int alignment;
    int every;  // instructions between catch-ups
    Poke poke;  // BLANK: rendering off through $2001; VECTOR: a read of the NMI vector
    int at;     // the instruction the poke follows
    const char* probe = nullptr;  // an asm program; null: mmc5test
    int warm = 20;                // frames run before the catch-ups
};

uint64_t board_hash() {
    uint8_t bytes[sizeof(Mmc5Regs)];
    memcpy(bytes, &cart.regs.mmc5, sizeof bytes);
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return (h ^ ((uint64_t)ppu.scanline << 16 | ppu.dot)) * 1099511628211ull;
}

std::vector<uint64_t> run(const SyncCase& c, Stepping stepping) {
    std::vector<uint64_t> out;
    std::string err;
    const std::string path = c.probe ? asm_image_path(c.probe) : testrom_path("mmc5test_v2/mmc5test.nes");
    if (!romrun_load(path, &err)) return out;
    romrun_power_on((uint8_t)c.alignment);
    set_stepping(stepping);
    romrun_frames(c.warm);
    busctl.frame_done = 0;
    for (int i = 0; i < 24000; i++) {
        cpu_step();
        if (i == c.at && c.poke == BLANK) bus_write(0x2001, 0x00);  // the board sees it before the PPU runs on
        if (i == c.at && c.poke == VECTOR) bus_read(0xFFFA);         // the board's frame reset
        if (i % c.every && i != c.at) continue;  // a poke is followed by a catch-up
        ppu_sync();
        out.push_back(board_hash());
    }
    return out;
}

class Mmc5ViewSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(Mmc5ViewSync, BoardMatchesForcedOffAtEveryCatchUp) {
    const SyncCase& c = GetParam();
    if (!c.probe) REQUIRE_TESTROMS();
    SteppingGuard guard;
    const std::vector<uint64_t> off = run(c, UNBATCHED);
    const std::vector<uint64_t> batched = run(c, BATCHED);
    ASSERT_FALSE(off.empty()) << (c.probe ? c.probe : "mmc5test") << " did not load";
    ASSERT_EQ(off.size(), batched.size());
    for (size_t i = 0; i < off.size(); i++)
        ASSERT_EQ(off[i], batched[i]) << "catch-up " << i << " (instruction " << i * c.every << ")";
}

// Short stretches (every instruction) end on each cycle's half-dots;
// longer ones hold M2 rises and whole tiles. A $2001 write inside a
// stretch must let the stretch's reads see rendering still on; a read of
// the NMI vector resets the watch after the stretch's reads. The IRQ probe
// counts scanlines inside stretches over line ends and stops them short
// of a count that raises its IRQ. The nametable probe switches the
// quadrants' sources and the ExRAM mode inside stretches, and from frame
// 24 on the split. Catch-ups hundreds of instructions apart let stretches
// run over whole lines, so the watch steps from line to line and the
// catch-ups fall on varied dots of the line's first tiles; the rows probe
// fetches names from the attribute rows at the top of its frames, where a
// line's picks stay from an earlier read, and moves the ExRAM mode and the
// split inside stretches.
const SyncCase kCases[] = {
    {0, 1, NONE, 0},       {1, 3, NONE, 0},       {2, 7, NONE, 0},       {3, 13, NONE, 0},
    {0, 29, NONE, 0},      {2, 61, NONE, 0},      {0, 97, BLANK, 4001},  {1, 97, BLANK, 4203},
    {2, 97, BLANK, 4405},  {3, 97, BLANK, 4607},  {0, 97, VECTOR, 4001}, {1, 97, VECTOR, 4203},
    {2, 97, VECTOR, 4405}, {3, 97, VECTOR, 4607},
    {0, 1, NONE, 0, "board_mmc5_irq"},       {1, 7, NONE, 0, "board_mmc5_irq"},
    {2, 61, NONE, 0, "board_mmc5_irq"},      {3, 97, BLANK, 4607, "board_mmc5_irq"},
    {1, 97, VECTOR, 4203, "board_mmc5_irq"},
    {0, 1, NONE, 0, "board_mmc5_nt"},        {1, 5, NONE, 0, "board_mmc5_nt"},
    {2, 29, NONE, 0, "board_mmc5_nt"},       {3, 61, NONE, 0, "board_mmc5_nt"},
    {2, 97, BLANK, 4405, "board_mmc5_nt"},
    {0, 1, NONE, 0, "board_mmc5_nt", 25},    {1, 3, NONE, 0, "board_mmc5_nt", 25},
    {2, 11, NONE, 0, "board_mmc5_nt", 26},   {3, 37, NONE, 0, "board_mmc5_nt", 27},
    {0, 211, NONE, 0, "board_mmc5_nt"},      {3, 389, NONE, 0, "board_mmc5_nt", 25},
    {1, 223, NONE, 0, "board_mmc5"},         {2, 1009, NONE, 0, "board_mmc5"},
    {0, 311, NONE, 0},                       {3, 997, VECTOR, 4607},
    {0, 1, NONE, 0, "board_mmc5_rows"},      {1, 7, NONE, 0, "board_mmc5_rows", 21},
    {2, 97, NONE, 0, "board_mmc5_rows", 22}, {3, 229, NONE, 0, "board_mmc5_rows", 23},
    {0, 401, NONE, 0, "board_mmc5_rows", 24}, {1, 1013, BLANK, 4203, "board_mmc5_rows", 25},
};

INSTANTIATE_TEST_SUITE_P(Alignments, Mmc5ViewSync, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SyncCase>& info) {
                             const SyncCase& c = info.param;
                             // board_mmc5_irq: irq_a..., board_mmc5_nt: nt_a..., board_mmc5: probe_a...
                             const std::string p = c.probe ? c.probe : "";
                             const std::string probe = p.size() > 11 ? p.substr(11) + "_" : p.empty() ? "" : "probe_";
                             std::string name = probe + "a" + std::to_string(c.alignment) + "_every" +
                                                std::to_string(c.every);
                             if (c.warm != 20) name += "_from" + std::to_string(c.warm);
                             if (c.poke == NONE) return name;
                             return name + (c.poke == BLANK ? "_blank" : "_vector") + std::to_string(c.at);
                         });

}  // namespace
