// Co-op weapon menu on the bench, natively and interpreted, with both pads
// driven by input scripts through the module's input and frame hooks: who
// opens, moves, selects and closes; the game's input while open; co-op
// switched off while open; the seat pictures against the bench's own menu;
// Ironrook's portrait; hook isolation; the stack checks; the section.
#include "game/coop/menu.h"
#include "../coop_bench.h"
#include "game/character/art.h"
#include "game/character/rook.h"
#include "game/module/module.h"
#include "game/weapons.h"
#include "game/widescreen/widescreen.h"
#include "host/input.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include "engine/hooks.h"
#include "engine/isolate.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "machine/machine.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the co-op weapon menu with scripted pads and checks its state, its picture and its effect
// on the paused game. ScriptedPads writes the presses to a script file and plays frames in the
// host's order, so a press passes through the module before the machine sees it. menu_bench gives
// tests a fresh bench in a chosen view, and teardown clears pads, script, co-op and menu between
// benches. The picture tests compare colours with the bench's own menu or with the composed frame,
// and the last tests call hooks and the state section directly.
enum : uint16_t { MENU_LOOP = 0x07D0, FRAME_LO = 0x0012 };

// Returns the module's live state by reference, so tests can also write to it, as the request test
// does to plant a request.
CoopMenuState& menu() { return *bk1_coop_menu_state(); }

// Ports count from 1 while seats count from 0, so a press on port 2 belongs to seat 1. A button
// stays down until a later entry releases it.
struct Press {
    int at;  // frames after the current one
    int port;
    const char* buttons;  // "-" releases
};

// Frames run as the headless host runs them: the script's pads through the
// module's input, then frame begin, the machine frame and frame end.
class ScriptedPads {
public:
    // Writes the presses with absolute frame numbers: with frame_ at 6, a press at 3 becomes a
    // line for frame 9. The file is rewritten on each call, but frame_ keeps counting, so
    // successive calls play as one continuous session.
    void run(const std::vector<Press>& presses, int frames) {
        if (dir_.empty()) dir_ = fresh_temp_dir("coop_menu");
        std::string path = dir_ + "/input.txt";
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        for (const Press& p : presses) fprintf(f, "%ld %d:%s\n", frame_ + p.at, p.port, p.buttons);
        fclose(f);
        ASSERT_TRUE(cyc_input_script_load(path.c_str()));
        for (int i = 0; i < frames; i++, frame_++) {
            CycPadState pads;
            memset(&pads, 0, sizeof pads);
            cyc_input_script_apply(frame_, &pads);
            game_module_set_pads(pads.base, 4);
            game_module_set_ext_pads(pads.ext, 4);
            // The module gets this pair before the machine does, and the machine is given what is
            // left in it afterwards. This is how the open menu can keep both pads from the game.
            uint8_t two[2] = {pads.base[0], pads.base[1]};
            game_module_input(two);
            mach_set_pad(0, two[0]);
            mach_set_pad(1, two[1]);
            game_module_frame_begin();
            cyc_run_frame();
            game_module_frame_end();
        }
    }
    // One tap: pressed for a frame, released, then frames in all.
    void tap(int port, const char* buttons, int frames = 3) {
        // The release on the second frame matters: without it the next tap of the same button
        // would not be a new press. At least two frames are needed for it to be played.
        run({{0, port, buttons}, {1, port, "-"}}, frames);
    }

private:
    std::string dir_;
    long frame_ = 0;
};

// Also called when a bench is set up, not only between tests, because several tests build more
// than one bench in a single body.
void teardown() {
    cyc_input_script_free();
    game_module_set_pads(nullptr, 0);
    coop_reset();
    bk1_coop_menu_reset();
}

// Co-op ready on the bench in view `view`, positions 1 and 2 acquired
// (weapons 3 and 5), both seats with weapon 0.
void menu_bench(bool native, int view) {
    // The order counts: the reset comes before loading, and the view and the weapon data are set
    // last so that readying the bench cannot overwrite them.
    teardown();
    coop_ready_bench(native);
    bk1_coop_set_for_test(true, true, view);
    // $06 sets bits 1 and 2 for the two acquired positions. The anchor's weapon is cleared in RAM
    // and the partner's, on the next line, in its saved copy.
    bench_poke({{0x005D, 0x06}, {0x005F, 0}});
    coop_personal(1, 0x005F) = 0;
}

