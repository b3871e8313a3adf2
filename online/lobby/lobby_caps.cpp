// Match caps and mod lists written and read, the mod offer, missing packages and the start check.
#include "online/lobby/lobby_caps.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "online/lobby/lobby.h"
#include "netplay/log_text.h"

// Turns match settings and mod lists into lobby JSON fragments and back, and compares the room's
// mod plan with what members have. Writers build bounded text and return its length, or 0 when
// nothing may be sent; readers fill fixed-size structs from parsed JSON. Caps pass through
// optional engine hooks in both directions, so those hooks must be installed before caps are
// written or read. Parsed room caps live in the shared lobby state, where the start check reads
// them; a refusal by the server fills a separate list of needed mods there.
static QnetLobbyJsonHooks g_hooks;
static QnetModOfferHook g_offer_hook;
static void* g_offer_user;

// The struct is copied, so the caller's may go away, but the user pointer inside it must stay
// valid while the hooks are set. Null clears both hooks, and caps are then handled without engine
// keys.
void qnet_lobby_set_json_hooks(const QnetLobbyJsonHooks* hooks) { g_hooks = hooks ? *hooks : QnetLobbyJsonHooks{}; }

// A null hook turns the announcement off: qnet_lobby_write_mod_offer then returns 0 with empty
// text.
void qnet_lobby_set_mod_offer_hook(QnetModOfferHook hook, void* user) {
    g_offer_hook = hook;
    g_offer_user = user;
}

int qnet_lobby_has_mod_offer_hook() { return g_offer_hook ? 1 : 0; }

const QnetMatchCaps* qnet_lobby_room_caps() { return &qnet_lobby_state()->room_caps; }

// Leaves valid at 0, so these caps cannot be written out again, while the delay gets the same
// default of 6 that the reader uses for a missing key.
void qnet_lobby_clear_room_caps() {
    QnetMatchCaps* c = &qnet_lobby_state()->room_caps;
    memset(c, 0, sizeof(*c));
    c->input_delay = 6;
}

