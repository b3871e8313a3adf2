#include "netplay/rb_pacing.h"
#include <cstdio>
#include <cstring>

namespace {

struct Pacing {
    bool bound;
    QnetRbePacingHooks hooks;
    char hold[80];
    uint32_t mispredicts;
};

Pacing g_pacing;

void set_hold(const char* word) { snprintf(g_pacing.hold, sizeof(g_pacing.hold), "%s", word ? word : ""); }

} // namespace

void qnet_rbe_bind(const QnetRbePacingHooks* hooks) {
    g_pacing = Pacing{};
    if (!hooks) return;
    g_pacing.hooks = *hooks;
    g_pacing.bound = true;
}

int qnet_rbe_pace(uint32_t sim, uint32_t wire, const QnetSessionStats* stats) {
    if (!stats || !g_pacing.bound) return 0;
    const char* reason = nullptr;
    if (g_pacing.hooks.pre_admit_hold &&
        g_pacing.hooks.pre_admit_hold(g_pacing.hooks.user, sim, wire, &reason)) {
        set_hold(reason ? reason : "pre_admit_hold");
        return 1;
    }
    return 0;
}

void qnet_rbe_delay_commit() {
    const QnetRbePacingHooks& h = g_pacing.hooks;
    if (!g_pacing.bound || !h.session || !*h.session || !h.delay) return;
    int a = qnet_session_input_delay(*h.session);
    if (a < 2 || *h.delay == a) return;
    fprintf(stderr, "rbe: delay committed %d → %u (session)\n", *h.delay, static_cast<unsigned>(a));
    *h.delay = a;
}

uint32_t qnet_rbe_wire_tick(uint32_t tick) { return tick; }
int qnet_rbe_real_delay() { return 1; }
const char* qnet_rbe_hold_text() { return g_pacing.hold; }
void qnet_rbe_clear_hold() { g_pacing.hold[0] = 0; }
void qnet_rbe_after_admit(int invented) {}
void qnet_rbe_note_mispredict(uint32_t age) { ++g_pacing.mispredicts; }
void qnet_rbe_note_arrival(int seat, const QnetRbRow* row) {}
void qnet_rbe_cushion_start() {}
uint32_t qnet_rbe_mispredict_count() { return g_pacing.mispredicts; }

int qnet_rbe_invent(int seat, uint32_t sim, uint32_t wire, const QnetSessionStats* stats, int prediction,
                    const char** reason) {
    *reason = nullptr;
    if (!stats) return 1;
    const QnetRbePacingHooks& h = g_pacing.hooks;
    if (g_pacing.bound && h.lockstep && h.lockstep(h.user)) {
        const char* word = h.lockstep_reason ? h.lockstep_reason(h.user) : nullptr;
        *reason = word && *word ? word : "lockstep_no_invent";
        set_hold(*reason);
        return 1;
    }
    uint32_t tip = stats->remote_newest;
    if (wire > tip && wire - tip > static_cast<uint32_t>(prediction < 0 ? 0 : prediction)) {
        *reason = "pcap_freeze";
        set_hold(*reason);
        return 1;
    }
    *reason = "RUNWAY_EMPTY";
    g_pacing.hold[0] = 0;
    return 0;
}
