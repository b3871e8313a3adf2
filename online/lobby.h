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
int qnet_lobby_is_connected();
int qnet_lobby_is_welcomed();
void qnet_lobby_close();
void qnet_lobby_pump();

void qnet_lobby_set_display_name(const char* name);
const char* qnet_lobby_display_name();
const char* qnet_lobby_player_id();

// Queue-or-send: -1 when refused, 0 otherwise (queued, sent or dropped with a line).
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
int qnet_lobby_hello();
int qnet_lobby_signal(const char* to_player_id, int type, int flag, const char* text);
