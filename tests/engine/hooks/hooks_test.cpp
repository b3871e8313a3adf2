// Hook plugins and hook sites on tests/asm/hooks_prog.s: registry rules,
// the bind messages, dispatch natively and interpreted, interrupts at a
// site, content-check failures, statistics and frame events.
#include "hooks_fixture.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace hooks_test;

namespace {

int changed_calls;
void count_changed() { changed_calls++; }
int other_plugin(uint16_t) { return 0; }

// Runs `body` in a fresh copy of this program (the registry only grows) and
// expects it to exit with 0; the child prints what went wrong otherwise.
void in_fresh_process(void (*body)()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
}

// Binds with standard error captured; exits 1 unless the result and the
// text are exactly as expected.
void expect_bind(bool result, const std::string& text) {
    ::testing::internal::CaptureStderr();
    bool got = cyc_hooks_bind();
    std::string err = ::testing::internal::GetCapturedStderr();
    if (got != result || err != text || hooks_active) {
        fprintf(stderr, "bind %d active %d, printed:\n%s", got, hooks_active, err.c_str());
        exit(1);
    }
}

}  // namespace

TEST(HookRegistry, RegisterEnableAndInfo) {
    ASSERT_TRUE(plugins_setup(false, false, false));
    EXPECT_EQ(cyc_hook_plugin_register(nullptr, SITE_TAKE, take_plugin), 0);
    EXPECT_EQ(cyc_hook_plugin_register("", SITE_TAKE, take_plugin), 0);
    EXPECT_EQ(cyc_hook_plugin_register("test.take", SITE_TAKE, nullptr), 0);
    EXPECT_EQ(cyc_hook_plugin_register("test.take", SITE_TAKE, take_plugin), 1);   // same again
    EXPECT_EQ(cyc_hook_plugin_register("test.take", SITE_TAKE, other_plugin), 0);  // first stays
    EXPECT_EQ(cyc_hook_plugin_register("test.take", 0xC101, take_plugin), 0);
    int count = cyc_hook_plugin_count();
    int take_index = -1;
    for (int i = 0; i < count; i++) {
        const char* name = nullptr;
        if (cyc_hook_plugin_info(i, &name, nullptr, nullptr, nullptr) && strcmp(name, "test.take") == 0) take_index = i;
    }
    ASSERT_GE(take_index, 0);
    uint16_t pc = 0;
    uint32_t enabled = 9;
    HookPluginFn fn = nullptr;
    ASSERT_EQ(cyc_hook_plugin_info(take_index, nullptr, &pc, &enabled, &fn), 1);
    EXPECT_EQ(pc, SITE_TAKE);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(fn, take_plugin);
    EXPECT_EQ(cyc_hook_plugin_info(count, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cyc_hook_plugin_info(-1, nullptr, nullptr, nullptr, nullptr), 0);

    // Enable: unknown names fail; only real changes count and notify.
    EXPECT_EQ(cyc_hook_plugin_enable("test.nowhere", 1), 0);
    EXPECT_EQ(cyc_hook_plugin_enable(nullptr, 1), 0);
    int enabled_before = cyc_hook_plugins_enabled();
    EXPECT_FALSE(hooks_active);
    EXPECT_EQ(cyc_hook_plugin_enable("test.decline", 1), 1);
    EXPECT_EQ(cyc_hook_plugins_enabled(), enabled_before + 1);
    EXPECT_TRUE(hooks_active);  // the bind made the refresh the change callback
    cyc_hook_plugin_set_changed(count_changed);
    changed_calls = 0;
    EXPECT_EQ(cyc_hook_plugin_enable("test.decline", 1), 1);
    EXPECT_EQ(changed_calls, 0);
    EXPECT_EQ(cyc_hook_plugin_enable("test.decline", 0), 1);
    EXPECT_EQ(changed_calls, 1);
    EXPECT_EQ(cyc_hook_plugins_enabled(), enabled_before);

    // Disabling the last enabled plugin makes the sites inactive.
    ASSERT_TRUE(plugins_setup(false, true, false));
    EXPECT_TRUE(hooks_active);
    last_hook_pc = SITE_DECLINE;
    cyc_hook_plugin_enable("test.decline", 0);
    EXPECT_FALSE(hooks_active);
    EXPECT_EQ(last_hook_pc, -1);
}

TEST(HookRegistry, HoldsAtMost128Plugins) {
    in_fresh_process([] {
        static char names[129][16];
        for (int i = 0; i < 129; i++) snprintf(names[i], sizeof names[i], "p%d", i);
        for (int i = 0; i < 128; i++)
            if (cyc_hook_plugin_register(names[i], 0x1000, other_plugin) != 1) exit(1);
        if (cyc_hook_plugin_register(names[128], 0x1000, other_plugin) != 0) exit(2);
        exit(cyc_hook_plugin_count() == 128 ? 0 : 3);
    });
}

TEST(HookBind, PluginAtTheWrongAddress) {
    in_fresh_process([] {
        cyc_hook_plugin_register("test.decline", 0xC201, other_plugin);
        cyc_hook_plugin_enable("test.decline", 1);
        expect_bind(false,
                    "[cyc hooks] plugin test.decline registered at $C201, but game.toml declares that site at $C200\n"
                    "[cyc hooks] plugin test.decline registered at $C201: this program declares no such "
                    "[[mod_function_hook]] site (game.toml)\n");
        exit(0);
    });
}

TEST(HookBind, PluginForAnUndeclaredSite) {
    in_fresh_process([] {
        cyc_hook_plugin_register("test.decline", SITE_DECLINE, other_plugin);
        cyc_hook_plugin_register("test.nowhere", 0x1234, other_plugin);
        cyc_hook_plugin_enable("test.decline", 1);
        expect_bind(false,
                    "[cyc hooks] plugin test.nowhere registered at $1234: this program declares no such "
                    "[[mod_function_hook]] site (game.toml)\n");
        exit(0);
    });
}

TEST(HookBind, NinthPluginAtOneSite) {
    in_fresh_process([] {
        static const HookSite table[] = {{nullptr, 0xC200, 0, 0}};
        cyc_hook_sites_install(table, 1);
        static char names[9][8];
        for (int i = 0; i < 9; i++) {
            snprintf(names[i], sizeof names[i], "n%d", i);
            cyc_hook_plugin_register(names[i], 0xC200, other_plugin);
        }
        cyc_hook_plugin_enable("n0", 1);
        // The ninth bound nowhere, so the last line follows too.
        expect_bind(false,
                    "[cyc hooks] more than 8 plugins at site  $C200\n"
                    "[cyc hooks] plugin n8 registered at $C200: this program declares no such "
                    "[[mod_function_hook]] site (game.toml)\n");
        exit(0);
    });
}

// A table out of address order with two sites at one address: each arrival
// runs the sites at its address alone, in table order, a site whose bytes do
// not match is counted and skipped, and the first and last addresses are
// found as well as the middle ones.
TEST(HookBind, ArrivalsRunTheSitesAtTheirAddressInTableOrder) {
    in_fresh_process([] {
        if (!load_program(false)) exit(2);
        static const HookSite table[] = {
            {nullptr, 0xC300, 17, 0},  // longer than a check reads: never matches
            {nullptr, 0xC100, 0, 0},  {nullptr, 0xC080, 0, 0}, {nullptr, 0xC300, 0, 0},
            {nullptr, 0xC400, 0, 0},  {nullptr, 0xC300, 0, 0},
        };
        cyc_hook_sites_install(table, 6);
        static std::string log;
        cyc_hook_plugin_register("a", 0xC300, [](uint16_t) { return (log += 'a'), 0; });
        cyc_hook_plugin_register("b", 0xC300, [](uint16_t) { return (log += 'b'), 0; });
        cyc_hook_plugin_register("c", 0xC080, [](uint16_t) { return (log += 'c'), 0; });
        cyc_hook_plugin_register("d", 0xC400, [](uint16_t) { return (log += 'd'), 0; });
        for (const char* name : {"a", "b", "c", "d"}) cyc_hook_plugin_enable(name, 1);
        if (!cyc_hooks_bind()) exit(3);
        for (uint16_t pc : {0xC300, 0xC080, 0xC400, 0xC100, 0xC200, 0xC07F, 0xC401}) {
            cpu.pc = pc;
            cyc_hook_site_run(pc);
            log += '|';
        }
        HookSiteStats st[6];
        for (int i = 0; i < 6; i++) cyc_hook_site_stats(i, &st[i]);
        const uint64_t calls[6] = {0, 0, 1, 2, 1, 2};
        bool ok = log == "abab|c|d|||||" && st[0].check_failures == 1;
        for (int i = 0; i < 6; i++) ok = ok && st[i].calls == calls[i];
        if (!ok) {
            fprintf(stderr, "log %s, first site's check failures %llu\n", log.c_str(),
                    (unsigned long long)st[0].check_failures);
            exit(1);
        }
        exit(0);
    });
}

class HookRun : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(load_program(GetParam()));
        ASSERT_TRUE(run_pass());  // reset code and the first pass, no plugin enabled
    }
    void TearDown() override {
        plugins_setup(false, false, false);
        native_enabled = 1;
    }
    void expect_native_ran() {
        if (GetParam()) {
            EXPECT_GT(native_cycles, 0u);
        } else {
            EXPECT_EQ(native_cycles, 0u);
        }
    }
};

