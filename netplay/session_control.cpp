// Peer session: the rollback engine's control messages. Sends, the seven
// receive queues with their capacities and drop rules, the mod-set and seat
// texts, and the peer filter.
#include <cstdio>
#include <cstring>
#include "netplay/session_record.h"
#include "platform/text_copy.h"

// [SECTION] queues

template <typename T, int N>
static bool queue_full(const QnetQueue<T, N>& q) {
    // Fullness is read from count because read and write are equal both when the ring is empty and
    // when it is full.
    return q.count == N;
}

// Appends at write and wraps. This function itself never refuses an item, so a caller that must
// keep the older entries has to test queue_full first, as queue_episode and the RB_CONFIRMED case
// do.
template <typename T, int N>
static void queue_push(QnetQueue<T, N>& q, const T& item) {
    if (q.count == N) { // overwrite the oldest
        // Moving read past the oldest entry frees the slot that write points at. With N = 4, read
        // = write = 1 and count = 4, read becomes 2 and count 3; the item then lands in slot 1,
        // write becomes 2 and count is 4 again.
        q.read = (q.read + 1) % N;
        --q.count;
    }
    q.items[q.write] = item;
    q.write = (q.write + 1) % N;
    ++q.count;
}

// Hands out entries in arrival order. On an empty queue it returns false and leaves *out
// untouched, so callers must test the result before reading it.
template <typename T, int N>
static bool queue_pop(QnetQueue<T, N>& q, T* out) {
    if (q.count == 0) return false;
    *out = q.items[q.read];
    q.read = (q.read + 1) % N;
    --q.count;
    return true;
}

// Episode-control queues drop the newest message when full and say so on the
// first drop and every 64th.
template <typename T, int N>
static void queue_episode(QnetSession* s, QnetQueue<T, N>& q, const T& item, const char* name) {
    if (!queue_full(q)) {
        queue_push(q, item);
        return;
    }
    // The counter belongs to the session, not to one queue, so drops from sync, seal, baseline and
    // post add up together. The name and capacity in the message are those of the queue that
    // overflowed this time.
    ++s->control_dropped;
    // Reports drops 1, 64, 128 and so on, which keeps a stalled consumer from flooding stderr.
    if (s->control_dropped == 1 || s->control_dropped % 64 == 0) {
        fprintf(stderr,
                "vintrel_net: %s dropped -- episode-control queue full (%d entries, %u dropped this session); the host "
                "is not draining rb_* messages between pumps\n",
                name, N, s->control_dropped);
        fflush(stderr);
    }
}

// Sorts one decoded message into its queue or text slot, to be fetched later by the matching take
// function. Both pointers must be valid, as neither is checked here.
void qnet_session_queue_control(QnetSession* s, const QnetMessage* m) {
    // A message carrying this session's own sender seat is ignored, so the engine doesn't get its
    // own control traffic back as a peer's.
    if (m->seat == s->sender_seat) return;
    // A negative peer_filter accepts every seat. With a filter of 2, a sync from seat 3 is
    // discarded before it can take up queue space.
    bool filtered = s->peer_filter >= 0 && m->seat != s->peer_filter;
    switch (m->type) {
    case QNET_MSG_HOST_EVENT:
        queue_push(s->q_host_event,
                   QnetHostEventMsg{m->seat, m->event_code, m->event_b18, m->event_b19, m->event_value32, m->event_value16});
        break;
    case QNET_MSG_RB_SYNC:
        if (filtered) break;
        queue_episode(s, s->q_sync,
                      QnetSyncMsg{m->sync_epoch, m->sync_mismatch, m->sync_load, m->sync_target, m->sync_slot,
                                  m->sync_kind, m->sync_flags, m->seat},
                      "RB_SYNC");
        break;
    case QNET_MSG_RB_SEAL_ROWS: {
        QnetSealRowsMsg e{};
        e.epoch = m->seal_epoch;
        e.load = m->seal_load;
        e.target = m->seal_target;
        e.first = m->seal_first;
        e.slot = m->seal_slot;
        // Bounds the count taken from the message, since qnet_session_take_seal_rows uses it as
        // its loop limit over the stored rows.
        e.count = m->seal_count > QNET_SEAL_ROWS_MAX ? QNET_SEAL_ROWS_MAX : m->seal_count;
        // Copies the whole fixed array whatever the count is; entries beyond count are carried
        // along but not converted on the way out.
        memcpy(e.rows, m->seal_rows, sizeof(e.rows));
        e.sender = m->seat;
        queue_episode(s, s->q_seal, e, "RB_SEAL_ROWS");
        break;
    }
    case QNET_MSG_RB_BASELINE:
        if (filtered) break;
        queue_episode(s, s->q_baseline,
                      QnetBaselineMsg{m->base_epoch,
                                      m->base_load,
                                      {m->base_digests[0], m->base_digests[1], m->base_digests[2], m->base_digests[3]},
                                      m->seat},
                      "RB_BASELINE");
        break;
    case QNET_MSG_RB_POST:
        if (filtered) break;
        queue_episode(s, s->q_post,
                      QnetPostMsg{m->post_epoch, m->post_target, m->post_digest, m->post_value, m->post_flag, m->seat},
                      "RB_POST");
        break;
    case QNET_MSG_RB_TICK_DIGEST:
        // Pushed without a fullness test, so under overflow the newest digests survive and the
        // oldest are lost, without a report.
        queue_push(s->q_tick_digest, QnetTickDigestMsg{m->td_tick, m->td_digest, m->seat});
        break;
    case QNET_MSG_RB_CONFIRMED:
        // When full, the newest tick is dropped silently. Only the bare tick is stored, so the
        // sender isn't available to the take side.
        if (!queue_full(s->q_confirmed)) queue_push(s->q_confirmed, m->confirmed_tick);
        break;
    case QNET_MSG_RB_MODSET:
        // There is one slot and no queue: a later mod-set replaces one that hasn't been taken yet.
        plat_copy_text(s->modset, sizeof(s->modset), m->modset);
        s->modset_present = 1;
        break;
    case QNET_MSG_RB_SEAT_TEXT:
        // The seat indexes the text arrays and selects a bit in an eight-bit mask, so 7 is the
        // highest usable value.
        if (m->seat > 7) break;
        plat_copy_text(s->seat_text[m->seat], sizeof(s->seat_text[0]), m->seat_text);
        s->seat_text_value[m->seat] = m->text_value;
        // Marks the seat's slot as unread. A second text from the same seat before a take
        // overwrites the first and leaves the one bit set.
        s->seat_text_pending |= static_cast<uint8_t>(1u << m->seat);
        break;
    default: break;
    }
}

