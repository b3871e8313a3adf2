// Public test ROMs for the APU, the DMA unit and the controller ports:
// $6000-protocol singles and the screen-text DMA and controller tests.
#include <gtest/gtest.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "machine/apu.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

// What the console's reset line does to the APU: $4015 is cleared, the frame
// counter is written again with its last mode, and the flags drop.
void apu_console_reset() {
    // Rebuilds the register value from its two stored bits: five_step goes to bit 7 and
    // irq_inhibit to bit 6, so both set gives 0xC0 and neither gives 0x00.
    uint8_t last_4017 = (uint8_t)(apu.five_step << 7 | apu.irq_inhibit << 6);
    apu_write(0x4015, 0x00);
    apu_write(0x4017, last_4017);
    // Cleared after both register writes, so the flags end at zero whatever those writes leave in
    // them.
    apu.frame_irq = apu.frame_irq_out = apu.frame_irq_clear = 0;
    apu.dmc_irq = 0;
}

struct Single {
    const char* path;
};

// GoogleTest finds this overload through the argument's namespace and prints the path instead of
// the struct's raw bytes, so it has to stay beside the type.
void PrintTo(const Single& s, std::ostream* os) { *os << s.path; }

class RomApu6000 : public ::testing::TestWithParam<Single> {};

TEST_P(RomApu6000, Passes) {
    REQUIRE_TESTROMS();
    // The hook is a global, so it is set just for this run and cleared before the checks;
    // otherwise a soft reset in a later test would run it too.
    romrun_soft_reset_hook = apu_console_reset;
    RomResult r = romrun_6000(testrom_path(GetParam().path), 3600);
    romrun_soft_reset_hook = nullptr;
    EXPECT_TRUE(r.finished) << "no result after " << r.frames << " frames\n" << r.text;
    // In the $6000 protocol a final status of 0 means passed; other values are failure codes, and
    // the text says what went wrong.
    EXPECT_EQ(r.status, 0) << r.text;
}

const Single kApuTest[] = {
    {"apu_test/rom_singles/1-len_ctr.nes"},        {"apu_test/rom_singles/2-len_table.nes"},
    {"apu_test/rom_singles/3-irq_flag.nes"},       {"apu_test/rom_singles/4-jitter.nes"},
    {"apu_test/rom_singles/5-len_timing.nes"},     {"apu_test/rom_singles/6-irq_flag_timing.nes"},
    {"apu_test/rom_singles/7-dmc_basics.nes"},     {"apu_test/rom_singles/8-dmc_rates.nes"},
};

const Single kApuReset[] = {
    {"apu_reset/4015_cleared.nes"},     {"apu_reset/4017_timing.nes"},
    {"apu_reset/4017_written.nes"},     {"apu_reset/irq_flag_cleared.nes"},
    {"apu_reset/len_ctrs_enabled.nes"}, {"apu_reset/works_immediately.nes"},
};




std::string name_of(const ::testing::TestParamInfo<Single>& info) { return romrun_test_name(info.param.path); }

INSTANTIATE_TEST_SUITE_P(ApuTest, RomApu6000, ::testing::ValuesIn(kApuTest), name_of);
INSTANTIATE_TEST_SUITE_P(ApuReset, RomApu6000, ::testing::ValuesIn(kApuReset), name_of);

// Screen-text ROMs: run until the last line reports, then return the screen.
std::string run_screen(const std::string& path, int max_frames, bool crc_only) {
    std::string err;
    // The error comes back as if it were screen text, so the caller's check fails and prints it.
    if (!romrun_load(path, &err)) return "load failed: " + err;
    std::string text;
    int stable = 0;
    for (int i = 0; i < max_frames; i++) {
        romrun_frame();
        std::string now = romrun_screen_text();
        if (now.find("Passed") != std::string::npos || now.find("Failed") != std::string::npos ||
            now.find("Error") != std::string::npos)
            return now;
        // Counts frames in a row with unchanged text; a change or an empty screen starts again at
        // 0.
        stable = (now == text && !now.empty()) ? stable + 1 : 0;
        text = now;
        // ROMs that print just a CRC give no closing word, so a screen that holds still counts as
        // finished: text first seen in frame 100 is returned in frame 161, when stable reaches 61.
        // ROMs that print a verdict don't end this way, since they may pause on an unchanged
        // screen.
        if (crc_only && stable > 60 && text.find_first_not_of(" \n") != std::string::npos) return text;
    }
    // Out of frames: the caller judges whatever was on the screen last.
    return text;
}

// The last non-empty line of a screen.
std::string last_line(const std::string& text) {
    std::string line, last;
    for (char c : text) {
        if (c == '\n') {
            // Lines of spaces alone are skipped, and a line is considered when its newline
            // arrives. Leading and trailing spaces stay in the result, so callers trim them before
            // comparing.
            if (line.find_first_not_of(' ') != std::string::npos) last = line;
            line.clear();
        } else {
            line += c;
        }
    }
    return last;
}

struct ScreenCase {
    const char* path;
    std::vector<std::string> crcs;  // empty: the ROM prints Passed itself
};

void PrintTo(const ScreenCase& s, std::ostream* os) { *os << s.path; }

class RomApuScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(RomApuScreen, Passes) {
    REQUIRE_TESTROMS();
    const ScreenCase& c = GetParam();
    // A case with CRCs lets the run end on a still screen; a case without them waits for a verdict
    // word.
    std::string text = run_screen(testrom_path(c.path), 1200, !c.crcs.empty());
    if (c.crcs.empty()) {
        EXPECT_NE(text.find("Passed"), std::string::npos) << text;
        return;
    }
    std::string last = last_line(text);
    while (!last.empty() && last.back() == ' ') last.pop_back();
    size_t b = last.find_first_not_of(' ');
    if (b != std::string::npos) last = last.substr(b);
    bool ok = false;
    // The whole trimmed line has to equal one of the listed CRCs; which one doesn't matter.
    for (const std::string& crc : c.crcs) ok |= last == crc;
    EXPECT_TRUE(ok) << "CRC line '" << last << "'\n" << text;
}

std::string screen_name(const ::testing::TestParamInfo<ScreenCase>& info) {
    std::string p = info.param.path;
    p = p.substr(0, p.rfind('.'));
    std::string out;
    // GoogleTest names allow just letters, digits and underscores, so
    // "read_joy3/thorough_test.nes" becomes "read_joy3_thorough_test". The cast matters because
    // isalnum is undefined for negative char values.
    for (char c : p) out += isalnum((unsigned char)c) ? c : '_';
    return out;
}

const ScreenCase kScreens[] = {
    {"dmc_dma_during_read4/dma_2007_read.nes", {"159A7A8F", "5E3DF9C4"}},
    {"dmc_dma_during_read4/dma_2007_write.nes", {}},
    {"dmc_dma_during_read4/dma_4016_read.nes", {}},
    {"dmc_dma_during_read4/double_2007_read.nes", {"85CFD627", "F018C287", "440EF923", "E52F41A5"}},
    {"dmc_dma_during_read4/read_write_2007.nes", {}},
    {"read_joy3/thorough_test.nes", {}},
};

INSTANTIATE_TEST_SUITE_P(DmaAndPads, RomApuScreen, ::testing::ValuesIn(kScreens), screen_name);

// The counting ROMs read the pads with DMC fetches running and print how
// many reads the DMA corrupted out of 1000: some must be, as on hardware.
TEST(RomApuPads, DmcCorruptsSomePadReads) {
    REQUIRE_TESTROMS();
    const struct {
        const char* path;
        const char* label;
    } cases[] = {{"read_joy3/count_errors.nes", "Conflicts: "}, {"read_joy3/count_errors_fast.nes", "Errors: "}};
    for (const auto& c : cases) {
        std::string err;
        ASSERT_TRUE(romrun_load(testrom_path(c.path), &err)) << err;
        std::string text;
        size_t at = std::string::npos;
        for (int f = 0; f < 1500 && at == std::string::npos; f++) {
            romrun_frame();
            text = romrun_screen_text();
            at = text.find(c.label);
        }
        ASSERT_NE(at, std::string::npos) << c.path << "\n" << text;
        int n = -1, total = 0;
        // Parsing starts right after the label, so "Conflicts: 12/1000" gives n = 12 and total =
        // 1000; both numbers must convert.
        ASSERT_EQ(sscanf(text.c_str() + at + strlen(c.label), "%d/%d", &n, &total), 2) << text;
        EXPECT_EQ(total, 1000);
        // Zero would mean that DMC fetches never disturbed a read, and 200 or more that they
        // disturb at least a fifth of them.
        EXPECT_GT(n, 0) << c.path;
        EXPECT_LT(n, 200) << c.path;
    }
}

// test_buttons asks for each button in turn; press what the last line names.
TEST(RomApuPads, TestButtonsFollowsPrompts) {
    REQUIRE_TESTROMS();
    std::string err;
    ASSERT_TRUE(romrun_load(testrom_path("read_joy3/test_buttons.nes"), &err)) << err;
    // The order is that of the pad bits: index i maps to 0x80 >> i, so A is 0x80, Start 0x10 and
    // Right 0x01.
    static const char* names[8] = {"A", "B", "Select", "Start", "Up", "Down", "Left", "Right"};
    std::string text;
    for (int f = 0; f < 1500; f++) {
        romrun_frame();
        text = romrun_screen_text();
        std::string last = last_line(text);
        size_t b = last.find_first_not_of(' ');
        last = b == std::string::npos ? "" : last.substr(b);
        if (last == "Passed" || last == "Failed") break;
        uint8_t pad = 0;
        // Pressed for 20 frames, released for 20: frames 0 to 19 may press, 20 to 39 send 0. The
        // button is thus let go between presses, even when the prompt stays the same.
        if ((f / 20) % 2 == 0)
            for (int i = 0; i < 8; i++)
                if (last == names[i]) pad = (uint8_t)(0x80 >> i);
        // Set after the frame has run, so the press answers the prompt just read and takes effect
        // from the next frame.
        mach_set_pad(0, pad);
    }
    // The loop can end with a button still held, and the pad state belongs to the machine, not to
    // this test.
    mach_set_pad(0, 0);
    EXPECT_EQ(last_line(text).find("Passed") != std::string::npos, true) << text;
}

}  // namespace
