// Online-session flags the enhancements consult, the session width and the
// command-line option bitmask. The session keys that set them come later;
// until then a test seam stands in for a running session.
#pragma once
#include <cstdint>

bool bk1_net_session_active();
int bk1_net_width(int width);
void bk1_cli_note_option(const char* name);
uint32_t bk1_cli_option_mask();

// Test seam: online flag, applying flag and session width (256..864, even).
void bk1_net_set_session_for_test(bool online, bool applying, int width);
