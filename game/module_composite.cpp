// The game's composite record. Its enhancements are not part of this build
// yet, so every slot is empty and the hosts take their fallbacks.
#include "game/module.h"

static const GameModule composite = {};

const GameModule* bk1_plugin_get() { return &composite; }
