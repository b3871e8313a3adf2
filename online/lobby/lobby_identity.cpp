// Identity settings of the lobby client and the environment lookup that
// every lobby setting goes through.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_state.h"
#include "online/utf8_text.h"

#ifndef QNET_LOBBY_DEFAULT_HOST
// Holds the client's single state and identity objects and settles the settings that other lobby
// code reads from them. Configure stores the seat limits and the environment prefix, then passes
// name and version on to qnet_lobby_game_version, where an environment override can replace the
// version. The prefix has to be stored first, because the lookup builds its second variable name
// from it. The state gets its non-zero defaults on first access, so it must be reached through
// qnet_lobby_state.
#define QNET_LOBBY_DEFAULT_HOST "lobby.invalid"
#endif

static QnetLobbyState g_state;
static QnetLobbyIdentityState g_identity;
static bool g_env_disagreement_logged;
static bool g_state_ready;

QnetLobbyState* qnet_lobby_state() {
    if (!g_state_ready) {
        g_state_ready = true;
        // Zero would be a real descriptor, a real seat and a measured time of 0 ms, so -1 stands
        // for none in these fields.
        g_state.stream.fd = -1;
        snprintf(g_state.game_version, sizeof(g_state.game_version), "dev");
        for (int& r : g_state.rtt) r = -1;
        g_state.swap_asker_seat = -1;
        g_state.room_caps.input_delay = 6;
    }
    return &g_state;
}

QnetLobbyIdentityState* qnet_lobby_identity() { return &g_identity; }

static const char* non_empty_env(const char* name) {
    const char* v = getenv(name);
    return v && *v ? v : nullptr;
}

const char* qnet_lobby_env(const char* name, const char* suffix) {
    if (!name) return nullptr;
    const char* first = non_empty_env(name);
    // Without a prefix or a suffix the full name alone counts. With prefix "ABC_" and suffix
    // "LOBBY_URL" the second name is ABC_LOBBY_URL, used when the first is unset or empty.
    if (!g_identity.env_prefix[0] || !suffix || !*suffix) return first;
    char prefixed_name[64];
    snprintf(prefixed_name, sizeof(prefixed_name), "%s%s", g_identity.env_prefix, suffix);
    const char* prefixed = non_empty_env(prefixed_name);
    if (!first) return prefixed;
    if (prefixed && strcmp(first, prefixed) != 0 && !g_env_disagreement_logged) {
        // One flag covers all settings, so after the first pair that differs no other disagreement
        // is logged.
        g_env_disagreement_logged = true;
        fprintf(stderr, "qnet_lobby: %s=\"%s\" and %s=\"%s\" disagree; using %s\n", name, first, prefixed_name,
                prefixed, name);
    }
    return first;
}

void qnet_lobby_game_version(const char* name, const char* version) {
    QnetLobbyState* s = qnet_lobby_state();
    qnet_utf8_copy(s->game_name, sizeof(s->game_name), name);
    const char* given = version && *version ? version : "dev";
    const char* forced = qnet_lobby_env("QNET_LOBBY_GAME_VERSION", "GAME_VERSION");
    if (forced) {
        bool pre = g_identity.env_prefix[0] != 0;
        fprintf(stderr,
                "qnet_lobby: game_version FORCED to \"%s\" by QNET_LOBBY_GAME_VERSION%s%s%s (this build is really "
                "\"%s\"). Testing override -- both peers must be the same build.\n",
                forced, pre ? " / " : "", pre ? g_identity.env_prefix : "", pre ? "GAME_VERSION" : "", given);
        qnet_utf8_copy(s->game_version, sizeof(s->game_version), forced);
    } else {
        qnet_utf8_copy(s->game_version, sizeof(s->game_version), given);
    }
}

void qnet_lobby_configure(const QnetLobbyIdentity* id) {
    if (!id) return;
    snprintf(g_identity.platform, sizeof(g_identity.platform), "%s",
             id->platform && *id->platform ? id->platform : "unknown");
    int seats = id->room_seat_limit;
    // 0 or less gives 4, a single seat is raised to 2, and 12 is cut to 8.
    g_identity.room_seat_limit = seats < 1 ? 4 : seats == 1 ? 2 : seats > 8 ? 8 : seats;
    g_identity.automatch_seats = id->automatch_seats < 2 ? 2 : id->automatch_seats;
    snprintf(g_identity.env_prefix, sizeof(g_identity.env_prefix), "%s", id->env_prefix ? id->env_prefix : "");
    QnetLobbyState* s = qnet_lobby_state();
    if (id->game_name && *id->game_name) {
        qnet_lobby_game_version(id->game_name, id->version);
    } else if (id->version && *id->version) {
        char name[64];
        // qnet_lobby_game_version writes s->game_name, so the current name goes in through a
        // separate copy; otherwise source and destination would be the same buffer.
        memcpy(name, s->game_name, sizeof(name));
        qnet_lobby_game_version(name, id->version);
    }
}

int qnet_lobby_is_release_version() {
    if (qnet_lobby_env("QNET_LOBBY_GAME_VERSION", "GAME_VERSION")) return 0;
    const char* v = qnet_lobby_state()->game_version;
    // A '+' marks a version that is not a release: "1.2" and "dev" give 1, "1.2+abc" gives 0.
    return strchr(v[0] ? v : "dev", '+') ? 0 : 1;
}

const char* qnet_lobby_default_url() {
    const char* env = qnet_lobby_env("QNET_LOBBY_URL", "LOBBY_URL");
    return env ? env : "ws://" QNET_LOBBY_DEFAULT_HOST ":8765";
}

void qnet_lobby_set_display_name(const char* name) {
    QnetLobbyState* s = qnet_lobby_state();
    char next[64];
    qnet_utf8_copy(next, sizeof(next), name);
    // The cut copy is compared, so a new name that differs only beyond the cut sends no new hello.
    bool changed = strcmp(next, s->display_name) != 0;
    memcpy(s->display_name, next, sizeof(next));
    if (changed && qnet_lobby_is_connected()) qnet_lobby_hello();
}

const char* qnet_lobby_display_name() { return qnet_lobby_state()->display_name; }
const char* qnet_lobby_player_id() { return qnet_lobby_state()->player_id; }
