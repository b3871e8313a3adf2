// Online mod transfer: TURN credentials, the direct link and its signals, serving and fetching a package.
#include "online/lobby/lobby_transfer.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_state.h"
#include "netplay/log_text.h"
#include "online/nat/stun.h"
#include "platform/net.h"

namespace {

// Moves one mod package at a time between two lobby players over a direct link. The guest's
// request opens its end of the link and sends signal 110; the host packs the mod, opens the other
// end and waits for the path to be known before it sends. Negotiation signals travel through the
// lobby as types 121 to 126, and the per-frame step does the polling, sending and receiving. All
// of it works on the one QnetModTransfer in the lobby state. An attempt ends in a reset, which
// keeps state and message so the outcome can still be read.
constexpr int kDefaultServerPort = 3478;

// The entries are matched by position to the members of QnetDirectLinkOps. State, progress and
// all_sent share one signature, so swapping them would still compile.
const QnetDirectLinkOps kBuildAgent = {
    qnet_direct_link_create, qnet_direct_link_destroy, qnet_direct_link_poll,     qnet_direct_link_state,
    qnet_direct_link_failed, qnet_direct_link_progress, qnet_direct_link_receive, qnet_direct_link_path,
    qnet_direct_link_send,   qnet_direct_link_all_sent, qnet_direct_link_deliver,
};

const QnetDirectLinkOps* g_ops = &kBuildAgent;
QnetModTransferHooks g_hooks;

// [SECTION] Transfer helpers: the link, held signals, failures and credentials

QnetModTransfer* T() { return &qnet_lobby_state()->transfer; }

// Cuts src to N - 1 characters and always terminates; a null src gives an empty string.
template <size_t N> void copy(char (&dst)[N], const char* src) { snprintf(dst, N, "%s", src ? src : ""); }

bool relay_path(const char* path) { return strcmp(path, "relay") == 0; }

// These are the four ICE candidate types. An empty or other text means the route can't be told
// yet.
bool known_path(const char* path) {
    return relay_path(path) || strcmp(path, "host") == 0 || strcmp(path, "srflx") == 0 || strcmp(path, "prflx") == 0;
}

// A package goes back to the hook that pairs with its exporter; plain free serves only when no
// such hook is set.
void free_package(uint8_t* package) {
    if (!package) return;
    if (g_hooks.free_package) g_hooks.free_package(package);
    else free(package);
}

// A null link is how the rest of the code knows there is no link, so it is cleared whatever
// destroy does with the pointer.
void drop_link(QnetModTransfer* t) {
    if (t->link) g_ops->destroy(&t->link);
    t->link = nullptr;
}

void discard_held(QnetModTransfer* t) {
    t->held_count = 0;
    t->held_sender[0] = 0;
}

// Ends the transfer with a message for the player. The text is copied before the reset because the
// reset clears the other transfer strings, and -2 with the message outlives it. On return the link
// is gone, so callers must stop using it.
void fail(const char* text) {
    QnetModTransfer* t = T();
    snprintf(t->message, sizeof(t->message), "%.255s", text);
    fprintf(stderr, "qnet_lobby: mod transfer failed - %s\n", t->message);
    t->state = -2;
    qnet_lobby_transfer_reset();
}

// Text of the refusal for a package too large to relay.
void relay_refusal(char* out, size_t capacity, const char* id, uint64_t length) {
    // Sizes are shown in units of 1048576 bytes, so a length of 5242880 reads as 5.0 MB.
    snprintf(out, capacity,
             "%s is %.1f MB. This connection could not find a direct route between the two of you, so the file would "
             "have to go through the relay server, which is capped at %u MB. Download the mod from its original "
             "source instead.",
             id && *id ? id : "that mod", static_cast<double>(length) / 1048576.0,
             static_cast<unsigned>(QNET_TRANSFER_RELAY_CAP / 1048576));
}

void refuse(const char* requester, const char* text) { qnet_lobby_signal(requester, 111, 0, text); }

// The agent's kind for a negotiation signal type.
int agent_kind(int type) {
    // Types 121 and 122 both become kind 2, 123 and 124 both become kind 4, 125 becomes 5 and 126
    // becomes 6.
    if (type == 121 || type == 122) return 2;
    if (type == 123 || type == 124) return 4;
    return type == 125 ? 5 : 6;
}

void hold_signal(QnetModTransfer* t, int kind, int flag, const char* text, const char* from) {
    // The buffer holds signals from one sender at a time, so a signal from someone else throws
    // away what was held before.
    if (strcmp(t->held_sender, from) != 0) {
        discard_held(t);
        copy(t->held_sender, from);
    }
    // When the buffer is full the newest signal is dropped and the earlier ones stay in order.
    if (t->held_count >= QNET_TRANSFER_HELD) {
        fprintf(stderr, "qnet_lobby: ICE hold buffer full; dropping a candidate\n");
        return;
    }
    QnetLinkSignal& h = t->held[t->held_count++];
    h.kind = kind;
    h.flag = static_cast<uint8_t>(flag);
    snprintf(h.text, sizeof(h.text), "%.2047s", text);
}

int64_t wall_seconds() { return static_cast<int64_t>(time(nullptr)); }

void expire_credentials(QnetTurnCredentials* c) {
    if (!c->valid) return;
    int64_t now = wall_seconds();
    // With fetched at 1000 and a ttl of 600, the credentials last through 1599 and are wiped at
    // 1600. A clock that has gone back before fetched also wipes them, as their age can't be
    // known.
    if (now < c->fetched || now - c->fetched >= static_cast<int64_t>(c->ttl_secs)) memset(c, 0, sizeof(*c));
}

// [SECTION] Sending and receiving a package

void send_package(QnetModTransfer* t, uint64_t now) {
    char path[32] = "";
    g_ops->path(t->link, path, sizeof(path));
    if (!known_path(path)) {
        // An unknown path is given QNET_TRANSFER_PATH_WAIT_MS from the moment of connection to
        // settle. After that the package goes out anyway, and the relay cap is not applied because
        // it needs the path to read "relay".
        if (now - t->connected_ms < QNET_TRANSFER_PATH_WAIT_MS) return;
        char shown[32];
        qnet_log_text(shown, sizeof(shown), path);
        fprintf(stderr, "qnet_lobby: could not tell whether this link is relayed (path=\"%s\") - sending %s@%s uncapped\n",
                shown, t->mod_id, t->mod_version);
    }
    if (relay_path(path) && t->package_length > QNET_TRANSFER_RELAY_CAP) {
        char text[400];
        relay_refusal(text, sizeof(text), t->mod_id, t->package_length);
        fprintf(stderr, "qnet_lobby: refusing to relay %s@%s - %s\n", t->mod_id, t->mod_version, text);
        // The refusal needs the peer and the text needs the mod id, so both are used before the
        // reset clears them.
        refuse(t->peer, text);
        t->state = -1;
        qnet_lobby_transfer_reset();
        return;
    }
    // The package leaves the transfer before anything can fail. A reset then can't free it a
    // second time, and the step won't call here again for it.
    uint8_t* package = t->package;
    uint64_t length = t->package_length;
    t->package = nullptr;
    t->package_length = 0;
    t->description_sent = 1;
    size_t dlen = strlen(t->description);
    // An empty description still asks for one byte, since malloc(0) may return null and would look
    // like running out of memory.
    uint8_t* description = static_cast<uint8_t*>(malloc(dlen ? dlen : 1));
    if (!description) {
        free_package(package);
        fail("out of memory");
        return;
    }
    memcpy(description, t->description, dlen);
    // A buffer passed to send is treated as the link's own from then on, even on failure, so
    // neither error branch frees it. The package has not been passed yet at this point and must be
    // freed here.
    if (g_ops->send(t->link, description, dlen) != 0) {
        free_package(package);
        fail("could not queue the mod for sending");
        return;
    }
    if (g_ops->send(t->link, package, length) != 0) {
        fail("could not queue the mod for sending");
        return;
    }
    fprintf(stderr, "qnet_lobby: sending %s@%s (%u bytes) over the %s path\n", t->mod_id, t->mod_version,
            static_cast<unsigned>(length), path);
}

// One buffer from the link: the description first, then the package.
void receive_buffer(QnetModTransfer* t, uint8_t* buffer, uint64_t length) {
    fprintf(stderr, "qnet_lobby: received %u byte(s) over the direct link\n", static_cast<unsigned>(length));
    // An empty expected_sha256 marks that the description has not come yet; filling it in turns
    // the next buffer into the package.
    if (!t->expected_sha256[0]) {
        char text[600];
        // At most 599 bytes are kept, leaving room for the terminator that the parser needs.
        size_t n = length < sizeof(text) - 1 ? static_cast<size_t>(length) : sizeof(text) - 1;
        memcpy(text, buffer, n);
        text[n] = 0;
        free(buffer);
        QnetJson d = qnet_json_parse_object(text);
        char sha[65] = "", id[96] = "";
        if (d.is_object()) {
            qnet_json_get_string(d, "sha256", sha, sizeof(sha));
            qnet_json_get_string(d, "id", id, sizeof(id));
        }
        // The check is made only when both ids are present; a description without an id leaves the
        // requested one standing.
        if (t->mod_id[0] && id[0] && strcmp(id, t->mod_id) != 0) {
            fail("the host offered a different mod than the one requested");
            return;
        }
        if (id[0]) copy(t->mod_id, id);
        uint32_t len = 0;
        if (d.is_object()) {
            qnet_json_get_string(d, "ver", t->mod_version, sizeof(t->mod_version));
            auto it = d.find("len");
            // A length that is negative, fractional, not a number or above UINT32_MAX leaves len
            // at 0, which is refused below.
            if (it != d.end() && it->is_number_unsigned() && it->get<uint64_t>() <= UINT32_MAX)
                len = static_cast<uint32_t>(it->get<uint64_t>());
        }
        if (!sha[0] || len == 0) {
            fail("the host described the mod in a way we cannot read");
            return;
        }
        copy(t->expected_sha256, sha);
        t->expected_length = len;
        // The receiver applies the relay cap too. The description is small enough to arrive over a
        // relay, so an oversized package can be turned down before its buffer is taken.
        char path[32] = "";
        g_ops->path(t->link, path, sizeof(path));
        if (relay_path(path) && len > QNET_TRANSFER_RELAY_CAP) {
            char refusal[400];
            relay_refusal(refusal, sizeof(refusal), t->mod_id, len);
            fail(refusal);
        }
        return;
    }
    // The length is compared here, while the announced digest is handed to the install hook with
    // the bytes.
    if (length != t->expected_length) {
        free(buffer);
        fail("the mod arrived a different size than the host said");
        return;
    }
    if (!g_hooks.install) {
        free(buffer);
        fail("this build cannot install mods");
        return;
    }
    char id[96] = "", version[32] = "", reason[192] = "";
    int installed = g_hooks.install(buffer, length, t->expected_sha256, id, version, reason, g_hooks.user);
    free(buffer);
    // Only a result of exactly 1 counts as installed.
    if (installed != 1) {
        fail(reason[0] ? reason : "the mod could not be installed");
        return;
    }
    fprintf(stderr, "qnet_lobby: installed %s@%s from the host\n", id, version);
    // The reset comes before the ready message, so the transfer is already inactive when the room
    // is told.
    t->state = 100;
    qnet_lobby_transfer_reset();
    qnet_lobby_send_ready(qnet_lobby_state()->own_ready);
    qnet_lobby_flush_queue();
}

} // namespace

