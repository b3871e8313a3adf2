// Automatch: rulesets, the queue and the found match, the latency probe and the server's messages.
#include "online/lobby/lobby_automatch.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "netplay/log_text.h"
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_caps.h"
#include "online/name_lookup.h"
#include "online/utf8_text.h"

// Takes a player from the list of rulesets to an accepted match, with the whole session held in
// g_am. Its state runs 0 idle, 1 queued, 2 offer found, 3 accepted and 4 failed, and it is moved
// mostly by server messages and errors, partly by local answers. Alongside, a UDP probe to an
// endpoint named by the server measures latency, which goes out with the queue request or in a
// later message. qnet_lobby_probe_poll has to be called repeatedly for that measurement to finish.
// An rtt_estimate of -1 means not measured, so 0 is a real value.
static QnetAutomatchState g_am = [] {
    QnetAutomatchState s{};
    s.probe_type = 200;
    s.probe_socket = QNET_INVALID_SOCKET;
    s.rtt_estimate = -1;
    return s;
}();

QnetAutomatchState* qnet_lobby_automatch() { return &g_am; }

// The field must be a char array: for a pointer, sizeof would give the pointer's size and cut the
// text short.
#define GET_STR(obj, key, field) qnet_json_get_string(obj, key, field, sizeof(field))
// Texts a person or the server wrote for people: cleaned where they are stored.
#define GET_TEXT(obj, key, field) qnet_json_get_text(obj, key, field, sizeof(field))

// What the server says of a found match and of the queue, clamped before use.
constexpr int kAcceptSecsMax = 120;
constexpr int kEstRttMsMax = 10000;
constexpr int kRetrySecsMax = 3600;
constexpr int kPoolMax = 99999;
constexpr int kQueuedSecsMax = 86400;

static int clamp_int(int value, int lo, int hi) { return value < lo ? lo : value > hi ? hi : value; }

// Holds up to N escaped characters; the two extra bytes match the capacity - 2 limit of
// qnet_json_escape. Used as a temporary inside an snprintf call, it lives until that call has
// finished, so its s must not be kept beyond the statement.
template <size_t N>
struct Esc {
    char s[N + 2];
    explicit Esc(const char* text) { qnet_json_escape(text, s, sizeof(s)); }
};

int qnet_lobby_request_rulesets() {
    const char* game = qnet_lobby_state()->game_name;
    if (!game[0]) return -1;
    // A request is still unanswered, so nothing is sent and the call counts as done. The
    // rulesets_ok reply clears the flag and allows a refresh.
    if (g_am.rulesets_requested) return 0;
    char text[256];
    snprintf(text, sizeof(text), "{\"op\":\"automatch_rulesets\",\"game_name\":\"%s\"}", Esc<130>(game).s);
    g_am.rulesets_requested = 1;
    return qnet_lobby_send(text);
}

int qnet_lobby_rulesets_available() { return g_am.rulesets_received && g_am.ruleset_count > 0 ? 1 : 0; }
int qnet_lobby_ruleset_count() { return g_am.ruleset_count; }
int qnet_lobby_ruleset_at(int i, QnetLobbyRuleset* out) {
    if (i < 0 || i >= g_am.ruleset_count) return 0;
    if (out) *out = g_am.rulesets[i];
    return 1;
}

void qnet_lobby_automatch_fail(const char* text) {
    g_am.state = 4;
    qnet_utf8_copy(g_am.error, sizeof(g_am.error), text && *text ? text : "automatch failed");
    fprintf(stderr, "qnet_lobby: automatch failed: %s\n", g_am.error);
}

// Leaves error, rtt_estimate, the rulesets and the fingerprint alone, so the last failure can
// still be shown and the next queue request can reuse the measured latency.
void qnet_lobby_automatch_idle() {
    g_am.state = 0;
    g_am.rtt_reported = g_am.outstanding = 0;
    g_am.ticket[0] = 0;
    g_am.queued_secs = g_am.pool = 0;
    memset(&g_am.offer, 0, sizeof(g_am.offer));
    g_am.accept_deadline_ms = 0;
}

