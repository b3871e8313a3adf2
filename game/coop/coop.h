// Two-player co-op: its sub-module record, switches and view number
// (0 shared, 1 split, 2 player one, 3 player two).
#pragma once
#include "game/module.h"

const GameModule* bk1_coop_module();
bool bk1_coop_enabled();
bool bk1_coop_ready();
bool bk1_coop_independent_views();
bool bk1_coop_p1_rook();
bool bk1_coop_wait_both();
int bk1_coop_view();
bool bk1_coop_view_choice_allowed(int choice);
// Player state of the current seat ($0054).
uint8_t bk1_coop_game_mode();

// Test seam: co-op's switch, readiness and view.
void bk1_coop_set_for_test(bool enabled, bool ready, int view);
