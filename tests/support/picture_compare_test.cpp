// The tolerant picture comparison on a real golden shot: the drift two
// machines' renderers show passes, a planted fault of each kind fails.
#include "support/fixtures.h"
#include "support/picture_compare.h"
#include "support/temp_folder.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

const std::string kGolden = CYC_SOURCE_DIR "/tests/golden/pictures/home.png";

uint8_t* at(Picture& p, int x, int y) { return &p.rgb[((size_t)y * p.width + x) * 3]; }

void fill(Picture& p, int x0, int y0, int x1, int y1, const uint8_t rgb[3]) {
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) std::copy(rgb, rgb + 3, at(p, x, y));
}

// Moves the rectangle by (dx, dy), filling where it was with the colour at
// its top-left corner outside it.
void shift(Picture& p, int x0, int y0, int x1, int y1, int dx, int dy) {
    Picture copy = p;
    uint8_t bg[3];
    std::copy(at(copy, x0 - 1, y0 - 1), at(copy, x0 - 1, y0 - 1) + 3, bg);
    fill(p, x0, y0, x1, y1, bg);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) std::copy(at(copy, x, y), at(copy, x, y) + 3, at(p, x + dx, y + dy));
}

struct Case {
    const char* what;
    std::function<void(Picture&)> plant;
    bool passes;
};

}  // namespace

TEST(PictureCompare, DriftPassesAndPlantedFaultsFail) {
    Picture golden;
    ASSERT_TRUE(picture_load(kGolden, &golden)) << kGolden;
    ASSERT_EQ(golden.width, 1100);
    const uint8_t panel[3] = {32, 35, 39};
    const Case cases[] = {
        {"identical", [](Picture&) {}, true},
        // What another machine's renderer does: a thin line one row lower,
        // blends a few levels off, and edges of a blend moved by two rows.
        {"anti-aliasing drift",
         [](Picture& p) {
             for (int x = 24; x < 1076; x++) std::copy(at(p, x, 101), at(p, x, 101) + 3, at(p, x, 102));
             for (int y = 0; y < p.height; y += 7)
                 for (int x = y % 13; x < p.width; x += 13)
                     for (int c = 0; c < 3; c++) at(p, x, y)[c] = (uint8_t)std::min(255, at(p, x, y)[c] + 20);
             for (int x = 870; x < 1070; x++) std::copy(at(p, x, 797), at(p, x, 797) + 3, at(p, x, 795));
         },
         true},
        // The Settings button three pixels to the left.
        {"shifted widget", [](Picture& p) { shift(p, 964, 28, 1078, 66, -3, 0); }, false},
        // "No ROM loaded" under the cartridge picture not drawn.
        {"missing text", [&](Picture& p) { fill(p, 155, 548, 292, 568, panel); }, false},
        // The PLAY button's red turned orange.
        {"wrong colour",
         [](Picture& p) {
             for (int y = 800; y < 836; y++)
                 for (int x = 880; x < 1060; x++) at(p, x, y)[1] = (uint8_t)std::min(255, at(p, x, y)[1] + 60);
         },
         false},
    };
    TempFolder tmp("picture_compare");
    setenv("CYC_PICTURE_FAILURES", tmp.path().c_str(), 1);
    for (const Case& c : cases) {
        Picture actual = golden;
        c.plant(actual);
        PictureDiff d = picture_diff(golden, actual);
        EXPECT_EQ(picture_within(d), c.passes) << c.what << ": " << d.unmatched << " unmatched";
        std::string failure = picture_check("planted", kGolden, actual);
        EXPECT_EQ(failure.empty(), c.passes) << c.what << ": " << failure;
        if (!c.passes) {
            // The failure names the pictures it kept, and they decode.
            Picture kept, diff;
            EXPECT_NE(failure.find(tmp.path() + "/planted.actual.png"), std::string::npos) << failure;
            EXPECT_TRUE(picture_load(tmp.path() + "/planted.actual.png", &kept)) << c.what;
            EXPECT_TRUE(picture_load(tmp.path() + "/planted.diff.png", &diff)) << c.what;
            EXPECT_EQ(kept.rgb, actual.rgb) << c.what;
        }
    }
    unsetenv("CYC_PICTURE_FAILURES");
}

TEST(PictureCompare, SizeAndMissingGoldenAreFailures) {
    Picture golden;
    ASSERT_TRUE(picture_load(kGolden, &golden));
    TempFolder tmp("picture_compare");
    setenv("CYC_PICTURE_FAILURES", tmp.path().c_str(), 1);
    Picture cropped = picture_crop(golden, 0, 0, 1100, 879);
    EXPECT_FALSE(picture_within(picture_diff(golden, cropped)));
    EXPECT_NE(picture_check("cropped", kGolden, cropped).find("size 1100x879, golden 1100x880"), std::string::npos);
    std::string none = picture_check("none", tmp.path() + "/absent.png", golden);
    EXPECT_NE(none.find("has no golden picture"), std::string::npos) << none;
    EXPECT_FALSE(std::filesystem::exists(tmp.path() + "/absent.png")) << "a missing golden is never made up";
    unsetenv("CYC_PICTURE_FAILURES");
}
