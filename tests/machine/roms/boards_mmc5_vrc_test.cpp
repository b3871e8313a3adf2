// Public test ROMs on MMC5 and VRC boards: golden pictures of the MMC5 and
// VRC2 CHR-banking programs, and the expansion-audio level ROMs (VRC6, MMC5,
// VRC7) measured against the APU square they play first.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "platform/png.h"
#include "support/audio_run.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

uint64_t frame_hash() {
    uint64_t h = 1469598103934665603ull;
    for (uint16_t px : ppu_frame) h = (h ^ px) * 1099511628211ull;
    return h;
}

struct Golden {
    const char* rom;
    int frames;
    const char* png_env;  // set to a path to write the picture for inspection
    uint64_t hash;
};

class RomBoardPicture : public ::testing::TestWithParam<Golden> {};

// Golden pictures, each checked by eye when it was recorded.
TEST_P(RomBoardPicture, MatchesGolden) {
    REQUIRE_TESTROMS();
    const Golden& g = GetParam();
    std::string err;
    ASSERT_TRUE(romrun_load(testrom_path(g.rom), &err)) << err;
    romrun_frames(g.frames);
    if (const char* out = getenv(g.png_env)) cyc_png_write(out, mach_frame_rgba(), 256, 240);
    EXPECT_EQ(frame_hash(), g.hash) << std::hex << g.rom << " frame hash " << frame_hash();
}

const Golden kPictures[] = {
    // Register readout: sprite banks 0-7 from set A, background 8-B from set
    // B (8x16 sprites), $2007 data through the last-written set B.
    {"mmc5test_v2/mmc5test.nes", 120, "CYC_MMC5TEST_PNG", 0x53c1b2d22b731d3aull},
    // Shows the number of the 1 KB CHR bank it selects, one more every ~17
    // frames: "006" after 120 frames (the board drops CHR bit 0).
    {"m22chrbankingtest/0-127.nes", 120, "CYC_M22_PNG", 0x3be72b3210b6b373ull},
};

INSTANTIATE_TEST_SUITE_P(Boards, RomBoardPicture, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<Golden>& info) {
                             return romrun_test_name(info.param.rom);
                         });

}  // namespace

namespace {

class RomBoardAudioLevel : public ::testing::TestWithParam<const char*> {};

// The level ROMs buzz twice, then play a 440 Hz APU square at full volume
// and the expansion square at full volume, two seconds each: both must come
// out at the same level and pitch.
TEST_P(RomBoardAudioLevel, ExpansionSquareMatchesApuSquare) {
    REQUIRE_TESTROMS();
    const AudioRun r = audio_run(testrom_path(GetParam()), 680, 0);
    ASSERT_FALSE(r.frames.empty());
    const std::vector<Tone> tones = find_tones(r.samples, 48000, 12);
    ASSERT_GE(tones.size(), 2u) << GetParam();
    EXPECT_NEAR(tones[1].rms / tones[0].rms, 1.0, 0.02) << GetParam() << " APU " << tones[0].rms << " board "
                                                        << tones[1].rms;
    EXPECT_NEAR(tones[0].hz, 440, 2);
    EXPECT_NEAR(tones[1].hz, 440, 2);
}

INSTANTIATE_TEST_SUITE_P(Boards, RomBoardAudioLevel,
                         ::testing::Values("nes-audio-tests/db_vrc6a.nes", "nes-audio-tests/db_vrc6b.nes",
                                           "nes-audio-tests/db_mmc5.nes"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return romrun_test_name(info.param);
                         });

// db_vrc7 plays the APU square, then a VRC7 pseudo-square (2:1 modulator,
// full feedback) at full volume: same pitch; its level is recorded (no
// reference ratio is known) and must be of the same order.
TEST(RomBoardAudioLevelVrc7, FmSquareHasApuPitchAndComparableLevel) {
    REQUIRE_TESTROMS();
    const AudioRun r = audio_run(testrom_path("nes-audio-tests/db_vrc7.nes"), 680, 0);
    ASSERT_FALSE(r.frames.empty());
    const std::vector<Tone> tones = find_tones(r.samples, 48000, 12);
    ASSERT_GE(tones.size(), 2u);
    EXPECT_NEAR(tones[0].hz, 440, 2);
    EXPECT_NEAR(tones[1].hz, 440, 3);
    const double ratio = tones[1].rms / tones[0].rms;
    RecordProperty("vrc7_to_apu_level", std::to_string(ratio));
    EXPECT_GT(ratio, 0.25);
    EXPECT_LT(ratio, 4.0);
}

}  // namespace
