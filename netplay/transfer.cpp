// Reliable state transfer inside a running session: a blob of 1 byte to
// 8 MiB goes to one or more seats as an announce (XFER_BEGIN), chunks of
// 1120 bytes in a sliding window, cumulative acknowledgements and
// retransmission from the slowest receiver's offset, checked at the
// receiver with FNV-1a over the whole blob. XFER_OFFER from a peer is
// answered; this side never offers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "netplay/session_record.h"

namespace {

// Carries one outgoing blob in s->xout and at most one incoming blob per seat in s->xin, while
// s->xrec remembers the last id accepted from each seat. Datagrams enter through
// qnet_xfer_on_message, and qnet_state_step does the sending, so it has to be called repeatedly
// until the transfer completes. A finished blob stays allocated and is reported by qnet_state_poll
// until qnet_state_cancel or another release frees it. The message handler and the send, step and
// cancel calls refresh s->transfer_active.
constexpr uint32_t kChunk = QNET_CHUNK_MAX;
constexpr uint32_t kWindowBytes = 262144;
// With chunks of 1120 bytes one step sends at most 143360 bytes, so filling the 262144-byte window
// takes two steps.
constexpr uint32_t kChunksPerStep = 128;
constexpr uint32_t kTimeoutMs = 40;
constexpr uint32_t kAnnounceMs = 40;

// Measures how far next lies ahead of old, modulo the id width. When both ids have bit 30 set,
// only the low 24 bits count, so low parts 0xFFFFFF and then 0 are 1 apart; otherwise 30 bits
// count.
uint32_t id_distance(uint32_t next, uint32_t old) {
    bool short_ids = (next & 0x40000000u) && (old & 0x40000000u);
    return short_ids ? (next - old) & 0xFFFFFFu : (next - old) & 0x3FFFFFFFu;
}

// A distance in the upper half of the number range means next is really behind old. For plain ids,
// next 3 after old 5 gives 0x3FFFFFFE, which is stale.
bool id_stale(uint32_t next, uint32_t old, uint32_t distance) {
    bool short_ids = (next & 0x40000000u) && (old & 0x40000000u);
    return distance >= (short_ids ? 0x800000u : 0x20000000u);
}

void send_begin(QnetSession* s) {
    const QnetXferOut& o = s->xout;
    uint8_t buf[64];
    int n = qnet_wire_encode_xfer_begin(buf, sizeof(buf), s->cfg.session_tag, s->cfg.session_id, s->sender_seat, o.op,
                                        o.value, o.id, o.size, o.fnv);
    if (n > 0) qnet_session_send_raw(s, buf, n);
    // Stamped even when encoding fails, so that retries keep the announcement interval.
    s->xout.last_begin = qnet_session_now(s);
}

void send_ack(QnetSession* s, uint32_t id, uint32_t count) {
    uint8_t buf[64];
    int n = qnet_wire_encode_xfer_ack(buf, sizeof(buf), s->cfg.session_tag, s->cfg.session_id, s->sender_seat, id,
                                      count);
    if (n > 0) qnet_session_send_raw(s, buf, n);
}

// Clearing the whole record also drops the targets, counts and timers, so nothing leaks into the
// next transfer. A blob pointer obtained from qnet_state_poll is dead after this.
void release_out(QnetSession* s) {
    free(s->xout.blob);
    s->xout = QnetXferOut{};
}

void release_in(QnetXferIn* in) {
    free(in->buffer);
    *in = QnetXferIn{};
}

uint32_t least_acked(const QnetSession* s) {
    const QnetXferOut& o = s->xout;
    // The slowest target decides the result, which serves as both the completion test and the base
    // of the send window.
    uint32_t least = o.size;
    for (int seat = 0; seat < 8; ++seat)
        if (((o.targets >> seat) & 1u) && o.acked[seat] < least) least = o.acked[seat];
    return least;
}

bool bit_set(const QnetXferIn* in, uint32_t k) { return (in->bitmap[k >> 3] >> (k & 7)) & 1u; }

void progress_line(QnetSession* s, uint32_t least, uint64_t now) {
    QnetXferOut& o = s->xout;
    uint64_t elapsed = now - o.start;
    // The product needs 64 bits, since 8 MiB times 1000 overflows 32. For example, 1048576 bytes
    // in 500 ms give 2048 KiB/s.
    uint32_t rate = elapsed ? static_cast<uint32_t>(static_cast<uint64_t>(least) * 1000u / elapsed / 1024u) : 0;
    int targeted = __builtin_popcount(o.targets);
    char tail[64] = "";
    if (targeted > 1) {
        int done = 0;
        for (int seat = 0; seat < 8; ++seat) done += ((o.targets >> seat) & 1u) && o.acked[seat] >= o.size;
        snprintf(tail, sizeof(tail), " rcv_done=%d/%d mask=0x%02x", done, targeted, o.targets);
    }
    fprintf(stderr, "qnet_state: xfer_id=%u op=%u %u/%u acked (%u KiB/s) cwnd=%u chunks=%u to=%ums%s%s\n", o.id, o.op,
            least, o.size, rate, o.cwnd, o.chunks_per_step, o.timeout_ms, "", tail);
    o.progress_acked = least;
    o.progress_printed = 1;
    o.last_progress = now;
}

// [SECTION] receive side

void on_begin(QnetSession* s, const QnetMessage* m) {
    int seat = m->seat;
    if (seat == s->sender_seat || seat >= 8) return;
    bool host = s->host;
    // Op 5 is accepted only by the host and from a seat other than 0; every other op is accepted
    // only by a side that is not the host.
    if (m->xfer_op == 5 ? !(host && seat != 0) : host) return;
    // The size limit is checked before it reaches calloc, which caps the buffer at 8 MiB per seat.
    if (m->xfer_size < 1 || m->xfer_size > QNET_XFER_MAX || m->xfer_id == 0) return;
    QnetXferRecord& rec = s->xrec[seat];
    QnetXferIn& in = s->xin[seat];
    uint64_t now = qnet_session_now(s);
    if (rec.valid) {
        uint32_t distance = id_distance(m->xfer_id, rec.id);
        // The same id again is a repeated announcement. It is answered with the current count and
        // must not restart the transfer; if its other fields differ, it is ignored.
        if (distance == 0) {
            bool same = rec.op == m->xfer_op && rec.value == m->xfer_value && rec.size == m->xfer_size &&
                        rec.fnv == m->xfer_fnv;
            if (!same) return;
            if (rec.delivered)
                send_ack(s, rec.id, rec.size);
            else if (in.active && in.id == rec.id)
                send_ack(s, in.id, in.contiguous);
            return;
        }
        // A late datagram announcing an older transfer would otherwise throw away the newer
        // buffer.
        if (id_stale(m->xfer_id, rec.id, distance)) return;
    }
    // A new transfer from this seat.
    if (s->offer.request_received || s->offer.active) s->offer = QnetXferOffer{};
    // An outgoing transfer meant for this seat alone gives way to the incoming one; one that has
    // other targets as well goes on.
    if (s->xout.active && s->xout.targets == (1u << seat)) release_out(s);
    release_in(&in);
    auto* buffer = static_cast<uint8_t*>(calloc(m->xfer_size, 1));
    if (!buffer) return; // the sender keeps announcing
    in.active = 1;
    in.op = m->xfer_op;
    in.value = m->xfer_value;
    in.id = m->xfer_id;
    in.size = m->xfer_size;
    in.fnv = m->xfer_fnv;
    in.buffer = buffer;
    in.start = now;
    in.last_ack = now;
    // Written only once the buffer exists. After a failed allocation the repeated announcement is
    // therefore still taken as new instead of being matched as a duplicate.
    rec = QnetXferRecord{m->xfer_id, m->xfer_size, m->xfer_fnv, m->xfer_op, m->xfer_value, 0, 1, 0};
    send_ack(s, in.id, 0);
}

void on_chunk(QnetSession* s, const QnetMessage* m) {
    int seat = m->seat;
    if (seat == s->sender_seat || seat >= 8) return;
    QnetXferIn& in = s->xin[seat];
    uint64_t now = qnet_session_now(s);
    if (!in.active || in.id != m->xfer_id) {
        QnetXferRecord& rec = s->xrec[seat];
        // The blob was already handed over and freed, but the sender may have missed the last
        // acknowledgement. The full count is repeated, at most once every 20 ms.
        if (rec.valid && rec.delivered && rec.id == m->xfer_id && (!rec.last_reack || now - rec.last_reack >= 20)) {
            send_ack(s, rec.id, rec.size);
            rec.last_reack = now ? now : 1;
        }
        return;
    }
    // Nothing is written once the blob is complete, because the caller may be holding the pointer
    // from qnet_state_poll.
    if (in.complete) {
        send_ack(s, in.id, in.size);
        in.last_ack = now;
        return;
    }
    uint32_t offset = m->xfer_offset, n = m->chunk_len;
    // Once offset is known to be below size, the subtraction cannot wrap, whereas offset + n
    // could.
    if (n == 0 || offset >= in.size || n > in.size - offset) return;
    memcpy(in.buffer + offset, m->chunk, n);
    uint32_t k = offset / kChunk;
    // One bit per chunk: offset 11200 is chunk 10, kept in byte 1, bit 2.
    if (k < QNET_XFER_BITMAP_CHUNKS) in.bitmap[k >> 3] |= static_cast<uint8_t>(1u << (k & 7));
    // Moves the count over chunks that arrived early. For a 3000-byte blob with chunks 0 and 2
    // present, the count waits at 1120; chunk 1 then takes it to 2240 and on to 3000, where the
    // last short chunk is clamped to the size.
    while (in.contiguous < in.size) {
        uint32_t c = in.contiguous / kChunk;
        if (c >= QNET_XFER_BITMAP_CHUNKS || !bit_set(&in, c)) break;
        uint32_t end = (c + 1) * kChunk;
        in.contiguous = end < in.size ? end : in.size;
    }
    if (in.contiguous >= in.size) {
        // The whole-blob check runs before the last acknowledgement: a
        // mismatch clears every chunk bit with the count, so the blob is
        // received again from offset 0 and no stale bit skips a bad chunk.
        if (qnet_fnv1a32(in.buffer, in.size) == in.fnv) {
            in.complete = 1;
            send_ack(s, in.id, in.size);
        } else {
            in.contiguous = 0;
            memset(in.bitmap, 0, sizeof(in.bitmap));
            send_ack(s, in.id, 0);
        }
        in.last_ack = now;
        return;
    }
    // Spaces out the running acknowledgements, so a burst of chunks does not draw one reply each.
    if (now - in.last_ack > 3) {
        send_ack(s, in.id, in.contiguous);
        in.last_ack = now;
    }
}

void on_ack(QnetSession* s, const QnetMessage* m) {
    QnetXferOut& o = s->xout;
    int seat = m->seat;
    if (!o.active || m->xfer_id != o.id || seat >= 8 || !((o.targets >> seat) & 1u)) return;
    // Clamped so that a count beyond the blob cannot push the window arithmetic past its end.
    uint32_t count = m->xfer_offset < o.size ? m->xfer_offset : o.size;
    if (count > o.acked[seat]) o.acked[seat] = count;
    // Set even when the count has not grown: a seat that still answers puts off its own
    // retransmission timeout.
    o.check_time[seat] = qnet_session_now(s);
    if (least_acked(s) >= o.size) o.complete = 1;
}

void on_offer(QnetSession* s, const QnetMessage* m) {
    // Offers are ignored on the host and while any blob is being sent, received or still held.
    if (m->seat == s->sender_seat || s->host || s->xout.active) return;
    for (const QnetXferIn& in : s->xin)
        if (in.active) return;
    if (s->sender_seat < 8 && ((m->offer_mask >> s->sender_seat) & 1u)) return;
    QnetXferOffer& o = s->offer;
    // The first sight of an offer is only recorded. The reply goes out when the same op, value,
    // size and hash arrive again.
    if (o.request_received && o.op == m->xfer_op && o.value == m->xfer_value && o.size == m->xfer_size &&
        o.fnv == m->xfer_fnv) {
        uint8_t buf[64];
        int n = qnet_wire_encode_xfer_have(buf, sizeof(buf), s->cfg.session_tag, s->cfg.session_id, s->sender_seat,
                                           o.op, o.value, o.answer, o.size, o.fnv);
        if (n > 0) qnet_session_send_raw(s, buf, n);
        return;
    }
    o = QnetXferOffer{};
    o.request_received = 1;
    o.op = m->xfer_op;
    o.value = m->xfer_value;
    o.size = m->xfer_size;
    o.fnv = m->xfer_fnv;
}

} // namespace

