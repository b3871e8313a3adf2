// The wide frame composer on the bench: the background beyond the stock
// picture against the bench's own stock frames, sprites in the wide
// picture, one sprite's drawing rules, the stock-width path and one golden
// frame.
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "game/online.h"
#include "game/widescreen/state.h"
#include "machine/machine.h"
#include "platform/png.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

const int W = 864;

class Compose : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cyc_hooks_bind()); }
    void TearDown() override {
        bk1_ws_set_enabled(false);
        bk1_ws_start(nullptr);
        cyc_present_reset();
    }
};

void camera(int x) { bench_poke({{0x001A, (uint8_t)x}, {0x001B, (uint8_t)(x >> 8)}}); }

// Widescreen at 864 on an empty room (no objects, no status display),
// camera at x, the frames run until the picture shows it.
void empty_room(bool native, int x) {
    std::string err;
    ASSERT_TRUE(bench_load(native, &err)) << err;
    bk1_ws_start(nullptr);
    ASSERT_TRUE(bk1_ws_parse_option(nullptr, "--widescreen", "16:9"));
    cyc_present_set_width(W);
    bench_frames(4);
    for (int slot = 0; slot < 32; slot++) bench_object(slot, 0, 248, 0);
    bench_object(0, 300, 160, 1);  // the player, on the stock picture
    bench_poke({{0x00BB, 0x80}, {0x003E, 1}});  // no status display, no spawning
    camera(x);
    bench_frames(3);
}

std::vector<uint32_t> stock_frame() {
    const uint32_t* p = mach_frame_rgba();
    return std::vector<uint32_t>(p, p + 256 * 240);
}

std::vector<uint32_t> compose(int* composed = nullptr) {
    std::vector<uint32_t> out(W * 240, 0xFF000000u);
    std::vector<uint32_t> stock = stock_frame();
    int c = bk1_ws_present(out.data(), W, 240, (W - 256) / 2, stock.data(), nullptr);
    if (composed) *composed = c;
    return out;
}

// Output columns (of the 240 lines) where a and b differ: [first, last], or {-1, -1}.
std::pair<int, int> differing_columns(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int first = -1, last = -1;
    for (int line = 0; line < 240; line++)
        for (int x = 0; x < W; x++)
            if (a[line * W + x] != b[line * W + x]) {
                if (first < 0 || x < first) first = x;
                if (x > last) last = x;
            }
    return {first, last};
}

}  // namespace

// Each column beyond the stock picture equals, pixel for pixel, the stock
// frame the bench shows with its camera moved to that world x.
TEST_F(Compose, BackgroundBeyondTheStockPictureMatchesTheBench) {
    BENCH_BOTH_WAYS([](bool native) {
        empty_room(native, 256);
        int composed = 0;
        std::vector<uint32_t> out = compose(&composed);
        ASSERT_EQ(composed, 1);
        ASSERT_EQ(bk1_ws_state().compose_camera, 256);  // the strip starts at 0: the picture at column 256
        struct View {
            int camera;
        } views[] = {{0}, {512}, {608}};
        int compared = 0;
        for (const View& v : views) {
            ASSERT_TRUE(bk1_ws_prepare_scroll(v.camera));
            bench_frames(2);
            std::vector<uint32_t> shown = stock_frame();
            for (int line = 0; line < 240; line++)
                for (int x = 8; x < 256; x++) {  // the bench blanks the left 8 pixels
                    int wx = v.camera + x;
                    if (wx >= 256 && wx < 512) continue;  // the stock picture itself
                    ASSERT_EQ(out[line * W + wx], shown[line * 256 + x]) << "world " << wx << " line " << line;
                    compared++;
                }
        }
        EXPECT_EQ(compared, 240 * 3 * 248);
    });
}

TEST_F(Compose, SpritesWhereTheWiderScreenShowsThem) {
    BENCH_BOTH_WAYS([](bool native) {
        empty_room(native, 256);
        std::vector<uint32_t> empty = compose();
        // An enemy 300 pixels right of the camera.
        bench_object(20, 556, 100, 3);
        bench_frames(2);
        int x = bk1_ws_object_x(20);
        std::vector<uint32_t> with_enemy = compose();
        std::pair<int, int> d = differing_columns(empty, with_enemy);
        EXPECT_GE(d.first, x - 1);  // the picture is of the last finished build, one step back
        EXPECT_LT(d.second, x - 1 + 32);
        EXPECT_GE(d.first, 512);  // beyond the stock picture
        // A sprite the NES shows wrapped: erased from the stock picture,
        // drawn at its true x.
        bench_object(20, 0, 248, 0);
        bench_object(3, 250, 120, 1);  // two sprites at screen x -4 and 4 once drawn
        bench_frames(2);
        int wx = bk1_ws_object_x(3) - 1;  // as the last finished build drew it
        ASSERT_EQ(wx, 251);
        std::vector<uint32_t> wrapped = compose();
        EXPECT_GE(bk1_ws_state().wrapped_count, 1u);
        for (int line = 0; line < 240; line++)
            for (int ox = 256 + 248; ox < 512; ox++)  // the stock picture's right edge shows the background
                ASSERT_EQ(wrapped[line * W + ox], empty[line * W + ox]) << ox << "," << line;
        d = differing_columns(empty, wrapped);
        EXPECT_EQ(d.first, wx);  // drawn at its world x (the picture starts at world 0)
        EXPECT_LT(d.second, wx + 16);
        // The status display moves to the left edge of the wide picture.
        bench_object(3, 0, 248, 0);
        bench_poke({{0x00BB, 0}});
        bench_frames(2);
        std::vector<uint32_t> hud = compose();
        EXPECT_EQ(bk1_ws_state().hud_count, 3u);
        d = differing_columns(empty, hud);
        EXPECT_EQ(d.first, 0);   // the part at x 16
        EXPECT_LT(d.second, 32);  // the part at x 40 ends at 24 + 8
    });
}

