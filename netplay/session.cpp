// Peer session: life cycle, the pump (receive, handshake, transfer steps,
// keep-alive, INPUT, DELAY repeats), row acceptance and the queries.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "netplay/session_record.h"

// [SECTION] rings and clock

static const QnetInputRow* ring_get(const QnetInputRing* r, uint32_t tick) {
    // The mask picks the slot, so QNET_RING has to be a power of two. Ticks QNET_RING apart share
    // a slot, and the stored tick is compared so that an old row is not returned for a new tick.
    const QnetInputRow* row = &r->rows[tick & (QNET_RING - 1)];
    return row->valid && row->tick == tick ? row : nullptr;
}

// Overwrites whatever shares the slot, even a newer row, so callers check the tick range first.
// The valid flag is set here, which lets neutral_prefill pass a row without it.
static void ring_put(QnetInputRing* r, const QnetInputRow* row) {
    QnetInputRow* slot = &r->rows[row->tick & (QNET_RING - 1)];
    *slot = *row;
    slot->valid = 1;
}

// Highest tick held; *any says whether the ring holds a row at all.
static uint32_t ring_newest(const QnetInputRing* r, bool* any) {
    // Slot order says nothing about age once the ring has wrapped, so all slots are read. The
    // found flag is needed because a newest tick of 0 is a real answer.
    uint32_t newest = 0;
    bool found = false;
    for (const QnetInputRow& row : r->rows) {
        if (row.valid && (!found || row.tick > newest)) {
            newest = row.tick;
            found = true;
        }
    }
    if (any) *any = found;
    return newest;
}

uint64_t qnet_session_now(const QnetSession* s) { return s->cb.clock ? s->cb.clock(s->cb.user) : qnet_now_ms(); }

// Times kept in arrivals and seat_last use 0 for "nothing recorded", so a clock that reads 0 is
// stored as 1.
uint64_t qnet_session_stamp(const QnetSession* s) {
    uint64_t now = qnet_session_now(s);
    return now ? now : 1;
}

int qnet_session_send_raw(QnetSession* s, const uint8_t* bytes, int length) {
    // Encoders return a negative length on failure; cast to size_t it would become a huge size, so
    // it is stopped here.
    if (length <= 0) return -1;
    return qnet_link_send(&s->link, bytes, static_cast<size_t>(length));
}

bool qnet_session_seat_occupied(const QnetSession* s, int seat) {
    if (seat < 0 || seat >= s->cfg.seats) return false;
    // A mask of 0 means all seats are played. With 3 seats, a mask of binary 101 leaves seat 1
    // empty.
    return s->cfg.occupied_mask == 0 || (s->cfg.occupied_mask >> seat) & 1u;
}

// [SECTION] life cycle

QnetSession* qnet_session_create(const QnetSessionConfig* config, const QnetSessionCallbacks* callbacks) {
    if (!config || !callbacks || !callbacks->sample_local || !callbacks->reserved) return nullptr;
    // A local seat equal to the seat count is allowed and marks an observer, which watches without
    // owning a seat.
    if (config->seats < 2 || config->seats > 8 || config->local_seat > config->seats) return nullptr;
    // An observer that sent under a seat between 1 and seats - 1 would be taken for that player.
    // An observer_seat of 0 counts as not set, and the local seat is used for sending instead.
    if (config->local_seat == config->seats && config->observer_seat >= 1 && config->observer_seat < config->seats)
        return nullptr;
    auto* s = static_cast<QnetSession*>(calloc(1, sizeof(QnetSession)));
    if (!s) return nullptr;
    s->cfg = *config;
    s->cb = *callbacks;
    qnet_link_init(&s->link);
    s->delay = config->input_delay;
    s->observer = config->local_seat == config->seats;
    s->host = config->local_seat == 0 && !s->observer;
    s->sender_seat = config->observer_seat ? config->observer_seat : config->local_seat;
    // All ones means that no row is held. Adding 1 wraps to 0, so the gap search in accept_row
    // starts at tick 0 without a special case.
    for (uint32_t& c : s->contiguous) c = 0xFFFFFFFFu;
    s->peer_filter = -1;
    s->last_sender = -1;
    s->last_polled = -1;
    s->created_wall = qnet_now_ms();
    return s;
}

int qnet_session_connect(QnetSession* s, const char* local, const char* peer) {
    if (!s || qnet_link_connect(&s->link, local, peer ? peer : "") != 0) return -1;
    s->state = QNET_SESSION_CONNECTING;
    // Clearing the flag makes the next pump send a HELLO at once instead of waiting for the 100 ms
    // interval of an earlier attempt.
    s->hello_sent_once = 0;
    s->last_hello = 0;
    return 0;
}