// Teardown before the test guards against state from other suites in the same program, and
// teardown after it frees the input script.
class CoopMenu : public ::testing::Test {
protected:
    void SetUp() override { teardown(); }
    void TearDown() override { teardown(); }
};

}  // namespace

// ---- ownership, selection and the game's input ---------------------------------

TEST_F(CoopMenu, PlayerTwoOpensAndOnlyTheOwnerCloses) {
    // The two views share the same presses and differ only in what player one may do. In the
    // shared view his presses must have no effect, while in the split view he has a cursor and can
    // select.
    struct View {
        const char* name;
        int view;
        bool independent;
    } views[] = {{"shared", 0, false}, {"split", 1, true}};
    BENCH_BOTH_WAYS([&](bool native) {
        for (const View& v : views) {
            SCOPED_TRACE(v.name);
            menu_bench(native, v.view);
            ScriptedPads pads;
            pads.tap(2, "START");
            ASSERT_TRUE(bk1_coop_menu_open());
            EXPECT_EQ(menu().owner, 1);
            EXPECT_EQ(menu().opens[1], 1u);
            EXPECT_TRUE(bk1_weapons_menu_open());
            EXPECT_TRUE(menu().valid[0] && menu().valid[1]);
            // The game sees neither pad while the menu is open.
            uint8_t x = cyc_mod_peek(0x0480), frames = cyc_mod_peek(FRAME_LO);
            pads.run({{0, 1, "RIGHT"}, {0, 2, "LEFT"}, {3, 1, "-"}, {3, 2, "-"}}, 4);
            EXPECT_EQ(cyc_mod_peek(0x0014), 0);
            EXPECT_EQ(cyc_mod_peek(0x0480), x);
            EXPECT_EQ(cyc_mod_peek(FRAME_LO), frames) << "gameplay halts";
            // Player one: his own cursor only in the independent views; his
            // Start selects there but never closes.
            pads.tap(1, "DOWN");
            pads.tap(1, "START");
            EXPECT_TRUE(bk1_coop_menu_open());
            // One DOWN goes from position 0 to position 1, which holds weapon 3. In the split view
            // the cursor, the choice count and $005F all show it, and in the shared view they stay
            // at 0.
            EXPECT_EQ(menu().cursor[0], v.independent ? 1 : 0);
            EXPECT_EQ(menu().choices[0], v.independent ? 1u : 0u);
            EXPECT_EQ(cyc_mod_peek(0x005F), v.independent ? 3 : 0) << "seat 0's weapon";
            // Player two moves, selects with A, and closes with Start.
            pads.tap(2, "DOWN");
            EXPECT_EQ(menu().cursor[1], 1);
            pads.tap(2, "DOWN");
            EXPECT_EQ(menu().cursor[1], 2);
            pads.tap(2, "A");
            EXPECT_EQ(menu().choices[1], 1u);
            // Two steps down reach position 2, which holds weapon 5. The partner's weapon is read
            // from the saved copy because the anchor is the seat in RAM.
            EXPECT_EQ(coop_personal(1, 0x005F), 5);
            EXPECT_TRUE(bk1_coop_menu_open());
            // Takes one frame more than a normal tap, so that gameplay has time to resume and move
            // the frame counter.
            pads.tap(2, "START", 4);
            EXPECT_FALSE(bk1_coop_menu_open());
            // The owner's closing Start selects as well, so it counts as a second choice after the
            // one made with A.
            EXPECT_EQ(menu().choices[1], 2u);
            EXPECT_FALSE(bk1_weapons_menu_open());
            EXPECT_NE(cyc_mod_peek(FRAME_LO), frames) << "gameplay goes on";
            EXPECT_EQ(coop_st().current_seat, coop_st().anchor);
        }
    });
}