// Reports the latency once per queue request; rtt_reported makes repeated calls harmless, and
// without an estimate nothing is sent.
static void send_rtt() {
    if (g_am.rtt_estimate < 0 || g_am.rtt_reported) return;
    char text[64];
    snprintf(text, sizeof(text), "{\"op\":\"automatch_rtt\",\"rtt_ms\":%d}", g_am.rtt_estimate);
    qnet_lobby_send(text);
    g_am.rtt_reported = 1;
}

// Asks to join a queue, but leaves state as it is: the server's queued message is what sets it to
// 1. An empty ruleset_id selects the first ruleset received, and with none received the call is
// refused.
int qnet_lobby_automatch_queue(const char* ruleset_id, int mods_enabled, const char* exemptions) {
    const char* id = ruleset_id && *ruleset_id ? ruleset_id : g_am.ruleset_count > 0 ? g_am.rulesets[0].id : "";
    if (!qnet_lobby_is_connected() || !id[0] || g_am.state == 1 || g_am.state == 2) return -1;
    // qnet_lobby_set_disc_fp stores either 64 hex digits or an empty string, so this length test
    // is enough to tell whether a fingerprint was set.
    if (strlen(g_am.disc_fp) != 64) {
        qnet_lobby_automatch_fail("this build cannot fingerprint its ROM, so it cannot queue");
        return -1;
    }
    const QnetLobbyState* s = qnet_lobby_state();
    char exempt[768];
    size_t at = 0;
    exempt[at++] = '[';
    const char* p = exemptions ? exemptions : "";
    bool first = true;
    // Turns the list, split at semicolons or newlines, into the items of a JSON array. Empty items
    // and items over 159 characters are skipped, so "a;;b" becomes "a","b".
    while (*p) {
        size_t len = strcspn(p, ";\n");
        if (len >= 1 && len <= 159) {
            char item[160], esc[324];
            memcpy(item, p, len);
            item[len] = 0;
            size_t elen = qnet_json_escape(item, esc, sizeof(esc));
            // Reserves room for a comma, two quotes and the closing bracket. At the limit, at +
            // elen + 4 is 767: the item ends at index 766, the bracket goes there and the
            // terminator takes 767, the last byte of the buffer.
            if (at + elen + 4 > 767) {
                qnet_lobby_automatch_fail("too many mod exemptions to declare");
                return -1;
            }
            at += static_cast<size_t>(snprintf(exempt + at, sizeof(exempt) - at, "%s\"%s\"", first ? "" : ",", esc));
            first = false;
        }
        p += len;
        if (*p) ++p;
    }
    exempt[at++] = ']';
    exempt[at] = 0;
    char tail[32] = "";
    // A known latency travels in the request itself. Otherwise the probe starts now and send_rtt
    // delivers the figure once the client is queued.
    if (g_am.rtt_estimate < 0) qnet_lobby_probe_send();
    else snprintf(tail, sizeof(tail), ",\"rtt_ms\":%d", g_am.rtt_estimate);
    int seats = qnet_lobby_identity()->automatch_seats;
    char text[2048];
    snprintf(text, sizeof(text),
             "{\"op\":\"automatch_queue\",\"titles\":[{\"game_name\":\"%s\",\"game_version\":\"%s\",\"disc_fp\":\"%s\","
             "\"ruleset_id\":\"%s\",\"max_slots\":%d}],\"mods_enabled\":%s,\"mod_exempt\":%s%s}",
             Esc<130>(s->game_name).s, Esc<66>(s->game_version[0] ? s->game_version : "dev").s, g_am.disc_fp,
             Esc<98>(id).s, seats < 2 ? 2 : seats, mods_enabled ? "true" : "false", exempt, tail);
    qnet_lobby_send(text);
    g_am.error[0] = 0;
    // Set until the server answers, so that an offer or an error arriving before the queued
    // message is still taken as belonging to this request.
    g_am.outstanding = 1;
    g_am.rtt_reported = tail[0] ? 1 : 0;
    return 0;
}

