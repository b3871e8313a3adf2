// The game's descriptor of boltrunner when the build is not given the ROM.
#include "engine/descriptor.h"
// Digests are filled by the native-code generator when the build is given the ROM.
const CycGameDescriptor cyc_game_descriptor = {"game", "Boltrunner", 0, 0, nullptr, nullptr, nullptr, 0, 0, nullptr};