int qnet_session_send_bye(QnetSession* s) {
    if (!s || s->link.mode != 1) return -1;
    uint8_t buf[64];
    int n = qnet_wire_encode_bye(buf, sizeof(buf), s->cfg.session_tag, s->cfg.session_id, s->sender_seat);
    if (n < 0) return -1;
    // A BYE is not acknowledged, so three copies go out to make it likely that one survives packet
    // loss.
    for (int i = 0; i < 3; ++i) qnet_session_send_raw(s, buf, n);
    return 0;
}

void qnet_session_destroy(QnetSession* s) {
    if (!s) return;
    // Transfers and the link are members of the session and are released before its memory. No BYE
    // is sent here; a caller who wants the peer told calls qnet_session_send_bye first.
    qnet_xfer_release_all(s);
    qnet_link_close(&s->link);
    free(s);
}

// [SECTION] handshake and input sending

static void neutral_prefill(QnetSession* s) {
    // Input sampled at tick 0 is meant for tick delay, so the ticks before it need rows of their
    // own. With a delay of 3, ticks 0, 1 and 2 become neutral and the first sample lands on 3.
    // Rows already held are kept, so calling this again is harmless.
    for (uint32_t t = 0; t < s->delay; ++t) {
        if (ring_get(&s->local, t)) continue;
        QnetInputRow row{};
        row.tick = t;
        ring_put(&s->local, &row);
    }
}

static void send_small(QnetSession* s, int n, const uint8_t* buf) {
    if (n > 0) qnet_session_send_raw(s, buf, n);
}

static void send_hello(QnetSession* s) {
    uint8_t buf[64];
    send_small(s, qnet_wire_encode_hello(buf, sizeof(buf), s->cfg.session_tag, s->cfg.session_id, s->sender_seat,
                                         s->cfg.seats, s->delay),
               buf);
}

static void send_input(QnetSession* s);

static void enter_running(QnetSession* s, uint32_t tick) {
    // The order matters: send_input returns early unless the state is RUNNING, and it reads both
    // the tick and the rows that the prefill puts into the ring.
    s->tick = tick;
    s->state = QNET_SESSION_RUNNING;
    neutral_prefill(s);
    send_input(s);
}

static bool interval_passed(bool sent_once, uint64_t last, uint64_t now, uint64_t ms) {
    // The flag, not a time of 0, says whether anything was sent, so the first send does not wait
    // even when the clock starts near 0.
    return !sent_once || now - last >= ms;
}

static void handshake_step(QnetSession* s) {
    if (s->state != QNET_SESSION_CONNECTING && s->state != QNET_SESSION_HANDSHAKE) return;
    uint64_t now = qnet_session_now(s);
    // HELLO stops once a peer's HELLO has moved the state to HANDSHAKE, while READY below is
    // repeated in both states until the session runs.
    if (s->state == QNET_SESSION_CONNECTING && interval_passed(s->hello_sent_once, s->last_hello, now, 100)) {
        send_hello(s);
        s->last_hello = now;
        s->hello_sent_once = 1;
    }
    if (interval_passed(s->ready_sent_once, s->last_ready, now, 100)) {
        uint8_t buf[64];
        send_small(s, qnet_wire_encode_ready(buf, sizeof(buf), s->cfg.session_tag, s->cfg.session_id, s->sender_seat),
                   buf);
        s->last_ready = now;
        s->ready_sent_once = 1;
    }
    // Our own READY does not come back over the wire, so our seat is marked here. An observer has
    // no seat to mark and just waits for the players.
    if (!s->observer) s->ready[s->cfg.local_seat] = 1;
    for (int seat = 0; seat < s->cfg.seats; ++seat)
        if (qnet_session_seat_occupied(s, seat) && !s->ready[seat]) return;
    // Only the host starts by itself once all occupied seats are ready; the others enter RUNNING
    // when its START arrives. A lost START is sent again from dispatch when a READY still comes
    // in.
    if (s->host && !s->start_sent) {
        uint8_t buf[64];
        send_small(s, qnet_wire_encode_start(buf, sizeof(buf), s->cfg.session_tag, s->cfg.session_id, 0), buf);
        s->start_sent = 1;
        enter_running(s, 0);
    }
}

