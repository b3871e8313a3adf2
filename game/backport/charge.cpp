// Charged shot sub-module: switched off, empty record.
#include "game/backport/charge.h"

namespace {
bool charge_enabled;
const GameModule kRecord = {};
}  // namespace

const GameModule* bk1_charge_module() { return &kRecord; }
bool bk1_charge_enabled() { return charge_enabled; }
bool bk1_charge_flashing() { return false; }
const DonorChargeArt* bk1_charge_art() { return nullptr; }
int bk1_charge_shot_frame(int) { return -1; }
void bk1_charge_weapon_changed() {}