// Appends printf output at *at; false (and nothing kept) when it does not fit.
static bool append(char* out, size_t capacity, size_t* at, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
static bool append(char* out, size_t capacity, size_t* at, const char* fmt, ...) {
    // Keeps the unsigned subtraction below from wrapping around.
    if (*at >= capacity) return false;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(out + *at, capacity - *at, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted without the terminator, so n equal to the room left
    // is already a cut. With capacity 10 and *at 7, "ab" fits and "abc" does not; the NUL goes
    // back to index 7 and the earlier text survives.
    if (n < 0 || static_cast<size_t>(n) >= capacity - *at) {
        out[*at] = 0;
        return false;
    }
    *at += static_cast<size_t>(n);
    return true;
}

// Writes a bare member, "key":[...], with no braces, so the caller can place it inside its own
// object. The key is not escaped and must be plain text. An empty list still has a length above 0,
// so 0 means failure; out may then hold a partial list and must not be used.
size_t qnet_lobby_write_mod_list(char* out, size_t capacity, const char* key, const QnetModEntry* entries, int count) {
    if (!out || capacity == 0) return 0;
    size_t at = 0;
    if (!append(out, capacity, &at, "\"%s\":[", key)) return 0;
    bool first = true;
    for (int i = 0; i < count; ++i) {
        const QnetModEntry& e = entries[i];
        // The reader drops entries lacking an id or version too. Because entries can be skipped
        // here, the comma depends on first and not on i being 0.
        if (!e.id[0] || !e.version[0]) continue;
        char id[200], ver[72], name[132], feat[388];
        qnet_json_escape(e.id, id, sizeof(id));
        qnet_json_escape(e.version, ver, sizeof(ver));
        qnet_json_escape(e.name, name, sizeof(name));
        qnet_json_escape(e.features, feat, sizeof(feat));
        if (!append(out, capacity, &at, "%s{\"id\":\"%s\",\"ver\":\"%s\",\"n\":\"%s\",\"f\":\"%s\"}", first ? "" : ",",
                    id, ver, name, feat))
            return 0;
        first = false;
    }
    if (!append(out, capacity, &at, "]")) return 0;
    return at;
}

// Returns how many entries were stored, at most max; slots past that count are left untouched. A
// list that is not found gives 0, the same as an empty one.
int qnet_lobby_read_mod_list(const QnetJson& object, const char* key, QnetModEntry* out, int max) {
    const QnetJson* arr = qnet_json_get_array(object, key);
    if (!arr || !out) return 0;
    int stored = 0;
    for (const QnetJson& e : *arr) {
        if (stored >= max) break;
        if (!e.is_object()) continue;
        // The limit applies to the entry's compact JSON, unknown keys included: 511 bytes pass,
        // 512 are skipped. The replace handler keeps dump from throwing on invalid UTF-8.
        if (e.dump(-1, ' ', false, QnetJson::error_handler_t::replace).size() > 511) continue;
        QnetModEntry m{};
        qnet_json_get_string(e, "id", m.id, sizeof(m.id));
        qnet_json_get_string(e, "ver", m.version, sizeof(m.version));
        qnet_json_get_string(e, "n", m.name, sizeof(m.name));
        qnet_json_get_string(e, "f", m.features, sizeof(m.features));
        if (!m.id[0] || !m.version[0]) continue;
        out[stored++] = m;
    }
    return stored;
}

// The text starts with a comma, so it must follow another member of an open JSON object. The
// result is all or nothing: null or invalid caps, a failing hook or too little room return 0.
size_t qnet_lobby_write_match_caps(char* out, size_t capacity, const QnetMatchCaps* caps) {
    if (!out || capacity <= 7 || !caps || !caps->valid) return 0;
    out[0] = 0;
    char plan[4112];
    // Clamped because the count is used to index the fixed mod_plan array.
    int count = caps->mod_plan_count < 0 ? 0 : caps->mod_plan_count > QNET_LOBBY_MODS ? QNET_LOBBY_MODS : caps->mod_plan_count;
    if (qnet_lobby_write_mod_list(plan, sizeof(plan), "mod_plan", caps->mod_plan, count) == 0) return 0;
    char ext[1024] = "";
    if (g_hooks.write) {
        int n = g_hooks.write(caps, ext, sizeof(ext), g_hooks.user);
        // At most 1023 bytes leaves room for the terminator in ext. The hook's text lands directly
        // after the rollback value, so it must bring its own leading comma; 0 bytes adds nothing.
        if (n < 0 || n > 1023) {
            fprintf(stderr, "qnet_lobby: the engine's match caps keys did not fit; nothing was published\n");
            return 0;
        }
        ext[n] = 0;
    }
    char prediction[40] = "", variant[40] = "";
    // Zero values are left out, and the reader's default for both keys is 0, so they survive the
    // round trip.
    if (caps->session_variant != 0) snprintf(variant, sizeof(variant), ",\"session_variant\":%d", caps->session_variant);
    if (caps->input_prediction > 0)
        snprintf(prediction, sizeof(prediction), ",\"input_prediction\":%d", caps->input_prediction);
    char mod_set[1028], cosmetic[1028];
    qnet_json_escape(caps->mod_set, mod_set, sizeof(mod_set));
    qnet_json_escape(caps->mod_cosmetic_allow, cosmetic, sizeof(cosmetic));
    int n = snprintf(out, capacity,
                     ",\"match_caps\":{\"v\":1,\"input_delay\":%d%s%s,\"force_turn\":%s,\"force_input_relay\":%s,%s"
                     "\"rollback\":%s%s,%s,\"mod_set\":\"%s\",\"mod_cosmetic_allow\":\"%s\"}",
                     caps->input_delay, prediction, variant, caps->force_turn ? "true" : "false",
                     caps->force_input_relay ? "true" : "false", caps->relay_host ? "\"relay\":\"host\"," : "",
                     caps->rollback ? "true" : "false", ext, plan, mod_set, cosmetic);
    // Truncated text would be broken JSON, so it is emptied.
    if (n < 0 || static_cast<size_t>(n) >= capacity) {
        out[0] = 0;
        return 0;
    }
    // 4000 bytes pass and 4001 do not, which stays 96 bytes under the limit named in the message
    // and leaves that much for the text around the caps.
    if (n >= 4001) {
        fprintf(stderr,
                "qnet_lobby: match caps are %d bytes with %d mod(s); the lobby server discards anything over 4096, "
                "so nothing was published -- reduce the enabled mod set\n",
                n, count);
        out[0] = 0;
        return 0;
    }
    return static_cast<size_t>(n);
}

// Starts from defaults, so a key missing from this object does not keep the value of an earlier
// one. A null target or a non-object changes nothing. valid is set last, so the read hook still
// sees it as 0.
void qnet_lobby_read_match_caps(const QnetJson& object, QnetMatchCaps* caps) {
    if (!caps || !object.is_object()) return;
    memset(caps, 0, sizeof(*caps));
    caps->input_delay = 6;
    caps->mod_plan_count = qnet_lobby_read_mod_list(object, "mod_plan", caps->mod_plan, QNET_LOBBY_MODS);
    qnet_json_get_string(object, "mod_set", caps->mod_set, sizeof(caps->mod_set));
    qnet_json_get_string(object, "mod_cosmetic_allow", caps->mod_cosmetic_allow, sizeof(caps->mod_cosmetic_allow));
    int delay = qnet_json_get_int(object, "input_delay", 6);
    // Held to 2 through 20: 1 becomes 2, 25 becomes 20, and a missing key gives 6.
    caps->input_delay = delay < 2 ? 2 : delay > 20 ? 20 : delay;
    int p = qnet_json_get_int(object, "input_prediction", 0);
    // The result is 0 or 2 through 16: -3 becomes 0, 1 is raised to 2, and 40 becomes 16.
    caps->input_prediction = p < 0 ? 0 : p == 1 ? 2 : p > 16 ? 16 : p;
    caps->session_variant = qnet_json_get_int(object, "session_variant", 0);
    caps->force_turn = qnet_json_get_bool(object, "force_turn", 0);
    caps->force_input_relay = qnet_json_get_bool(object, "force_input_relay", 0);
    char relay[16] = "";
    qnet_json_get_string(object, "relay", relay, sizeof(relay));
    caps->relay_host = strcmp(relay, "host") == 0 ? 1 : 0;
    // Defaults to on, unlike the other flags, so an object without the key means rollback.
    caps->rollback = qnet_json_get_bool(object, "rollback", 1);
    if (g_hooks.read) {
        // The hook runs after the standard fields are filled and may change them. The text lives
        // only for this call, so the hook must copy what it wants to keep.
        std::string text = object.dump(-1, ' ', false, QnetJson::error_handler_t::replace);
        g_hooks.read(text.c_str(), caps, g_hooks.user);
    }
    caps->valid = 1;
}

// A message without usable match_caps, or with 4608 bytes or more of them, leaves the previous
// room caps in place.
void qnet_lobby_read_room_caps(const QnetJson& message) {
    const QnetJson* caps = qnet_json_get_object(message, "match_caps");
    if (!caps || caps->dump(-1, ' ', false, QnetJson::error_handler_t::replace).size() >= 4608) return;
    qnet_lobby_read_match_caps(*caps, &qnet_lobby_state()->room_caps);
}

// A hook that reports no packages still produces an offer with an empty pkgs list; 0 is returned
// without a hook, for an oversized set, or when out is too small.
size_t qnet_lobby_write_mod_offer(char* out, size_t capacity) {
    if (!out || capacity == 0) return 0;
    out[0] = 0;
    if (!g_offer_hook) return 0;
    QnetModEntry entries[QNET_LOBBY_MODS] = {};
    int n = g_offer_hook(entries, QNET_LOBBY_MODS, g_offer_user);
    n = n < 0 ? 0 : n > QNET_LOBBY_MODS ? QNET_LOBBY_MODS : n;
    char list[4096];
    size_t at = 0;
    size_t len = qnet_lobby_write_mod_list(list, sizeof(list), "pkgs", entries, n);
    size_t object_len = len + 2; // '{' list '}'
    // A list of 1998 bytes makes an object of 2000 and passes; 1999 makes 2001 and is refused. A
    // zero length means the list did not even fit its buffer.
    if (len == 0 || object_len >= 2001) {
        fprintf(stderr,
                "qnet_lobby: the installed mod set is %zu bytes, over the lobby server's 2048-byte limit; it was not "
                "announced\n",
                len == 0 ? sizeof(list) : object_len);
        out[0] = 0;
        return 0;
    }
    if (!append(out, capacity, &at, ",\"mod_offer\":{%s}", list)) {
        out[0] = 0;
        return 0;
    }
    return at;
}

// Matches by id alone, so a member with another version of a package does not count as missing it.
// A row out of range also returns 0, so 0 does not prove that the member exists.
int qnet_lobby_member_missing_mods(int row) {
    const QnetLobbyState* s = qnet_lobby_state();
    if (row < 0 || row >= QNET_LOBBY_MEMBERS || row >= s->member_count) return 0;
    int missing = 0;
    for (int p = 0; p < s->room_caps.mod_plan_count; ++p) {
        bool found = false;
        for (int m = 0; m < s->member_mod_count[row] && !found; ++m)
            found = strcmp(s->member_mods[row][m].id, s->room_caps.mod_plan[p].id) == 0;
        if (!found) ++missing;
    }
    return missing;
}

int qnet_lobby_missing_mod_count() { return qnet_lobby_state()->need_mod_count; }

// out may be null when the caller just wants to know whether the index is valid.
int qnet_lobby_missing_mod_at(int i, QnetModEntry* out) {
    const QnetLobbyState* s = qnet_lobby_state();
    if (i < 0 || i >= s->need_mod_count) return 0;
    if (out) *out = s->need_mods[i];
    return 1;
}

bool qnet_lobby_start_check() {
    QnetLobbyState* s = qnet_lobby_state();
    if (s->room_caps.mod_plan_count <= 0 || s->member_count <= 0) return true;
    const char* who = nullptr;
    char package[160] = "";
    bool any = false;
    for (int r = 0; r < s->member_count; ++r) {
        // The local player is skipped by id. While no id is known, no row is skipped and the local
        // one is checked like the rest.
        if (s->player_id[0] && strcmp(s->members[r].player_id, s->player_id) == 0) continue;
        if (qnet_lobby_member_missing_mods(r) == 0) continue;
        // The log names the first member that lacks something and the first plan entry it lacks,
        // as id@version; later members change nothing.
        if (!any) {
            who = s->members[r].display_name;
            for (int p = 0; p < s->room_caps.mod_plan_count && !package[0]; ++p) {
                bool found = false;
                for (int m = 0; m < s->member_mod_count[r] && !found; ++m)
                    found = strcmp(s->member_mods[r][m].id, s->room_caps.mod_plan[p].id) == 0;
                if (!found)
                    snprintf(package, sizeof(package), "%s@%s", s->room_caps.mod_plan[p].id,
                             s->room_caps.mod_plan[p].version);
            }
        }
        any = true;
    }
    if (!any) return true;
    snprintf(s->launch.reason, sizeof(s->launch.reason), "peer_needs_mods");
    char name[64 * 4], pkg[160 * 4];
    // Names and package ids come from other players, so they go through qnet_log_text before being
    // printed.
    qnet_log_text(name, sizeof(name), who && *who ? who : "a player");
    qnet_log_text(pkg, sizeof(pkg), package[0] ? package : "a required mod");
    fprintf(stderr,
            "qnet_lobby: not starting -- %s does not have %s (and possibly more). They can download it from you in "
            "the lobby.\n",
            name, pkg);
    return false;
}

// Besides storing the list, this takes the client out of the room and invalidates the launch,
// while the reason stays readable in launch.reason.
void qnet_lobby_on_need_mods(const QnetJson& message) {
    QnetLobbyState* s = qnet_lobby_state();
    // Entries without an id or version are dropped by the reader, so the count can be lower than
    // what the server sent.
    s->need_mod_count = qnet_lobby_read_mod_list(message, "mods", s->need_mods, QNET_LOBBY_MODS);
    s->need_can_transfer = qnet_json_get_bool(message, "can_transfer", 0);
    snprintf(s->launch.reason, sizeof(s->launch.reason), "need_mods");
    s->launch.valid = 0;
    s->in_room = 0;
    fprintf(stderr, "qnet_lobby: refused - this lobby needs %d mod(s) this build does not have (server can_transfer=%d)\n",
            s->need_mod_count, s->need_can_transfer);
    for (int i = 0; i < s->need_mod_count; ++i) {
        const QnetModEntry& e = s->need_mods[i];
        char id[96 * 4], ver[32 * 4], name[64 * 4];
        qnet_log_text(id, sizeof(id), e.id);
        qnet_log_text(ver, sizeof(ver), e.version);
        qnet_log_text(name, sizeof(name), e.name);
        fprintf(stderr, "qnet_lobby:   missing %s@%s%s%s\n", id, ver, e.name[0] ? " - " : "", e.name[0] ? name : "");
    }
    if (s->need_mod_count == 0)
        fprintf(stderr, "qnet_lobby:   the server named none, which means it read a plan it could not parse -- check "
                        "the host's build\n");
}
