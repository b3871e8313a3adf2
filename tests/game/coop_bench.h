// Co-op scenarios on the bench shared by the co-op tests: the bench's player
// routine switches, a seat's personal copy, and the bench with both seats set
// up.
#pragma once
#include "game/coop/coop.h"
#include "game/coop/play.h"
#include "game/widescreen/widescreen.h"
#include "support/bench.h"
#include "engine/hooks.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

enum : uint16_t {
    BENCH_PLAYER_SIM = 0x07EC,  // the player routines act
    BENCH_SOUND_ADD = 0x07ED,   // sound requests $94A8 adds (signed)
    BENCH_RUN_CANARY = 0x0705,
    BENCH_ENEMY_PROBE = 0x04F0,
    BENCH_SCROLL_PROBE = 0x0351,  // $9F6D ran
    BENCH_LOG_COUNT = 0x0706,     // routine log: id, $0460, $006A per entry
    BENCH_LOG = 0x0707,
    BENCH_RESTART_PAGE = 0x071F,
};

inline CoopState& coop_st() { return bk1_coop_state()->s; }

inline uint8_t& coop_personal(int seat, uint16_t address) {
    return coop_st().seats[seat].personal[bk1_coop_personal_index(address) - 1];
}

inline void coop_reset() {
    bk1_coop_set_hooks(false);
    bk1_coop_deselect();
    bk1_coop_clear_test_pokes_for_test();
    // A partner's room link prepares a scroll that the next OAM transfer
    // writes; a session's start drops it, the bench's loads do not.
    bk1_ws_clear_scroll();
    memset(&coop_st(), 0, sizeof(CoopState));
}

// Bench with co-op on, the player routines acting, both seats set up and
// both pads released.
inline void coop_ready_bench(bool native) {
    coop_reset();
    std::string err;
    ASSERT_TRUE(bench_load(native, &err)) << err;
    ASSERT_TRUE(cyc_hooks_bind());
    ASSERT_TRUE(bk1_coop_parse_option(nullptr, "--coop", "on"));
    bench_frames(2);  // past the reset's RAM clear
    bench_poke({{BENCH_PLAYER_SIM, 1}});
    for (int i = 0; i < 60 && !coop_st().ready; i++) bench_frames(1);
    ASSERT_TRUE(coop_st().ready);
    coop_st().seats[0].pad = coop_st().seats[1].pad = 0;
    bench_frames(1);
}
