// Ironrook character: its sub-module record and its three settings.
#pragma once
#include "game/module.h"
#include <cstdint>

const GameModule* bk1_rook_module();
void bk1_rook_get_settings(int* requested, int* full, int* start_as);
// Each 0 or 1; refused online or out of range.
bool bk1_rook_set_settings(int requested, int full, int start_as);
// The current seat's weapon ($005F until the character's own weapons come).
int bk1_effective_weapon();
// SHA-256 of the SHA-256 of the built-in sheet followed by that of the
// small image (compared between netplay peers).
void bk1_rook_sheet_digest(uint8_t out[32]);
