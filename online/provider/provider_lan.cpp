// Rooms of every kind: create, join and leave; the LAN room's objects,
// its end, the room refresh and snapshot, and the LAN pump duties (beacon,
// host datagrams, pings, chat and swap messages).
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include "online/chat_filter.h"
#include "online/lan/lan_registry.h"
#include "online/lobby/lobby.h"
#include "online/name_lookup.h"
#include "online/provider/provider_state.h"

// [SECTION] Ending the LAN room and leaving rooms

static VintrelProviderState* P() { return vintrel_netplay_state(); }

static const char* own_name() {
    const char* n = qnet_lobby_display_name();
    return n ? n : "";
}

static void clear_chat_and_swap(VintrelProviderState* p) {
    p->chat_head = p->chat_count = 0;
    p->swap_pending = 0;
    p->swap_result = 0;
}

int vintrel_netplay_lan_publish() {
    vintrel_netplay_list_changed();
    return qnet_lan_registry_publish(vintrel_netplay_registry_path(), &P()->room) == 0 ? 1 : 0;
}

// Forgets a join still waiting for its host.
static void drop_pending_join(VintrelProviderState* p) {
    qnet_lan_close(&p->joining);
    p->join_target[0] = 0;
}

void vintrel_netplay_lan_destroy() {
    VintrelProviderState* p = P();
    p->guest_tended_ms = 0;
    drop_pending_join(p);
    qnet_lan_close(&p->host);
    qnet_lan_close(&p->guest);
    qnet_lan_close(&p->sender);
}

static void clear_room_kind(VintrelProviderState* p) {
    p->lan_host = p->lan_joined = p->lan_linked = 0;
    vintrel_netplay_list_changed();
}

static void clear_rejoin(VintrelProviderState* p) {
    p->rejoining = p->relisten_pending = 0;
    p->rejoin_target[0] = 0;
}

void vintrel_netplay_lan_end() {
    VintrelProviderState* p = P();
    if (p->lan_linked && p->guest) qnet_lan_guest_leave(p->guest);
    vintrel_netplay_lan_destroy();
    memset(&p->last_beacon, 0, sizeof(p->last_beacon));
    p->round_trip = -1;
    clear_chat_and_swap(p);
    p->lan_joined = p->lan_linked = 0;
    clear_rejoin(p);
    memset(&p->room, 0, sizeof(p->room));
    p->launch_pending = 0;
    vintrel_netplay_list_changed();
}

void vintrel_netplay_leave() {
    VintrelProviderState* p = P();
    if (p->lan_host) {
        qnet_lan_host_close_room(p->host);
        vintrel_netplay_lan_destroy();
        qnet_lan_registry_clear(vintrel_netplay_registry_path(), 1);
        snprintf(p->closed_endpoint, sizeof(p->closed_endpoint), "%s", p->room.endpoint);
        p->closed_until_ms = qnet_now_ms() + QNET_LAN_BEACON_LIVE_MS;
    } else if (p->lan_joined && p->lan_linked) {
        qnet_lan_guest_leave(p->guest);
        vintrel_netplay_lan_destroy();
    } else if (p->lan_joined) {
        qnet_lan_registry_clear(vintrel_netplay_registry_path(), 0);
    }
    drop_pending_join(p);
    clear_room_kind(p);
    clear_rejoin(p);
    clear_chat_and_swap(p);
    memset(&p->room, 0, sizeof(p->room));
    memset(&p->last_beacon, 0, sizeof(p->last_beacon));
    p->launch_pending = 0;
    qnet_lobby_leave();
}

void vintrel_netplay_leave_room(void*) { vintrel_netplay_leave(); }

// [SECTION] Creating rooms

// The port text of an endpoint ("7777" when it has none).
static const char* endpoint_port(const char* endpoint) {
    const char* colon = strrchr(endpoint, ':');
    return colon && colon[1] ? colon + 1 : "7777";
}

