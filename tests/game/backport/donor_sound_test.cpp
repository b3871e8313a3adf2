// Donor sound engine: the private 6502 (flag table, wraps, failures, and a
// step-by-step comparison with the machine's interpreter), the fixture's
// driver run through the engine, the private APU and the state section.
#include "game/backport/donor.h"
#include "game/backport/donor_sound.h"
#include "engine/state.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "support/fixtures.h"
#include "support/romrun.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------ private CPU

struct FlagCase {
    const char* name;
    std::vector<uint8_t> code;  // at $0200
    // Starting registers. Y has no field and stays 0, so the ($FF),Y case reads $0320 straight
    // through its pointer.
    uint8_t a, x, p;
    // Address and value pairs that index the RAM array directly, so they must be base addresses:
    // the mirror case stores at $0010 and reads it back through $0810.
    std::vector<std::pair<uint16_t, uint8_t>> ram;
    uint8_t want_a, want_p;  // P compared without B and bit 5
    uint16_t want_pc;        // 0: after the code
};

// Runs short programs on a cleared private CPU and compares A, P and PC. For example, $50 + $50
// gives $A0: two positive operands with a negative sum set V and N but no carry. With D set, $09 +
// $01 still gives $0A and not the decimal $10.
TEST(DonorCpu, OpcodeAndFlagTable) {
    // The interrupt-disable bit, 4, has no name here but is still compared, since the mask $CF
    // below drops just bits 4 and 5.
    const uint8_t C = 1, Z = 2, D = 8, V = 64, N = 128;
    const FlagCase cases[] = {
        {"ADC overflow", {0x69, 0x50}, 0x50, 0, 0, {}, 0xA0, V | N, 0},
        {"ADC carry and overflow", {0x69, 0x90}, 0xD0, 0, 0, {}, 0x60, V | C, 0},
        {"ADC carry in", {0x69, 0x00}, 0xFF, 0, C, {}, 0x00, Z | C, 0},
        {"ADC binary with D set", {0x69, 0x01}, 0x09, 0, D, {}, 0x0A, D, 0},
        {"SBC overflow", {0xE9, 0xB0}, 0x50, 0, C, {}, 0xA0, V | N, 0},
        {"SBC no borrow", {0xE9, 0x30}, 0x50, 0, C, {}, 0x20, C, 0},
        {"SBC borrow in", {0xE9, 0x00}, 0x00, 0, 0, {}, 0xFF, N, 0},
        {"CMP equal", {0xC9, 0x40}, 0x40, 0, 0, {}, 0x40, Z | C, 0},
        {"CMP less", {0xC9, 0x41}, 0x40, 0, 0, {}, 0x40, N, 0},
        {"BIT", {0x24, 0x10}, 0x01, 0, 0, {{0x10, 0xC0}}, 0x01, N | V | Z, 0},
        {"ASL A", {0x0A}, 0x81, 0, 0, {}, 0x02, C, 0},
        {"ROR A", {0x6A}, 0x01, 0, C, {}, 0x80, N | C, 0},
        {"ROL A", {0x2A}, 0x80, 0, 0, {}, 0x00, Z | C, 0},
        {"LSR zp then LDA", {0x46, 0x10, 0xA5, 0x10}, 0, 0, 0, {{0x10, 0x03}}, 0x01, C, 0},
        {"JMP ($10FF) wraps in its page", {0x6C, 0xFF, 0x10}, 0, 0, 0, {{0xFF, 0x34}, {0x000, 0x12}, {0x100, 0x56}},
         0, 0, 0x1234},
        {"LDA ($FF,X) pointer wraps", {0xA1, 0xFF}, 0, 0, 0, {{0xFF, 0x20}, {0x00, 0x03}, {0x320, 0x99}}, 0x99, N, 0},
        {"LDA ($80,X) index wraps", {0xA1, 0x80}, 0, 0x80, 0, {{0x00, 0x20}, {0x01, 0x03}, {0x320, 0x42}}, 0x42, 0, 0},
        {"LDA ($FF),Y pointer wraps", {0xB1, 0xFF}, 0, 0, 0, {{0xFF, 0x20}, {0x00, 0x03}, {0x320, 0x7F}}, 0x7F, 0, 0},
        {"LDA $F0,X wraps", {0xB5, 0xF0}, 0, 0x20, 0, {{0x10, 0x80}}, 0x80, N, 0},
        {"PHP then PLA", {0x08, 0x68}, 0, 0, C | N, {}, 0xB1, C | N, 0},
        {"mirrored RAM", {0xAD, 0x10, 0x08}, 0, 0, 0, {{0x10, 5}}, 5, 0, 0},
        {"$2000-$7FFF reads 0", {0xAD, 0x00, 0x60}, 7, 0, 0, {}, 0, Z, 0},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Value-initialised per case, so RAM and flags from one program cannot leak into the next.
        DonorSoundCpu cpu_block{};
        DonorSoundCpu* k = &cpu_block;
        memcpy(k->ram + 0x200, c.code.data(), c.code.size());
        for (auto& r : c.ram) k->ram[r.first] = r.second;
        k->a = c.a;
        k->x = c.x;
        k->s = 0xFD;
        // Bit 5 starts set, and PHP pushes it together with B: C | N goes to the stack as $B1,
        // which PLA then leaves in A.
        k->p = c.p | 0x20;
        // The loop below steps while PC stays inside the program, so cases of one or two
        // instructions share it, and the indirect jump ends it by landing on $1234.
        k->pc = 0x200;
        while (k->pc < 0x200 + c.code.size() && k->pc >= 0x200) ASSERT_TRUE(donor_snd_step(k));
        EXPECT_EQ(k->a, c.want_a);
        EXPECT_EQ(k->p & 0xCF, c.want_p);
        EXPECT_EQ(k->pc, c.want_pc ? c.want_pc : 0x200 + c.code.size());
    }
}

