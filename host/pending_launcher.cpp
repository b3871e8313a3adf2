// Launcher services. The launcher is not part of this build yet: a run of it
// fails with a message, and the refusal note for its next run is kept.
#include "host/services.h"
#include <cstdio>

static char launcher_refusal[96];

void cyc_launcher_note_refusal(const char* text) {
    snprintf(launcher_refusal, sizeof launcher_refusal, "%s", text ? text : "");
}

int cyc_launcher_run(CycSettings*, const char*, const GameModule*, const char**, int, const CycBiosRequest*,
                     const ModPageOps*) {
    fprintf(stderr, "the launcher is not available in this build\n");
    return 2;
}