TEST_P(HookRun, TakenAndDeclinedRoutines) {
    ASSERT_TRUE(plugins_setup(true, true, false));
    ASSERT_TRUE(hooks_active);
    uint8_t take0 = cyc_mod_peek(ZP_TAKE), decline0 = cyc_mod_peek(ZP_DECLINE), passes0 = cyc_mod_peek(ZP_PASSES);
    ASSERT_TRUE(run_pass());
    // Taken: the routine did not run and the pass went on after the JSR.
    EXPECT_EQ(plugin_log.take, 1);
    EXPECT_EQ(cyc_mod_peek(ZP_TAKE), take0);
    EXPECT_EQ(cyc_mod_peek(ZP_PASSES), (uint8_t)(passes0 + 1));
    // Declined: the site fired once and then the routine ran.
    EXPECT_EQ(plugin_log.decline, 1);
    EXPECT_EQ(cyc_mod_peek(ZP_DECLINE), (uint8_t)(decline0 + 1));
    ASSERT_TRUE(run_pass());
    ASSERT_TRUE(run_pass());
    EXPECT_EQ(plugin_log.take, 3);
    EXPECT_EQ(plugin_log.decline, 3);
    EXPECT_EQ(cyc_mod_peek(ZP_DECLINE), (uint8_t)(decline0 + 3));
    expect_native_ran();

    HookSiteStats st;
    cyc_hook_site_stats(SITE_INDEX_TAKE, &st);
    EXPECT_EQ(st.calls, 3u);
    EXPECT_EQ(st.taken, 3u);
    cyc_hook_site_stats(SITE_INDEX_DECLINE, &st);
    EXPECT_EQ(st.calls, 3u);
    EXPECT_EQ(st.taken, 0u);
    HookSiteStats banked;
    cyc_hook_site_stats(SITE_INDEX_BANKED, &banked);  // bound, disabled: still checked
    cyc_hook_site_stats(-1, &st);
    EXPECT_EQ(st.calls, 6u);
    EXPECT_EQ(st.taken, 3u);
    EXPECT_EQ(st.check_failures, banked.check_failures);
    cyc_hook_site_stats(cyc_hook_site_count(), &st);
    EXPECT_EQ(st.calls, 0u);

    // Frame events: one per site that ran, then the frame counters restart.
    uint64_t before = cyc_ring_count();
    cyc_hook_site_frame_flush();
    ASSERT_EQ(cyc_ring_count(), before + 2);
    const CycEvent* e = cyc_ring_entry(before);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, EV_MOD_HOOK);
    EXPECT_EQ(e->a, SITE_TAKE);
    EXPECT_EQ(e->b, (uint32_t)SITE_INDEX_TAKE | 3u << 16);
    EXPECT_EQ(e->last, 3u);
    e = cyc_ring_entry(before + 1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->a, SITE_DECLINE);
    EXPECT_EQ(e->b, (uint32_t)SITE_INDEX_DECLINE);
    cyc_hook_site_frame_flush();
    EXPECT_EQ(cyc_ring_count(), before + 2);
}

