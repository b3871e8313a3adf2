/*
 * Gives page tests two providers: the process's mod catalog opened on a test folder, and a netplay
 * table of fakes. The FakeNetplay constructor points the table's slots at instances of serve(),
 * which find their fake again through the user pointer. There walk() takes the arguments from left
 * to right, noting them for the log and filling out-parameters from the test's maps; serve() then
 * logs the call and picks the return value. One macro list of slots drives the names, the
 * installation and a compile-time count.
 */
#include "support/launcher_providers.h"
#include "mods/api.h"
#include "mods/catalog.h"
#include <type_traits>

bool test_mods_open(const std::string& root, const std::string& game_id, const std::string& target, ModPageOps* out,
                    std::string* error) {
    const ModPageOps* ops = mod_catalog_open(root.c_str(), game_id.c_str(), target.c_str()) ? mod_catalog_page_ops()
                                                                                           : nullptr;
    // Reached when the open fails or there is no page table; out is left untouched then, and error
    // is written only in this case.
    if (!ops) {
        if (error) *error = mod_catalog_last_error();
        return false;
    }
    *out = *ops;
    return true;
}

// Replaces the process-wide catalog with an empty one.
void test_mods_close() { mod_catalog_get() = ModCatalog(); }

namespace {

// One call being served: its log line and what the arguments asked for.
struct Call {
    FakeNetplay* fake;
    const char* slot;
    std::string args;
    // The latest int argument taken so far, used as the row index; it therefore has to come before
    // the row parameter in the slot's signature.
    int index = 0;
    bool row_asked = false, row_found = false;

