// Server messages: each text frame is parsed once and its "op" decides
// what changes in the client state.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "netplay/log_text.h"
#include "online/chat_filter.h"
#include "online/text_clean.h"
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_automatch.h"
#include "online/lobby/lobby_caps.h"
#include "online/lobby/lobby_json.h"
#include "online/lobby/lobby_seats.h"
#include "online/lobby/lobby_host_endpoint.h"
#include "online/lobby/lobby_state.h"
#include "online/lobby/lobby_transfer.h"
#include "online/utf8_text.h"
#include "platform/net.h"

// Turns server messages into changes of the shared client state: the text is parsed once and its
// op picks a handler. Handlers for entering, updating and launching a room read endpoints and room
// caps first, then compute the binds from them, and rebuild the member table last. A launch sets
// launch_ready only if the resulting addresses suffice, and from then on room updates leave those
// addresses alone. Signals are answered here, passed to the transfer code or queued in the inbox
// ring, while chat goes to a room ring or a server ring.
static uint64_t g_bad_message_logged_ms;
static unsigned g_bad_messages;

// [SECTION] Field readers, seats and addresses

#define GET_STR(obj, key, field) qnet_json_get_string(obj, key, field, sizeof(field))
// Texts the server or other players wrote, cleaned where they are stored.
// Ids stay as sent: they are keys the server matches byte for byte, and are
// filtered where they are logged.
#define GET_TEXT(obj, key, field) qnet_json_get_text(obj, key, field, sizeof(field))

// A player count as shown: 0..limit whatever the server sent.
static int count_in(int value, int limit) { return value < 0 ? 0 : value > limit ? limit : value; }

static void reset_rtt(QnetLobbyState* s) {
    for (int& r : s->rtt) r = -1;
}

static void empty_chat(QnetLobbyChatRing* ring) { memset(ring, 0, sizeof(*ring)); }

// The seat of a member row, as an index of the RTT table.
int qnet_lobby_rtt_index(int slot) {
    // Player seats map to themselves and the four spectator seats to 8 to 11: with base 64, seat
    // 66 gives 10. Other seats give -1, which callers must test before indexing.
    if (slot >= 0 && slot <= 7) return slot;
    int base = qnet_lobby_spectator_base();
    if (slot >= base && slot <= base + 3) return 8 + (slot - base);
    return -1;
}

static const QnetLobbyMember* member_by_id(const QnetLobbyState* s, const char* player_id) {
    // An empty id must not match a member whose row came without a player_id, which is stored as
    // an empty text.
    if (!player_id || !*player_id) return nullptr;
    for (int i = 0; i < s->member_count; ++i)
        if (strcmp(s->members[i].player_id, player_id) == 0) return &s->members[i];
    return nullptr;
}

static bool hostport_text(const char* t) { return qnet_lobby_valid_hostport(t) != 0; }

// A forced relay in valid room caps decides first. Otherwise two equal endpoints count as a shared
// relay address, unless that address is this client's own bind: both at "r:9000" gives 1 with an
// own bind of "r:9001" and 0 with "r:9000".
int qnet_lobby_is_relayed() {
    const QnetLobbyState* s = qnet_lobby_state();
    if (s->room_caps.valid && s->room_caps.force_input_relay) return 1;
    const char* h = s->launch.host_endpoint;
    const char* g = s->launch.guest_endpoint;
    if (hostport_text(h) && hostport_text(g) && strcmp(h, g) == 0) return !s->own_bind[0] || strcmp(s->own_bind, h) != 0;
    return 0;
}

// The peer a guest dials, or none; an address not in host:port form (say,
// with control characters) never becomes one.
static void set_peer(QnetLobbyLaunch* l, const char* endpoint) {
    if (hostport_text(endpoint)) memcpy(l->peer_endpoint, endpoint, sizeof(l->peer_endpoint));
    else l->peer_endpoint[0] = 0;
}