int qnet_lobby_automatch_accept(int accept) {
    if (!qnet_lobby_is_connected() || g_am.state != 2) return -1;
    char text[160];
    snprintf(text, sizeof(text), "{\"op\":\"automatch_accept\",\"ticket_id\":\"%s\",\"accept\":%s}",
             Esc<82>(g_am.ticket).s, accept ? "true" : "false");
    // The reply goes out before the state changes, because going idle wipes the ticket it carries.
    qnet_lobby_send(text);
    if (accept) g_am.state = 3;
    else qnet_lobby_automatch_idle();
    return 0;
}

// Changes no state here; the client stays queued until the server's cancelled message makes it
// idle.
int qnet_lobby_automatch_cancel() {
    if (!qnet_lobby_is_connected()) return -1;
    return qnet_lobby_send_constant("{\"op\":\"automatch_cancel\"}");
}

int qnet_lobby_automatch_state() { return g_am.state; }
const char* qnet_lobby_automatch_error() { return g_am.error; }
int qnet_lobby_automatch_pool() { return g_am.pool; }
int qnet_lobby_automatch_queued_secs() { return g_am.queued_secs; }

int qnet_lobby_automatch_offer(QnetAutomatchOffer* out) {
    if (g_am.state != 2) return 0;
    if (out) {
        *out = g_am.offer;
        uint64_t now = qnet_now_ms();
        uint64_t left = g_am.accept_deadline_ms > now ? g_am.accept_deadline_ms - now : 0;
        // Replaces the original allowance with the time left, rounded up: 14200 ms shows as 15 and
        // 1 ms as 1, so 0 appears only once the deadline is reached. Expiry does not change the
        // state here.
        out->accept_secs = static_cast<int>((left + 999) / 1000);
    }
    return 1;
}

// Clears the old fingerprint first and builds the new one in a local buffer, so a null, wrongly
// sized or non-hex text leaves it empty rather than half written. Digits are stored in lower case.
void qnet_lobby_set_disc_fp(const char* text) {
    g_am.disc_fp[0] = 0;
    if (!text || strlen(text) != 64) return;
    char fp[65];
    for (int i = 0; i < 64; ++i) {
        if (!isxdigit(static_cast<unsigned char>(text[i]))) return;
        fp[i] = static_cast<char>(tolower(static_cast<unsigned char>(text[i])));
    }
    fp[64] = 0;
    memcpy(g_am.disc_fp, fp, sizeof(fp));
    fprintf(stderr, "qnet_lobby: rom fingerprint %.16s... (disc_fp)\n", g_am.disc_fp);
}

const char* qnet_lobby_disc_fp() { return g_am.disc_fp; }

// A message without a valid probe endpoint keeps the previous one. The text is split at its last
// colon, and only after qnet_lobby_valid_hostport has accepted it.
static void read_probe(const QnetJson& msg) {
    const QnetJson* probe = qnet_json_get_object(msg, "probe");
    if (!probe) return;
    char endpoint[160];
    GET_STR(*probe, "endpoint", endpoint);
    if (!qnet_lobby_valid_hostport(endpoint)) return;
    char* colon = strrchr(endpoint, ':');
    *colon = 0;
    qnet_utf8_copy(g_am.probe_host, sizeof(g_am.probe_host), endpoint);
    g_am.probe_port = atoi(colon + 1);
    g_am.probe_magic = static_cast<uint32_t>(qnet_json_get_int(*probe, "magic", 0));
    g_am.probe_type = qnet_json_get_int(*probe, "type", 200);
}

static void close_probe() {
    qnet_udp_close(&g_am.probe_socket);
    g_am.probe_sent_ms = 0;
}

