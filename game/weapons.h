// Quick weapon cycling: its sub-module record and feature switch.
#pragma once
#include "game/module.h"

const GameModule* bk1_weapons_module();
bool bk1_weapons_enabled();
// The game's weapon menu (or the co-op menu) is open.
bool bk1_weapons_menu_open();