// 0 created; -4 when the room's port cannot be bound (nothing is published
// then: a guest's request would reach whatever holds the port); -1 otherwise.
static int lan_create(const char* name, const char* bind, const char* password) {
    VintrelProviderState* p = P();
    memset(&p->room, 0, sizeof(p->room));
    vintrel_netplay_lan_destroy();
    memset(&p->last_beacon, 0, sizeof(p->last_beacon));
    clear_chat_and_swap(p);
    QnetLanRoom* r = &p->room;
    const char* room_name = name && *name ? name
                            : p->config.room_name && *p->config.room_name ? p->config.room_name
                                                                          : "LAN Lobby";
    snprintf(r->room_name, sizeof(r->room_name), "%s", room_name);
    snprintf(r->game, sizeof(r->game), "%s", vintrel_netplay_game());
    snprintf(r->version, sizeof(r->version), "%s", vintrel_netplay_version());
    QnetLocalAddress preferred[1];
    if (bind && strncmp(bind, "0.0.0.0:", 8) == 0 && qnet_local_address(preferred, 1) > 0)
        snprintf(r->endpoint, sizeof(r->endpoint), "%s:%s", preferred[0].address, bind + 8);
    else
        snprintf(r->endpoint, sizeof(r->endpoint), "%s", bind && *bind ? bind : "127.0.0.1:7777");
    snprintf(r->host_name, sizeof(r->host_name), "%s", own_name()[0] ? own_name() : "Host");
    snprintf(r->password, sizeof(r->password), "%s", password ? password : "");
    r->session_variant = p->pref_variant;
    r->host_slot = 0;
    r->input_delay = vintrel_netplay_clamp_delay(p->pref_delay);
    char listen[80];
    snprintf(listen, sizeof(listen), "0.0.0.0:%s", endpoint_port(r->endpoint));
    if (qnet_lan_direct_listen(&p->host, listen) != 0) {
        fprintf(stderr, "vintrel_netplay: Direct IP listen failed on %s; the room is not created\n", listen);
        memset(&p->room, 0, sizeof(p->room));
        clear_room_kind(p);
        return -4;
    }
    if (!vintrel_netplay_lan_publish()) {
        vintrel_netplay_lan_destroy();
        memset(&p->room, 0, sizeof(p->room));
        clear_room_kind(p);
        return -1;
    }
    p->lan_host = 1;
    p->lan_joined = p->lan_linked = 0;
    clear_rejoin(p);
    p->round_trip = -1;
    p->last_start_id = 0;
    p->launch_pending = 0;
    p->closed_endpoint[0] = 0;
    snprintf(p->room_address, sizeof(p->room_address), "%s", r->endpoint);
    return 0;
}

int vintrel_netplay_create_room(void*, const char* name, char* bind, const char* password, void* caps_arg, int lan,
                                int seats) {
    VintrelProviderState* p = P();
    QnetMatchCaps caps;
    vintrel_netplay_build_caps(&caps, caps_arg);
    int requested = seats < 2 ? 2 : vintrel_netplay_seat_limit(seats);
    if (!bind) return -1;
    if (!bind[0]) snprintf(bind, 64, "%s", lan ? "127.0.0.1:7777" : "0.0.0.0:7777");
    if (lan) {
        const int rc = lan_create(name, bind, password);
        if (rc == 0 && seats > 2) {
            fprintf(stderr,
                    "netplay: LAN / Direct IP rooms are TWO seats in this build (vintrel-net lan_lobby / lan_direct "
                    "carry one joiner); asked for %d, creating a two-seat room. Host online for more players.\n",
                    seats);
            vintrel_netplay_set_error("lan_two_seats_only");
        }
        return rc;
    }
    vintrel_netplay_lan_destroy();
    qnet_lan_registry_clear(vintrel_netplay_registry_path(), 1);
    clear_room_kind(p);
    clear_rejoin(p);
    p->launch_pending = 0;
    p->last_seats = requested;
    const char* room_name = name && *name ? name
                            : p->config.room_name && *p->config.room_name ? p->config.room_name
                                                                          : "Netplay Lobby";
    return qnet_lobby_create(room_name, vintrel_netplay_game(), vintrel_netplay_version(), password ? password : "",
                             bind, &caps, requested);
}