// [SECTION] session hooks

bool qnet_xfer_any_active(const QnetSession* s) {
    // Unlike qnet_state_busy, this also counts finished blobs that have not been released yet.
    if (s->xout.active) return true;
    for (const QnetXferIn& in : s->xin)
        if (in.active) return true;
    return false;
}

void qnet_xfer_update_active(QnetSession* s) {
    // A recorded offer of nonzero size counts as activity before any transfer has begun.
    s->transfer_active = qnet_state_busy(s) || (s->offer.request_received && s->offer.size != 0);
}

void qnet_xfer_on_message(QnetSession* s, const QnetMessage* m) {
    switch (m->type) {
    case QNET_MSG_XFER_BEGIN: on_begin(s, m); break;
    case QNET_MSG_XFER_CHUNK: on_chunk(s, m); break;
    case QNET_MSG_XFER_ACK: on_ack(s, m); break;
    case QNET_MSG_XFER_OFFER: on_offer(s, m); break;
    default: break; // XFER_HAVE answers offers, and this side never offers
    }
    qnet_xfer_update_active(s);
}

// Only an initiator resends its offer, and this system never offers.
void qnet_xfer_offer_step(QnetSession* s) {}

void qnet_xfer_release_all(QnetSession* s) {
    release_out(s);
    // The records in xrec are kept, so ids seen before are still recognised as repeated or stale.
    for (QnetXferIn& in : s->xin) release_in(&in);
}