// Starts one probe at a time. The result 0 covers a probe just sent, one already in flight and a
// host name still being resolved; -1 means that none could be started.
int qnet_lobby_probe_send() {
    if (!g_am.probe_host[0] || g_am.probe_port <= 0 || g_am.probe_port > 65535) {
        g_am.probe_resolving = 0;
        return -1;
    }
    if (g_am.probe_sent_ms) return 0;
    QnetEndpoint to;
    const int resolved = qnet_resolve_ipv4_async(g_am.probe_host, static_cast<uint16_t>(g_am.probe_port), &to);
    g_am.probe_resolving = resolved == 1; // the pump sends once the name is known
    if (resolved != 0) return resolved == 1 ? 0 : -1;
    QnetSocket s = qnet_udp_socket();
    QnetEndpoint any{};
    any.sin_family = AF_INET;
    uint32_t nonce = 0;
    // The socket must not block, since qnet_lobby_probe_poll keeps reading until nothing is
    // waiting.
    if (!qnet_socket_valid(s) || qnet_udp_bind(s, &any) != 0 || qnet_udp_set_nonblocking(s) != 0 ||
        qnet_random_bytes(&nonce, sizeof(nonce)) != 0) {
        qnet_udp_close(&s);
        return -1;
    }
    // The datagram carries the magic in bytes 0 to 3, the type in 4 and 5 and the nonce in 6 to 9,
    // low byte first, with the last four left zero. Type 200 is written as 0xC8, 0x00.
    uint8_t d[14] = {};
    uint16_t type = static_cast<uint16_t>(g_am.probe_type ? g_am.probe_type : 200);
    for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(g_am.probe_magic >> (8 * i));
    d[4] = static_cast<uint8_t>(type);
    d[5] = static_cast<uint8_t>(type >> 8);
    for (int i = 0; i < 4; ++i) d[6 + i] = static_cast<uint8_t>(nonce >> (8 * i));
    if (qnet_udp_sendto(s, d, sizeof(d), &to) != static_cast<int>(sizeof(d))) {
        qnet_udp_close(&s);
        return -1;
    }
    // The new socket replaces the old one only after the send succeeded; the failure paths above
    // close just the local socket.
    qnet_udp_close(&g_am.probe_socket);
    g_am.probe_socket = s;
    g_am.probe_endpoint = to;
    g_am.probe_nonce = nonce;
    uint64_t now = qnet_now_ms();
    // A zero probe_sent_ms means that no probe is in flight, so a clock reading of 0 is stored as
    // 1.
    g_am.probe_sent_ms = now ? now : 1;
    return 0;
}

// Retries a send that was waiting for name resolution, then looks for the reply to the probe in
// flight.
void qnet_lobby_probe_poll() {
    if (g_am.probe_resolving) qnet_lobby_probe_send();
    if (!g_am.probe_sent_ms) return;
    // Bounds the datagrams handled per call, so a stream of unrelated packets cannot hold the
    // caller here.
    for (int i = 0; i < 64; ++i) {
        uint8_t buf[64];
        QnetEndpoint from{};
        int wb = 0;
        int n = qnet_udp_recvfrom(g_am.probe_socket, buf, sizeof(buf), &from, &wb);
        if (n < 0) break;
        uint32_t nonce = static_cast<uint32_t>(buf[6]) | (static_cast<uint32_t>(buf[7]) << 8) |
                         (static_cast<uint32_t>(buf[8]) << 16) | (static_cast<uint32_t>(buf[9]) << 24);
        // Only the probe endpoint may answer, with the nonce it was sent.
        if (n < 10 || nonce != g_am.probe_nonce || !qnet_endpoint_equal(&from, &g_am.probe_endpoint)) continue;
        uint64_t now = qnet_now_ms();
        uint64_t rtt = now > g_am.probe_sent_ms ? now - g_am.probe_sent_ms : 0;
        // The estimate is capped at 2000 ms, the same span as the timeout below, so a reply read
        // after 2600 ms because of a late poll counts as 2000.
        g_am.rtt_estimate = rtt > 2000 ? 2000 : static_cast<int>(rtt);
        fprintf(stderr, "qnet_lobby: automatch probe %s:%d rtt=%d ms\n", g_am.probe_host, g_am.probe_port,
                g_am.rtt_estimate);
        close_probe();
        // Outside the queue the figure just stays stored, to be sent with the next queue request
        // or when the queued message arrives.
        if (g_am.state == 1) send_rtt();
        return;
    }
    // After a timeout rtt_estimate is still -1, so the next queue request or queued message starts
    // another probe.
    if (qnet_now_ms() - g_am.probe_sent_ms > 2000) {
        fprintf(stderr, "qnet_lobby: automatch probe timed out (%s:%d) -- queueing without a latency estimate\n",
                g_am.probe_host, g_am.probe_port);
        close_probe();
    }
}