// [SECTION] Joining rooms: the registry and the direct join

static int registry_join(const char* target) {
    VintrelProviderState* p = P();
    QnetLanRoom room;
    if (qnet_lan_registry_read(vintrel_netplay_registry_path(), vintrel_netplay_game(), vintrel_netplay_version(),
                               &room) == 0 &&
        !qnet_lan_registry_host_present(&room))
        return -3;
    const char* name = own_name()[0] ? own_name() : "Player";
    int rc = qnet_lan_registry_join(vintrel_netplay_registry_path(), vintrel_netplay_game(), vintrel_netplay_version(),
                                    p->lan_password, name, &room);
    if (rc == -3) return -2;
    if (rc == -1) return -3;
    if (rc != 0) return -1;
    p->room = room;
    p->lan_joined = 1;
    snprintf(p->room_address, sizeof(p->room_address), "%s", room.endpoint);
    snprintf(p->rejoin_target, sizeof(p->rejoin_target), "%s", target[0] ? target : room.endpoint);
    return 0;
}

// The address text to dial for target: at once for an address, after a
// lookup off this thread for a name. 1 while the name is looked up; 0 with
// the text in out; -1 when it does not resolve.
static int dial_text(const char* target, char* out, size_t capacity) {
    char host[64];
    uint16_t port = 0;
    if (qnet_parse_hostport(target, host, sizeof(host), &port) != 0 || port == 0) {
        snprintf(out, capacity, "%s", target);  // refused by the join itself
        return 0;
    }
    QnetEndpoint ep{};
    const int looked = qnet_resolve_ipv4_async(host, port, &ep);
    if (looked != 0) return looked;
    char address[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &ep.sin_addr, address, sizeof(address))) return -1;
    snprintf(out, capacity, "%s:%u", address, port);
    return 0;
}

// One step of the pending direct join: the request goes out on the first
// step after the lookup, later steps read the host's answer. The waiting
// answer until the host answered or VINTREL_JOIN_WAIT_MS passed, then
// join_room's result (a silent host falls back to the registry's room).
static int direct_join_step() {
    VintrelProviderState* p = P();
    char target[64];
    snprintf(target, sizeof(target), "%s", p->join_target);
    int rc = 0;
    if (!p->joining) {
        char dial[64];
        rc = dial_text(target, dial, sizeof(dial));
        if (rc == 1) return VINTREL_JOIN_WAITING;
        if (rc == 0)
            rc = qnet_lan_direct_join(dial, vintrel_netplay_game(), vintrel_netplay_version(), p->lan_password,
                                      own_name()[0] ? own_name() : "Player", p->lan_bind, &p->joining);
        p->join_started_ms = qnet_now_ms();
    }
    QnetLanRoom room;
    memset(&room, 0, sizeof(room));
    if (rc == 0) {
        rc = qnet_lan_guest_poll_join(p->joining, &room);
        if (rc == 1) {
            if (qnet_now_ms() - p->join_started_ms < static_cast<uint64_t>(VINTREL_JOIN_WAIT_MS))
                return VINTREL_JOIN_WAITING;
            rc = -6;  // the host did not answer in time
        }
    }
    if (rc == 0) {
        p->guest = p->joining;
        p->joining = nullptr;
        p->join_target[0] = 0;
        p->room = room;
        p->lan_joined = p->lan_linked = 1;
        p->round_trip = -1;
        snprintf(p->rejoin_target, sizeof(p->rejoin_target), "%s", target);
        snprintf(p->room_address, sizeof(p->room_address), "%s", target);
        return 0;
    }
    drop_pending_join(p);
    if (rc == -3) return -2;
    // A host of another game or build, or one whose match started, has
    // answered: that is the answer. "full" may come from another program on
    // the port, so the registry's room is still tried then.
    if (rc == -4 || rc == -5) return -1;
    return registry_join(target);
}

