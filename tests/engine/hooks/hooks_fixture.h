// Shared fixture of the hook-site and mod API tests: the program
// tests/asm/hooks_prog.s (UxROM) with the sites of tests/asm/hooks_game.toml,
// run pass by pass to the RAM trampoline at $0300 that ends each pass.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/native.h"
#include "engine/ring.h"
#include "engine/runner.h"
#include "engine/trace.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace hooks_test {

enum : uint16_t {
    TRAMPOLINE = 0x0300,
    SITE_TAKE = 0xC100,
    SITE_DECLINE = 0xC200,
    BANKED = 0x8000,
    CALL_RET = 0xC300,
    CALL_LOOP = 0xC340,
    CALL_RTI = 0xC350,
    CALL_RTS2 = 0xC360,
    CALL_JAM = 0xC370,
    CALL_SITE = 0xC380,
};
enum : uint16_t {
    ZP_TAKE = 0x10, ZP_DECLINE = 0x11, ZP_BANK0 = 0x12, ZP_BANK1 = 0x13, ZP_BANK0_RUNS = 0x14,
    ZP_BANK1_RUNS = 0x15, ZP_PASSES = 0x20, ZP_CALL_X = 0x30, ZP_CALL_RUNS = 0x31, ZP_NMIS = 0x40,
};
// Site indexes in hooks_game.toml.
enum { SITE_INDEX_TAKE = 0, SITE_INDEX_DECLINE = 1, SITE_INDEX_BANKED = 2 };

struct PluginLog {
    int take = 0;
    int decline = 0;
    int banked = 0;
    uint8_t nmis_at_decline = 0;
};
inline PluginLog plugin_log;

inline int take_plugin(uint16_t) {
    plugin_log.take++;
    return 1;
}
inline int decline_plugin(uint16_t) {
    plugin_log.decline++;
    plugin_log.nmis_at_decline = cyc_mod_peek(ZP_NMIS);
    return 0;
}
inline int banked_plugin(uint16_t) {
    plugin_log.banked++;
    return 0;
}

// Registers the three plugins (idempotent), enables exactly those asked for
// and binds; false on a failed bind.
inline bool plugins_setup(bool take, bool decline, bool banked) {
    plugin_log = PluginLog{};
    bool ok = cyc_hook_plugin_register("test.take", SITE_TAKE, take_plugin) &&
              cyc_hook_plugin_register("test.decline", SITE_DECLINE, decline_plugin) &&
              cyc_hook_plugin_register("test.banked", BANKED, banked_plugin);
    cyc_hook_plugin_enable("test.take", take);
    cyc_hook_plugin_enable("test.decline", decline);
    cyc_hook_plugin_enable("test.banked", banked);
    return ok && cyc_hooks_bind();
}

// Loads the program and performs the reset; native code on or off.
inline bool load_program(bool native) {
    std::string err;
    if (!romrun_load(asm_image_path("hooks_prog"), &err)) {
        ADD_FAILURE() << err;
        return false;
    }
    cyc_native_set_tables(nullptr, nullptr);
    native_enabled = native ? 1 : 0;
    native_cycles = 0;
    cyc_trace_reset();
    cyc_ring_reset();
    if (cpu.reset_request) cpu_reset();
    return true;
}

// Runs until PC and S reach the targets, across frame ends.
inline bool run_to(uint16_t pc, uint8_t s) {
    for (int frames = 0; frames < 600; frames++) {
        int r = cyc_run_until(pc, s);
        if (r == CYC_UNTIL_REACHED) return true;
        if (r != CYC_UNTIL_FRAME_DONE) return false;
        busctl.frame_done = 0;
    }
    return false;
}

// Runs as the frame runner does until PC arrives at `pc`, before any site
// there is dispatched.
inline bool run_to_site(uint16_t pc) {
    for (long n = 0; n < 1000000; n++) {
        if (cpu.pc == pc) return true;
        if (hooks_active) {
            hook_exit = 0;
            uint16_t at = cpu.pc;
            if (cyc_hook_site_at(at)) {
                cyc_hook_site_run(at);
                if (cpu.pc == at) last_hook_pc = at;
                continue;
            }
        }
        cyc_step();
        last_hook_pc = -1;
        busctl.frame_done = 0;
    }
    return false;
}

// From the trampoline (or the reset) to the end of the next pass.
inline bool run_pass() {
    if (cpu.pc == TRAMPOLINE) cyc_step();
    return run_to(TRAMPOLINE, 0xFF);
}

}  // namespace hooks_test
