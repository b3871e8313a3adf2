// The pages' clock: SDL's ticks, or the time a test fixed.
#include "launcher/pages/ui_clock.h"
#include <SDL2/SDL.h>

namespace {
int64_t g_fixed_ms = -1;
}

uint64_t qui_ui_clock_ms() { return g_fixed_ms >= 0 ? (uint64_t)g_fixed_ms : SDL_GetTicks64(); }

void qui_ui_clock_set_for_tests(int64_t ms) { g_fixed_ms = ms < 0 ? -1 : ms; }
