// Cycle credit on our own programs: interpreter and translated code, credit
// forced off and on, give the same cycle counts, machine hashes and watched
// RAM writes after every frame; and a live credit ends at every point where
// the machine is synced, reset or put on the full paths. wait_mmc3_irq and
// wait_vrc_irq raise a board IRQ inside a waiting loop.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/native.h"
#include "engine/ramview.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "engine/trace.h"
#include "machine/apu.h"
#include "machine/bus_credit.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu/stepping.h"
#include "machine/ppu/owe.h"
#include "support/fixtures.h"
#include "support/gen_public_roms.h"
#include "support/romrun.h"

#define CREDIT_IMAGE_TABLES(name)                                      \
    extern const NativeWindow name##_native_windows[NATIVE_ENTRIES];   \
    extern const NativeEdge name##_native_edges[NATIVE_EDGE_ROWS];
CREDIT_IMAGE_TABLES(gen_cpu)
CREDIT_IMAGE_TABLES(gen_uxrom)
CREDIT_IMAGE_TABLES(gen_mmc3)
CREDIT_IMAGE_TABLES(gen_fuzz1)
CREDIT_IMAGE_TABLES(gen_credit_irq)
CREDIT_IMAGE_TABLES(gen_credit_pads)
CREDIT_IMAGE_TABLES(gen_credit_strobe)
CREDIT_IMAGE_TABLES(gen_credit_edges)
CREDIT_IMAGE_TABLES(gen_calls)

// The board's write notices at the controller strobe, counted on their way
// in: this program links with cart_cpu_write wrapped (tests/engine/tests.cmake),
// so each call from the bus or from a translated cycle passes here first.
static uint64_t strobe_notices;
void cart_cpu_write_unwrapped(uint16_t addr, uint8_t value) __asm__("__real__Z14cart_cpu_writeth");
void cart_cpu_write_counted(uint16_t addr, uint8_t value) __asm__("__wrap__Z14cart_cpu_writeth");
void cart_cpu_write_counted(uint16_t addr, uint8_t value) {
    strobe_notices += addr == 0x4016;
    cart_cpu_write_unwrapped(addr, value);
}

