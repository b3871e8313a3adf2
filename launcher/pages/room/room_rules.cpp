// The lobby room's snapshot, seat moves, host start and clamps.
#include "launcher/pages/room/room_rules.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "online/netplay_ops.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Stays 0 until qui_swap_decline_until_set stores a time. The value is only held here; callers
// compare it with their own clock.
uint64_t g_decline_until_ms = 0;

// The status line of the online pages.
__attribute__((format(printf, 2, 3))) void room_status(QuiModel* m, const char* format, ...) {
    // Several callers pass the result of qui_text as the format, so whatever text it returns must
    // keep the same conversions in the same order as the literal. A line longer than net.status is
    // cut, still terminated.
    va_list args;
    va_start(args, format);
    vsnprintf(m->net.status, sizeof m->net.status, format, args);
    va_end(args);
}

// The table whose rows hold session slot; null when none does.
const QuiSeatTable* table_of(const QuiSeatTable* tables, int count, int slot) {
    for (int i = 0; i < count; i++)
        if (slot - tables[i].base >= 0 && slot - tables[i].base < tables[i].count) return &tables[i];
    return nullptr;
}

// Appends a name to the not-ready list, cut to what the field holds.
void add_name(char* list, size_t size, const char* name) {
    // The separator counts against the space too: with size 160 and 158 bytes used, just the comma
    // and the terminator fit, and the next call returns early because 159 + 1 reaches the size.
    const size_t used = strlen(list);
    if (used + 1 >= size) return;
    snprintf(list + used, size - used, "%s%s", used ? ", " : "", name);
}

// A report above 1 is remembered in the model, so a provider that later reports 0 or 1 does not
// shrink the room: after a 6, a 0 still gives 6. Before the first such report, a remembered count
// of at least 1 is used, else max_players. The clamp applies to the view alone; a reported 12 is
// remembered as 12 and shown as 8.
void seat_count(QuiModel* m, const VintrelNetplayOps* p, QuiRoomView* v) {
    const int reported = p->room_seats ? p->room_seats(p->user) : 0;
    int seats;
    if (reported > 1) {
        m->net.room_seats = reported;
        seats = reported;
    } else {
        seats = m->net.room_seats >= 1 ? m->net.room_seats : m->max_players;
    }
    v->seat_count = std::clamp(seats, 2, QUI_ROOM_SEATS);
}

// Returning early leaves the zeros of the snapshot's memset in place, which means no spectator
// table.
void spectator_seats(const VintrelNetplayOps* p, QuiRoomView* v) {
    if (!p->room_allows_spectators || !p->room_allows_spectators(p->user)) return;
    const int max = p->max_spectators ? p->max_spectators(p->user) : 0;
    v->spectator_capacity = std::clamp(max, 0, QUI_ROOM_SPECTATORS);
    v->spectator_base = p->spectator_slot ? p->spectator_slot(p->user, 0) : 0;
    // The seat table starts at session slot 0, so a spectator base below 1 would make both tables
    // claim the same slot. Zero capacity drops the spectator table instead.
    if (v->spectator_base < 1) v->spectator_capacity = 0;
}

// Sorts the provider's rows into the two arrays by slot. It reads spectator_base and
// spectator_capacity, so spectator_seats has to run first.
void members(const VintrelNetplayOps* p, QuiRoomView* v) {
    const int count = p->member_count && p->member_at ? p->member_count(p->user) : 0;
    for (int i = 0; i < count; i++) {
        VintrelNetplayMember row;
        // Fields the provider leaves alone then read as zero instead of stack contents.
        memset(&row, 0, sizeof row);
        if (!p->member_at(p->user, i, &row)) continue;
        // The name is later read as a C string, so termination is forced here whatever the
        // provider wrote.
        row.display_name[sizeof row.display_name - 1] = 0;
        const bool named = row.display_name[0] != 0;
        if (!row.spectator && row.seat >= 0 && row.seat < QUI_ROOM_SEATS) {
            v->seats[row.seat] = row;
            // A row without a name is stored but leaves the seat free. When two rows give the same
            // seat, the later one replaces both record and flag.
            v->seat_taken[row.seat] = named;
        } else if (row.spectator) {
            // With base 8, a spectator in session slot 10 lands at index 2; slots outside the
            // capacity are skipped.
            const int at = row.seat - v->spectator_base;
            if (at < 0 || at >= v->spectator_capacity) continue;
            v->spectators[at] = row;
            v->spectator_taken[at] = named;
        }
    }
}

