// Input scripts: the scheduled steps (base bytes, overrides, extended words)
// and the pad state they act on; cheat and disk lines are handed to the
// cheat engine and the disk host while the script loads.
#pragma once
#include <cstdint>
#include "host/services.h"

enum { INPUT_BASE = 0, INPUT_OVERRIDE_ON = 1, INPUT_OVERRIDE_OFF = 2, INPUT_EXTENDED = 3 };

struct CycInputStep {
    int32_t frame;
    uint8_t port;
    uint8_t buttons;
    uint8_t kind;
    uint32_t flags;
};

bool cyc_input_script_load(const char* path);
bool cyc_input_script_loaded();
// Applies the steps due at frame and copies the pad state out.
void cyc_input_script_apply(long frame, CycPadState* pads);
// The window host's step: only base bytes and extended words take effect.
void cyc_input_script_apply_window(long frame, CycPadState* pads);
// Releases the steps, clears the pad state and the scheduled cheats.
void cyc_input_script_free();

int cyc_input_step_count();
const CycInputStep* cyc_input_step(int index);
