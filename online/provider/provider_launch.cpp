// Launch records: the seat map, the online record checked against the
// room's caps and seat table, the LAN record built when a LAN match starts,
// poll/clear, and the way back into the room after a match (the LAN host
// listening again, the LAN guest re-joining it).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "launcher/host_desc.h"  // the return to the room marks the host descriptor
#include "online/lan/lan_registry.h"
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_caps.h"
#include "online/provider/provider_state.h"

// Turns a match start into a launch record for the caller to poll and fetch, and brings a LAN
// player back to the room afterwards. Each poll advances a pending re-listen or re-join, then
// looks for a LAN start in the guest's socket, the registry or the host's own room. A LAN record
// is stored in the shared state until cleared; an online one is rebuilt from the lobby whenever it
// is asked for. Building the LAN record closes the room's sockets but keeps the role flags, which
// reopening the room needs to choose between listening and re-joining.
static VintrelProviderState* P() { return vintrel_netplay_state(); }

// How long a guest waits for the host's answer to its re-join. The host may still be retrying its
// listen in that time, so this must stay well above RELISTEN_RETRY_MS.
constexpr uint32_t REJOIN_LIMIT_MS = 30000;
constexpr uint64_t RELISTEN_RETRY_MS = 500;

// Builds the seat table from session slots in either of two numberings. When slots are seats,
// slots {0,3} give entries[0]=0, entries[3]=3, mask 9 and count 4. Otherwise seats are packed with
// the host first: slots {3,0,5} with host 3 give entries 3,0,5, mask 7 and count 3, and the guest
// in slot 5 gets local 2. Unused entries stay -1, and so does local when the packed form does not
// find the own slot.
void vintrel_netplay_seat_map(const int* slots, int count, int host_slot, int own_slot, int is_host,
                              VintrelSeatMap* out) {
    out->local = -1;
    out->count = 0;
    out->mask = 0;
    for (int& e : out->entries) e = -1;
    int kept[8];
    int n = 0;
    for (int i = 0; i < count && n < 8; ++i) {
        int v = slots[i];
        // Slots outside 0..7 and duplicates are dropped, since a kept slot serves as an index into
        // entries and as a bit number in the mask.
        if (v < 0 || v > 7 || std::find(kept, kept + n, v) != kept + n) continue;
        kept[n++] = v;
    }
    // Sorting makes the table independent of the order in which slots were listed, so peers with
    // the same members and host get the same seats. The last element is then also the highest
    // slot, which the count below uses.
    std::sort(kept, kept + n);
    if (P()->config.slots_are_seats) {
        for (int i = 0; i < n; ++i) {
            out->entries[kept[i]] = kept[i];
            out->mask |= 1 << kept[i];
        }
        out->count = n ? kept[n - 1] + 1 : 0;
        out->local = own_slot;
    } else {
        // The host gets entry 0 even when its slot is not among the kept ones, as when it is not
        // seated as a player.
        out->entries[0] = host_slot;
        out->count = 1;
        if (is_host) out->local = 0;
        for (int i = 0; i < n; ++i) {
            if (kept[i] == host_slot) continue;
            if (kept[i] == own_slot && !is_host) out->local = out->count;
            out->entries[out->count++] = kept[i];
        }
        out->mask = (1 << out->count) - 1;
    }
    // Raised only after the mask is built, so a lone host has count 2 but mask 1: the second seat
    // exists and is empty.
    if (out->count < 2) out->count = 2;
}

// Reports the error, drops the lobby's launch and returns 0, so a check can end with "return
// refuse(...)". The line is printed once per session id; refused_once covers the first refusal,
// when last_refused_id holds no real id yet.
static int refuse(int session_id, const char* code, const char* text) {
    VintrelProviderState* p = P();
    if (!p->refused_once || p->last_refused_id != session_id)
        fprintf(stderr, "netplay: refusing to launch session %u - %s\n", static_cast<unsigned>(session_id), text);
    p->refused_once = 1;
    p->last_refused_id = session_id;
    vintrel_netplay_set_error(code);
    qnet_lobby_clear_launch();
    return 0;
}

// The text after the last colon: "host:7000" gives "7000", while "host" and "host:" give "7777".
// The result points into endpoint unless it is the default, so it must not outlive that buffer.
static const char* endpoint_port(const char* endpoint) {
    const char* colon = strrchr(endpoint, ':');
    return colon && colon[1] ? colon + 1 : "7777";
}