// Depends on the endpoints, own_bind, host and the room caps, so it has to run after they change.
// A relayed client binds any free port and dials the host endpoint; a host binds its own port on
// all interfaces; a guest uses its own bind unchanged and dials the host.
void qnet_lobby_compute_binds() {
    QnetLobbyState* s = qnet_lobby_state();
    QnetLobbyLaunch* l = &s->launch;
    l->local_bind[0] = 0;
    if (!l->host_transport && qnet_lobby_is_relayed()) {
        snprintf(l->local_bind, sizeof(l->local_bind), "0.0.0.0:0");
        set_peer(l, l->host_endpoint);
    } else if (s->host) {
        const char* colon = strrchr(s->own_bind, ':');
        char bind[80];
        // An own bind of "host:7000" gives port 7000; without a colon the whole text is taken as
        // the port.
        snprintf(bind, sizeof(bind), "0.0.0.0:%s", colon ? colon + 1 : s->own_bind);
        qnet_utf8_copy(l->local_bind, sizeof(l->local_bind), bind);
        if (!l->host_transport && hostport_text(l->guest_endpoint)) set_peer(l, l->guest_endpoint);
    } else {
        memcpy(l->local_bind, s->own_bind, sizeof(l->local_bind));
        set_peer(l, l->host_endpoint);
    }
}

// [SECTION] Members, the room list and entering a room

// The spectator seats start below this.
constexpr int kSeatNumberLimit = 256;

// Fills the next free row and counts it only when complete. There is no bound check here, so the
// caller must have made sure that member_count is below QNET_LOBBY_MEMBERS. Of two rows for one
// seat the first stays.
static void read_member_row(QnetLobbyState* s, const QnetJson& row, int index, int spectator) {
    int slot = qnet_lobby_row_seat(row, index);
    if (slot < 0) return;
    for (int i = 0; i < s->member_count; ++i) {
        if (s->members[i].slot != slot) continue;
        qnet_lobby_seat_taken(row, index);
        return;
    }
    int at = s->member_count;
    QnetLobbyMember* m = &s->members[at];
    memset(m, 0, sizeof(*m));
    m->slot = slot;
    GET_STR(row, "player_id", m->player_id);
    GET_STR(row, "path", m->path);
    m->path_fresh = qnet_json_get_bool(row, "path_fresh", 0);
    s->member_mod_count[at] = 0;
    // The replace handler keeps dump from throwing on bytes that are not UTF-8. A row over the
    // limit still becomes a member, with a mod count of 0.
    if (row.dump(-1, ' ', false, QnetJson::error_handler_t::replace).size() > 4607) {
        fprintf(stderr, "qnet_lobby: slot %d row did not fit; treating its mod set as unknown\n", index);
    } else if (const QnetJson* offer = qnet_json_get_object(row, "mod_offer")) {
        s->member_mod_count[at] = qnet_lobby_read_mod_list(*offer, "pkgs", s->member_mods[at], QNET_LOBBY_MODS);
    }
    GET_TEXT(row, "display_name", m->display_name);
    m->ready = qnet_json_get_bool(row, "ready", 0);
    GET_TEXT(row, "country", m->country);
    m->spectator = spectator;
    s->member_count++;
    // The own row supplies own_ready, local_slot and is_spectator. While the own id is empty, no
    // row counts as own.
    if (s->player_id[0] && strcmp(m->player_id, s->player_id) == 0) {
        s->own_ready = m->ready;
        s->launch.local_slot = m->slot;
        s->launch.is_spectator = spectator;
    }
}

// Rebuilds the member table from nothing, but keeps the former spectator settings where the
// message has none. own_ready and is_spectator are cleared first and stay 0 if this client has no
// row; local_slot then keeps its last value.
void qnet_lobby_read_members(const QnetJson& msg) {
    QnetLobbyState* s = qnet_lobby_state();
    QnetLobbyLaunch* l = &s->launch;
    s->own_ready = 0;
    l->is_spectator = 0;
    s->member_count = 0;
    l->allow_spectators = qnet_json_get_bool(msg, "allow_spectators", l->allow_spectators);
    l->max_spectators = count_in(qnet_json_get_int(msg, "max_spectators", l->max_spectators), QNET_LOBBY_MEMBERS);
    // Needs max_spectators settled first, as that is its limit: 9 spectators with a maximum of 4
    // are stored as 4.
    l->spectator_count = count_in(qnet_json_get_int(msg, "spectator_count", l->spectator_count), l->max_spectators);
    l->spectator_relay_base = qnet_json_get_int(msg, "spectator_relay_base", l->spectator_relay_base);
    l->spectator_slot_base = qnet_json_get_int(msg, "spectator_slot_base", l->spectator_slot_base);
    // The base and the three seats after it must stay below 256, so 252 is the last base accepted,
    // with seats 252 to 255. 0 or 253 falls back to 64.
    if (l->spectator_slot_base < 1 || l->spectator_slot_base > kSeatNumberLimit - 4) l->spectator_slot_base = 64;
    const char* lists[2] = {"slots", "spectators"};
    for (int spectator = 0; spectator < 2; ++spectator) {
        const QnetJson* arr = qnet_json_get_array(msg, lists[spectator]);
        if (!arr) continue;
        int index = 0;
        for (const QnetJson& row : *arr) {
            // A full table ends both lists; players are read first, so they take the rows before
            // any spectator.
            if (s->member_count >= QNET_LOBBY_MEMBERS) return;
            if (row.is_object()) read_member_row(s, row, index, spectator);
            ++index;
        }
    }
}

