// Co-op's module on the bench: its options, the switch over every co-op
// hook site and the widescreen ones, the picture width of each view, the
// widescreen spawn gating it turns on, and "coop_view" over loopback.
#include "game/coop/coop.h"
#include "game/coop/play.h"
#include "game/character/rook.h"
#include "game/widescreen/state.h"
#include "game/widescreen/widescreen.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include "support/bench_window_tcp.h"
#include "engine/hooks.h"
#include "engine/present.h"
#include "mods/api.h"
#include "support/tcp_client.h"
#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

// Hands one name and value to the module's option parser and returns its verdict, so a refused
// value is a plain false that a test can assert on. An accepted value stays in effect for the
// calls that follow.
bool option(const char* name, const char* value) { return bk1_coop_parse_option(nullptr, name, value); }

// The module's state is reached through free functions and shared by the whole process. It is
// therefore reset before a test, to start from known settings, and after it, so that hooks left on
// by a failed ASSERT don't reach the next one.
class CoopModule : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Static so that the captureless lambdas given to BENCH_BOTH_WAYS can call it without a
    // fixture object. Zeroing s also clears ready, which matters because switching between shared
    // and split is refused while ready is set.
    static void reset() {
        bk1_coop_set_hooks(false);
        bk1_coop_deselect();
        bk1_coop_clear_test_pokes_for_test();
        memset(&bk1_coop_state()->s, 0, sizeof(CoopState));
    }
};

// Searches the registered hooks by name. Each entry visited overwrites *enabled, so the value
// belongs to the wanted hook only when the result is not null; check the pointer before using the
// flag.
HookPluginFn plugin(const char* wanted, uint32_t* enabled) {
    for (int i = 0; i < cyc_hook_plugin_count(); i++) {
        const char* name;
        uint16_t pc;
        HookPluginFn fn;
        if (cyc_hook_plugin_info(i, &name, &pc, enabled, &fn) && strcmp(name, wanted) == 0) return fn;
    }
    return nullptr;
}

}  // namespace

TEST_F(CoopModule, OptionValues) {
    // Accepted rows change the module, so each row runs on what the earlier ones left behind.
    // Values match exactly, including case: "on" passes while "On" is refused.
    struct Row {
        const char* name;
        const char* value;
        bool ready;
        bool accepted;
    } rows[] = {
        {"--coop", "on", false, true},         {"--coop", "off", false, true},
        {"--coop", "On", false, false},        {"--coop", "yes", false, false},
        {"--coop-view", "split", true, false},  // shared -> independent while ready
        {"--coop-view", "shared", false, true}, {"--coop-view", "wide", false, false},
        {"--coop-p1", "ironrook", false, true}, {"--coop-p1", "Ironrook", false, false},
        {"--coop-wait-both", "on", false, true}, {"--coop-wait-both", "1", false, false},
        {"--coop-other", "on", false, false},
    };
    for (const Row& r : rows) {
        bk1_coop_state()->s.ready = r.ready;
        EXPECT_EQ(option(r.name, r.value), r.accepted) << r.name << " " << r.value;
    }
    // Among the independent views a change is allowed while ready.
    bk1_coop_state()->s.ready = 0;
    ASSERT_TRUE(option("--coop-view", "split"));
    bk1_coop_state()->s.ready = 1;
    EXPECT_TRUE(option("--coop-view", "p2"));
    EXPECT_EQ(bk1_coop_view(), 3);
    EXPECT_FALSE(option("--coop-view", "shared"));
    // The character roster sets the seats up again.
    ASSERT_TRUE(option("--coop-p1", "boltrunner"));
    // ready was 1 up to here and the refused view change did not touch it, so the zero comes from
    // the roster option.
    EXPECT_EQ(bk1_coop_state()->s.ready, 0);
}

TEST_F(CoopModule, TestPokesAreBoundedAndPersonal) {
    // The fields are frame, seat, address and value. The frame is decimal and the seat counts from
    // 1, while address and value are hexadecimal: "100:2:6a:1c" is stored as frame 100, seat index
    // 1, address 0x6A, value 0x1C.
    ASSERT_TRUE(option("--coop-test-poke", "100:2:6a:1c"));
    ASSERT_EQ(bk1_coop_test_poke_count(), 1);
    const CoopTestPoke* p = bk1_coop_test_poke(0);
    EXPECT_EQ(p->frame, 100u);
    EXPECT_EQ(p->seat, 1);
    EXPECT_EQ(p->address, 0x6A);
    EXPECT_EQ(p->value, 0x1C);
    // Co-op itself was not switched on in this test, so the stored poke alone is enough to give a
    // local-only reason.
    EXPECT_STREQ(mod_local_only_first(), "Boltrunner 1 scripted test inputs");
    // Seats 0 and 3 are out of range, and value 100 is hexadecimal, so 256 and too big for a byte.
    // Missing fields, trailing characters and a negative frame are refused as well. The count
    // checked afterwards shows that a refused poke leaves no partial entry.
    for (const char* refused : {"100:3:6a:1c", "100:0:6a:1c", "100:2:1c:1c", "100:2:6a:100", "100:2:6a:1cx",
                                "100:2:800:1", "100:2:6a", "x:2:6a:1", "100:2:6a:1:", "-1:2:6a:1"})
        EXPECT_FALSE(option("--coop-test-poke", refused)) << refused;
    EXPECT_EQ(bk1_coop_test_poke_count(), 1);
    // Starts at 1 because the first poke already fills slot 0. The same text is repeated on
    // purpose: duplicates are not merged, and each one takes a slot.
    for (int i = 1; i < BK1_COOP_TEST_POKES; i++) ASSERT_TRUE(option("--coop-test-poke", "5:1:0460:2"));
    EXPECT_FALSE(option("--coop-test-poke", "5:1:0460:2"));  // a 33rd
    EXPECT_EQ(bk1_coop_test_poke_count(), BK1_COOP_TEST_POKES);
}

