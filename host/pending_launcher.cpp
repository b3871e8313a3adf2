// Launcher services. The launcher is not part of this build yet; only the
// refusal note for its next run is kept.
#include "host/services.h"
#include <cstdio>

static char launcher_refusal[96];

void cyc_launcher_note_refusal(const char* text) {
    snprintf(launcher_refusal, sizeof launcher_refusal, "%s", text ? text : "");
}
