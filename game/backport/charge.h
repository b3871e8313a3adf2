// Charged shot: its sub-module record and switch.
#pragma once
#include "game/module.h"

const GameModule* bk1_charge_module();
bool bk1_charge_enabled();
// Per-seat steps the player dispatch and co-op run for the current seat.
void bk1_charge_frame();
void bk1_charge_stop();
void bk1_charge_reset();