// A missing callback counts as a refusal, so the caller reports both cases with the same status
// line.
bool move_failed(const VintrelNetplayOps* p, int to_slot) {
    return !p->move_self || p->move_self(p->user, to_slot) != 0;
}

}  // namespace

void qui_room_snapshot(QuiModel* m, const VintrelNetplayOps* p, QuiRoomView* v) {
    if (!v) return;
    // Clearing before the other checks means a null model or provider yields an empty room rather
    // than stale rows.
    memset(v, 0, sizeof *v);
    if (!m || !p) return;
    v->is_host = p->is_host && p->is_host(p->user) ? 1 : 0;
    seat_count(m, p, v);
    spectator_seats(p, v);
    members(p, v);
    for (int s = 0; s < QUI_ROOM_SEATS; s++) {
        if (!v->seat_taken[s]) continue;
        v->taken_count++;
        const VintrelNetplayMember& r = v->seats[s];
        // The host never holds up the room: its row counts as taken but not as not-ready.
        if (r.ready || r.host) continue;
        v->not_ready_count++;
        add_name(v->not_ready_names, sizeof v->not_ready_names, r.display_name);
    }
    const bool link = (p->link_kind && p->link_kind(p->user) == 1) || (p->link_available && p->link_available(p->user));
    v->link_lobby = v->seat_count >= 4 && link;
}

int qui_room_tables(const QuiRoomView& v, QuiSeatTable out[2]) {
    // The tables point into the view instead of copying it, so the view must outlive them and a
    // new snapshot changes what they show.
    out[0] = {v.seats, v.seat_taken, v.seat_count, 0, false, "P"};
    if (v.spectator_capacity <= 0) return 1;
    out[1] = {v.spectators, v.spectator_taken, v.spectator_capacity, v.spectator_base, true, "S"};
    return 2;
}

// Tries the host's move of a member first, then the player's own move or swap. Each path ends in
// one provider request or a refusal in the status line, and no seat is changed locally; the next
// snapshot shows the outcome.
void qui_member_drop(QuiModel* m, const VintrelNetplayOps* p, const QuiSeatTable* tables, int table_count,
                     const QuiSeatTable& target, int row, int dragged, bool is_host) {
    if (!m || !p || row < 0 || row >= target.count) return;
    const int slot = target.base + row;
    const QuiSeatTable* from = table_of(tables, table_count, dragged);
    if (dragged == slot || !from) return;
    const VintrelNetplayMember& source = from->rows[dragged - from->base];
    const VintrelNetplayMember& here = target.rows[row];
    const bool self = source.is_me != 0;
    const bool crossing = from->spectator || target.spectator;
    const bool taken = target.taken[row] != 0;
    const bool host_may_spectate = p->host_may_spectate && p->host_may_spectate(p->user);

    // The host moves others directly, even onto a taken row, and leaves the decision to the
    // provider. Its own row takes this path only when it crosses tables and the host may spectate;
    // otherwise it continues below like a guest's.
    if (is_host && p->move_member && (!self || (crossing && host_may_spectate))) {
        if (p->move_member(p->user, dragged, slot) != 0)
            room_status(m, qui_text("Could not move %s to %s%d."), source.display_name, target.prefix, row + 1);
        return;
    }
    if (!self) return;
    if (crossing) {
        // Moves that leave the host in the spectator table.
        const bool host_watches = (is_host && target.spectator) || (!is_host && from->spectator && taken && here.host);
        if (host_watches && !host_may_spectate) {
            room_status(m, "%s", qui_text("This room cannot run the match with the host in the spectator table."));
            return;
        }
        if (taken) {
            if (!p->request_swap) room_status(m, qui_text("%s%d is taken."), target.prefix, row + 1);
            else if (p->request_swap(p->user, slot) != 0)
                room_status(m, qui_text("Could not ask %s to swap seats."), here.display_name);
            return;
        }
    } else if (taken) {
        if (p->request_swap && p->request_swap(p->user, slot) != 0)
            room_status(m, qui_text("Could not ask %s to swap seats."), here.display_name);
        return;
    }
    // Reached only for the player's own row and a free target, since taken rows have returned
    // above.
    if (move_failed(p, slot))
        room_status(m, qui_text("Could not move to %s%d (seat refused by the host)."), target.prefix, row + 1);
}

