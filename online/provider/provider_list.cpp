// The merged room list (server rows, the registry row, filtered LAN beacon
// rows), its debug line, online players, local addresses and the public
// address (looked up once, off the main thread, then cached).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include "online/lan/lan_registry.h"
#include "online/lobby/lobby.h"
#include "online/provider/provider_state.h"
#include "online/nat/stun.h"

// Handed to the STUN query as its timeout, in milliseconds. The query runs on the worker thread,
// so a larger value keeps "Detecting..." on screen longer but does not hold up the caller.
constexpr int PUBLIC_ADDRESS_TIMEOUT_MS = 900;

void vintrel_netplay_refresh_rooms(void*) { qnet_lobby_refresh(); }

// Scope 1 leaves out the server rows, 2 leaves out the LAN part, and other values show both. The
// list is only marked stale here; the next reader rebuilds it.
int vintrel_netplay_set_room_scope(void*, int scope) {
    vintrel_netplay_state()->scope = scope;
    vintrel_netplay_list_changed();
    return 0;
}

// The "lan:" prefix is part of the contract: build_lan_parts skips exactly those four characters
// to get the endpoint back, so changing the prefix means changing that offset too.
static void lan_row(const QnetLanRoom* room, VintrelNetplayRoom* out) {
    memset(out, 0, sizeof(*out));
    snprintf(out->id, sizeof(out->id), "lan:%.35s", room->endpoint);
    snprintf(out->name, sizeof(out->name), "LAN - %.57s", room->room_name[0] ? room->room_name : "Lobby");
    snprintf(out->game, sizeof(out->game), "%s", room->game);
    snprintf(out->version, sizeof(out->version), "%s", room->version);
    out->seats = 2;
    // This kind of room holds the host and one guest, so a stored guest name is what makes the
    // count 2.
    out->players = room->guest_name[0] ? 2 : 1;
    out->password = room->password[0] ? 1 : 0;
}

// Returns 1 when there is a row. While hosting, the room in memory is used and the registry is not
// read; otherwise the read must succeed and its host must be present. A null out just asks whether
// a row exists.
int vintrel_netplay_registry_row(VintrelNetplayRoom* out) {
    VintrelProviderState* p = vintrel_netplay_state();
    QnetLanRoom room;
    if (p->lan_host) {
        room = p->room;
    } else if (qnet_lan_registry_read(vintrel_netplay_registry_path(), vintrel_netplay_game(),
                                      vintrel_netplay_version(), &room) != 0 ||
               !qnet_lan_registry_host_present(&room)) {
        return 0;
    }
    if (out) lan_row(&room, out);
    return 1;
}

// The beacon passes every filter, in their order.
static bool beacon_listed(const QnetLanBeacon* b, bool strict, const char* registry_endpoint) {
    const VintrelProviderState* p = vintrel_netplay_state();
    if (strcmp(b->game, vintrel_netplay_game()) != 0) return false;
    // Even in strict mode a beacon that states no version is let through; just a stated, different
    // version is dropped.
    if (strict && b->version[0] && strcmp(b->version, vintrel_netplay_version()) != 0) return false;
    if (b->started) return false;
    // The host's own room is already the registry row, so its beacon would list it a second time.
    if (p->lan_host && strcmp(b->endpoint, p->room.endpoint) == 0) return false;
    // Hides the endpoint held in closed_endpoint until closed_until_ms passes, even if its beacon
    // is still being reported.
    if (p->closed_endpoint[0] && qnet_now_ms() < p->closed_until_ms && strcmp(b->endpoint, p->closed_endpoint) == 0)
        return false;
    // The same room can be known both from the registry and from its beacon; the registry row
    // wins.
    if (registry_endpoint && strcmp(b->endpoint, registry_endpoint) == 0) return false;
    return true;
}

static void beacon_row(const QnetLanBeacon* b, VintrelNetplayRoom* out) {
    memset(out, 0, sizeof(*out));
    snprintf(out->id, sizeof(out->id), "%s", b->room_id);
    snprintf(out->name, sizeof(out->name), "LAN - %.57s", b->room_name[0] ? b->room_name : b->endpoint);
    snprintf(out->game, sizeof(out->game), "%s", b->game);
    snprintf(out->version, sizeof(out->version), "%s", b->version[0] ? b->version : vintrel_netplay_version());
    // Out-of-range counts are raised to a playable minimum: a beacon with 0 players and 0 seats is
    // shown as 1 of 2.
    out->players = b->players < 1 ? 1 : b->players;
    out->seats = b->max_players < 2 ? 2 : b->max_players;
    out->password = b->has_password ? 1 : 0;
    out->latency = -1;
}

