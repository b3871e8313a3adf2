// Requests the lobby client sends: the JSON string escaper and every
// request with its field order, limits, preconditions and send path.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include "online/account/account.h"
#include "online/chat_filter.h"
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_caps.h"
#include "online/lobby/lobby_host_endpoint.h"
#include "online/lobby/lobby_state.h"
#include "online/local_address.h"
#include "platform/net_local.h"
#include "online/text_clean.h"
#include "online/utf8_text.h"

// [SECTION] The JSON string escaper

size_t qnet_json_escape(const char* src, char* dst, size_t capacity) {
    // At least two bytes of dst are held back, so the text is at most capacity - 2 long,
    // terminator not counted: a 136-byte buffer takes 134 characters. A capacity of 1 gives an
    // empty string, and a null src is read as empty.
    if (!dst || capacity == 0) return 0;
    size_t limit = capacity >= 2 ? capacity - 2 : 0;
    size_t o = 0;
    size_t lead_at = SIZE_MAX; // output offset of the open multi-byte sequence
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src ? src : "");
    for (; *p; ++p) {
        unsigned char c = *p;
        char pair = 0;
        if (c == '"' || c == '\\') pair = static_cast<char>(c);
        else if (c == '\n') pair = 'n';
        else if (c == '\r') pair = 'r';
        else if (c == '\t') pair = 't';
        else if (c < 0x20) continue;
        size_t need = pair ? 2 : 1;
        // An escape pair goes in whole or not at all. A backslash left alone at the end would
        // escape the closing quote that the caller's format adds.
        if (o + need > limit) break;
        if (pair) {
            lead_at = SIZE_MAX;
            dst[o++] = '\\';
            dst[o++] = pair;
        } else {
            if (c >= 0xC0) lead_at = o;
            else if (c < 0x80) lead_at = SIZE_MAX;
            dst[o++] = static_cast<char>(c);
        }
    }
    // A cut inside a multi-byte sequence drops its partial bytes.
    if (*p && (*p & 0xC0) == 0x80 && lead_at != SIZE_MAX) o = lead_at;
    dst[o] = 0;
    return o;
}

size_t qnet_lobby_json_escape(const char* src, char* dst, size_t capacity) {
    return qnet_json_escape(src, dst, capacity);
}

// [SECTION] Request building blocks and field checks

// Escaped text of at most n characters (text(n) of the request table).
template <size_t N>
struct Esc {
    // The two extra bytes match what the escaper holds back, so N is the exact limit on escaped
    // characters. A 64-byte state field holds at most 63 bytes, which double to 126 at worst and
    // fit an Esc<134> uncut.
    char s[N + 2];
    explicit Esc(const char* text) { qnet_json_escape(text, s, sizeof(s)); }
};

// A player or room name as sent: cleaned like every name others show
// (controls, line breaks and bidirectional overrides), then escaped.
template <size_t N>
struct Name {
    char s[N + 2];
    // Cleaning has to come first: once escaped, a line break is a backslash and an 'n', which the
    // cleaner could no longer recognise as a control.
    explicit Name(const char* text) {
        char clean[N + 2];
        qnet_text_clean(clean, sizeof(clean), text);
        qnet_json_escape(clean, s, sizeof(s));
    }
};

static const char* version_or_dev(const QnetLobbyState* s) { return s->game_version[0] ? s->game_version : "dev"; }

