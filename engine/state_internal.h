// Save-state internals shared by the registry and the image code.
#pragma once
#include "engine/state.h"

struct StateHostSection {
    StateHostSaveFn save;
    StateHostLoadFn load;
};
extern StateHostSection state_host;  // both null when none is installed
