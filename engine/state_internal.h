// Save-state internals shared by the registry and the image code.
#pragma once
#include "engine/state.h"

extern CycHostSection state_host;  // both null when none is installed
