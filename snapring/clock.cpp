// Millisecond clock over the monotonic high-resolution counter.
#include "snapring/snapring.h"
#include <ctime>

int64_t cyc_clock_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)((double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1000000.0);
}
