// Charged shot: its sub-module record and switch, and what the overlay and
// the weapon switch ask of it.
#pragma once
#include "game/backport/donor.h"
#include "game/module.h"

const GameModule* bk1_charge_module();
bool bk1_charge_enabled();
// Enabled and the flash on.
bool bk1_charge_flashing();
// The donor artwork when usable, else null.
const DonorChargeArt* bk1_charge_art();
// The donor frame 0..6 of a live charged shot in slot 2..4, else -1.
int bk1_charge_shot_frame(int slot);
// Weapon switch: flash off, charge stopped, shot records cleared.
void bk1_charge_weapon_changed();