TEST_F(CoopMenu, OnlyAcquiredWeaponsAndWeaponZeroCanBeSelected) {
    struct Row {
        int weapon;
        bool taken;
    } rows[] = {{3, true}, {5, true}, {0, true}, {6, false}, {1, false}, {8, false}};
    BENCH_BOTH_WAYS([&](bool native) {
        menu_bench(native, 0);
        for (const Row& r : rows) {
            // Weapon 7 is not in the table, so a refused selection, which must leave it alone,
            // cannot be mistaken for one that was taken.
            coop_personal(1, 0x005F) = 7;
            EXPECT_EQ(bk1_coop_select_weapon(1, r.weapon), r.taken ? 1 : 0) << r.weapon;
            EXPECT_EQ(coop_personal(1, 0x005F), r.taken ? r.weapon : 7) << r.weapon;
            EXPECT_EQ(cyc_mod_peek(0x005F), 0) << "the anchor keeps its weapon";
        }
        // Weapon 0 was accepted a moment ago, so the refusal here comes from the empty hit points
        // alone.
        coop_personal(1, 0x006A) = 0;
        EXPECT_EQ(bk1_coop_select_weapon(1, 0), 0) << "a seat without hit points";
    });
}

// Opening the menu sets aside five bytes of game RAM and clears them. Closing it from outside,
// with no Start from the owner, must still put them back.
TEST_F(CoopMenu, CoopOffOrAStageResetWhileOpenClosesAndRestores) {
    const uint16_t saved[] = {0x0047, 0x00B4, 0x0094, 0x0095, 0x00B1};
    struct Way {
        const char* name;
        void (*close)();
    } ways[] = {{"co-op off", [] { ASSERT_TRUE(bk1_coop_parse_option(nullptr, "--coop", "off")); }},
                {"stage reset", [] { bk1_coop_stage_reset(); }}};
    BENCH_BOTH_WAYS([&](bool native) {
        for (const Way& w : ways) {
            SCOPED_TRACE(w.name);
            menu_bench(native, 0);
            // Gives the five addresses different values, $31 to $35, so that a restore in the
            // wrong order would be noticed and not only a missing one.
            for (int i = 0; i < 5; i++) bench_poke({{saved[i], (uint8_t)(0x31 + i)}});
            ScriptedPads pads;
            pads.tap(1, "START");
            ASSERT_TRUE(bk1_coop_menu_open());
            for (uint16_t a : saved) EXPECT_EQ(cyc_mod_peek(a), 0) << a;
            w.close();
            EXPECT_FALSE(menu().open);
            EXPECT_FALSE(bk1_weapons_menu_open());
            for (int i = 0; i < 5; i++) EXPECT_EQ(cyc_mod_peek(saved[i]), 0x31 + i) << saved[i];
            // The game leaves its pause by its own menu and plays on.
            uint8_t frames = cyc_mod_peek(FRAME_LO);
            pads.run({}, 3);
            EXPECT_NE(cyc_mod_peek(FRAME_LO), frames);
            EXPECT_EQ(cyc_mod_peek(0x0041), 0);
            EXPECT_FALSE(menu().open);
        }
    });
}

// ---- the picture ---------------------------------------------------------------

