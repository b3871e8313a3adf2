// The launcher pages' clock in milliseconds: every timed text of the pages
// (notices, sign-in waits, the seat-swap window) reads it. Tests fix it.
#pragma once
#include <cstdint>

// SDL's millisecond ticks, or the value a test set.
uint64_t qui_ui_clock_ms();
// Fixes the clock at ms; a negative value returns it to real time.
void qui_ui_clock_set_for_tests(int64_t ms);
