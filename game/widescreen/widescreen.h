// Widescreen enhancement: its sub-module record and the settings the
// aggregator reads (aspect mode 1 "16:9", 2 "21:9", 3 "32:9", 4 "fit").
#pragma once
#include "game/module.h"

const GameModule* bk1_ws_module();
int bk1_ws_aspect();
bool bk1_ws_enabled();
bool bk1_ws_viewport_enemies();
