// The netplay provider's table of operations (VintrelNetplayOps), as the
// launcher reads it: the user pointer first, then 115 operations, each taking
// that pointer first. A null operation counts as absent. The order of the
// members is the table's binary layout (checked in provider_table.cpp).
#pragma once
#include <cstddef>
#include "online/netplay_records.h"

// Gives the launcher one set of function pointers through which it drives rooms, seats, launches,
// mods, spectators, chat, accounts and automatch. A caller tests an operation for null and then
// passes the table's own user pointer first, as in ops->room_at(ops->user, 0, &row). Lists come as
// a count operation and an "_at" operation that fills a row the caller owns. Position matters more
// than grouping: is_connected is slot 4 and is_connecting slot 45, counting user as slot 0, and
// moving either would shift the slots between them.
struct VintrelNetplayOps {
    // Slot 0 of the layout. It is handed back unchanged as the first argument of each operation.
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
    // The row is plain data in the caller's memory, filled at the time of the call, so a changed
    // room shows up only after asking again.
    int (*room_at)(void*, int index, VintrelNetplayRoom* out);
    int (*lan_address)(void*, char* out, size_t capacity);
    // 1 filled; 0 unavailable; 2 still being looked up (out says so), ask again.
    int (*public_address)(void*, char* out, size_t capacity);
    // Here bind is not const, unlike in join_room, so pass a writable buffer and not a string
    // literal. caps_arg is untyped, so the compiler cannot check what is passed.
    int (*create_room)(void*, const char* name, char* bind, const char* password, void* caps_arg, int lan, int seats);
    // 0 joined; -1 refused; -2 wrong password; -3 no room at a LAN address;
    // 1 while a LAN / Direct IP host has not answered yet: ask again with
    // the same room id on a later frame (leave_room or another id drops it).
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
    // The record filled here is the 240-byte launch record, in which a nonzero valid marks it as
    // filled.
    int (*check_launch)(void*, VintrelNetplayLaunch* out);
    int (*local_address_at)(void*, int index, VintrelNetplayAddressRow* out);
    int (*kick)(void*, int seat);
    const char* (*last_error)(void*);
    void (*clear_error)(void*);
    int (*input_delay)(void*);
    // The launch record gives 2 to 20 as the range of its input_delay.
    int (*set_input_delay)(void*, int frames);
    int (*force_relay)(void*);
    int (*set_force_relay)(void*, int on);
    int (*room_seats)(void*);
    int (*force_turn)(void*);
    int (*set_force_turn)(void*, int on);
    int (*rollback_enabled)(void*);
    int (*set_rollback)(void*, int on);
    int (*prediction)(void*);
    // In the launch record prediction is 0 or 2 to 16, so 1 is not a value to expect there.
    int (*set_prediction)(void*, int frames);
    int (*multitap_analog)(void*);
    void (*set_multitap_analog)(void*, int on);
    int (*is_connecting)(void*);
    int (*missing_mod_count)(void*);
    int (*missing_mod_at)(void*, int index, VintrelNetplayMissingMod* out);
    // The numbers in this name and the next are slot indexes with user as slot 0. Both must stay,
    // or each operation after them would move.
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
    // Hands back two things about the asker: the name, bounded by capacity, and the seat through
    // asker_seat.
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
    // message_ids is an array of count strings; the chat line record carries such an id in
    // message_id.
    int (*report_chat)(void*, const char* const* message_ids, int count, const char* reason, const char* note);
    int (*set_blocks)(void*, const char* accounts);
    int (*set_room_scope)(void*, int scope);
    int (*automatch_available)(void*);
    int (*ruleset_count)(void*);
    int (*ruleset_at)(void*, int index, VintrelNetplayRulesetRow* out);
    // Takes the ruleset's text id, as found in the id field of the row, and not its index in the
    // list.
    int (*automatch_queue)(void*, const char* ruleset_id);
    int (*automatch_cancel)(void*);
    int (*automatch_state)(void*);
    int (*automatch_queued_secs)(void*);
    int (*automatch_pool)(void*);
    int (*automatch_match)(void*, VintrelNetplayMatchRow* out);
    int (*automatch_accept)(void*, int accept);
    const char* (*automatch_error)(void*);
    int (*variant_count)(void*);
    // Returns the name and hands the id back through the pointer. Index and id are different
    // numbers: in a list with ids 0 and 5, index 1 has id 5.
    const char* (*variant_at)(void*, int index, int* id);
    int (*session_variant)(void*);
    // Expects an id as given by variant_at, not a list index.
    int (*set_session_variant)(void*, int id);
};

// The user pointer plus 115 operations; a member added to or taken from the table changes this
// number too.
constexpr int VINTREL_NETPLAY_SLOTS = 116;

