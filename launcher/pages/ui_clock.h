// The launcher pages' clock in milliseconds, for every timed text of the
// pages. It follows SDL's tick count unless a test has set it.
#pragma once
#include <cstdint>

uint64_t qui_ui_clock_ms();
// Sets the clock to ms; a negative value returns it to real time.
void qui_ui_clock_set_for_tests(int64_t ms);