// Oldest tick some peer may still lack, or `first` when every peer holds it.
static uint32_t oldest_peer_may_lack(const QnetSession* s, uint32_t first, uint32_t newest) {
    uint32_t cand = first;
    if (s->cfg.seats == 2) {
        // An ack of 0 is also what a peer that holds nothing reports, so
        // tick 0 is resent until the peer acknowledges more; otherwise a lost
        // first burst would never be repeated and both sides would stall.
        uint32_t need = s->peer_ack ? s->peer_ack + 1 : 0;
        // Extends the burst back to the first row the peer has not acknowledged. With an ack of
        // 40, a newest row of 50 and first at 46, sending starts at 41.
        if (s->peer_ack < newest && need < cand) cand = need;
    } else {
        for (int seat = 0; seat < s->cfg.seats; ++seat) {
            if (seat == s->cfg.local_seat || !qnet_session_seat_occupied(s, seat)) continue;
            // Acks per seat carry a validity flag, so here an ack of 0 does mean that tick 0 has
            // arrived and sending can start at 1. The seat that is furthest behind decides for
            // all.
            uint32_t need = s->reported_ack_valid[seat] ? s->reported_ack[seat] + 1 : 0;
            if (need < cand) cand = need;
        }
    }
    // A peer far behind gets at most the newest 64 rows: with newest 100 and a need from 10,
    // sending starts at 37. A configured window that reaches back further is not shortened, since
    // the smaller of the two starts is returned.
    if (newest >= 64 && cand + 64 <= newest) cand = newest - 63;
    return cand < first ? cand : first;
}

// The round trip of the session: from a row's first sending to the peer's
// acknowledgement of it.
static void note_sent(QnetSession* s, uint32_t tick, uint64_t now) {
    QnetArrival& a = s->sent_at[tick & (QNET_RING - 1)];
    // Keeps the time of the first sending; a repeat of the same tick does not reset it. The slot
    // is taken over when a different tick maps to it.
    if (a.tick != tick || !a.at) a = {tick, now ? now : 1};
}

static void sample_round_trip(QnetSession* s, uint32_t acked) {
    const QnetArrival& a = s->sent_at[acked & (QNET_RING - 1)];
    if (!a.at || a.tick != acked) return;
    uint64_t sample = qnet_session_now(s) - a.at;
    // Gaps above 5 seconds are discarded so that a long pause does not distort the average.
    // Otherwise the new value weighs one eighth: with 80 held, a sample of 160 gives (560 + 160) /
    // 8 = 90.
    if (sample > 5000) return;
    s->rtt_ms = s->rtt_ms ? static_cast<uint32_t>((7 * s->rtt_ms + sample) / 8) : static_cast<uint32_t>(sample);
}

static void send_input(QnetSession* s) {
    // During a transfer no input goes out; qnet_session_pump sends HELLO messages in that time so
    // the peer still hears from us.
    if (s->observer || s->state != QNET_SESSION_RUNNING || s->transfer_active) return;
    uint64_t now = qnet_session_now(s);
    uint32_t newest = s->tick + s->delay;
    // Both pump and sample_local end up here, so an unchanged burst is held back for 8 ms. A new
    // newest row goes out at once.
    if (s->input_burst_valid && s->last_input_newest == newest && now - s->last_input < 8) return;
    uint32_t window = s->cfg.input_redundancy ? s->cfg.input_redundancy : 1;
    // The window covers at least the current tick and the delay ahead of it. With a delay of 3 and
    // a redundancy of 0 it is 4 rows, so at tick 10 rows 10 to 13 are sent.
    if (window < static_cast<uint32_t>(s->delay) + 1) window = s->delay + 1u;
    uint32_t first = newest + 1 >= window ? newest + 1 - window : 0;
    first = oldest_peer_may_lack(s, first, newest);
    // The peer sends again every row after the one acknowledged, so the
    // acknowledgement is the last row held without a gap (0: none yet).
    uint32_t held_through = s->contiguous[(s->sender_seat + 1) % s->cfg.seats];
    uint32_t ack_tick = held_through == 0xFFFFFFFFu ? 0 : held_through;
    uint32_t acks[8];
    // With two seats the single ack_tick is enough. From three seats on, one value per seat is
    // added, and a seat we hold nothing from is sent as all ones, which on_input skips.
    int ack_count = s->cfg.seats >= 3 ? s->cfg.seats : 0;
    for (int k = 0; k < ack_count; ++k) acks[k] = s->contiguous[k];
    QnetInputRow rows[QNET_INPUT_ROWS_MAX];
    int count = 0;
    bool sent = false;
    auto flush = [&]() -> bool {
        // An empty batch counts as success, so the flush at the end of the loop may follow one
        // that has just emptied the array. A failed encode drops its rows and stops the burst when
        // the batch was full.
        if (!count) return true;
        uint8_t buf[QNET_DATAGRAM_MAX];
        int n = qnet_wire_encode_input_acks(buf, sizeof(buf), s->cfg.session_tag, s->cfg.session_id, s->sender_seat,
                                            s->epoch, ack_tick, rows, count, acks, ack_count);
        count = 0;
        if (n < 0) return false;
        qnet_session_send_raw(s, buf, n);
        ++s->input_sent;
        sent = true;
        return true;
    };
    // The end is tested inside the body so that the loop also terminates if newest is the largest
    // tick value. Ticks without a row are skipped, which works because each row carries its own
    // tick.
    for (uint32_t t = first;; ++t) {
        if (const QnetInputRow* row = ring_get(&s->local, t)) {
            note_sent(s, t, now);
            rows[count++] = *row;
            if (count == QNET_INPUT_ROWS_MAX && !flush()) break;
        }
        if (t == newest) {
            flush();
            break;
        }
    }
    // None of those rows is sampled yet (a replay moved the tick past our
    // samples while an episode holds new ticks back): the newest row held
    // goes again, so the peer keeps hearing from us and its ack is fresh.
    for (uint32_t back = 0; !sent && back < 64 && back <= newest; ++back) {
        if (const QnetInputRow* row = ring_get(&s->local, newest - back)) {
            rows[count++] = *row;
            flush();
            break;
        }
    }
    // The throttle is updated only if a datagram was handed to the link, so a burst that found no
    // rows does not block the next attempt.
    if (sent) {
        s->last_input = now;
        s->last_input_newest = newest;
        s->input_burst_valid = 1;
    }
}

