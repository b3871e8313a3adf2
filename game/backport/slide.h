// Slide: its sub-module record and switch.
#pragma once
#include "game/module.h"

const GameModule* bk1_slide_module();
bool bk1_slide_enabled();
