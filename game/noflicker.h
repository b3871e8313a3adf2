// No-flicker sprites: its sub-module record and switch.
#pragma once
#include "game/module.h"

const GameModule* bk1_noflicker_module();
bool bk1_noflicker_enabled();
