// Zapper scripts: the ordered aim and trigger steps of --zapper-input.
#pragma once
#include <cstdint>

struct CycZapperStep {
    int32_t frame;
    int32_t x;
    int32_t y;
    int32_t trigger;
};

bool cyc_zapper_script_load(const char* path);
// Steps of frames before frame are passed over (a run from a loaded state).
void cyc_zapper_script_skip_before(long frame);
// The next step due at frame, in file order; false when none is due.
bool cyc_zapper_script_next(long frame, int* x, int* y, int* trigger);
void cyc_zapper_script_free();
int cyc_zapper_step_count();
const CycZapperStep* cyc_zapper_step(int index);
