// Pacing module "rbe": whether the engine may admit the next tick now,
// whether a missing remote row may be invented, and the input delay the
// engine commits. Process-wide; one engine is bound at a time. This build
// admits every tick, invents within the prediction cap and outside
// lockstep, and commits the session's delay.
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
