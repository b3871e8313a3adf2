/*
 * Reduces the running machine to three 64-bit hashes and switches the PPU between stepping modes,
 * so that runs made in different modes can be compared. A test holds a SteppingGuard, picks a mode
 * with set_stepping, and checks a second run against recorded frame_hashes through
 * expect_steps_match. The switches are globals, so the guard has to outlive every run that changes
 * them.
 */
#include "support/ppu_equal.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu/stepping.h"
#include "machine/ppu/shortcut_rules.h"
#include "engine/runner.h"
#include <cstddef>
#include <gtest/gtest.h>

// Xor then multiply, byte by byte, so a byte's position counts as well as its value.
uint64_t picture_side_hash() {
    uint64_t h = 1469598103934665603ull;
    const uint8_t* map = ppu_sprite_map();
    for (int i = 0; i < 256 * 240; i++) h = (h ^ map[i]) * 1099511628211ull;
    const uint8_t* li = reinterpret_cast<const uint8_t*>(ppu_line_info);
    for (size_t i = 0; i < sizeof ppu_line_info; i++) h = (h ^ li[i]) * 1099511628211ull;
    return h;
}

FrameHashes frame_hashes() { return {mach_state_hash(), mach_mem_hash(), picture_side_hash()}; }

void set_stepping(Stepping s) {
    // UNBATCHED clears only batching, FULL_MODEL clears fast paths as well, and CREDIT_OFF clears
    // only the credit.
    ppu_fast_paths = s != FULL_MODEL;
    ppu_batching = s == BATCHED || s == CREDIT_OFF;
    bus_credit_enabled = s != CREDIT_OFF;
}

const char* stepping_name(Stepping s) {
    switch (s) {
    case BATCHED: return "batched";
    case UNBATCHED: return "unbatched";
    case FULL_MODEL: return "full model";
    case CREDIT_OFF: return "credit off";
    }
    return "?";
}

SteppingGuard::SteppingGuard()
    : fast_paths(ppu_fast_paths),
      batching(ppu_batching),
      credit(bus_credit_enabled),
      native(native_enabled),
      stop(stop_line),
      callback(line_callback),
      region(mach_region()) {}

SteppingGuard::~SteppingGuard() {
    ppu_fast_paths = fast_paths;
    ppu_batching = batching;
    bus_credit_enabled = credit;
    native_enabled = native;
    stop_line = stop;
    line_callback = callback;
    mach_set_region(region);
}

void expect_steps_match(const StepHashes& seen, int alignment) {
    busctl.frame_done = 0;
    size_t next = 0;
    // Steps count from 0 and entries must be in rising order, since a number already passed is
    // never met again.
    for (int step = 0; next < seen.size(); step++) {
        cpu_step();
        if (step != seen[next].first) continue;
        ASSERT_TRUE(frame_hashes() == seen[next].second) << "alignment " << alignment << ", instruction " << step;
        next++;
    }
}
