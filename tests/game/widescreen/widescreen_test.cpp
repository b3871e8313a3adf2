// Widescreen on the bench: settings and aspect texts, the hook-plugin
// switches, the packets section, the background section at start-up, the
// level map against the generator's expectation file, the wide window, the
// frame pipeline and the enemy rules.
#include "game/widescreen/state.h"
#include "game/character/rook.h"
#include "game/coop/coop.h"
#include "game/coop/weapon_gfx.h"
#include "game/online.h"
#include "game/weapons.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "engine/state.h"
#include "machine/ppu.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// Widescreen, co-op, quick weapons and Ironrook are process-wide switches, so the fixture resets
// them before and after a test. Without the reset in TearDown, a test that ends with a session or
// a plugin switched on would change the result of the next one.
class Widescreen : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        ASSERT_TRUE(cyc_hooks_bind());
    }
    void TearDown() override { reset(); }
    static void reset() {
        // The session flag has to go first: while a session is set, the widescreen options are
        // refused, so the parse_option call further down would leave the enemy mode of the
        // previous test in place.
        bk1_net_set_session_for_test(false, false, 256);
        bk1_coop_set_for_test(false, false, 0);
        bk1_weapons_set_enabled(false);
        bk1_rook_set_settings(0, 0, 0);
        bk1_ws_set_enabled(false);
        bk1_ws_parse_option(nullptr, "--widescreen-enemies", "viewport");
        bk1_ws_start(nullptr);
        cyc_present_reset();
    }
};

// Loads the bench, switches widescreen on at 864 wide and runs into stage 1.
void wide_bench(bool native, const char* enemies = "viewport") {
    std::string err;
    ASSERT_TRUE(bench_load(native, &err)) << err;
    bk1_ws_start(nullptr);
    ASSERT_TRUE(bk1_ws_parse_option(nullptr, "--widescreen", "16:9"));
    ASSERT_TRUE(bk1_ws_parse_option(nullptr, "--widescreen-enemies", enemies));
    // The width is given directly here. The assertion after the frames shows that neither the
    // aspect option nor the running game changed it, which matters because the window positions
    // expected by the tests are worked out for 864.
    cyc_present_set_width(864);
    bench_frames(4);  // the stage runs and the caches are taken
    ASSERT_EQ(cyc_present_width(), 864);
}

// Runs a frame and stops once its OAM transfer has published the build.
void frame_published() {
    bench_frames(1);
    // The stop lies in the middle of a frame. At that point the finished packets are in the
    // block's last table with last_count, and count is back at 0 for the next build, so tests that
    // use this helper read last and not packets.
    ASSERT_TRUE(bench_run_to_site(0xD4C3, 1));
}

// World x is split over two zero-page bytes, low byte first: 600 is 0x258, so $001A gets 0x58 and
// $001B gets 2. The poke alone moves nothing on screen; the PPU scroll follows when a frame runs.
void camera(int x) { bench_poke({{0x001A, (uint8_t)x}, {0x001B, (uint8_t)(x >> 8)}}); }

// Object in slot at world x, y, of a kind.
void clear_objects() {
    // A y of 248 marks an empty slot; the tests take any value of 248 or more at $0600 + slot as
    // free.
    for (int slot = 0; slot < 32; slot++) bench_object(slot, 0, 248, 0);
}

// Holds the generator's expectations, keyed by stage number, in the form in which the comparisons
// look them up. The tests use at(), so a stage that the file lacks throws instead of comparing
// against an empty list.
struct Expect {
    struct Point {
        // A negative tile means that the map must give no tile at this point. The class is
        // compared in that case too.
        int x, y, tile, palette, cls;
    };
    std::map<int, std::vector<Point>> points;         // by stage
    // Entries 0 and 1 are metatile numbers used by the override records, entry 2 is the screen on
    // which entry 0 applies, and entries 3 to 6 are the four block classes.
    std::map<int, std::vector<int>> tables;           // ce31 ce3d ce49 c0..c3
    // The inner key is the metatile number. Its five values are four block numbers, column by
    // column, and then the attribute byte with the palettes.
    std::map<int, std::map<int, std::vector<int>>> metatiles;  // b0..b3 attr
    std::map<int, std::vector<std::vector<int>>> records;      // screen x y type
};

// Reads the expectation file on the first call and returns the same object afterwards. A line is a
// kind letter, a stage and then numbers, and the letter decides which map receives them. The
// loaded flag is set before the file is opened, so a file that cannot be read is not tried again
// and leaves the maps empty.
const Expect& expect() {
    static Expect e;
    static bool loaded = false;
    if (loaded) return e;
    loaded = true;
    std::ifstream f(BENCH_MAP_EXPECT);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        char kind;
        int stage;
        in >> kind >> stage;
        std::vector<int> v;
        for (int n; in >> n;) v.push_back(n);
        if (kind == 'P') e.points[stage].push_back({v[0], v[1], v[2], v[3], v[4]});
        if (kind == 'T') e.tables[stage] = v;
        // The first number is the metatile's key, so it is cut off and the block numbers start at
        // index 0.
        if (kind == 'M') e.metatiles[stage][v[0]] = std::vector<int>(v.begin() + 1, v.end());
        if (kind == 'R') e.records[stage].push_back(std::vector<int>(v.begin() + 1, v.end()));
    }
    return e;
}

