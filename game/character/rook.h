// Ironrook character: its sub-module record and its three settings.
#pragma once
#include "game/module.h"

const GameModule* bk1_rook_module();
void bk1_rook_get_settings(int* requested, int* full, int* start_as);
// Each 0 or 1; refused online or out of range.
bool bk1_rook_set_settings(int requested, int full, int start_as);
// The current seat's weapon ($005F until the character's own weapons come).
int bk1_effective_weapon();
