// Batched fast stretches: readers between instructions in the middle of a
// stretch see the state of the machine stepped at every half-dot (the
// frame-by-frame equality runs are in stepping_equal_test.cpp).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu/stepping.h"
#include "support/fixtures.h"
#include "support/ppu_equal.h"
#include "support/romrun.h"

namespace {

bool load(const char* name, int alignment) {
    std::string err;
    if (!romrun_load(asm_image_path(name), &err)) return false;
    romrun_power_on((uint8_t)alignment);
    return true;
}

}  // namespace

// Readers between instructions, with half-dots still owed, see the state the
// unbatched machine has after the same instructions: checked at owed points
// spread over a frame of the mid-line program.
TEST(PpuBatching, ReadersMidStretchSeeCaughtUpState) {
    for (int align = 0; align < 4; align++) {
        SteppingGuard guard;
        StepHashes seen;
        ASSERT_TRUE(load("ppu_midline", align));
        romrun_frames(20);
        busctl.frame_done = 0;  // as the frame runner leaves it inside a frame
        int owed_points = 0;
        for (int step = 0; step < 12000; step++) {
            cpu_step();
            if (ppu_step.owed == 0 || ++owed_points % 5) continue;
            const uint16_t lazy_dot = ppu_step.lazy_dot;
            seen.push_back({step, frame_hashes()});
            ASSERT_EQ(ppu_step.owed, 0u);
            ASSERT_EQ(ppu.dot, lazy_dot % 341);  // line ends count on over each wrap
        }
        ASSERT_GT(seen.size(), 200u) << "too few owed stretches reached";

        ASSERT_TRUE(load("ppu_midline", align));
        set_stepping(UNBATCHED);
        romrun_frames(20);
        expect_steps_match(seen, align);
    }
}
