// lobby/: the lobby client and what it carries: the byte stream (TCP or
// TLS) and its dial, WebSocket frames, server messages and requests, match
// caps and the mod offer, automatch, and mod transfer between two players.
//
// The lobby client: one WebSocket connection to the lobby server carrying
// one JSON object per text frame, its identity settings, the outbound
// paths (pre-handshake queue, backlog) and the per-frame pump.
#pragma once
#include <cstddef>
#include <cstdint>

struct QnetLobbyIdentity {
    const char* game_name;
    const char* version;
    const char* platform;
    int room_seat_limit;
    int automatch_seats;
    const char* env_prefix;
};

void qnet_lobby_configure(const QnetLobbyIdentity* identity);
void qnet_lobby_game_version(const char* name, const char* version);
int qnet_lobby_is_release_version();
const char* qnet_lobby_env(const char* name, const char* suffix);
const char* qnet_lobby_default_url();

// 0 connected; -1 TLS failed; -2 host does not resolve; -3 no address
// accepted; -4 the upgrade request could not be sent.
int qnet_lobby_connect(const char* url);
// The same dialed on a worker thread: 0 started (the pump takes the
// connection over when it is up, or closes on a failure), -2 the URL names
// no host. Never waits on the network.
int qnet_lobby_connect_start(const char* url);
// A started dial has not ended yet.
int qnet_lobby_is_dialing();
int qnet_lobby_is_connected();
int qnet_lobby_is_welcomed();
void qnet_lobby_close();
void qnet_lobby_pump();

void qnet_lobby_set_display_name(const char* name);
const char* qnet_lobby_display_name();
const char* qnet_lobby_player_id();

// Queue-or-send: -1 when refused or when no connection is open or being
// dialed, 0 otherwise (queued, sent or dropped with a line).
int qnet_lobby_send(const char* text);
// Constant messages skip the size check and go straight into the backlog.
int qnet_lobby_send_constant(const char* text);
int qnet_lobby_send_frame(const char* text);
int qnet_lobby_flush();
void qnet_lobby_flush_queue();
void qnet_lobby_mark_lost(const char* reason);
void qnet_lobby_read_frames();

// Server message handler (every text frame lands here).
void qnet_lobby_on_message(const char* text);
// Tests: sees every dispatched text with its length before it is handled.
void qnet_lobby_set_message_tap(void (*tap)(const char* text, size_t length, void* user), void* user);

// JSON string content of src, at most capacity - 2 characters, cut at a
// UTF-8 code-point boundary; returns its length.
size_t qnet_json_escape(const char* src, char* dst, size_t capacity);
size_t qnet_lobby_json_escape(const char* src, char* dst, size_t capacity);
struct QnetMatchCaps;

// Requests: 0 when handed to the send path, -1 when a precondition fails
// or the text does not fit.
int qnet_lobby_hello();
int qnet_lobby_list();
int qnet_lobby_refresh();
int qnet_lobby_request_turn_credentials();
void qnet_lobby_set_spectate_pref(int allow);
int qnet_lobby_spectate_pref();
int qnet_lobby_create(const char* name, const char* game, const char* version, const char* password,
                      const char* host_bind, const QnetMatchCaps* caps, int seats);
int qnet_lobby_join(const char* lobby_id, const char* password, const char* guest_bind);
int qnet_lobby_leave();
void qnet_lobby_leave_room_locally();
int qnet_lobby_kick(int slot);
int qnet_lobby_move(int from_slot, int to_slot);
int qnet_lobby_seat_move(int to_slot);
int qnet_lobby_request_swap(int target_slot);
int qnet_lobby_answer_swap(int accept);
int qnet_lobby_send_ready(int ready);
int qnet_lobby_set_ready(int ready);
int qnet_lobby_set_match_caps(const QnetMatchCaps* caps);
int qnet_lobby_start(const QnetMatchCaps* caps);
int qnet_lobby_chat(const char* text);
int qnet_lobby_server_chat(const char* text);
int qnet_lobby_signal(const char* to_player_id, int type, int flag, const char* text);
int qnet_lobby_set_blocks(const char* list);

struct QnetDesyncReport {
    uint32_t tick;
    const char* partition;
    uint32_t mine;
    uint32_t theirs;
    int is_host;
    const char* mod_exempt;
};
int qnet_lobby_report_desync(const QnetDesyncReport* report);
// The ROM fingerprint sent with reports (set by the automatch part).
const char* qnet_lobby_disc_fp();

// Client state accessors (copying ones return 1 with the row, else 0).
struct QnetLobbyRoom;
struct QnetLobbyPlayer;
struct QnetLobbyMember;
struct QnetLobbyLaunch;
struct QnetLobbyChat;
int qnet_lobby_in_room();
int qnet_lobby_is_host();
const char* qnet_lobby_host_player_id();
int qnet_lobby_room_count();
int qnet_lobby_room_at(int i, QnetLobbyRoom* out);
int qnet_lobby_player_count();
int qnet_lobby_player_at(int i, QnetLobbyPlayer* out);
int qnet_lobby_member_count();
int qnet_lobby_member_at(int i, QnetLobbyMember* out);
int qnet_lobby_member_is_host(int row);
int qnet_lobby_self_ready();
int qnet_lobby_can_start();
int qnet_lobby_is_spectator();
int qnet_lobby_room_allows_spectators();
int qnet_lobby_max_spectators();
int qnet_lobby_spectator_count();
int qnet_lobby_spectator_slot(int i);
int qnet_lobby_spectator_relay_slot();
int qnet_lobby_rtt_index(int slot);
int qnet_lobby_slot_rtt(int slot);
const QnetLobbyLaunch* qnet_lobby_launch_record();
int qnet_lobby_launch_ready();
void qnet_lobby_clear_launch();
int qnet_lobby_get_launch(QnetLobbyLaunch* out);
void qnet_lobby_clear_error();
int qnet_lobby_chat_count();
int qnet_lobby_chat_at(int i, QnetLobbyChat* out);
int qnet_lobby_server_chat_count();
int qnet_lobby_server_chat_at(int i, QnetLobbyChat* out);
int qnet_lobby_swap_ask(char* name, size_t capacity, int* seat);
int qnet_lobby_swap_result();
void qnet_lobby_clear_swap_result();
int qnet_lobby_is_relayed();
void qnet_lobby_compute_binds();
// Reports chat lines (their server message ids) to the lobby server.
int qnet_lobby_report_chat(const char* const* mids, int count, const char* reason, const char* note);

int qnet_lobby_spectator_base();
int qnet_lobby_valid_slot(int slot);
int qnet_lobby_valid_hostport(const char* text);
