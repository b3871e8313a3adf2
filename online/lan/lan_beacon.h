// LAN room beacons: the "QNETBC1" announcement broadcast once a second on
// UDP 48777, the private-endpoint rule, and the listener's table of heard rooms.
#pragma once
#include <cstdint>
#include "platform/net.h"

struct QnetLanBeacon {
    char room_id[40];
    char endpoint[64];
    char game[64];
    char version[32];
    char room_name[64];
    int32_t has_password;
    int32_t players;
    int32_t max_players;
    int32_t started;
};

constexpr uint16_t QNET_LAN_BEACON_PORT = 48777;
constexpr int QNET_LAN_BEACON_SLOTS = 32;
constexpr uint64_t QNET_LAN_BEACON_LIVE_MS = 5000;
// A full table never gives the slot of a room heard this recently to a room
// it has not listed yet, so a flood of new names cannot push a live room out.
constexpr uint64_t QNET_LAN_BEACON_KEEP_MS = 2000;

struct QnetLanDiscovery {
    QnetSocket socket;
    uint16_t port;
    int mode; // 0 listener, 1 sender
    QnetLanBeacon announced;
    uint64_t next_send_ms;
    int last_error;  // errno of the last send that reached no address; 0 after one that went out
    QnetLanBeacon slots[QNET_LAN_BEACON_SLOTS];
    uint64_t heard_ms[QNET_LAN_BEACON_SLOTS];
    int inserts;
    uint64_t dropped; // beacons of new rooms refused while every slot was recent
};

bool qnet_lan_private_endpoint_ok(const char* endpoint);
int qnet_lan_beacon_format(const QnetLanBeacon* beacon, char* out, int capacity);
int qnet_lan_beacon_parse(const char* text, QnetLanBeacon* out);
int qnet_lan_beacon_listen(QnetLanDiscovery** out, uint16_t port);
int qnet_lan_beacon_open_sender(QnetLanDiscovery** out, uint16_t port);
int qnet_lan_beacon_set(QnetLanDiscovery* sender, const QnetLanBeacon* beacon);
// Sends the beacon when due (once a second, whatever the outcome) to the
// limited broadcast address and every up IPv4 interface's broadcast
// address; -1 when it was due and no address took it.
int qnet_lan_beacon_send(QnetLanDiscovery* sender);
// The address a beacon goes to on one interface, in host byte order: the
// broadcast address the interface reports, or its subnet's last address when
// it reports its own address or none; 0 when it has none besides the limited
// broadcast (a /31 or /32, or a reported 255.255.255.255).
uint32_t qnet_lan_link_broadcast(uint32_t address, uint32_t netmask, uint32_t reported);
int qnet_lan_beacon_poll(QnetLanDiscovery* listener);
// Stores one heard beacon in the table (the poll's step, open for tests): a
// listed room refreshes its slot; a new one takes an empty slot, else the
// one heard longest ago unless that was within QNET_LAN_BEACON_KEEP_MS, in
// which case the beacon is dropped and counted.
void qnet_lan_beacon_store(QnetLanDiscovery* listener, const QnetLanBeacon* beacon, uint64_t now);
int qnet_lan_beacon_count(const QnetLanDiscovery* listener);
int qnet_lan_beacon_at(const QnetLanDiscovery* listener, int index, QnetLanBeacon* out);
void qnet_lan_close(QnetLanDiscovery** discovery);
