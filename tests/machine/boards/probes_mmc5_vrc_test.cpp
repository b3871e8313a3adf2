// MMC5, VRC6 and VRC7 probe programs of our own (tests/asm/board_mmc5.s,
// board_mmc5_m2.s, board_mmc5_split_off.s, board_mmc5_count_missed.s,
// board_vrc6.s, board_vrc7.s) on the whole machine: bank
// markers and registers read back through the CPU, the scanline IRQs per
// frame, the expansion square's level and pitch against the APU square,
// every stepping mode giving the same machine after every frame, and the
// boards' cycle work run late under cycle credit.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "machine/apu.h"
#include "machine/boards/boards.h"
#include "machine/bus.h"
#include "machine/bus_credit.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu/stepping.h"
#include "platform/fs.h"
#include "support/audio_run.h"
#include "support/fixtures.h"
#include "support/ppu_equal.h"
#include "support/romrun.h"

namespace {

int peek(uint16_t a) {
    uint8_t v;
    return mach_peek(a, &v) ? v : -1;
}

// A probe's samples, states and cycle counts after each frame folded into
// one hash, frozen for alignments 0 and 3.
void expect_audio_hash_frozen(const char* name, int frames, const uint64_t want[2]) {
    int i = 0;
    for (int align : {0, 3}) {
        const AudioRun r = audio_run(asm_image_path(name), frames, align);
        ASSERT_EQ(r.frames.size(), (size_t)frames);
        uint64_t h = 1469598103934665603ull;
        for (int16_t s : r.samples) h = (h ^ (uint16_t)s) * 1099511628211ull;
        for (const AudioFrameRecord& f : r.frames) h = (h ^ f.state ^ f.cycles) * 1099511628211ull;
        EXPECT_EQ(h, want[i++]) << std::hex << name << " alignment " << align << " hash " << h;
    }
}

void run_probe(const char* name, int frames) {
    std::string err;
    ASSERT_TRUE(romrun_load(asm_image_path(name), &err)) << err;
    romrun_frames(frames);
    ASSERT_EQ(peek(0x0F), 0xAA) << name << " did not finish";
}

TEST(BoardProbesMmc5Vrc, Mmc5RegistersAndScanlineIrq) {
    run_probe("board_mmc5", 8);
    for (int k = 0; k < 15; k++) EXPECT_EQ(peek(0x10 + k), k) << "bank " << k;
    EXPECT_EQ(peek(0x20) | peek(0x21) << 8, 23 * 45);
    EXPECT_EQ(peek(0x22), 0x5A);
    EXPECT_EQ(peek(0x23), 0x77);
    EXPECT_EQ(peek(0x24), 0x77) << "write with the protect values cleared";
    EXPECT_EQ(peek(0x30), 1) << "one IRQ per frame at line 100";
    EXPECT_EQ(peek(0x31), 0xC0) << "pending and in frame as the IRQ saw them";
}

TEST(BoardProbesMmc5Vrc, Vrc6BanksWorkRamAndScanlineIrq) {
    run_probe("board_vrc6", 8);
    for (int k = 0; k < 8; k++) {
        EXPECT_EQ(peek(0x10 + k), 2 * k) << "16 KB bank " << k;
        EXPECT_EQ(peek(0x18 + k), k) << "8 KB bank " << k;
    }
    EXPECT_EQ(peek(0x20), 0x5A);
    EXPECT_EQ(peek(0x21), 0x5A) << "a write with work RAM off does not land";
    EXPECT_EQ(peek(0x30), 13) << "an IRQ every 20 lines from the NMI";
}

TEST(BoardProbesMmc5Vrc, Vrc7BanksIrqAndFmSound) {
    run_probe("board_vrc7", 8);
    for (int k = 0; k < 3; k++) EXPECT_EQ(peek(0x10 + k), k) << "bank " << k;
    EXPECT_EQ(peek(0x30), 13) << "an IRQ every 20 lines from the NMI";
    const AudioRun r = audio_run(asm_image_path("board_vrc7"), 90, 0);
    const std::vector<Tone> tones = find_tones(r.samples, 48000, 4);
    ASSERT_GE(tones.size(), 1u) << "the chords sound";
    EXPECT_GT(tones[0].rms, 500);
}

// The machine's samples and state after each frame, frozen for both
// alignments: the FM chip's shortcuts must leave every sample as it was.
TEST(BoardProbesMmc5Vrc, Vrc7MachineAudioHashIsFrozen) {
    const uint64_t want[2] = {0xbaf9184b381212b8ull, 0x71b30be596e2f928ull};
    expect_audio_hash_frozen("board_vrc7", 45, want);
}

// Frames 10-69 the board's square, 85-144 the APU square at the same period
// (253: 440 Hz) and volume 15; both at one level.
void expect_board_square_like_apu(const char* name) {
    const AudioRun r = audio_run(asm_image_path(name), 150, 0);
    ASSERT_FALSE(r.frames.empty());
    const std::vector<Tone> tones = find_tones(r.samples, 48000, 8);
    ASSERT_GE(tones.size(), 2u) << name;
    const double hz = 1789772.6666666667 / (16.0 * 254);
    EXPECT_NEAR(tones[0].hz, hz, 2) << name;
    EXPECT_NEAR(tones[1].hz, hz, 2) << name;
    EXPECT_NEAR(tones[0].rms / tones[1].rms, 1.0, 0.02) << name << " board " << tones[0].rms << " APU "
                                                        << tones[1].rms;
}

TEST(BoardProbesMmc5Vrc, Mmc5SquareMatchesApuSquare) { expect_board_square_like_apu("board_mmc5"); }

TEST(BoardProbesMmc5Vrc, Vrc6SquareMatchesApuSquareAndSawHasItsPitch) {
    expect_board_square_like_apu("board_vrc6");
    const AudioRun r = audio_run(asm_image_path("board_vrc6"), 225, 0);
    const std::vector<Tone> tones = find_tones(r.samples, 48000, 8);
    ASSERT_EQ(tones.size(), 3u);
    EXPECT_NEAR(tones[2].hz, 1789772.6666666667 / (14.0 * 254), 2) << "14 steps per saw period";
    EXPECT_GT(tones[2].rms, tones[1].rms * 0.5);
}

// Batched, unbatched and full-model stepping give the same machine after
// every frame, at every alignment. board_mmc5_split_off: extended
// attributes with the split switched on and off in alternate frames;
// board_mmc5_count_missed: lines left uncounted by $2006 writes.
TEST(BoardProbesMmc5Vrc, SteppingModesAgree) {
    const int kFrames = 20;
    for (const char* rom :
         {"board_mmc5", "board_mmc5_split_off", "board_mmc5_count_missed", "board_vrc6", "board_vrc7"}) {
        for (int align = 0; align < 4; align++) {
            std::vector<FrameHashes> runs[3];
            const Stepping modes[3] = {BATCHED, UNBATCHED, FULL_MODEL};
            for (int m = 0; m < 3; m++) {
                std::string err;
                ASSERT_TRUE(romrun_load(asm_image_path(rom), &err)) << err;
                romrun_power_on((uint8_t)align);
                set_stepping(modes[m]);
                for (int f = 0; f < kFrames; f++) {
                    romrun_frame();
                    runs[m].push_back(frame_hashes());
                }
            }
            set_stepping(BATCHED);
            for (int f = 0; f < kFrames; f++) {
                ASSERT_TRUE(runs[0][f] == runs[2][f]) << rom << " alignment " << align << " frame " << f + 1;
                ASSERT_TRUE(runs[1][f] == runs[2][f]) << rom << " alignment " << align << " frame " << f + 1;
            }
        }
    }
}

// A board's cycle work run late under cycle credit, with the sound batches
// taking its output: samples, state and memory after every frame equal a
// run with every cycle and APU step in full (alignments 0 and 3); and
// instruction by instruction against the credit forced off (alignments 1
// and 2), so an IRQ taken a few cycles late shows.
void expect_late_work_matches_full(const std::string& path, int frames, uint64_t min_grants) {
    for (int align : {0, 3}) {
        SCOPED_TRACE(path + " alignment " + std::to_string(align));
        set_stepping(BATCHED);
        const uint64_t g0 = bus_credit_grants;
        const AudioRun late = audio_run(path, frames, align);
        const uint64_t grants = bus_credit_grants - g0;
        set_stepping(FULL_MODEL);
        apu_lazy_path = false;
        const AudioRun full = audio_run(path, frames, align);
        apu_lazy_path = true;
        ASSERT_EQ(late.frames.size(), (size_t)frames);
        EXPECT_GT(grants, min_grants) << "the board run took no credit";
        expect_same_audio_runs(late, full, path.c_str());
    }
    for (int align : {1, 2}) {
        std::vector<uint64_t> seen[2];
        for (const bool credit : {false, true}) {
            std::string err;
            ASSERT_TRUE(romrun_load(path, &err)) << err;
            romrun_power_on((uint8_t)align);
            set_stepping(credit ? BATCHED : CREDIT_OFF);
            romrun_frames(8);
            busctl.frame_done = 0;
            for (int step = 0; step < 20000; step++) {
                cpu_step();
                if (step % 3 == 0) seen[credit].push_back(mach_state_hash() ^ hw.cycles);
            }
        }
        ASSERT_EQ(seen[0], seen[1]) << path << " alignment " << align;
    }
}

// VRC7: submapper 1 (no FM stepping) leaves the scanline IRQ as the only
// bound on the credit.
TEST(BoardProbesMmc5Vrc, Vrc7LateWorkMatchesFullCycles) {
    SteppingGuard guard;
    std::vector<uint8_t> image;
    ASSERT_TRUE(read_file(asm_image_path("board_vrc7"), &image));
    ASSERT_GT(image.size(), 16u);
    const std::string dir = fresh_temp_dir("vrc7late");
    const std::string sub1 = dir + "/sub1.nes";
    image[8] = (uint8_t)((image[8] & 0x0F) | 0x10);
    ASSERT_TRUE(plat_write_file_atomic(sub1.c_str(), image.data(), image.size()));
    for (const std::string& path : {asm_image_path("board_vrc7"), sub1}) expect_late_work_matches_full(path, 40, 1000);
}

// MMC5: the idle count beside owed PPU stretches (viewed, idle and blank),
// the MMC5A timer's IRQ, the PCM channel's IRQ and read mode, the pulses'
// envelopes and lengths, the scanline IRQ.
TEST(BoardProbesMmc5Vrc, Mmc5LateWorkMatchesFullCycles) {
    SteppingGuard guard;
    for (const char* name : {"board_mmc5_m2", "board_mmc5", "board_mmc5_irq"})
        expect_late_work_matches_full(asm_image_path(name), 40, 200);
}

// The M2 probe does what it says: timer IRQs each frame (two on frames that
// re-arm), a PCM IRQ on one frame of sixteen, both pulses sounding.
TEST(BoardProbesMmc5Vrc, Mmc5M2ProbeRaisesTimerAndPcmIrqs) {
    std::string err;
    ASSERT_TRUE(romrun_load(asm_image_path("board_mmc5_m2"), &err)) << err;
    int most_timers = 0, pcm_frames = 0;
    for (int f = 0; f < 40; f++) {
        romrun_frame();
        most_timers = std::max(most_timers, peek(0x30));
        pcm_frames += peek(0x31) > 0;
    }
    EXPECT_GE(most_timers, 2);
    EXPECT_GE(pcm_frames, 2);
    const AudioRun r = audio_run(asm_image_path("board_mmc5_m2"), 30, 0);
    const std::vector<Tone> tones = find_tones(r.samples, 48000, 2);
    EXPECT_GE(tones.size(), 1u) << "the pulses sound";
}

// The scanline-IRQ probes acknowledge each IRQ through $5204: a few IRQs
// ($30, counted over the last whole frame) on most frames, never a storm.
// $30 holds its power-on value until the probe's start-up has cleared it.
TEST(BoardProbesMmc5Vrc, Mmc5IrqProbesTakeAFewIrqsAFrame) {
    const struct {
        const char* name;
        int most;
    } probes[] = {{"board_mmc5_irq", 10}, {"board_mmc5_nt", 1}, {"board_mmc5_rows", 1}};
    for (const auto& p : probes) {
        std::string err;
        ASSERT_TRUE(romrun_load(asm_image_path(p.name), &err)) << err;
        romrun_frames(5);
        int most = 0, frames_with_irqs = 0;
        for (int f = 0; f < 60; f++) {
            romrun_frame();
            most = std::max(most, peek(0x30));
            frames_with_irqs += peek(0x30) > 0;
        }
        EXPECT_LE(most, p.most) << p.name;
        EXPECT_GE(frames_with_irqs, 20) << p.name;
    }
}

// The M2 probe's samples and state after each frame, frozen for two
// alignments: late board work must leave every sample as it was.
TEST(BoardProbesMmc5Vrc, Mmc5MachineAudioHashIsFrozen) {
    const uint64_t want[2] = {0x9432fce6a1cad1bbull, 0x951b3fba3b9215deull};
    expect_audio_hash_frozen("board_mmc5_m2", 60, want);
}

// Audio batches spanning FM chip steps (the step log read back in runs)
// against batches that end at every chip step: the same samples and states
// after every frame, at two alignments and as submapper 1 (no chip steps);
// with submapper 0 the spanning run must take fewer, longer credits.
TEST(BoardProbesMmc5Vrc, Vrc7BatchesSpanningChipStepsMatchStepByStep) {
    SteppingGuard guard;
    std::vector<uint8_t> image;
    ASSERT_TRUE(read_file(asm_image_path("board_vrc7"), &image));
    ASSERT_GT(image.size(), 16u);
    const std::string dir = fresh_temp_dir("vrc7span");
    const std::string sub1 = dir + "/sub1.nes";
    image[8] = (uint8_t)((image[8] & 0x0F) | 0x10);
    ASSERT_TRUE(plat_write_file_atomic(sub1.c_str(), image.data(), image.size()));
    set_stepping(BATCHED);
    for (const std::string& path : {asm_image_path("board_vrc7"), sub1}) {
        for (int align : {0, 3}) {
            SCOPED_TRACE(path + " alignment " + std::to_string(align));
            uint64_t grants[2];
            AudioRun runs[2];
            for (const bool span : {false, true}) {
                vrc7_span_steps = span;
                const uint64_t g0 = bus_credit_grants;
                runs[span] = audio_run(path, 45, align);  // the chords start at frame 30
                grants[span] = bus_credit_grants - g0;
            }
            vrc7_span_steps = true;
            ASSERT_EQ(runs[1].frames.size(), 45u);
            expect_same_audio_runs(runs[1], runs[0], "board_vrc7");
            if (path != sub1) {
                EXPECT_LT(grants[1], grants[0]) << "no batch spanned a chip step";
            }
        }
    }
}

}  // namespace
