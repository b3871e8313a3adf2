// Records the netplay provider and the launcher share: the launch record the
// online pages fill when a match starts, this machine's address rows, and the
// caller-owned rows the provider's table fills (rooms, members, chat lines,
// online players, mod plan rows, rulesets and automatch offers). Plain data.
#pragma once
#include <cstdint>

// The lobby's launch record, filled by the online pages when a match starts
// and read by the host after the launcher closes.
struct QuiLobbyLaunchRecord {
    int32_t valid;         // nonzero in a filled record
    int32_t local_slot;    // this player's seat-map index
    int32_t input_player;
    char bind[64];         // local endpoint the session binds
    char peer[64];         // peer endpoint; empty when learnt from the first datagram
    int32_t session_id;
    int32_t input_delay;   // 2..20
    int32_t prediction;    // 0 or 2..16
    int32_t seats;
    int32_t players;
    int32_t occupied_mask;
    int32_t relayed;
    int32_t force_turn;
    int32_t rollback;
    int32_t spectator;
    int32_t spectator_relay_slot;
    int32_t host_spectates;
    int32_t seat_map_valid;
    int32_t seat_map[9];   // lobby slot per seat, -1 unused
    int32_t session_variant;
    int32_t reserved[2];   // pads the record to its 240 bytes
};
static_assert(sizeof(QuiLobbyLaunchRecord) == 240, "the launch record is 240 bytes");
using VintrelNetplayLaunch = QuiLobbyLaunchRecord;

// One IPv4 address of this machine for the network settings dialog.
struct VintrelNetplayAddressRow {
    char address[64];
    char adapter[64];
};

struct VintrelNetplayRoom {
    char id[40];
    char name[64];
    char game[64];
    char version[32];
    int32_t players;
    int32_t seats;
    int32_t password;
    int32_t latency;
    int32_t link_kind;
    char host_country[4];
    int32_t allow_spectators;
    int32_t max_spectators;
    int32_t spectator_count;
};

struct VintrelNetplayOnlinePlayer {
    char display_name[64];
    char account[40];
    char country[4];
    char room_name[64];
    int32_t in_room;
    int32_t hosting;
    int32_t is_me;
};

struct VintrelNetplayMember {
    int32_t seat;
    char display_name[64];
    char account[40];
    int32_t ready;
    int32_t host;
    int32_t round_trip;
    int32_t is_me;
    // PlayStation rooms only (other providers leave them 0): the member's
    // BIOS is known, a retail dump is present, OpenBIOS was chosen.
    int32_t bios_known;
    int32_t bios_retail_dump;
    int32_t bios_openbios;
    int32_t spectator;
    // PlayStation rooms only: the member can bring a memory card, has a
    // slot-1 card, and offers it.
    int32_t memcard_capable;
    int32_t memcard_present;
    int32_t memcard_offered;
    char country[4];
};

struct VintrelNetplayChatLine {
    char display_name[64];
    char message_id[40];
    char account[40];
    char text[256];
    int32_t is_me;
    int32_t system;
    int32_t serial;
};

struct VintrelNetplayModPlanEntry {
    char id[96];
    char version[32];
    char name[64];
    int32_t installed;
    char status[96];
    char features[192];
};

struct VintrelNetplayMissingMod {
    char id[96];
    char version[32];
    char name[64];
};

struct VintrelNetplayRulesetRow {
    char id[48];
    char label[64];
    char caps_summary[128];
    char game_version[48];
    int32_t seats;
};

struct VintrelNetplayMatchRow {
    char opponent[64];
    char opponent_country[4];
    char label[64];
    int32_t round_trip;
    int32_t seconds_left;
};