int vintrel_netplay_join_room(void*, const char* room_id, const char* password, const char* bind) {
    VintrelProviderState* p = P();
    p->launch_pending = 0;
    if (!room_id || strncmp(room_id, "lan:", 4) != 0) {
        drop_pending_join(p);
        clear_room_kind(p);
        return qnet_lobby_join(room_id, password ? password : "", bind);
    }
    const char* target = room_id + 4;
    if (strlen(target) >= sizeof(p->join_target)) return -1;  // no address is that long
    // Asked again for the join that waits: its next step.
    if (p->join_target[0] && strcmp(p->join_target, target) == 0) return direct_join_step();
    vintrel_netplay_lan_destroy();
    clear_room_kind(p);
    clear_rejoin(p);
    clear_chat_and_swap(p);
    memset(&p->room, 0, sizeof(p->room));
    snprintf(p->lan_password, sizeof(p->lan_password), "%s", password ? password : "");
    snprintf(p->lan_bind, sizeof(p->lan_bind), "%s", bind ? bind : "");
    snprintf(p->join_target, sizeof(p->join_target), "%s", target);
    return direct_join_step();
}

// [SECTION] Room refresh and snapshot

// A registry guest is still seated when the file names it (or it has no name).
static bool registry_guest_seated() {
    QnetLanRoom r;
    if (qnet_lan_registry_read(vintrel_netplay_registry_path(), vintrel_netplay_game(), vintrel_netplay_version(),
                               &r) != 0)
        return false;
    if (!r.guest_name[0]) return false;
    return !own_name()[0] || strcmp(r.guest_name, own_name()) == 0;
}

int vintrel_netplay_guest_reads() {
    VintrelProviderState* p = P();
    // Everything waiting is read, so the host's datagrams are not left
    // behind a flood in a full buffer; the budget bounds the frame.
    const auto end = std::chrono::steady_clock::now() + QNET_LAN_READ_BUDGET;
    while (p->guest && qnet_udp_wait_readable(p->guest->socket, 0) == 1) {
        int rtt = -1;
        int rc = qnet_lan_guest_receive(p->guest, &p->room, &rtt);
        if (rc == 1) {
            p->saw_start = 1;
            vintrel_netplay_lan_launch(&p->room);
            return 1;
        }
        if (rc == 2 || rc == 4) {
            vintrel_netplay_set_error(rc == 2 ? "lan_room_closed" : "lan_kicked");
            vintrel_netplay_lan_end();
            return 1;
        }
        if (rc == 3) p->round_trip = rtt;
        if (rc < 0 || std::chrono::steady_clock::now() >= end) break;
    }
    return 0;
}

// A linked guest that did not tend its seat (this process was stopped or
// suspended) for as long as the host waits before freeing a seat has lost
// it, whatever the datagrams queued meanwhile say: its own clock tells. It
// leaves the room saying so; the player may join again.
static bool guest_was_silent(VintrelProviderState* p) {
    const uint64_t now = qnet_now_ms();
    const uint64_t last = p->guest_tended_ms;
    p->guest_tended_ms = now;
    if (!last || now - last < VINTREL_PEER_SILENT_MS) return false;
    fprintf(stderr, "vintrel_netplay: LAN room: this computer did not answer for %llu ms -- the host has freed its "
                    "seat, leaving the room\n",
            static_cast<unsigned long long>(now - last));
    vintrel_netplay_set_error("lan_self_silent");
    vintrel_netplay_lan_end();
    return true;
}