// The masks are built with OR and idle fields are not written, so out should arrive zeroed. An
// outgoing transfer takes precedence for op, size and progress; without one, the highest active
// incoming seat supplies them.
void qnet_xfer_fill_stats(const QnetSession* s, QnetSessionStats* out) {
    out->xfer_busy = static_cast<uint8_t>(qnet_state_busy(s));
    const QnetXferOut& o = s->xout;
    if (o.active) {
        out->xfer_op = o.op;
        out->xfer_outgoing = 1;
        out->xfer_size = o.size;
        out->xfer_progress = least_acked(s);
        out->xfer_target_mask = o.targets;
        for (int seat = 0; seat < 8; ++seat)
            if (((o.targets >> seat) & 1u) && o.acked[seat] >= o.size)
                out->xfer_acked_mask |= static_cast<uint8_t>(1u << seat);
    }
    for (int seat = 0; seat < 8; ++seat) {
        const QnetXferIn& in = s->xin[seat];
        if (!in.active) continue;
        out->xfer_incoming_mask |= static_cast<uint8_t>(1u << seat);
        if (!o.active) {
            out->xfer_op = in.op;
            out->xfer_size = in.size;
            out->xfer_progress = in.contiguous;
        }
    }
    if (s->offer.initiator) {
        out->offer_asked_mask = s->offer.asked;
        out->offer_answered_mask = s->offer.answered;
    }
}