void qui_member_drop_payload(QuiModel* m, const VintrelNetplayOps* p, const QuiSeatTable* tables, int table_count,
                             const QuiSeatTable& target, int row, const void* data, int size, bool is_host) {
    if (!data || size != (int)sizeof(int32_t)) return;
    int32_t slot;
    // The payload has no promised alignment, so the slot is copied out instead of read through a
    // cast pointer.
    memcpy(&slot, data, sizeof slot);
    qui_member_drop(m, p, tables, table_count, target, row, slot, is_host);
}

bool qui_member_draggable(const VintrelNetplayOps* p, const VintrelNetplayMember& member, bool taken, bool is_host) {
    if (!p || !taken) return false;
    // Other members' rows depend on this alone; the player's own row can also use move_self or
    // request_swap.
    const bool host_moves = is_host && p->move_member;
    if (!member.is_me) return host_moves;
    return host_moves || p->move_self || p->request_swap;
}

int qui_room_auto_delay(int max_latency, bool rollback) {
    const int m = max_latency > 0 ? max_latency : 0;
    if (rollback) {
        static const struct {
            int below, delay;
        } kSteps[] = {{50, 3}, {80, 4}, {120, 6}, {160, 7}, {200, 8}, {260, 9}};
        // Bounds are exclusive: 49 ms gives 3, 50 ms gives 4, 259 ms gives 9, and 260 ms or more
        // gives 10.
        for (const auto& s : kSteps)
            if (m < s.below) return s.delay;
        return 10;
    }
    // Lockstep covers the round trip at one frame per 33 ms plus three frames.
    if (m == 0) return 4;
    // Adding 32 rounds the division up: 100 ms gives 132 / 33 = 4, plus 3 makes 7. The cap of 20
    // is reached from 529 ms.
    return std::min((m + 32) / 33 + 3, 20);
}

// Results stay within 6..16: a delay of 3 gives 7, and 12 or more gives 16.
int qui_room_auto_prediction(int input_delay) { return input_delay < 2 ? 6 : std::min(input_delay + 4, 16); }
int qui_input_delay_clamp(int frames) { return std::clamp(frames, 2, 20); }
int qui_prediction_clamp(int frames) { return std::clamp(frames, 2, 16); }

uint64_t qui_swap_decline_until() { return g_decline_until_ms; }
void qui_swap_decline_until_set(uint64_t ms) { g_decline_until_ms = ms; }

// Settles rollback, delay and prediction in that order, because each automatic value depends on
// the one before, and only then marks the host ready and asks for the start. With rollback and a
// highest latency of 100 ms, delay becomes 6 and prediction 10.
void qui_room_start(QuiModel* m, const VintrelNetplayOps* p) {
    if (!m || !p) return;
    QuiNetplayUi& n = m->net;
    void* u = p->user;
    n.status[0] = 0;  // the last match's line belongs to the last match
    if (p->set_rollback) p->set_rollback(u, n.rollback ? 1 : 0);
    int highest = 0;
    const int count = p->member_count && p->member_at ? p->member_count(u) : 0;
    for (int i = 0; i < count; i++) {
        VintrelNetplayMember row;
        memset(&row, 0, sizeof row);
        // The player's own row is left out. With nobody else listed, highest stays 0 and the
        // smallest automatic delay results.
        if (p->member_at(u, i, &row) && !row.is_me) highest = std::max(highest, row.round_trip);
    }
    if (!n.manual_input_delay) {
        n.input_delay = qui_room_auto_delay(highest, n.rollback);
        if (p->set_input_delay) p->set_input_delay(u, n.input_delay);
    }
    // Uses the delay in force, so a manual delay still shapes the automatic prediction.
    if (n.rollback && !n.manual_prediction) {
        n.prediction = qui_room_auto_prediction(n.input_delay);
        if (p->set_prediction) p->set_prediction(u, n.prediction);
    }
    // Missing mods send not-ready, yet the start is still requested; its return value decides what
    // follows.
    const bool missing = p->mod_plan_missing && p->mod_plan_missing(u) > 0;
    if (p->set_ready) p->set_ready(u, missing ? 0 : 1);
    if (!p->start_match || p->start_match(u, &m->block) != 0) {
        room_status(m, "%s", qui_text("Could not start lobby (need at least two players, or server rejected start)."));
        qui_netplay_error_poll(m, p);  // the provider's reason, when it gave one, says more
        return;
    }
    if (p->poll_launch && p->poll_launch(u)) qui_room_launch(m);
    else room_status(m, "%s", qui_text("Starting match\xE2\x80\xA6"));
}