// An NMOS 6502 writes the old value back before the new one in a read-modify-write; here a
// register write must be logged once, with the final value. $4000 reads as 0, so INC logs 1 and
// ASL logs 0.
TEST(DonorCpu, ReadModifyWriteWritesOnceAndFailuresStop) {
    DonorSoundCpu k{};
    const uint8_t code[] = {0xEE, 0x00, 0x40, 0x1E, 0x03, 0x40};  // INC $4000; ASL $4003,X
    memcpy(k.ram + 0x200, code, sizeof code);
    k.pc = 0x200;
    // X = 1 turns $4003,X into $4004, which shows that the log holds the indexed address and not
    // the operand.
    k.x = 1;
    ASSERT_TRUE(donor_snd_step(&k));
    ASSERT_TRUE(donor_snd_step(&k));
    ASSERT_EQ(k.log_count, 2u);
    EXPECT_EQ(k.log[0].address, 0x4000);
    EXPECT_EQ(k.log[0].value, 1);
    EXPECT_EQ(k.log[1].address, 0x4004);
    EXPECT_EQ(k.log[1].value, 0);

    // BRK and three undocumented opcodes. Both entry points must report the failure: the single
    // step, and the run that would otherwise go on to its budget.
    for (uint8_t bad : {0x00, 0x02, 0x80, 0xFF}) {
        SCOPED_TRACE(bad);
        k.pc = 0x300;
        k.ram[0x300] = bad;
        EXPECT_FALSE(donor_snd_step(&k));
        EXPECT_FALSE(donor_snd_run(&k, 10));
    }
    k.ram[0x300] = 0x4C;  // JMP $0300
    k.ram[0x301] = 0x00;
    k.ram[0x302] = 0x03;
    k.pc = 0x300;
    // A value other than 31, so that the failed run can be seen to leave the bank alone, while the
    // successful call further down maps 31 back.
    k.bank = 5;
    EXPECT_FALSE(donor_snd_run(&k, 1000)) << "an endless loop stops at the budget";
    EXPECT_EQ(k.bank, 5);
    k.ram[0x300] = 0x60;  // RTS to the sentinel
    // The call enters at $0300 with $12 as its argument, and counts as finished when RTS brings PC
    // to the sentinel.
    EXPECT_TRUE(donor_snd_call(&k, 0x300, 0x12));
    EXPECT_EQ(k.pc, DONOR_SND_SENTINEL);
    EXPECT_EQ(k.bank, 31);
    EXPECT_EQ(k.s, 0xF0);
}

