// Online-session flags, session width and the command-line option bitmask.
#include "game/online.h"
#include <cstring>

namespace {

struct OnlineState {
    bool online;
    bool applying;
    uint32_t cli_mask;
    int width;
} net = {false, false, 0, 256};

struct OptionGroup {
    const char* name;
    uint32_t bit;
};

const OptionGroup kGroups[] = {
    {"--coop", 0x1},        {"--coop-view", 0x1},  {"--coop-p1", 0x1},          {"--coop-wait-both", 0x1},
    {"--ironrook", 0x2},    {"--weapon-cycle", 0x4}, {"--widescreen", 0x8},     {"--widescreen-enemies", 0x8},
    {"--no-flicker", 0x10}, {"--slowdown", 0x20},  {"--coop-test-poke", 0x40}, {"--charge", 0x80},
    {"--slide", 0x100},
};

}  // namespace

bool bk1_net_session_active() { return net.online && !net.applying; }

int bk1_net_width(int width) { return net.online ? net.width : width; }

void bk1_cli_note_option(const char* name) {
    if (!name || net.applying || net.online) return;
    for (const OptionGroup& g : kGroups)
        if (strcmp(g.name, name) == 0) net.cli_mask |= g.bit;
}

uint32_t bk1_cli_option_mask() { return net.cli_mask; }

void bk1_net_set_session_for_test(bool online, bool applying, int width) {
    net.online = online;
    net.applying = applying;
    net.width = width;
}