static void send_delay(QnetSession* s) {
    uint8_t buf[64];
    // The message names the tick at which the delay changes rather than a time span, so repeated
    // and late copies mean the same thing to the receiver.
    int n = qnet_wire_encode_delay(buf, sizeof(buf), s->cfg.session_tag, s->cfg.session_id, s->delay_pending_value,
                                   s->delay_effective_tick);
    if (n > 0) qnet_session_send_raw(s, buf, n);
    s->last_delay_sent = qnet_session_now(s);
    s->delay_sent_once = 1;
}

// [SECTION] receive

static void accept_row(QnetSession* s, int seat, const QnetInputRow* in) {
    // Rows for our own seat are refused: local input comes from sample_local alone, and a datagram
    // must not replace it.
    if (seat < 0 || seat >= s->cfg.seats || seat == s->cfg.local_seat) return;
    QnetInputRing* ring = &s->remote[seat];
    uint32_t c = in->tick;
    // Before the session runs the tick is not set yet, so rows that overtake the START are kept
    // without a range check.
    if (s->state == QNET_SESSION_RUNNING) {
        uint32_t d = s->tick, r = s->cfg.input_redundancy + 8u;
        // Rows far ahead are refused because they would overwrite ring slots still in use. At tick
        // 100 with a delay of 3 and a redundancy of 4, ticks through 115 are accepted. The 64-bit
        // sum keeps the limit from wrapping.
        if (static_cast<uint64_t>(c) > static_cast<uint64_t>(d) + s->delay + r) return;
        // A late row (held back, or sent again for a gap) is still the
        // peer's row: it is taken while the engine may use it to correct a
        // guess, that is within 64 ticks of ours.
        if (c + 64 < d) return;
    }
    if (const QnetInputRow* held = ring_get(ring, c)) {
        // Every INPUT datagram repeats recent rows, so a repeat with other
        // bytes than the copy held is a forged or damaged datagram that
        // passed its checksum, and nothing here tells which copy is true:
        // the held one stays in play and the tick digests decide whether
        // the machines still agree (the match ends desynced if not).
        if (held->length != in->length || memcmp(held->data, in->data, held->length) != 0) {
            // Stored as tick + 1 so that 0 means no conflict was logged. Repeats of the tick last
            // logged stay silent, and a session prints at most 8 such lines, while corrupt_rows
            // counts every conflict.
            bool logged = s->conflict_logged[seat] == c + 1;
            s->conflict_logged[seat] = c + 1;
            ++s->corrupt_rows;
            if (!logged && s->conflict_lines++ < 8)
                fprintf(stderr,
                        "vintrel-net: INPUT row seat=%d tick=%u arrived again with other bytes -- conflict, left to "
                        "the tick digests\n",
                        seat, c);
        }
        return;
    }
    QnetInputRow row = *in;
    if (row.length > QNET_ROW_BYTES_MAX) return;
    ring_put(ring, &row);
    // Rows held without a gap; a gap the sender can no longer fill (more
    // than 64 behind its newest row) is passed over.
    uint32_t& through = s->contiguous[seat];
    // The all-ones start value has to be tested by itself, since as a number it is larger than any
    // c - 64. With through at 50, a row for tick 200 moves it to 136, and ticks 51 to 136 are no
    // longer waited for.
    if (c >= 64 && (through == 0xFFFFFFFFu || c - 64 > through)) through = c - 64;
    // One late row can close a gap and advance through by several ticks: with 9 reached and 11 and
    // 12 held, tick 10 moves it to 12. The ring size bounds the search, as no longer run can be
    // held.
    for (int i = 0; i < QNET_RING; ++i) {
        uint32_t next = through + 1;
        if (!ring_get(ring, next)) break;
        through = next;
    }
    // Repeats have returned above, so this records when the first copy arrived, which is what
    // qnet_session_row_age_ms measures from.
    s->arrivals[seat][c & (QNET_RING - 1)] = {c, qnet_session_stamp(s)};
}

