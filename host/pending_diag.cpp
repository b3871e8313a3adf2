// Diagnostics session log. Diagnostics are not part of this build: no log is
// ever open, and user messages go to standard error only.
#include "host/services.h"
#include <cstdarg>
#include <cstdio>

bool cyc_diag_active() { return false; }
void cyc_diag_log(const char*, ...) {}

void cyc_diag_eprintf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fflush(stderr);
}

void cyc_diag_heartbeat(uint64_t, uint64_t, uint16_t) {}
void cyc_diag_exit_line(int) {}
void cyc_diag_apply_feature() {}