// Formats into buf; false when it does not fit.
static bool format(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// vsnprintf returns the length the full text would have had, so a result equal to size already
// means a cut, as the terminator needs one byte. Callers that check the result return or fall back
// instead of sending broken JSON.
static bool format(char* buf, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n >= 0 && static_cast<size_t>(n) < size;
}

// Queue-or-send, then flush the queue: the usual request path.
static int send_request(const char* text) {
    // The result of qnet_lobby_send is not passed on: 0 tells the caller that the request was
    // built and handed over, not that it reached the server.
    qnet_lobby_send(text);
    qnet_lobby_flush_queue();
    return 0;
}

static bool in_room_connected() {
    return qnet_lobby_is_connected() && qnet_lobby_state()->in_room;
}

// A base below 1, as in a state where none has been set, falls back to 64, which puts the
// spectator seats at 64 to 67.
int qnet_lobby_spectator_base() {
    int base = qnet_lobby_state()->launch.spectator_slot_base;
    return base < 1 ? 64 : base;
}

// Playing seats are 0 to 11 and four spectator seats start at the base. With the fallback base 64,
// slots 11 and 67 pass while 12 and 68 fail. The answer follows launch.spectator_slot_base, so it
// can change when that field does.
int qnet_lobby_valid_slot(int slot) {
    int base = qnet_lobby_spectator_base();
    return (slot >= 0 && slot <= 11) || (slot >= base && slot <= base + 3) ? 1 : 0;
}

int qnet_lobby_valid_hostport(const char* text) {
    if (!text) return 0;
    // The last colon splits host from port, so a bracketed address with colons of its own still
    // parses. An empty host or an empty port is refused.
    const char* colon = strrchr(text, ':');
    if (!colon || colon == text || !colon[1]) return 0;
    // A host name or address: printable ASCII only (no controls, spaces or
    // direction marks for a log or a dial to meet).
    for (const char* c = text; c < colon; ++c)
        if (static_cast<unsigned char>(*c) <= 0x20 || static_cast<unsigned char>(*c) >= 0x7F) return 0;
    long port = 0;
    for (const char* d = colon + 1; *d; ++d) {
        if (*d < '0' || *d > '9') return 0;
        port = port * 10 + (*d - '0');
        // Checked after each digit, so a long run of digits is refused before port can overflow.
        if (port > 65535) return 0;
    }
    // Port 0 gets through the loop and is refused here.
    return port >= 1 ? 1 : 0;
}

// [SECTION] Hello, the room list, TURN credentials and the spectate preference

int qnet_lobby_hello() {
    // Announces the client under its display name and game, adding the session only when the
    // account has one. Without a session the member is left out entirely rather than sent empty.
    QnetLobbyState* s = qnet_lobby_state();
    char text[2432];
    char session[1024];
    qnet_account_session(session, sizeof(session));
    if (session[0]) {
        // The Name and Esc temporaries live until the end of the full expression, so their .s
        // pointers are good for this call only. Keeping such a pointer for a later statement would
        // leave it dangling.
        bool ok = format(text, sizeof(text),
                         "{\"op\":\"hello\",\"display_name\":\"%s\",\"game_name\":\"%s\",\"session\":\"%s\"}",
                         Name<134>(s->display_name).s, Esc<134>(s->game_name).s, Esc<2046>(session).s);
        memset(session, 0, sizeof(session));
        if (!ok) return -1;
        qnet_account_warn_clear(s->server_host, strncmp(s->url, "wss://", 6) == 0);
        return send_request(text);
    }
    if (!format(text, sizeof(text), "{\"op\":\"hello\",\"display_name\":\"%s\",\"game_name\":\"%s\"}",
                Name<134>(s->display_name).s, Esc<134>(s->game_name).s))
        return -1;
    return send_request(text);
}

int qnet_lobby_list() {
    QnetLobbyState* s = qnet_lobby_state();
    char text[512];
    // The version narrows the list only for a release version. Other builds ask by game name
    // alone, or for the whole list when no game name is set.
    if (!qnet_lobby_is_release_version()) {
        if (!s->game_name[0]) return qnet_lobby_send_constant("{\"op\":\"list\"}");
        format(text, sizeof(text), "{\"op\":\"list\",\"game_name\":\"%s\"}", Esc<134>(s->game_name).s);
    } else {
        format(text, sizeof(text), "{\"op\":\"list\",\"game_name\":\"%s\",\"game_version\":\"%s\"}",
               Esc<134>(s->game_name).s, Esc<70>(version_or_dev(s)).s);
    }
    return qnet_lobby_send(text);
}

// qnet_lobby_list does not flush the queue itself; this wrapper does so and still returns the
// result of the list request.
int qnet_lobby_refresh() {
    int rc = qnet_lobby_list();
    qnet_lobby_flush_queue();
    return rc;
}

int qnet_lobby_request_turn_credentials() {
    if (!qnet_lobby_is_connected()) return -1;
    return qnet_lobby_send_constant("{\"op\":\"get_turn_credentials\"}");
}

// Stored as 0 or 1 in the identity record and read when a room is created, so a change here sends
// nothing and leaves an open room as it is.
void qnet_lobby_set_spectate_pref(int allow) { qnet_lobby_identity()->spectate_pref = allow ? 1 : 0; }
int qnet_lobby_spectate_pref() { return qnet_lobby_identity()->spectate_pref; }

// [SECTION] Rooms: create, join and leave

// The "match_caps" member of a request, or "" with the log line.
static void caps_member(const QnetMatchCaps* caps, char* out, size_t capacity, const char* op) {
    // The empty string lets callers put the member straight into their format. Those formats have
    // no comma before the %s, so a non-empty member must bring its own.
    out[0] = 0;
    if (!caps || !caps->valid) return;
    // Recorded before serialising, so room_caps holds these caps even when the request then goes
    // out without them.
    qnet_lobby_state()->room_caps = *caps;
    if (qnet_lobby_write_match_caps(out, capacity, caps) == 0)
        fprintf(stderr, "qnet_lobby: match caps would not serialise for `%s` -- sending it without them\n", op);
}

// A create or join with no connection to send it on: the reason says so.
static int refuse_closed(QnetLobbyState* s) {
    // launch.reason doubles as the error code of create and join; both clear it once their first
    // checks pass.
    snprintf(s->launch.reason, sizeof(s->launch.reason), "lobby_not_connected");
    return -1;
}

// Steps run in order: connection check, game and version, own bind, caps, then the request. State
// is changed along the way, so a -1 from the final format leaves own_bind and room_caps already
// set.
int qnet_lobby_create(const char* name, const char* game, const char* version, const char* password,
                      const char* host_bind, const QnetMatchCaps* caps, int seats) {
    QnetLobbyState* s = qnet_lobby_state();
    if (!qnet_lobby_is_connected()) return refuse_closed(s);
    if (game && *game) {
        char g[64], v[32];
        qnet_utf8_copy(g, sizeof(g), game);
        qnet_utf8_copy(v, sizeof(v), version && *version ? version : version_or_dev(s));
        qnet_lobby_game_version(g, v);
    }
    const char* use_game = game && *game ? game : s->game_name[0] ? s->game_name : "Game";
    const char* use_version = version && *version ? version : version_or_dev(s);
    qnet_utf8_copy(s->own_bind, sizeof(s->own_bind), host_bind && *host_bind ? host_bind : "0.0.0.0:7777");
    s->launch.reason[0] = 0;
    char member[4160];
    caps_member(caps, member, sizeof(member), "create");
    int limit = qnet_lobby_identity()->room_seat_limit;
    // The lower bound is tested first, then the identity's limit. With the default limit of 4, a
    // request for 1 seat gives 2, 3 stays 3 and 8 gives 4.
    int max_slots = seats < 2 ? 2 : seats > limit ? limit : seats;
    char text[5120];
    // The fields at their limits plus a full caps member can exceed 5120 bytes, so this check is a
    // real path and not a formality.
    if (!format(text, sizeof(text),
                "{\"op\":\"create\",\"name\":\"%s\",\"game_name\":\"%s\",\"game_version\":\"%s\",\"password\":\"%s\","
                "\"max_slots\":%d,\"allow_spectators\":%s,\"host_bind\":\"%s\",\"display_name\":\"%s\"%s}",
                Name<262>(name && *name ? name : "Lobby").s, Esc<134>(use_game).s, Esc<70>(use_version).s,
                Esc<262>(password ? password : "").s, max_slots, qnet_lobby_spectate_pref() ? "true" : "false",
                Esc<134>(s->own_bind).s, Name<134>(s->display_name[0] ? s->display_name : "Host").s, member))
        return -1;
    return send_request(text);
}

int qnet_lobby_join(const char* lobby_id, const char* password, const char* guest_bind) {
    QnetLobbyState* s = qnet_lobby_state();
    if (!qnet_lobby_is_connected()) return refuse_closed(s);
    // Returns without touching launch.reason, so an empty id leaves the reason of an earlier
    // attempt in place.
    if (!lobby_id || !*lobby_id) return -1;
    // A missing or malformed guest_bind is not an error: a local UDP port is looked for instead,
    // and 7778 is used if the search gives none.
    if (qnet_lobby_valid_hostport(guest_bind)) {
        qnet_utf8_copy(s->own_bind, sizeof(s->own_bind), guest_bind);
    } else {
        int port = qnet_udp_find_free_port(7778, 32);
        snprintf(s->own_bind, sizeof(s->own_bind), "0.0.0.0:%d", port > 0 ? port : 7778);
    }
    s->launch.reason[0] = 0;
    char offer[2200] = "";
    // A result of 0 means the offer did not fit, and the join is refused with its own reason.
    // qnet_lobby_send_ready treats the same case differently and only logs it.
    if (qnet_lobby_has_mod_offer_hook() && qnet_lobby_write_mod_offer(offer, sizeof(offer)) == 0) {
        snprintf(s->launch.reason, sizeof(s->launch.reason), "mod_offer_too_large");
        return -1;
    }
    char text[5888];
    if (!format(text, sizeof(text),
                "{\"op\":\"join\",\"lobby_id\":\"%s\",\"password\":\"%s\",\"guest_bind\":\"%s\",\"display_name\":\"%s\","
                "\"game_name\":\"%s\",\"game_version\":\"%s\"%s}",
                Esc<86>(lobby_id).s, Esc<262>(password ? password : "").s, Esc<134>(s->own_bind).s,
                Name<134>(s->display_name[0] ? s->display_name : "Guest").s, Esc<134>(s->game_name).s,
                Esc<70>(version_or_dev(s)).s, offer)) {
        snprintf(s->launch.reason, sizeof(s->launch.reason), "join_too_large");
        return -1;
    }
    return send_request(text);
}

// Changes local state only and sends nothing. Member rows stay in memory with member_count at 0,
// and launch is untouched, so launch.lobby_id must not be taken as proof of being in a room.
void qnet_lobby_leave_room_locally() {
    QnetLobbyState* s = qnet_lobby_state();
    s->in_room = 0;
    s->host = 0;
    s->host_player_id[0] = 0;
    s->member_count = 0;
    s->own_ready = s->all_ready = s->launch_ready = 0;
    qnet_lobby_clear_room_caps();
}

// The leave request is queued and flushed before the room fields are cleared. Its result is
// ignored, so the client is out of the room locally even when nothing could be sent.
int qnet_lobby_leave() {
    qnet_lobby_host_endpoint_stop();
    qnet_lobby_send_constant("{\"op\":\"leave\"}");
    qnet_lobby_flush_queue();
    qnet_lobby_leave_room_locally();
    return 0;
}

// [SECTION] Seats, swaps, ready, match caps and start

int qnet_lobby_kick(int slot) {
    // Only the host may kick. The format result needs no check here, as an int of any value fits
    // 64 bytes.
    if (!in_room_connected() || !qnet_lobby_state()->host || !qnet_lobby_valid_slot(slot)) return -1;
    char text[64];
    format(text, sizeof(text), "{\"op\":\"kick\",\"slot\":%d}", slot);
    return send_request(text);
}

int qnet_lobby_move(int from_slot, int to_slot) {
    // Host only, and both seats must be valid and different. Members change their own seat through
    // qnet_lobby_seat_move, which has no host check.
    if (!in_room_connected() || !qnet_lobby_state()->host || !qnet_lobby_valid_slot(from_slot) ||
        !qnet_lobby_valid_slot(to_slot) || from_slot == to_slot)
        return -1;
    char text[80];
    format(text, sizeof(text), "{\"op\":\"move\",\"from_slot\":%d,\"to_slot\":%d}", from_slot, to_slot);
    return send_request(text);
}

int qnet_lobby_seat_move(int to_slot) {
    if (!in_room_connected() || !qnet_lobby_valid_slot(to_slot)) return -1;
    char text[64];
    format(text, sizeof(text), "{\"op\":\"seat_move\",\"to_slot\":%d}", to_slot);
    return send_request(text);
}

int qnet_lobby_request_swap(int target_slot) {
    QnetLobbyState* s = qnet_lobby_state();
    // swap_result 1 marks a request still waiting for its outcome, and a second one is refused
    // while it stands.
    if (!in_room_connected() || !qnet_lobby_valid_slot(target_slot) || s->swap_result == 1) return -1;
    char text[64];
    format(text, sizeof(text), "{\"op\":\"seat_swap_request\",\"target_slot\":%d}", target_slot);
    s->swap_result = 1;
    return send_request(text);
}

int qnet_lobby_answer_swap(int accept) {
    QnetLobbyState* s = qnet_lobby_state();
    if (!s->swap_pending) return -1;
    // The ask is used up before the connection check, so it can be answered once at most, even
    // when the answer cannot be sent.
    s->swap_pending = 0;
    if (!in_room_connected()) return -1;
    char text[160];
    format(text, sizeof(text), "{\"op\":\"seat_swap_answer\",\"accept\":%s,\"asker_player_id\":\"%s\"}",
           accept ? "true" : "false", Esc<86>(s->swap_asker_id).s);
    return send_request(text);
}

int qnet_lobby_send_ready(int ready) {
    // Neither checks for a room nor flushes; qnet_lobby_set_ready wraps it with both and returns 0
    // whatever the send gave.
    char offer[2200] = "";
    if (qnet_lobby_has_mod_offer_hook() && qnet_lobby_write_mod_offer(offer, sizeof(offer)) == 0)
        fprintf(stderr, "qnet_lobby: could not announce the installed mod set (too large); the host will see this "
                        "peer as having none\n");
    char text[4352];
    if (!format(text, sizeof(text), "{\"op\":\"set_ready\",\"ready\":%s%s}", ready ? "true" : "false", offer))
        return qnet_lobby_send(ready ? "{\"op\":\"set_ready\",\"ready\":true}" : "{\"op\":\"set_ready\",\"ready\":false}");
    return qnet_lobby_send(text);
}

int qnet_lobby_set_ready(int ready) {
    if (!in_room_connected()) return -1;
    qnet_lobby_send_ready(ready);
    qnet_lobby_flush_queue();
    return 0;
}

int qnet_lobby_set_match_caps(const QnetMatchCaps* caps) {
    // Valid caps are required because caps_member yields nothing for null or invalid ones, and the
    // request would then carry no caps.
    if (!in_room_connected() || !qnet_lobby_state()->host || !caps || !caps->valid) return -1;
    char member[4160];
    caps_member(caps, member, sizeof(member), "set_match_caps");
    char text[4352];
    if (!format(text, sizeof(text), "{\"op\":\"set_match_caps\"%s}", member)) return -1;
    return send_request(text);
}

int qnet_lobby_start(const QnetMatchCaps* caps) {
    if (!in_room_connected() || !qnet_lobby_state()->host) return -1;
    // Unlike set_match_caps, the caps are optional: null sends a bare start. The start check has
    // to pass first, before room_caps is changed.
    if (!qnet_lobby_start_check()) return -1;
    char member[4608];
    caps_member(caps, member, sizeof(member), "start");
    char text[5120];
    if (!format(text, sizeof(text), "{\"op\":\"start\"%s}", member)) return -1;
    return send_request(text);
}

// [SECTION] Chat, signals, blocks and reports

// A chat text as it goes out: cleaned as received texts are; empty when
// nothing is left to send.
struct OutgoingChat {
    char s[520];
    explicit OutgoingChat(const char* text) { qnet_text_clean(s, sizeof(s), text); }
};

int qnet_lobby_chat(const char* text) {
    OutgoingChat clean(text);
    // Tested after cleaning, so a message with nothing left is not sent. Escaped text is cut at
    // 518 characters: 300 quotes escape to 600 and go out as 259.
    if (!in_room_connected() || !clean.s[0]) return -1;
    char msg[576];
    if (!format(msg, sizeof(msg), "{\"op\":\"chat\",\"text\":\"%s\"}", Esc<518>(clean.s).s)) return -1;
    return send_request(msg);
}

int qnet_lobby_server_chat(const char* text) {
    OutgoingChat clean(text);
    // Needs a connection but no room; the game name goes along with the text.
    if (!qnet_lobby_is_connected() || !clean.s[0]) return -1;
    char msg[768];
    if (!format(msg, sizeof(msg), "{\"op\":\"server_chat\",\"game_name\":\"%s\",\"text\":\"%s\"}",
                Esc<134>(qnet_lobby_state()->game_name).s, Esc<518>(clean.s).s))
        return -1;
    return send_request(msg);
}

int qnet_lobby_signal(const char* to_player_id, int type, int flag, const char* text) {
    QnetLobbyState* s = qnet_lobby_state();
    if (!in_room_connected()) return -1;
    char msg[4608];
    if (!format(msg, sizeof(msg),
                "{\"op\":\"signal\",\"lobby_id\":\"%s\",\"to_player_id\":\"%s\",\"type\":%d,\"flag\":%d,\"text\":\"%s\"}",
                Esc<86>(s->launch.lobby_id).s, Esc<86>(to_player_id).s, type, flag, Esc<4094>(text).s))
        return -1;
    // Before the handshake is done the signal takes the ordinary send path; afterwards it goes
    // straight out as a frame, past send_request and its flush.
    if (!s->handshake_done) return qnet_lobby_send(msg);
    return qnet_lobby_send_frame(msg);
}

int qnet_lobby_set_blocks(const char* list) {
    // Tests the connected flag alone. The whole list goes in one request, and a null or empty list
    // sends an empty array.
    if (!qnet_lobby_state()->connected) return -1;
    char text[10560];
    size_t at = 0;
    at += static_cast<size_t>(snprintf(text, sizeof(text), "{\"op\":\"set_blocks\",\"accounts\":["));
    size_t running = 0;
    bool first = true;
    const char* p = list ? list : "";
    while (*p) {
        const char* end = strchr(p, ';');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        // Ids that are empty or longer than 39 bytes are skipped rather than cut, since a cut id
        // would name a different account. At 39 bytes the escaped form is at most 78, so esc never
        // truncates.
        if (len >= 1 && len <= 39) {
            char id[40], esc[96];
            memcpy(id, p, len);
            id[len] = 0;
            size_t elen = qnet_json_escape(id, esc, sizeof(esc));
            // running counts each id with its quotes and comma: 39 plain characters add 42, so 249
            // such ids fit. The 64 bytes between 10496 and the buffer size cover the opening text
            // and the closing "]}". An id over the budget is skipped, and a shorter one later may
            // still fit.
            if (running + elen + 8 < 10496) {
                at += static_cast<size_t>(snprintf(text + at, sizeof(text) - at, "%s\"%s\"", first ? "" : ",", esc));
                running += elen + 3;
                first = false;
            }
        }
        p += len;
        // Steps over the separator; without it the loop would stay on the same ';' forever.
        if (*p == ';') ++p;
    }
    snprintf(text + at, sizeof(text) - at, "]}");
    return send_request(text);
}

int qnet_lobby_report_desync(const QnetDesyncReport* r) {
    QnetLobbyState* s = qnet_lobby_state();
    if (!qnet_lobby_is_connected() || !r) return -1;
    char text[1024];
    // With every field at its limit the text comes to 1017 characters, so a new or longer field
    // needs a larger buffer. The hashes are padded to eight hex digits: 0x1a2b is sent as
    // 00001a2b.
    if (!format(text, sizeof(text),
                "{\"op\":\"desync_report\",\"v\":1,\"lobby_id\":\"%s\",\"game_version\":\"%s\",\"tick\":%u,"
                "\"partition\":\"%s\",\"mine\":\"%08x\",\"theirs\":\"%08x\",\"role\":\"%s\",\"disc_fp\":\"%s\","
                "\"mod_exempt\":\"%s\"}",
                Esc<86>(s->launch.lobby_id).s, Esc<66>(version_or_dev(s)).s, r->tick,
                Esc<94>(r->partition ? r->partition : "?").s, r->mine, r->theirs, r->is_host ? "host" : "guest",
                Esc<86>(qnet_lobby_disc_fp()).s, Esc<510>(r->mod_exempt ? r->mod_exempt : "").s))
        return -1;
    return send_request(text);
}

int qnet_lobby_report_chat(const char* const* mids, int count, const char* reason, const char* note) {
    QnetLobbyState* s = qnet_lobby_state();
    if (!qnet_lobby_is_connected()) return -1;
    // The context borrows pointers into the state for the call below. The lobby id is given only
    // while in a room, because launch.lobby_id outlives a local leave.
    QnetChatReportContext ctx{s->game_name, version_or_dev(s), qnet_lobby_identity()->platform, s->url,
                              s->in_room ? s->launch.lobby_id : "", s->in_room ? "lobby" : "server"};
    char text[2048];
    if (qnet_chat_report_json(text, sizeof(text), mids, count, reason, note, &ctx) == 0) return -1;
    return send_request(text);
}