// Replaces both lists with the rows that pass the filters; a row is built in a local copy and
// stored once it has passed. A message without lobbies leaves no rooms, not the former ones.
static void read_lobby_list(QnetLobbyState* s, const QnetJson& msg) {
    s->player_count = 0;
    if (const QnetJson* players = qnet_json_get_array(msg, "players")) {
        for (const QnetJson& row : *players) {
            if (s->player_count >= QNET_LOBBY_PLAYERS) break;
            if (!row.is_object()) continue;
            QnetLobbyPlayer p{};
            GET_TEXT(row, "display_name", p.display_name);
            GET_TEXT(row, "country", p.country);
            GET_STR(row, "lobby_id", p.lobby_id);
            GET_TEXT(row, "lobby_name", p.lobby_name);
            p.hosting = qnet_json_get_bool(row, "hosting", 0);
            GET_TEXT(row, "tag", p.tag);
            GET_TEXT(row, "account", p.account);
            GET_TEXT(row, "game_name", p.game_name);
            if (!p.display_name[0]) continue;
            // A player without a game name is kept, whereas the room filter below drops a nameless
            // room when this client has a game name.
            if (s->game_name[0] && p.game_name[0] && strcmp(s->game_name, p.game_name) != 0) continue;
            s->players[s->player_count++] = p;
        }
    }
    s->room_count = 0;
    const QnetJson* lobbies = qnet_json_get_array(msg, "lobbies");
    if (!lobbies) return;
    int read = 0;
    const char* own_version = s->game_version[0] ? s->game_version : "dev";
    for (const QnetJson& row : *lobbies) {
        if (read++ >= QNET_LOBBY_ROOMS || s->room_count >= QNET_LOBBY_ROOMS) break;
        if (!row.is_object()) continue;
        QnetLobbyRoom r{};
        GET_STR(row, "lobby_id", r.lobby_id);
        GET_TEXT(row, "name", r.name);
        GET_TEXT(row, "game_name", r.game_name);
        GET_TEXT(row, "game_version", r.game_version);
        if (!r.game_version[0]) snprintf(r.game_version, sizeof(r.game_version), "dev");
        if (s->game_name[0] && strcmp(r.game_name, s->game_name) != 0) continue;
        // A release lists rooms of exactly its own version. With a '+' in the version, or a
        // version forced from the environment, rooms of other versions are listed too.
        if (qnet_lobby_is_release_version() && strcmp(r.game_version, own_version) != 0) continue;
        r.max_slots = count_in(qnet_json_get_int(row, "max_slots", 2), QNET_LOBBY_SEATS_MAX);
        r.player_count = count_in(qnet_json_get_int(row, "player_count", 0), r.max_slots);
        r.has_password = qnet_json_get_bool(row, "has_password", 0);
        GET_TEXT(row, "host_country", r.host_country);
        r.allow_spectators = qnet_json_get_bool(row, "allow_spectators", 0);
        r.max_spectators = count_in(qnet_json_get_int(row, "max_spectators", 0), QNET_LOBBY_MEMBERS);
        r.spectator_count = count_in(qnet_json_get_int(row, "spectator_count", 0), r.max_spectators);
        s->rooms[s->room_count++] = r;
    }
}