// [SECTION] public operations

int qnet_state_send(QnetSession* s, uint8_t op, uint8_t value, const void* blob, uint32_t size) {
    // A finished outgoing transfer is still active here, so it must be cancelled before the next
    // send. The same holds for received blobs in the loop below.
    if (!s || s->state != QNET_SESSION_RUNNING || !blob || size < 1 || size > QNET_XFER_MAX || s->xout.active ||
        s->observer)
        return -1;
    for (const QnetXferIn& in : s->xin)
        if (in.active) return -1;
    // Op 5 may be sent only by a side that is not the host, and ops 0 to 4 only by the host.
    if (op == 5 ? s->host : (op > 4 || !s->host)) return -1;
    uint8_t targets = 0;
    int local = s->cfg.local_seat;
    if (op == 5) {
        // Bit 0 stands for seat 0, the single receiver of op 5.
        targets = 1;
    } else if (s->peer_filter >= 0) {
        if (s->peer_filter < 8 && s->peer_filter != local && qnet_session_seat_occupied(s, s->peer_filter))
            targets = static_cast<uint8_t>(1u << s->peer_filter);
    } else {
        for (int seat = 0; seat < 8; ++seat)
            if (seat != local && qnet_session_seat_occupied(s, seat)) targets |= static_cast<uint8_t>(1u << seat);
    }
    if (!targets) return -1;
    // Chunks are read from this copy over many steps, so the caller may free or reuse its own
    // memory as soon as the call returns.
    auto* copy = static_cast<uint8_t*>(malloc(size));
    if (!copy) return -1;
    memcpy(copy, blob, size);
    // The counter wraps to 1, because on_begin refuses id 0.
    uint32_t id = s->xfer_counter == 0xFFFFFFFFu ? 1 : s->xfer_counter + 1;
    s->xfer_counter = id;
    // Puts the seat into the top byte and sets bit 30, which selects the 24-bit comparison in
    // id_distance. Seat 3 with counter 5 gives 0x42000005.
    if (op == 5) id = ((((static_cast<uint32_t>(local) - 1) & 0x3Fu) | 0x40u) << 24) | (id & 0xFFFFFFu);
    s->offer = QnetXferOffer{};
    release_out(s);
    QnetXferOut& o = s->xout;
    o.active = 1;
    o.op = op;
    o.value = value;
    o.targets = targets;
    o.id = id;
    o.size = size;
    o.fnv = qnet_fnv1a32(copy, size);
    o.blob = copy;
    o.start = qnet_session_now(s);
    o.cwnd = kWindowBytes;
    o.chunks_per_step = kChunksPerStep;
    o.timeout_ms = kTimeoutMs;
    qnet_xfer_update_active(s);
    // The announcement goes first, because a receiver ignores chunks for an id it has not
    // accepted. The step below then sends the first chunks without waiting for a reply.
    send_begin(s);
    qnet_state_step(s);
    return 0;
}