// Without a titles array the old pool size stays; an empty array sets it to 0. The first title is
// enough, as the queue request names just one.
static void read_pool(const QnetJson& msg) {
    const QnetJson* titles = qnet_json_get_array(msg, "titles");
    if (!titles) return;
    int pool = !titles->empty() && (*titles)[0].is_object() ? qnet_json_get_int((*titles)[0], "pool", 0) : 0;
    g_am.pool = clamp_int(pool, 0, kPoolMax);
}

// Claims every op that starts with automatch_, returning true even for one it does not know or
// chooses to ignore.
bool qnet_lobby_automatch_on_message(const char* op, const QnetJson& msg) {
    if (strncmp(op, "automatch_", 10) != 0) return false;
    const char* sub = op + 10;
    if (strcmp(sub, "rulesets_ok") == 0) {
        g_am.rulesets_received = 1;
        g_am.rulesets_requested = 0;
        // The new list replaces the old one completely, so a reply without rulesets leaves none
        // available.
        g_am.ruleset_count = 0;
        read_probe(msg);
        if (const QnetJson* arr = qnet_json_get_array(msg, "rulesets")) {
            for (const QnetJson& r : *arr) {
                if (g_am.ruleset_count >= 8) break;
                if (!r.is_object()) continue;
                QnetLobbyRuleset rs{};
                GET_STR(r, "id", rs.id);
                if (!rs.id[0]) continue;
                GET_TEXT(r, "label", rs.label);
                GET_TEXT(r, "caps_summary", rs.caps_summary);
                GET_STR(r, "game_version", rs.game_version);
                const QnetJson* caps = qnet_json_get_object(r, "match_caps");
                // Caps that serialize to 512 bytes or more are not read, though the ruleset is
                // still listed. The replace handler keeps dump from throwing on invalid UTF-8.
                if (caps && caps->dump(-1, ' ', false, QnetJson::error_handler_t::replace).size() < 512)
                    qnet_lobby_read_match_caps(*caps, &rs.caps);
                g_am.rulesets[g_am.ruleset_count++] = rs;
            }
        }
        fprintf(stderr, "qnet_lobby: automatch %d ruleset(s) for \"%s\"\n", g_am.ruleset_count,
                qnet_lobby_state()->game_name);
        if (g_am.ruleset_count > 0 && g_am.rtt_estimate < 0) qnet_lobby_probe_send();
    } else if (strcmp(sub, "queued") == 0) {
        g_am.error[0] = 0;
        g_am.state = 1;
        g_am.outstanding = 0;
        GET_STR(msg, "ticket_id", g_am.ticket);
        g_am.queued_secs = 0;
        read_pool(msg);
        read_probe(msg);
        // Calling send_rtt is harmless if the queue request already carried the latency, since
        // rtt_reported is then set.
        if (g_am.rtt_estimate < 0) qnet_lobby_probe_send();
        else send_rtt();
        fprintf(stderr, "qnet_lobby: automatch queued (pool=%d)\n", g_am.pool);
    } else if (strcmp(sub, "status") == 0) {
        if (g_am.state == 1) {
            // A status without queued_secs keeps the last value.
            g_am.queued_secs = clamp_int(qnet_json_get_int(msg, "queued_secs", g_am.queued_secs), 0, kQueuedSecsMax);
            read_pool(msg);
        }
    } else if (strcmp(sub, "found") == 0) {
        // Only an offer for a queue this client is in (or asked to join).
        if (g_am.state != 1 && !g_am.outstanding) {
            fprintf(stderr, "qnet_lobby: automatch offer ignored -- this client is not queued\n");
            return true;
        }
        memset(&g_am.offer, 0, sizeof(g_am.offer));
        GET_STR(msg, "ticket_id", g_am.ticket);
        GET_TEXT(msg, "opponent", g_am.offer.opponent);
        GET_TEXT(msg, "opponent_country", g_am.offer.opponent_country);
        GET_STR(msg, "ruleset_id", g_am.offer.ruleset_id);
        GET_TEXT(msg, "label", g_am.offer.label);
        g_am.offer.est_rtt_ms = clamp_int(qnet_json_get_int(msg, "est_rtt_ms", 0), 0, kEstRttMsMax);
        g_am.offer.accept_secs = clamp_int(qnet_json_get_int(msg, "accept_secs", 15), 0, kAcceptSecsMax);
        g_am.state = 2;
        g_am.outstanding = 0;
        // The deadline uses the clamped allowance: 500 seconds from the server becomes 120, a
        // deadline 120000 ms from now, and a missing value counts as 15 seconds.
        g_am.accept_deadline_ms = qnet_now_ms() + static_cast<uint64_t>(g_am.offer.accept_secs) * 1000;
        char shown[sizeof(g_am.offer.opponent)];
        qnet_log_text(shown, sizeof(shown), g_am.offer.opponent);
        fprintf(stderr, "qnet_lobby: automatch found opponent=\"%s\" est_rtt=%d ms, %d s to answer\n", shown,
                g_am.offer.est_rtt_ms, g_am.offer.accept_secs);
    } else if (strcmp(sub, "accept_ok") == 0) {
        // A reply without the accept field counts as accepted.
        if (qnet_json_get_bool(msg, "accept", 1)) g_am.state = 3;
        else qnet_lobby_automatch_idle();
    } else if (strcmp(sub, "requeue") == 0) {
        g_am.state = 1;
        memset(&g_am.offer, 0, sizeof(g_am.offer));
        read_pool(msg);
        fprintf(stderr, "qnet_lobby: automatch re-queued (the offer lapsed)\n");
    } else if (strcmp(sub, "cancelled") == 0) {
        qnet_lobby_automatch_idle();
    }
    return true;
}

