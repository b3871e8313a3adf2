// Plain reads of the lobby client state for the provider and the pages.
#include <cstdio>
#include <cstring>
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_caps.h"
#include "online/lobby/lobby_state.h"

// Answers questions about the lobby from the one shared state behind qnet_lobby_state(), looking
// it up on each call and caching nothing. Row and chat reads copy into the caller's struct, while
// the host id and the launch record are handed out as pointers into the live state and change with
// it. The few functions that write only reset something a page has consumed: the launch flag, the
// error text or the swap result.
int qnet_lobby_in_room() { return qnet_lobby_state()->in_room; }
int qnet_lobby_is_host() { return qnet_lobby_state()->host; }
const char* qnet_lobby_host_player_id() { return qnet_lobby_state()->host_player_id; }
int qnet_lobby_room_count() { return qnet_lobby_state()->room_count; }
int qnet_lobby_player_count() { return qnet_lobby_state()->player_count; }
int qnet_lobby_member_count() { return qnet_lobby_state()->member_count; }

// Returns 0 and leaves out untouched for an index outside 0 to count - 1. A null out turns the
// call into a plain test that the row exists.
template <typename T>
static int copy_at(const T* rows, int count, int i, T* out) {
    if (i < 0 || i >= count) return 0;
    if (out) *out = rows[i];
    return 1;
}

int qnet_lobby_room_at(int i, QnetLobbyRoom* out) {
    return copy_at(qnet_lobby_state()->rooms, qnet_lobby_state()->room_count, i, out);
}
int qnet_lobby_player_at(int i, QnetLobbyPlayer* out) {
    return copy_at(qnet_lobby_state()->players, qnet_lobby_state()->player_count, i, out);
}
int qnet_lobby_member_at(int i, QnetLobbyMember* out) {
    return copy_at(qnet_lobby_state()->members, qnet_lobby_state()->member_count, i, out);
}

int qnet_lobby_member_is_host(int row) {
    const QnetLobbyState* s = qnet_lobby_state();
    if (row < 0 || row >= s->member_count) return 0;
    const char* id = s->members[row].player_id;
    // Both ids must be non-empty, otherwise a member without an id would match a host that is not
    // known yet.
    return id[0] && s->host_player_id[0] && strcmp(id, s->host_player_id) == 0 ? 1 : 0;
}

int qnet_lobby_self_ready() { return qnet_lobby_state()->own_ready; }
int qnet_lobby_can_start() {
    const QnetLobbyState* s = qnet_lobby_state();
    return s->all_ready && s->in_room && s->launch.player_count > 1 ? 1 : 0;
}
int qnet_lobby_is_spectator() { return qnet_lobby_state()->launch.is_spectator; }
int qnet_lobby_room_allows_spectators() { return qnet_lobby_state()->launch.allow_spectators; }
int qnet_lobby_max_spectators() { return qnet_lobby_state()->launch.max_spectators; }
int qnet_lobby_spectator_count() { return qnet_lobby_state()->launch.spectator_count; }

int qnet_lobby_spectator_slot(int i) { return i >= 0 && i <= 3 ? qnet_lobby_spectator_base() + i : -1; }

// Maps a spectator's seat to its relay slot by keeping the offset from the spectator base. With a
// base of 4, local slot 6 and relay base 10, d is 2 and the result is 12. A player, a relay base
// of 0 or less, or an offset outside 0 to 3 gives -1.
int qnet_lobby_spectator_relay_slot() {
    const QnetLobbyLaunch* l = &qnet_lobby_state()->launch;
    if (!l->is_spectator || l->spectator_relay_base <= 0) return -1;
    int d = l->local_slot - qnet_lobby_spectator_base();
    return d >= 0 && d <= 3 ? l->spectator_relay_base + d : -1;
}

int qnet_lobby_slot_rtt(int slot) {
    const QnetLobbyState* s = qnet_lobby_state();
    int idx = qnet_lobby_rtt_index(slot);
    if (idx < 0) return -1;
    // The host's seat reports -1 even when it has an entry in rtt, so the member rows are searched
    // for it before the entry is read.
    if (s->host_player_id[0]) {
        for (int i = 0; i < s->member_count; ++i)
            if (s->members[i].slot == slot && strcmp(s->members[i].player_id, s->host_player_id) == 0) return -1;
    }
    return s->rtt[idx];
}

const QnetLobbyLaunch* qnet_lobby_launch_record() { return &qnet_lobby_state()->launch; }
int qnet_lobby_launch_ready() { return qnet_lobby_state()->launch_ready; }
void qnet_lobby_clear_launch() { qnet_lobby_state()->launch_ready = 0; }

// Copies the record even when it returns 0, so the caller must go by the result and not by a
// filled struct. Slot 0 is complete with a local bind alone; other slots also need the peer's
// endpoint.
int qnet_lobby_get_launch(QnetLobbyLaunch* out) {
    const QnetLobbyState* s = qnet_lobby_state();
    const QnetLobbyLaunch* l = &s->launch;
    if (out) *out = *l;
    return s->launch_ready && l->local_bind[0] && (l->local_slot == 0 || l->peer_endpoint[0]) ? 1 : 0;
}

void qnet_lobby_clear_error() { qnet_lobby_state()->launch.reason[0] = 0; }

// Index 0 is the line at head, and the modulo wraps the rest. In a ring of 8 lines with head at 6,
// i = 3 reads entry (6 + 3) % 8 = 1.
static int chat_at(const QnetLobbyChatRing* ring, int i, QnetLobbyChat* out) {
    if (i < 0 || i >= ring->count) return 0;
    if (out) *out = ring->lines[(ring->head + i) % QNET_LOBBY_CHAT_LINES];
    return 1;
}

int qnet_lobby_chat_count() { return qnet_lobby_state()->room_chat.count; }
int qnet_lobby_chat_at(int i, QnetLobbyChat* out) { return chat_at(&qnet_lobby_state()->room_chat, i, out); }
int qnet_lobby_server_chat_count() { return qnet_lobby_state()->server_chat.count; }
int qnet_lobby_server_chat_at(int i, QnetLobbyChat* out) { return chat_at(&qnet_lobby_state()->server_chat, i, out); }

int qnet_lobby_swap_ask(char* name, size_t capacity, int* seat) {
    const QnetLobbyState* s = qnet_lobby_state();
    if (!s->swap_pending) return 0;
    if (name && capacity) snprintf(name, capacity, "%s", s->swap_asker_name);
    if (seat) *seat = s->swap_asker_seat;
    return 1;
}

int qnet_lobby_swap_result() { return qnet_lobby_state()->swap_result; }
void qnet_lobby_clear_swap_result() {
    QnetLobbyState* s = qnet_lobby_state();
    // A result of 1 survives the clear; other values go back to 0.
    if (s->swap_result != 1) s->swap_result = 0;
}
