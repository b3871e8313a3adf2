// The batch kernel (whole tiles at once, sprites worked out per stretch)
// against the PPU stepped at every half-dot: sprites crossing tiles and
// stretches, sprite-0 hits and more than eight sprites on a line inside
// one batch, every fine x, and stretches cut mid-tile by readers.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

struct Hashes {
    uint64_t state, mem, extra;
    bool operator==(const Hashes& o) const { return state == o.state && mem == o.mem && extra == o.extra; }
};

uint64_t picture_side_hash() {
    uint64_t h = 1469598103934665603ull;
    const uint8_t* map = ppu_sprite_map();
    for (int i = 0; i < 256 * 240; i++) h = (h ^ map[i]) * 1099511628211ull;
    const uint8_t* li = reinterpret_cast<const uint8_t*>(ppu_line_info);
    for (size_t i = 0; i < sizeof ppu_line_info; i++) h = (h ^ li[i]) * 1099511628211ull;
    return h;
}

Hashes hashes() { return {mach_state_hash(), mach_mem_hash(), picture_side_hash()}; }

enum Stepping { BATCHED, UNBATCHED, FULL_MODEL };

void set_stepping(Stepping s) {
    ppu_fast_paths = s != FULL_MODEL;
    ppu_batching = s == BATCHED;
}

const char* kRom = "ppu_batch_sprites";

bool load(int alignment) {
    std::string err;
    if (!romrun_load(asm_image_path(kRom), &err)) return false;
    romrun_power_on((uint8_t)alignment);
    return true;
}

// Frame hashes, and the $2002 values the program kept.
std::vector<Hashes> run_frames(int alignment, Stepping s, int frames, uint8_t* status_or) {
    std::vector<Hashes> out;
    if (!load(alignment)) return out;
    set_stepping(s);
    *status_or = 0;
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        out.push_back(hashes());
        for (int i = 0; i < 256; i++) *status_or |= mach_ram()[0x300 + i];
    }
    set_stepping(BATCHED);
    return out;
}

}  // namespace

// 144 frames pass every $2000/$2001 setting of the program at least twice.
TEST(PpuBatchKernel, SpritesAndScrollMatchHalfDotSteppingEveryFrame) {
    const int frames = 144;
    for (int align = 0; align < 4; align++) {
        const uint64_t b0 = ppu_batches;
        uint8_t seen_batched = 0, seen_unbatched = 0, seen_full = 0;
        const auto batched = run_frames(align, BATCHED, frames, &seen_batched);
        const uint64_t batches = ppu_batches - b0;
        const auto unbatched = run_frames(align, UNBATCHED, frames, &seen_unbatched);
        ASSERT_EQ(batched.size(), (size_t)frames);
        ASSERT_EQ(unbatched.size(), (size_t)frames);
        EXPECT_GT(batches, 10000u) << "a" << align << ": too few batches";
        // The reads caught the sprite-0 hit and the overflow flag.
        EXPECT_EQ(seen_batched & 0x60, 0x60) << "a" << align;
        EXPECT_EQ(seen_batched, seen_unbatched) << "a" << align;
        for (int f = 0; f < frames; f++)
            ASSERT_TRUE(batched[f] == unbatched[f]) << "alignment " << align << " differs after frame " << f + 1;
        if (align == 2) {
            const auto full = run_frames(align, FULL_MODEL, frames, &seen_full);
            ASSERT_EQ(full.size(), (size_t)frames);
            for (int f = 0; f < frames; f++)
                ASSERT_TRUE(batched[f] == full[f]) << "full model differs after frame " << f + 1;
        }
    }
}

// State seen between instructions with half-dots owed (the read ends the
// stretch wherever it falls, often mid-tile) equals the unbatched state
// after the same instructions.
TEST(PpuBatchKernel, StretchesCutAnywhereLeaveHalfDotState) {
    for (int align = 0; align < 4; align++) {
        std::vector<std::pair<int, Hashes>> seen;
        ASSERT_TRUE(load(align));
        romrun_frames(70);
        busctl.frame_done = 0;  // as the frame runner leaves it inside a frame
        int owed_points = 0;
        for (int step = 0; step < 30000; step++) {
            cpu_step();
            if (ppu_owed == 0 || ++owed_points % 3) continue;
            seen.push_back({step, hashes()});
            ASSERT_EQ(ppu_owed, 0u);
        }
        ASSERT_GT(seen.size(), 500u) << "too few owed stretches reached";

        ASSERT_TRUE(load(align));
        set_stepping(UNBATCHED);
        romrun_frames(70);
        busctl.frame_done = 0;
        size_t next = 0;
        for (int step = 0; next < seen.size(); step++) {
            cpu_step();
            if (step != seen[next].first) continue;
            ASSERT_TRUE(hashes() == seen[next].second) << "alignment " << align << ", instruction " << step;
            next++;
        }
        set_stepping(BATCHED);
    }
}