static void on_hello(QnetSession* s, const QnetMessage* m) {
    // A peer set up for another number of seats is ignored, and its HELLO does not move the
    // handshake forward.
    if (m->seat_count != s->cfg.seats) return;
    if (s->state == QNET_SESSION_CONNECTING) s->state = QNET_SESSION_HANDSHAKE;
    // The delay of seat 0 is the one the others adopt, and seat 0 itself takes none from a HELLO.
    // Values outside 2 to 20, the range also used by qnet_session_request_delay, are ignored.
    if (s->cfg.local_seat == 0 || m->seat != 0 || m->delay < 2 || m->delay > 20 || m->delay == s->delay) return;
    if (s->state != QNET_SESSION_RUNNING) {
        s->delay = m->delay;
        s->cfg.input_delay = m->delay;
        // A larger delay leaves more ticks before the first sample, so the prefill runs again and
        // fills just the missing ones.
        neutral_prefill(s);
    } else if (s->tick == 0) {
        s->delay = m->delay;
        s->cfg.input_delay = m->delay;
    } else {
        static bool logged;
        if (!logged) {
            logged = true;
            fprintf(stderr, "vintrel-net: HELLO delay mismatch local=%u peer=%u after RUNNING — not adopting\n",
                    s->delay, m->delay);
        }
    }
}

static void on_input(QnetSession* s, const QnetMessage* m) {
    // Input of another epoch is dropped whole, its acknowledgements included, since both refer to
    // ticks of a different epoch.
    if (m->input_epoch != s->epoch) return;
    for (int i = 0; i < m->row_count && i < QNET_INPUT_ROWS_MAX; ++i) accept_row(s, m->seat, &m->rows[i]);
    // A peer acknowledges only rows we could have sent.
    bool any = false;
    uint32_t newest_local = ring_newest(&s->local, &any);
    uint64_t newest_sent = any ? newest_local : 0;
    if (s->cfg.seats == 2) {
        // Acks only move forward, so a reordered datagram with an older ack changes nothing. The
        // round trip is measured only when the ack advances, as a repeated ack would count the
        // waiting time too.
        if (m->ack_tick > s->peer_ack && m->ack_tick <= newest_sent) {
            s->peer_ack = m->ack_tick;
            sample_round_trip(s, m->ack_tick);
        }
        return;
    }
    int sender = m->seat;
    if (sender >= 8 || !qnet_session_seat_occupied(s, sender) || m->ack_count != s->cfg.seats) return;
    // An observer's local seat equals the seat count, so it finds no entry for itself in the list
    // and stops here.
    if (s->cfg.local_seat >= m->ack_count) return;
    uint32_t v = m->acks[s->cfg.local_seat];
    if (v == 0xFFFFFFFFu || v > newest_sent || (s->reported_ack_valid[sender] && v <= s->reported_ack[sender])) return;
    s->reported_ack[sender] = v;
    s->reported_ack_valid[sender] = 1;
    sample_round_trip(s, v);
}

static void on_digest(QnetSession* s, const QnetMessage* m) {
    if (m->digest_epoch != s->epoch || m->seat >= s->cfg.seats) return;
    uint32_t slot = m->digest_tick & (QNET_RING - 1);
    // The peer's digest is stored even when we have none for that tick yet. The comparison below
    // also checks the tick, because the slot may still hold a digest from an earlier pass around
    // the ring.
    s->peer_digests[m->seat][slot] = {m->digest_tick, m->digest, 1};
    const QnetDigestSlot& mine = s->local_digests[slot];
    if (mine.valid && mine.tick == m->digest_tick && mine.digest != m->digest) {
        s->mismatch = 1;
        s->mismatch_tick = m->digest_tick;
        s->mismatch_local = mine.digest;
        s->mismatch_peer = m->digest;
    }
}