// [SECTION] sends

// Encodes with the given encoder call and hands the datagram to the link.
static int send_encoded(QnetSession* s, const uint8_t* buf, int n) {
    // A negative length is the encoder's failure result, and nothing is sent then. A return of 0
    // means the datagram was passed on, not that a peer received it.
    if (n < 0) return -1;
    qnet_session_send_raw(s, buf, n);
    return 0;
}

// Body shared by the send functions. The call argument is pasted in as text, which lets it name
// buf, tag, sid and seat declared here. The macro returns from the enclosing function, so nothing
// placed after it would run. The encoder is not evaluated for a null session or one that isn't
// running.
#define QNET_CONTROL_SEND(s, call)                                                                                     \
    do {                                                                                                               \
        if (!(s) || (s)->state != QNET_SESSION_RUNNING) return -1;                                                     \
        uint8_t buf[QNET_DATAGRAM_MAX];                                                                                \
        const uint32_t tag = (s)->cfg.session_tag, sid = (s)->cfg.session_id;                                          \
        const uint8_t seat = (s)->sender_seat;                                                                         \
        return send_encoded((s), buf, call);                                                                           \
    } while (0)

int qnet_session_send_sync(QnetSession* s, uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target,
                           uint8_t slot, uint8_t kind, uint8_t flags) {
    QNET_CONTROL_SEND(s, qnet_wire_encode_sync(buf, sizeof(buf), tag, sid, seat, slot, kind, flags, epoch, mismatch,
                                               load, target));
}

int qnet_session_send_seal_rows(QnetSession* s, uint32_t epoch, uint32_t load, uint32_t target, uint8_t slot,
                                uint32_t first, const QnetRbRow* rows, int count) {
    QNET_CONTROL_SEND(s, qnet_wire_encode_seal_rows(buf, sizeof(buf), tag, sid, seat, slot, epoch, load, target, first,
                                                    rows, count));
}

int qnet_session_send_baseline(QnetSession* s, uint32_t epoch, uint32_t load, const uint32_t digests[4]) {
    QNET_CONTROL_SEND(s, qnet_wire_encode_baseline(buf, sizeof(buf), tag, sid, seat, epoch, load, digests));
}

int qnet_session_send_post(QnetSession* s, uint32_t epoch, uint32_t target, uint32_t digest, uint32_t value,
                           uint8_t flag) {
    QNET_CONTROL_SEND(s, qnet_wire_encode_post(buf, sizeof(buf), tag, sid, seat, flag, epoch, target, digest, value));
}

int qnet_session_send_tick_digest(QnetSession* s, uint32_t tick, uint32_t digest) {
    QNET_CONTROL_SEND(s, qnet_wire_encode_tick_digest(buf, sizeof(buf), tag, sid, seat, tick, digest));
}

int qnet_session_send_confirmed(QnetSession* s, uint32_t tick) {
    QNET_CONTROL_SEND(s, qnet_wire_encode_confirmed(buf, sizeof(buf), tag, sid, seat, tick));
}

