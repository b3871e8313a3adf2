// Input and Zapper scripts, cheats and the AccuracyCoin drivers are not
// part of this build yet: loading a script or starting a driver fails with
// a message, and no cheat is ever scheduled.
#include "host/services.h"
#include <cstdio>

bool cyc_input_script_load(const char* path) {
    fprintf(stderr, "%s: input scripts are not available in this build yet\n", path);
    return false;
}
bool cyc_input_script_loaded() { return false; }
void cyc_input_script_apply(long, CycPadState*) {}
void cyc_input_script_free() {}

bool cyc_zapper_script_load(const char* path) {
    fprintf(stderr, "%s: Zapper scripts are not available in this build yet\n", path);
    return false;
}
void cyc_zapper_script_skip_before(long) {}
bool cyc_zapper_script_next(long, int*, int*, int*) { return false; }
void cyc_zapper_script_free() {}

bool cyc_cheat_scheduled() { return false; }
void cyc_cheat_frame(long) {}
void cyc_cheat_fast_forward(long) {}

void cyc_test_accuracycoin_clear() {}
bool cyc_test_spam_setup(const uint8_t*, uint32_t, int, int, uint32_t, bool) {
    fprintf(stderr, "--spam: the test drivers are not available in this build yet\n");
    return false;
}
uint8_t cyc_test_spam_step(long) { return 0; }
void cyc_test_spam_counts(int* results, int* passed) { *results = *passed = 0; }
uint8_t cyc_test_accuracycoin_step(long) { return 0; }
bool cyc_test_accuracycoin_done() { return true; }
bool cyc_test_accuracycoin_timed_out() { return false; }
int cyc_test_accuracycoin_report(const uint8_t*, uint32_t, const uint8_t*, FILE* out, bool) {
    fprintf(out, "acccoin: the AccuracyCoin driver is not available in this build yet; no rows ran\n");
    return 1;
}