TEST(DonorCpu, BusBanks) {
    std::vector<uint8_t> prg(BK4_PRG_SIZE);
    // Marks byte 5 of each 8 KiB bank with the bank's number, so a read at offset 5 of a window
    // tells which bank is mapped there.
    for (int b = 0; b < 64; b++) prg[b * 8192 + 5] = (uint8_t)b;
    bk4_donor_install_for_test(prg.data());
    DonorSoundCpu k{};
    // One number maps two windows: 31 shows bank 30 at $8000 and 31 at $A000, while $C000 and
    // $E000 stay on the last two banks, 62 and 63.
    k.bank = 31;
    EXPECT_EQ(donor_snd_bus_read(&k, 0x8005), 30);
    EXPECT_EQ(donor_snd_bus_read(&k, 0xA005), 31);
    EXPECT_EQ(donor_snd_bus_read(&k, 0xC005), 62);
    EXPECT_EQ(donor_snd_bus_read(&k, 0xE005), 63);
    donor_snd_bus_write(&k, 0x8001, 9);
    EXPECT_EQ(k.bank, 31) << "bank select is not 7";
    // An even address anywhere in $8000-$9FFF reaches the select register, and its value is cut to
    // three bits: $FF becomes 7.
    donor_snd_bus_write(&k, 0x9FFE, 0xFF);
    EXPECT_EQ(k.bank_select, 7);
    // The bank number is cut to six bits for the 64 banks: $C9 & $3F = 9. The window at $A000
    // follows at once.
    donor_snd_bus_write(&k, 0x8001, 0xC9);
    EXPECT_EQ(k.bank, 9);
    EXPECT_EQ(donor_snd_bus_read(&k, 0xA005), 9);
    // More writes than the log can hold; the count must stop at 256 instead of running past the
    // array.
    for (int i = 0; i < 300; i++) donor_snd_bus_write(&k, 0x4017, 1);
    donor_snd_bus_write(&k, 0x4018, 1);
    EXPECT_EQ(k.log_count, 256u);
    // Takes the image out of the shared donor state, both to show that ROM reads then give 0 and
    // to leave nothing behind for later tests.
    bk4_donor_install_for_test(nullptr);
    EXPECT_EQ(donor_snd_bus_read(&k, 0x8005), 0);
}

// Random documented instructions whose reads and writes stay in RAM below
// $0600 (pointers at $00-$0F are never written), run by both CPUs.
struct Stream {
    std::mt19937 rng;
    // Both ends are included. The distribution works on int because the standard does not allow it
    // on uint8_t; the result is narrowed afterwards.
    uint8_t r(int lo, int hi) { return (uint8_t)std::uniform_int_distribution<int>(lo, hi)(rng); }
};

// Branches, jumps, calls, returns and BRK would leave the single instruction at $0600. PLP and CLI
// could clear the interrupt-disable flag that the stream starts with, so without them it stays
// set.
const uint8_t kExcluded[] = {0x00, 0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0, 0x20, 0x40, 0x60,
                             0x4C, 0x6C, 0x28, 0x58};

