#include "launcher/pages/ui_clock.h"
#include <SDL2/SDL.h>

namespace {

int64_t g_set = -1;

}  // namespace

uint64_t qui_ui_clock_ms() { return g_set >= 0 ? (uint64_t)g_set : SDL_GetTicks64(); }

void qui_ui_clock_set_for_tests(int64_t ms) { g_set = ms < 0 ? -1 : ms; }
