// Charged shot: its sub-module record and switch.
#pragma once
#include "game/module.h"

const GameModule* bk1_charge_module();
bool bk1_charge_enabled();