// Sets up a new room as host or guest. The fallbacks differ: seat 0 and one player for a host,
// seat 1 and two players for a guest. Members are read after local_slot is set, so the seat in an
// own row replaces the one from the message.
static void enter_room(QnetLobbyState* s, const QnetJson& msg, int host) {
    QnetLobbyLaunch* l = &s->launch;
    empty_chat(&s->room_chat);
    qnet_lobby_seat_log_reset();
    s->all_ready = s->launch_ready = 0;
    s->in_room = 1;
    s->host = host;
    l->valid = 1;
    reset_rtt(s);
    s->next_keepalive_ms = 0;
    GET_STR(msg, "lobby_id", l->lobby_id);
    l->session_id = qnet_json_get_int(msg, "session_id", 1);
    l->local_slot = qnet_json_get_int(msg, "local_slot", host ? 0 : 1);
    GET_STR(msg, "host_endpoint", l->host_endpoint);
    GET_STR(msg, "guest_endpoint", l->guest_endpoint);
    GET_STR(msg, "host_player_id", s->host_player_id);
    if (host && !s->host_player_id[0]) memcpy(s->host_player_id, s->player_id, sizeof(s->player_id));
    l->max_slots = count_in(qnet_json_get_int(msg, "max_slots", 2), QNET_LOBBY_SEATS_MAX);
    l->player_count = count_in(qnet_json_get_int(msg, "player_count", host ? 1 : 2), l->max_slots);
    l->host_spectates = 0;
    l->reason[0] = 0;
    qnet_lobby_read_room_caps(msg);
    qnet_lobby_compute_binds();
    qnet_lobby_read_members(msg);
    // If no usable member row came with the message, the host's own row is made here so that the
    // room is not empty; the memset leaves it on seat 0 and not ready.
    if (host && s->member_count == 0) {
        QnetLobbyMember* m = &s->members[0];
        memset(m, 0, sizeof(*m));
        memcpy(m->player_id, s->player_id, sizeof(m->player_id));
        memcpy(m->display_name, s->display_name, sizeof(m->display_name));
        s->member_count = 1;
        s->member_mod_count[0] = 0;
        s->own_ready = 0;
    }
    qnet_lobby_send_ready(1);
    qnet_lobby_flush_queue();
}

static void lobby_update(QnetLobbyState* s, const QnetJson& msg) {
    QnetLobbyLaunch* l = &s->launch;
    // A launch not yet taken keeps the endpoints and binds it came with: a
    // room update sent after it (a member's ready change while this client
    // was still in the last match) carries none and would empty its peer.
    if (!s->launch_ready) {
        GET_STR(msg, "host_endpoint", l->host_endpoint);
        GET_STR(msg, "guest_endpoint", l->guest_endpoint);
    }
    GET_STR(msg, "host_player_id", s->host_player_id);
    l->max_slots = count_in(qnet_json_get_int(msg, "max_slots", l->max_slots), QNET_LOBBY_SEATS_MAX);
    l->player_count = count_in(qnet_json_get_int(msg, "player_count", l->player_count), l->max_slots);
    l->session_id = qnet_json_get_int(msg, "session_id", l->session_id);
    s->all_ready = qnet_json_get_bool(msg, "all_ready", 0);
    qnet_lobby_read_room_caps(msg);
    if (!s->launch_ready) qnet_lobby_compute_binds();
    qnet_lobby_read_members(msg);
    // own_ready was just rebuilt from the member rows, so ready is sent again when the server
    // shows this client as not ready or does not list it.
    if (s->in_room && !s->own_ready && !l->is_spectator) {
        qnet_lobby_send_ready(1);
        qnet_lobby_flush_queue();
    }
}

// [SECTION] Launch

// "relay:port" texts: a host part, a ':' and a port 1..65535.
static bool relay_text(const char* t) { return t[0] && qnet_lobby_valid_hostport(t); }

