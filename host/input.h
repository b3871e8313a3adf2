// Input scripts: the scheduled steps (base bytes, overrides, extended words)
// and the pad state they act on; cheat and disk lines are handed to the
// cheat engine and the disk host while the script loads.
#pragma once
#include <cstdint>

// Pad bytes of one frame: the base pads, the script's overrides and the
// extended words of each port.
struct CycPadState {
    uint8_t base[4];
    uint8_t override_bytes[4];
    uint8_t override_set[4];
    uint8_t ext_set[4];
    uint32_t ext[4];
};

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
// The window host's step of a loaded script (false when none): applies the
// base bytes and extended words due at frame, copies up to four pad bytes
// and runs the due disk commands.
bool cyc_script_step(long frame, uint8_t* pads, int length);
// Copies the extended words the script has set (up to four; the other ports'
// words are left as they are); the number copied.
int cyc_script_extra_inputs(uint32_t* words, int length);
// Releases the steps, clears the pad state and the scheduled cheats.
void cyc_input_script_free();

int cyc_input_step_count();
const CycInputStep* cyc_input_step(int index);