TEST_P(HookRun, PendingInterruptIsServedBeforeTheSite) {
    ASSERT_TRUE(plugins_setup(false, true, false));
    ASSERT_TRUE(run_to_site(SITE_DECLINE));
    EXPECT_EQ(plugin_log.decline, 0);
    uint8_t nmis = cyc_mod_peek(ZP_NMIS);
    cpu.nmi_pending = 1;
    EXPECT_FALSE(cyc_hook_site_at(SITE_DECLINE));
    ASSERT_TRUE(run_to(TRAMPOLINE, 0xFF));
    EXPECT_EQ(plugin_log.decline, 1);
    EXPECT_EQ(plugin_log.nmis_at_decline, (uint8_t)(nmis + 1));  // the handler ran first
    EXPECT_EQ(cyc_mod_peek(ZP_NMIS), (uint8_t)(nmis + 1));
    expect_native_ran();
}

TEST_P(HookRun, ContentCheckFailureSkipsThePlugins) {
    ASSERT_TRUE(plugins_setup(false, false, true));
    uint8_t runs0 = cyc_mod_peek(ZP_BANK0_RUNS), runs1 = cyc_mod_peek(ZP_BANK1_RUNS);
    ASSERT_TRUE(run_pass());
    ASSERT_TRUE(run_pass());
    // Offered only while bank 0 (whose bytes the CRC describes) is mapped;
    // both routines ran.
    EXPECT_EQ(plugin_log.banked, 2);
    EXPECT_EQ(cyc_mod_peek(ZP_BANK0_RUNS), (uint8_t)(runs0 + 2));
    EXPECT_EQ(cyc_mod_peek(ZP_BANK1_RUNS), (uint8_t)(runs1 + 2));
    HookSiteStats st;
    cyc_hook_site_stats(SITE_INDEX_BANKED, &st);
    EXPECT_EQ(st.calls, 2u);
    // Translated code checks a site only in the bank its routine lies in, so
    // only the interpreter meets the site with bank 1 mapped.
    if (!GetParam()) EXPECT_EQ(st.check_failures, 2u);
    cyc_hook_site_stats(-1, &st);
    EXPECT_EQ(st.check_failures, GetParam() ? st.check_failures : 2u);
    EXPECT_TRUE(cyc_hook_site_check(SITE_INDEX_TAKE));
    EXPECT_FALSE(cyc_hook_site_check(-1));
    expect_native_ran();
}

TEST_P(HookRun, SuspendedSitesDoNotFire) {
    ASSERT_TRUE(plugins_setup(true, true, false));
    cyc_hooks_suspend(true);
    EXPECT_FALSE(hooks_active);
    uint8_t take0 = cyc_mod_peek(ZP_TAKE);
    ASSERT_TRUE(run_pass());
    EXPECT_EQ(plugin_log.take, 0);
    EXPECT_EQ(cyc_mod_peek(ZP_TAKE), (uint8_t)(take0 + 1));
    cyc_hooks_suspend(false);
    EXPECT_TRUE(hooks_active);
    ASSERT_TRUE(run_pass());
    EXPECT_EQ(plugin_log.take, 1);
}

INSTANTIATE_TEST_SUITE_P(Executors, HookRun, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Native" : "Interpreted");
                         });
