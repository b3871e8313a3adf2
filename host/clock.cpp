// The headless loop's performance counter and sleep.
#include "host/clock.h"
#include <ctime>

// Reads the monotonic clock as seconds, of which only differences are meaningful, and sleeps by
// splitting seconds into whole and nanosecond parts: 1.25 becomes 1 and 250000000.
double cyc_perf_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

void cyc_sleep_seconds(double seconds) {
    if (seconds <= 0) return;
    timespec ts;
    ts.tv_sec = (time_t)seconds;
    ts.tv_nsec = (long)((seconds - (double)ts.tv_sec) * 1e9);
    nanosleep(&ts, nullptr);
}