namespace {

// Seat data both runs share: weapon 0 (palette entries 17 and 18 agree),
// acquired positions, energies, sprite colours, and the blink counter.
void seat_data() {
    // $2A sets bits 1, 3 and 5, so acquired and missing positions alternate and both kinds appear
    // in the compared picture.
    bench_poke({{0x005F, 0}, {0x005D, 0x2A}, {0x0023, 1}, {0x001A, 0}, {0x001B, 0}});
    // Energies run 3, 7, 11 up to 31, so no two bars are the same length and a swapped pair would
    // show.
    for (int i = 0; i < 8; i++) bench_poke({{(uint16_t)(0x006A + i), (uint8_t)(4 * i + 3)}});
    // The remainder is taken before the 1 is added, so values stay within $01 to $3C. Entry 4 is
    // 76 % 60 + 1 = 17.
    for (int i = 0; i < 16; i++) bench_poke({{(uint16_t)(0x03E0 + i), (uint8_t)(0x01 + 0x13 * i % 0x3C)}});
    // Must follow the loop, which also writes these two addresses. They are palette entries 17 and
    // 18 and have to match the colours the game holds for weapon 0.
    bench_poke({{0x03E1, cyc_mod_peek(0xD485)}, {0x03E2, cyc_mod_peek(0xD486)}});
}

// The stock frame's panel: the bench's own weapon menu without co-op.
std::vector<uint32_t> stock_panel(bool native) {
    // Co-op is torn down and the bench loaded afresh, so the picture comes from the game's own
    // menu code and can serve as the reference.
    std::vector<uint32_t> panel;
    teardown();
    std::string err;
    EXPECT_TRUE(bench_load(native, &err)) << err;
    EXPECT_TRUE(cyc_hooks_bind());
    bench_frames(8);  // into gameplay
    seat_data();
    // Keeps the bench's menu in its loop, so the finished panel stays up long enough to be copied.
    // The flag is cleared again at the end.
    bench_poke({{MENU_LOOP, 1}});
    ScriptedPads pads;
    pads.tap(1, "START", 2);
    // The picture goes off for the tiles, the 15 blocks come one a frame,
    // then the loop draws the sprites.
    for (int i = 0; i < 30 && !(cyc_mod_peek(0x003C) == 5 && cyc_mod_peek(0x00FE) == 0x18); i++) pads.run({}, 1);
    EXPECT_EQ(cyc_mod_peek(0x0041), 1) << "the bench's menu is open";
    EXPECT_EQ(cyc_mod_peek(0x003C), 5);
    pads.run({}, 3);
    const uint32_t* frame = mach_frame_rgba();
    for (int r = 0; r < BK1_MENU_PICTURE_H; r++)
        for (int c = 0; c < BK1_MENU_PICTURE_W; c++) panel.push_back(frame[(32 + r) * 256 + 128 + c]);
    bench_poke({{MENU_LOOP, 0}});
    return panel;
}

// The picture stores palette indexes, not colours. The seat's palette turns an index into a
// console colour, and the presenter turns that into RGB.
uint32_t picture_rgb(int seat, int r, int c) {
    return cyc_present_color_rgb(menu().palette[seat][menu().picture[seat][r * BK1_MENU_PICTURE_W + c]]);
}

// A drawn menu pixel: the picture, or Ironrook's portrait over his seat's.
uint32_t drawn_rgb(int seat, int r, int c) {
    // The box starts at row 129, column 40 of the panel, which is row 161, column 168 on the
    // screen. A portrait pixel of 0 is transparent and lets the picture below show through.
    const CharacterArt* art = bk1_rook_art();
    if (menu().rook[seat] && art && r >= 129 && r < 145 && c >= 40 && c < 56 && art->portrait[r - 129][c - 40])
        return art->portrait[r - 129][c - 40];
    return picture_rgb(seat, r, c);
}

}  // namespace

TEST_F(CoopMenu, SeatPictureEqualsTheBenchsOwnMenuPanel) {
    BENCH_BOTH_WAYS([&](bool native) {
        // The reference has to be made first, since making it reloads the bench. seat_data is then
        // applied again, so that both menus draw from the same energies, weapons and colours.
        std::vector<uint32_t> stock = stock_panel(native);
        ASSERT_EQ(stock.size(), (size_t)(BK1_MENU_PICTURE_W * BK1_MENU_PICTURE_H));
        menu_bench(native, 0);
        seat_data();
        ScriptedPads pads;
        pads.tap(1, "START", 3);
        ASSERT_TRUE(bk1_coop_menu_open());
        ASSERT_TRUE(menu().valid[0]);
        // The cursor blinks, so both pictures must be in the same phase. The counter was set to 1
        // for each run, and another value here would make the comparison fail for no good reason.
        ASSERT_EQ(menu().blink[0], 1);
        int differ = 0, sprites = 0;
        for (int r = 0; r < BK1_MENU_PICTURE_H; r++)
            for (int c = 0; c < BK1_MENU_PICTURE_W; c++) {
                differ += picture_rgb(0, r, c) != stock[r * BK1_MENU_PICTURE_W + c];
                // Indexes from 16 up are sprite colours. Counting them shows that the match was
                // not reached with a panel that lacks its sprites.
                sprites += menu().picture[0][r * BK1_MENU_PICTURE_W + c] >= 16;
            }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(sprites, 0) << "icons, cursor and portrait are in the picture";
        // Drawn centred in a wide frame.
        std::vector<uint32_t> frame(512 * 240, 0);
        ASSERT_EQ(bk1_coop_menu_draw(frame.data(), 512, 0), 1);
        // In a frame 512 wide the 256-pixel screen starts at column 128 and the panel 128 further
        // on, so its left edge is at 256. The pixel tested is row 7, column 9 of the panel.
        EXPECT_EQ(frame[(32 + 7) * 512 + 128 + 128 + 9], stock[7 * BK1_MENU_PICTURE_W + 9]);
        // Row 31 lies just above the panel, so this pixel must keep the 0 the frame was filled
        // with.
        EXPECT_EQ(frame[31 * 512 + 256], 0u);
        // The seats are 0 and 1, so a request for seat 2 must be refused and report that nothing
        // was drawn.
        EXPECT_EQ(bk1_coop_menu_draw(frame.data(), 512, 2), 0);
    });
}

