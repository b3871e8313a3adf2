// Co-op sub-module: switches at their initial values, empty record; the
// play state lives in the CoopState block (game/coop/state.h).
#include "game/coop/coop.h"
#include "game/coop/state.h"
#include "engine/modapi.h"
#include "game/online.h"

namespace {
const GameModule kRecord = {};
}  // namespace

const GameModule* bk1_coop_module() { return &kRecord; }
bool bk1_coop_enabled() { return bk1_coop_state()->enabled; }
bool bk1_coop_ready() { return bk1_coop_state()->s.ready; }
bool bk1_coop_independent_views() { return bk1_coop_state()->enabled && bk1_coop_state()->view != 0; }
bool bk1_coop_p1_rook() { return bk1_coop_state()->p1_rook; }
bool bk1_coop_wait_both() { return bk1_coop_state()->wait_both; }
int bk1_coop_view() { return (int)bk1_coop_state()->view; }

void bk1_coop_set_for_test(bool enabled, bool ready, int view) {
    CoopModuleState* c = bk1_coop_state();
    bk1_coop_build_personal_list();
    c->enabled = enabled;
    c->s.ready = ready;
    c->view = (uint32_t)view;
}

void bk1_coop_set_anchor_for_test(int anchor, bool p1_rook) {
    CoopModuleState* c = bk1_coop_state();
    c->s.anchor = (uint8_t)(anchor & 1);
    c->s.current_seat = c->s.anchor;
    c->p1_rook = p1_rook;
}

bool bk1_coop_view_choice_allowed(int choice) {
    if (choice > 3) return false;
    if (!bk1_coop_ready() && !bk1_net_session_active()) return true;
    return (choice != 0) == bk1_coop_independent_views();
}