// Returns true only when the error was taken as an automatch failure. With no request, queue,
// offer or accepted match at hand, or with a code not listed here, it returns false and changes
// nothing.
bool qnet_lobby_automatch_on_error(const char* code, const QnetJson& msg) {
    static const char* const table[][2] = {
        {"need_account", "Sign in to use automatch"},
        {"automatch_off", "This server has no automatch queues"},
        {"already_queued", "This account is already in a queue"},
        {"already_in_lobby", "Leave the room first"},
        {"unknown_ruleset", "That queue type is gone -- refresh"},
        {"need_disc_fp", "The server needs a ROM fingerprint this build did not send"},
        {"version_not_pooled", "This release is not the one this queue pools"},
        {"mods_not_pooled", "Turn off sim-affecting mods to queue"},
        {"slots_not_pooled", "Automatch is two-player only"},
        {"queue_full", "The queue is full -- try again shortly"},
    };
    if (!(g_am.outstanding || g_am.state == 1 || g_am.state == 2 || g_am.state == 3)) return false;
    char text[160] = "";
    if (strcmp(code, "cooldown") == 0) {
        // A retry_secs of 5000 is shown as 3600; a missing, zero or negative one gives the text
        // without a number.
        int secs = clamp_int(qnet_json_get_int(msg, "retry_secs", 0), 0, kRetrySecsMax);
        if (secs >= 1) snprintf(text, sizeof(text), "%d Second Cooldown For Declining", secs);
        else snprintf(text, sizeof(text), "Cooldown For Declining");
    } else {
        for (const auto& row : table)
            if (strcmp(code, row[0]) == 0) snprintf(text, sizeof(text), "%s", row[1]);
    }
    if (!text[0]) return false;
    // Cleared here because qnet_lobby_automatch_fail leaves it set, and a later offer would then
    // pass as an answer to the failed request.
    g_am.outstanding = 0;
    qnet_lobby_automatch_fail(text);
    return true;
}
