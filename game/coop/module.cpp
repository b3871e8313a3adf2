// Co-op sub-module: settings at their initial values, empty record.
#include "game/coop/coop.h"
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

bool bk1_coop_view_choice_allowed(int choice) {
    if (choice > 3) return false;
    if (!coop.ready && !bk1_net_session_active()) return true;
    return (choice != 0) == (coop.enabled && coop.view != 0);
}