// Encodes opcode op at $0600 for the current registers; false to skip it.
bool encode(Stream& s, uint8_t op, const DonorSoundCpu& k, uint8_t* out, int* length) {
    // Asks the private CPU itself whether it knows the opcode, by stepping a blank copy. The
    // operands are zero there and the result is thrown away, so the CPU under test is not touched.
    DonorSoundCpu probe{};
    probe.ram[0x600] = op;
    probe.pc = 0x600;
    if (!donor_snd_step(&probe)) return false;  // undocumented
    for (uint8_t e : kExcluded)
        if (op == e) return false;
    // The low five bits of a 6502 opcode mostly give its addressing mode, so they choose the
    // operand's length and range.
    int low = op & 0x1F;
    out[0] = op;
    // These take Y where their column would otherwise use X: STX zp,Y, LDX zp,Y, LDX abs,Y and the
    // abs,Y column $19.
    bool y_index = op == 0x96 || op == 0xB6 || op == 0xBE || low == 0x19;
    uint8_t index = y_index ? k.y : k.x;
    switch (low) {
    // X is subtracted first so that the CPU's own addition lands on an even pointer below $10.
    // With X = 5 and pointer 4 the operand is $FF, and $FF + 5 wraps to $04.
    case 0x01: case 0x03: *length = 2; out[1] = (uint8_t)(2 * s.r(0, 7) - k.x); return true;  // (zp,X)
    case 0x11: *length = 2; out[1] = (uint8_t)(2 * s.r(0, 7)); return true;                     // (zp),Y
    case 0x04: case 0x05: case 0x06: *length = 2; out[1] = s.r(0x10, 0xFF); return true;         // zp
    // Wraps the same way: target $10 with index $20 gives operand $F0, and the sum comes back to
    // $10. The target is at least $10, so the pointers stay intact.
    case 0x14: case 0x15: case 0x16: *length = 2; out[1] = (uint8_t)(s.r(0x10, 0xFF) - index); return true;
    case 0x0C: case 0x0D: case 0x0E: {
        uint16_t a = (uint16_t)(s.r(0x01, 0x05) << 8 | s.r(0, 255));
        *length = 3;
        out[1] = (uint8_t)a;
        out[2] = (uint8_t)(a >> 8);
        return true;
    }
    case 0x19: case 0x1C: case 0x1D: case 0x1E: {
        // The effective address is chosen first, in $0100-$05FF, and the index taken off. Target
        // $0100 with index $20 gives operand $00E0, which also exercises carrying into the high
        // byte.
        uint16_t a = (uint16_t)((s.r(0x01, 0x05) << 8 | s.r(0, 255)) - index);
        *length = 3;
        out[1] = (uint8_t)a;
        out[2] = (uint8_t)(a >> 8);
        return true;
    }
    case 0x00: case 0x02: case 0x09: *length = 2; out[1] = s.r(0, 255); return true;  // immediate
    // One-byte instructions. The pushes among them write to page $01, which the RAM comparison
    // covers.
    default: *length = 1; return true;
    }
}

TEST(DonorCpu, MatchesTheMachineInterpreterStepByStep) {
    std::string err;
    ASSERT_TRUE(romrun_load(asm_image_path("cpu_base"), &err)) << err;
    for (uint32_t seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE(seed);
        Stream s{std::mt19937(seed)};
        DonorSoundCpu k{};
        for (int i = 0; i < 0x600; i++) k.ram[i] = s.r(0, 255);
        for (int p = 0; p < 16; p += 2) {  // pointers into $0200-$04FF
            k.ram[p] = s.r(0, 255);
            // High bytes 2 to 4 keep (zp),Y in bounds: the furthest target is $04FF + $FF = $05FE,
            // just below the instruction at $0600.
            k.ram[p + 1] = s.r(2, 4);
        }
        k.a = s.r(0, 255);
        k.x = s.r(0, 255);
        k.y = s.r(0, 255);
        k.s = s.r(0, 255);
        // Clears B and bit 5 from the random value, then sets bit 5 and interrupt disable.
        k.p = (uint8_t)((s.r(0, 255) & 0xCF) | 0x24);
        cpu.reset_request = 0;
        cpu.reset_sequence = 0;
        cpu.a = k.a, cpu.x = k.x, cpu.y = k.y, cpu.s = k.s;
        cpu_set_p(k.p);
        // Registers, flags and RAM carry over from step to step, so later instructions work on
        // results of earlier ones. PC alone is put back to $0600.
        for (int step = 0; step < 400; step++) {
            uint8_t bytes[3];
            int length = 0;
            uint8_t op;
            // Draws again until the opcode is usable. The operands depend on the current X and Y,
            // so encoding has to happen right before the step.
            do op = s.r(0, 255);
            while (!encode(s, op, k, bytes, &length));
            memcpy(k.ram + 0x600, bytes, length);
            k.pc = 0x600;
            // Copied after the instruction is in place, so both CPUs see the same bytes. The
            // registers are not copied again; a difference in them stops the test at the step that
            // caused it.
            memcpy(hw.ram, k.ram, 2048);
            cpu.pc = 0x600;
            ASSERT_TRUE(donor_snd_step(&k)) << std::hex << int(op);
            cpu_step();
            ASSERT_EQ(k.pc, cpu.pc) << std::hex << int(op);
            ASSERT_EQ(k.a, cpu.a) << std::hex << int(op);
            ASSERT_EQ(k.x, cpu.x) << std::hex << int(op);
            ASSERT_EQ(k.y, cpu.y) << std::hex << int(op);
            ASSERT_EQ(k.s, cpu.s) << std::hex << int(op);
            ASSERT_EQ(k.p & 0xCF, cpu_get_p(false) & 0xCF) << std::hex << int(op);
            ASSERT_EQ(memcmp(k.ram, hw.ram, 2048), 0) << std::hex << int(op);
        }
    }
}

