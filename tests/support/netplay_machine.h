// Machine steps shared by the netplay state tests: boot an assembled test
// image and run frames with the state blob rebuilt each frame.
#pragma once
#include <cstdint>
#include <vector>
#include "engine/ring.h"
#include "engine/runner.h"
#include "host/netplay_state.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "support/fixtures.h"

// Loads tests/asm image `name` and powers it on (NTSC, alignment 0) with
// the settings a run chooses set as the command line's defaults leave them,
// whatever an earlier run in this process chose: RAM filled with the
// pattern, no audio output (the channels' clocks follow it into the blob).
inline bool netplay_test_boot(const char* name) {
    std::vector<uint8_t> img;
    if (!read_file(asm_image_path(name), &img) || !cart_load_ines(img.data(), img.size())) return false;
    mach_set_ram_fill(MACH_RAM_PATTERN);
    mach_audio_enable(0);
    mach_set_region(0);
    mach_power_on(0);
    cyc_cpu_power_up();
    frame_counter = 0;
    return true;
}

// Runs n frames, dropping their audio, with the cached blob invalidated.
inline void netplay_test_frames(int n) {
    for (int i = 0; i < n; ++i) {
        nes_netplay_state_invalidate();
        cyc_run_frame();
        int16_t buf[4096];
        while (mach_audio_read(buf, 4096) > 0) {
        }
    }
    nes_netplay_state_invalidate();
}