    void add(const std::string& text) {
        if (!args.empty()) args += ", ";
        args += text;
    }
};

void take(Call& c, int v) {
    c.index = v;
    c.add(std::to_string(v));
}
void take(Call& c, const char* v) { c.add(v ? v : "null"); }
void take(Call& c, char* v) { c.add(v ? v : "null"); }
void take(Call& c, const char* const*) { c.add("*"); }
void take(Call& c, void*) { c.add("*"); }
// Every int* parameter of a slot receives the same value, and 0 when the test set none, so the
// caller does not read an unset variable.
void take(Call& c, int* out) {
    c.add("*");
    auto it = c.fake->ints.find(std::string(c.slot) + ".out");
    if (out) *out = it != c.fake->ints.end() ? it->second : 0;
}
// Limited to class types, so that int*, char* and void* go to their own overloads.
template <class Row, std::enable_if_t<std::is_class_v<Row>, int> = 0>
void take(Call& c, Row* out) {
    c.add("*");
    c.row_asked = true;
    auto it = c.fake->rows.find(c.slot);
    // With a null out or an index outside the list, the row stays unwritten and row_found stays
    // false, which makes serve() return 0 by default.
    if (!out || it == c.fake->rows.end() || c.index < 0 || c.index >= (int)it->second.size()) return;
    const std::string& bytes = it->second[(size_t)c.index];
    // Copies no more than the smaller of the two sizes; a shorter stored row leaves the tail of
    // out as it was.
    memcpy((void*)out, bytes.data(), bytes.size() < sizeof(Row) ? bytes.size() : sizeof(Row));
    c.row_found = true;
}

std::string text_of(const Call& c) {
    auto it = c.fake->texts.find(c.slot);
    return it != c.fake->texts.end() ? it->second : std::string();
}

void walk(Call&) {}
// A text buffer and its capacity.
template <class... Rest>
void walk(Call& c, char* out, size_t capacity, Rest... rest) {
    c.add("*");
    if (out && capacity) {
        std::string t = text_of(c);
        // Cuts the text to leave room for the terminator: "alpha" into a capacity of 4 becomes
        // "alp". Buffer and capacity together log as one "*".
        size_t n = t.size() < capacity - 1 ? t.size() : capacity - 1;
        memcpy(out, t.data(), n);
        out[n] = 0;
    }
    walk(c, rest...);
}
template <class T, class... Rest>
void walk(Call& c, T v, Rest... rest) {
    take(c, v);
    walk(c, rest...);
}

// Slot is a template argument because the table holds plain function pointers, which cannot carry
// a name; each slot thus gets its own function.
template <const char* Slot, class R, class... A>
R serve(void* user, A... args) {
    Call c{(FakeNetplay*)user, Slot, {}};
    walk(c, args...);
    c.fake->calls.push_back(std::string(Slot) + "(" + c.args + ")");
    if constexpr (std::is_same_v<R, void>) {
        return;
    } else if constexpr (std::is_same_v<R, const char*>) {
        auto it = c.fake->texts.find(Slot);
        // Points into the test's map, so the text holds only until the test changes or erases that
        // entry.
        return it != c.fake->texts.end() ? it->second.c_str() : "";
    } else {
        auto it = c.fake->ints.find(Slot);
        // A value set by the test wins over the row result: ints[slot] = 0 reports failure even
        // though the row was copied.
        if (it != c.fake->ints.end()) return (R)it->second;
        return (R)(c.row_asked && c.row_found ? 1 : 0);
    }
}

// Return and argument types are deduced from the table's own field, so the fake follows the slot's
// declared signature.
template <const char* Slot, class R, class... A>
void install(R (*&slot)(void*, A...)) {
    slot = &serve<Slot, R, A...>;
}

// Text and id come from one variants entry. The generic variant_count slot does not look at that
// list, so a test sets ints["variant_count"] to match.
const char* variant_at(void* user, int index, int* id) {
    auto* f = (FakeNetplay*)user;
    f->calls.push_back("variant_at(" + std::to_string(index) + ", *)");
    if (index < 0 || index >= (int)f->variants.size()) return nullptr;
    if (id) *id = f->variants[(size_t)index].first;
    return f->variants[(size_t)index].second.c_str();
}

// The slots filled by the generic test function (variant_at has its own).
#define FAKE_NETPLAY_SLOTS(X) \
    X(lobby_url) X(set_lobby_url) X(connect) X(is_connected) X(pump) X(set_player_name) \
    X(player_name) X(refresh_rooms) X(list_rooms) X(room_at) X(lan_address) X(public_address) \
    X(create_room) X(join_room) X(leave_room) X(in_room) X(is_host) X(member_count) \
    X(member_at) X(move_member) X(is_ready) X(can_start) X(set_ready) X(start_match) \
    X(poll_launch) X(clear_launch) X(check_launch) X(local_address_at) X(kick) X(last_error) \
    X(clear_error) X(input_delay) X(set_input_delay) X(force_relay) X(set_force_relay) X(room_seats) \
    X(force_turn) X(set_force_turn) X(rollback_enabled) X(set_rollback) X(prediction) X(set_prediction) \
    X(multitap_analog) X(set_multitap_analog) X(is_connecting) X(missing_mod_count) X(missing_mod_at) X(reserved_48) \
    X(reserved_49) X(cancel_mod_download) X(mod_download_state) X(mod_download_message) X(link_available) X(link_kind) \
    X(set_link_kind) X(publish_match_caps) X(mod_plan_count) X(mod_plan_at) X(mod_plan_missing) X(download_all_mods) \
    X(can_download_mods) X(download_mod) X(mod_plan_download_state) X(move_self) X(request_swap) X(swap_request_pending) \
    X(answer_swap) X(swap_result) X(clear_swap_result) X(spectate_pref) X(set_spectate_pref) X(room_allows_spectators) \
    X(max_spectators) X(spectator_count) X(is_spectator) X(spectator_slot) X(offer_memcard) X(guest_memcards_allowed) \
    X(set_guest_memcards) X(send_chat) X(chat_count) X(chat_at) X(host_may_spectate) X(online_player_count) \
    X(online_player_at) X(send_server_chat) X(server_chat_count) X(server_chat_at) X(chat_text_filtered) X(signin_offered) \
    X(signin_start) X(account_status) X(account_handle) X(account_linked_name) X(account_message) X(signout) \
    X(set_handle) X(report_chat) X(set_blocks) X(set_room_scope) X(automatch_available) X(ruleset_count) \
    X(ruleset_at) X(automatch_queue) X(automatch_cancel) X(automatch_state) X(automatch_queued_secs) X(automatch_pool) \
    X(automatch_match) X(automatch_accept) X(automatch_error) X(variant_count) X(session_variant) X(set_session_variant)

// A string literal cannot be a template argument, but a named static array can, hence one k_ array
// per slot.
#define FAKE_NETPLAY_NAME(n) constexpr char k_##n[] = #n;
FAKE_NETPLAY_SLOTS(FAKE_NETPLAY_NAME)
#undef FAKE_NETPLAY_NAME

}  // namespace

FakeNetplay::FakeNetplay() {
    memset(&ops, 0, sizeof ops);
    ops.user = this;
#define FAKE_NETPLAY_INSTALL(n) install<k_##n>(ops.n);
    FAKE_NETPLAY_SLOTS(FAKE_NETPLAY_INSTALL)
#undef FAKE_NETPLAY_INSTALL
    ops.variant_at = &variant_at;
}

int FakeNetplay::count(const char* slot) const { return (int)calls_of(slot).size(); }

std::vector<std::string> FakeNetplay::calls_of(const char* slot) const {
    std::vector<std::string> out;
    // The "(" ends the name, so counting "automatch_queue" does not pick up
    // "automatch_queued_secs".
    const std::string prefix = std::string(slot) + "(";
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

#define FAKE_NETPLAY_COUNT(n) +1
// Each list entry adds 1, so the build stops when the list and the slot constant drift apart; an
// unlisted slot would stay null from the memset.
static_assert(1 FAKE_NETPLAY_SLOTS(FAKE_NETPLAY_COUNT) + 1 == VINTREL_NETPLAY_SLOTS,
              "every netplay slot has a test function");
#undef FAKE_NETPLAY_COUNT