// [SECTION] Link ops, TURN credentials, reset and close

void qnet_lobby_set_link_ops(const QnetDirectLinkOps* ops) { g_ops = ops ? ops : &kBuildAgent; }

QnetModTransfer* qnet_lobby_transfer() { return T(); }

void qnet_lobby_set_transfer_hooks(decltype(QnetModTransferHooks::export_mod) export_mod,
                                   decltype(QnetModTransferHooks::free_package) free_hook,
                                   decltype(QnetModTransferHooks::install) install, void* user) {
    // Each hook may be null: without an exporter requests are refused, without an installer a
    // received package fails, and without a free hook plain free is used.
    g_hooks = QnetModTransferHooks{export_mod, free_hook, install, user};
}

void qnet_lobby_on_turn_credentials(const QnetJson& m) {
    QnetTurnCredentials* c = &qnet_lobby_state()->turn;
    // The old credentials are wiped first, so a failed or incomplete answer leaves none in force.
    memset(c, 0, sizeof(*c));
    if (!qnet_json_get_bool(m, "ok", 0)) {
        char error[64];
        qnet_json_get_string(m, "error", error, sizeof(error));
        char shown[64];
        qnet_log_text(shown, sizeof(shown), error[0] ? error : "unknown");
        fprintf(stderr,
                "qnet_lobby: turn_credentials failed (%s) \xe2\x80\x94 ICE will be STUN-only unless the engine's TURN "
                "override is set\n",
                shown);
        return;
    }
    qnet_json_get_string(m, "stun_host", c->stun_host, sizeof(c->stun_host));
    qnet_json_get_string(m, "turn_host", c->turn_host, sizeof(c->turn_host));
    qnet_json_get_string(m, "username", c->username, sizeof(c->username));
    qnet_json_get_string(m, "password", c->password, sizeof(c->password));
    c->stun_port = qnet_json_get_int(m, "stun_port", kDefaultServerPort);
    c->turn_port = qnet_json_get_int(m, "turn_port", kDefaultServerPort);
    auto it = m.find("ttl_secs");
    // A missing ttl_secs means 86400 seconds, one day. One that is present but unusable becomes 0,
    // which makes the credentials expire the next time a link is opened.
    c->ttl_secs = 86400;
    if (it != m.end()) c->ttl_secs = it->is_number_unsigned() && it->get<uint64_t>() <= UINT32_MAX
                                         ? static_cast<uint32_t>(it->get<uint64_t>())
                                         : 0;
    if (!c->turn_host[0] || !c->username[0] || !c->password[0]) {
        fprintf(stderr, "qnet_lobby: turn_credentials ok but incomplete fields\n");
        return;
    }
    // valid is set only after the required fields are checked. Until then opening a link ignores
    // the whole record, the STUN host included.
    c->valid = 1;
    c->fetched = wall_seconds();
    char stun[128], turn[128], user[192];
    qnet_log_text(stun, sizeof(stun), c->stun_host[0] ? c->stun_host : "(none)");
    qnet_log_text(turn, sizeof(turn), c->turn_host);
    qnet_log_text(user, sizeof(user), c->username);
    fprintf(stderr, "qnet_lobby: turn_credentials ok stun=%s:%d turn=%s:%d user=%s ttl=%us\n", stun, c->stun_port, turn,
            c->turn_port, user, c->ttl_secs);
}