void qnet_state_step(QnetSession* s) {
    if (!s) return;
    QnetXferOut& o = s->xout;
    if (!o.active || o.complete || !o.blob) {
        qnet_xfer_update_active(s);
        return;
    }
    uint64_t now = qnet_session_now(s);
    if (!o.cwnd) {
        o.cwnd = kWindowBytes;
        o.chunks_per_step = kChunksPerStep;
        o.timeout_ms = kTimeoutMs;
    }
    for (int seat = 0; seat < 8; ++seat) {
        if (!((o.targets >> seat) & 1u) || o.acked[seat] != 0) continue;
        if (now - o.last_begin >= kAnnounceMs) send_begin(s);
        // One announcement per step is enough, however many targets still have a count of 0.
        break;
    }
    uint32_t least = least_acked(s);
    if (least >= o.size) {
        o.complete = 1;
        qnet_xfer_update_active(s);
        return;
    }
    for (int seat = 0; seat < 8; ++seat) {
        if (!((o.targets >> seat) & 1u) || o.acked[seat] >= o.size) continue;
        uint64_t since = o.check_time[seat] ? o.check_time[seat] : o.start;
        if (now - since < o.timeout_ms) continue;
        // Sending goes back to the lowest count among the seats that timed out, and everything
        // from there is sent again.
        if (o.acked[seat] < o.next_offset) o.next_offset = o.acked[seat];
        // Restarts the timer, so the next step does not rewind again before the resent chunks can
        // be acknowledged.
        o.check_time[seat] = now;
    }
    if (o.next_offset < least) o.next_offset = least;
    // The first comparison catches a sum that wraps around. With least at 0 and a blob of 1000000
    // bytes the limit is 262144, and it moves only when the slowest target does.
    uint32_t limit = least + o.cwnd < least || least + o.cwnd > o.size ? o.size : least + o.cwnd;
    uint8_t buf[QNET_DATAGRAM_MAX];
    for (uint32_t i = 0; i < o.chunks_per_step && o.next_offset < limit; ++i) {
        // Cut to the blob size and not to the limit, so the last chunk of a window may run
        // slightly past it: one starting at 262080 ends at 263200.
        uint32_t n = o.size - o.next_offset < kChunk ? o.size - o.next_offset : kChunk;
        int len = qnet_wire_encode_xfer_chunk(buf, sizeof(buf), s->cfg.session_tag, s->cfg.session_id, s->sender_seat,
                                              o.id, o.next_offset, o.blob + o.next_offset, static_cast<int>(n));
        // next_offset has not moved yet, so the next step tries the same chunk again.
        if (len < 0) break;
        qnet_session_send_raw(s, buf, len);
        o.next_offset += n;
    }
    if (!o.progress_printed || least != o.progress_acked || now - o.last_progress >= 500) progress_line(s, least, now);
    if (least >= o.size) o.complete = 1;
    qnet_xfer_update_active(s);
}

