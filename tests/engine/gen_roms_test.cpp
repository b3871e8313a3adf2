// Public test ROMs translated at build time: native runs pass exactly as the
// interpreter does, frame for frame (same machine hash every frame).
#include "support/fixtures.h"
#include "support/gen_public_roms.h"
#include "support/romrun.h"
#include "engine/native.h"
#include "engine/runner.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

int peek(uint16_t a) {
    uint8_t v;
    return mach_peek(a, &v) ? v : -1;
}

struct ProtocolRun {
    int status = -1;
    int frames = 0;
    uint64_t native_cycles = 0;
    std::vector<uint64_t> hashes;
};

// The $6000 protocol on the frame runner, with or without native code.
ProtocolRun run_6000(const GenPublicRom& rom, bool native, int max_frames) {
    ProtocolRun r;
    std::string err;
    if (!romrun_load(testrom_path(rom.path), &err)) {
        ADD_FAILURE() << err;
        return r;
    }
    cyc_native_set_tables(rom.windows, rom.edges);
    native_enabled = native;
    native_cycles = 0;
    const RomResult run = romrun_6000_run(max_frames, [&] { r.hashes.push_back(mach_state_hash() ^ mach_mem_hash()); });
    r.status = run.status;
    r.frames = run.frames;
    r.native_cycles = native_cycles;
    cyc_native_set_tables(nullptr, nullptr);
    native_enabled = 1;
    return r;
}

// Frames per run: enough for these singles to finish on a working machine;
// a run that has not finished is still compared frame by frame.
const int kMaxFrames = 900;

void check_suite(const char* folder) {
    REQUIRE_TESTROMS();
    int checked = 0;
    for (int i = 0; i < gen_public_rom_count; i++) {
        const GenPublicRom& rom = gen_public_roms[i];
        if (strncmp(rom.path, folder, strlen(folder)) != 0) continue;
        SCOPED_TRACE(rom.path);
        ProtocolRun interp = run_6000(rom, false, kMaxFrames);
        ProtocolRun native = run_6000(rom, true, kMaxFrames);
        EXPECT_EQ(native.status, interp.status);
        EXPECT_EQ(native.frames, interp.frames);
        EXPECT_GT(native.native_cycles, 0u);
        size_t n = std::min(interp.hashes.size(), native.hashes.size());
        for (size_t f = 0; f < n; f++)
            if (interp.hashes[f] != native.hashes[f]) {
                ADD_FAILURE() << "machine differs first at frame " << f;
                break;
            }
        checked++;
    }
    if (!checked) GTEST_SKIP() << "no translated ROMs of " << folder << " in this build";
}

}  // namespace

TEST(GenPublicRoms, InstrTestSinglesMatchInterpreter) { check_suite("instr_test-v5/"); }
TEST(GenPublicRoms, CpuInterruptsMatchInterpreter) { check_suite("cpu_interrupts_v2/"); }
TEST(GenPublicRoms, PpuVblNmiMatchesInterpreter) { check_suite("ppu_vbl_nmi/"); }

// AccuracyCoin run-all: Start on the page header after $EC has reached 10; the
// run ends when $35 falls back to 0. Native and interpreted runs agree on
// every frame and on the counts.
TEST(GenPublicRoms, AccuracyCoinMatchesInterpreter) {
    REQUIRE_TESTROMS();
    const GenPublicRom* rom = nullptr;
    for (int i = 0; i < gen_public_rom_count; i++)
        if (strstr(gen_public_roms[i].path, "AccuracyCoin")) rom = &gen_public_roms[i];
    if (!rom) GTEST_SKIP() << "AccuracyCoin not translated in this build";
    struct Result {
        std::vector<uint64_t> hashes;
        int tests = -1, passes = -1;
        uint64_t native_cycles = 0;
    };
    auto run = [&](bool native) {
        Result r;
        std::string err;
        if (!romrun_load(testrom_path(rom->path), &err)) {
            ADD_FAILURE() << err;
            return r;
        }
        cyc_native_set_tables(rom->windows, rom->edges);
        native_enabled = native;
        native_cycles = 0;
        int phase = 0, wait = 0, idle = 0;
        for (int f = 0; f < 5000 && phase < 3; f++) {
            // Start, held for 10 frames from 30 frames after the menu is up
            mach_set_pad(0, phase == 1 && wait >= 30 && wait < 40 ? 0x10 : 0);
            if (phase == 1) wait++;
            cyc_run_frame();
            r.hashes.push_back(mach_state_hash() ^ mach_mem_hash());
            if (phase == 0 && peek(0xEC) >= 10) {
                phase = 1;
            } else if (phase == 1 && peek(0x35) == 1) {
                phase = 2;
            } else if (phase == 2) {
                idle = peek(0x35) == 0 ? idle + 1 : 0;  // done once it stays 0
                if (idle == 120) phase = 3;
            }
        }
        r.tests = peek(0x37);
        r.passes = peek(0x38);
        r.native_cycles = native_cycles;
        cyc_native_set_tables(nullptr, nullptr);
        native_enabled = 1;
        return r;
    };
    Result interp = run(false);
    Result native = run(true);
    EXPECT_EQ(native.tests, interp.tests);
    EXPECT_EQ(native.passes, interp.passes);
    EXPECT_GT(native.native_cycles, 0u);
    ASSERT_EQ(native.hashes.size(), interp.hashes.size());
    for (size_t f = 0; f < interp.hashes.size(); f++)
        if (interp.hashes[f] != native.hashes[f]) {
            ADD_FAILURE() << "machine differs first at frame " << f;
            break;
        }
    EXPECT_GT(interp.tests, 0) << "the run-all did not finish";
    RecordProperty("tests", interp.tests);
    RecordProperty("passes", interp.passes);
}