const QnetTurnCredentials* qnet_lobby_turn_credentials() { return &qnet_lobby_state()->turn; }

// Returns the transfer to idle and can be called when nothing runs. State and message are left
// alone so the result stays readable; callers set the state they want to leave behind. Strings
// such as peer and mod_id are gone afterwards.
void qnet_lobby_transfer_reset() {
    QnetModTransfer* t = T();
    drop_link(t);
    t->active = t->serving = 0;
    t->peer[0] = t->mod_id[0] = t->mod_version[0] = t->expected_sha256[0] = 0;
    t->expected_length = 0;
    free_package(t->package);
    t->package = nullptr;
    t->package_length = 0;
    t->description[0] = 0;
    t->description_sent = 0;
    discard_held(t);
}

void qnet_lobby_transfer_close() {
    QnetModTransfer* t = T();
    // The reset must come first, because the memset would lose the link and package pointers
    // without releasing them.
    qnet_lobby_transfer_reset();
    memset(t, 0, sizeof(*t));
    // No real state should equal this, so the first one a new link reports is seen as a change;
    // zero could be taken for one already seen.
    t->last_link_state = -1;
}

// [SECTION] The direct link and its signals

int qnet_lobby_open_link(const char* peer, int controlling) {
    QnetLobbyState* s = qnet_lobby_state();
    QnetModTransfer* t = &s->transfer;
    drop_link(t);
    QnetTurnCredentials* c = &s->turn;
    // Expiry is checked only when a link is about to use the credentials, so no timer is needed.
    expire_credentials(c);
    // The config only points at its strings. They are copied into the transfer, where they stay in
    // place after this call returns and config is gone.
    copy(t->agent_stun_host, qnet_stun_default_host());
    uint16_t stun_port = QNET_STUN_DEFAULT_PORT;
    t->agent_turn_host[0] = t->agent_turn_user[0] = t->agent_turn_password[0] = 0;
    QnetDirectLinkConfig config{};
    if (c->valid && c->stun_host[0]) {
        copy(t->agent_stun_host, c->stun_host);
        // A port of 0 or below falls back to 3478.
        stun_port = static_cast<uint16_t>(c->stun_port > 0 ? c->stun_port : kDefaultServerPort);
    }
    if (c->valid && c->turn_host[0]) {
        copy(t->agent_turn_host, c->turn_host);
        copy(t->agent_turn_user, c->username);
        copy(t->agent_turn_password, c->password);
        config.turn_host = t->agent_turn_host;
        config.turn_port = static_cast<uint16_t>(c->turn_port > 0 ? c->turn_port : kDefaultServerPort);
    }
    config.stun_host = t->agent_stun_host;
    config.stun_port = stun_port;
    config.turn_user = t->agent_turn_user;
    config.turn_password = t->agent_turn_password;
    config.controlling = controlling ? 1 : 0;
    if (g_ops->create(&t->link, &config, qnet_lobby_link_signal_out, nullptr) != 0 || !t->link) {
        t->link = nullptr;
        fail("could not open a direct connection");
        return -1;
    }
    copy(t->peer, peer);
    t->active = 1;
    t->state = 0;
    t->message[0] = 0;
    t->last_link_state = -1;
    t->opened_ms = qnet_now_ms();
    // Zero means not connected yet; the step sets the time once the link comes up.
    t->connected_ms = 0;
    // The peer's signals can arrive before this end has a link. They are replayed in arrival
    // order, and those held for any other sender are discarded.
    if (t->held_count > 0 && strcmp(t->held_sender, t->peer) == 0) {
        fprintf(stderr, "qnet_lobby: replaying %d held ICE signal(s)\n", t->held_count);
        for (int i = 0; i < t->held_count; ++i) g_ops->deliver(t->link, &t->held[i]);
    }
    discard_held(t);
    return 0;
}