int qnet_session_send_modset(QnetSession* s, const char* text) {
    QNET_CONTROL_SEND(s, qnet_wire_encode_modset(buf, sizeof(buf), tag, sid, seat, text));
}

int qnet_session_send_seat_text(QnetSession* s, uint8_t value, const char* text) {
    QNET_CONTROL_SEND(s, qnet_wire_encode_seat_text(buf, sizeof(buf), tag, sid, seat, value, text));
}

// [SECTION] takes

int qnet_session_take_sync(QnetSession* s, QnetSyncMsg* out) {
    QnetSyncMsg m;
    // The entry is removed even when out is null, so passing null discards one message. The other
    // queue takes treat null outputs the same way.
    if (!s || !queue_pop(s->q_sync, &m)) return 0;
    // Remembered for qnet_session_last_sender.
    s->last_sender = m.sender;
    if (out) *out = m;
    return 1;
}

int qnet_session_take_seal_rows(QnetSession* s, uint32_t* epoch, uint32_t* load, uint32_t* target, uint8_t* slot,
                                uint32_t* first, QnetRbRow* rows, int* count) {
    QnetSealRowsMsg m;
    if (!s || !queue_pop(s->q_seal, &m)) return 0;
    s->last_sender = m.sender;
    if (epoch) *epoch = m.epoch;
    if (load) *load = m.load;
    if (target) *target = m.target;
    if (slot) *slot = m.slot;
    if (first) *first = m.first;
    if (count) *count = m.count;
    // The caller's array must hold as many rows as the message carries; no capacity is passed in.
    // Row ticks count up from first: with first = 100 and count = 3 they are 100, 101 and 102.
    if (rows)
        for (int i = 0; i < m.count; ++i) qnet_wire_seal_entry_to_row(m.rows[i], m.first + i, &rows[i]);
    return 1;
}

int qnet_session_take_baseline(QnetSession* s, QnetBaselineMsg* out) {
    QnetBaselineMsg m;
    if (!s || !queue_pop(s->q_baseline, &m)) return 0;
    s->last_sender = m.sender;
    if (out) *out = m;
    return 1;
}

int qnet_session_take_post(QnetSession* s, QnetPostMsg* out) {
    QnetPostMsg m;
    if (!s || !queue_pop(s->q_post, &m)) return 0;
    s->last_sender = m.sender;
    if (out) *out = m;
    return 1;
}

int qnet_session_take_tick_digest(QnetSession* s, uint32_t* tick, uint32_t* digest) {
    QnetTickDigestMsg m;
    if (!s || !queue_pop(s->q_tick_digest, &m)) return 0;
    s->last_sender = m.sender;
    if (tick) *tick = m.tick;
    if (digest) *digest = m.digest;
    return 1;
}

int qnet_session_take_confirmed(QnetSession* s, uint32_t* tick) {
    uint32_t t;
    // Leaves last_sender as the previous take set it, because the queue keeps no seat with the
    // tick.
    if (!s || !queue_pop(s->q_confirmed, &t)) return 0;
    if (tick) *tick = t;
    return 1;
}

// Describes the latest take that recorded a sender, so read it before taking anything else. A null
// session gives -1.
int qnet_session_last_sender(const QnetSession* s) { return s ? s->last_sender : -1; }

int qnet_session_take_modset(QnetSession* s, char* buffer, size_t size) {
    if (!s || !s->modset_present) return 0;
    s->modset_present = 0;
    size_t n = strlen(s->modset);
    // Here n excludes the terminating zero, so a 15-character text needs a size of at least 16.
    // The text is copied whole or not at all.
    if (!buffer || n >= size) return 0;
    memcpy(buffer, s->modset, n + 1);
    return 1;
}

// Returns one pending text per call, lowest seat first rather than in arrival order. With seats 3
// and 5 pending (mask 0x28), the first call yields seat 3 and leaves 0x20, the next yields seat 5.
int qnet_session_take_seat_text(QnetSession* s, uint8_t* value, char* buffer, size_t size) {
    if (!s || !s->seat_text_pending) return 0;
    // The search needs no upper bound because the mask was just found to be non-zero.
    int seat = 0;
    while (!((s->seat_text_pending >> seat) & 1)) ++seat;
    s->seat_text_pending &= static_cast<uint8_t>(~(1u << seat));
    s->last_sender = seat;
    if (value) *value = s->seat_text_value[seat];
    // Unlike the mod-set, a text too long for the buffer is cut to fit and still zero-terminated.
    if (buffer && size) snprintf(buffer, size, "%s", s->seat_text[seat]);
    return 1;
}

void qnet_session_set_peer_filter(QnetSession* s, int seat) {
    // Any negative seat is stored as -1, meaning no filter. The filter acts when messages arrive,
    // so entries already queued from other seats can still be taken.
    if (s) s->peer_filter = seat < 0 ? -1 : seat;
}
