// Empty composite record of the programs built without the game's
// enhancements (cycrun, the test programs): every slot is empty and the
// hosts take their fallbacks.
#include "game/module/module.h"

static const GameModule composite = {};

const GameModule* bk1_plugin_get() { return &composite; }
