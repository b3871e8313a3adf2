// Waiting-loop credit: programs run stepped (both credits and the owed
// stretches off) and with the credit on, interpreted and translated, at
// every alignment, give the same cycle counts, machine hashes and PCs after
// every frame (and the same trace hashes with the trace on); the loops that only read RAM and ROM (or MMC1 work RAM) are credited
// and the loops that read $2002, $4016 or the board window at $5000, or
// write, step every iteration. In wait_mmc3_irq and wait_vrc_irq a board's
// IRQ (MMC3 scanline, VRC scanline and cycle modes) rises inside the loop:
// the credit must stop at its cycle.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "engine/native.h"
#include "engine/runner.h"
#include "engine/trace.h"
#include "engine/wait_loop.h"
#include "engine/wait_loop_offers.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu/stepping.h"
#include "support/fixtures.h"
#include "support/romrun.h"

#define WAIT_IMAGE_TABLES(name)                                        \
    extern const NativeWindow name##_native_windows[NATIVE_ENTRIES];   \
    extern const NativeEdge name##_native_edges[NATIVE_EDGE_ROWS];
WAIT_IMAGE_TABLES(gen_wait)
WAIT_IMAGE_TABLES(gen_cpu)
WAIT_IMAGE_TABLES(gen_credit_irq)

namespace {

// Puts every switch a run sets back, also when an assertion leaves early.
struct SwitchGuard {
    ~SwitchGuard() {
        wait_credit_enabled = 1;
        bus_credit_enabled = 1;
        ppu_batching = 1;
        trace_on = 0;
        native_enabled = 1;
        cyc_native_set_tables(nullptr, nullptr);
    }
};

struct FrameRecord {
    uint64_t state, mem, cycles, trace;
    uint16_t pc;
    uint8_t loop;         // gen_wait: the loop the frame ended in
    uint64_t credited;    // cycles the waiting-loop credit counted in during the frame
    bool operator==(const FrameRecord& o) const {
        return state == o.state && mem == o.mem && cycles == o.cycles && trace == o.trace && pc == o.pc;
    }
};

struct Image {
    const char* name;
    const NativeWindow* windows;
    const NativeEdge* edges;
    int frames;
};

std::vector<FrameRecord> run(const Image& img, int alignment, bool native, bool credit, bool trace) {
    std::vector<FrameRecord> out;
    std::string err;
    if (!romrun_load(asm_image_path(img.name), &err)) {
        ADD_FAILURE() << err;
        return out;
    }
    romrun_power_on((uint8_t)alignment);
    cyc_native_set_tables(native ? img.windows : nullptr, native ? img.edges : nullptr);
    native_enabled = native ? 1 : 0;
    // The reference steps every cycle and half-dot: the waiting-loop credit
    // rides on the bus credit, which ends with the owed stretch.
    wait_credit_enabled = credit;
    bus_credit_enabled = credit;
    ppu_batching = credit;
    trace_on = trace;
    for (int f = 0; f < img.frames; f++) {
        const uint64_t w0 = wait_credit_cycles;
        cyc_run_frame();
        out.push_back({mach_state_hash(), mach_mem_hash(), hw.cycles, trace ? trace_hash : 0, cpu.pc,
                       mach_ram()[0x14], wait_credit_cycles - w0});
    }
    return out;
}

const Image kImages[] = {
    {"gen_wait", gen_wait_native_windows, gen_wait_native_edges, 180},
    {"gen_cpu", gen_cpu_native_windows, gen_cpu_native_edges, 30},
    {"gen_credit_irq", gen_credit_irq_native_windows, gen_credit_irq_native_edges, 40},
    {"cpu_bench", nullptr, nullptr, 20},
    {"ppu_midline", nullptr, nullptr, 40},
    {"wait_mmc1_wram", nullptr, nullptr, 60},
    {"wait_mmc3_irq", nullptr, nullptr, 40},
    {"wait_vrc_irq", nullptr, nullptr, 40},
};

TEST(WaitLoop, CreditedRunsMatchSteppedRuns) {
    SwitchGuard guard;
    for (const Image& img : kImages)
        for (int alignment = 0; alignment < 4; alignment++) {
            // Credited cycles of each frame with the trace off, by run: the
            // trace hash must credit the same iterations.
            std::map<int, std::vector<uint64_t>> untraced;
            for (const bool trace : {false, true}) {
                SCOPED_TRACE(std::string(img.name) + " alignment " + std::to_string(alignment) +
                             (trace ? ", trace on" : ""));
                const std::vector<FrameRecord> ref = run(img, alignment, false, false, trace);
                ASSERT_EQ(ref.size(), (size_t)img.frames);
                for (const bool native : {false, true}) {
                    if (native && !img.windows) continue;
                    for (const bool credit : {false, true}) {
                        if (!native && !credit) continue;
                        SCOPED_TRACE(std::string(native ? "translated" : "interpreted") + (credit ? ", credit" : ""));
                        const std::vector<FrameRecord> got = run(img, alignment, native, credit, trace);
                        ASSERT_EQ(got.size(), ref.size());
                        for (size_t f = 0; f < ref.size(); f++)
                            ASSERT_TRUE(ref[f] == got[f]) << "frame " << f + 1 << " differs";
                        uint64_t credited = 0;
                        std::vector<uint64_t> by_frame;
                        for (const FrameRecord& r : got) {
                            credited += r.credited;
                            by_frame.push_back(r.credited);
                        }
                        if (!credit) {
                            EXPECT_EQ(credited, 0u);
                        }
                        if (credit && (!strcmp(img.name, "gen_wait") || !strncmp(img.name, "wait_", 5))) {
                            EXPECT_GT(credited, 0u);
                        }
                        std::vector<uint64_t>& off = untraced[native * 2 + credit];
                        if (!trace) {
                            off = by_frame;
                        } else {
                            EXPECT_EQ(by_frame, off) << "the trace hash changed which iterations are credited";
                        }
                    }
                }
            }
        }
}

// A trace file writes every cycle: the loops step, and the hash is the
// stepped one.
TEST(WaitLoop, TraceFileStepsTheLoops) {
    SwitchGuard guard;
    struct FileGuard {
        FILE* f = fopen("/dev/null", "w");
        ~FileGuard() {
            trace_file = nullptr;
            if (f) fclose(f);
        }
    } file;
    ASSERT_NE(file.f, nullptr);
    Image img = kImages[0];
    img.frames = 13;  // every loop once
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "translated" : "interpreted");
        const std::vector<FrameRecord> ref = run(img, 2, native, false, true);
        trace_file = file.f;
        const std::vector<FrameRecord> got = run(img, 2, native, true, true);
        trace_file = nullptr;
        ASSERT_EQ(got.size(), ref.size());
        for (size_t f = 0; f < ref.size(); f++) {
            ASSERT_TRUE(ref[f] == got[f]) << "frame " << f + 1 << " differs";
            EXPECT_EQ(got[f].credited, 0u) << "frame " << f + 1;
        }
    }
}

