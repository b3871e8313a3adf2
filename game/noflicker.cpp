// No-flicker sub-module: switched off, empty record.
#include "game/noflicker.h"

namespace {
bool noflicker_enabled;
const GameModule kRecord = {};
}  // namespace

const GameModule* bk1_noflicker_module() { return &kRecord; }
bool bk1_noflicker_enabled() { return noflicker_enabled; }
