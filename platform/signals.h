// Stop requests from the terminal or the system (SIGINT, SIGTERM, SIGHUP):
// a flag the frame loops poll so a run ends at a frame boundary and still
// writes its report and saves. A second signal ends the process at once.
#pragma once

// Installs the handler for the given signals mask: bit 0 SIGINT, bit 1
// SIGTERM, bit 2 SIGHUP.
void plat_stop_signals_install(unsigned which);
bool plat_stop_requested();
// The signal that asked for the stop (0: none).
int plat_stop_signal();
void plat_stop_clear();

enum : unsigned { PLAT_SIGINT = 1, PLAT_SIGTERM = 2, PLAT_SIGHUP = 4 };
