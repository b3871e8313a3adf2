// Save-state files are not part of this build yet: saving and loading fail
// with a message.
#include "host/services.h"
#include <cstdio>

static const char* const kNoStates = "save states are not available in this build yet";

bool cyc_state_save_file(const char*, char* message, size_t capacity) {
    if (message && capacity) snprintf(message, capacity, "%s", kNoStates);
    return false;
}

bool cyc_state_load_file(const char*, char* message, size_t capacity) {
    if (message && capacity) snprintf(message, capacity, "%s", kNoStates);
    return false;
}