// Takes the addresses of the match and decides whether they are enough to start. A relay address
// has to replace both endpoints before relayed is set and the binds are computed, since both
// results are drawn from the endpoints.
static void launch(QnetLobbyState* s, const QnetJson& msg) {
    QnetLobbyLaunch* l = &s->launch;
    char relay[64], transport[16];
    GET_STR(msg, "host_endpoint", l->host_endpoint);
    GET_STR(msg, "guest_endpoint", l->guest_endpoint);
    GET_STR(msg, "relay_endpoint", relay);
    GET_STR(msg, "transport", transport);
    l->host_transport = strcmp(transport, "host") == 0 ? 1 : 0;
    qnet_lobby_host_endpoint_release();
    l->max_slots = count_in(qnet_json_get_int(msg, "max_slots", l->max_slots), QNET_LOBBY_SEATS_MAX);
    l->player_count = count_in(qnet_json_get_int(msg, "player_count", l->player_count), l->max_slots);
    l->session_id = qnet_json_get_int(msg, "session_id", l->session_id);
    l->host_spectates = qnet_json_get_bool(msg, "host_spectates", 0);
    qnet_lobby_read_room_caps(msg);
    if (relay_text(relay)) {
        // The copies take the full 64 bytes of relay, so both endpoint fields must be at least
        // that large.
        memcpy(l->host_endpoint, relay, sizeof(relay));
        memcpy(l->guest_endpoint, relay, sizeof(relay));
        s->room_caps.force_input_relay = 1;
        // The forced flag counts only in valid caps, so caps not yet valid are made so here, with
        // an input delay of 6 in place of 0.
        if (!s->room_caps.valid) {
            s->room_caps.valid = 1;
            if (s->room_caps.input_delay == 0) s->room_caps.input_delay = 6;
        }
    }
    l->relayed = !l->host_transport && qnet_lobby_is_relayed() ? 1 : 0;
    // Host transport wins over a relay: with both in one message, relayed is 0 and the flag set
    // above is taken back.
    if (l->host_transport) s->room_caps.force_input_relay = 0;
    qnet_lobby_compute_binds();
    qnet_lobby_read_members(msg);
    // A host passes without a peer address; a guest needs one unless it is relayed. Otherwise
    // launch_ready is 0 and the reason tells why.
    if (l->host_endpoint[0] && l->local_bind[0] && (s->host || l->peer_endpoint[0] || qnet_lobby_is_relayed())) {
        l->valid = 1;
        l->reason[0] = 0;
        s->launch_ready = 1;
    } else {
        snprintf(l->reason, sizeof(l->reason), "missing_endpoints");
        s->launch_ready = 0;
    }
}

// [SECTION] Chat and signals

static void add_chat(QnetLobbyState* s, QnetLobbyChatRing* ring, const QnetJson& msg, bool room) {
    char text[256];
    GET_STR(msg, "text", text);
    qnet_text_clean(text, sizeof(text), text);
    // Tested before a line is claimed, so a text with nothing left after cleaning does not push
    // out an old line.
    if (!text[0]) return;
    int at;
    // In a full ring the oldest line, at head, is overwritten and head moves on. Otherwise the
    // next free line is used: head 0 with 3 lines gives index 3.
    if (ring->count == QNET_LOBBY_CHAT_LINES) {
        at = ring->head;
        ring->head = (ring->head + 1) % QNET_LOBBY_CHAT_LINES;
    } else {
        at = (ring->head + ring->count++) % QNET_LOBBY_CHAT_LINES;
    }
    QnetLobbyChat* c = &ring->lines[at];
    memset(c, 0, sizeof(*c));
    GET_STR(msg, "from_player_id", c->from_player_id);
    GET_STR(msg, "from_account", c->from_account);
    GET_STR(msg, "from", c->from);
    qnet_text_clean(c->from_account, sizeof(c->from_account), c->from_account);
    qnet_text_clean(c->from, sizeof(c->from), c->from);
    // The system flag counts in room chat alone; server chat lines go through the chat filter
    // whatever they claim.
    if (room && qnet_json_get_bool(msg, "system", 0)) {
        memcpy(c->text, text, sizeof(text));
        c->system = 1;
    } else {
        GET_STR(msg, "mid", c->mid);
        qnet_chat_filter_copy(text, c->text, sizeof(c->text));
        c->is_self = s->player_id[0] && strcmp(s->player_id, c->from_player_id) == 0 ? 1 : 0;
    }
    // Keeps growing when count has reached its maximum, so new lines can still be told from old
    // ones. Emptying the ring starts it again from 0.
    c->serial = ++ring->serial;
}