TEST_F(CoopModule, SwitchingMovesEveryCoopSiteAndTheWidescreenOnes) {
    const char* const widescreen[] = {"bk1.widescreen.draw",  "bk1.widescreen.emit",       "bk1.widescreen.build",
                                      "bk1.widescreen.cull",  "bk1.widescreen.minor_cull", "bk1.widescreen.spawn",
                                      "bk1.widescreen.dma0",  "bk1.coop.spawn-candidate",  "bk1.coop.view-hud",
                                      "bk1.coop.hud-done"};
    // Widescreen must be off at the start; otherwise the widescreen hooks found enabled below
    // would not prove that co-op turned them on.
    ASSERT_FALSE(bk1_ws_enabled());
    for (int view : {0, 1}) {
        SCOPED_TRACE(view);
        ASSERT_TRUE(option("--coop-view", view ? "split" : "shared"));
        ASSERT_TRUE(option("--coop", "on"));
        int coop_sites = 0;
        for (int i = 0; i < cyc_hook_plugin_count(); i++) {
            const char* name;
            uint16_t pc;
            uint32_t enabled;
            HookPluginFn fn;
            ASSERT_TRUE(cyc_hook_plugin_info(i, &name, &pc, &enabled, &fn));
            if (strncmp(name, "bk1.coop.", 9) != 0) continue;
            coop_sites++;
            bool oam_full = strcmp(name, "bk1.coop.private-oam-full") == 0;
            // One site depends on the view: private-oam-full must be off in the shared view (0)
            // and on in split (1). The other co-op sites must be on in both.
            EXPECT_EQ(enabled != 0, !oam_full || view != 0) << name;
        }
        // The count keeps the loop from passing when a site is not registered at all. Adding or
        // removing a hook with the bk1.coop. prefix means changing this number. Three names in the
        // widescreen list carry that prefix and are counted here too.
        EXPECT_EQ(coop_sites, 29 + 3);
        for (const char* name : widescreen) {
            uint32_t enabled = 0;
            ASSERT_NE(plugin(name, &enabled), nullptr) << name;
            EXPECT_TRUE(enabled) << name;
        }
        EXPECT_TRUE(bk1_rook_enabled());
        EXPECT_STREQ(mod_local_only_first(), "Boltrunner 1 co-op development");
        ASSERT_TRUE(option("--coop", "off"));
        for (int i = 0; i < cyc_hook_plugin_count(); i++) {
            const char* name;
            uint16_t pc;
            uint32_t enabled;
            HookPluginFn fn;
            cyc_hook_plugin_info(i, &name, &pc, &enabled, &fn);
            if (strncmp(name, "bk1.coop.", 9) == 0) {
                EXPECT_FALSE(enabled) << name;
            }
        }
        EXPECT_FALSE(bk1_rook_enabled());
        EXPECT_EQ(mod_local_only_first(), nullptr);
    }
}

TEST_F(CoopModule, PictureWidthOfEachViewAndAfterALoad) {
    BENCH_BOTH_WAYS([](bool native) {
        // The fixture's SetUp runs once per test, not once per call of this lambda, so the body
        // resets the module itself. An ASSERT that fails in here returns from the lambda only.
        reset();
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        ASSERT_TRUE(cyc_hooks_bind());
        ASSERT_TRUE(option("--coop", "on"));
        struct Row {
            const char* view;
            // Split is twice the normal width, 2 x 256 = 512; the single views and the shared one
            // stay at 256.
            int width;
        } rows[] = {{"split", 512}, {"p1", 256}, {"p2", 256}, {"shared", 256}};
        for (const Row& r : rows) {
            bk1_coop_state()->s.ready = 0;  // the bench's frames set the seats up
            ASSERT_TRUE(option("--coop-view", r.view));
            bench_frames(1);
            EXPECT_EQ(cyc_present_width(), r.width) << r.view;
        }
        bk1_coop_state()->s.ready = 0;
        ASSERT_TRUE(option("--coop-view", "split"));
        bench_frames(1);
        // Overrides the width behind the module's back. The next frame still shows 256 although
        // split is selected, so the module does not set the width again on every frame. Only after
        // state_loaded does a frame bring 512 back.
        cyc_present_set_width(0);
        bench_frames(1);
        EXPECT_EQ(cyc_present_width(), 256);
        const GameModule* m = bk1_coop_module();
        m->state_loaded(m->context);
        bench_frames(1);
        EXPECT_EQ(cyc_present_width(), 512);
        ASSERT_TRUE(option("--coop", "off"));
        bench_frames(1);
        EXPECT_EQ(cyc_present_width(), 256);
    });
}