void vintrel_netplay_room_refresh() {
    VintrelProviderState* p = P();
    vintrel_netplay_relisten_step();
    vintrel_netplay_rejoin_poll();
    if (p->lan_joined && p->lan_linked && p->guest && !p->rejoining && !p->launch_pending) {
        if (guest_was_silent(p)) return;
        char endpoint[sizeof p->room.endpoint];
        memcpy(endpoint, p->room.endpoint, sizeof endpoint);
        if (vintrel_netplay_guest_reads()) {
            // A room its host closed is not listed from its last beacons.
            if (strcmp(p->error, "lan_room_closed") == 0) {
                snprintf(p->closed_endpoint, sizeof(p->closed_endpoint), "%s", endpoint);
                p->closed_until_ms = qnet_now_ms() + QNET_LAN_BEACON_LIVE_MS;
            }
            return;
        }
        if (qnet_lan_guest_host_silent(p->guest, VINTREL_PEER_SILENT_MS)) {
            fprintf(stderr, "vintrel_netplay: LAN room: the host stopped answering for %llu ms -- leaving the room\n",
                    static_cast<unsigned long long>(VINTREL_PEER_SILENT_MS));
            vintrel_netplay_set_error("lan_host_gone");
            vintrel_netplay_lan_end();
        }
    } else {
        p->guest_tended_ms = 0;  // not tending a seat: no gap to measure
        if (p->lan_joined && !p->lan_linked && !registry_guest_seated()) vintrel_netplay_lan_end();
    }
}

int vintrel_netplay_room_snapshot(QnetLanRoom* out) {
    VintrelProviderState* p = P();
    if (!p->lan_host && !p->lan_joined) return 0;
    if (p->lan_host || p->lan_linked) {
        *out = p->room;
        return 1;
    }
    if (qnet_lan_registry_read(vintrel_netplay_registry_path(), vintrel_netplay_game(), vintrel_netplay_version(),
                               out) != 0)
        *out = p->room;
    return 1;
}

// [SECTION] LAN pump duties: the beacon, host and guest datagrams, chat and swaps

static void announce() {
    VintrelProviderState* p = P();
    if (!p->sender && qnet_lan_beacon_open_sender(&p->sender, QNET_LAN_BEACON_PORT) != 0) {
        if (!p->warned_sender++)
            fprintf(stderr,
                    "vintrel_netplay: LAN discovery beacon could not open a UDP socket; other machines will not list "
                    "this room (Join Direct still works)\n");
        return;
    }
    const QnetLanRoom* r = &p->room;
    QnetLanBeacon b{};
    snprintf(b.room_id, sizeof(b.room_id), "lan:%.35s", r->endpoint);
    snprintf(b.endpoint, sizeof(b.endpoint), "%s", r->endpoint);
    snprintf(b.game, sizeof(b.game), "%s", r->game);
    snprintf(b.version, sizeof(b.version), "%s", r->version);
    snprintf(b.room_name, sizeof(b.room_name), "%.63s", r->room_name);
    b.has_password = r->password[0] ? 1 : 0;
    b.players = r->guest_name[0] ? 2 : 1;
    b.max_players = 2;
    b.started = r->started ? 1 : 0;
    if (memcmp(&b, &p->last_beacon, sizeof(b)) != 0) {
        p->last_beacon = b;
        if (qnet_lan_beacon_set(p->sender, &b) != 0) {
            if (!p->warned_private++)
                fprintf(stderr,
                        "vintrel_netplay: LAN room endpoint %s is not a private IPv4 address; not announcing it to "
                        "the LAN\n",
                        r->endpoint);
            return;
        }
        fprintf(stderr, "vintrel_netplay: announcing LAN room %s on UDP %d\n", r->endpoint, QNET_LAN_BEACON_PORT);
    }
    // One line per stretch of failures; the beacon keeps its pace.
    if (qnet_lan_beacon_send(p->sender) != 0) {
        if (!p->beacon_failing)
            fprintf(stderr,
                    "vintrel_netplay: the LAN room beacon cannot be sent on any network (%s); guests will not list "
                    "the room, Join Direct still works\n",
                    strerror(p->sender->last_error));
        p->beacon_failing = 1;
    } else if (p->sender->last_error == 0) {
        p->beacon_failing = 0;
    }
}

