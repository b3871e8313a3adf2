// The bench cartridge, translated, with co-op, widescreen and no-flicker on and
// the trace hash on, through ticks and rollback corrections as online play runs
// them: after every tick the sound, the machine, memory and trace hashes, the
// four digests and the whole state image fold to a frozen list, so that a mod path
// (isolated scopes, RAM reads and restores, hook dispatch) that changes any
// frame, any state byte or any digest shows here.
#include "engine/modapi.h"
#include "engine/present.h"
#include "engine/runner.h"
#include "engine/trace.h"
#include "coop_bench.h"
#include "game/module/module.h"
#include "game/plugin.h"
#include "game/widescreen/widescreen.h"
#include "host/netplay_state.h"
#include "machine/machine.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include "support/state_whole_cart.h"
#include <gtest/gtest.h>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool route_enhancements(bool on) {
    bool ok = bk1_plugin_parse_option(nullptr, "--no-flicker", on ? "on" : "off");
    ok = bk1_plugin_parse_option(nullptr, "--coop", on ? "on" : "off") && ok;
    ok = bk1_ws_parse_option(nullptr, "--widescreen", on ? "16:9" : "off") && ok;
    cyc_present_set_width(on ? 864 : 256);
    return ok;
}

uint64_t fold(uint64_t h, uint64_t v) {
    for (int i = 0; i < 8; i++) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    return h;
}

struct Slot {
    uint8_t* bytes = nullptr;
    size_t capacity = 0, size = 0;
};

class EnhancedRollback : public ::testing::Test {
protected:
    void TearDown() override {
        trace_on = 0;
        route_enhancements(false);
        mach_audio_enable(0);
        for (Slot& s : ring) free(s.bytes);
    }

    // Snapshot into the ring, the frame with the module around it, then the
    // fold of everything a player or a peer could see.
    uint64_t tick(const GameModule* m, uint32_t t, uint8_t salt) {
        nes_netplay_state_invalidate();
        Slot& slot = ring[t % 16];
        EXPECT_TRUE(nes_netplay_state_save_into(&slot.bytes, &slot.capacity, &slot.size));
        uint8_t pads[2] = {(uint8_t)(t * 7 + salt), (uint8_t)(t * 13)};
        m->frame_begin(m->context);
        m->input(m->context, pads);
        mach_set_pad(0, pads[0]);
        mach_set_pad(1, pads[1]);
        cyc_run_frame();
        m->frame_end(m->context);
        uint64_t h = 0xCBF29CE484222325ull;
        int16_t audio[4096];
        for (int n; (n = mach_audio_read(audio, 4096)) > 0;)
            for (int i = 0; i < n; i++) h = fold(h, (uint16_t)audio[i]);
        nes_netplay_state_invalidate();
        uint32_t parts[4];
        nes_netplay_digest_parts(parts);
        size_t size = 0;
        const uint8_t* image = nes_netplay_state_save(&size);
        // The blob in the whole layout, as the values were recorded before
        // images stored a lean cartridge record.
        const std::vector<uint8_t> whole =
            image ? state_image_whole_cart(std::vector<uint8_t>(image, image + size), 16) : std::vector<uint8_t>();
        h = fold(h, mach_state_hash());
        h = fold(h, mach_mem_hash());
        h = fold(h, trace_hash);
        for (uint32_t p : parts) h = fold(h, p);
        h = fold(h, whole.size());
        for (uint8_t b : whole) h = (h ^ b) * 0x100000001B3ull;
        return h;
    }

    void run_and_compare();

    Slot ring[16];
};

}  // namespace