// ------------------------------------------------------------ driver

std::vector<uint8_t> fixture_prg() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(read_file(asm_image_path("donor_fixture"), &bytes));
    // Too short to hold a header: the failure is already recorded unless the file was merely
    // small, and a blank image keeps the iterator below in range.
    if (bytes.size() < 16) return std::vector<uint8_t>(BK4_PRG_SIZE);
    return std::vector<uint8_t>(bytes.begin() + 16, bytes.end());
}

class DonorDriver : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<uint8_t> prg = fixture_prg();
        ASSERT_EQ(prg.size(), (size_t)BK4_PRG_SIZE);
        // The image has to be installed before the init call, which decides whether the engine is
        // ready and runs the driver's start-up calls.
        bk4_donor_install_for_test(prg.data());
        donor_snd_set_enabled(true, true);
        donor_snd_init();
        ASSERT_TRUE(donor_snd_ready());
    }
    void TearDown() override {
        // Init runs again without an image, so the engine goes back to not ready and the next test
        // starts clean.
        bk4_donor_install_for_test(nullptr);
        donor_snd_init();
    }
    static std::vector<uint8_t> driver_log() {
        const DonorSoundCpu* k = donor_snd_cpu();
        // The driver keeps its own log in RAM: the entries start at $0400 and $03FF holds their
        // count. An effect logs its id and an update logs $FF.
        return std::vector<uint8_t>(k->ram + 0x400, k->ram + 0x400 + k->ram[0x3FF]);
    }
};

TEST_F(DonorDriver, QueuedEffectsReachTheDriverInOrderBeforeItsUpdate) {
    EXPECT_EQ(driver_log(), std::vector<uint8_t>{0xFF}) << "init calls $8003 with $F0, then $8000";
    donor_snd_queue(3);
    donor_snd_queue(6);
    donor_snd_frame();
    EXPECT_EQ(driver_log().size(), 1u) << "requests sound at the next frame's end";
    donor_snd_frame();
    EXPECT_EQ(driver_log(), (std::vector<uint8_t>{0xFF, 3, 6, 0xFF}));
    EXPECT_TRUE(donor_snd_active());
    EXPECT_EQ(donor_snd_cpu()->bank, 31) << "the driver mapped bank 32; a finished run maps 31 back";
    EXPECT_EQ(donor_snd_cpu()->bank_select, 7);
}

// The queue holds 16 requests. The log is then the $FF from init, ids 1 to 16 and the $FF of the
// update, 18 entries, with 17 missing.
TEST_F(DonorDriver, TheSeventeenthRequestIsDropped) {
    for (int i = 1; i <= 17; i++) donor_snd_queue((uint32_t)i);
    donor_snd_frame();
    donor_snd_frame();
    std::vector<uint8_t> log = driver_log();
    ASSERT_EQ(log.size(), 18u);
    EXPECT_EQ(log[16], 16);
    EXPECT_EQ(log[17], 0xFF);
}

TEST_F(DonorDriver, MutesTheGamesChannelsWhilePlaying) {
    donor_snd_queue(1);  // odd ids name both pulses
    donor_snd_frame();
    donor_snd_frame();
    EXPECT_EQ(donor_snd_mute_mask(), 3);
    EXPECT_EQ(apu_out.mute_mask, 3);
    // The second switch controls the muting: turning it off lifts the mask from the game's output
    // while the effect goes on, and turning it on restores the mask.
    donor_snd_set_enabled(true, false);
    EXPECT_EQ(apu_out.mute_mask, 0);
    donor_snd_set_enabled(true, true);
    EXPECT_EQ(apu_out.mute_mask, 3);
    int frames = 0;
    // The limit of 100 keeps an effect that fails to end from hanging the test.
    while (donor_snd_active() && frames < 100) {
        donor_snd_frame();
        frames++;
    }
    EXPECT_FALSE(donor_snd_active());
    EXPECT_EQ(frames, 31) << "the 30th frame silences (the first idle frame), the next ends it";
    EXPECT_EQ(apu_out.mute_mask, 0);
    int16_t samples[64] = {};
    donor_snd_mix(samples, 64);
    for (int16_t v : samples) EXPECT_EQ(v, 0) << "an inactive engine adds nothing";
}

