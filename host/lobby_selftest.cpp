// Lobby self-test: drives the provider table through an online or LAN round
// without the launcher (host or guest from NES_LOBBY_SELFTEST), fills the
// session configuration from the launch record, and reports after a match.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "host/lobby_bridge.h"
#include "host/netplay.h"
#include "netplay/log_text.h"
#include "online/lobby/lobby.h"
#include "online/netplay_provider.h"
#include "platform/net.h"

// Plays one side of a lobby match without a user, steered by environment variables. The first
// round sets the player name and creates or joins a LAN room, or connects to the online lobby;
// later rounds skip this and go straight to the loop. The loop pumps the provider, gets the player
// into the room and ready, lets the host start, and ends when a launch arrives and has been copied
// to the configuration. Set-up and loop share this one time limit, counted from the start of the
// call. The report is a separate call for after the match.
constexpr uint64_t SELFTEST_LIMIT_MS = 90000;

static uint64_t next_status_ms;

// A variable that is set but empty counts as unset, here and in the two helpers below.
static const char* env_or(const char* name, const char* fallback) {
    const char* v = getenv(name);
    return v && v[0] ? v : fallback;
}

static bool env_set(const char* name) {
    const char* v = getenv(name);
    return v && v[0];
}

// The fallback covers only an unset or empty variable: text that is no number gives 0 through
// atoi.
static int env_int(const char* name, int fallback) {
    const char* v = getenv(name);
    return v && v[0] ? atoi(v) : fallback;
}

// The match is exact and in lower case; any other value means the self-test is off (0).
int nes_lobby_selftest_mode() {
    const char* v = getenv("NES_LOBBY_SELFTEST");
    if (!v) return 0;
    if (strcmp(v, "host") == 0) return 1;
    if (strcmp(v, "guest") == 0) return 2;
    return 0;
}

int nes_lobby_selftest_settle_ms() {
    int ms = env_int("NES_LOBBY_SELFTEST_SETTLE_MS", 0);
    return ms < 0 ? 0 : ms > 10000 ? 10000 : ms;
}

// The guest binds the port after the host's, so both can run on one machine: by default the host
// has 17790 and the guest 17791. The host tries once, while the guest repeats its join every 250
// ms, since the host's room may not exist yet.
static int lan_setup(const VintrelNetplayOps* ops, bool host, const char* room, uint64_t deadline) {
    int port = env_int("NES_LOBBY_SELFTEST_LAN_PORT", 17790);
    int rc;
    if (host) {
        char bind[64];
        snprintf(bind, sizeof bind, "127.0.0.1:%d", port);
        rc = ops->create_room(nullptr, room, bind, "", nullptr, 1, 2);
    } else {
        char bind[64], target[64];
        snprintf(bind, sizeof bind, "0.0.0.0:%d", port + 1);
        snprintf(target, sizeof target, "lan:127.0.0.1:%d", port);
        for (;;) {
            rc = ops->join_room(nullptr, target, "", bind);
            if (rc == 0 || qnet_now_ms() >= deadline) break;
            qnet_sleep_us(250000);
        }
    }
    fprintf(stderr, "[lobby-selftest] %s round=1 lan %s rc=%d\n", host ? "host" : "guest", host ? "create" : "join", rc);
    return rc == 0 ? 0 : -5;
}

// Returns -2 when the connection cannot be started, -3 when no player id comes in time and -5 when
// the room cannot be created. A guest is done once it has its id; it looks for the room in the
// main loop.
static int online_setup(const VintrelNetplayOps* ops, bool host, const char* room, uint64_t deadline) {
    const char* url = getenv("QNET_LOBBY_URL");
    if (url && url[0]) ops->set_lobby_url(nullptr, url);
    if (ops->connect(nullptr) != 0) {
        fprintf(stderr, "[lobby-selftest] connect failed\n");
        return -2;
    }
    for (;;) {
        // The id is awaited by pumping: a successful connect call alone does not mean that the
        // lobby has assigned one.
        ops->pump(nullptr);
        const char* id = qnet_lobby_player_id();
        if (id && id[0]) break;
        if (qnet_now_ms() >= deadline) return -3;
        qnet_sleep_us(10000);
    }
    if (!host) return 0;
    // Set ahead of create_room, so that the preference is in place when the room is made.
    if (env_set("NES_LOBBY_SELFTEST_ALLOW_SPECTATORS")) ops->set_spectate_pref(nullptr, 1);
    char bind[64] = "0.0.0.0:7777";
    int seats = env_int("NES_LOBBY_SELFTEST_SEATS", 2);
    if (ops->create_room(nullptr, room, bind, "", nullptr, 0, seats) != 0) {
        fprintf(stderr, "[lobby-selftest] create failed\n");
        return -5;
    }
    return 0;
}

