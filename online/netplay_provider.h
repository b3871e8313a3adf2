// The netplay provider: the host's configuration, the optional mod-runtime
// table, the lifecycle and the host's entry points. The table of operations
// through which the launcher reaches online rooms, LAN and Direct IP rooms,
// sign-in, chat and automatch is in netplay_ops.h, its records in
// netplay_records.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include "online/netplay_ops.h"  // the table and the records it fills

struct QuiHostDesc;  // the launcher's host descriptor (launcher/host_desc.h)

struct QnetLobbyJsonHooks;
struct QnetMatchCaps;
struct QnetModEntry;

struct VintrelNetplayVariant {
    int32_t id;
    const char* name;
};

struct VintrelNetplayModRuntimeOps {
    int (*plan_list)(void* user, QnetModEntry* out, int max, const void* table);
    int (*installed_list)(void* user, QnetModEntry* out, int max);
    int (*installed_set_text)(void* user, char* out, size_t capacity, const void* table);
    void (*set_cosmetic_allow)(void* user, const char* text);
    int (*check_host_set)(void* user, const char* set, char* message, size_t capacity);
    int (*apply_host_set)(void* user, const char* set, char* message, size_t capacity);
    int (*package_version)(void* user, const char* id, const char* version, char* name, size_t capacity);
    int (*approved_check)(void* user, char* out, size_t capacity);
    int (*exemption_list)(void* user, char* out, size_t capacity);
    void* export_hook;
    void* free_hook;
    void* install_hook;
    void* user;
};

struct VintrelNetplayConfig {
    const char* game_name;
    const char* version;
    const char* rom_sha256;
    const char* room_name;
    const char* registry_file;
    const char* platform;
    const char* env_prefix;
    int32_t max_seats;
    int32_t slots_are_seats;
    int32_t input_player;
    int (*path_join)(void* user, const char* name, char* out, size_t capacity);
    void (*player_name_set)(void* user, const char* name);
    int (*player_name_get)(void* user, char* out, size_t capacity);
    const QnetLobbyJsonHooks* json_hooks;
    void (*fill_caps)(void* user, void* argument, QnetMatchCaps* caps);
    void (*on_launch)(void* user, const QnetMatchCaps* room_caps, VintrelNetplayLaunch* launch);
    const VintrelNetplayModRuntimeOps* mod_runtime;
    int (*automatch_mod_check)(void* user, const char* ruleset_id, char* message, size_t capacity);
    const char* cosmetic_allow;
    int (*fork_report)(void* user, uint32_t* tick, char* partition, size_t partition_capacity, uint32_t* local_digest,
                       uint32_t* peer_digest);
    int32_t auto_ready;
    int32_t ready_after_return;
    void* user;
    const VintrelNetplayVariant* variants;
    int32_t variant_count;
    int32_t default_variant;
};

constexpr int VINTREL_SEAT_MAP = 9;


// Lifecycle and the host's entry points.
int vintrel_netplay_init(const VintrelNetplayConfig* config);
const VintrelNetplayOps* vintrel_netplay_provider();
void vintrel_netplay_shutdown();
void vintrel_netplay_set_error(const char* text);
int vintrel_netplay_variant_allowed(int id);
const char* vintrel_netplay_registry_path();
void vintrel_netplay_leave();

// After a match: back into the room (LAN: re-listen or re-join). The
// descriptor form also asks the launcher to reopen the room page.
void vintrel_netplay_return_to_room(QuiHostDesc* desc, int flag);
void vintrel_netplay_reopen_room();

// The seat map of a launch: local index, entries (lobby slots) and count.
struct VintrelSeatMap {
    int32_t local;
    int32_t count;
    int32_t mask;
    int32_t entries[VINTREL_SEAT_MAP];
};
void vintrel_netplay_seat_map(const int* slots, int count, int host_slot, int own_slot, int is_host,
                              VintrelSeatMap* out);
