// Slide: its sub-module record and switch.
#pragma once
#include "game/module.h"

const GameModule* bk1_slide_module();
bool bk1_slide_enabled();
// Per-seat steps co-op runs for the current seat.
bool bk1_slide_stand_up();
void bk1_slide_reset();
void bk1_slide_restore_input();
void bk1_slide_after_step();