void qnet_lobby_link_signal_out(const QnetLinkSignal* signal, void*) {
    if (!signal) return;
    // The inverse of agent_kind for the kinds it yields: kind 4 goes out as 124 and comes back in
    // as 4.
    qnet_lobby_signal(T()->peer, 120 + signal->kind, signal->flag, signal->text);
}

void qnet_lobby_transfer_on_signal(int type, int flag, const char* text, const char* from) {
    QnetModTransfer* t = T();
    if (type == 110) {
        if (from && *from && text && *text) qnet_lobby_serve_mod_request(from, text);
        return;
    }
    if (type == 111) {
        // Only the peer of the running transfer can refuse it.
        if (!t->active || !from || strcmp(from, t->peer) != 0) return;
        char reason[256];
        qnet_log_text(reason, sizeof(reason), text && *text ? text : "the host refused");
        fail(reason);
        return;
    }
    if (type < 121 || type > 126) return;
    if (t->link) {
        // While a link runs, signals from another player must not reach it. They are held instead,
        // in case the next link is with that player.
        if (!from || !*from || strcmp(from, t->peer) != 0) {
            if (from && *from) hold_signal(t, agent_kind(type), flag, text, from);
            return;
        }
        QnetLinkSignal signal{};
        signal.kind = agent_kind(type);
        signal.flag = static_cast<uint8_t>(flag);
        snprintf(signal.text, sizeof(signal.text), "%.2047s", text);
        g_ops->deliver(t->link, &signal);
        return;
    }
    if (from && *from) hold_signal(t, agent_kind(type), flag, text, from);
}