// The environment is read on the first call and the answer kept in the state. The second variable
// counts only when the first is unset or empty. A value starting with '0' means off, so "0" is off
// and "1" is on.
static bool list_debug_on() {
    VintrelProviderState* p = vintrel_netplay_state();
    if (!p->list_debug_read) {
        p->list_debug_read = 1;
        const char* v = getenv("VINTREL_NETPLAY_LIST_DEBUG");
        if (!v || !*v) v = getenv("SNESVINTREL_LOBBY_LIST_DEBUG");
        p->list_debug = v && *v && v[0] != '0';
    }
    return p->list_debug;
}

// The LAN part of the list, built once per frame (the pump and any room or
// scope change make it stale): the registry row and the listed beacon rows.
struct ListParts {
    int server;
    int registry;
    VintrelNetplayRoom registry_row;
    int beacons;
    VintrelNetplayRoom beacon_rows[QNET_LAN_BEACON_SLOTS];
};

// Kept between calls and handed out by pointer, so a rebuild changes what an earlier pointer from
// list_parts shows.
static ListParts g_parts;

void vintrel_netplay_list_changed() { vintrel_netplay_state()->list_stale = 1; }

static void build_lan_parts(ListParts* parts) {
    VintrelProviderState* p = vintrel_netplay_state();
    parts->registry = vintrel_netplay_registry_row(&parts->registry_row);
    const char* registry_endpoint = parts->registry ? parts->registry_row.id + 4 : nullptr;
    bool strict = qnet_lobby_is_release_version() != 0;
    int live = qnet_lan_beacon_count(p->listener);
    parts->beacons = 0;
    for (int i = 0; i < live; ++i) {
        QnetLanBeacon b;
        if (!qnet_lan_beacon_at(p->listener, i, &b)) break;
        // Rejected beacons leave no gap: if the second of three is dropped, rows 0 and 1 hold the
        // first and third.
        if (beacon_listed(&b, strict, registry_endpoint)) beacon_row(&b, &parts->beacon_rows[parts->beacons++]);
    }
}

static const ListParts* list_parts() {
    VintrelProviderState* p = vintrel_netplay_state();
    ListParts* parts = &g_parts;
    // The scope is compared as well as the flag, so a changed scope forces a rebuild even if
    // nobody marked the list stale.
    if (p->list_stale || p->list_scope_built != p->scope) {
        p->list_stale = 0;
        p->list_scope_built = p->scope;
        // Cleared before the scope test, so that scope 2 ends up with no LAN rows instead of the
        // previous ones.
        parts->registry = parts->beacons = 0;
        if (p->scope != 2) build_lan_parts(parts);
    }
    // Unlike the LAN part, the server count is asked for on each call and is not cached.
    parts->server = p->scope == 1 ? 0 : qnet_lobby_room_count();
    if (list_debug_on()) {
        int now[4] = {p->scope, parts->server, parts->registry, parts->beacons};
        // Prints only when one of the four numbers changed. The separate flag lets the first line
        // out even if the numbers equal what list_last starts with.
        if (!p->list_debug_printed || memcmp(now, p->list_last, sizeof(now)) != 0) {
            p->list_debug_printed = 1;
            memcpy(p->list_last, now, sizeof(now));
            fprintf(stderr,
                    "[lobby-list] scope=%s server_rows=%d local_registry=%d lan_beacons=%d version=\"%s\" strict=%d\n",
                    p->scope == 1 ? "LAN" : p->scope == 2 ? "ONLINE" : "ANY", parts->server, parts->registry,
                    parts->beacons, vintrel_netplay_version(), qnet_lobby_is_release_version());
        }
    }
    return parts;
}

int vintrel_netplay_list_rooms(void*) {
    const ListParts* parts = list_parts();
    return parts->server + parts->registry + parts->beacons;
}

// Rows are numbered server, registry, beacons, the same parts that vintrel_netplay_list_rooms adds
// up. With 3 server rows, a registry row and 2 beacons, index 3 is the registry row; index 5
// becomes 2, then 1, the second beacon.
int vintrel_netplay_room_at(void*, int index, VintrelNetplayRoom* out) {
    if (!out || index < 0) return 0;
    const ListParts* parts = list_parts();
    if (index < parts->server) {
        QnetLobbyRoom r;
        if (!qnet_lobby_room_at(index, &r)) return 0;
        memset(out, 0, sizeof(*out));
        snprintf(out->id, sizeof(out->id), "%s", r.lobby_id);
        snprintf(out->name, sizeof(out->name), "%s", r.name);
        snprintf(out->game, sizeof(out->game), "%s", r.game_name);
        snprintf(out->version, sizeof(out->version), "%s", r.game_version);
        out->players = r.player_count;
        out->seats = r.max_slots;
        out->password = r.has_password;
        snprintf(out->host_country, sizeof(out->host_country), "%s", r.host_country);
        out->allow_spectators = r.allow_spectators;
        out->max_spectators = r.max_spectators;
        out->spectator_count = r.spectator_count;
        return 1;
    }
    index -= parts->server;
    if (parts->registry) {
        if (index == 0) {
            *out = parts->registry_row;
            return 1;
        }
        --index;
    }
    if (index >= parts->beacons) return 0;
    *out = parts->beacon_rows[index];
    return 1;
}