static void push_inbox(QnetLobbyState* s, int type, int flag, const char* text) {
    // A full inbox gives up its oldest signal. inbox_write stays inbox_count places after
    // inbox_head, so the three have to move together.
    if (s->inbox_count == QNET_LOBBY_INBOX) {
        s->inbox_head = (s->inbox_head + 1) % QNET_LOBBY_INBOX;
        s->inbox_count--;
    }
    QnetLobbySignal* e = &s->inbox[s->inbox_write];
    e->type = type;
    e->flag = flag;
    qnet_utf8_copy(e->text, sizeof(e->text), text);
    s->inbox_write = (s->inbox_write + 1) % QNET_LOBBY_INBOX;
    s->inbox_count++;
}

static bool decimal_u64(const char* t, uint64_t* out) {
    if (!t || !*t) return false;
    uint64_t v = 0;
    for (const char* p = t; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Refuses before the step that could overflow, whatever the next digit is. From the
        // largest v let through, 1844674407370955160, the result is at most 18446744073709551609,
        // which fits.
        if (v > (UINT64_MAX - 9) / 10) return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
    *out = v;
    return true;
}

// Types 1 to 6 are ICE signals for the inbox, 100 to 102 measure round trips, and 110, 111 and 121
// to 126 belong to the transfer code. Any other type, including 0 for a missing one, is queued in
// the inbox.
static void on_signal(QnetLobbyState* s, const QnetJson& msg) {
    int type = qnet_json_get_int(msg, "type", 0);
    int flag = qnet_json_get_int(msg, "flag", 0);
    char text[2048], from[40];
    GET_STR(msg, "text", text);
    GET_STR(msg, "from_player_id", from);
    if (type >= 1 && type <= 6) {
        const QnetLobbyMember* sender = member_by_id(s, from);
        if (s->launch.is_spectator) {
            fprintf(stderr, "qnet_lobby: dropping ICE signal type=%d \xe2\x80\x94 this build is spectating and negotiates "
                            "with nobody\n", type);
            return;
        }
        // Only a sender known to be a spectator is refused; an id that is not in the member table
        // passes.
        if (sender && sender->spectator) {
            fprintf(stderr, "qnet_lobby: dropping ICE signal type=%d from a spectator \xe2\x80\x94 the gallery does not "
                            "negotiate with a player's agent\n", type);
            return;
        }
        push_inbox(s, type, flag, text);
        return;
    }
    if (type == 100) {
        // The host returns the text unchanged, and whoever gets it as type 101 subtracts it from
        // its own clock.
        if (s->host) qnet_lobby_signal("", 101, 0, text);
        return;
    }
    if (type == 101) {
        uint64_t then = 0, now = qnet_now_ms();
        // A time later than now would wrap the unsigned difference to a huge number, so it is
        // dropped. With now at 5040, the text "5000" gives 40 ms.
        if (!decimal_u64(text, &then) || then > now) return;
        uint64_t rtt64 = now - then;
        int rtt = rtt64 > 60000 ? 60000 : static_cast<int>(rtt64);
        if (const QnetLobbyMember* self = member_by_id(s, s->player_id)) {
            int idx = qnet_lobby_rtt_index(self->slot);
            if (idx >= 0) s->rtt[idx] = rtt;
        }
        char value[16];
        snprintf(value, sizeof(value), "%d", rtt);
        qnet_lobby_signal("", 102, 0, value);
        return;
    }
    if (type == 110 || type == 111 || (type >= 121 && type <= 126)) {
        qnet_lobby_transfer_on_signal(type, flag, text, from);
        return;
    }
    if (type == 102) {
        const QnetLobbyMember* sender = member_by_id(s, from);
        uint64_t v = 0;
        // A reported time above 60000 is dropped, while the own measurement above is capped at
        // 60000. The seat is looked up from the sender's row, not taken from the message.
        if (sender && decimal_u64(text, &v) && v <= 60000) {
            int idx = qnet_lobby_rtt_index(sender->slot);
            if (idx >= 0) s->rtt[idx] = static_cast<int>(v);
        }
        return;
    }
    push_inbox(s, type, flag, text);
}

// [SECTION] Dispatch by "op"

static void room_gone(QnetLobbyState* s) {
    empty_chat(&s->room_chat);
    qnet_lobby_seat_log_reset();
    qnet_lobby_automatch_idle();
    s->swap_pending = 0;
    s->swap_asker_id[0] = s->swap_asker_name[0] = 0;
    s->swap_asker_seat = -1;
    s->swap_result = 0;
    qnet_lobby_leave_room_locally();
    // Empties the launch reason too, so a reason for the room's end has to be written after this
    // function returns.
    memset(&s->launch, 0, sizeof(s->launch));
    reset_rtt(s);
    s->next_keepalive_ms = 0;
}

static void note_bad_message() {
    ++g_bad_messages;
    uint64_t now = qnet_now_ms();
    // Logs at most once in ten seconds, with the count since the last line. 0 means nothing was
    // logged yet, which is why a clock reading of 0 is stored as 1.
    if (g_bad_message_logged_ms == 0 || now - g_bad_message_logged_ms >= 10000) {
        fprintf(stderr, "qnet_lobby: ignoring %u server message(s) that are not JSON objects\n", g_bad_messages);
        g_bad_message_logged_ms = now ? now : 1;
        g_bad_messages = 0;
    }
}

void qnet_lobby_on_message(const char* text) {
    QnetLobbyState* s = qnet_lobby_state();
    QnetJson msg = qnet_json_parse_object(text);
    if (!msg.is_object()) {
        note_bad_message();
        return;
    }
    char op[32];
    GET_STR(msg, "op", op);
    if (strcmp(op, "welcome") == 0) {
        GET_STR(msg, "player_id", s->player_id);
        qnet_lobby_hello();
        char name[sizeof s->display_name], game[sizeof s->game_name];
        qnet_log_text(name, sizeof name, s->display_name);
        qnet_log_text(game, sizeof game, s->game_name[0] ? s->game_name : "(none)");
        fprintf(stderr, "qnet_lobby: hello as \"%s\" for game \"%s\"\n", name, game);
        qnet_lobby_list();
        qnet_lobby_request_turn_credentials();
    } else if (strcmp(op, "lobby_list") == 0) {
        read_lobby_list(s, msg);
    } else if (strcmp(op, "created") == 0) {
        enter_room(s, msg, 1);
    } else if (strcmp(op, "joined") == 0) {
        qnet_lobby_automatch_idle();
        enter_room(s, msg, 0);
    } else if (strcmp(op, "lobby_update") == 0) {
        lobby_update(s, msg);
    } else if (strcmp(op, "launch") == 0) {
        launch(s, msg);
    } else if (strcmp(op, "seat_swap_ask") == 0) {
        GET_STR(msg, "asker_player_id", s->swap_asker_id);
        GET_TEXT(msg, "asker_name", s->swap_asker_name);
        s->swap_asker_seat = qnet_lobby_asker_seat(msg);
        s->swap_pending = 1;
    } else if (strcmp(op, "seat_swap_result") == 0) {
        // 2 is an acceptance and -1 a refusal, also when accept is missing; 0, set when a room
        // ends, stays free for no answer.
        s->swap_result = qnet_json_get_bool(msg, "accept", 0) ? 2 : -1;
    } else if (strcmp(op, "chat") == 0) {
        add_chat(s, &s->room_chat, msg, true);
    } else if (strcmp(op, "server_chat") == 0) {
        add_chat(s, &s->server_chat, msg, false);
    } else if (strcmp(op, "signal") == 0) {
        on_signal(s, msg);
    } else if (strcmp(op, "turn_credentials") == 0) {
        qnet_lobby_on_turn_credentials(msg);
    } else if (strcmp(op, "need_mods") == 0) {
        qnet_lobby_on_need_mods(msg);
    } else if (qnet_lobby_automatch_on_message(op, msg)) {
    } else if (strcmp(op, "error") == 0) {
        GET_TEXT(msg, "code", s->launch.reason);
        // The automatch code is asked first. An error it does not claim makes the launch data
        // invalid only outside a room, so a refused request inside one leaves that room usable.
        if (!qnet_lobby_automatch_on_error(s->launch.reason, msg) && !s->in_room) s->launch.valid = 0;
    } else if (strcmp(op, "lobby_closed") == 0 || strcmp(op, "left") == 0 || strcmp(op, "kicked") == 0) {
        room_gone(s);
        // A room another ended says so, in the words a LAN room uses.
        const char* why = strcmp(op, "lobby_closed") == 0 ? "room_closed" : strcmp(op, "kicked") == 0 ? "room_kicked" : "";
        snprintf(s->launch.reason, sizeof s->launch.reason, "%s", why);
    }
}