// A finished outgoing blob is reported first, under the local seat, and hides received ones until
// it is released. The same result comes back on each call, and the session keeps ownership of the
// memory. Output pointers may be null.
int qnet_state_poll(QnetSession* s, int* seat, uint8_t* op, uint8_t* value, const uint8_t** blob, uint32_t* size) {
    if (!s) return 0;
    auto hand = [&](int who, uint8_t o, uint8_t v, const uint8_t* b, uint32_t n) {
        if (seat) *seat = who;
        if (op) *op = o;
        if (value) *value = v;
        if (blob) *blob = b;
        if (size) *size = n;
        s->last_polled = who;
        return 1;
    };
    if (s->xout.active && s->xout.complete)
        return hand(s->cfg.local_seat, s->xout.op, s->xout.value, s->xout.blob, s->xout.size);
    for (int who = 0; who < 8; ++who) {
        const QnetXferIn& in = s->xin[who];
        if (in.active && in.complete) return hand(who, in.op, in.value, in.buffer, in.size);
    }
    return 0;
}

void qnet_state_cancel(QnetSession* s, int seat, int flag) {
    if (!s) return;
    auto deliver = [&](int who) {
        QnetXferIn& in = s->xin[who];
        // The delivered mark lets later announcements and chunks of this id be answered with the
        // full count after the buffer is gone. An unfinished blob is dropped without it, so its
        // sender gets no further acknowledgements for that id.
        if (in.active && in.complete && s->xrec[who].valid && s->xrec[who].id == in.id) s->xrec[who].delivered = 1;
        release_in(&in);
    };
    if (seat == -1) {
        for (int who = 0; who < 8; ++who) deliver(who);
        release_out(s);
    } else if (seat == s->cfg.local_seat && !s->observer) {
        release_out(s);
    } else if (seat >= 0 && seat < 8) {
        deliver(seat);
    }
    qnet_xfer_update_active(s);
}

int qnet_state_busy(const QnetSession* s) {
    if (!s) return 0;
    if (s->xout.active && !s->xout.complete) return 1;
    for (const QnetXferIn& in : s->xin)
        if (in.active && !in.complete) return 1;
    return 0;
}
