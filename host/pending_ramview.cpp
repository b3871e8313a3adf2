// RAM views, the capture log and the miss log are not part of this build
// yet: there are no views and nothing is captured.
#include "host/services.h"

void cyc_view_list_write(FILE*) {}
void cyc_capture_enable() {}
long cyc_capture_log_write(const char*, const char*) { return 0; }
uint64_t cyc_capture_ram_instructions() { return 0; }
void cyc_miss_log_write(const char*) {}
