// Save-state internals shared by the registry and the image code.
#pragma once
#include "engine/state.h"

extern StateHostSaveFn state_host_save;
extern StateHostLoadFn state_host_load;