void vintrel_netplay_lan_host_duties() {
    VintrelProviderState* p = P();
    if (!p->lan_host || !p->host) return;
    if (p->room.endpoint[0]) announce();
    int rtt = -1;
    if (qnet_lan_host_receive(p->host, &p->room, &rtt)) {
        qnet_lan_host_send_room(p->host, &p->room);
        vintrel_netplay_lan_publish();
    }
    if (rtt >= 0) p->round_trip = rtt;
    vintrel_netplay_drop_silent_guest(VINTREL_PEER_SILENT_MS);
    const uint64_t now = qnet_now_ms();
    if (now >= p->host_ping_due_ms) {
        qnet_lan_host_ping(p->host);
        p->host_ping_due_ms = now + VINTREL_PING_MS;
    }
}

int vintrel_netplay_drop_silent_guest(uint64_t limit_ms) {
    VintrelProviderState* p = P();
    if (!p->lan_host || !qnet_lan_host_drop_silent(p->host, &p->room, limit_ms)) return 0;
    fprintf(stderr, "vintrel_netplay: LAN room: the guest stopped answering for %llu ms -- its seat is free again\n",
            static_cast<unsigned long long>(limit_ms));
    p->round_trip = -1;
    vintrel_netplay_set_error("lan_guest_gone");
    vintrel_netplay_lan_publish();
    return 1;
}

void vintrel_netplay_lan_guest_duties() {
    VintrelProviderState* p = P();
    if (!p->lan_linked || !p->guest || p->rejoining) return;
    const uint64_t now = qnet_now_ms();
    if (now >= p->guest_ping_due_ms) {
        qnet_lan_guest_ping(p->guest);
        p->guest_ping_due_ms = now + VINTREL_PING_MS;
    }
}

static void ring_push(const QnetLanChat* e) {
    VintrelProviderState* p = P();
    if (!e->text[0]) return;
    int slot = (p->chat_head + p->chat_count) % VINTREL_LAN_CHAT_LINES;
    if (p->chat_count == VINTREL_LAN_CHAT_LINES) {
        slot = p->chat_head;
        p->chat_head = (p->chat_head + 1) % VINTREL_LAN_CHAT_LINES;
    } else {
        ++p->chat_count;
    }
    QnetLobbyChat* line = &p->chat[slot];
    memset(line, 0, sizeof(*line));
    snprintf(line->from_player_id, sizeof(line->from_player_id), "%.39s", e->name);
    snprintf(line->from, sizeof(line->from), "%s", e->seat_name);
    qnet_chat_filter_copy(e->text, line->text, sizeof(line->text));
    line->is_self = e->seat_name[0] && own_name()[0] && strcmp(e->seat_name, own_name()) == 0 ? 1 : 0;
    if (p->chat_serial < 1) p->chat_serial = 1;
    line->serial = p->chat_serial++;
}

void vintrel_netplay_lan_messages() {
    VintrelProviderState* p = P();
    QnetLanChat e;
    for (int i = 0; p->host && i < QNET_LAN_CHAT_RING && qnet_lan_host_chat_pop(p->host, &e); ++i) ring_push(&e);
    for (int i = 0; p->guest && p->lan_linked && i < QNET_LAN_CHAT_RING && qnet_lan_guest_chat_pop(p->guest, &e); ++i)
        ring_push(&e);
    if (p->lan_host && qnet_lan_host_swap_requested(p->host)) p->swap_pending = 1;
    int accepted = 0;
    if (p->lan_linked && qnet_lan_guest_swap_result(p->guest, &accepted)) p->swap_result = accepted ? 2 : -1;
}
