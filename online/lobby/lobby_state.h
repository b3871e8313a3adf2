// The lobby client's single state record (module-level, main thread only):
// the connection to the lobby server, this client's identity and the room
// fields the connection's pump and keepalive read.
#pragma once
#include <cstddef>
#include <cstdint>
#include "online/lobby/lobby_stream.h"
#include "online/lobby/lobby_transfer_state.h"
#include "online/lobby/ws_frame.h"

// Lays out everything the lobby client remembers as fixed-size records, with the constants here
// setting the array bounds. Room, player, member, chat, signal and launch records are gathered in
// one state struct, which the request functions read for names and preconditions and update as
// they send. Settings that must outlast a connection sit in a separate identity record. Both are
// reached through accessor functions that return pointers, so a change made by one caller is seen
// by the next.
constexpr size_t QNET_LOBBY_HANDSHAKE_CAP = 4096;
// One whole 16-bit-length server frame (4-byte header and 65535 bytes).
constexpr size_t QNET_LOBBY_RECV_CAP = 65540;
constexpr int QNET_LOBBY_QUEUE_SLOTS = 8;
// Has to stay above the largest request built for the queue; the block list alone may use a buffer
// of 10560 bytes.
constexpr size_t QNET_LOBBY_QUEUE_TEXT = 12288;
// One entry for each playing seat, 0 to 11; spectator seat numbers lie outside this range and must
// not be used as an index.
constexpr int QNET_LOBBY_RTT_SEATS = 12;

constexpr int QNET_LOBBY_ROOMS = 32;
constexpr int QNET_LOBBY_PLAYERS = 64;
constexpr int QNET_LOBBY_MEMBERS = 12;
constexpr int QNET_LOBBY_SEATS_MAX = 8;  // seats of a room at most
constexpr int QNET_LOBBY_CHAT_LINES = 64;
constexpr int QNET_LOBBY_MODS = 16;
constexpr int QNET_LOBBY_INBOX = 32;

struct QnetModEntry {
    char id[96];
    char version[32];
    char name[64];
    char features[192];
};

struct QnetMatchCaps {
    // When this is 0 the request code ignores the whole record, whatever the other fields hold.
    int valid;
    int input_delay;
    int input_prediction;
    int force_turn;
    int force_input_relay;
    int relay_host;
    int rollback;
    // Must stay within 0 to QNET_LOBBY_MODS, the size of mod_plan.
    int mod_plan_count;
    QnetModEntry mod_plan[QNET_LOBBY_MODS];
    char mod_set[512];
    char mod_cosmetic_allow[512];
    uint8_t extension[64];
    int session_variant;
};

struct QnetLobbyRoom {
    char lobby_id[40];
    char name[64];
    char game_name[64];
    char game_version[32];
    int player_count;
    int max_slots;
    int has_password;
    char host_country[4];
    int allow_spectators;
    int max_spectators;
    int spectator_count;
};

struct QnetLobbyPlayer {
    char display_name[64];
    char country[4];
    char lobby_id[40];
    char lobby_name[64];
    int hosting;
    char tag[12];
    char account[40];
    char game_name[64];
};

struct QnetLobbyMember {
    int slot;
    char player_id[40];
    char display_name[64];
    int ready;
    int spectator;
    char country[4];
    char path[8];
    int path_fresh;
};

struct QnetLobbyChat {
    char from_player_id[40];
    char from_account[40];
    char from[64];
    char text[256];
    char mid[40];
    int is_self;
    int system;
    int serial;
};

struct QnetLobbyChatRing {
    QnetLobbyChat lines[QNET_LOBBY_CHAT_LINES];
    int head;
    int count;
    int serial;
};

struct QnetLobbySignal {
    int type;
    int flag;
    // Holds 2047 bytes and a terminator. Outgoing signals allow 4094 escaped characters, so a text
    // of this size fits even if each byte doubles.
    char text[2048];
};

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
    // Values below 1 are read as 64 when seat numbers are checked.
    int spectator_slot_base;
    int spectator_relay_base;
    int relayed;
    int host_transport;
    int host_spectates;
    // Also written by create and join when they refuse locally, with codes such as
    // "lobby_not_connected", so it can be set without any launch.
    char reason[64];
};

struct QnetLobbyState {
    // Connection.
    QnetLobbyStream stream;
    int connected;
    // Separate from connected: a signal sent before this is set takes the ordinary send path
    // instead of going straight out as a frame.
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
    int closed_drop_logged;  // a request was dropped while closed (logged once)
    QnetWsBacklog backlog;
    int lost;
    char lost_reason[96];

    // Rooms, players and the current room.
    QnetLobbyRoom rooms[QNET_LOBBY_ROOMS];
    int room_count;
    QnetLobbyPlayer players[QNET_LOBBY_PLAYERS];
    int player_count;
    int in_room;
    int host;
    char host_player_id[40];
    // Set by create and join before their request is built, then sent from here as the host or
    // guest bind.
    char own_bind[64];
    char game_name[64];
    char game_version[32];
    QnetLobbyLaunch launch;
    QnetLobbyMember members[QNET_LOBBY_MEMBERS];
    int member_count;
    QnetLobbyChatRing room_chat;
    QnetLobbyChatRing server_chat;
    // Set while another member's swap ask awaits an answer; answering clears it even when the
    // reply cannot be sent.
    int swap_pending;
    char swap_asker_id[40];
    char swap_asker_name[64];
    int swap_asker_seat;
    // 1 while this client's own request is outstanding, which blocks a second one.
    int swap_result;
    int own_ready;
    int all_ready;
    int launch_ready;
    // Updated whenever valid caps are put into a create, set_match_caps or start request, and
    // cleared on leaving the room.
    QnetMatchCaps room_caps;
    QnetModEntry member_mods[QNET_LOBBY_MEMBERS][QNET_LOBBY_MODS];
    int member_mod_count[QNET_LOBBY_MEMBERS];
    QnetModEntry need_mods[QNET_LOBBY_MODS];
    int need_mod_count;
    int need_can_transfer;
    QnetLobbySignal inbox[QNET_LOBBY_INBOX];
    int inbox_head;
    int inbox_write;
    int inbox_count;
    int rtt[QNET_LOBBY_RTT_SEATS];
    uint64_t next_keepalive_ms;

    // Direct link and mod transfer.
    QnetTurnCredentials turn;
    QnetModTransfer transfer;
};

// Identity settings kept across connections.
struct QnetLobbyIdentityState {
    char platform[16] = "unknown";
    // Upper limit for the seats asked for in a create request, applied after the minimum of 2.
    int room_seat_limit = 4;
    int automatch_seats = 2;
    char env_prefix[24] = "";
    int spectate_pref = 0;
};

QnetLobbyState* qnet_lobby_state();
QnetLobbyIdentityState* qnet_lobby_identity();