// Builds the pending record for host and guest alike; only the bind, the peer and the local seat
// differ between them. It leaves lan_host, lan_joined and lan_linked set, because reopen_room
// reads them after the match.
void vintrel_netplay_lan_launch(const QnetLanRoom* room) {
    VintrelProviderState* p = P();
    QnetLanRoom r = *room;
    // The start must go out before lan_destroy, which closes the host object it is sent through.
    // That close must in turn come before the match, whose bind for the host names the same port
    // the room listened on.
    if (p->lan_host && p->host) qnet_lan_host_send_start(p->host, &r);
    vintrel_netplay_lan_destroy();
    p->saw_start = 0;

    VintrelNetplayLaunch* l = &p->launch;
    memset(l, 0, sizeof(*l));
    int host_seat = r.host_slot == 1 ? 1 : 0;
    // With host_slot 1 the seats are {1,0}. In the packed numbering the host is then local 0 and
    // the guest local 1; when slots are seats, the host is local 1 and the guest local 0.
    int seats[2] = {host_seat, 1 - host_seat};
    VintrelSeatMap map;
    vintrel_netplay_seat_map(seats, 2, host_seat, p->lan_host ? host_seat : 1 - host_seat, p->lan_host, &map);
    l->valid = 1;
    l->local_slot = map.local;
    l->occupied_mask = map.mask;
    memcpy(l->seat_map, map.entries, sizeof(l->seat_map));
    l->seat_map_valid = 1;
    l->input_player = p->config.input_player;
    // A room without a start id gets session 1, so the record never carries session id 0.
    l->session_id = static_cast<int32_t>(r.start_id ? r.start_id : 1);
    l->session_variant = r.session_variant;
    // The room's delay wins if it is at least 2, then the player's preference, then 2; the cap of
    // 20 applies last. Room 0 with preference 5 gives 5, and room 25 gives 20.
    int delay = r.input_delay >= 2 ? r.input_delay : p->pref_delay >= 2 ? p->pref_delay : 2;
    l->input_delay = std::min(delay, 20);
    if (p->lan_host) {
        snprintf(l->bind, sizeof(l->bind), "0.0.0.0:%s", endpoint_port(r.endpoint));
    } else {
        // Port 0 lets the system pick a free port for the guest. The peer is the address the guest
        // joined by, with the room's advertised endpoint used only when no such address was kept.
        snprintf(l->bind, sizeof(l->bind), "0.0.0.0:0");
        snprintf(l->peer, sizeof(l->peer), "%s", p->rejoin_target[0] ? p->rejoin_target : r.endpoint);
    }
    p->launch_pending = 1;
}

// Steps 1-3 of the online check: launch info and caps, variant, mods.
static int online_fill(VintrelNetplayLaunch* out, QnetLobbyLaunch* launch, QnetMatchCaps* caps) {
    VintrelProviderState* p = P();
    // Launch info or caps that are not there yet return 0 without a refusal, so the lobby's launch
    // is kept and a later check can succeed.
    if (!qnet_lobby_get_launch(launch)) return 0;
    const QnetMatchCaps* rc = qnet_lobby_room_caps();
    if (!rc || !rc->valid) return 0;
    *caps = *rc;
    if (!vintrel_netplay_variant_allowed(caps->session_variant))
        return refuse(launch->session_id, "unsupported_session_variant",
                      "the host selected a connection type this build cannot run");
    if (!p->mods && (caps->mod_plan_count >= 1 || caps->mod_set[0]))
        return refuse(launch->session_id, "mods_unsupported", "the host requires mods and this build has no mod support");
    memset(out, 0, sizeof(*out));
    out->valid = 1;
    out->local_slot = launch->local_slot;
    out->input_player = p->config.input_player;
    out->session_id = launch->session_id;
    out->input_delay = vintrel_netplay_clamp_delay(caps->input_delay);
    out->prediction = vintrel_netplay_clamp_prediction(caps->input_prediction);
    out->rollback = caps->rollback;
    out->session_variant = caps->session_variant;
    out->force_turn = caps->force_turn;
    out->relayed = launch->relayed;
    out->spectator = launch->is_spectator;
    out->host_spectates = launch->host_spectates;
    // A launch without a usable slot count falls back to the number of seats last requested in
    // create_room.
    int seats = launch->max_slots >= 2 ? launch->max_slots : p->last_seats;
    out->seats = vintrel_netplay_seat_limit(seats);
    out->players = launch->player_count > 0 ? launch->player_count : out->seats;
    return 1;
}

