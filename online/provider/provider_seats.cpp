// Members, seats, swaps and kicks, ready and start, and room chat, with
// one behaviour for two-seat LAN rooms and one for online rooms.
#include <cstdio>
#include <cstring>
#include <ctime>
#include "online/lan/lan_registry.h"
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_caps.h"
#include "online/provider/provider_state.h"

// Each call first settles which kind of room is open: hosted on the LAN (lan_host), joined on the
// LAN (lan_joined), or online, where the work goes to the lobby client. A LAN host changes the
// room in the shared state record, sends it to the guest and publishes it, while a guest may only
// ask for a swap. Such a request waits in swap_pending until the host answers, and its outcome is
// kept in swap_result. Many calls refresh the room before they read the flags, because the refresh
// runs the LAN rematch steps. Starting a match stamps the room with a new id, sends it, then
// launches.
int vintrel_netplay_room_snapshot(QnetLanRoom* out);

static VintrelProviderState* P() { return vintrel_netplay_state(); }

static const char* own_name() {
    const char* n = qnet_lobby_display_name();
    return n ? n : "";
}

int vintrel_netplay_in_room(void*) {
    vintrel_netplay_room_refresh();
    const VintrelProviderState* p = P();
    // The condition groups as (lan_host or lan_joined) ? 1 : lobby, so the lobby is asked only
    // outside a LAN room.
    return p->lan_host || p->lan_joined ? 1 : qnet_lobby_in_room();
}

int vintrel_netplay_is_host(void*) {
    const VintrelProviderState* p = P();
    if (p->lan_host) return 1;
    if (p->lan_joined) return 0;
    return qnet_lobby_is_host();
}

int vintrel_netplay_member_count(void*) {
    vintrel_netplay_room_refresh();
    QnetLanRoom r;
    // A LAN room counts two members even with the guest seat empty; member_at then gives row 1 an
    // empty name and ready 0.
    return vintrel_netplay_room_snapshot(&r) ? 2 : qnet_lobby_member_count();
}

int vintrel_netplay_member_at(void*, int index, VintrelNetplayMember* out) {
    if (!out) return 0;
    vintrel_netplay_room_refresh();
    VintrelProviderState* p = P();
    QnetLanRoom r;
    if (vintrel_netplay_room_snapshot(&r)) {
        // In a LAN room the index is a role, not a seat: 0 is the host and 1 the guest. With
        // host_slot 1, row 0 reports seat 1 and row 1 reports seat 0.
        if (index < 0 || index > 1) return 0;
        memset(out, 0, sizeof(*out));
        int host_seat = r.host_slot == 1 ? 1 : 0;
        if (index == 0) {
            out->seat = host_seat;
            snprintf(out->display_name, sizeof(out->display_name), "%s", r.host_name);
            out->ready = 1;
            out->host = 1;
            out->is_me = p->lan_host;
            out->round_trip = -1;
        } else {
            bool seated = r.guest_name[0] != 0;
            out->seat = 1 - host_seat;
            snprintf(out->display_name, sizeof(out->display_name), "%s", r.guest_name);
            out->ready = seated ? 1 : 0;
            out->is_me = p->lan_joined;
            // -1 means no round trip is known, which covers both an empty seat and a guest not
            // measured yet.
            out->round_trip = seated && p->round_trip >= 0 ? p->round_trip : -1;
        }
        return 1;
    }
    QnetLobbyMember m;
    if (!qnet_lobby_member_at(index, &m)) return 0;
    memset(out, 0, sizeof(*out));
    out->seat = m.slot;
    out->ready = m.ready;
    out->spectator = m.spectator;
    out->host = qnet_lobby_member_is_host(index);
    snprintf(out->country, sizeof(out->country), "%s", m.country);
    const char* me = qnet_lobby_player_id();
    // An empty own id matches nobody; without that test, a member with an empty id would be shown
    // as this player.
    out->is_me = me && me[0] && strcmp(me, m.player_id) == 0 ? 1 : 0;
    snprintf(out->display_name, sizeof(out->display_name), "%s", m.display_name);
    out->round_trip = qnet_lobby_slot_rtt(m.slot);
    return 1;
}