// Tile and palette that metatile m gives at (x, y).
void metatile_tile(int stage, int m, int x, int y, int* tile, int* palette) {
    // Works out the answer independently of the map code under test, from the generator's metatile
    // data alone. Blocks and the tiles inside them both run down a column first. At x 24, y 8 the
    // block is mt[2], the upper right one, and the tile is block * 4 + 2 + 1. The palette is two
    // bits of the attribute byte, here shifted right by 2.
    const std::vector<int>& mt = expect().metatiles.at(stage).at(m);
    int block = mt[((x / 16) & 1) * 2 + ((y / 16) & 1)];
    *tile = (block * 4 + ((x / 8) & 1) * 2 + ((y / 8) & 1)) & 0xFF;
    *palette = (mt[4] >> (((x / 16) & 1) * 2 + ((y / 16) & 1) * 4)) & 3;
}

// Checks whether a tile exists, its number and palette, and the block class for every expected
// point of one stage. The stage in $0031 must already be the one asked for, since the map
// functions take no stage argument.
void compare_stage(int stage) {
    int mismatches = 0;
    for (const Expect::Point& p : expect().points.at(stage)) {
        int tile = -1, palette = -1;
        bool ok = bk1_ws_map_tile(p.x, p.y, &tile, &palette);
        int cls = bk1_ws_block_class(p.x, p.y);
        // Tile and palette count only where the map gave a tile; where both sides say there is
        // none, the two variables still hold -1 and must not be compared.
        if (ok != (p.tile >= 0) || (ok && (tile != p.tile || palette != p.palette)) || cls != p.cls) {
            // Only the first five mismatches are printed, so that a wrong decode does not flood
            // the log. The counter still takes in all of them for the final check.
            if (mismatches++ < 5)
                ADD_FAILURE() << "stage " << stage << " (" << p.x << "," << p.y << "): " << ok << " " << tile << " "
                              << palette << " " << cls << " expected " << p.tile << " " << p.palette << " " << p.cls;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Takes the block through the save function, which makes the result a copy that later frames do
// not alter. Reading it straight into the struct relies on the section having exactly the struct's
// layout, and the size check guards the length.
WsPacketBlock saved_block() {
    WsPacketBlock b;
    EXPECT_EQ(bk1_ws_packets_save(reinterpret_cast<uint8_t*>(&b), sizeof b), (int)sizeof b);
    return b;
}

// A name that is not registered gives false, the same as a plugin that is switched off. The switch
// table therefore also needs rows in which each name is expected to be on.
bool plugin_enabled(const char* name) {
    for (int i = 0; i < cyc_hook_plugin_count(); i++) {
        const char* n;
        uint32_t enabled;
        if (cyc_hook_plugin_info(i, &n, nullptr, &enabled, nullptr) && strcmp(n, name) == 0) return enabled;
    }
    return false;
}

}  // namespace

TEST_F(Widescreen, AspectTextsAndOptions) {
    struct Case {
        const char* text;
        bool parsed;
        int mode;
    } cases[] = {
        {"16x9", true, 1},  {"16-9", true, 1},     {"16_9", true, 1}, {"21:9", true, 2},
        {"32X9", true, 3},  {"FIT", true, 4},      {"adaptive", true, 4}, {"Auto", true, 4},
        {"stock", true, 0}, {"4:3", true, 0},      {"off", true, 0},  {"0", true, 0},
        {"16:10", false, 0}, {"", false, 0},       {"adaptiveadaptiv", false, 0},
        {"autoautoautoauto", false, 0},  // 16 characters: the first 15 are taken
    };
    for (const Case& c : cases) {
        // 77 is no valid mode, so it shows whether a refused text left the caller's variable
        // alone.
        int mode = 77;
        EXPECT_EQ(bk1_ws_parse_aspect(c.text, &mode), c.parsed) << c.text;
        EXPECT_EQ(mode, c.parsed ? c.mode : 77) << c.text;
    }
    const GameModule* m = bk1_ws_module();
    EXPECT_TRUE(m->parse_option(nullptr, "--widescreen", "21-9"));
    EXPECT_TRUE(bk1_ws_enabled());
    EXPECT_EQ(bk1_ws_aspect(), 2);
    EXPECT_EQ(bk1_ws_effective_aspect(), 2);
    EXPECT_EQ(cyc_present_mode(), 2);
    // The aspect parser takes stock as mode 0, but the option refuses it and wants off for that.
    // After both refusals the aspect is still 2 from the accepted 21-9.
    EXPECT_FALSE(m->parse_option(nullptr, "--widescreen", "stock"));
    EXPECT_FALSE(m->parse_option(nullptr, "--widescreen", "wide"));
    EXPECT_EQ(bk1_ws_aspect(), 2);
    EXPECT_TRUE(m->parse_option(nullptr, "--widescreen", "off"));
    EXPECT_FALSE(bk1_ws_enabled());
    EXPECT_EQ(bk1_ws_effective_aspect(), 0);
    EXPECT_EQ(cyc_present_mode(), 0);
    EXPECT_TRUE(m->parse_option(nullptr, "--widescreen-enemies", "classic"));
    EXPECT_FALSE(bk1_ws_viewport_enemies());
    // The enemy option is case-sensitive, unlike the aspect texts, and a refused value keeps the
    // classic mode chosen before.
    EXPECT_FALSE(m->parse_option(nullptr, "--widescreen-enemies", "Viewport"));
    EXPECT_FALSE(bk1_ws_viewport_enemies());
    EXPECT_FALSE(m->parse_option(nullptr, "--widescreen-report", "/nonexistent-dir/r.jsonl"));
    // During a session both options are refused, whatever their value. The flag stays set when the
    // test ends and is cleared by the fixture's reset.
    bk1_net_set_session_for_test(true, false, 512);
    EXPECT_FALSE(m->parse_option(nullptr, "--widescreen", "16:9"));
    EXPECT_FALSE(m->parse_option(nullptr, "--widescreen-enemies", "viewport"));
    EXPECT_FALSE(bk1_ws_enabled());
}

// The expected strings behave like a union of needs. Quick weapons alone use build and dma0,
// Ironrook uses draw, emit, build and dma0, and widescreen or co-op uses all seven. Weapons with
// Ironrook, 0010001 joined with 1110001, therefore gives 1110001.
TEST_F(Widescreen, HookPluginSwitches) {
    const char* ws_names[] = {"bk1.widescreen.draw", "bk1.widescreen.emit", "bk1.widescreen.build",
                              "bk1.widescreen.cull", "bk1.widescreen.minor_cull", "bk1.widescreen.spawn",
                              "bk1.widescreen.dma0"};
    const char* coop_names[] = {"bk1.coop.spawn-candidate", "bk1.coop.view-hud", "bk1.coop.hud-done"};
    // Rows: widescreen, co-op, Ironrook requested, quick weapons; then the
    // seven widescreen plugins, the three co-op plugins and the layer.
    struct Row {
        bool ws, coop, rook, weapons;
        // Character i belongs to ws_names[i], so the order of the names and of the digits must
        // change together.
        const char* ws_on;  // draw emit build cull minor spawn dma0
        bool coop_on, pipeline;
    } rows[] = {
        {false, false, false, false, "0000000", false, false},
        {true, false, false, false, "1111111", false, false},
        {false, true, false, false, "1111111", true, true},
        {false, false, true, false, "1110001", false, true},
        {false, false, false, true, "0010001", false, false},
        {true, false, false, true, "1111111", false, false},
        {false, false, true, true, "1110001", false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.ws << r.coop << r.rook << r.weapons);
        // Each row sets all four switches, including those that are off, so no row depends on what
        // the row before it left on.
        bk1_coop_set_for_test(r.coop, false, 0);
        bk1_rook_set_settings(r.rook, 0, 0);
        bk1_weapons_set_enabled(r.weapons);
        bk1_ws_set_enabled(r.ws);
        for (int i = 0; i < 7; i++) EXPECT_EQ(plugin_enabled(ws_names[i]), r.ws_on[i] == '1') << ws_names[i];
        for (const char* n : coop_names) EXPECT_EQ(plugin_enabled(n), r.coop_on) << n;
        EXPECT_EQ(ppu_bg_layer.enabled != 0, r.pipeline);
        // The composer follows widescreen or the sprite pipeline. Quick weapons alone need
        // neither, so they leave it out even though two of the plugins are on.
        EXPECT_EQ(cyc_present_has_composer(), r.ws || r.pipeline);
    }
}

TEST_F(Widescreen, PacketsSectionRoundTripAndChecks) {
    // This is the live state and not a copy, so the checks after a load see directly what the load
    // wrote.
    WsState& ws = bk1_ws_state();
    ws.block.count = 3;
    // The negative x here and the -300 below show that positions left of the world or the screen
    // survive the round trip with their sign.
    ws.block.packets[2] = {-5, 17, 9, 1, 4, 0};
    ws.block.spawn_done[7] = 1;
    ws.block.spawn_key = 1234;
    ws.block.last_oam_kind[63] = 2;
    ws.block.oam_x[1] = -300;
    std::vector<uint8_t> buf(BK1_WS_SECTION_SIZE);
    EXPECT_EQ(bk1_ws_packets_save(buf.data(), BK1_WS_SECTION_SIZE - 1), -1);
    ASSERT_EQ(bk1_ws_packets_save(buf.data(), (int)buf.size()), BK1_WS_SECTION_SIZE);
    bk1_ws_start(nullptr);
    // A stage number is planted so that the -1 after the load can only come from the load itself,
    // which drops the decoded map because it may belong to another stage.
    ws.map_stage = 3;
    ASSERT_TRUE(bk1_ws_packets_load(buf.data(), (int)buf.size()));
    EXPECT_EQ(ws.map_stage, -1);
    EXPECT_EQ(ws.block.packets[2].x, -5);
    EXPECT_EQ(ws.block.spawn_key, 1234);
    EXPECT_EQ(ws.block.oam_x[1], -300);
    EXPECT_EQ(ws.block.last_oam_kind[63], 2);
    // The short layout clears the four OAM arrays.
    ASSERT_TRUE(bk1_ws_packets_load(buf.data(), BK1_WS_SECTION_SHORT));
    EXPECT_EQ(ws.block.oam_x[1], 0);
    EXPECT_EQ(ws.block.last_oam_kind[63], 0);
    EXPECT_EQ(ws.block.spawn_done[7], 1);
    struct Bad {
        const char* label;
        // The offsets follow from the layout: a four-byte count and 512 packets of 8 bytes make
        // 4100, where the last count sits, and the second table ends at 8200, where the spawn
        // flags start. The two x arrays of 64 two-byte values fill 8460 to 8716, and the two kind
        // arrays of 64 bytes follow at 8716 and 8780.
        int offset;
        uint32_t value;
        int length;
    } bad[] = {
        {"count 513", 0, 513, BK1_WS_SECTION_SIZE},
        {"last count 513", 4100, 513, BK1_WS_SECTION_SIZE},
        {"spawn flag 2", 8200 + 9, 2, BK1_WS_SECTION_SIZE},
        {"OAM kind 3", 8716 + 5, 3, BK1_WS_SECTION_SIZE},
        {"last OAM kind 3", 8780, 3, BK1_WS_SECTION_SIZE},
        {"length 8843", 0, 0, BK1_WS_SECTION_SIZE - 1},
        {"length 8461", 0, 0, BK1_WS_SECTION_SHORT + 1},
    };
    for (const Bad& b : bad) {
        std::vector<uint8_t> c = buf;
        // The counts are four-byte fields and 513 does not fit in one byte, so they are copied
        // whole. Flags and kinds are single bytes. The two length cases have value 0 and change no
        // data, so only their length can cause the refusal.
        if (b.offset < 8200 && b.value > 255) memcpy(&c[b.offset], &b.value, 4);
        else if (b.value) c[b.offset] = (uint8_t)b.value;
        EXPECT_FALSE(bk1_ws_packets_check(c.data(), b.length)) << b.label;
        EXPECT_FALSE(bk1_ws_packets_load(c.data(), b.length)) << b.label;
    }
    EXPECT_TRUE(bk1_ws_packets_check(nullptr, 0));
    EXPECT_EQ(ws.block.spawn_key, 1234);  // refused loads changed nothing
}

// The background layer's section is registered with the game's own at
// start-up, not when the sprite pipeline first switches the layer on: every
// process of the game saves the same sections whatever it ran before.
TEST(WidescreenSections, BackgroundSectionIsRegisteredAtStartUp) {
    // The layer has to be off at this point. If it were on, the section could have been registered
    // by switching it on, and the test would prove nothing.
    ASSERT_FALSE(ppu_bg_layer.enabled);
    int background = -1;
    for (int i = 0; i < cyc_state_section_count(); i++)
        if (std::string(cyc_state_section_name(i)) == "cyc.background") background = i;
    // If the section is not found, background stays -1 and the comparison fails as well. The
    // position is checked because the order of the sections is part of what must not vary between
    // processes.
    EXPECT_EQ(cyc_state_section_count() - 1, background) << "the last of the game's sections";
}

TEST_F(Widescreen, MapDecodeMatchesTheGenerator) {
    BENCH_BOTH_WAYS([](bool native) {
        wide_bench(native);
        compare_stage(1);
        // $0031 is the stage number. No frame runs between the poke and the comparison, so the map
        // code itself has to notice that the stage changed and decode again.
        bench_poke({{0x0031, 2}});
        compare_stage(2);
        bench_poke({{0x0031, 1}});
        // Both outputs may be null when the caller only wants to know whether there is a tile.
        EXPECT_TRUE(bk1_ws_map_tile(8, 8, nullptr, nullptr));
        // Off the strip, below the picture, left of the world, the bad room.
        bench_poke({{0x0028, 1}});
        // $0028 is the number of the last screen, so 1 gives a strip of 2 * 256 = 512 pixels, and
        // x 512 is the first column outside it.
        EXPECT_FALSE(bk1_ws_map_tile(512, 0, nullptr, nullptr));
        bench_poke({{0x0028, 4}});
        EXPECT_FALSE(bk1_ws_map_tile(10, 240, nullptr, nullptr));
        EXPECT_FALSE(bk1_ws_map_tile(-1, 10, nullptr, nullptr));
        // With last screen 4 the strip reaches to x 1279, so 1034 lies inside it. The refusal
        // comes from the room on that screen and not from the strip's end.
        EXPECT_FALSE(bk1_ws_map_tile(4 * 256 + 10, 10, nullptr, nullptr));
        EXPECT_EQ(bk1_ws_block_class(4 * 256 + 10, 10), -1);
        EXPECT_EQ(bk1_ws_block_class(0x3000, 10), -1);
    });
}

TEST_F(Widescreen, TileOverrideRecords) {
    // A record takes six bytes from $0721: kind, screen, left, top, right and bottom. $0068 at 0
    // puts the records in force and 1 turns them off. The 0xFF at $0734 is the screen byte of the
    // fourth record and lies behind the three used here.
    BENCH_BOTH_WAYS([](bool native) {
        wide_bench(native);
        const std::vector<int>& t = expect().tables.at(1);  // ce31 ce3d ce49 ...
        int special = t[2];
        // Kind 4 on the $CE49 screen, then kind 4 and kind 2 on screen 1.
        bench_poke({{0x0068, 0},
                    {0x0721, 4}, {0x0722, 1}, {0x0723, 64}, {0x0724, 32}, {0x0725, 128}, {0x0726, 96},
                    {0x0727, 4}, {0x0728, (uint8_t)special}, {0x0729, 0}, {0x072A, 0}, {0x072B, 0}, {0x072C, 0},
                    {0x072D, 2}, {0x072E, 9}, {0x072F, 0}, {0x0730, 0}, {0x0731, 0}, {0x0732, 0},
                    {0x0734, 0xFF}});
        struct Case {
            // The box includes its left and top edges and excludes the right and bottom ones: on
            // screen 1, x 64 is covered while 63 and 128 are not. The record on the special screen
            // has a box of zeros and still covers the points tested there.
            int x, y, metatile;  // -1: the map's own
        } cases[] = {
            {256 + 64, 32, t[1]}, {256 + 100, 60, t[1]}, {256 + 128, 32, -1}, {256 + 64, 96, -1}, {256 + 63, 40, -1},
            {special * 256 + 5, 200, t[0]}, {special * 256 + 255, 0, t[0]},
        };
        for (const Case& c : cases) {
            int tile, palette;
            ASSERT_TRUE(bk1_ws_map_tile(c.x, c.y, &tile, &palette));
            int et, ep;
            if (c.metatile >= 0) {
                metatile_tile(1, c.metatile, c.x, c.y, &et, &ep);
            } else {
                // Outside the records the expected tile is the map's own, which is read with the
                // records turned off. They have to be turned on again before the next case.
                bench_poke({{0x0068, 1}});
                ASSERT_TRUE(bk1_ws_map_tile(c.x, c.y, &et, &ep));
                bench_poke({{0x0068, 0}});
            }
            EXPECT_EQ(tile, et) << c.x << "," << c.y;
            EXPECT_EQ(palette, ep) << c.x << "," << c.y;
        }
        // Classes: the first record holding the point, walked from the byte
        // offset in $008E.
        bench_poke({{0x0068, 1}});
        // With the records off, the class at this point must be one of the four from the stage's
        // table, which start at index 3 behind the two metatiles and the screen number.
        int plain = bk1_ws_block_class(256 + 64, 32);
        bench_poke({{0x0068, 0}});
        const std::vector<int>& classes = expect().tables.at(1);
        EXPECT_NE(std::find(classes.begin() + 3, classes.end(), plain), classes.end()) << plain;
        // A record's class is 0x80 plus its kind: 0x84 for kind 4 and, on screen 9, 0x82 for kind
        // 2.
        EXPECT_EQ(bk1_ws_block_class(256 + 64, 32), 0x84);
        EXPECT_EQ(bk1_ws_block_class(9 * 256 + 3, 3), 0x82);
        // Offset 6 skips the first record, so the class no longer comes from it. The tile override
        // still applies, so the class is derived from the block of the kind-4 metatile. The 256
        // block numbers fall into four groups of 64, and block / 64 picks the class. At x 320, y
        // 32 the block is the upper left one, index 0.
        bench_poke({{0x008E, 6}});  // from the second record: screen 2 ends the walk
        int block = expect().metatiles.at(1).at(t[1])[0];  // the kind-4 metatile's block there
        EXPECT_EQ(bk1_ws_block_class(256 + 64, 32), classes[3 + block / 64]);
        bench_poke({{0x008E, 12}});
        EXPECT_EQ(bk1_ws_block_class(9 * 256 + 3, 3), 0x82);
        bench_poke({{0x008E, 0}});
    });
}

TEST_F(Widescreen, RoomLinks) {
    BENCH_BOTH_WAYS([](bool native) {
        wide_bench(native);
        // Link bytes 0x00, 0x05, 0x0A, 0x03 from $8C70; masks 1, 2, 4, 8.
        struct Case {
            // The link index picks two neighbouring bytes: p[0] serves the first screen and p[1]
            // the last. Direction n tests the bit 1 << (n - 1), so with p[0] = 5 direction 3 finds
            // bit 4 set and is open, while direction 2 finds bit 2 clear and is closed. Direction
            // 1 also needs flag $10.
            int link_index, direction, x;
            uint8_t flags;
            bool open;
        } cases[] = {
            {1, 2, 0, 0, false},        // first screen: p[0] = 5, direction 2 mask 2
            {1, 3, 0, 0, true},         // mask 4
            {1, 1, 0, 0x10, true},      // up with flag $10
            {1, 1, 0, 0x00, false},     // up without it
            {0, 3, 0, 0, false},        // d = 0 on the first screen
            {0, 1, 4 * 256, 0x10, true},   // last screen: p[1] = 5, mask 1
            {0, 2, 4 * 256, 0, false},     // mask 2
            {1, 4, 4 * 256, 0, true},   // p[1] = $0A, mask 8
            {1, 0, 0, 0, false},        // direction 0
            {1, 5, 0, 0, false},        // direction 5
            {1, 3, 10, 0, false},       // not on a boundary
            {1, 3, 2 * 256, 0, false},  // a middle screen
        };
        for (const Case& c : cases) {
            // $0029 holds the link index. Index 1 gives p[0] = 5 and p[1] = $0A; index 0 gives 0
            // and 5.
            bench_poke({{0x0029, (uint8_t)c.link_index}});
            EXPECT_EQ(bk1_ws_room_link_open(c.direction, c.x, c.flags), c.open)
                << c.link_index << " " << c.direction << " " << c.x;
        }
    });
}

TEST_F(Widescreen, WideWindowAndLeftEdge) {
    BENCH_BOTH_WAYS([](bool native) {
        wide_bench(native);
        struct Case {
            // The left edge is camera + 128 - 432, which puts the middle of the stock picture in
            // the middle of the window: 600 gives 296. It is then kept between 0 and strip - 864,
            // so 1000 gives 416 and not 696. A strip of 512 cannot fill the window and gives (512
            // - 864) / 2 = -176.
            int camera, last_screen, left;
        } cases[] = {
            {0, 4, 0},       // clamped at the strip start
            {600, 4, 296},   // centred on the camera
            {1000, 4, 416},  // clamped at the strip end (1280 - 864)
            {100, 1, -176},  // a strip narrower than the window is centred
        };
        for (const Case& c : cases) {
            camera(c.camera);
            bench_poke({{0x0028, (uint8_t)c.last_screen}});
            int left = 0, right = 0;
            bk1_ws_viewport(&left, &right);
            EXPECT_EQ(left, c.left) << c.camera;
            EXPECT_EQ(right, c.left + 864) << c.camera;
        }
        bench_poke({{0x0028, 4}});
        ASSERT_TRUE(bk1_ws_parse_option(nullptr, "--widescreen-enemies", "classic"));
        // Classic mode uses the camera itself as the left edge. At 1100 the stock picture would
        // end at 1356, past the strip's 1280, so it is moved back to 1024.
        camera(1100);
        int left = 0, right = 0;
        bk1_ws_viewport(&left, &right);
        EXPECT_EQ(left, 1024);  // classic: the stock 256, kept in the strip
        EXPECT_EQ(right, 1280);
        // The picture's left edge follows line 80's scroll, modulo 512.
        camera(600);
        // The frame is needed because the view is taken from the scroll the PPU really used, which
        // still belongs to the earlier camera until a frame has been drawn.
        bench_frames(1);
        int cam = -1;
        EXPECT_EQ(bk1_ws_view_left(864, &cam), 296);
        EXPECT_EQ(cam, 600);
        camera(610);  // not shown yet: the PPU still scrolls to 600
        cam = -1;
        EXPECT_EQ(bk1_ws_view_left(864, &cam), 296);
        EXPECT_EQ(cam, 600);
        // The strip's length is read at once, unlike the camera: (3 * 256 - 864) / 2 is -48.
        bench_poke({{0x0028, 2}});
        EXPECT_EQ(bk1_ws_view_left(864, &cam), -48);  // a 768-pixel strip, centred
        bench_poke({{0x0028, 4}, {0x001E, 1}});  // vertical scroll: no wide scene
        // cam is set to -1 again to show that without a wide scene the function returns 0 and
        // leaves the camera output unwritten.
        cam = -1;
        EXPECT_EQ(bk1_ws_view_left(864, &cam), 0);
        EXPECT_EQ(cam, -1);
        bench_poke({{0x001E, 0}});
    });
}

TEST_F(Widescreen, PacketsOfAnObjectAreItsSpritesMovedToItsWorldX) {
    BENCH_BOTH_WAYS([](bool native) {
        wide_bench(native);
        clear_objects();
        bench_object(0, 100, 120, 1);
        bench_object(2, 400, 100, 5);  // six sprites, off the stock picture
        frame_published();
        // Expected positions are based on the object's present world x and not on the 400 it was
        // placed at, because a frame has run since then.
        int x = bk1_ws_object_x(2);
        // The stock picture ends at 256, so an object at 400 keeps its y only because the viewport
        // mode does not cull it there.
        EXPECT_EQ(cyc_mod_peek(0x0602), 100);  // retained
        WsPacketBlock b = saved_block();
        std::vector<WsPacket> mine;
        for (uint32_t i = 0; i < b.last_count; i++)
            if (b.last[i].object == 2) mine.push_back(b.last[i]);
        ASSERT_EQ(mine.size(), 6u);
        for (int i = 0; i < 6; i++) {
            // Sprites are laid out four to a row. Sprite 5 is in column 1 of row 1, so it is at x
            // + 8 and top 100 + 8 + 1 = 109. The extra line is there because the NES shows a
            // sprite one line below the y stored in OAM.
            EXPECT_EQ(mine[i].x, x + 8 * (i & 3)) << i;
            EXPECT_EQ(mine[i].top, 100 + 8 * (i / 4) + 1) << i;
            EXPECT_EQ(mine[i].tile, 5 + i) << i;
            EXPECT_EQ(mine[i].attributes, i & 3) << i;
        }
        // The player's sprites in the live OAM are placed by its packets.
        EXPECT_EQ(b.last_oam_kind[1], 1);
        EXPECT_EQ(b.last_oam_x[1], bk1_ws_object_x(0));
        EXPECT_EQ(b.last_oam_kind[2], 1);
        EXPECT_EQ(b.last_oam_x[2], bk1_ws_object_x(0) + 8);
        // The status display: kind 2, world x = x - 16.
        int status = 0;
        for (int i = 0; i < 64; i++) {
            if (b.last_oam_kind[i] != 2) continue;
            status++;
            // OAM entries take four bytes from $0200 and the x is the last of them, hence $0203 +
            // 4 * i.
            EXPECT_EQ(b.last_oam_x[i], cyc_mod_peek((uint16_t)(0x0203 + 4 * i)) - 16);
        }
        EXPECT_EQ(status, 3);
        // The build has been handed over to the last table, so the table for the next frame starts
        // empty.
        EXPECT_EQ(b.count, 0u);
    });
}

// 31 objects with 17 sprites each ask for 527 packets. The table takes 512 and the other 15 must
// be counted rather than written past its end.
TEST_F(Widescreen, FullPacketTableCountsOverflow) {
    BENCH_BOTH_WAYS([](bool native) {
        wide_bench(native);
        clear_objects();
        for (int slot = 0; slot < 32; slot++)
            if (slot != 1) bench_object(slot, 4 * slot, 60, 16);  // 17 sprites each
        // The counter runs on over the whole process, so only its growth during this frame is
        // compared.
        uint64_t overflow = bk1_ws_counters()->overflow;
        frame_published();
        EXPECT_EQ(saved_block().last_count, 512u);
        EXPECT_EQ(bk1_ws_counters()->overflow - overflow, 31u * 17 - 512);
    });
}

TEST_F(Widescreen, PreparedScrollReachesTheNametablesAtTheOamTransfer) {
    BENCH_BOTH_WAYS([](bool native) {
        wide_bench(native);
        ASSERT_TRUE(bk1_ws_prepare_scroll(700));
        EXPECT_EQ(bk1_ws_camera(), 700);
        // 700 lies on screen 2, and with six bytes to a record the offset is 12.
        EXPECT_EQ(cyc_mod_peek(0x008E), 12);  // $CD72: page 2 * 6
        EXPECT_EQ(cyc_mod_peek(0x008C), 4);   // records left of 700
        EXPECT_EQ(cyc_mod_peek(0x008B), 3);
        EXPECT_EQ(cyc_mod_peek(0x008D), 1);
        // The two nametables side by side cover 512 pixels, so bit 8 of world x picks the page.
        // World x 700 in row 5 is on page 0, column 23, at 0x2000 + 160 + 23 = 0x20B7.
        auto nt_tile = [](int wx, int row) {
            uint32_t page = ((wx >> 8) & 1) * 0x400;
            return (int)cyc_present_nt_read(0x2000 + page + (uint32_t)(row * 32 + (wx & 255) / 8));
        };
        int differing = 0;
        // The 480 pixels from 544 to 1023 are fewer than the 512 that the nametables hold, so no
        // two columns share a cell and each can be compared with the map.
        for (int wx = 544; wx < 1024; wx += 8) {
            int tile;
            ASSERT_TRUE(bk1_ws_map_tile(wx, 40, &tile, nullptr));
            differing += nt_tile(wx, 5) != tile;
        }
        // At least one tile has to differ beforehand. Otherwise the comparison after the frame
        // would also pass if nothing had been written.
        EXPECT_GT(differing, 0);  // not written before the transfer
        bench_frames(1);
        for (int wx = 544; wx < 1024; wx += 8)
            for (int row : {0, 5, 29}) {
                int tile;
                ASSERT_TRUE(bk1_ws_map_tile(wx, row * 8, &tile, nullptr));
                EXPECT_EQ(nt_tile(wx, row), tile) << wx << "," << row;
            }
        EXPECT_TRUE(bk1_ws_prepare_scroll(700));  // already there
        EXPECT_FALSE(bk1_ws_prepare_scroll(0x2F01));
    });
}

TEST_F(Widescreen, ClassicEnemiesChangeNothing) {
    // The first index is widescreen off or on, the second native or interpreted. All four runs
    // have to leave the same RAM, so a classic-mode game cannot be told from a stock one by its
    // memory.
    uint64_t hashes[2][2] = {};
    for (int wide = 0; wide < 2; wide++) {
        int k = 0;
        BENCH_BOTH_WAYS([&](bool native) {
            // Switches survive from one pass to the next, so each pass resets them to keep the
            // stock run free of widescreen settings.
            reset();
            std::string err;
            ASSERT_TRUE(bench_load(native, &err)) << err;
            if (wide) {
                ASSERT_TRUE(bk1_ws_parse_option(nullptr, "--widescreen", "16:9"));
                ASSERT_TRUE(bk1_ws_parse_option(nullptr, "--widescreen-enemies", "classic"));
                cyc_present_set_width(864);
            }
            bench_frames(3);
            bench_object(20, 300, 100, 3);
            bench_frames(10);
            // $0614 is the y of slot 20. At x 300 the object is outside the 256-pixel picture, so
            // it must be gone in the wide run too.
            EXPECT_EQ(cyc_mod_peek(0x0614), 248);  // culled as the game does
            hashes[wide][k++] = bench_ram_hash();
        });
    }
    EXPECT_EQ(hashes[0][0], hashes[1][0]);
    EXPECT_EQ(hashes[0][1], hashes[1][1]);
    EXPECT_EQ(hashes[0][0], hashes[0][1]);
}

TEST_F(Widescreen, ViewportEnemiesAreRetainedAndSpawnedAcrossTheWideView) {
    uint64_t hashes[2] = {};
    int k = 0;
    BENCH_BOTH_WAYS([&](bool native) {
        reset();
        uint64_t retains = bk1_ws_counters()->retains, spawns = bk1_ws_counters()->spawns;
        wide_bench(native);
        // Records of stage 1 at 350, 522 and 808 lie beyond the stock picture.
        const WsPacketBlock& b = bk1_ws_state().block;
        EXPECT_EQ(b.spawn_done[1], 1);
        EXPECT_EQ(b.spawn_done[3], 1);
        EXPECT_EQ(b.spawn_done[5], 1);
        EXPECT_EQ(b.spawn_done[0], 0);  // within the stock picture: the game's own
        EXPECT_EQ(b.spawn_done[2], 0);  // unusable y
        EXPECT_EQ(b.spawn_done[4], 0);  // unusable kind
        EXPECT_EQ(bk1_ws_counters()->spawns - spawns, 3u);
        EXPECT_EQ(cyc_mod_peek(0x0300), 0);  // the spawner's canary is not written back
        int found = 0;
        // Enemies are looked for in slots 16 to 31. $006B + slot names the record an enemy came
        // from, which ties each one found to one of the three flags.
        for (int slot = 16; slot < 32; slot++) {
            if (cyc_mod_peek((uint16_t)(0x0600 + slot)) >= 248) continue;
            found++;
            int record = cyc_mod_peek((uint16_t)(0x006B + slot));
            EXPECT_TRUE(record == 1 || record == 3 || record == 5) << record;
        }
        EXPECT_EQ(found, 3);
        EXPECT_GT(bk1_ws_counters()->retains, retains);
        // An enemy 300 pixels right of the camera stays.
        bench_object(20, 300, 100, 3);
        bench_frames(10);
        EXPECT_EQ(cyc_mod_peek(0x0614), 100);
        // Records that leave the window lose their flags.
        camera(1000);
        bench_object(0, 1100, 160, 1);  // the player follows
        bench_frames(1);
        EXPECT_EQ(b.spawn_done[1], 0);
        EXPECT_EQ(b.spawn_done[5], 1);
        // A new strip is a new key: every flag clears.
        bk1_ws_state().block.spawn_done[100] = 1;
        bench_frames(1);
        EXPECT_EQ(b.spawn_done[100], 1);
        bench_poke({{0x0028, 3}});
        bench_frames(1);
        EXPECT_EQ(b.spawn_done[100], 0);
        hashes[k++] = bench_ram_hash();
    });
    EXPECT_EQ(hashes[0], hashes[1]);
}

TEST_F(Widescreen, CachesAreRebuiltAfterAStateLoad) {
    BENCH_BOTH_WAYS([](bool native) {
        wide_bench(native);
        uint8_t* image = nullptr;
        size_t size = 0;
        char message[256];
        ASSERT_TRUE(cyc_state_save_image(&image, &size, message, sizeof message)) << message;
        const Expect::Point& p1 = expect().points.at(1)[500];
        const Expect::Point& p2 = expect().points.at(2)[500];
        // If both stages had the same tile here, a map left over from stage 2 would go unnoticed
        // after the load.
        ASSERT_NE(p1.tile, p2.tile);
        // The image was saved in stage 1. Looking up a tile in stage 2 fills the cache with the
        // wrong stage for the state about to be loaded.
        bench_poke({{0x0031, 2}});
        int tile;
        ASSERT_TRUE(bk1_ws_map_tile(p2.x, p2.y, &tile, nullptr));
        EXPECT_EQ(tile, p2.tile);
        ASSERT_TRUE(cyc_state_load_image(image, size, message, sizeof message)) << message;
        // The save allocates the image and the caller has to release it.
        free(image);
        // The load only marks the caches as invalid. The next lookup decodes the map for the stage
        // found in the restored RAM.
        EXPECT_EQ(bk1_ws_state().map_stage, -1);
        EXPECT_FALSE(bk1_ws_state().enemy_cache_valid);
        ASSERT_TRUE(bk1_ws_map_tile(p1.x, p1.y, &tile, nullptr));
        EXPECT_EQ(tile, p1.tile);
    });
}

TEST_F(Widescreen, QuickWeaponsAloneUpdateTheWeaponTiles) {
    BENCH_BOTH_WAYS([](bool native) {
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        // Clears what earlier tests left in the weapon graphics, so that the tiles compared below
        // come from this run.
        bk1_weapon_gfx_reset();
        bk1_weapons_set_enabled(true);
        EXPECT_TRUE(plugin_enabled("bk1.widescreen.build"));
        EXPECT_TRUE(plugin_enabled("bk1.widescreen.dma0"));
        EXPECT_FALSE(plugin_enabled("bk1.widescreen.draw"));
        EXPECT_FALSE(plugin_enabled("bk1.widescreen.cull"));
        bench_frames(3);
        // $005F is the selected weapon. The tiles are compared only after the OAM transfer, since
        // the new ones reach the pattern memory with the work done there.
        bench_poke({{0x005F, 3}});
        frame_published();
        const uint8_t* tiles = bk1_weapon_gfx_tiles(3, 1);
        ASSERT_NE(tiles, nullptr);
        // 256 bytes are 16 tiles of 16 bytes each, from 0x0E00 on.
        for (uint32_t i = 0; i < 256; i++) ASSERT_EQ(cyc_present_chr_read(0x0E00 + i), tiles[i]) << i;
        bk1_weapons_set_enabled(false);
    });
}

// Each run is a process of its own, so neither can inherit caches or switches from the other or
// from the tests before.
TEST(WidescreenRun, HeadlessRunsAgreeNativeAndInterpreted) {
    std::string dir = fresh_temp_dir("game_widescreen_run");
    std::vector<uint8_t> hashes[2];
    for (int k = 0; k < 2; k++) {
        std::string file = dir + (k ? "/interp.hash" : "/native.hash");
        std::vector<std::string> args = {"--frames", "120", "--widescreen", "16:9", "--hash-out", file};
        if (k) args.push_back("--interp-only");
        BenchRun r = bench_subprocess(args);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find("0 content mismatches"), std::string::npos) << r.output;
        ASSERT_TRUE(read_file(file, &hashes[k]));
    }
    // Two empty files would also be equal, so the first one is checked for content.
    EXPECT_FALSE(hashes[0].empty());
    EXPECT_EQ(hashes[0], hashes[1]);
    // A refused option value has to end the program with code 2 and not start the game with a
    // default.
    EXPECT_EQ(bench_subprocess({"--frames", "1", "--widescreen", "stock"}).code, 2);
}