// Works on a local record and copies it to out only when the checks have passed, so out is
// untouched on failure.
static int check_online(VintrelNetplayLaunch* out) {
    VintrelProviderState* p = P();
    QnetLobbyLaunch launch;
    QnetMatchCaps caps;
    VintrelNetplayLaunch r;
    if (!online_fill(&r, &launch, &caps)) return 0;
    if (r.host_spectates) {
        if (p->config.slots_are_seats)
            return refuse(r.session_id, "host_spectates_unsupported",
                          "the host is in the gallery and this engine maps session slots to seats");
        // A host in the gallery still takes part as local slot 0 and is not treated as a spectator
        // below. The extra seat makes room for it beside the players.
        if (qnet_lobby_is_host()) {
            r.local_slot = 0;
            r.spectator = 0;
        }
        r.seats += 1;
    }
    if (r.spectator) {
        r.spectator_relay_slot = qnet_lobby_spectator_relay_slot();
        if (r.spectator_relay_slot < 1) {
            fprintf(stderr,
                    "netplay: refusing to launch as a spectator - the host published no spectator relay slot "
                    "(lobby seat %d)\n",
                    launch.local_slot);
            // Returns without clearing the lobby's launch, so a relay slot published later is
            // picked up by another check.
            return 0;
        }
    }
    int slots[8];
    int n = 0;
    int host_slot = -1;
    int own_slot = r.spectator ? -1 : launch.local_slot;
    const char* host_id = qnet_lobby_host_player_id();
    const char* own_id = qnet_lobby_player_id();
    QnetLobbyMember m;
    for (int i = 0; i < qnet_lobby_member_count() && qnet_lobby_member_at(i, &m); ++i) {
        // Only seated members enter the table, but the host's and the own slot are taken from any
        // member with a matching id. The own slot found here replaces the one from the launch
        // info.
        if (!m.spectator && m.slot >= 0 && m.slot <= 7 && n < 8) slots[n++] = m.slot;
        if (host_id && host_id[0] && strcmp(m.player_id, host_id) == 0) host_slot = m.slot;
        if (own_id && own_id[0] && strcmp(m.player_id, own_id) == 0) own_slot = m.slot;
    }
    VintrelSeatMap map;
    vintrel_netplay_seat_map(slots, n, host_slot, own_slot, qnet_lobby_is_host() && own_slot >= 0 && !r.spectator,
                             &map);
    if (!r.spectator) {
        // The seat map's index replaces the lobby slot, since the two differ in the packed
        // numbering. A spectator skips this and keeps the slot from the launch info.
        r.local_slot = map.local;
        if (r.local_slot < 0)
            return refuse(r.session_id, "not_in_seat_table", "this peer is not in the start's seat table");
    }
    // When slots are seats, count reaches up to the highest taken seat, so gaps are included and
    // the larger number is kept. In the packed numbering the table itself is the player count.
    r.players = p->config.slots_are_seats ? std::max(map.count, r.players) : map.count;
    r.seats = std::max(r.seats, r.players);
    r.occupied_mask = map.mask;
    memcpy(r.seat_map, map.entries, sizeof(r.seat_map));
    r.seat_map_valid = 1;
    snprintf(r.bind, sizeof(r.bind), "%s", launch.local_bind);
    snprintf(r.peer, sizeof(r.peer), "%s", launch.peer_endpoint);
    *out = r;
    // Runs last, once out is complete. LAN records do not pass through here.
    if (p->config.on_launch) p->config.on_launch(p->config.user, &caps, out);
    return 1;
}

int vintrel_netplay_check_launch(void*, VintrelNetplayLaunch* out) {
    VintrelProviderState* p = P();
    if (!out) return 0;
    // A pending LAN record takes precedence over the lobby. It is copied, not consumed, so
    // repeated checks return it until clear_launch.
    if (p->launch_pending && p->launch.valid) {
        if (!vintrel_netplay_variant_allowed(p->launch.session_variant)) {
            vintrel_netplay_set_error("unsupported_session_variant");
            return 0;
        }
        *out = p->launch;
        out->relayed = 0;
        out->seats = out->players = 2;
        return 1;
    }
    return check_online(out);
}

