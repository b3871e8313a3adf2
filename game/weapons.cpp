// Quick weapon cycling sub-module: switched off, empty record.
#include "game/weapons.h"

namespace {
bool weapons_enabled;
const GameModule kRecord = {};
}  // namespace

const GameModule* bk1_weapons_module() { return &kRecord; }
bool bk1_weapons_enabled() { return weapons_enabled; }
bool bk1_weapons_menu_open() { return false; }