// gen_wait runs loop ($14) 0-10 one a frame in turn: loops 0-5 read only RAM
// and ROM and must be credited; 6 reads $2002, 7 $4016, 8 the board window,
// 9 writes, 10 flips A on every pass: none of their cycles may be.
TEST(WaitLoop, OnlyLoopsOfRamAndRomReadsAreCredited) {
    SwitchGuard guard;
    const Image& img = kImages[0];
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "translated" : "interpreted");
        const std::vector<FrameRecord> got = run(img, 1, native, true, false);
        ASSERT_EQ(got.size(), (size_t)img.frames);
        std::map<int, uint64_t> by_loop;
        for (size_t f = 20; f < got.size(); f++) by_loop[got[f].loop] += got[f].credited;
        for (int loop = 0; loop < 11; loop++) {
            SCOPED_TRACE("loop " + std::to_string(loop));
            if (loop < 6) EXPECT_GT(by_loop[loop], 0u);
            else EXPECT_EQ(by_loop[loop], 0u);
        }
    }
}

// Loops 6-9 of gen_wait lack the shape and run a whole frame each, some
// thousand jumps back: the interpreter offers such a loop again only after
// 255 jumps back it declines at one table read.
std::map<int, uint64_t> shape_offers;
void count_shape_offers(uint16_t, uint16_t, WaitOffer outcome, uint32_t) {
    if (outcome == WAIT_OFFER_SHAPE) shape_offers[0]++;
}

TEST(WaitLoop, LoopsWithoutTheShapeAreOfferedRarely) {
    SwitchGuard guard;
    struct ObserverGuard {
        ~ObserverGuard() { wait_loop_observer = nullptr; }
    } observer_guard;
    const Image& img = kImages[0];
    std::string err;
    ASSERT_TRUE(romrun_load(asm_image_path(img.name), &err)) << err;
    cyc_native_set_tables(nullptr, nullptr);
    wait_loop_observer = count_shape_offers;
    uint64_t most = 0, frames_of_stepped_loops = 0;
    for (int f = 0; f < 60; f++) {
        shape_offers.clear();
        const uint8_t loop = mach_ram()[0x14];
        cyc_run_frame();
        if (loop >= 6) frames_of_stepped_loops++;
        most = std::max(most, shape_offers[0]);
    }
    EXPECT_GT(frames_of_stepped_loops, 10u);
    EXPECT_LE(most, 32u) << "offers refused for the shape in one frame (some thousand without the back-off)";
}

}  // namespace