// A linked guest's datagrams while no record is pending.
static void guest_receive() {
    VintrelProviderState* p = P();
    if (!(p->lan_joined && p->lan_linked && p->guest && !p->rejoining) || p->launch_pending) return;
    // A nonzero result means the record was built or the room has ended; the guest object is
    // closed in both cases.
    if (vintrel_netplay_guest_reads()) return;
    if (p->saw_start) vintrel_netplay_lan_launch(&p->room);
}

int vintrel_netplay_poll_launch(void*) {
    VintrelProviderState* p = P();
    vintrel_netplay_relisten_step();
    vintrel_netplay_rejoin_poll();
    guest_receive();
    // A guest that joined through the registry has no socket to the host, so it learns of the
    // start from the started flag in the file.
    if (p->lan_joined && !p->lan_linked && !p->launch_pending) {
        QnetLanRoom r;
        if (qnet_lan_registry_read(vintrel_netplay_registry_path(), vintrel_netplay_game(), vintrel_netplay_version(),
                                   &r) == 0 &&
            r.started) {
            p->room = r;
            vintrel_netplay_lan_launch(&p->room);
        }
    }
    if (p->lan_host && !p->launch_pending) {
        if (!p->room.started) return qnet_lobby_launch_ready() ? 1 : 0;
        vintrel_netplay_lan_launch(&p->room);
    }
    return p->launch_pending || qnet_lobby_launch_ready() ? 1 : 0;
}

// Leaves room.started alone; reopen_room resets it. A LAN host polled between the two would build
// a record again for the same start.
void vintrel_netplay_clear_launch(void*) {
    VintrelProviderState* p = P();
    p->launch_pending = 0;
    memset(&p->launch, 0, sizeof(p->launch));
    qnet_lobby_clear_launch();
}

void vintrel_netplay_relisten_step() {
    VintrelProviderState* p = P();
    if (!p->relisten_pending) return;
    // The request lapses if this player no longer hosts, is already listening or has no endpoint
    // left.
    if (!(p->lan_host && !p->host && p->room.endpoint[0])) {
        p->relisten_pending = 0;
        return;
    }
    uint64_t now = qnet_now_ms();
    if (now < p->relisten_retry_ms) return;
    char listen[80];
    snprintf(listen, sizeof(listen), "0.0.0.0:%s", endpoint_port(p->room.endpoint));
    if (qnet_lan_direct_listen(&p->host, listen) != 0) {
        // A retry time of 0 marks the first attempt, which runs at once and is the only one to log
        // a failure. Later attempts follow quietly every RELISTEN_RETRY_MS.
        if (p->relisten_retry_ms == 0)
            fprintf(stderr, "vintrel_netplay: LAN rematch: Direct IP re-listen on %s failed (port still held?) -- "
                            "retrying\n",
                    listen);
        p->relisten_retry_ms = now + RELISTEN_RETRY_MS;
        return;
    }
    p->relisten_pending = 0;
    p->relisten_retry_ms = 0;
    qnet_lan_host_send_room(p->host, &p->room);
    vintrel_netplay_lan_publish();
    fprintf(stderr, "vintrel_netplay: LAN rematch: listening on %s again; the guest's seat is open for it to re-join\n",
            listen);
}

// Needs a linked guest whose socket lan_launch closed. It only opens the socket and sends the
// request; rejoin_poll handles the answer.
void vintrel_netplay_rejoin_start() {
    VintrelProviderState* p = P();
    if (!(p->lan_joined && p->lan_linked && !p->guest && p->rejoin_target[0])) return;
    const char* shown = qnet_lobby_display_name();
    const char* name = shown && shown[0] ? shown : "Player";
    int rc = qnet_lan_direct_join(p->rejoin_target, vintrel_netplay_game(), vintrel_netplay_version(), p->lan_password,
                                  name, p->lan_bind, &p->guest);
    // The chosen local address may not be available again after the match, so a second try lets
    // the system choose the port before the room is given up.
    if (rc != 0 && p->lan_bind[0]) {
        fprintf(stderr, "vintrel_netplay: LAN rematch: bind %s unavailable (%d); re-joining from an ephemeral port\n",
                p->lan_bind, rc);
        rc = qnet_lan_direct_join(p->rejoin_target, vintrel_netplay_game(), vintrel_netplay_version(), p->lan_password,
                                  name, "", &p->guest);
    }
    if (rc != 0) {
        fprintf(stderr, "vintrel_netplay: LAN rematch: cannot open a socket to re-join %s (%d) -- leaving the room\n",
                p->rejoin_target, rc);
        vintrel_netplay_set_error("lan_rejoin_failed");
        vintrel_netplay_lan_end();
        return;
    }
    // While this is set, room_refresh and guest_duties leave the socket alone, so the host's
    // answer is left for rejoin_poll to read.
    p->rejoining = 1;
    p->rejoin_deadline_ms = qnet_now_ms() + REJOIN_LIMIT_MS;
    fprintf(stderr, "vintrel_netplay: LAN rematch: re-joining the host at %s\n", p->rejoin_target);
}