namespace {

struct FrameRecord {
    uint64_t state, mem, cycles;
    uint16_t pc;
    bool operator==(const FrameRecord& o) const {
        return state == o.state && mem == o.mem && cycles == o.cycles && pc == o.pc;
    }
};

struct CreditRun {
    std::vector<FrameRecord> frames;
    uint64_t grants = 0, watched = 0, watched_hash = 0;
};

uint64_t watch_count, watch_hash;
void watch_hook(uint16_t index, uint8_t value) {
    watch_count++;
    watch_hash = cyc_hash_mix(watch_hash, (uint64_t)index << 8 | value);
}

struct CreditCase {
    const char* image;
    const NativeWindow* windows;  // null: interpreter only
    const NativeEdge* edges;
    int frames;
    int alignment;
    bool credited;  // the PPU owes stretches and the APU batches here: credit must be granted
};

// Every 5th RAM byte is watched: writes there leave the credit for the full path.
CreditRun run(const CreditCase& c, bool native, bool credit) {
    CreditRun r;
    std::string err;
    if (!romrun_load(asm_image_path(c.image), &err)) {
        ADD_FAILURE() << err;
        return r;
    }
    romrun_power_on((uint8_t)c.alignment);
    bus_credit_enabled = credit;
    if (native) cyc_native_set_tables(c.windows, c.edges);
    native_enabled = native ? 1 : 0;
    auto saved_hook = ram_write_hook;
    ram_write_hook = watch_hook;
    for (int i = 0; i < 2048; i += 5) view_watch[i] = 1;
    watch_count = watch_hash = 0;
    const uint64_t g0 = bus_credit_grants;
    for (int f = 0; f < c.frames; f++) {
        cyc_run_frame();
        r.frames.push_back({mach_state_hash(), mach_mem_hash(), hw.cycles, cpu.pc});
    }
    r.grants = bus_credit_grants - g0;
    r.watched = watch_count;
    r.watched_hash = watch_hash;
    memset(view_watch, 0, 2048);
    ram_write_hook = saved_hook;
    cyc_native_set_tables(nullptr, nullptr);
    native_enabled = 1;
    bus_credit_enabled = 1;
    return r;
}

const CreditCase kCases[] = {
    {"gen_cpu", gen_cpu_native_windows, gen_cpu_native_edges, 40, 0, true},
    {"gen_cpu", gen_cpu_native_windows, gen_cpu_native_edges, 34, 3, true},
    {"gen_uxrom", gen_uxrom_native_windows, gen_uxrom_native_edges, 40, 1, true},
    {"gen_mmc3", gen_mmc3_native_windows, gen_mmc3_native_edges, 120, 2, false},
    {"gen_fuzz1", gen_fuzz1_native_windows, gen_fuzz1_native_edges, 30, 0, true},
    {"cpu_bench", nullptr, nullptr, 30, 1, true},
    {"ppu_midline", nullptr, nullptr, 90, 0, true},
    {"ppu_midline", nullptr, nullptr, 90, 3, true},
    {"ppu_scroll_h", nullptr, nullptr, 40, 2, true},
    {"ppu_scroll_v", nullptr, nullptr, 40, 1, true},
    {"gen_credit_irq", gen_credit_irq_native_windows, gen_credit_irq_native_edges, 60, 0, true},
    {"gen_credit_irq", gen_credit_irq_native_windows, gen_credit_irq_native_edges, 60, 3, true},
    {"gen_calls", gen_calls_native_windows, gen_calls_native_edges, 60, 1, true},
    {"gen_calls", gen_calls_native_windows, gen_calls_native_edges, 60, 2, true},
    // A board's IRQ rising inside a waiting loop (VRC: scanline mode with
    // latches $00-$80, and cycle mode): the credit stops at its cycle.
    {"wait_mmc3_irq", nullptr, nullptr, 40, 1, true},
    {"wait_vrc_irq", nullptr, nullptr, 40, 0, true},
    {"wait_vrc_irq", nullptr, nullptr, 40, 3, true},
};

TEST(Credit, CreditedRunsMatchFullCyclesInterpreterAndNative) {
    for (const CreditCase& c : kCases) {
        SCOPED_TRACE(std::string(c.image) + " alignment " + std::to_string(c.alignment));
        const CreditRun ref = run(c, false, false);
        ASSERT_EQ(ref.frames.size(), (size_t)c.frames);
        EXPECT_EQ(ref.grants, 0u);
        EXPECT_GT(ref.watched, 0u);
        for (const bool native : {false, true}) {
            if (native && !c.windows) continue;
            for (const bool credit : {false, true}) {
                if (!native && !credit) continue;
                SCOPED_TRACE(std::string(native ? "native" : "interpreter") + (credit ? ", credit" : ""));
                const CreditRun got = run(c, native, credit);
                ASSERT_EQ(got.frames.size(), (size_t)c.frames);
                if (credit && c.credited) {
                    EXPECT_GT(got.grants, 0u) << "never ran on credit";
                }
                for (int f = 0; f < c.frames; f++)
                    ASSERT_TRUE(ref.frames[f] == got.frames[f]) << "frame " << f + 1 << " differs";
                EXPECT_EQ(ref.watched, got.watched);
                EXPECT_EQ(ref.watched_hash, got.watched_hash);
            }
        }
    }
}

// Controller ports and instruction fetches on credit, interpreter and
// translated code, against the interpreter with the credit off at every
// alignment: the same bus trace hash, cycle for cycle, the same machine and
// as many board notices of strobe writes after every frame, with the
// buttons changing each frame. gen_credit_pads polls the ports while the
// DMC fetches samples at every rate, with strobes at varied points;
// gen_credit_strobe pulses the strobe for one cycle (LSR $4016) at both
// cycle parities, so a strobe write the ports take a step early or late
// reloads the registers when it should not. gen_credit_edges strobes on
// MMC5, which sees every CPU write below $4020, and runs instructions whose
// operand bytes lie past the end of the fetched window: across the RAM
// mirror, across a bank boundary and onto the NMI vector the board acts on.
struct PortImage {
    const char* image;
    const NativeWindow* windows;
    const NativeEdge* edges;
};
const PortImage kPortImages[] = {
    {"gen_credit_pads", gen_credit_pads_native_windows, gen_credit_pads_native_edges},
    {"gen_credit_strobe", gen_credit_strobe_native_windows, gen_credit_strobe_native_edges},
    {"gen_credit_edges", gen_credit_edges_native_windows, gen_credit_edges_native_edges},
};

TEST(Credit, ControllerPortsMatchCreditOff) {
    struct Hashes {
        uint64_t trace, state, mem, cycles, notices;
        uint32_t traced;
        bool operator==(const Hashes& o) const {
            return trace == o.trace && state == o.state && mem == o.mem && cycles == o.cycles &&
                   notices == o.notices && traced == o.traced;
        }
    };
    const int frames = 40;
    for (const PortImage& img : kPortImages) {
        for (int align = 0; align < 4; align++) {
            std::vector<Hashes> runs[3];  // interpreter credit off, interpreter credit on, translated credit on
            uint64_t grants[3] = {};
            for (int k = 0; k < 3; k++) {
                std::string err;
                ASSERT_TRUE(romrun_load(asm_image_path(img.image), &err)) << err;
                romrun_power_on((uint8_t)align);
                bus_credit_enabled = k != 0;
                if (k == 2) cyc_native_set_tables(img.windows, img.edges);
                native_enabled = k == 2 ? 1 : 0;
                cyc_trace_reset();
                trace_file = nullptr;
                trace_on = 1;
                const uint64_t g0 = bus_credit_grants;
                strobe_notices = 0;
                for (int f = 0; f < frames; f++) {
                    mach_set_pad(0, (uint8_t)(f * 37 + 5));
                    mach_set_pad(1, (uint8_t)(f * 11 + 3));
                    cyc_run_frame();
                    runs[k].push_back(
                        {trace_hash, mach_state_hash(), mach_mem_hash(), hw.cycles, strobe_notices, trace_counter});
                }
                grants[k] = bus_credit_grants - g0;
                trace_on = 0;
                cyc_trace_reset();
                cyc_native_set_tables(nullptr, nullptr);
                native_enabled = 1;
                bus_credit_enabled = 1;
            }
            EXPECT_EQ(grants[0], 0u);
            for (int k = 1; k < 3; k++) {
                SCOPED_TRACE(std::string(img.image) + (k == 2 ? " translated" : " interpreter") + " alignment " +
                             std::to_string(align));
                EXPECT_GT(grants[k], 0u) << "never ran on credit";
                for (int f = 0; f < frames; f++)
                    ASSERT_TRUE(runs[0][f] == runs[k][f]) << "frame " << f + 1 << " differs";
            }
        }
    }
}

// Public ROMs translated at build time, rendering with NMIs, sprite DMA and
// register races: the slices' inline credited cycles against credit off.
TEST(Credit, TranslatedPublicRomsMatchCreditOff) {
    REQUIRE_TESTROMS();
    int checked = 0;
    for (int i = 0; i < gen_public_rom_count; i++) {
        const GenPublicRom& rom = gen_public_roms[i];
        const std::string path = rom.path;
        if (path.find("accuracycoin/") == std::string::npos && path.find("05-nmi_timing") == std::string::npos)
            continue;
        SCOPED_TRACE(path);
        std::vector<FrameRecord> frames[2];
        uint64_t grants = 0;
        for (const bool credit : {false, true}) {
            std::string err;
            ASSERT_TRUE(romrun_load(testrom_path(rom.path), &err)) << err;
            romrun_power_on((uint8_t)(i & 3));
            bus_credit_enabled = credit;
            cyc_native_set_tables(rom.windows, rom.edges);
            native_enabled = 1;
            const uint64_t g0 = bus_credit_grants;
            for (int f = 0; f < 120; f++) {
                cyc_run_frame();
                frames[credit].push_back({mach_state_hash(), mach_mem_hash(), hw.cycles, cpu.pc});
            }
            grants = bus_credit_grants - g0;
            cyc_native_set_tables(nullptr, nullptr);
            bus_credit_enabled = 1;
        }
        EXPECT_GT(grants, 0u) << "never ran on credit";
        for (int f = 0; f < 120; f++) ASSERT_TRUE(frames[0][f] == frames[1][f]) << "frame " << f + 1 << " differs";
        checked++;
    }
    if (!checked) GTEST_SKIP() << "no translated rendering ROMs in this build";
}

// The whole-cycle owing the credit uses agrees with the bus's per-tick owe
// tests: as many cycles, the same half-dots and the same lazy dot, for every
// alignment and stretch end.
TEST(Credit, WholeCycleOwingMatchesPerTickOwing) {
    const uint32_t saved_owed = ppu_step.owed;
    const uint16_t saved_dot = ppu_step.lazy_dot, saved_end = ppu_step.owe_end;
    const uint8_t saved_done = busctl.frame_done;
    busctl.frame_done = 0;
    for (unsigned al = 0; al < 4; al++) {
        for (uint16_t end : {12, 253, 340, 353}) {
            for (uint16_t dot = 0; dot < end + 2; dot++) {
                SCOPED_TRACE("alignment " + std::to_string(al) + " dot " + std::to_string(dot) + " end " +
                             std::to_string(end));
                ppu_step.owe_end = end;
                ppu_step.owed = 1;
                ppu_step.lazy_dot = dot;
                const uint32_t ahead = ppu_owe_cycles_ahead();
                uint32_t cycles = 0;
                for (;;) {
                    const uint32_t owed0 = ppu_step.owed;
                    const uint16_t dot0 = ppu_step.lazy_dot;
                    if (!ppu_owe_ticks_1_11(al)) break;
                    const bool tick0 = al == 0 ? ppu_owe_tick_0_a() : al == 2 ? ppu_owe_tick_0_b() : true;
                    ASSERT_TRUE(tick0) << "tick 0 not owed after ticks 1-11 were";
                    const uint32_t owed1 = ppu_step.owed;
                    const uint16_t dot1 = ppu_step.lazy_dot;
                    ppu_step.owed = owed0;
                    ppu_step.lazy_dot = dot0;
                    ppu_owe_cycle();
                    ASSERT_EQ(ppu_step.owed, owed1);
                    ASSERT_EQ(ppu_step.lazy_dot, dot1);
                    cycles++;
                }
                EXPECT_EQ(ahead, cycles);
            }
        }
    }
    ppu_step.owed = saved_owed;
    ppu_step.lazy_dot = saved_dot;
    ppu_step.owe_end = saved_end;
    busctl.frame_done = saved_done;
}

// Steps the interpreter until a credit is live (false if none comes).
bool step_to_live_credit() {
    for (int i = 0; i < 200000; i++) {
        cpu_step();
        if (bus_credit_live()) return true;
    }
    return false;
}

struct EndCase {
    const char* what;
    void (*act)();
};

const EndCase kEnds[] = {
    {"PPU sync", [] { ppu_sync(); }},
    {"APU sync", [] { apu_sync(); }},
    {"state hash", [] { (void)mach_state_hash(); }},
    {"power-on", [] { romrun_power_on(0); }},
    {"full paths", [] { bus_full_paths = 1; }},
    {"snapshot restore", [] {
         MachineSnapshot* s = cyc_snapshot_create();
         ASSERT_NE(s, nullptr);
         cyc_snapshot_take(s);
         cyc_snapshot_restore(s);
         cyc_snapshot_free(s);
     }},
};

// Whatever syncs or resets the machine, or puts it on the full paths,
// between instructions leaves no credit behind for the next cycle.
TEST(Credit, LiveCreditEndsAtSyncsResetsAndFullPaths) {
    for (const EndCase& e : kEnds) {
        SCOPED_TRACE(e.what);
        std::string err;
        ASSERT_TRUE(romrun_load(asm_image_path("ppu_midline"), &err)) << err;
        romrun_frames(20);
        busctl.frame_done = 0;  // as the frame runner leaves it inside a frame
        ASSERT_TRUE(step_to_live_credit());
        e.act();
        EXPECT_FALSE(bus_credit_live());
        bus_full_paths = 0;
    }
}

// A credit that runs out or meets a register access hands over to the full
// cycle at the right point: stepping instruction by instruction with the
// machine state hashed at every step gives the same hashes credit off and on.
TEST(Credit, StepByStepHashesMatch) {
    for (int align = 0; align < 4; align++) {
        SCOPED_TRACE(align);
        std::vector<uint64_t> seen[2];
        for (const bool credit : {false, true}) {
            std::string err;
            ASSERT_TRUE(romrun_load(asm_image_path("ppu_midline"), &err)) << err;
            romrun_power_on((uint8_t)align);
            bus_credit_enabled = credit;
            romrun_frames(12);
            busctl.frame_done = 0;
            for (int step = 0; step < 6000; step++) {
                cpu_step();
                if (step % 7 == 0) seen[credit].push_back(mach_state_hash() ^ hw.cycles);
            }
            bus_credit_enabled = 1;
        }
        ASSERT_EQ(seen[0], seen[1]);
    }
}

}  // namespace