void EnhancedRollback::run_and_compare() {
    coop_reset();
    std::string err;
    ASSERT_TRUE(bench_load(true, &err)) << err;
    ASSERT_TRUE(cyc_hooks_bind());
    const GameModule* m = bk1_plugin_get();
    ASSERT_TRUE(route_enhancements(true));
    m->start(m->context);
    mach_audio_enable(48000);
    bench_frames(2);
    bench_poke({{0x07EC, 1}});  // the player routines act
    for (int i = 0; i < 60 && !bk1_coop_ready(); i++) bench_frames(1);
    ASSERT_TRUE(bk1_coop_ready());
    cyc_trace_reset();
    trace_on = 1;
    ModCallTotals start;
    cyc_mod_call_totals(&start);
    const uint64_t scopes_before = start.scopes;

    // Fresh ticks; every tenth from tick 19 loads the snapshot ten ticks back
    // and replays those ticks with other input for the first seat.
    std::vector<uint64_t> got;
    for (uint32_t t = 0; t < 60; ++t) {
        got.push_back(tick(m, t, 0));
        if (t % 10 == 9 && t >= 16) {
            const Slot& snap = ring[(t - 9) % 16];
            ASSERT_EQ(nes_netplay_state_load(snap.bytes, snap.size), 1) << "tick " << t;
            for (uint32_t u = t - 9; u <= t; ++u) got.push_back(tick(m, u, 0x40));
        }
    }

    // Mods at work: isolated scopes ran, the second seat was stepped.
    ModCallTotals totals;
    cyc_mod_call_totals(&totals);
    EXPECT_GT(totals.scopes, scopes_before + 500);
    EXPECT_GT(coop_st().updates, 50u);

    const uint64_t want[] = {
        0xc423d4746d0870b8ull, 0xf6a34bc2a068b2f5ull, 0x781549383b33d5cdull,
        0xb27f00ea5f4c3ca4ull, 0xbfbec9f3abc97a2full, 0x1069e0f266e388b3ull,
        0xc31dc430f295af7bull, 0xa4b65c229e650365ull, 0xe09a3f24ee9f282aull,
        0x3d02afc5e4af18a5ull, 0xcd6b0745a02b8163ull, 0x20c2cc4ab3564d30ull,
        0xd519bc07ee6145d9ull, 0xb943c5d4952c98b6ull, 0x0029d6ebefd9cf65ull,
        0x07603612ae33a6a6ull, 0xb0a0c64063096a19ull, 0x21a609481a829661ull,
        0x194db864750f6758ull, 0xe7252334e3b19729ull, 0xbb3c90bf647f8e6cull,
        0x7a41ee64ff0ae958ull, 0xc8e34ba250bd66aeull, 0x9223d453ed96e721ull,
        0xf330e0f03d5ce36cull, 0x08c593761d266309ull, 0x348930720a103797ull,
        0x343bd2a5d940a7d1ull, 0x4beffd3de2aa3247ull, 0xbe2f12f05c00ddafull,
        0x0e5fb4e71fe261adull, 0x2b7c3df0cc9502aeull, 0x41065dd505e14272ull,
        0x5b301041b6a7bd8dull, 0x931b7115c4989cf3ull, 0xc2171165cffd6074ull,
        0xba2d0c25443bbc87ull, 0x980b9ee3edcdc5e8ull, 0x2fe6c0d6352c03d2ull,
        0x88c32f7901e02dd2ull, 0x0e5fb4e71fe261adull, 0x2b7c3df0cc9502aeull,
        0x41065dd505e14272ull, 0x5b301041b6a7bd8dull, 0x931b7115c4989cf3ull,
        0xc2171165cffd6074ull, 0xba2d0c25443bbc87ull, 0x980b9ee3edcdc5e8ull,
        0x2fe6c0d6352c03d2ull, 0x88c32f7901e02dd2ull, 0x782f025685369176ull,
        0x85297a8ab511a298ull, 0x1260466b819078c6ull, 0xfc97b512687d096dull,
        0x7852ca5ed7c7220full, 0xf5c9ec39e174d160ull, 0xb8e0b4e5f1fc858cull,
        0xed45ca844907accfull, 0xcb1feeed57b7ffa8ull, 0x05602b828f80a11full,
        0x782f025685369176ull, 0x85297a8ab511a298ull, 0x1260466b819078c6ull,
        0xfc97b512687d096dull, 0x7852ca5ed7c7220full, 0xf5c9ec39e174d160ull,
        0xb8e0b4e5f1fc858cull, 0xed45ca844907accfull, 0xcb1feeed57b7ffa8ull,
        0x05602b828f80a11full, 0x1da11ad8842a06e7ull, 0xee8b09d1a6560f70ull,
        0xde667aaa8cecaab0ull, 0x17dc72ce738badb6ull, 0x8df62c042e2678f4ull,
        0x7760ef7828d66461ull, 0xf747a69036f8cd86ull, 0x3e32b24f916c951eull,
        0xf96e3ca06ecf0ceaull, 0x8e7ffe6ad37f7673ull, 0x1da11ad8842a06e7ull,
        0xee8b09d1a6560f70ull, 0xde667aaa8cecaab0ull, 0x17dc72ce738badb6ull,
        0x8df62c042e2678f4ull, 0x7760ef7828d66461ull, 0xf747a69036f8cd86ull,
        0x3e32b24f916c951eull, 0xf96e3ca06ecf0ceaull, 0x8e7ffe6ad37f7673ull,
        0x57298177091b519bull, 0x13743e4efc7dafc6ull, 0x14aa386aba14d30cull,
        0x09efb65d72c9cf07ull, 0x487a7c8dd98274dfull, 0x1f3ac298ee5fde7aull,
        0xe84102d5d47e0d7aull, 0xf97f5886a224cc7dull, 0xb0a12cf6abbe9ce7ull,
        0x72d3a5007287a043ull, 0x57298177091b519bull, 0x13743e4efc7dafc6ull,
        0x14aa386aba14d30cull, 0x09efb65d72c9cf07ull, 0x487a7c8dd98274dfull,
        0x1f3ac298ee5fde7aull, 0xe84102d5d47e0d7aull, 0xf97f5886a224cc7dull,
        0xb0a12cf6abbe9ce7ull, 0x72d3a5007287a043ull,
    };
    std::string list;
    for (uint64_t v : got) {
        char line[32];
        snprintf(line, sizeof line, "0x%016" PRIx64 "ull,\n", v);
        list += line;
    }
    ASSERT_EQ(got.size(), sizeof want / sizeof want[0]) << list;
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], want[i]) << "value " << i << "\n" << list;
}

// In a fresh copy of this program: the mods' tests before it in the same
// process leave module state behind.
TEST_F(EnhancedRollback, TicksAndCorrectionsKeepTheirHashes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            run_and_compare();
            exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