static void rejoin_leave(const char* code) {
    vintrel_netplay_set_error(code);
    vintrel_netplay_lan_end();
}

// A poll result of 1 means still waiting, 0 means seated with the host's current room, and
// anything else is a refusal. Log lines come before rejoin_leave, because lan_end clears
// rejoin_target.
void vintrel_netplay_rejoin_poll() {
    VintrelProviderState* p = P();
    if (!p->rejoining) return;
    if (!p->guest) {
        p->rejoining = 0;
        return;
    }
    QnetLanRoom room;
    int rc = qnet_lan_guest_poll_join(p->guest, &room);
    if (rc == 1) {
        if (qnet_now_ms() < p->rejoin_deadline_ms) return;
        fprintf(stderr,
                "vintrel_netplay: LAN rematch: the host at %s did not take the guest back within %u ms -- leaving the "
                "room\n",
                p->rejoin_target, REJOIN_LIMIT_MS);
        rejoin_leave("lan_rejoin_timeout");
        return;
    }
    p->rejoining = 0;
    if (rc == 0) {
        p->room = room;
        fprintf(stderr, "vintrel_netplay: LAN rematch: re-seated with the host at %s\n", p->rejoin_target);
        return;
    }
    fprintf(stderr, "vintrel_netplay: LAN rematch: the host at %s refused the guest back (rc=%d%s) -- leaving the room\n",
            p->rejoin_target, rc, rc == -2 ? ": its seat is taken" : "");
    rejoin_leave("lan_rejoin_refused");
}

// Must run after the match has released the port, or the host's first listen fails and is left to
// the retries.
void vintrel_netplay_reopen_room() {
    VintrelProviderState* p = P();
    p->saw_start = 0;
    if (vintrel_netplay_lan_state()) {
        p->room.started = 0;
        // A flag left set in the file would make a registry guest's next poll start the match
        // again.
        qnet_lan_registry_set_started(vintrel_netplay_registry_path(), 0);
        if (p->lan_host && !p->host && p->room.endpoint[0]) {
            // The guest has to ask for its seat again, so the seat is shown as free until it does.
            p->room.guest_name[0] = 0;
            p->round_trip = -1;
            p->relisten_pending = 1;
            p->relisten_retry_ms = 0;
            vintrel_netplay_relisten_step();
            // A successful listen has already published the room. If it is still being retried,
            // the freed seat and cleared start are published here instead.
            if (p->relisten_pending) vintrel_netplay_lan_publish();
        }
    }
    if (p->lan_joined && p->lan_linked && !p->guest) {
        // A match that ended with the host silent (no BYE) ended because the
        // host is gone: nobody will take the guest back.
        if (strcmp(p->error, "peer_disconnected") == 0) {
            fprintf(stderr, "vintrel_netplay: LAN rematch: the host stopped answering during the match -- leaving "
                            "the room\n");
            rejoin_leave("lan_host_gone");
        } else {
            vintrel_netplay_rejoin_start();
        }
    }
    qnet_lobby_set_ready(p->config.ready_after_return);
    qnet_lobby_clear_launch();
    p->launch_pending = 0;
    memset(&p->launch, 0, sizeof(p->launch));
}

// The room is reopened even without a descriptor or flag; those only decide whether the launcher
// is told where to return. room_address survives lan_end, so it can still be shown to a guest that
// has just left the room.
void vintrel_netplay_return_to_room(QuiHostDesc* desc, int flag) {
    // Taken before the room reopens: a guest whose host is gone leaves it there.
    const bool lan = vintrel_netplay_lan_state();
    vintrel_netplay_reopen_room();
    if (!desc || !flag) return;
    desc->open_online_page = lan ? 2 : 1;
    if (lan && P()->room_address[0]) desc->return_message = P()->room_address;
}