static void dispatch(QnetSession* s, const QnetMessage* m) {
    bool own = m->seat == s->sender_seat;
    switch (m->type) {
    case QNET_MSG_HELLO: on_hello(s, m); break;
    case QNET_MSG_READY:
        if (m->seat < s->cfg.seats) s->ready[m->seat] = 1;
        // A READY after the start shows that this peer is still waiting, so its START was probably
        // lost and goes out again. A peer already running ignores the copy.
        if (s->host && s->start_sent && s->state == QNET_SESSION_RUNNING && m->seat < 8 &&
            qnet_session_seat_occupied(s, m->seat)) {
            uint8_t buf[64];
            send_small(s, qnet_wire_encode_start(buf, sizeof(buf), s->cfg.session_tag, s->cfg.session_id, 0), buf);
        }
        break;
    case QNET_MSG_START:
        if (s->state != QNET_SESSION_RUNNING) enter_running(s, m->start_tick);
        break;
    case QNET_MSG_INPUT: on_input(s, m); break;
    case QNET_MSG_DELAY:
        // A change that lies ahead is stored and applied by qnet_session_set_tick at the named
        // tick. If that tick is already reached, the new delay is taken over at once and any
        // pending change is dropped.
        if (s->state == QNET_SESSION_RUNNING && s->tick < m->delay_tick) {
            s->delay_pending = 1;
            s->delay_pending_value = m->delay_value;
            s->delay_effective_tick = m->delay_tick;
        } else {
            s->delay = m->delay_value;
            s->cfg.input_delay = m->delay_value;
            s->delay_pending = 0;
        }
        break;
    case QNET_MSG_DIGEST: on_digest(s, m); break;
    case QNET_MSG_BYE:
        // A BYE under our own sender seat is not a peer leaving and must not end the session.
        if (own) break;
        s->bye_received = 1;
        if (m->seat < 8) s->bye_mask |= static_cast<uint8_t>(1u << m->seat);
        break;
    case QNET_MSG_XFER_BEGIN:
    case QNET_MSG_XFER_CHUNK:
    case QNET_MSG_XFER_ACK:
    case QNET_MSG_XFER_OFFER:
    case QNET_MSG_XFER_HAVE:
        // A peer_filter of -1 lets transfer messages from any seat through; a set filter narrows
        // them to one sender.
        if (s->peer_filter >= 0 && m->seat != s->peer_filter) break;
        qnet_xfer_on_message(s, m);
        break;
    default: qnet_session_queue_control(s, m); break;
    }
}

// A learning host takes a source as its peer only once that source has
// completed its side of the handshake (a HELLO with our seat count, then a
// READY); until then nothing else is handled, so neither a stranger's
// datagrams nor a forged pair from two addresses can claim the link.
static bool from_peer(QnetSession* s, const QnetMessage* m) {
    if (!qnet_link_learning(&s->link)) return true;
    if (m->type == QNET_MSG_HELLO) {
        if (m->seat_count == s->cfg.seats) qnet_link_note_hello(&s->link);
        return false;
    }
    // The READY that completes the pair is passed on and marks the seat as ready, while the HELLO
    // before it was used just to note the source.
    return m->type == QNET_MSG_READY && qnet_link_adopt_peer(&s->link);
}

static void receive(QnetSession* s) {
    // The limit bounds the work of one call, so a flood of datagrams cannot keep the pump from its
    // other steps. Rejected datagrams count towards it too.
    int limit = qnet_xfer_any_active(s) ? 512 : 64;
    uint8_t buf[QNET_DATAGRAM_MAX];
    static QnetMessage m; // main thread only; too large for the stack of every pump
    for (int i = 0; i < limit; ++i) {
        int n = qnet_link_recv(&s->link, buf, sizeof(buf));
        if (n <= 0) break;
        if (qnet_wire_decode(buf, static_cast<size_t>(n), s->cfg.session_tag, &m) != 0) continue;
        if (m.session_id != s->cfg.session_id || !from_peer(s, &m)) continue;
        // START is credited to seat 0, which sends it, and DELAY to nobody, since its encoder is
        // given no seat. The result only feeds the per-seat time of last contact.
        int sender = m.type == QNET_MSG_START ? 0 : m.type == QNET_MSG_DELAY ? -1 : m.seat;
        // Two clocks are recorded: the session clock, which a callback may replace, for the
        // statistics, and the real one for qnet_session_peer_gone.
        s->last_rx = qnet_session_now(s);
        s->last_rx_wall = qnet_now_ms();
        s->heard = 1;
        if (sender >= 0 && sender < 8 && sender != s->sender_seat) s->seat_last[sender] = qnet_session_stamp(s);
        ++s->rx_count;
        dispatch(s, &m);
    }
}