TEST_F(CoopMenu, IronrookOwnerGetsTheArtPortraitInPlaceOfTheSprites) {
    BENCH_BOTH_WAYS([&](bool native) {
        menu_bench(native, 0);
        // Makes sure seat 1 really is the one with the art portrait, as the rest of the test tells
        // the two seats apart by it.
        ASSERT_EQ(bk1_coop_seat_rook(1), 1);
        ScriptedPads pads;
        pads.tap(2, "START", 3);
        ASSERT_TRUE(bk1_coop_menu_open());
        ASSERT_TRUE(menu().valid[0] && menu().valid[1]);
        // The portrait box (screen 168..183, 161..176): sprites for seat 0 only.
        int sprite_pixels[2] = {0, 0};
        // Counts sprite pixels in the 16 by 16 portrait box. Seat 1 must have none, or the game's
        // sprites would show through the transparent parts of the art.
        for (int seat = 0; seat < 2; seat++)
            for (int r = 129; r < 145; r++)
                for (int c = 40; c < 56; c++) sprite_pixels[seat] += menu().picture[seat][r * 96 + c] >= 16;
        EXPECT_GT(sprite_pixels[0], 0);
        EXPECT_EQ(sprite_pixels[1], 0);
        const CharacterArt* art = bk1_rook_art();
        ASSERT_NE(art, nullptr);
        std::vector<uint32_t> frame(256 * 240, 0);
        // No seat is named here, and the portrait found below is that of the owner, seat 1. At
        // width 256 nothing is shifted, so the box starts at column 168.
        ASSERT_EQ(bk1_coop_menu_draw(frame.data(), 256, -1), 1);
        int drawn = 0;
        for (int r = 0; r < 16; r++)
            for (int c = 0; c < 16; c++) {
                uint32_t p = art->portrait[r][c];
                if (!p) continue;
                ASSERT_EQ(frame[(161 + r) * 256 + 168 + c], p) << c << "," << r;
                drawn++;
            }
        // Transparent pixels are skipped above, so an empty portrait would pass without one
        // comparison. This rules that out.
        EXPECT_GT(drawn, 0);
    });
}

// ---- drawn by the composer -----------------------------------------------------

