// The lobby client's records of the TURN credentials and of the one mod
// transfer at a time (part of the lobby state).
#pragma once
#include <cstdint>
#include "online/lobby/direct_link.h"

constexpr int QNET_TRANSFER_HELD = 24;
// Largest package sent over a relayed path.
constexpr uint64_t QNET_TRANSFER_RELAY_CAP = 5242880;
constexpr uint64_t QNET_TRANSFER_NO_ROUTE_MS = 45000;
constexpr uint64_t QNET_TRANSFER_STALL_MS = 180000;
constexpr uint64_t QNET_TRANSFER_PATH_WAIT_MS = 2000;

struct QnetTurnCredentials {
    int valid;
    char stun_host[128];
    int32_t stun_port;
    char turn_host[128];
    int32_t turn_port;
    char username[192];
    char password[128]; // memory only, never logged
    uint32_t ttl_secs;
    int64_t fetched; // wall-clock seconds, 0 none
};

struct QnetModTransfer {
    QnetDirectLink* link;
    int active;
    int serving;
    int32_t state; // while active: 0 or progress; 100 installed; -1 ended; -2 failed
    char peer[40];
    char mod_id[96];
    char mod_version[32];
    char expected_sha256[65];
    uint32_t expected_length;
    char message[256];
    uint8_t* package;
    uint64_t package_length;
    char description[512];
    int description_sent;
    char agent_stun_host[128];
    char agent_turn_host[128];
    char agent_turn_user[192];
    char agent_turn_password[128];
    QnetLinkSignal held[QNET_TRANSFER_HELD];
    int held_count;
    char held_sender[40];
    int32_t last_link_state;
    uint64_t opened_ms;
    uint64_t connected_ms;
};