void qnet_session_pump(QnetSession* s) {
    if (!s || s->state == QNET_SESSION_CREATED) return;
    // Receiving comes first so that the handshake and the input burst below already use the newest
    // READY flags and acknowledgements.
    receive(s);
    handshake_step(s);
    if (s->offer.active) qnet_xfer_offer_step(s);
    if (qnet_xfer_any_active(s)) {
        // A transfer gets up to four send and receive rounds per pump, so its answers are handled
        // without waiting for the next call. It stops early once the transfer is no longer busy.
        for (int round = 0; round < 4; ++round) {
            qnet_state_step(s);
            if (!qnet_state_busy(s)) break;
            receive(s);
        }
    }
    uint64_t now = qnet_session_now(s);
    if (s->state == QNET_SESSION_RUNNING && s->transfer_active &&
        interval_passed(s->hello_sent_once, s->last_hello, now, 250)) {
        send_hello(s);
        s->last_hello = now;
        s->hello_sent_once = 1;
    }
    send_input(s);
    // A peer that received the change has it pending as well, so both sides repeat it every 50 ms
    // until the tick takes effect.
    if (s->state == QNET_SESSION_RUNNING && s->delay_pending &&
        interval_passed(s->delay_sent_once, s->last_delay_sent, now, 50))
        send_delay(s);
}

// [SECTION] input and delay

int qnet_session_sample_local(QnetSession* s, uint32_t tick) {
    if (!s || s->state != QNET_SESSION_RUNNING || tick != s->tick) return 0;
    QnetInputRow sample{};
    bool sampled = false;
    // Usually just tick + delay is missing. If the delay grows from 3 to 5 at tick 10, ticks 13,
    // 14 and 15 are all filled from one sample. After a decrease nothing is missing for a while,
    // and the callback is not called.
    for (uint32_t t = tick; t <= tick + s->delay; ++t) {
        if (ring_get(&s->local, t)) continue;
        if (!sampled) {
            s->cb.sample_local(tick, &sample, s->cb.user);
            if (sample.length > QNET_ROW_BYTES_MAX) sample.length = QNET_ROW_BYTES_MAX;
            sampled = true;
        }
        QnetInputRow row = sample;
        row.tick = t;
        ring_put(&s->local, &row);
    }
    send_input(s);
    return 1;
}

void qnet_session_set_tick(QnetSession* s, uint32_t tick) {
    if (!s) return;
    s->tick = tick;
    // The test is not for equality because the tick can jump past the effective one.
    if (s->delay_pending && tick >= s->delay_effective_tick) {
        s->delay = s->delay_pending_value;
        s->cfg.input_delay = s->delay;
        s->delay_pending = 0;
    }
}

int qnet_session_request_delay(QnetSession* s, int delay) {
    if (!s || s->state != QNET_SESSION_RUNNING) return 0;
    if (delay < 2) delay = 2;
    if (delay > 20) delay = 20;
    if (delay == s->delay && !s->delay_pending) return 0;
    // A repeated request for the same value keeps the effective tick already announced and just
    // sends it again. Moving it each time would postpone the change and leave the peer with
    // differing ticks.
    if (!(s->delay_pending && s->delay_pending_value == delay && s->tick < s->delay_effective_tick)) {
        s->delay_pending = 1;
        s->delay_pending_value = static_cast<uint8_t>(delay);
        // The change is set far enough ahead for the message and its repeats to arrive first: at
        // tick 100 with a delay of 3 it takes effect at 114.
        s->delay_effective_tick = s->tick + 2u * s->delay + 8u;
    }
    send_delay(s);
    return 1;
}

// [SECTION] queries

int qnet_session_is_running(const QnetSession* s) { return s && s->state == QNET_SESSION_RUNNING; }
int qnet_session_input_delay(const QnetSession* s) { return s ? s->delay : 0; }
int qnet_session_state(const QnetSession* s) { return s ? s->state : 0; }
uint32_t qnet_session_tick(const QnetSession* s) { return s ? s->tick : 0; }
int qnet_session_sender_seat(const QnetSession* s) { return s ? s->sender_seat : -1; }
int qnet_session_is_observer(const QnetSession* s) { return s ? s->observer : 0; }

int qnet_session_peer_gone(const QnetSession* s, uint32_t ms) {
    if (!s) return 0;
    // A BYE counts at once, whatever the limit. With ms at 0 it is the only thing that counts,
    // which is how qnet_rb_tick asks.
    if (s->bye_received) return 1;
    uint64_t now = qnet_now_ms();
    if (ms && s->heard) return now - s->last_rx_wall >= ms ? 1 : 0;
    if (ms && !s->heard && s->state != QNET_SESSION_CREATED) {
        // A peer not heard from yet may still be starting up, so it gets 60 times the limit and at
        // least 90 seconds: 5000 ms allows 300000, while 1000 ms would give 60000 and is raised to
        // 90000.
        uint64_t limit = 60ull * ms;
        if (limit < 90000) limit = 90000;
        return now - s->created_wall > limit ? 1 : 0;
    }
    return 0;
}