TEST_F(CoopMenu, SharedViewDrawsTheOwnersMenuOverTheBackgroundAlone) {
    BENCH_BOTH_WAYS([&](bool native) {
        menu_bench(native, 0);
        bk1_ws_start(nullptr);
        bk1_ws_refresh_hooks();
        bench_frames(2);
        // Copies the frame before the menu opens, because the machine's buffer changes with later
        // frames. It is handed to the presenter as the stock picture.
        std::vector<uint32_t> stock(mach_frame_rgba(), mach_frame_rgba() + 256 * 240), background(256 * 240);
        ASSERT_TRUE(cyc_present_background_rgba(background.data()));
        // A sprite pixel of the stock picture left of the panel.
        int at = -1;
        // Looks for a pixel where the full picture differs from the background alone, which means
        // a sprite is there. Stopping at column 120 stays clear of the panel, which begins at 128.
        for (int y = 0; y < 240 && at < 0; y++)
            for (int x = 0; x < 120 && at < 0; x++)
                if (stock[y * 256 + x] != background[y * 256 + x]) at = y * 256 + x;
        ASSERT_GE(at, 0);
        ScriptedPads pads;
        pads.tap(1, "START");
        ASSERT_TRUE(bk1_coop_menu_open());
        // Read again because frames have run since the first copy, and the check at the end needs
        // the background as it is with the menu open.
        ASSERT_TRUE(cyc_present_background_rgba(background.data()));
        for (int width : {256, 864}) {
            SCOPED_TRACE(width);
            std::vector<uint32_t> out((size_t)width * 240, 0);
            ASSERT_EQ(bk1_ws_present(out.data(), (uint32_t)width, 240, (uint32_t)(width - 256) / 2, stock.data(),
                                     nullptr),
                      1);
            // The screen is centred, so at width 864 it starts at column 304 and the panel at 432.
            // At width 256 the offset is 0.
            int left = (width - 256) / 2, differ = 0;
            for (int r = 0; r < BK1_MENU_PICTURE_H; r++)
                for (int c = 0; c < BK1_MENU_PICTURE_W; c++)
                    differ += out[(size_t)(32 + r) * width + left + 128 + c] != picture_rgb(0, r, c);
            EXPECT_EQ(differ, 0) << "the owner's picture";
            // The index found earlier counts in rows of 256 pixels, so it only points to the same
            // place in a frame of that width.
            if (width == 256) {
                EXPECT_EQ(out[at], background[at]) << "open: the background alone";
            }
        }
        bk1_ws_start(nullptr);
        cyc_present_reset();
    });
}

TEST_F(CoopMenu, SplitViewDrawsEachSeatsOwnMenuInItsHalf) {
    BENCH_BOTH_WAYS([&](bool native) {
        menu_bench(native, 1);
        bk1_ws_start(nullptr);
        bk1_ws_refresh_hooks();
        bench_poke({{0x0027, 0}, {0x0028, 5}, {0x0068, 0}});
        bench_frames(3);
        ScriptedPads pads;
        // Player two opens and player one then moves, which leaves the cursors at positions 0 and
        // 1. With equal cursors, drawing the same menu twice could go unnoticed.
        pads.tap(2, "START");
        pads.tap(1, "DOWN");
        ASSERT_TRUE(bk1_coop_menu_open());
        ASSERT_NE(menu().cursor[0], menu().cursor[1]);
        // The stock picture handed in is blank, so the panels found in the frame cannot have been
        // copied from it.
        std::vector<uint32_t> stock(256 * 240, 0), frame(512 * 240, 0);
        ASSERT_EQ(bk1_ws_present(frame.data(), 512, 240, 0, stock.data(), nullptr), 1);
        int differ[2] = {0, 0}, seats_apart = 0;
        for (int seat = 0; seat < 2; seat++)
            for (int r = 0; r < BK1_MENU_PICTURE_H; r++)
                for (int c = 0; c < BK1_MENU_PICTURE_W; c++) {
                    // Seat 1's half begins at column 256, so its panel starts at 384, against 128
                    // for seat 0.
                    uint32_t p = frame[(size_t)(32 + r) * 512 + 256 * seat + 128 + c];
                    differ[seat] += p != drawn_rgb(seat, r, c);
                    // Counted in the first seat's pass only, since the comparison covers both
                    // pictures and would otherwise be added twice.
                    seats_apart += seat == 0 && picture_rgb(0, r, c) != picture_rgb(1, r, c);
                }
        EXPECT_EQ(differ[0], 0);
        EXPECT_EQ(differ[1], 0);
        EXPECT_GT(seats_apart, 0) << "the cursors differ";
        bk1_ws_start(nullptr);
        cyc_present_reset();
    });
}

// ---- hooks and stack -----------------------------------------------------------