// [SECTION] Requesting and serving mods, the per-frame step and the reads

int qnet_lobby_request_mod(const char* id, const char* version) {
    QnetLobbyState* s = qnet_lobby_state();
    QnetModTransfer* t = &s->transfer;
    if (!qnet_lobby_is_connected() || !s->in_room || s->host || !s->host_player_id[0]) return -1;
    // A running transfer is left untouched: opening a link here would drop the one in use.
    if (t->active) {
        fprintf(stderr, "qnet_lobby: not asking for %s - already transferring %s\n", id && *id ? id : "?", t->mod_id);
        return -2;
    }
    if (!id || !*id) return -1;
    // The link is opened before the host is asked, so the host's answering signals find it in
    // place.
    if (qnet_lobby_open_link(s->host_player_id, 0) != 0) return -1;
    t->serving = 0;
    t->expected_sha256[0] = 0;
    t->expected_length = 0;
    // The id is kept so that the description can be compared with what was asked for.
    copy(t->mod_id, id);
    copy(t->mod_version, version);
    char text[160];
    snprintf(text, sizeof(text), "%s@%s", t->mod_id, t->mod_version);
    if (qnet_lobby_signal(s->host_player_id, 110, 0, text) == 0) {
        fprintf(stderr, "qnet_lobby: asked the host for %s\n", t->mod_id);
        return 0;
    }
    fail("could not reach the host");
    return -1;
}