int vintrel_netplay_room_seats(void*) {
    VintrelProviderState* p = P();
    if (vintrel_netplay_lan_state()) return 2;
    if (!qnet_lobby_in_room()) return 0;
    const QnetLobbyLaunch* l = qnet_lobby_launch_record();
    // A valid launch record with at least two slots decides the seat count; otherwise the last
    // remembered count is used. Either one still passes through the seat limit.
    int seats = l && l->valid && l->max_slots >= 2 ? l->max_slots : p->last_seats;
    return vintrel_netplay_seat_limit(seats);
}

// The two seats swap places; the guest hears the room and caps, the file is rewritten.
static int lan_swap(const char* cause) {
    VintrelProviderState* p = P();
    int old_seat = p->room.host_slot == 1 ? 1 : 0;
    // Any host_slot other than 1 counts as seat 0, so the result is 0 or 1: a stored 0 becomes 1,
    // and a stored 1 becomes 0.
    p->room.host_slot = 1 - old_seat;
    fprintf(stderr, "netplay: LAN seat swap (%s): host_slot %d -> %d\n", cause, old_seat, p->room.host_slot);
    // Cleared before the room is sent, so the guest does not receive the new seating with the old
    // start still marked.
    p->room.started = 0;
    if (p->host) {
        qnet_lan_host_send_room(p->host, &p->room);
        qnet_lan_host_send_caps(p->host, &p->room);
    }
    return vintrel_netplay_lan_publish() ? 0 : -1;
}

// The guest's seat is not stored; it is whichever one the host does not hold, so changing
// host_slot moves both players.
static int guest_seat() { return P()->room.host_slot == 1 ? 0 : 1; }
static bool guest_seated() { return P()->room.guest_name[0] != 0; }

int vintrel_netplay_move_member(void*, int from_seat, int to_seat) {
    VintrelProviderState* p = P();
    if (p->lan_host) {
        // With two seats, any move that passes these checks is the same swap, so the direction
        // does not matter afterwards.
        if (from_seat < 0 || from_seat > 1 || to_seat < 0 || to_seat > 1 || from_seat == to_seat) return -1;
        return lan_swap("host move_member");
    }
    if (p->lan_joined) return -1;
    return qnet_lobby_move(from_seat, to_seat);
}

int vintrel_netplay_move_self(void*, int to_seat) {
    VintrelProviderState* p = P();
    vintrel_netplay_room_refresh();
    // The host may move alone only into the empty guest seat; an occupied one goes through
    // request_swap or move_member.
    if (p->lan_host) return to_seat == guest_seat() && !guest_seated() ? lan_swap("host move_self") : -1;
    if (p->lan_joined) return -1;
    return qnet_lobby_seat_move(to_seat);
}

int vintrel_netplay_kick(void*, int seat) {
    VintrelProviderState* p = P();
    vintrel_netplay_room_refresh();
    if (p->lan_host) {
        if (seat != guest_seat() || !guest_seated()) return -1;
        qnet_lan_host_kick(p->host);
        // The empty name is what marks the seat as free: guest_seated and the start checks read
        // it.
        p->room.guest_name[0] = 0;
        p->room.started = 0;
        if (p->host) qnet_lan_host_send_room(p->host, &p->room);
        vintrel_netplay_lan_publish();
        return 0;
    }
    if (p->lan_joined) return -1;
    return qnet_lobby_kick(seat);
}

int vintrel_netplay_request_swap(void*, int seat) {
    VintrelProviderState* p = P();
    vintrel_netplay_room_refresh();
    if (p->lan_host) {
        if (seat != guest_seat() || !guest_seated()) return -1;
        int rc = lan_swap("host swap_request");
        // The host needs no consent, so the result goes straight to 2, without passing through the
        // waiting state 1.
        if (rc == 0) p->swap_result = 2;
        return rc;
    }
    if (p->lan_joined) {
        int host_seat = p->room.host_slot == 1 ? 1 : 0;
        // A guest can ask only for the host's seat, only over a live link, and not while an
        // earlier request is still waiting (swap_result 1).
        if (!p->lan_linked || !p->guest || seat != host_seat || p->swap_result == 1) return -1;
        if (qnet_lan_guest_swap_request(p->guest) != 0) return -1;
        // Set only after the request went out, so a failed send leaves the guest free to ask
        // again.
        p->swap_result = 1;
        return 0;
    }
    return qnet_lobby_request_swap(seat);
}