TEST_F(CoopMenu, RenderLeavesEveryPluginAsItFoundIt) {
    BENCH_BOTH_WAYS([&](bool native) {
        menu_bench(native, 0);
        ScriptedPads pads;
        pads.tap(1, "START");
        ASSERT_TRUE(bk1_coop_menu_open());
        // With one plugin off, a render that simply switched them all on at the end would be
        // caught.
        cyc_hook_plugin_enable("bk1.coop.death", 0);  // an odd pattern to keep
        std::vector<uint32_t> before;
        for (int i = 0; i < cyc_hook_plugin_count(); i++) {
            uint32_t on = 0;
            cyc_hook_plugin_info(i, nullptr, nullptr, &on, nullptr);
            before.push_back(on);
        }
        uint64_t budget = mod_call_budget;
        // The second budget, 30, is too small for the calls a render makes. The plugins must be
        // put back on that failing path just as on the good one.
        for (uint64_t b : {budget, (uint64_t)30}) {
            SCOPED_TRACE(b == budget ? "rendered" : "calls out of budget");
            mod_call_budget = b;
            uint64_t failures = menu().failures;
            bk1_coop_menu_render(0);
            // Restored before the checks, so that the small budget applies to the render alone.
            mod_call_budget = budget;
            // A failed render marks the picture invalid, although the one before it was good, and
            // adds one failure. A stale picture is therefore not shown as current.
            EXPECT_EQ(menu().valid[0], b == budget ? 1 : 0);
            EXPECT_EQ(menu().failures, failures + (b == budget ? 0 : 1));
            for (int i = 0; i < cyc_hook_plugin_count(); i++) {
                uint32_t on = 0;
                const char* name = nullptr;
                cyc_hook_plugin_info(i, &name, nullptr, &on, nullptr);
                EXPECT_EQ(on, before[i]) << name;
            }
        }
        cyc_hook_plugin_enable("bk1.coop.death", 1);
    });
}

// With S at 3 the entry hook must give up cleanly: close the menu, restore the saved byte, push
// nothing and count one failure.
TEST_F(CoopMenu, EntryWithThreeBytesOfStackBailsOut) {
    BENCH_BOTH_WAYS([&](bool native) {
        menu_bench(native, 0);
        // Set before the menu opens, so that $47 is the value the menu saves and has to bring back
        // when it bails out.
        bench_poke({{0x0047, 0x47}});
        ScriptedPads pads;
        pads.tap(1, "START");
        ASSERT_TRUE(bk1_coop_menu_open());
        ASSERT_TRUE(bench_run_to_site(0xC3BF, 3));
        ModRegs regs;
        cyc_mod_get_regs(&regs);
        regs.s = 3;
        cyc_mod_set_regs(&regs);
        uint64_t failures = menu().failures;
        // The hook returns 1 even when it bails out, so the result alone does not tell success
        // from failure. The failure count does.
        EXPECT_EQ(bk1_coop_menu_entry_hook(0xC3BF), 1);
        EXPECT_EQ(menu().failures, failures + 1);
        EXPECT_FALSE(menu().open);
        EXPECT_FALSE(bk1_weapons_menu_open());
        EXPECT_EQ(cyc_mod_peek(0x0047), 0x47);
        cyc_mod_get_regs(&regs);
        EXPECT_EQ(regs.s, 3);
    });
}

TEST_F(CoopMenu, RequestHookSkipsThePauseOnlyWithRoomOnTheStack) {
    struct Row {
        uint8_t s;
        int result;
        uint8_t s_after;
        uint64_t failures;
    } rows[] = {{0x80, 1, 0x7E, 0}, {2, 1, 0, 0}, {1, 0, 1, 1}, {0, 0, 0, 1}};
    BENCH_BOTH_WAYS([&](bool native) {
        menu_bench(native, 0);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.s);
            coop_personal(1, 0x006A) = 0;  // seat 1 cannot select: the pause is skipped
            // Requests are stored as the seat plus one, with 0 for none, so 2 stands for seat 1.
            // The failure count is reset for each row, so the table can hold plain values.
            menu().requested = 2;
            menu().failures = 0;
            // Marks the two bytes a push would write. For S = 0 the second address wraps to $01FF,
            // as the stack itself does.
            bench_poke({{(uint16_t)(0x0100 + r.s), 0xAA}, {(uint16_t)(0x0100 + (uint8_t)(r.s - 1)), 0xBB}});
            ModRegs regs;
            cyc_mod_get_regs(&regs);
            regs.s = r.s;
            cyc_mod_set_regs(&regs);
            EXPECT_EQ(bk1_coop_menu_request_hook(0x916F), r.result);
            cyc_mod_get_regs(&regs);
            EXPECT_EQ(regs.s, r.s_after);
            // The request is used up whether or not the pause was skipped, so it cannot fire again
            // on a later frame.
            EXPECT_EQ(menu().requested, 0);
            EXPECT_EQ(menu().failures, r.failures);
            // The pushed address is $9186, high byte first. RTS adds one, so the game would go on
            // at $9187.
            EXPECT_EQ(cyc_mod_peek((uint16_t)(0x0100 + r.s)), r.result ? 0x91 : 0xAA);
            EXPECT_EQ(cyc_mod_peek((uint16_t)(0x0100 + (uint8_t)(r.s - 1))), r.result ? 0x86 : 0xBB);
        }
    });
}

