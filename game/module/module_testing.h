// Test seam of the game glue: install a record in place of the build's and
// clear the glue state between cases.
#pragma once
#include "game/module/module.h"

void game_module_install_for_test(const GameModule* record);  // null: the build's record