TEST_F(Compose, OneSpritesDrawingRules) {
    empty_room(true, 256);
    std::vector<uint32_t> base = compose();
    auto draw = [&](int x, int top, int tile, int attributes, bool force) {
        std::vector<uint32_t> out = base;
        bk1_ws_draw_sprite(out.data(), W, 256, x, top, tile, attributes, force);
        return out;
    };
    auto pixel = [](const std::vector<uint32_t>& v, int x, int y) { return v[y * W + x]; };
    const int x = 40, top = 60, tile = 9;
    std::vector<uint32_t> plain = draw(x, top, tile, 0, false);
    ASSERT_NE(differing_columns(base, plain).first, -1);
    std::vector<uint32_t> flip_h = draw(x, top, tile, 0x40, false), flip_v = draw(x, top, tile, 0x80, false),
                          flip_both = draw(x, top, tile, 0xC0, false);
    // A flipped sprite's pixel is the plain one's mirror image, where that one is opaque.
    auto mirrored = [&](const std::vector<uint32_t>& flipped, bool h, bool v) {
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++) {
                int sc = h ? 7 - c : c, sr = v ? 7 - r : r;
                bool opaque = pixel(plain, x + sc, top + sr) != pixel(base, x + sc, top + sr);
                uint32_t want = opaque ? pixel(plain, x + sc, top + sr) : pixel(base, x + c, top + r);
                EXPECT_EQ(pixel(flipped, x + c, top + r), want) << h << v << " " << c << "," << r;
            }
    };
    mirrored(flip_h, true, false);
    mirrored(flip_v, false, true);
    mirrored(flip_both, true, true);
    // Behind the background: left out over opaque background pixels only.
    std::vector<uint32_t> behind = draw(x, top, tile, 0x20, false);
    int kept = 0, drawn = 0;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            if (pixel(plain, x + c, top + r) == pixel(base, x + c, top + r)) continue;  // transparent
            bool opaque = pixel(base, x + c, top + r) != cyc_present_palette_rgb(0);
            uint32_t want = opaque ? pixel(base, x + c, top + r) : pixel(plain, x + c, top + r);
            EXPECT_EQ(pixel(behind, x + c, top + r), want) << c << "," << r;
            (opaque ? kept : drawn)++;
        }
    EXPECT_GT(kept, 0);
    EXPECT_GT(drawn, 0);
    // Inside the stock picture nothing is drawn unless forced.
    EXPECT_EQ(differing_columns(base, draw(300, top, tile, 0, false)).first, -1);
    EXPECT_NE(differing_columns(base, draw(300, top, tile, 0, true)).first, -1);
    // Off the picture, below line 239: nothing.
    EXPECT_EQ(differing_columns(base, draw(-8, top, tile, 0, true)).first, -1);
    EXPECT_EQ(differing_columns(base, draw(x, 240, tile, 0, true)).first, -1);
    // 8 x 16: the even tile on top, the odd one below.
    bench_poke({{0x00FF, 0x20}});
    bench_frames(2);
    base = compose();
    std::vector<uint32_t> tall = draw(x, top, 8, 0, false);
    bench_poke({{0x00FF, 0x00}});
    bench_frames(2);
    base = compose();
    std::vector<uint32_t> upper = draw(x, top, 8, 0, false), lower = draw(x, top + 8, 9, 0, false);
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 8; c++)
            EXPECT_EQ(pixel(tall, x + c, top + r), pixel(r < 8 ? upper : lower, x + c, top + r)) << c << "," << r;
    // Lines that hide sprites.
    bench_poke({{0x00FE, 0x08}});
    bench_frames(2);
    base = compose();
    EXPECT_EQ(differing_columns(base, draw(x, top, tile, 0, true)).first, -1);
}

TEST_F(Compose, StockWidthPathComposesNothing) {
    BENCH_BOTH_WAYS([](bool native) {
        struct Case {
            const char* label;
            std::vector<BenchPoke> pokes;
        } cases[] = {
            {"line 80 hides the background", {{0x00FE, 0x10}}},
            {"not the gameplay bank", {{0x0042, 6}}},
            {"vertical scroll: no wide scene", {{0x001E, 1}}},
            {"camera off the strip", {{0x001B, 7}}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            empty_room(native, 256);
            int composed = -1;
            compose(&composed);
            EXPECT_EQ(composed, 1);
            bench_poke(c.pokes);
            bench_frames(2);
            compose(&composed);
            EXPECT_EQ(composed, 0);
        }
    });
}

TEST_F(Compose, GoldenWideFrame) {
    uint32_t crcs[2] = {};
    int k = 0;
    BENCH_BOTH_WAYS([&](bool native) {
        empty_room(native, 200);
        bench_poke({{0x00BB, 0}});
        bench_object(0, 300, 160, 1);
        bench_object(2, 120, 90, 6);
        bench_object(20, 700, 120, 12);
        bench_object(21, 196, 60, 3);  // wrapped at the left edge
        bench_frames(3);
        std::vector<uint32_t> out = compose();
        crcs[k++] = bench_pixels_crc32(out);
        const uint32_t golden = 0xEE6718BBu;  // checked by eye
        if (crcs[k - 1] != golden) {
            std::string path = std::string(CYC_BINARY_DIR) + "/compose_golden_" + (native ? "native" : "interp") + ".png";
            cyc_png_write(path.c_str(), out.data(), W, 240);
            ADD_FAILURE() << "CRC-32 " << std::hex << crcs[k - 1] << ", picture written to " << path;
        }
    });
    EXPECT_EQ(crcs[0], crcs[1]);
}