int vintrel_netplay_swap_request_pending(void*, char* name, size_t capacity, int* asker_seat) {
    VintrelProviderState* p = P();
    if (p->lan_host) {
        if (!p->swap_pending) return 0;
        if (name && capacity) snprintf(name, capacity, "%s", guest_seated() ? p->room.guest_name : "Player");
        if (asker_seat) *asker_seat = guest_seat();
        return 1;
    }
    if (p->lan_joined) return 0;
    return qnet_lobby_swap_ask(name, capacity, asker_seat);
}

int vintrel_netplay_answer_swap(void*, int accept) {
    VintrelProviderState* p = P();
    if (p->lan_host) {
        if (!p->swap_pending) return -1;
        // Cleared before the swap is tried, so one request gets one answer.
        p->swap_pending = 0;
        // lan_swap runs only if the host accepted and the guest is still seated; otherwise the
        // seats stay put and the answer sent is 0. The return value 0 means the request was
        // handled, not that the seats changed.
        bool swapped = accept && guest_seated() && lan_swap("host accepted") == 0;
        qnet_lan_host_swap_answer(p->host, swapped ? 1 : 0);
        return 0;
    }
    if (p->lan_joined) return -1;
    return qnet_lobby_answer_swap(accept);
}

int vintrel_netplay_swap_result(void*) {
    return vintrel_netplay_lan_state() ? P()->swap_result : qnet_lobby_swap_result();
}

void vintrel_netplay_clear_swap_result(void*) {
    VintrelProviderState* p = P();
    if (!vintrel_netplay_lan_state()) {
        qnet_lobby_clear_swap_result();
        return;
    }
    // A waiting request (1) is kept, because clearing it would let request_swap send a second one
    // before the first is answered.
    if (p->swap_result != 1) p->swap_result = 0;
}

int vintrel_netplay_is_ready(void*) { return vintrel_netplay_lan_state() ? 1 : qnet_lobby_self_ready(); }

int vintrel_netplay_set_ready(void*, int ready) {
    // A LAN room accepts the call without storing anything, since is_ready reports 1 there and
    // can_start looks only at the guest's name.
    return vintrel_netplay_lan_state() ? 0 : qnet_lobby_set_ready(ready);
}

int vintrel_netplay_can_start(void*) {
    QnetLanRoom r;
    vintrel_netplay_room_refresh();
    if (vintrel_netplay_room_snapshot(&r)) return r.guest_name[0] ? 1 : 0;
    return qnet_lobby_can_start();
}

static uint32_t mix_start_id(uint32_t seed) {
    uint32_t h = seed ^ (seed >> 16);
    h *= 0x7FEB352Du;
    // The mask keeps 30 bits and the final + 1 gives a range of 1 to 0x40000000, so the id is not
    // 0 and also fits a positive int. A seed of 0 stays 0 through the mixing and returns 1.
    h = (h ^ (h >> 15)) & 0x3FFFFFFFu;
    return h + 1;
}

// A fresh start id for a room: random bytes, the clock only when they fail.
static uint32_t first_start_id() {
    uint32_t seed = 0;
    if (qnet_random_bytes(&seed, sizeof(seed)) != 0)
        seed = static_cast<uint32_t>(time(nullptr)) ^ static_cast<uint32_t>(qnet_now_ms() * 0x9E3779B1u);
    return mix_start_id(seed);
}

