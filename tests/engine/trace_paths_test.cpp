// The bus trace hash on the fast paths (inlined common case, PPU batching,
// cycle credit, APU batch) against the full model, where every part of every
// cycle takes the full path: for a table of our programs and the four
// alignments the trace hash and the machine hashes after every frame agree.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "engine/trace.h"
#include "machine/bus.h"
#include "machine/bus_credit.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

struct FrameHashes {
    uint64_t trace, state, mem;
    uint32_t traced_cycles;
};

std::vector<FrameHashes> run(const std::string& path, int frames, int alignment, bool full) {
    std::vector<FrameHashes> out;
    std::string err;
    if (!romrun_load(path, &err)) return out;
    romrun_power_on(static_cast<uint8_t>(alignment));
    cyc_trace_reset();
    trace_file = nullptr;
    trace_on = 1;
    bus_full_paths = full ? 1 : 0;
    for (int f = 0; f < frames; ++f) {
        mach_set_pad(0, static_cast<uint8_t>(f * 37 + 5));  // controller reads see changing pads
        mach_set_pad(1, static_cast<uint8_t>(f * 11));
        romrun_frame();
        out.push_back({trace_hash, mach_state_hash(), mach_mem_hash(), trace_counter});
    }
    trace_on = 0;
    bus_full_paths = 0;
    cyc_trace_reset();
    return out;
}

struct Program {
    const char* name;
    const char* what;
    int frames;
};

// Heavy bus traffic, sprite DMA, DMC DMA with the frame IRQ, board IRQs,
// controller reads, a held IRQ around CLI, instructions running past the
// end of a window and a busy picture.
const Program kPrograms[] = {
    {"cpu_bench", "every addressing mode", 20},
    {"ppu_batch_sprites", "sprite DMA and rendered stretches", 20},
    {"apu_bench", "DMC DMA and the frame IRQ", 30},
    {"board_mmc3", "board IRQs", 20},
    {"net_pads", "controller reads", 20},
    {"gen_credit_irq", "IRQ held around CLI", 20},
    {"gen_credit_pads", "controller reads during sample fetches", 20},
    {"gen_credit_strobe", "one-cycle strobe pulses", 20},
    {"gen_credit_edges", "operands past the fetch window", 20},
    {"bench_game", "a busy picture", 20},
    {"dma_trace", "sprite DMA at every parity and from every kind of page, with sample fetches", 20},
};

TEST(TracePaths, FastPathsFoldTheFullModelsSequence) {
    for (const Program& p : kPrograms) {
        for (int alignment = 0; alignment < 4; ++alignment) {
            SCOPED_TRACE(std::string(p.name) + " (" + p.what + ") alignment " + std::to_string(alignment));
            const std::vector<FrameHashes> full = run(asm_image_path(p.name), p.frames, alignment, true);
            const std::vector<FrameHashes> fast = run(asm_image_path(p.name), p.frames, alignment, false);
            ASSERT_EQ(static_cast<size_t>(p.frames), full.size());
            ASSERT_EQ(full.size(), fast.size());
            for (size_t f = 0; f < full.size(); ++f) {
                ASSERT_EQ(full[f].trace, fast[f].trace) << "trace hash after frame " << f + 1;
                ASSERT_EQ(full[f].traced_cycles, fast[f].traced_cycles) << "traced cycles after frame " << f + 1;
                ASSERT_EQ(full[f].state, fast[f].state) << "state hash after frame " << f + 1;
                ASSERT_EQ(full[f].mem, fast[f].mem) << "memory hash after frame " << f + 1;
            }
        }
    }
}

// With a trace file open every counted cycle writes its line, stolen ones
// too, and the hash is the one the plain trace folds: sprite DMA with sample
// fetches at each alignment.
TEST(TracePaths, AFileGetsALineForEveryCycleAndTheSameHash) {
    for (int alignment = 0; alignment < 4; ++alignment) {
        SCOPED_TRACE("alignment " + std::to_string(alignment));
        const int frames = 3;
        const std::vector<FrameHashes> plain = run(asm_image_path("dma_trace"), frames, alignment, false);
        ASSERT_EQ(static_cast<size_t>(frames), plain.size());

        std::string err;
        ASSERT_TRUE(romrun_load(asm_image_path("dma_trace"), &err)) << err;
        romrun_power_on(static_cast<uint8_t>(alignment));
        cyc_trace_reset();
        char* buf = nullptr;
        size_t len = 0;
        trace_file = open_memstream(&buf, &len);
        trace_on = 1;
        for (int f = 0; f < frames; ++f) {
            mach_set_pad(0, static_cast<uint8_t>(f * 37 + 5));
            mach_set_pad(1, static_cast<uint8_t>(f * 11));
            romrun_frame();
        }
        trace_on = 0;
        fclose(trace_file);
        trace_file = nullptr;
        const std::string text(buf, len);
        free(buf);
        EXPECT_EQ(trace_hash, plain.back().trace);
        EXPECT_EQ(trace_counter, plain.back().traced_cycles);

        // Cycle lines are numbered 0, 1, 2, ... one a cycle.
        uint32_t next = 0;
        size_t sprite_writes = 0, halts = 0, sample_reads = 0;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            at = end == std::string::npos ? text.size() : end + 1;
            if (line.find(" INSN ") != std::string::npos) continue;
            ASSERT_EQ(std::to_string(next) + ' ', line.substr(0, line.find(' ') + 1)) << line;
            next++;
            sprite_writes += line.find(" w 2004 ") != std::string::npos;
            halts += line.find(" H (") != std::string::npos;
            sample_reads += line.find(" r D0") != std::string::npos;
        }
        EXPECT_EQ(next, trace_counter);
        EXPECT_GT(sprite_writes, 0u);
        EXPECT_EQ(sprite_writes % 256, 0u);
        EXPECT_GT(halts, 0u);
        EXPECT_GT(sample_reads, 0u);
        cyc_trace_reset();
    }
}

// With the trace on, the fast paths stay in use: credits are granted and
// cycles run on them, where before the trace put every cycle on the full path.
TEST(TracePaths, TheTraceKeepsTheFastPaths) {
    std::string err;
    ASSERT_TRUE(romrun_load(asm_image_path("cpu_bench"), &err)) << err;
    trace_on = 1;
    const uint64_t before = bus_credit_grants;
    romrun_frames(5);
    trace_on = 0;
    cyc_trace_reset();
    EXPECT_GT(bus_credit_grants, before);
}

} // namespace
