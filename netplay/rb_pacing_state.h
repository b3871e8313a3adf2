// Inside the pacing module "rbe": the process-wide state shared by the
// pacing and input-delay rules (rb_pacing.cpp) and the invent decision
// (rb_invent.cpp), the knobs read once per process, and their helpers.
#pragma once
#include <cstdint>
#include "netplay/rb_pacing.h"

struct QnetRbeKnobs {
    uint8_t read;
    uint8_t zero_delay;
    uint8_t timesync;
    uint8_t auto_delay;
    uint8_t adapt_delay;
    uint8_t diag;
    int32_t grace_floor;  // 0..200
    uint8_t gap1_invent;
    int32_t gap1_flat_ms; // -1: adaptive cap
    uint8_t floor_logged; // the delay floor line prints once per process
};

struct QnetRbeGrace {
    uint32_t wire[8], since[8];
    uint8_t valid[8], expired[8], logged[8];
    uint32_t streak;
    uint8_t off;
    uint32_t off_until;
    uint32_t tick_ema;
};

// Counters of the invent decision.
struct QnetRbeInventCounts {
    uint32_t gap1_grace, case_a, case_b, gap1_legacy, tip_stale, runway_empty, cushion_wait;
    uint32_t invent_gap1, gap2, gap3;
    uint32_t pcap_stalls, pcap_enters;
};

struct QnetRbeState {
    bool bound;
    QnetRbePacingHooks hooks;
    char hold[80];
    uint32_t last_sim;

    // Remote tip.
    uint8_t tip_init;
    uint32_t tip_last, tip_changed_ms, tip_ema;

    // Timesync.
    uint32_t tick_ema;
    uint8_t wire_valid;
    uint32_t last_wire, last_wire_ms;
    uint32_t debt;
    uint8_t shaving;
    uint32_t shave_deadline;
    uint8_t ts_logged;
    uint32_t cap_notes;
    uint8_t ts_off;
    uint32_t ts_off_until;
    uint32_t note_late, debt_added, suppressed_rb, suppressed_off;

    // Phase.
    int32_t lead_min, lead_max;
    int64_t lead_sum;
    uint32_t lead_count;
    uint32_t neg_streak;

    uint32_t mispredicts;
    uint64_t age_sum;
    uint32_t age_max;

    // Cushion.
    uint8_t rebuilding;
    uint32_t rebuild_start;
    uint8_t absurd_logged;
    uint32_t absurd_ms;

    // Arrival window.
    uint32_t arrivals;
    uint32_t window_ticks; // ticks admitted in the window, counted or not
    int64_t arr_lead_sum;
    uint32_t misses, late_sum, late_count, late_max;
    uint8_t pending_miss;
    uint32_t miss_start;
    uint32_t transit16;
    uint8_t transit_valid;

    // Automatic and adaptive delay.
    uint32_t auto_last_run;
    uint8_t changed;
    uint32_t last_change;
    int32_t proposal;
    uint32_t repeats;
    uint8_t adapt_window;
    uint32_t adapt_start, adapt_freezes;
    uint8_t bumped;
    uint32_t last_bump;
    uint8_t froze_once;
    uint32_t last_freeze;

    // Invent decision.
    QnetRbeInventCounts inv;
    uint8_t frozen;
    uint8_t inv_wire_valid;
    uint32_t inv_wire, inv_first_seen;
    uint8_t inv_counted; // bit 0 gap1_grace, bit 1 cushion_wait (this wire tick)
    uint32_t burst, invent_line_ms;
    uint8_t invent_line_valid;
    uint8_t shrink_open;
    uint32_t shrink_until, gap1_expiries;
    uint8_t boot_wait_logged;
    QnetRbeGrace grace;
    uint8_t hole_valid;
    uint32_t hole_wire, hole_tip, hole_ms;

    // Rate-limited lines.
    uint8_t runway_logged, admit_logged, diag_logged;
    uint32_t runway_ms, admit_ms, diag_ms;
    QnetRbeInventCounts diag_base;
    uint32_t diag_debt_added;

    // Scorecard window.
    uint32_t card_start;
    uint8_t card_sim_valid;
    uint32_t card_sim;
    uint32_t card_episodes;
    uint64_t card_replayed;
    uint32_t card_gap1, card_tip_stale, card_misses;
    int32_t card_lead_min, card_lead_max;
    int64_t card_lead_sum;
    uint32_t card_lead_count;
    uint32_t slack_min, slack_max, slack_count;
    uint64_t slack_sum;
};

extern QnetRbeState g_rbe;

const QnetRbeKnobs& qnet_rbe_knobs();
void qnet_rbe_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
uint32_t qnet_rbe_now();
int32_t qnet_rbe_delay();
uint32_t qnet_rbe_local_slot();
QnetSession* qnet_rbe_session();
bool qnet_rbe_hook(int (*fn)(void*));
uint32_t qnet_rbe_measured_rtt();
void qnet_rbe_set_hold(const char* word);
void qnet_rbe_admit_stats(bool force);
void qnet_rbe_adapt_delay();