// Players in their seats. A LAN room always lists both seats, the guest's
// with no name while it is free: only named rows count there.
static int seated_players(const VintrelNetplayOps* ops, bool lan) {
    if (!lan) return nes_lobby_count_members(0);
    int n = 0;
    for (int i = 0; i < ops->member_count(nullptr); ++i) {
        VintrelNetplayMember row{};
        if (ops->member_at(nullptr, i, &row) && row.display_name[0]) ++n;
    }
    return n;
}

// The provider's last error (it may quote the server) made safe for a log line.
static void last_error_text(const VintrelNetplayOps* ops, char* out, size_t size) {
    // last_error may be absent from the provider table, which then reads as an empty text.
    qnet_log_text(out, size, ops->last_error ? ops->last_error(nullptr) : "");
}

// Tries only the first room with the wanted name and returns even when the join fails; the main
// loop calls again while the guest is outside.
static void guest_find_room(const VintrelNetplayOps* ops, const char* room) {
    ops->refresh_rooms(nullptr);
    int n = ops->list_rooms(nullptr);
    const char* bind = env_or("NES_LOBBY_SELFTEST_GUEST_BIND", "");
    for (int i = 0; i < n; ++i) {
        VintrelNetplayRoom r;
        if (!ops->room_at(nullptr, i, &r) || strcmp(r.name, room) != 0) continue;
        // A join the server has not answered yet is asked again at every
        // pass: the line is printed once per room.
        static char last_joined[sizeof r.id];
        if (ops->join_room(nullptr, r.id, "", bind) == 0 && strcmp(last_joined, r.id) != 0) {
            snprintf(last_joined, sizeof last_joined, "%s", r.id);
            char id[sizeof r.id];
            // Only the printed copy is converted; joining and comparing use the id as received.
            qnet_log_text(id, sizeof id, r.id);
            fprintf(stderr, "[lobby-selftest] guest joined %s\n", id);
        }
        return;
    }
}