// ---- section -------------------------------------------------------------------

TEST_F(CoopMenu, SectionRoundTripWhileOpenAndItsRefusals) {
    BENCH_BOTH_WAYS([&](bool native) {
        menu_bench(native, 0);
        ScriptedPads pads;
        pads.tap(2, "START");
        pads.tap(2, "DOWN");
        ASSERT_TRUE(bk1_coop_menu_open());
        // Counts matches in place of stopping at the first, so a section registered twice fails
        // just like a missing one. Its check function must be the menu's own.
        int registered = 0;
        for (int i = 0; i < cyc_state_section_count(); i++)
            if (strcmp(cyc_state_section_name(i), "bk1.coop-menu") == 0)
                registered += cyc_state_section_check_fn(i) == bk1_coop_menu_check;
        EXPECT_EQ(registered, 1);
        std::vector<uint8_t> block(BK1_MENU_STATE_SIZE);
        // One byte too few must be refused with -1 and not written in part.
        EXPECT_EQ(bk1_coop_menu_save(block.data(), BK1_MENU_STATE_SIZE - 1), -1);
        ASSERT_EQ(bk1_coop_menu_save(block.data(), (int)block.size()), BK1_MENU_STATE_SIZE);
        EXPECT_EQ(memcmp(block.data(), "BC01", 4), 0);
        // Each row spoils one byte, mostly with the first value past its range: seats end at 1,
        // cursors at 7, picture colours at 31 and palette values at 63.
        struct Bad {
            const char* name;
            int offset;
            uint8_t value;
        } bad[] = {{"tag", 3, '2'},
                   {"enabled", 4, 0},
                   {"open", 5, 2},
                   {"owner", 6, 2},
                   {"requested", 7, 3},
                   {"swap", 8, 2},
                   {"cursor", 10, 8},
                   {"valid", 16, 2},
                   {"rook", 17, 2},
                   {"blink", 20, 2},
                   {"picture colour", 27 + 15360 + 500, 32},
                   {"palette", 30747 + 40, 64}};
        for (const Bad& b : bad) {
            // Works on a copy, so the faults do not add up and the good block is still there for
            // the round trip.
            std::vector<uint8_t> copy = block;
            copy[b.offset] = b.value;
            EXPECT_FALSE(bk1_coop_menu_check(copy.data(), (int)copy.size())) << b.name;
            EXPECT_FALSE(bk1_coop_menu_load(copy.data(), (int)copy.size())) << b.name;
        }
        EXPECT_FALSE(bk1_coop_menu_check(block.data(), (int)block.size() - 1));
        EXPECT_FALSE(bk1_coop_menu_check(nullptr, 0)) << "absent while co-op is on";
        // Round trip: the loaded menu carries on.
        bk1_coop_menu_reset();
        ASSERT_TRUE(bk1_coop_menu_load(block.data(), (int)block.size()));
        std::vector<uint8_t> again(BK1_MENU_STATE_SIZE);
        bk1_coop_menu_save(again.data(), (int)again.size());
        EXPECT_EQ(again, block);
        EXPECT_EQ(menu().cursor[1], 1);
        pads.tap(2, "START", 4);
        EXPECT_FALSE(bk1_coop_menu_open());
        // The loaded cursor was at position 1, so the closing Start must select weapon 3. This
        // shows that the restored menu works and does not merely hold the same bytes.
        EXPECT_EQ(coop_personal(1, 0x005F), 3);
        // A missing section was refused above with co-op on. With the hooks off there is no menu
        // to describe, so the same call must accept it.
        bk1_coop_set_hooks(false);
        EXPECT_TRUE(bk1_coop_menu_check(nullptr, 0));
    });
}
