// Ironrook in co-op on the bench, natively and interpreted: each seat's
// abilities and picture follow that seat's character, and an absent seat's
// player and damage hooks do nothing.
#include "game/character/rook.h"
#include "game/character/video.h"
#include "game/coop/state.h"
#include "../coop_bench.h"
#include "engine/modapi.h"
#include <gtest/gtest.h>

namespace {

class RookCoop : public ::testing::Test {
protected:
    void TearDown() override {
        coop_reset();
        bk1_rook_parse_option(nullptr, "--ironrook", "off");
        bk1_rook_set_settings(0, 1, 1);
    }
};

// Co-op with the given roster, both seats set up and the player routines
// acting.
void roster_bench(bool native, const char* p1) {
    coop_reset();
    std::string err;
    ASSERT_TRUE(bench_load(native, &err)) << err;
    ASSERT_TRUE(cyc_hooks_bind());
    ASSERT_TRUE(bk1_coop_parse_option(nullptr, "--coop-p1", p1));
    ASSERT_TRUE(bk1_coop_parse_option(nullptr, "--coop", "on"));
    ASSERT_TRUE(bk1_rook_enabled()) << "co-op brings Ironrook in";
    bench_frames(2);
    bench_poke({{BENCH_PLAYER_SIM, 1}});
    for (int i = 0; i < 60 && !coop_st().ready; i++) bench_frames(1);
    ASSERT_TRUE(coop_st().ready);
    coop_st().seats[0].pad = coop_st().seats[1].pad = 0;
}

// The hooks' effects with `seat` as the current seat, in a scene where the
// stock weapon is held and three shots fly.
struct SeatAbilities {
    bool played, doubled, limited, muzzle;
};

SeatAbilities abilities(int seat) {
    bk1_coop_set_seat_raw(seat);
    SeatAbilities a{};
    a.played = bk1_rook_played();
    bench_poke({{0x005F, 0}, {0x000C, 0x10}});
    EXPECT_EQ(bk1_rook_damage_hook(0xA23D), 0);
    a.doubled = cyc_mod_peek(0x000C) == 0x20;
    bench_poke({{0x0402, 0x1A}, {0x0602, 100}, {0x0403, 0x1A}, {0x0603, 110}, {0x0404, 0x1A}, {0x0604, 90},
                {0x002F, 3}});
    a.limited = bk1_rook_shots_hook(0xA747) == 1;
    bench_poke({{0x0602, 248}, {0x0603, 248}, {0x0604, 248}, {0x0400, 9}, {0x0440, 0}, {0x0600, 100}});
    ModRegs r;
    cyc_mod_get_regs(&r);
    r.x = 2;
    r.a = 77;
    cyc_mod_set_regs(&r);
    bk1_rook_muzzle_hook(0xA970);
    cyc_mod_get_regs(&r);
    a.muzzle = r.a != 77;
    return a;
}

}  // namespace

TEST_F(RookCoop, EachSeatPlaysItsOwnCharacter) {
    BENCH_BOTH_WAYS([](bool native) {
        for (const char* p1 : {"boltrunner", "ironrook"}) {
            SCOPED_TRACE(p1);
            roster_bench(native, p1);
            bool p1_rook = p1[0] == 'i';
            for (int seat = 0; seat < 2; seat++) {
                SCOPED_TRACE(seat);
                bool rook = (seat == 0) == p1_rook;
                SeatAbilities a = abilities(seat);
                EXPECT_EQ(a.played, rook);
                EXPECT_EQ(a.doubled, rook) << "double damage";
                EXPECT_EQ(a.limited, rook) << "two-shot limit";
                EXPECT_EQ(a.muzzle, rook) << "muzzle height";
            }
            // Both seats play their turns: the picture each records is its own.
            bk1_coop_set_seat_raw(0);
            bool seen[2] = {false, false};
            for (int i = 0; i < 40; i++) {
                bench_frames(1);
                for (int seat = 0; seat < 2; seat++) {
                    const Bk1VideoPose& p = bk1_video_seat(seat)->player.pose;
                    if (!p.draw && !p.played) continue;
                    seen[seat] = true;
                    EXPECT_EQ(p.played != 0, (seat == 0) == p1_rook) << "frame " << i;
                }
            }
            EXPECT_TRUE(seen[p1_rook ? 0 : 1]) << "Ironrook's seat is drawn as Ironrook";
        }
    });
}

TEST_F(RookCoop, AnAbsentSeatsHooksDoNothing) {
    BENCH_BOTH_WAYS([](bool native) {
        roster_bench(native, "ironrook");
        for (int seat = 0; seat < 2; seat++) {
            SCOPED_TRACE(seat);
            bk1_coop_set_seat_raw(seat);
            coop_st().seats[seat].dead = 1;
            bench_poke({{0x000C, 0x10}});
            EXPECT_EQ(bk1_rook_player_hook(0x94A8), 1) << "the player routine is skipped";
            EXPECT_EQ(bk1_rook_damage_hook(0xA23D), 1) << "no damage";
            EXPECT_EQ(cyc_mod_peek(0x000C), 0x10);
            coop_st().seats[seat].dead = 0;
            EXPECT_EQ(bk1_rook_player_hook(0x94A8), 0) << "present again";
        }
    });
}
