// The netplay provider: the host's configuration, the optional mod-runtime
// table, the caller-owned row records and the 116-slot table of operations
// through which the launcher reaches online rooms, LAN and Direct IP rooms,
// sign-in, chat and automatch.
#pragma once
#include <cstddef>
#include <cstdint>
// The launch record (VintrelNetplayLaunch), the address row and the host
// descriptor are the launcher's records.
#include "launcher/model.h"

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
    int32_t spectator;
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

constexpr int VINTREL_SEAT_MAP = 9;

// Slot 0 is the user pointer; every operation takes it first.
struct VintrelNetplayOps {
    void* user;
    const char* (*lobby_url)(void*);
    void (*set_lobby_url)(void*, const char* url);
    int (*connect)(void*);
    int (*is_connected)(void*);
    void (*pump)(void*);
    void (*set_player_name)(void*, const char* name);
    const char* (*player_name)(void*);
    void (*refresh_rooms)(void*);
    int (*list_rooms)(void*);
    int (*room_at)(void*, int index, VintrelNetplayRoom* out);
    int (*lan_address)(void*, char* out, size_t capacity);
    int (*public_address)(void*, char* out, size_t capacity);
    int (*create_room)(void*, const char* name, char* bind, const char* password, void* caps_arg, int lan, int seats);
    int (*join_room)(void*, const char* room_id, const char* password, const char* bind);
    void (*leave_room)(void*);
    int (*in_room)(void*);
    int (*is_host)(void*);
    int (*member_count)(void*);
    int (*member_at)(void*, int index, VintrelNetplayMember* out);
    int (*move_member)(void*, int from_seat, int to_seat);
    int (*is_ready)(void*);
    int (*can_start)(void*);
    int (*set_ready)(void*, int ready);
    int (*start_match)(void*, void* caps_arg);
    int (*poll_launch)(void*);
    void (*clear_launch)(void*);
    int (*check_launch)(void*, VintrelNetplayLaunch* out);
    int (*local_address_at)(void*, int index, VintrelNetplayAddressRow* out);
    int (*kick)(void*, int seat);
    const char* (*last_error)(void*);
    void (*clear_error)(void*);
    int (*input_delay)(void*);
    int (*set_input_delay)(void*, int frames);
    int (*force_relay)(void*);
    int (*set_force_relay)(void*, int on);
    int (*room_seats)(void*);
    int (*force_turn)(void*);
    int (*set_force_turn)(void*, int on);
    int (*rollback_enabled)(void*);
    int (*set_rollback)(void*, int on);
    int (*prediction)(void*);
    int (*set_prediction)(void*, int frames);
    int (*multitap_analog)(void*);
    void (*set_multitap_analog)(void*, int on);
    int (*is_connecting)(void*);
    int (*missing_mod_count)(void*);
    int (*missing_mod_at)(void*, int index, VintrelNetplayMissingMod* out);
    int (*reserved_48)(void*);
    void (*reserved_49)(void*);
    void (*cancel_mod_download)(void*);
    int (*mod_download_state)(void*);
    int (*mod_download_message)(void*, char* out, size_t capacity);
    int (*link_available)(void*);
    int (*link_kind)(void*);
    void (*set_link_kind)(void*, int kind);
    void (*publish_match_caps)(void*);
    int (*mod_plan_count)(void*);
    int (*mod_plan_at)(void*, int index, VintrelNetplayModPlanEntry* out);
    int (*mod_plan_missing)(void*);
    int (*download_all_mods)(void*);
    int (*can_download_mods)(void*);
    int (*download_mod)(void*, int index);
    int (*mod_plan_download_state)(void*, int index);
    int (*move_self)(void*, int to_seat);
    int (*request_swap)(void*, int seat);
    int (*swap_request_pending)(void*, char* name, size_t capacity, int* asker_seat);
    int (*answer_swap)(void*, int accept);
    int (*swap_result)(void*);
    void (*clear_swap_result)(void*);
    int (*spectate_pref)(void*);
    int (*set_spectate_pref)(void*, int on);
    int (*room_allows_spectators)(void*);
    int (*max_spectators)(void*);
    int (*spectator_count)(void*);
    int (*is_spectator)(void*);
    int (*spectator_slot)(void*, int index);
    void (*offer_memcard)(void*, int state, int offered);
    int (*guest_memcards_allowed)(void*);
    void (*set_guest_memcards)(void*, int allow);
    int (*send_chat)(void*, const char* text);
    int (*chat_count)(void*);
    int (*chat_at)(void*, int index, VintrelNetplayChatLine* out);
    int (*host_may_spectate)(void*);
    int (*online_player_count)(void*);
    int (*online_player_at)(void*, int index, VintrelNetplayOnlinePlayer* out);
    int (*send_server_chat)(void*, const char* text);
    int (*server_chat_count)(void*);
    int (*server_chat_at)(void*, int index, VintrelNetplayChatLine* out);
    int (*chat_text_filtered)(void*, const char* text);
    int (*signin_offered)(void*);
    int (*signin_start)(void*);
    int (*account_status)(void*);
    const char* (*account_handle)(void*);
    const char* (*account_linked_name)(void*);
    const char* (*account_message)(void*);
    int (*signout)(void*);
    int (*set_handle)(void*, const char* handle);
    int (*report_chat)(void*, const char* const* message_ids, int count, const char* reason, const char* note);
    int (*set_blocks)(void*, const char* accounts);
    int (*set_room_scope)(void*, int scope);
    int (*automatch_available)(void*);
    int (*ruleset_count)(void*);
    int (*ruleset_at)(void*, int index, VintrelNetplayRulesetRow* out);
    int (*automatch_queue)(void*, const char* ruleset_id);
    int (*automatch_cancel)(void*);
    int (*automatch_state)(void*);
    int (*automatch_queued_secs)(void*);
    int (*automatch_pool)(void*);
    int (*automatch_match)(void*, VintrelNetplayMatchRow* out);
    int (*automatch_accept)(void*, int accept);
    const char* (*automatch_error)(void*);
    int (*variant_count)(void*);
    const char* (*variant_at)(void*, int index, int* id);
    int (*session_variant)(void*);
    int (*set_session_variant)(void*, int id);
};

constexpr int VINTREL_NETPLAY_SLOTS = 116;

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
