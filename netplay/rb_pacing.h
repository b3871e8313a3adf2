// Pacing module "rbe": whether the engine may admit the next tick now
// (timesync pacing, the delay cushion after a correction), whether a missing
// remote row may be invented, and the input delay D the engine commits
// (floor, automatic and adaptive delay proposed by seat 0). Process-wide;
// one engine is bound at a time. Lines go to standard error.
#pragma once
#include <cstdint>
#include "netplay/session.h"

struct QnetRbePacingHooks {
    QnetSession** session;
    int32_t* delay;
    int32_t* prediction;
    uint32_t* local_slot;
    uint32_t force_turn;
    uint32_t reserved;
    uint8_t* enabled;
    void* user;
    uint32_t (*now_ms)(void* user);
    uint32_t (*rtt_ms)(void* user);
    int (*episode_busy)(void* user);
    int (*tip_hold)(void* user);
    int (*lockstep)(void* user);
    const char* (*lockstep_reason)(void* user);
    void* reserved_hook;
    int (*desync_hold)(void* user);
    int (*pre_admit_hold)(void* user, uint32_t sim, uint32_t wire, const char** reason);
    uint32_t (*episodes_opened)(void* user);
    uint64_t (*replayed_ticks)(void* user);
};

void qnet_rbe_bind(const QnetRbePacingHooks* hooks);
int qnet_rbe_pace(uint32_t sim, uint32_t wire, const QnetSessionStats* stats);
void qnet_rbe_delay_commit();
uint32_t qnet_rbe_wire_tick(uint32_t tick);
int qnet_rbe_real_delay();
const char* qnet_rbe_hold_text();
void qnet_rbe_clear_hold();
void qnet_rbe_after_admit(int invented);
void qnet_rbe_note_mispredict(uint32_t age);
void qnet_rbe_note_arrival(int seat, const QnetRbRow* row);
void qnet_rbe_cushion_start();
// 0 invent now, 1 hold; *reason is the invent or hold word.
int qnet_rbe_invent(int seat, uint32_t sim, uint32_t wire, const QnetSessionStats* stats, int prediction,
                    const char** reason);
uint32_t qnet_rbe_mispredict_count();
// Still within the stall budget of this seat's wire tick (1) or not (0).
int qnet_rbe_invent_grace(int seat, uint32_t wire, uint32_t cap_ms, int count_streak);
// Reports a missing row below the remote tip; the hold text becomes "wire_hole".
void qnet_rbe_wire_hole(int seat, uint32_t sim, uint32_t wire, const QnetSessionStats* stats, const char* hold);
// Round-trip estimate in ms from D, or the measured one when larger.
uint32_t qnet_rbe_rtt_estimate(uint32_t* measured);
// Ms since the remote tip last moved; -1 before the first pace call.
int64_t qnet_rbe_tip_age();
uint32_t qnet_rbe_debt_ms();
// Reads the knobs from the environment again (they are otherwise read once
// per process) and re-arms the once-per-process delay floor line.
void qnet_rbe_reread_knobs();