TEST_F(CoopModule, SpawnCandidatesOutsideTheWindowOrFlaggedAreSkipped) {
    BENCH_BOTH_WAYS([](bool native) {
        reset();
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        ASSERT_TRUE(cyc_hooks_bind());
        ASSERT_TRUE(option("--coop", "on"));
        bench_frames(20);
        uint32_t enabled = 0;
        HookPluginFn gate = plugin("bk1.coop.spawn-candidate", &enabled);
        ASSERT_NE(gate, nullptr);
        ASSERT_TRUE(enabled);
        struct Row {
            int x;
            bool flagged;
            // The window reaches past the 256-pixel picture by a margin: 256 + 15 = 271 is kept
            // and 256 + 17 = 273 is skipped. A flagged candidate is skipped even at 100, well
            // inside the window.
            int skipped;
        } rows[] = {{100, false, 0}, {250, false, 0}, {256 + 15, false, 0}, {256 + 17, false, 1},
                    {100, true, 1},  {600, false, 1}};
        for (const Row& r : rows) {
            ModRegs regs;
            // The registers are read first so that only A and X change. X = 5 selects the
            // candidate and must agree with the spawn_done[5] index set below.
            cyc_mod_get_regs(&regs);
            regs.a = 3;
            regs.x = 5;
            cyc_mod_set_regs(&regs);
            // The candidate's x is split over two bytes, low in $0000 and high in $0005: 273 is
            // 0x111, so 0x11 and 1. With $001A and $001B at zero, x counts from the left edge of
            // the picture.
            bench_poke({{0x001A, 0}, {0x001B, 0}, {0x0000, (uint8_t)r.x}, {0x0005, (uint8_t)(r.x >> 8)}, {0x0001, 100}});
            bk1_ws_state().block.spawn_done[5] = r.flagged;
            EXPECT_EQ(gate(0xD9AD), r.skipped) << r.x << (r.flagged ? " flagged" : "");
        }
        // The last row leaves the flag set, so it is cleared here.
        bk1_ws_state().block.spawn_done[5] = 0;
    });
}

// ---- "coop_view" over loopback ----------------------------------------------

namespace {

class CoopTcp : public BenchWindowTcp {
protected:
    // Hides the base class's start, which is why the call inside is qualified. Every test of this
    // fixture gets a game started with co-op on.
    void start() { BenchWindowTcp::start("game_coop_tcp", {"--coop", "on"}); }
};

}  // namespace

TEST_F(CoopTcp, ViewCommandRepliesAndRefusals) {
    start();
    // The menu pauses the game; ws_step runs the frames that make co-op ready.
    ASSERT_EQ(ask("{\"cmd\":\"menu\",\"id\":1,\"open\":true}"), "{\"id\":1,\"ok\":true,\"open\":true}");
    // The split request below is refused only because co-op is ready by then, so these frames must
    // run before the table.
    ASSERT_EQ(ask("{\"cmd\":\"ws_step\",\"id\":2,\"frames\":30}"), "{\"id\":2,\"ok\":true}");
    // Replies are compared as whole strings, so key order and wording count. A missing view gets
    // the usage text, an unknown one "invalid view", and split is refused in the running shared
    // game. Asking for the view already in use succeeds and returns its number, 0.
    struct Row {
        const char* request;
        const char* reply;
    } rows[] = {
        {"{\"cmd\":\"coop_view\",\"id\":3}", "{\"id\":3,\"ok\":false,\"err\":\"coop_view: view shared|split|p1|p2\"}"},
        {"{\"cmd\":\"coop_view\",\"id\":4,\"view\":\"split\"}",
         "{\"id\":4,\"ok\":false,\"err\":\"The running game keeps its shared/separate simulation profile\"}"},
        {"{\"cmd\":\"coop_view\",\"id\":5,\"view\":\"wide\"}", "{\"id\":5,\"ok\":false,\"err\":\"coop_view: invalid view\"}"},
        {"{\"cmd\":\"coop_view\",\"id\":6,\"view\":\"shared\"}", "{\"id\":6,\"ok\":true,\"view\":0}"},
    };
    for (const Row& r : rows) EXPECT_EQ(ask(r.request), r.reply) << r.request;
}
