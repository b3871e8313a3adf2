// The empty game descriptor of cycrun, the tools and the test programs.
#include "engine/descriptor.h"
const CycGameDescriptor cyc_game_descriptor = {nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, 0, 0, nullptr};