int vintrel_netplay_start_match(void*, void* caps_arg) {
    VintrelProviderState* p = P();
    QnetMatchCaps caps;
    vintrel_netplay_build_caps(&caps, caps_arg);
    if (!p->lan_host) return qnet_lobby_start(&caps) == 0 ? 0 : -1;
    vintrel_netplay_room_refresh();
    // A guest already quiet for a while is gone: say so now rather than
    // after the match's connection wait.
    if (vintrel_netplay_drop_silent_guest(VINTREL_START_SILENT_MS)) return -1;
    if (!guest_seated()) return -1;
    p->room.started = 1;
    // 0 in last_start_id means no match was started yet. Later starts count up by one, so a
    // rematch has a different id from the match before; after 0xFFFFFFFF the sum wraps to 0 and
    // the next line makes it 1.
    uint32_t id = p->last_start_id == 0 ? first_start_id() : p->last_start_id + 1;
    if (id == 0) id = 1;
    p->last_start_id = id;
    p->room.start_id = id;
    p->room.session_variant = caps.session_variant;
    p->room.input_delay = vintrel_netplay_clamp_delay(p->pref_delay);
    // The room is sent and published before the launch, because the launch hands the LAN objects
    // to the session.
    if (p->host) qnet_lan_host_send_room(p->host, &p->room);
    vintrel_netplay_lan_publish();
    vintrel_netplay_lan_launch(&p->room);
    return 0;
}

int vintrel_netplay_send_chat(void*, const char* text) {
    VintrelProviderState* p = P();
    if (p->lan_host && p->host)
        return qnet_lan_host_chat(p->host, own_name(), own_name()[0] ? own_name() : "Host", text) == 0 ? 0 : -1;
    if (p->lan_joined && p->lan_linked && p->guest && !p->rejoining)
        return qnet_lan_guest_chat(p->guest, own_name(), text) == 0 ? 0 : -1;
    // Reached in a LAN room whose link is not usable. The text is refused here, so that it does
    // not end up in the online lobby's chat.
    if (vintrel_netplay_lan_state()) return -1;
    return qnet_lobby_chat(text) == 0 ? 0 : -1;
}

static bool lan_chat_live() {
    const VintrelProviderState* p = P();
    // These are the same conditions send_chat uses, so LAN lines can be read exactly when they can
    // be sent. While a guest is rejoining, the count reads 0 although the stored lines remain.
    return (p->lan_host && p->host) || (p->lan_joined && p->lan_linked && p->guest && !p->rejoining);
}

int vintrel_netplay_chat_count(void*) {
    if (lan_chat_live()) return P()->chat_count;
    if (vintrel_netplay_lan_state()) return 0;
    return qnet_lobby_chat_count();
}

static void chat_row(const QnetLobbyChat* c, VintrelNetplayChatLine* out) {
    memset(out, 0, sizeof(*out));
    snprintf(out->display_name, sizeof(out->display_name), "%s", c->from);
    snprintf(out->message_id, sizeof(out->message_id), "%s", c->mid);
    snprintf(out->account, sizeof(out->account), "%s", c->from_account);
    snprintf(out->text, sizeof(out->text), "%s", c->text);
    out->is_me = c->is_self;
    out->system = c->system;
    out->serial = c->serial;
}

int vintrel_netplay_chat_at(void*, int index, VintrelNetplayChatLine* out) {
    VintrelProviderState* p = P();
    if (!out) return 0;
    if (vintrel_netplay_lan_state()) {
        if (!lan_chat_live() || index < 0 || index >= p->chat_count) return 0;
        // The lines form a ring of 64 that starts at chat_head. With chat_head 60, index 3 reads
        // entry 63 and index 10 reads entry 70 % 64 = 6.
        chat_row(&p->chat[(p->chat_head + index) % VINTREL_LAN_CHAT_LINES], out);
        return 1;
    }
    QnetLobbyChat c;
    if (!qnet_lobby_chat_at(index, &c)) return 0;
    chat_row(&c, out);
    return 1;
}

int vintrel_netplay_server_chat_at(void*, int index, VintrelNetplayChatLine* out) {
    QnetLobbyChat c;
    // There is no LAN check here, unlike chat_at; the count call in the slots file is what reports
    // 0 lines during a LAN room.
    if (!out || !qnet_lobby_server_chat_at(index, &c)) return 0;
    chat_row(&c, out);
    return 1;
}
