// Co-op sub-module: settings at their initial values, empty record.
#include "game/coop/coop.h"
#include "engine/modapi.h"
#include "game/online.h"

namespace {
struct CoopSettings {
    bool enabled, ready, p1_rook, wait_both;
    int view;
} coop;
const GameModule kRecord = {};
}  // namespace

const GameModule* bk1_coop_module() { return &kRecord; }
bool bk1_coop_enabled() { return coop.enabled; }
bool bk1_coop_ready() { return coop.ready; }
bool bk1_coop_independent_views() { return coop.enabled && coop.view != 0; }
bool bk1_coop_p1_rook() { return coop.p1_rook; }
bool bk1_coop_wait_both() { return coop.wait_both; }
int bk1_coop_view() { return coop.view; }

uint8_t bk1_coop_game_mode() { return cyc_mod_peek(0x0054); }

void bk1_coop_set_for_test(bool enabled, bool ready, int view) {
    coop.enabled = enabled;
    coop.ready = ready;
    coop.view = view;
}

bool bk1_coop_view_choice_allowed(int choice) {
    if (choice > 3) return false;
    if (!coop.ready && !bk1_net_session_active()) return true;
    return (choice != 0) == (coop.enabled && coop.view != 0);
}
