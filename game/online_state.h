// Module state of online play shared by its files: the flags, the bitmask,
// the session width and the snapshot a session restores at its end.
#pragma once
#include <cstdint>
#include "game/settings.h"

struct Bk1NetSnapshot {
    bool taken;
    Bk1Settings settings;
    int view;
    int32_t mode;
    int32_t width;
    char offer[256];
};

struct Bk1NetState {
    bool online;
    bool applying;
    uint32_t cli_mask;
    int width;
    Bk1NetSnapshot snapshot;
};

Bk1NetState& bk1_net_state();