// Returns 0 with out filled, -1 without a provider or mode, a set-up code from the first round,
// -10 on timeout, -11 when the launch cannot be filled, and -12 when its record is not valid or
// out is null.
int nes_lobby_selftest(int round, NesNetplayConfig* out) {
    int mode = nes_lobby_selftest_mode();
    const VintrelNetplayOps* ops = vintrel_netplay_provider();
    if (!ops || mode == 0) return -1;
    bool host = mode == 1;
    const char* who = host ? "host" : "guest";
    uint64_t deadline = qnet_now_ms() + SELFTEST_LIMIT_MS;
    const char* room = env_or("NES_LOBBY_SELFTEST_LOBBY", "nes-selftest");
    bool lan = env_set("NES_LOBBY_SELFTEST_LAN");
    bool spectate = env_set("NES_LOBBY_SELFTEST_SPECTATE");
    int seats = env_int("NES_LOBBY_SELFTEST_SEATS", 2);
    int expect_spectators = env_int("NES_LOBBY_SELFTEST_EXPECT_SPECTATORS", 0);
    if (round <= 1) {
        ops->set_player_name(nullptr, env_or("NES_LOBBY_SELFTEST_NAME", host ? "HostTest" : "GuestTest"));
        int rc = lan ? lan_setup(ops, host, room, deadline) : online_setup(ops, host, room, deadline);
        if (rc != 0) return rc;
    }
    // These belong to one call, so every round sends ready and settles anew.
    bool ready_sent = false, started = false, settled = false;
    uint64_t next_find = 0, next_move = 0;
    next_status_ms = 0;
    while (qnet_now_ms() < deadline) {
        ops->pump(nullptr);
        uint64_t now = qnet_now_ms();
        int in_room = ops->in_room(nullptr);
        // Only an online guest searches, at most every 400 ms; on LAN the join was already made
        // during set-up.
        if (!host && !in_room && !lan && now >= next_find) {
            next_find = now + 400;
            guest_find_room(ops, room);
        }
        int members = ops->member_count(nullptr);
        int players = seated_players(ops, lan);
        // No spectators are counted on LAN, so an expected number above 0 would hold the host's
        // start back there.
        int spectators = lan ? 0 : nes_lobby_count_members(1);
        if (in_room) {
            // A spectator repeats its seat request every 500 ms until the provider confirms the
            // role, and never sends ready. A guest that plays is ready as soon as it is in the
            // room, but the host waits for all seats to fill.
            if (spectate && !ops->is_spectator(nullptr)) {
                if (now >= next_move) {
                    next_move = now + 500;
                    qnet_lobby_seat_move(qnet_lobby_spectator_slot(0));
                }
            } else if (!spectate && !ready_sent && (!host || players >= seats)) {
                // Stays false when the call fails, so the next pass asks again.
                ready_sent = ops->set_ready(nullptr, 1) == 0;
            }
        }
        if (host && ready_sent && !started && players >= seats && spectators >= expect_spectators &&
            ops->can_start(nullptr)) {
            if (!settled) {
                // Set before the wait, so a start that fails is tried again without a second
                // delay. A settle time of 250 ms gives 25 pumps of 10 ms each, which keep the room
                // served meanwhile.
                settled = true;
                int settle = nes_lobby_selftest_settle_ms();
                for (int waited = 0; waited < settle; waited += 10) {
                    ops->pump(nullptr);
                    qnet_sleep_us(10000);
                }
            }
            int rc = ops->start_match(nullptr, nullptr);
            started = rc == 0;
            fprintf(stderr, "[lobby-selftest] host round=%d start=%d members=%d\n", round, started ? 1 : 0, members);
        }
        if (now >= next_status_ms) {
            // The zero set before the loop makes the first pass print at once; after that a line
            // comes about every 2 seconds.
            next_status_ms = now + 2000;
            char error[256];
            last_error_text(ops, error, sizeof error);
            fprintf(stderr,
                    "[lobby-selftest] %s round=%d in_lobby=%d members=%d players=%d spectators=%d local_ready=%d "
                    "all_ready=%d ready_sent=%d last_error=%s\n",
                    who, round, in_room, members, players, spectators, ops->is_ready(nullptr),
                    ops->can_start(nullptr), ready_sent ? 1 : 0, error);
        }
        if (ops->poll_launch(nullptr)) {
            VintrelNetplayLaunch l{};
            int filled = ops->check_launch(nullptr, &l);
            char bind_text[sizeof l.bind], peer_text[sizeof l.peer];
            qnet_log_text(bind_text, sizeof bind_text, l.bind);
            qnet_log_text(peer_text, sizeof peer_text, l.peer);
            fprintf(stderr,
                    "[lobby-selftest] %s round=%d fill_launch=%d slot=%d players=%d session=%u relay=%d bind=%s "
                    "peer=%s\n",
                    who, round, filled, l.local_slot, l.players, static_cast<unsigned>(l.session_id), l.relayed,
                    bind_text, peer_text);
            if (!filled) {
                // The launch is cleared on failure as well as on success, so that the next round
                // does not pick up the same one. The fields used below are read from the local
                // copy.
                ops->clear_launch(nullptr);
                return -11;
            }
            ops->clear_launch(nullptr);
            if (!l.valid || !out) return -12;
            nes_lobby_record_to_config(&l, out);
            return 0;
        }
        qnet_sleep_us(10000);
    }
    fprintf(stderr, "[lobby-selftest] round=%d TIMED OUT waiting for a launch\n", round);
    return -10;
}

void nes_lobby_selftest_report(int round) {
    const VintrelNetplayOps* ops = vintrel_netplay_provider();
    if (!ops) return;
    // About 200 ms of pumping lets the room's state catch up after the match before it is printed.
    for (int i = 0; i < 20; ++i) {
        ops->pump(nullptr);
        qnet_sleep_us(10000);
    }
    char error[256];
    last_error_text(ops, error, sizeof error);
    fprintf(stderr,
            "[lobby-selftest] %s after match %d back in the room: in_lobby=%d is_host=%d members=%d "
            "last_error=\"%s\"\n",
            nes_lobby_selftest_mode() == 1 ? "host" : "guest", round, ops->in_room(nullptr), ops->is_host(nullptr),
            ops->member_count(nullptr), error);
}