void qnet_lobby_serve_mod_request(const char* requester, const char* text) {
    if (!requester || !*requester || !text || !*text) return;
    QnetLobbyState* s = qnet_lobby_state();
    QnetModTransfer* t = &s->transfer;
    char who[40], shown[256];
    qnet_log_text(who, sizeof(who), requester);
    qnet_log_text(shown, sizeof(shown), text);
    fprintf(stderr, "qnet_lobby: %s asked for \"%s\"\n", who, shown);
    // One transfer runs at a time, and a second player is told to try again rather than queued.
    if (t->active) {
        fprintf(stderr, "qnet_lobby: refusing - already transferring\n");
        refuse(requester, "the host is already sending a mod; try again in a moment");
        return;
    }
    const char* at = strchr(text, '@');
    size_t id_len = at ? static_cast<size_t>(at - text) : 0;
    if (!at || id_len == 0 || id_len > 95) return;
    char id[96];
    memcpy(id, text, id_len);
    id[id_len] = 0;
    const QnetMatchCaps& plan = s->room_caps;
    // The count is forced into 0 to QNET_LOBBY_MODS so the search stays inside the plan array.
    int count = plan.mod_plan_count < 0 ? 0 : plan.mod_plan_count > QNET_LOBBY_MODS ? QNET_LOBBY_MODS : plan.mod_plan_count;
    const QnetModEntry* entry = nullptr;
    for (int i = 0; i < count && !entry; ++i)
        if (strcmp(plan.mod_plan[i].id, id) == 0) entry = &plan.mod_plan[i];
    if (!entry) {
        char shown_id[96];
        qnet_log_text(shown_id, sizeof(shown_id), id);
        fprintf(stderr, "qnet_lobby: refusing - \"%s\" is not in this host's published plan (%d package(s))\n", shown_id,
                count);
        refuse(requester, "that mod is not part of this lobby's plan");
        return;
    }
    char version[32];
    // The version comes from the published plan; the one written in the request is not used.
    copy(version, entry->version);
    if (!g_hooks.export_mod) {
        fprintf(stderr, "qnet_lobby: refusing - no mod export hook is installed in this build\n");
        refuse(requester, "the host's build cannot send mods");
        return;
    }
    uint8_t* package = nullptr;
    uint64_t length = 0;
    char sha[65] = "", reason[192] = "";
    if (g_hooks.export_mod(id, version, &package, &length, sha, reason, g_hooks.user) != 1) {
        // An exporter may fail after it has already handed over a buffer.
        if (package) free_package(package);
        fprintf(stderr, "qnet_lobby: refusing - packing %s@%s failed: %s\n", id, version,
                reason[0] ? reason : "(the exporter gave no reason)");
        refuse(requester, reason[0] ? reason : "could not pack the mod");
        return;
    }
    // The package is still held only by this function, so a failed open has to free it here.
    // Storing it in the transfer earlier would let the failure's reset free it as well.
    if (qnet_lobby_open_link(requester, 1) != 0) {
        free_package(package);
        return;
    }
    t->serving = 1;
    copy(t->mod_id, id);
    copy(t->mod_version, version);
    snprintf(t->description, sizeof(t->description), "{\"id\":\"%s\",\"ver\":\"%s\",\"len\":%u,\"sha256\":\"%s\"}", id,
             version, static_cast<unsigned>(length), sha);
    // From here the transfer owns the package, and the step sends it once the link is connected.
    t->package = package;
    t->package_length = length;
    t->description_sent = 0;
    fprintf(stderr, "qnet_lobby: packed %s@%s (%u bytes) for %s - waiting for the path before sending\n", id, version,
            static_cast<unsigned>(length), who);
}

