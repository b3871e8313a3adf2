// This folder owns the lobby room (page 7): its upkeep and footer, the
// PLAYERS tables, the Lobby Settings and Lobby Mods dialogs, and the memory
// card P2 may bring to a PlayStation room.
//
// The lobby room page's decisions that need no drawing: the room snapshot
// and its seat tables, what a dropped member row asks of the provider, the
// host's start (automatic input delay and prediction), the seat-swap
// decline window, and the match-setting clamps.
#pragma once
#include <cstdint>
#include "online/netplay_records.h"

struct QuiModel;
struct VintrelNetplayOps;

constexpr int QUI_ROOM_SEATS = 8;
constexpr int QUI_ROOM_SPECTATORS = 4;
constexpr int QUI_ROOM_NAMES = 160;
// How long "Keep my seat" declines further swap requests.
constexpr uint64_t QUI_SWAP_DECLINE_MS = 30000;

// The room as the page draws it, rebuilt from the provider on demand.
struct QuiRoomView {
    VintrelNetplayMember seats[QUI_ROOM_SEATS];  // by slot
    uint8_t seat_taken[QUI_ROOM_SEATS];
    VintrelNetplayMember spectators[QUI_ROOM_SPECTATORS];
    uint8_t spectator_taken[QUI_ROOM_SPECTATORS];
    int32_t seat_count;          // 2..8
    int32_t spectator_capacity;  // 0..4
    int32_t spectator_base;      // session slot of spectator seat 0
    int32_t taken_count;
    int32_t not_ready_count;     // seated, neither ready nor host
    char not_ready_names[QUI_ROOM_NAMES];
    uint8_t is_host;
    uint8_t link_lobby;
};

// One table of the page: rows of member records with their taken flags;
// row r is session slot base + r and labelled prefix + (r + 1).
struct QuiSeatTable {
    const VintrelNetplayMember* rows;
    const uint8_t* taken;
    int32_t count;
    int32_t base;
    bool spectator;
    const char* prefix;  // "P" or "S"
};

// The seat table and, when the room has spectator seats, the spectator
// table of a snapshot; returns how many were filled.
int qui_room_tables(const QuiRoomView& view, QuiSeatTable out[2]);

// A member row dropped on a row of a table: D is the dragged row's session
// slot. Calls the provider's move, move-self or swap request, or puts the
// refusal into the status line; nothing when D is this row or no table
// holds it.
void qui_member_drop(QuiModel* m, const VintrelNetplayOps* provider, const QuiSeatTable* tables, int table_count,
                     const QuiSeatTable& target, int row, int dragged_slot, bool is_host);
// The same for a drag payload: read only when it is exactly the 4-byte
// session slot.
void qui_member_drop_payload(QuiModel* m, const VintrelNetplayOps* provider, const QuiSeatTable* tables,
                             int table_count, const QuiSeatTable& target, int row, const void* data, int size,
                             bool is_host);
// A member row may be dragged (see the seat table's handle).
bool qui_member_draggable(const VintrelNetplayOps* provider, const VintrelNetplayMember& member, bool taken,
                          bool is_host);

// The host's automatic input delay for the highest other latency (ms).
int qui_room_auto_delay(int max_latency, bool rollback);
// The automatic prediction for an input delay.
int qui_room_auto_prediction(int input_delay);
int qui_input_delay_clamp(int frames);   // 2..20
int qui_prediction_clamp(int frames);    // 2..16

// The seat-swap decline window: process-wide, UI-clock milliseconds.
uint64_t qui_swap_decline_until();
void qui_swap_decline_until_set(uint64_t ms);