int vintrel_netplay_online_player_count(void*) { return qnet_lobby_is_connected() ? qnet_lobby_player_count() : 0; }

int vintrel_netplay_online_player_at(void*, int index, VintrelNetplayOnlinePlayer* out) {
    QnetLobbyPlayer pl;
    if (!out || !qnet_lobby_player_at(index, &pl)) return 0;
    memset(out, 0, sizeof(*out));
    snprintf(out->display_name, sizeof(out->display_name), "%s", pl.display_name);
    snprintf(out->account, sizeof(out->account), "%s", pl.account);
    snprintf(out->country, sizeof(out->country), "%s", pl.country);
    snprintf(out->room_name, sizeof(out->room_name), "%s", pl.lobby_name);
    out->in_room = pl.lobby_id[0] ? 1 : 0;
    out->hosting = pl.hosting;
    const char* me = qnet_lobby_player_id();
    // The tag is matched as a prefix of the own player id: tag "ab12" matches "ab12cd". An empty
    // tag would match any id, hence the test for it.
    out->is_me = me && me[0] && pl.tag[0] && strncmp(me, pl.tag, strlen(pl.tag)) == 0 ? 1 : 0;
    return 1;
}

static void refresh_addresses() {
    VintrelProviderState* p = vintrel_netplay_state();
    int n = qnet_local_address(p->addresses, VINTREL_LOCAL_ADDRESSES);
    p->address_count = n < 0 ? 0 : n > VINTREL_LOCAL_ADDRESSES ? VINTREL_LOCAL_ADDRESSES : n;
}

// Index 0 takes a new snapshot of the addresses and higher indexes read that same snapshot, so a
// walk has to start at 0 to see current rows.
int vintrel_netplay_local_address_at(void*, int index, VintrelNetplayAddressRow* out) {
    VintrelProviderState* p = vintrel_netplay_state();
    if (index == 0) refresh_addresses();
    if (!out || index < 0 || index >= p->address_count) return 0;
    memset(out, 0, sizeof(*out));
    snprintf(out->address, sizeof(out->address), "%s", p->addresses[index].address);
    snprintf(out->adapter, sizeof(out->adapter), "%s", p->addresses[index].name);
    return 1;
}

int vintrel_netplay_lan_address(void*, char* out, size_t capacity) {
    VintrelProviderState* p = vintrel_netplay_state();
    refresh_addresses();
    if (!out || capacity == 0 || p->address_count == 0) return 0;
    snprintf(out, capacity, "%s", p->addresses[0].address);
    return 1;
}

namespace {

// The STUN exchange (a name lookup and up to a second of waiting) runs on a
// worker thread so the page asking keeps drawing.
struct PublicLookup {
    // Guards the fields below, which the worker writes and the polling caller reads.
    std::mutex lock;
    bool done = false;
    int rc = -1;
    char address[16] = "";
};
// Null when no lookup is pending. The worker owns a second reference, so resetting this one cannot
// free the object under it.
std::shared_ptr<PublicLookup> g_public_lookup;

void public_lookup_start() {
    auto lookup = std::make_shared<PublicLookup>();
    g_public_lookup = lookup;
    QnetStunConfig config;
    qnet_stun_config_default(&config);
    config.timeout_ms = PUBLIC_ADDRESS_TIMEOUT_MS;
    std::thread([lookup, config] {
        char address[16] = "";
        // Runs before the lock is taken; holding it here would make a polling caller wait for the
        // whole exchange.
        const int rc = qnet_stun_public_ip(&config, address, sizeof(address));
        std::lock_guard<std::mutex> hold(lookup->lock);
        lookup->rc = rc;
        snprintf(lookup->address, sizeof(lookup->address), "%s", address);
        lookup->done = true;
    }).detach();
}

}  // namespace

// Meant to be polled: 2 means still detecting, 1 gives the address and 0 means failure or no
// usable buffer. A success is cached in the state.
int vintrel_netplay_public_address(void*, char* out, size_t capacity) {
    VintrelProviderState* p = vintrel_netplay_state();
    if (!out || capacity == 0) return 0;
    if (!p->public_address[0]) {
        if (!g_public_lookup) public_lookup_start();
        std::shared_ptr<PublicLookup> lookup = g_public_lookup;
        std::lock_guard<std::mutex> hold(lookup->lock);
        if (!lookup->done) {
            snprintf(out, capacity, "Detecting...");
            return 2;
        }
        // Dropped on failure too, so the next call starts a fresh lookup. The local reference
        // keeps the mutex alive until hold, declared after it, has released it.
        g_public_lookup.reset();
        if (lookup->rc != 0) {
            snprintf(out, capacity, "Unavailable");
            return 0;
        }
        snprintf(p->public_address, sizeof(p->public_address), "%s", lookup->address);
    }
    snprintf(out, capacity, "%s", p->public_address);
    return 1;
}