TEST_F(DonorDriver, PlaysTheFixturesToneAtTheEnginesPitch) {
    donor_snd_queue(0);  // pulse 1 at period $FD
    donor_snd_frame();
    std::vector<int16_t> out;
    for (int f = 0; f < 16; f++) {
        donor_snd_frame();
        // Cleared for each frame because mixing adds to what the buffer holds.
        int16_t block[800] = {};
        donor_snd_mix(block, 800);
        out.insert(out.end(), block, block + 800);
    }
    // Peak of the DFT between 400 and 500 Hz in 0.05 Hz steps.
    double best = 0, best_f = 0;
    for (double f = 400; f <= 500; f += 0.05) {
        // c and sn hold the cosine and sine for the current sample. They are advanced by rotating
        // through one step, which saves two trigonometric calls per sample in a scan of about 2000
        // frequencies.
        double w = 2 * M_PI * f / (double)DONOR_SND_RATE, re = 0, im = 0, c = 1, sn = 0;
        const double cw = cos(w), sw = sin(w);
        for (size_t i = 0; i < out.size(); i++) {
            re += out[i] * c;
            im -= out[i] * sn;
            // Kept aside because the new sine still needs the old cosine.
            double next = c * cw - sn * sw;
            sn = sn * cw + c * sw;
            c = next;
        }
        double m = re * re + im * im;
        if (m > best) best = m, best_f = f;
    }
    // 19 timer steps per sample at 48000 Hz, 254 per duty step and 8 duty steps per wave give
    // about 448.8 Hz. The NTSC console would play about 440.4 Hz, which lies outside the 0.5%
    // tolerance.
    double expected = 19.0 * 48000.0 / (8.0 * (0xFD + 1));
    EXPECT_NEAR(best_f, expected, expected * 0.005);
}

TEST_F(DonorDriver, LongBlocksMixLikeFrameSizedOnes) {
    donor_snd_queue(0);
    donor_snd_frame();
    donor_snd_frame();
    std::vector<uint8_t> saved(sizeof(DonorSoundSnapshot));
    ASSERT_EQ(donor_snd_save(saved.data(), (int)saved.size()), (int)saved.size());
    // Starting at 100 instead of 0 makes the comparison cover adding to existing sound as well.
    std::vector<int16_t> whole(4096, 100), sliced(4096, 100);
    donor_snd_mix(whole.data(), 4096);
    // Has to be read before the load, which rewinds the envelope to the saved point.
    uint32_t decay_after = donor_snd_apu()->pulse[0].decay;
    ASSERT_TRUE(donor_snd_load(saved.data(), (int)saved.size()));
    // Five slices of 800 samples and a last one of 96. Equal output and equal decay show that the
    // clocks inside the mix do not depend on how the caller cuts its blocks.
    for (int at = 0; at < 4096; at += 800) donor_snd_mix(sliced.data() + at, std::min(800, 4096 - at));
    EXPECT_EQ(whole, sliced);
    EXPECT_EQ(donor_snd_apu()->pulse[0].decay, decay_after);
}

// ------------------------------------------------------------ private APU

double peak_level(DonorSoundApu* apu, int samples) {
    double peak = 0;
    // The peak starts at 0, so silence gives exactly 0.
    for (int i = 0; i < samples; i++) peak = std::max(peak, donor_snd_render(apu));
    return peak;
}

