// Whole matches of two command-line hosts on a poor link: busy scripted
// input (both pads change on every tick of net_pads.nes), the receive-side
// link simulator on each side with its own seed, a plain UDP relay between
// them, an optional freeze of the guest mid-match, and the outcome read
// back from the exit codes, the report lines and the two final states.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include "support/nes_match.h"

struct NesPoorLink {
    const char* name;
    const char* latency_ms;  // each way, added on receipt by each side
    const char* jitter_ms;
    const char* loss_pct;
    const char* dup_pct;
    const char* hold_pct;
};

// A = 150 ms +-20 each way, 10 % loss, 2 % duplicates, 5 % held back;
// B = 250 ms +-60, 20 % loss, 5 % duplicates, 5 % held back.
extern const NesPoorLink kNesLinkA, kNesLinkB;

struct NesPoorMatch {
    std::string dir;
    unsigned ticks = 0, pause_ms = 0;
    NesMatchPeer host, guest, relay;
    std::chrono::steady_clock::time_point started, resume_at;
    int pause_state = 0;  // 0 not yet, 1 frozen, 2 done
};

// How one match ended. `kind`: "equal" (both exit 0, same NET_FINAL, equal
// final states), "apart" (the final states differ), "false failure" (a side
// failed while the final states are equal), "hang" (a side had to be
// killed) or "other" (no final state to compare).
struct NesPoorOutcome {
    std::string kind;
    bool one_verdict = true;  // when apart: both sides NET_DESYNC naming one tick
    int host_code = -1, guest_code = -1;
    unsigned repairs = 0, max_repair_ms = 0, bound_ms = 0;
    unsigned load_refusals = 0, age_out_retries = 0, lost = 0;
    std::string detail;  // the tails of both logs when not equal
};

// Four free UDP ports on 127.0.0.1 at base, base + 1, base + 10 and
// base + 11 (the relay's pair), searched from `from`; 0 when none.
int nes_poor_free_base(int from);
// Writes the two busy scripts and the program into `dir`, then starts the
// relay and both sides; the seed picks the inputs and the simulators' draws.
bool nes_poor_match_start(NesPoorMatch* m, const std::string& cycrun, const std::string& image, const std::string& dir,
                          const NesPoorLink& link, unsigned seed, unsigned ticks, int port_base, unsigned pause_ms);
// Polls a started match: freezes the guest for pause_ms once the host's
// log shows half the ticks asked for. True once both sides exited (or were
// killed at `deadline_s` seconds after the start).
bool nes_poor_match_poll(NesPoorMatch* m, double deadline_s);
// Reads the outcome of a match that poll reported done.
NesPoorOutcome nes_poor_match_outcome(NesPoorMatch* m);
