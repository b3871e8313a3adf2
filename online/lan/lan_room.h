// lan/: LAN and Direct IP rooms: the "QNETDJ1" datagrams, room beacons,
// the local room registry, and the host and guest objects of a room.
//
// Direct IP rooms over UDP: the host object serving one guest and the guest
// object that joins it, with every operation the provider calls.
#pragma once
#include <chrono>
#include <cstdint>
#include "online/lan/lan_message.h"
#include "platform/net.h"

struct QnetLanHost {
    QnetSocket socket;
    QnetEndpoint guest;
    int32_t has_guest;
    char listen[64];
    QnetLanChatRing chat;
    int32_t swap_requested;
    uint64_t guest_heard_ms;  // the seated guest's last datagram (or its seating)
};

struct QnetLanGuest {
    QnetSocket socket;
    QnetEndpoint host; // where JOIN_REQ goes; replies are taken only from here
    char target[64];
    QnetLanChatRing chat;
    int32_t swap_answer_received;
    int32_t swap_accepted;
    int32_t joining;
    int32_t join_result;
    uint64_t last_join_req_ms;
    uint64_t host_heard_ms;  // the host's last datagram once joined
    char join_req[QNET_LAN_MESSAGE_MAX + 1];
    char game[64];
    char version[32];
    char name[64];
};

int qnet_lan_direct_listen(QnetLanHost** out, const char* listen);
int qnet_lan_host_receive(QnetLanHost* host, QnetLanRoom* room, int* out_rtt);
int qnet_lan_host_send_room(QnetLanHost* host, const QnetLanRoom* room);
int qnet_lan_host_send_caps(QnetLanHost* host, const QnetLanRoom* room);
int qnet_lan_host_send_start(QnetLanHost* host, const QnetLanRoom* room);
int qnet_lan_host_ping(QnetLanHost* host);
int qnet_lan_host_chat(QnetLanHost* host, const char* name, const char* seat_name, const char* text);
int qnet_lan_host_swap_answer(QnetLanHost* host, int accepted);
int qnet_lan_host_kick(QnetLanHost* host);
int qnet_lan_host_close_room(QnetLanHost* host);
int qnet_lan_host_chat_pop(QnetLanHost* host, QnetLanChat* out);
int qnet_lan_host_swap_requested(QnetLanHost* host);
// Frees the seat of a guest that sent nothing for limit_ms (a closed or
// killed program sends no LEAVE); 1 when it did.
int qnet_lan_host_drop_silent(QnetLanHost* host, QnetLanRoom* room, uint64_t limit_ms);

int qnet_lan_direct_join(const char* target, const char* game, const char* version, const char* password,
                         const char* name, const char* bind, QnetLanGuest** out);
int qnet_lan_guest_poll_join(QnetLanGuest* guest, QnetLanRoom* room);
int qnet_lan_direct_join_wait(const char* target, const char* game, const char* version, const char* password,
                              const char* name, const char* bind, int timeout_ms, QnetLanRoom* room,
                              QnetLanGuest** out);
// One datagram: 1 START, 2 CLOSE (the host closed the room), 3 a PONG's
// round trip, 4 KICK, 0 anything else or nothing, -1 a socket error.
int qnet_lan_guest_receive(QnetLanGuest* guest, QnetLanRoom* room, int* out_rtt);
int qnet_lan_guest_leave(QnetLanGuest* guest);
int qnet_lan_guest_ping(QnetLanGuest* guest);
int qnet_lan_guest_chat(QnetLanGuest* guest, const char* name, const char* text);
int qnet_lan_guest_swap_request(QnetLanGuest* guest);
int qnet_lan_guest_chat_pop(QnetLanGuest* guest, QnetLanChat* out);
int qnet_lan_guest_swap_result(QnetLanGuest* guest, int* accepted);
// Whether a joined guest has heard nothing from its host for limit_ms.
bool qnet_lan_guest_host_silent(const QnetLanGuest* guest, uint64_t limit_ms);

void qnet_lan_close(QnetLanHost** host);
void qnet_lan_close(QnetLanGuest** guest);

// Shared by host and guest: PONG's echoed clock to a round trip (0..60000),
// false when it is absent or later than now.
bool qnet_lan_pong_rtt(const char* line, int* out_rtt);
// Sends a built message; 0 or -1.
int qnet_lan_send_text(QnetSocket s, const char* text, int length, const QnetEndpoint* to);
// Replies PONG with the PING's line ("0" when absent).
void qnet_lan_reply_pong(QnetSocket s, const QnetLanLines* lines, const QnetEndpoint* to);
// Opens a non-blocking UDP socket of its own (no address reuse, a receive
// buffer of QNET_LAN_RECEIVE_BUFFER bytes asked), bound to ep; -1 on failure.
QnetSocket qnet_lan_open_bound(const QnetEndpoint* ep);

// Receive buffer asked for a room socket: holds a flood's datagrams for
// longer than a slow frame, so the peer's datagrams still find room.
constexpr int QNET_LAN_RECEIVE_BUFFER = 1 << 20;
// A drain of a room socket reads until nothing waits or this much time has
// passed (a steady clock, not qnet_now_ms); what is left waits for the next
// frame. Datagrams without the magic cost a read and nothing more.
constexpr std::chrono::microseconds QNET_LAN_READ_BUDGET{4000};