// Runs once per frame and does nothing without a link. Polling comes first so that the checks
// below see the link's current state.
void qnet_lobby_mod_transfer_step() {
    QnetModTransfer* t = T();
    if (!t->link) return;
    g_ops->poll(t->link);
    uint64_t now = qnet_now_ms();
    int link_state = g_ops->state(t->link);
    if (link_state != t->last_link_state) {
        t->last_link_state = link_state;
        fprintf(stderr, "qnet_lobby: mod transfer link is %s\n", qnet_direct_link_state_name(link_state));
        // The time is recorded only once, and a clock reading of 0 is stored as 1 because 0 stands
        // for not connected.
        if ((link_state == 3 || link_state == 4) && t->connected_ms == 0) t->connected_ms = now ? now : 1;
    }
    char reason[160] = "";
    if (g_ops->failed(t->link, reason, sizeof(reason))) {
        fail(reason[0] ? reason : "transfer failed");
        return;
    }
    if (t->connected_ms == 0 && now - t->opened_ms > QNET_TRANSFER_NO_ROUTE_MS) {
        fail("could not open a direct connection to the other player (no route found)");
        return;
    }
    if (t->connected_ms != 0 && now - t->connected_ms > QNET_TRANSFER_STALL_MS) {
        fail("the transfer stopped making progress");
        return;
    }
    if (t->serving && t->package && t->connected_ms != 0) {
        send_package(t, now);
        // Sending may have failed or been refused, which drops the link.
        if (!t->link) return;
    }
    int progress = g_ops->progress(t->link);
    // A negative progress leaves the last state as it was.
    if (progress >= 0) t->state = progress;
    uint8_t* buffer = nullptr;
    uint64_t length = 0;
    // One poll can deliver several buffers, such as the description and then the package. The link
    // is tested each time because handling a buffer may end the transfer.
    while (t->link && g_ops->receive(t->link, &buffer, &length)) {
        receive_buffer(t, buffer, length);
        buffer = nullptr;
    }
    if (!t->link) return;
    // description_sent is required so that a link that has been given nothing yet is not taken for
    // one that has finished.
    if (t->serving && t->description_sent && g_ops->all_sent(t->link)) {
        fprintf(stderr, "qnet_lobby: %s@%s sent\n", t->mod_id, t->mod_version);
        t->state = -1;
        qnet_lobby_transfer_reset();
    }
}

void qnet_lobby_cancel_mod_transfer() {
    QnetModTransfer* t = T();
    if (!t->active) return;
    fprintf(stderr, "qnet_lobby: mod transfer cancelled\n");
    // A cancel leaves -1 rather than -2, so it does not read as a failure.
    t->state = -1;
    qnet_lobby_transfer_reset();
}

// Gives the live state while a transfer runs. Afterwards only a failure stands out as -2; a
// finished install, a completed send and a cancel all read as -1.
int qnet_lobby_transfer_state() {
    const QnetModTransfer* t = T();
    if (t->active) return t->state;
    return t->state == -2 ? -2 : -1;
}

// Returns 1 whenever there is a failure text, even with no buffer to fill. The text stays until
// the next link is opened or the connection closes.
int qnet_lobby_transfer_message(char* out, size_t capacity) {
    const QnetModTransfer* t = T();
    if (!t->message[0]) return 0;
    if (out && capacity) snprintf(out, capacity, "%s", t->message);
    return 1;
}

const char* qnet_lobby_transfer_mod() {
    const QnetModTransfer* t = T();
    // The pointer leads into the shared transfer, so its text changes when the transfer is reset;
    // copy it to keep it.
    return t->active ? t->mod_id : "";
}