int qnet_session_row(const QnetSession* s, int seat, uint32_t tick, QnetInputRow* out) {
    if (!s || seat < 0 || seat >= s->cfg.seats) return 0;
    const QnetInputRow* row = ring_get(seat == s->cfg.local_seat ? &s->local : &s->remote[seat], tick);
    if (!row) return 0;
    if (out) *out = *row;
    return 1;
}

int qnet_session_remote_row(const QnetSession* s, int seat, uint32_t tick, QnetInputRow* out) {
    if (!s || seat < 0 || seat >= s->cfg.seats || seat == s->cfg.local_seat) return 0;
    // An empty seat yields a valid row without input for any tick, so callers do not wait for a
    // player who is not there.
    if (!qnet_session_seat_occupied(s, seat)) {
        if (out) {
            *out = QnetInputRow{};
            out->tick = tick;
            out->valid = 1;
        }
        return 1;
    }
    const QnetInputRow* row = ring_get(&s->remote[seat], tick);
    if (!row) return 0;
    if (out) *out = *row;
    return 1;
}

int qnet_session_remote_newest(const QnetSession* s, int seat, uint32_t* out) {
    if (!s || seat < 0 || seat >= s->cfg.seats || seat == s->cfg.local_seat || !qnet_session_seat_occupied(s, seat))
        return 0;
    bool any = false;
    uint32_t newest = ring_newest(&s->remote[seat], &any);
    if (!any) return 0;
    if (out) *out = newest;
    return 1;
}

uint32_t qnet_session_row_age_ms(const QnetSession* s, int seat, uint32_t tick) {
    if (!s || seat < 0 || seat >= s->cfg.seats || seat == s->cfg.local_seat) return 0xFFFFFFFFu;
    const QnetArrival& a = s->arrivals[seat][tick & (QNET_RING - 1)];
    // The slot may belong to another tick by now, so the age is given only on an exact match;
    // otherwise the answer is all ones for unknown.
    if (!a.at || a.tick != tick) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(qnet_session_now(s) - a.at);
}

uint32_t qnet_session_rtt_ms(const QnetSession* s) { return s ? s->rtt_ms : 0; }

void qnet_session_stats(const QnetSession* s, QnetSessionStats* out) {
    if (!out) return;
    memset(out, 0, sizeof(*out));
    // Set before the null check so that even without a session each seat reads -1, meaning not
    // heard from, and not 0 ms.
    for (int64_t& v : out->seat_ms_since) v = -1;
    if (!s) return;
    uint64_t now = qnet_session_now(s);
    out->tick = s->tick;
    out->input_delay = s->delay;
    out->local_seat = s->cfg.local_seat;
    out->seats = s->cfg.seats;
    out->running = s->state == QNET_SESSION_RUNNING;
    out->bye_received = s->bye_received;
    // A value of 0 also stands for a peer that was not heard from at all, so it does not prove
    // recent contact.
    out->ms_since_last_datagram = s->heard ? now - s->last_rx : 0;
    bool any_remote = false;
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        uint32_t newest;
        if (!qnet_session_remote_newest(s, seat, &newest)) continue;
        if (!any_remote || newest > out->remote_newest) out->remote_newest = newest;
        any_remote = true;
    }
    // The unsigned difference is read as signed, so being ahead of the peer shows as negative:
    // newest 97 at tick 100 gives -3. Without any remote row the lead is 0.
    out->lead = any_remote ? static_cast<int32_t>(out->remote_newest - s->tick) : 0;
    out->mismatch = s->mismatch;
    out->mismatch_tick = s->mismatch_tick;
    out->mismatch_local = s->mismatch_local;
    out->mismatch_peer = s->mismatch_peer;
    snprintf(out->transport, sizeof(out->transport), "lan");
    qnet_xfer_fill_stats(s, out);
    out->bye_mask = s->bye_mask;
    out->datagrams_received = s->rx_count;
    out->input_sent = s->input_sent;
    out->strangers_dropped = s->link.strangers;
    out->corrupt_rows = s->corrupt_rows;
    for (int seat = 0; seat < 8; ++seat) {
        if (seat == s->cfg.local_seat || seat >= s->cfg.seats || !s->seat_last[seat]) continue;
        out->seat_ms_since[seat] = static_cast<int64_t>(now - s->seat_last[seat]);
    }
}
