// Controller ports inside the APU's open batch: a read, strobe write or
// button change catches the ports up over the batch's owed steps in one go,
// and must leave what stepping them one by one by the full rules leaves.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "machine/apu.h"
#include "machine/apu_hot.h"
#include "support/apu_unit.h"

namespace {

enum PortOp { READ_0, READ_1, STROBE_HIGH, STROBE_LOW, BUTTONS, PORT_OPS };

// What the ports show the CPU and carry into the next step.
struct PortFields {
    uint8_t strobe, strobed, shift[2], shift_delay[2], buttons[2];
    bool operator==(const PortFields&) const = default;
};

PortFields port_fields() {
    return {apu.strobe, apu.strobed, {apu.shift[0], apu.shift[1]}, {apu.shift_delay[0], apu.shift_delay[1]},
            {apu.buttons[0], apu.buttons[1]}};
}

struct PortRun {
    std::vector<PortFields> after_op;  // the ports right after each access
    std::vector<uint8_t> bits;         // the bit each read returned
    std::vector<uint8_t> block;        // the whole APU block at the end
    uint32_t in_batch = 0;             // accesses made while a batch was open
};

// Every sequence of three port accesses with gaps of 0-3 steps between them
// (so a shift delay runs out before, at and after the next access, at both
// step parities), one sequence after another, some from a loaded reload
// flag. Batched: steps only count
// inside the open batch; otherwise every step runs the full rules.
PortRun port_traffic(bool batched) {
    apu_unit_reset();
    apu_quiet_step_path = batched;
    apu_lazy_path = batched;
    PortRun r;
    auto step = [&] {
        if (batched) apu_step_inline();
        else apu_step();
    };
    for (int i = 0; i < 4; i++) step();  // past the reset's full steps: the batch opens
    uint32_t n = 0;
    for (int ops = 0; ops < PORT_OPS * PORT_OPS * PORT_OPS; ops++)
        for (int gaps = 0; gaps < 64; gaps++, n++) {
            int o = ops, g = gaps;
            for (int k = 0; k < 3; k++, o /= PORT_OPS, g /= 4) {
                r.in_batch += apu_lazy_len != 0;
                switch (o % PORT_OPS) {
                case READ_0:
                case READ_1:
                    r.bits.push_back(apu_pad_read(o % PORT_OPS == READ_1));
                    break;
                case STROBE_HIGH:
                    apu_write(0x4016, 0x01);
                    break;
                case STROBE_LOW:
                    apu_write(0x4016, 0xFE);
                    break;
                default:
                    apu_set_buttons((int)(n & 1), (uint8_t)(n * 37 + 11));
                    break;
                }
                r.after_op.push_back(port_fields());
                for (int s = 0; s < g % 4; s++) step();
            }
            if (n % 3 == 0) step();  // the next sequence starts at the other parity
            // A loaded state may hold the reload flag with the strobe low,
            // until the next get step clears it.
            if (n % 5 == 0) static_cast<ApuState*>(apu_state_block(nullptr))->strobed = 1;
        }
    for (int i = 0; i < 5; i++) step();
    apu_sync();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&apu);
    r.block.assign(p, p + sizeof apu);
    apu_quiet_step_path = true;
    apu_lazy_path = true;
    return r;
}

TEST(Pads, BatchCatchUpMatchesStepsAtEveryGapAndParity) {
    const PortRun full = port_traffic(false);
    const PortRun batched = port_traffic(true);
    EXPECT_EQ(full.in_batch, 0u);
    EXPECT_GT(batched.in_batch, batched.after_op.size() * 9 / 10);  // the batch carried nearly every access
    ASSERT_EQ(full.after_op.size(), batched.after_op.size());
    for (size_t i = 0; i < full.after_op.size(); i++) ASSERT_TRUE(full.after_op[i] == batched.after_op[i]) << "access " << i;
    EXPECT_EQ(full.bits, batched.bits);
    EXPECT_EQ(full.block, batched.block);
}

}  // namespace