TEST(DonorApu, PulsePeriodSevenIsSilent) {
    for (uint8_t period : {7, 8}) {
        DonorSoundApu apu;
        donor_snd_apu_reset(&apu);
        // The channel has to be enabled first, since a length written while it is disabled is not
        // taken.
        donor_snd_apu_write(&apu, 0x4015, 0x01);
        // Duty 2 with halt and constant volume 15, so neither the envelope nor the length counter
        // can explain a silent result.
        donor_snd_apu_write(&apu, 0x4000, 0xBF);
        donor_snd_apu_write(&apu, 0x4002, period);
        donor_snd_apu_write(&apu, 0x4003, 0xF8);
        if (period == 7)
            EXPECT_EQ(peak_level(&apu, 200), 0.0);
        else
            EXPECT_GT(peak_level(&apu, 200), 0.1);
    }
}

TEST(DonorApu, NegateLowersPulseOneOneStepMore) {
    DonorSoundApu apu;
    donor_snd_apu_reset(&apu);
    donor_snd_apu_write(&apu, 0x4015, 0x03);
    for (uint16_t base : {0x4000, 0x4004}) {
        donor_snd_apu_write(&apu, base + 1, 0x89);  // enabled, period 0, negate, shift 1
        donor_snd_apu_write(&apu, base + 2, 0x00);
        donor_snd_apu_write(&apu, base + 3, 0x01);  // period $100
    }
    // The sweep moves on a half-frame clock. With shift 1 the change is $80: pulse 1 subtracts one
    // more and gets $100 - $80 - 1 = $7F, pulse 2 gets $80.
    donor_snd_frame_clock(&apu, true);
    EXPECT_EQ(apu.pulse[0].period, 0x7Fu);
    EXPECT_EQ(apu.pulse[1].period, 0x80u);
}

