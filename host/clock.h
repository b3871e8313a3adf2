// Performance counter and sleep of the headless loop.
#pragma once

double cyc_perf_seconds();
void cyc_sleep_seconds(double seconds);
