// Shared inside the NES side of online play: the live session state that
// the configuration, boot, gate and rollback files all read, and the
// frame-time series of the gate.
#pragma once
#include <cstdint>
#include "host/netplay.h"

struct QnetSession;
struct QnetRbEngine;

struct NesNetState {
    QnetSession* session;
    bool active;
    int32_t seats;
    uint32_t local_seat;
    int spectator;
    int input_player;
    int32_t delay;
    int32_t prediction;
    int rollback;
    uint32_t occupied;
    uint32_t session_id;
    int relay;
    bool tick_published;
    uint32_t published_tick;
    uint16_t live_row;
    int sram_sync;  // -1 undecided, 0 off, 1 host-authoritative
    bool sealed, caps_built, caps_sent, blob_sent, blob_sent_checked;
    uint8_t* boot_blob;
    size_t boot_blob_size;
    NesNetCaps local_caps;
    NesNetCaps seat_caps[8];
    uint32_t caps_known;
    char refusal[96];
    bool exit_flag;
    char exit_reason[96];
    char session_text[512];
    char reference[64];
    uint32_t start_ms;
    // Exact stop: the tick the match ends on and when the wait began.
    bool stop_pending;
    uint32_t stop_tick;
    int64_t stop_since_ms;
    bool stop_wait_reported;
};

extern NesNetState nes_net;

// Sets the refusal reason (kept across a state clear).
void nes_net_refuse(const char* reason);
// Clears the live state, keeping the refusal reason.
void nes_net_clear_state();
// The session ended from outside (peer gone, refusal): sets the exit and
// refusal reasons the first time in a session.
void nes_net_set_exit(const char* reason);

// The rollback engine record (null before the first start).
QnetRbEngine* nes_netplay_rb_engine();
// Last engine step result for the tick digest bookkeeping (0, 1, 2).
void nes_netplay_rb_set_last_result(int result);
// The rollback engine's reported counters used by the gate and the report.
uint32_t nes_netplay_confirmed_through();

// Frame-time series of the gate (fresh and replayed ticks).
struct NesNetFrameSeries {
    uint64_t count;
    uint32_t us[8192];
};
const NesNetFrameSeries* nes_netplay_frame_series(int replay);

// Game profile restrictions set by the enhancements.
int nes_net_profile_seats();
int nes_net_spectators_unqualified();
// The input player a game profile chose (-1 none).
int nes_net_input_override();

// Frame gate pieces the start calls: clears the published rows and the
// replay flag; applies NES_NET_MATCH_TICKS to the engine; the tick hook and
// the local sample; teardown without a report.
void nes_net_gate_reset();
void nes_net_apply_match_limit();
void nes_netplay_tick_hook(const uint16_t* rows, int count, int replay);
struct QnetInputRow;
void nes_netplay_local_sample(uint32_t tick, QnetInputRow* out, void* state);
void nes_net_teardown();