TEST(DonorApu, EnvelopeAndLengthClocks) {
    struct Case {
        const char* name;
        uint8_t reg0;    // $4000
        uint8_t reg3;    // $4003
        bool enabled;
        // The first quarter clock after a $4003 write loads decay with 15 and later ones count it
        // down. With divider 2 the next three clocks bring one step, so four clocks give 14.
        int quarters;    // quarter-frame clocks
        // Three of these make decay 15, 14, 13, while length 2 goes to 1, then 0, and stays there.
        // No case uses both kinds of clock.
        int halves;      // half-frame clocks (each also a quarter)
        uint32_t decay, length;
    } cases[] = {
        {"start sets 15", 0x02, 0x18, true, 1, 0, 15, 2},
        {"divider 2 counts three clocks", 0x02, 0x18, true, 4, 0, 14, 2},
        {"volume 0 steps every clock", 0x00, 0x18, true, 16, 0, 0, 2},
        {"decay stays at 0", 0x00, 0x18, true, 17, 0, 0, 2},
        {"loop wraps to 15", 0x20, 0x18, true, 17, 0, 15, 2},
        {"length counts halves", 0x00, 0x18, true, 0, 1, 15, 1},
        {"length stops at 0", 0x00, 0x18, true, 0, 3, 13, 0},
        {"halt keeps length", 0x20, 0x18, true, 0, 3, 13, 2},
        {"length index 1 is 254", 0x20, 0x08, true, 0, 0, 0, 254},
        {"disabled takes no length", 0x00, 0x18, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DonorSoundApu apu;
        donor_snd_apu_reset(&apu);
        donor_snd_apu_write(&apu, 0x4015, c.enabled ? 1 : 0);
        donor_snd_apu_write(&apu, 0x4000, c.reg0);
        donor_snd_apu_write(&apu, 0x4003, c.reg3);
        for (int i = 0; i < c.quarters; i++) donor_snd_frame_clock(&apu, false);
        for (int i = 0; i < c.halves; i++) donor_snd_frame_clock(&apu, true);
        EXPECT_EQ(apu.pulse[0].decay, c.decay);
        EXPECT_EQ(apu.pulse[0].length, c.length);
    }
    DonorSoundApu apu;
    donor_snd_apu_reset(&apu);
    donor_snd_apu_write(&apu, 0x4015, 0x0F);
    donor_snd_apu_write(&apu, 0x400F, 0x18);
    donor_snd_apu_write(&apu, 0x400B, 0x18);
    // Leaves pulse 2 alone enabled, so the lengths just loaded for triangle and noise must drop to
    // 0 without a clock.
    donor_snd_apu_write(&apu, 0x4015, 0x02);
    EXPECT_EQ(apu.noise.length, 0u) << "disabling clears the length";
    EXPECT_EQ(apu.triangle.length, 0u);
}

// ------------------------------------------------------------ section

TEST_F(DonorDriver, SectionChecks) {
    std::vector<uint8_t> good(sizeof(DonorSoundSnapshot));
    // A buffer one byte too small is refused with -1.
    EXPECT_EQ(donor_snd_save(good.data(), (int)good.size() - 1), -1);
    ASSERT_EQ(donor_snd_save(good.data(), (int)good.size()), 3584);
    EXPECT_EQ(memcmp(good.data(), "B4A1", 4), 0);
    EXPECT_TRUE(donor_snd_check(good.data(), 3584));
    EXPECT_FALSE(donor_snd_check(good.data(), 0)) << "an empty section while ready";
    EXPECT_FALSE(donor_snd_check(good.data(), 3583));
    typedef void (*Spoil)(DonorSoundSnapshot*);
    struct Case {
        const char* name;
        // Most of these spoil a field with the first value past its range, such as 64 for a bank
        // number of 0 to 63 or 2048 for an 11-bit period. NaN needs care in the check because it
        // compares false with everything.
        Spoil spoil;
    } cases[] = {
        {"NaN", [](DonorSoundSnapshot* s) { s->highpass = NAN; }},
        {"infinity", [](DonorSoundSnapshot* s) { s->previous = INFINITY; }},
        {"16.5", [](DonorSoundSnapshot* s) { s->highpass = -16.5; }},
        {"bank 64", [](DonorSoundSnapshot* s) { s->cpu.bank = 64; }},
        {"bank select 8", [](DonorSoundSnapshot* s) { s->cpu.bank_select = 8; }},
        {"log count 257", [](DonorSoundSnapshot* s) { s->cpu.log_count = 257; }},
        {"17 requests", [](DonorSoundSnapshot* s) { s->request_count = 17; }},
        {"magic", [](DonorSoundSnapshot* s) { s->magic[3] = '2'; }},
        {"engine switch", [](DonorSoundSnapshot* s) { s->engine_enabled = 0; }},
        {"idle 3", [](DonorSoundSnapshot* s) { s->idle = 3; }},
        {"mask 16", [](DonorSoundSnapshot* s) { s->mute_mask = 16; }},
        {"pulse duty 4", [](DonorSoundSnapshot* s) { s->pulse[1].duty = 4; }},
        {"pulse period 2048", [](DonorSoundSnapshot* s) { s->pulse[0].period = 2048; }},
        {"triangle step 32", [](DonorSoundSnapshot* s) { s->triangle.step = 32; }},
        {"noise timer 4069", [](DonorSoundSnapshot* s) { s->noise.timer = 4069; }},
        {"noise shift $8000", [](DonorSoundSnapshot* s) { s->noise.shift = 0x8000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy of the good section, so exactly one field is wrong when check and load
        // refuse it.
        DonorSoundSnapshot s;
        memcpy(&s, good.data(), sizeof s);
        c.spoil(&s);
        EXPECT_FALSE(donor_snd_check((const uint8_t*)&s, sizeof s));
        EXPECT_FALSE(donor_snd_load((const uint8_t*)&s, sizeof s));
    }
    // Round trip, and an empty section once the engine is not ready.
    donor_snd_queue(1);
    // Moves the engine away from the saved state, so that the comparison after the load proves
    // something.
    donor_snd_frame();
    donor_snd_frame();
    ASSERT_TRUE(donor_snd_load(good.data(), 3584));
    std::vector<uint8_t> again(3584);
    ASSERT_EQ(donor_snd_save(again.data(), 3584), 3584);
    EXPECT_EQ(good, again);
    // Without an image the rule turns round: the full section is refused and the empty one loads.
    bk4_donor_install_for_test(nullptr);
    donor_snd_init();
    EXPECT_FALSE(donor_snd_check(good.data(), 3584)) << "ready without a donor image";
    EXPECT_TRUE(donor_snd_load(nullptr, 0));

    donor_snd_register_section();
    EXPECT_EQ(cyc_state_section_load_fn("bk1.bk4.audio"), &donor_snd_load);
}

}  // namespace
