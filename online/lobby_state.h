// The lobby client's single state record (module-level, main thread only):
// the connection to the lobby server, this client's identity and the room
// fields the connection's pump and keepalive read.
#pragma once
#include <cstddef>
#include <cstdint>
#include "online/lobby_stream.h"
#include "online/ws_frame.h"

constexpr size_t QNET_LOBBY_HANDSHAKE_CAP = 4096;
// One whole 16-bit-length server frame (4-byte header and 65535 bytes).
constexpr size_t QNET_LOBBY_RECV_CAP = 65540;
constexpr int QNET_LOBBY_QUEUE_SLOTS = 8;
constexpr size_t QNET_LOBBY_QUEUE_TEXT = 12288;
constexpr int QNET_LOBBY_RTT_SEATS = 12;

struct QnetLobbyLaunch {
    int valid;
    char lobby_id[40];
    int session_id;
    int local_slot;
    char host_endpoint[64];
    char guest_endpoint[64];
    char local_bind[64];
    char peer_endpoint[64];
    int player_count;
    int max_slots;
    int is_spectator;
    int allow_spectators;
    int max_spectators;
    int spectator_count;
    int spectator_slot_base;
    int spectator_relay_base;
    int relayed;
    int host_transport;
    int host_spectates;
    char reason[64];
};

struct QnetLobbyState {
    // Connection.
    QnetLobbyStream stream;
    int connected;
    int handshake_done;
    char player_id[40];
    char display_name[64];
    char server_host[128];
    int server_port;
    char path[128];
    char url[256];
    char ws_key[25];
    char handshake[QNET_LOBBY_HANDSHAKE_CAP];
    uint64_t handshake_len;
    uint8_t recv[QNET_LOBBY_RECV_CAP];
    uint64_t recv_len;
    char queue[QNET_LOBBY_QUEUE_SLOTS][QNET_LOBBY_QUEUE_TEXT];
    int queue_count;
    QnetWsBacklog backlog;
    int lost;
    char lost_reason[96];

    // Room.
    int in_room;
    int host;
    char host_player_id[40];
    char own_bind[64];
    char game_name[64];
    char game_version[32];
    QnetLobbyLaunch launch;
    int launch_ready;
    int rtt[QNET_LOBBY_RTT_SEATS];
    uint64_t next_keepalive_ms;
};

// Identity settings kept across connections.
struct QnetLobbyIdentityState {
    char platform[16] = "unknown";
    int room_seat_limit = 4;
    int automatch_seats = 2;
    char env_prefix[24] = "";
};

QnetLobbyState* qnet_lobby_state();
QnetLobbyIdentityState* qnet_lobby_identity();
