#include <gtest/gtest.h>
#include <cstdint>
#include "engine/rt.h"
#include "engine/rt_fold.h"

// The folds of translated code's credited cycles against the plain mix of
// the same values: known addresses and bytes (the displacement path), bytes
// and addresses known only at run time, and the instruction line with its
// opcode fetch. The hashes have the bits the shifts drop set.
namespace {

const uint64_t kHashes[] = {0, 1, 3, 0x3Full << 58, 0x8000000000000001ull, ~0ull, 0x0123456789ABCDEFull};

uint64_t plain_access(uint64_t h, uint16_t address, uint8_t value, bool write, bool last) {
    return cyc_trace_mix(h, cyc_trace_access_value(address, value, write, last));
}

// Template arguments keep address and byte known where the fold inlines.
template <uint16_t A, uint8_t V, bool W, bool L>
void expect_known_access() {
    for (uint64_t h : kHashes) {
        uint64_t in_memory = h;
        cyc_rt_fold_access_into(in_memory, A, V, W, L);
        EXPECT_EQ(in_memory, plain_access(h, A, V, W, L)) << std::hex << A << " " << +V << " " << W << L << " " << h;
        EXPECT_EQ(cyc_rt_fold_access(h, A, V, W, L), plain_access(h, A, V, W, L))
            << "in a register " << std::hex << A << " " << +V << " " << W << L << " " << h;
    }
}
template <uint16_t A, uint8_t V>
void expect_known_access_all_kinds() {
    expect_known_access<A, V, false, false>();
    expect_known_access<A, V, false, true>();
    expect_known_access<A, V, true, false>();
    expect_known_access<A, V, true, true>();
}

TEST(RtFold, KnownAccessesEqualThePlainMix) {
    // The ends of the biased displacement and both sides of its sign.
    expect_known_access_all_kinds<0x0000, 0x00>();
    expect_known_access_all_kinds<0xFFFF, 0xFF>();
    expect_known_access_all_kinds<0x7FFF, 0xFF>();
    expect_known_access_all_kinds<0x8000, 0x00>();
    expect_known_access_all_kinds<0x01FD, 0x80>();
    expect_known_access_all_kinds<0xD171, 0x04>();
}

TEST(RtFold, AccessesKnownOnlyAtRunTimeEqualThePlainMix) {
    volatile uint16_t addresses[] = {0x0000, 0x01FF, 0x7FFF, 0x8000, 0xC123, 0xFFFF};
    for (uint64_t h : kHashes)
        for (int v = 0; v < 256; v++) {
            volatile uint8_t byte = (uint8_t)v;
            for (volatile uint16_t& address : addresses) {
                uint64_t read = h, write = h;
                cyc_rt_fold_access_into(read, address, byte, false, true);
                cyc_rt_fold_access_into(write, address, byte, true, false);
                ASSERT_EQ(read, plain_access(h, address, byte, false, true)) << std::hex << address << " " << v;
                ASSERT_EQ(write, plain_access(h, address, byte, true, false)) << std::hex << address << " " << v;
                ASSERT_EQ(cyc_rt_fold_access(h, address, byte, false, true), plain_access(h, address, byte, false, true))
                    << "in a register " << std::hex << address << " " << v;
            }
            // Known address, byte from memory (credited RAM cycles).
            uint64_t known = h;
            cyc_rt_fold_access_into(known, 0x0304, byte, true, true);
            ASSERT_EQ(known, plain_access(h, 0x0304, byte, true, true)) << v;
            ASSERT_EQ(cyc_rt_fold_access(h, 0x0304, byte, true, true), plain_access(h, 0x0304, byte, true, true))
                << "in a register " << v;
        }
}

TEST(RtFold, FetchEqualsTheLineAndOpcodeFolds) {
    const uint8_t regs[][5] = {{0, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xCF}, {0x80, 0x01, 0x7F, 0xFD, 0x24}};
    for (uint64_t h : kHashes)
        for (const auto& r : regs) {
            volatile uint8_t a = r[0], x = r[1], y = r[2], s = r[3], p = r[4];
            const uint64_t word = (uint64_t)a << 24 | x << 16 | y << 8 | s;
            uint64_t known = h;
            cyc_rt_fold_fetch_into(known, 0xD15D, word, p, 0xA9);
            EXPECT_EQ(known, cyc_trace_fetch_fold(h, 0xD15D, a, x, y, s, p, 0xA9));
            volatile uint16_t pc = 0xFFFF;
            volatile uint8_t opcode = 0x00;
            uint64_t runtime = h;
            cyc_rt_fold_fetch_into(runtime, pc, word, p, opcode);
            EXPECT_EQ(runtime, cyc_trace_fetch_fold(h, pc, a, x, y, s, p, opcode));
            // In a register, with the pc's line entry.
            EXPECT_EQ(cyc_rt_fold_fetch(h, &cyc_rt_fold_lines<0xD15D>, word, p, 0xD15D, 0xA9),
                      cyc_trace_fetch_fold(h, 0xD15D, a, x, y, s, p, 0xA9));
            EXPECT_EQ(cyc_rt_fold_fetch(h, &cyc_rt_fold_lines<0x0000>, word, p, 0x0000, 0xFF),
                      cyc_trace_fetch_fold(h, 0x0000, a, x, y, s, p, 0xFF));
            EXPECT_EQ(cyc_rt_fold_fetch(h, &cyc_rt_fold_lines<0xFFFF>, word, p, pc, opcode),
                      cyc_trace_fetch_fold(h, pc, a, x, y, s, p, opcode));
        }
}

// A stretch's fetch takes the registers and flags from cpu as the
// interpreter's fetch does; the stretch takes the hash at its start and
// stores it with its cycles at settle(), each stretch afresh.
TEST(RtFold, StretchFetchReadsTheRegistersFromCpu) {
    const CpuRegs saved = cpu;
    const uint64_t saved_hash = trace_hash;
    const uint32_t saved_counter = trace_counter;
    cpu.a = 0x12, cpu.x = 0x34, cpu.y = 0x56, cpu.s = 0xF8;
    cpu.n = 1, cpu.v = 0, cpu.d = 1, cpu.i = 1, cpu.z = 0, cpu.c = 1;
    trace_hash = 0x0123456789ABCDEFull;
    trace_counter = 7;
    const uint64_t expected = cyc_trace_fetch_fold(trace_hash, 0xC000, 0x12, 0x34, 0x56, 0xF8, 0x8D, 0x4C);
    CycRtTrace t;
    t.start();
    t.fetch(&cyc_rt_fold_lines<0xC000>, 0xC000, 0x4C);
    t.settle(3);
    EXPECT_EQ(trace_hash, expected);
    EXPECT_EQ(trace_counter, 10u);
    trace_hash = 0xFEDCBA9876543210ull;  // a full cycle between two stretches
    t.start();
    t.whole(0x0105, 0x7E, true, false);
    t.settle(1);
    EXPECT_EQ(trace_hash, plain_access(0xFEDCBA9876543210ull, 0x0105, 0x7E, true, false));
    EXPECT_EQ(trace_counter, 11u);
    cpu = saved;
    trace_hash = saved_hash;
    trace_counter = saved_counter;
}

}  // namespace
