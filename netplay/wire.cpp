// Session datagrams: the frame, the encoders and the checked decoder.
#include "netplay/wire.h"
#include <cstring>

// [SECTION] byte access: fields are written and read byte by byte, so no
// struct layout, alignment or host byte order reaches the wire.

static void put16(uint8_t* p, uint16_t v) {
    // Low byte first: 0x0102 is stored as 02 01. get16 must mirror this order.
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// Shifts by 0, 8, 16 and 24 bits, so QNET_SESSION_TAG (0x514E4554) leaves as 54 45 4E 51.
static void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The bytes are promoted to int for the shift, hence the cast back to 16 bits.
static uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
static uint32_t get32(const uint8_t* p) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Takes the running hash as an argument, so a block may be hashed in pieces: feeding A and then B
// with the returned value gives the same result as hashing AB in one call.
uint32_t qnet_fnv1a32_update(uint32_t hash, const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        // FNV-1a mixes the byte in before the multiplication. The other order is plain FNV-1 and
        // gives different hashes, so both peers must keep this one.
        hash ^= p[i];
        hash *= 16777619u;
    }
    return hash;
}

// Starts from the standard 32-bit offset basis, which is also the result for zero bytes.
uint32_t qnet_fnv1a32(const void* bytes, size_t length) {
    return qnet_fnv1a32_update(0x811C9DC5u, bytes, length);
}

// Appends the hash of [start, end) at `end` and returns the length including those 4 bytes.
// `buffer_size` counts from `start`, not from `end`.
int qnet_wire_seal(uint8_t* start, uint8_t* end, size_t buffer_size) {
    if (!start || !end || end < start) return -1;
    size_t used = static_cast<size_t>(end - start);
    // The first test keeps the subtraction from wrapping. With 14 bytes used, a buffer of 18
    // passes and one of 17 leaves 3 bytes and fails.
    if (used > buffer_size || buffer_size - used < 4) return -1;
    put32(end, qnet_fnv1a32(start, used));
    return static_cast<int>(used + 4);
}

// [SECTION] encoders

// Writes the header and zeroes the fixed part of a datagram of `fixed`
// bytes before the trailer; null when the whole datagram cannot fit.
static uint8_t* begin(uint8_t* buf, size_t size, size_t total, uint32_t tag, uint16_t type, uint32_t sid) {
    // `total` includes the 4 trailer bytes. All limits are tested before the first write, so a
    // refused datagram leaves the buffer untouched.
    if (!buf || total > size || total > static_cast<size_t>(QNET_DATAGRAM_MAX)) return nullptr;
    // Bytes an encoder doesn't set go out as zero instead of stale buffer contents, which would
    // also enter the hash. Callers pass a total of at least 18, so the subtraction can't wrap.
    memset(buf, 0, total - 4);
    put32(buf, tag);
    put16(buf + 4, type);
    // The session id ends at byte 9, so every payload starts at byte 10.
    put32(buf + 6, sid);
    return buf;
}

// Hands the seal the place of the trailer, so the returned length equals `total`: for 18, the end
// is byte 14, the hash covers 14 bytes and the result is 14 + 4.
static int finish(uint8_t* buf, size_t total, size_t size) { return qnet_wire_seal(buf, buf + total - 4, size); }

// Shared body of READY and BYE. The 18 bytes are 10 of header, 4 of payload and 4 of trailer;
// payload bytes 11 to 13 stay zero, but they are needed to reach the 4-byte minimum in
// qnet_wire_decode.
static int encode_seat_only(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint16_t type, uint8_t seat) {
    if (!begin(buf, size, 18, tag, type, sid)) return -1;
    buf[10] = seat;
    return finish(buf, 18, size);
}

int qnet_wire_encode_hello(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                           uint8_t seat_count, uint8_t delay) {
    if (!begin(buf, size, 18, tag, QNET_MSG_HELLO, sid)) return -1;
    buf[10] = seat;
    buf[11] = seat_count;
    buf[12] = delay;
    return finish(buf, 18, size);
}

int qnet_wire_encode_ready(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat) {
    return encode_seat_only(buf, size, tag, sid, QNET_MSG_READY, seat);
}

int qnet_wire_encode_bye(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat) {
    return encode_seat_only(buf, size, tag, sid, QNET_MSG_BYE, seat);
}

// The tick takes the whole payload from byte 10, so START carries no seat and the decoded record
// shows seat 0.
int qnet_wire_encode_start(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint32_t tick) {
    if (!begin(buf, size, 18, tag, QNET_MSG_START, sid)) return -1;
    put32(buf + 10, tick);
    return finish(buf, 18, size);
}

// Validates and measures everything first, then writes, so `total` is known before begin() checks
// it against the buffer. The layout is seat 10, row count 11, epoch 12, ack tick 14, rows from 18,
// then the optional ack block.
int qnet_wire_encode_input_acks(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                                uint16_t epoch, uint32_t ack_tick, const QnetInputRow* rows, int count,
                                const uint32_t* acks, int ack_count) {
    if (!rows || count < 1 || count > QNET_INPUT_ROWS_MAX) return -1;
    // An ack_count of 0 means no block at all, not even a count byte, and `acks` is then ignored.
    // Otherwise 3 to 8 is the same range decode_input accepts; change both together.
    if (ack_count != 0 && (!acks || ack_count < 3 || ack_count > 8)) return -1;
    // 18 bytes up to the first row plus the trailer. Two rows of 4 bytes and three acks make 22 +
    // 2 * 10 + 13 = 55.
    size_t total = 18 + 4;
    for (int i = 0; i < count; ++i) {
        // Bounds the later memcpy, since a row's data array holds 32 bytes. With 21 full rows and
        // 8 acks the total is 22 + 798 + 33 = 853, still under QNET_DATAGRAM_MAX.
        if (rows[i].length > QNET_ROW_BYTES_MAX) return -1;
        total += 6 + rows[i].length;
    }
    if (ack_count) total += 1 + 4 * static_cast<size_t>(ack_count);
    if (!begin(buf, size, total, tag, QNET_MSG_INPUT, sid)) return -1;
    buf[10] = seat;
    buf[11] = static_cast<uint8_t>(count);
    put16(buf + 12, epoch);
    put32(buf + 14, ack_tick);
    uint8_t* p = buf + 18;
    for (int i = 0; i < count; ++i) {
        put32(p, rows[i].tick);
        put16(p + 4, rows[i].length);
        memcpy(p + 6, rows[i].data, rows[i].length);
        p += 6 + rows[i].length;
    }
    if (ack_count) {
        *p++ = static_cast<uint8_t>(ack_count);
        // After the last ack, p stands at buf + total - 4, where finish() puts the trailer. The
        // sizes summed above and the steps taken here have to agree.
        for (int k = 0; k < ack_count; ++k, p += 4) put32(p, acks[k]);
    }
    return finish(buf, total, size);
}

int qnet_wire_encode_input(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                           uint16_t epoch, uint32_t ack_tick, const QnetInputRow* rows, int count) {
    // Without acks the datagram ends right after the last row, which decode_input takes as "no ack
    // block".
    return qnet_wire_encode_input_acks(buf, size, tag, sid, seat, epoch, ack_tick, rows, count, nullptr, 0);
}

int qnet_wire_encode_delay(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t delay,
                           uint32_t tick) {
    if (!begin(buf, size, 22, tag, QNET_MSG_DELAY, sid)) return -1;
    // Byte 10 holds the delay here, not a seat. Bytes 11 to 13 stay zero and keep the tick at
    // offset 14.
    buf[10] = delay;
    put32(buf + 14, tick);
    return finish(buf, 22, size);
}

int qnet_wire_encode_xfer_begin(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                                uint8_t op, uint8_t value, uint32_t id, uint32_t blob_size, uint32_t fnv) {
    // The fields end at byte 25 and the trailer makes 30. `fnv` is supplied by the caller for the
    // whole blob and is separate from the datagram's own trailer.
    if (!begin(buf, size, 30, tag, QNET_MSG_XFER_BEGIN, sid)) return -1;
    buf[10] = seat;
    buf[11] = op;
    buf[12] = value;
    put32(buf + 14, id);
    put32(buf + 18, blob_size);
    put32(buf + 22, fnv);
    return finish(buf, 30, size);
}

int qnet_wire_encode_xfer_chunk(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                                uint32_t id, uint32_t offset, const uint8_t* bytes, int n) {
    // An empty chunk is refused here and in the decoder. The largest one gives 30 + 1120 = 1150
    // bytes, within QNET_DATAGRAM_MAX.
    if (!bytes || n < 1 || n > QNET_CHUNK_MAX) return -1;
    size_t total = 30 + static_cast<size_t>(n);
    if (!begin(buf, size, total, tag, QNET_MSG_XFER_CHUNK, sid)) return -1;
    buf[10] = seat;
    put32(buf + 14, id);
    put32(buf + 18, offset);
    put16(buf + 22, static_cast<uint16_t>(n));
    memcpy(buf + 26, bytes, static_cast<size_t>(n));
    return finish(buf, total, size);
}

int qnet_wire_encode_xfer_ack(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                              uint32_t id, uint32_t received) {
    if (!begin(buf, size, 26, tag, QNET_MSG_XFER_ACK, sid)) return -1;
    buf[10] = seat;
    put32(buf + 14, id);
    // `received` uses the same bytes as a chunk's offset, and the decoder returns it in
    // xfer_offset.
    put32(buf + 18, received);
    return finish(buf, 26, size);
}

// OFFER and HAVE share this layout and differ only in what byte 13 means. Neither carries a
// transfer id, so the blob size sits at byte 14, where BEGIN, CHUNK and ACK have the id.
static int encode_offer_like(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint16_t type, uint8_t seat,
                             uint8_t op, uint8_t value, uint8_t b13, uint32_t blob_size, uint32_t fnv) {
    if (!begin(buf, size, 26, tag, type, sid)) return -1;
    buf[10] = seat;
    buf[11] = op;
    buf[12] = value;
    buf[13] = b13;
    put32(buf + 14, blob_size);
    put32(buf + 18, fnv);
    return finish(buf, 26, size);
}

int qnet_wire_encode_xfer_offer(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                                uint8_t op, uint8_t value, uint8_t answered_mask, uint32_t blob_size,
                                uint32_t fnv) {
    return encode_offer_like(buf, size, tag, sid, QNET_MSG_XFER_OFFER, seat, op, value, answered_mask,
                             blob_size, fnv);
}

int qnet_wire_encode_xfer_have(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                               uint8_t op, uint8_t value, uint8_t have, uint32_t blob_size, uint32_t fnv) {
    return encode_offer_like(buf, size, tag, sid, QNET_MSG_XFER_HAVE, seat, op, value, have, blob_size, fnv);
}

int qnet_wire_encode_sync(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                          uint8_t slot, uint8_t kind, uint8_t flags, uint32_t epoch, uint32_t mismatch,
                          uint32_t load, uint32_t target) {
    // 10 header bytes, four single bytes, four 32-bit fields and the trailer: 10 + 4 + 16 + 4 =
    // 34.
    if (!begin(buf, size, 34, tag, QNET_MSG_RB_SYNC, sid)) return -1;
    buf[10] = seat;
    buf[11] = slot;
    buf[12] = kind;
    buf[13] = flags;
    put32(buf + 14, epoch);
    put32(buf + 18, mismatch);
    put32(buf + 22, load);
    put32(buf + 26, target);
    return finish(buf, 34, size);
}

int qnet_wire_encode_seal_rows(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                               uint8_t slot, uint32_t epoch, uint32_t load, uint32_t target,
                               uint32_t first, const QnetRbRow* rows, int count) {
    // Zero rows are valid, and `rows` may then be null; the result is a 34-byte datagram.
    if (count < 0 || (count > 0 && !rows)) return -1;
    // Larger counts are cut, not refused, and the return value is only a length. A caller with
    // more than 24 rows must allow for the cut itself.
    if (count > QNET_SEAL_ROWS_MAX) count = QNET_SEAL_ROWS_MAX;
    size_t total = 34 + 7 * static_cast<size_t>(count);
    if (!begin(buf, size, total, tag, QNET_MSG_RB_SEAL_ROWS, sid)) return -1;
    buf[10] = seat;
    buf[11] = slot;
    put16(buf + 12, static_cast<uint16_t>(count));
    put32(buf + 14, epoch);
    put32(buf + 18, load);
    put32(buf + 22, target);
    put32(buf + 26, first);
    uint8_t* p = buf + 30;
    // A row takes 7 bytes on the wire and its tick isn't among them; qnet_wire_seal_entry_to_row
    // gets it back from the index its caller passes.
    for (int i = 0; i < count; ++i, p += 7) {
        put16(p, rows[i].buttons);
        // A negative axis goes out as its two's complement byte, -1 as 0xFF, and is cast back to
        // int8_t on the way in.
        p[2] = static_cast<uint8_t>(rows[i].axis_x);
        p[3] = static_cast<uint8_t>(rows[i].axis_y);
        p[4] = rows[i].aux ? 1 : 0;
        p[5] = rows[i].predicted;
        p[6] = rows[i].present;
    }
    return finish(buf, total, size);
}

int qnet_wire_encode_baseline(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                              uint32_t epoch, uint32_t load, const uint32_t digests[4]) {
    // The digests are tested first, so a null array leaves the buffer unwritten. They fill bytes
    // 20 to 35 and the trailer ends at 40.
    if (!digests || !begin(buf, size, 40, tag, QNET_MSG_RB_BASELINE, sid)) return -1;
    buf[10] = seat;
    put32(buf + 12, epoch);
    // From BASELINE on, the control types place their first 32-bit field at byte 12 (byte 11 is
    // spare or a flag), unlike SYNC and SEAL_ROWS with theirs at 14.
    put32(buf + 16, load);
    for (int i = 0; i < 4; ++i) put32(buf + 20 + 4 * i, digests[i]);
    return finish(buf, 40, size);
}

int qnet_wire_encode_post(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                          uint8_t flag, uint32_t epoch, uint32_t target, uint32_t digest, uint32_t value) {
    if (!begin(buf, size, 32, tag, QNET_MSG_RB_POST, sid)) return -1;
    buf[10] = seat;
    // Any nonzero flag is sent as 1; the decoder passes the byte through as it comes.
    buf[11] = flag ? 1 : 0;
    put32(buf + 12, epoch);
    put32(buf + 16, target);
    put32(buf + 20, digest);
    put32(buf + 24, value);
    return finish(buf, 32, size);
}

int qnet_wire_encode_tick_digest(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                                 uint32_t tick, uint32_t digest) {
    // The fields end at byte 19, so this datagram could be shorter; the zero bytes 20 and 21 don't
    // exist here as data: 10 + 10 + 4 = 24.
    if (!begin(buf, size, 24, tag, QNET_MSG_RB_TICK_DIGEST, sid)) return -1;
    buf[10] = seat;
    put32(buf + 12, tick);
    put32(buf + 16, digest);
    return finish(buf, 24, size);
}

int qnet_wire_encode_confirmed(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                               uint32_t tick) {
    if (!begin(buf, size, 20, tag, QNET_MSG_RB_CONFIRMED, sid)) return -1;
    buf[10] = seat;
    put32(buf + 12, tick);
    return finish(buf, 20, size);
}

static int encode_text(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint16_t type, uint8_t seat,
                       uint8_t b11, const char* text, size_t limit) {
    // A null text is sent as length 0. strnlen reads at most `limit` bytes, so the scan is
    // bounded.
    size_t n = text ? strnlen(text, limit) : 0;
    size_t total = 18 + n;
    if (!begin(buf, size, total, tag, type, sid)) return -1;
    buf[10] = seat;
    buf[11] = b11;
    // The length travels in place of a terminator, which decode_text adds again. For "abc" the
    // count is 3 and the datagram 18 + 3 = 21 bytes.
    put16(buf + 12, static_cast<uint16_t>(n));
    if (n) memcpy(buf + 14, text, n);
    return finish(buf, total, size);
}

int qnet_wire_encode_modset(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                            const char* text) {
    // MODSET leaves byte 11 at zero; SEAT_TEXT uses the same byte for its value.
    return encode_text(buf, size, tag, sid, QNET_MSG_RB_MODSET, seat, 0, text, QNET_MODSET_MAX);
}

int qnet_wire_encode_seat_text(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                               uint8_t value, const char* text) {
    return encode_text(buf, size, tag, sid, QNET_MSG_RB_SEAT_TEXT, seat, value, text, QNET_SEAT_TEXT_MAX);
}

// [SECTION] decoder

// INPUT rows, then nothing or exactly one ack block before the trailer.
static int decode_input(const uint8_t* d, size_t body_end, QnetMessage* m) {
    // The minimum payload of 8 has been checked by qnet_wire_decode, so bytes 10 to 17 can be read
    // without a further test.
    m->seat = d[10];
    m->row_count = d[11];
    m->input_epoch = get16(d + 12);
    m->ack_tick = get32(d + 14);
    // The count comes from the peer and bounds the writes into m->rows, so it must pass before the
    // loop.
    if (m->row_count < 1 || m->row_count > QNET_INPUT_ROWS_MAX) return -1;
    size_t p = 18;
    int read = 0;
    // p never passes body_end, so the subtraction can't wrap. A row header that is cut short ends
    // the loop, and the count test after it rejects the datagram.
    while (read < m->row_count && body_end - p >= 6) {
        QnetInputRow& r = m->rows[read];
        r.tick = get32(d + p);
        r.length = get16(d + p + 4);
        // The first test protects r.data, the second the datagram. The loop condition guarantees
        // the 6 bytes subtracted here.
        if (r.length > QNET_ROW_BYTES_MAX || body_end - p - 6 < r.length) return -1;
        memcpy(r.data, d + p + 6, r.length);
        r.valid = 1;
        p += 6 + r.length;
        ++read;
    }
    if (read < m->row_count) return -1;
    if (p == body_end) return 0;
    uint8_t count = d[p];
    // The block must fill the rest exactly: 3 acks need 1 + 12 = 13 bytes, so a stray byte after
    // the rows or the acks fails the whole datagram.
    if (count < 3 || count > 8 || body_end - p - 1 != 4u * count) return -1;
    m->ack_count = count;
    for (int k = 0; k < count; ++k) m->acks[k] = get32(d + p + 1 + 4 * k);
    return 0;
}

static int decode_text(const uint8_t* d, size_t length, size_t limit, char* out, QnetMessage* m) {
    m->seat = d[10];
    m->text_value = d[11];
    uint16_t n = get16(d + 12);
    // Refusing n == limit leaves room for the terminator. The length is at least 18 by the minimum
    // payload, so the subtraction can't wrap; a count of 3 needs a datagram of 21 bytes or more.
    if (n >= limit || n > length - 18) return -1;
    memcpy(out, d + 14, n);
    out[n] = 0;
    // The copy doesn't stop at a zero byte, so text_len can be larger than strlen of the text.
    m->text_len = n;
    return 0;
}

// Checks go from cheap to specific: frame size, tag, hash, type and minimum payload, then the
// type's own counts. A failure can leave the record partly filled, so callers must test the result
// before reading it.
int qnet_wire_decode(const uint8_t* d, size_t length, uint32_t expected_tag, QnetMessage* m) {
    if (!m) return -1;
    // Fields of other types read as zero, and so do unused rows, acks and the eighth byte of each
    // seal row.
    memset(m, 0, sizeof(*m));
    // 14 bytes cover the header and the trailer; without this test, length - 4 and the reads below
    // could leave the datagram.
    if (!d || length < static_cast<size_t>(QNET_FRAME_MIN)) return -1;
    // Foreign datagrams are dropped here before any hashing.
    if (get32(d) != expected_tag) return -1;
    m->type = get16(d + 4);
    m->session_id = get32(d + 6);
    size_t body_end = length - 4;
    if (qnet_fnv1a32(d, body_end) != get32(d + body_end)) return -1;
    size_t payload = length - QNET_FRAME_MIN;
    // Indexed by message type, counting the bytes between header and trailer; HELLO's 4 means 18
    // bytes in all. A zero marks a number the decoder refuses. The cases below read their fixed
    // fields relying on these minimums, so a longer layout needs a larger entry.
    static const uint8_t kMinPayload[28] = {0, 4, 4, 4, 8, 8, 12, 4, 16, 16, 12, 12, 12, 10,
                                            0, 0, 0, 0, 0, 0, 20, 20, 26, 18, 10, 6, 4, 4};
    // The range test comes first because it guards the table index.
    if (m->type >= 28 || kMinPayload[m->type] == 0 || payload < kMinPayload[m->type]) return -1;
    switch (m->type) {
    case QNET_MSG_HELLO:
        m->seat = d[10];
        m->seat_count = d[11];
        m->delay = d[12];
        return 0;
    case QNET_MSG_READY:
    case QNET_MSG_BYE:
        m->seat = d[10];
        return 0;
    case QNET_MSG_START:
        m->start_tick = get32(d + 10);
        return 0;
    case QNET_MSG_INPUT:
        return decode_input(d, body_end, m);
    case QNET_MSG_DELAY:
        m->delay_value = d[10];
        m->delay_tick = get32(d + 14);
        return 0;
    case QNET_MSG_DIGEST:
        m->seat = d[10];
        // This field starts at an odd offset, which is fine because get16 reads single bytes.
        m->digest_epoch = get16(d + 11);
        m->digest_tick = get32(d + 14);
        m->digest = get32(d + 18);
        return 0;
    case QNET_MSG_XFER_BEGIN:
        m->seat = d[10];
        m->xfer_op = d[11];
        m->xfer_value = d[12];
        m->xfer_id = get32(d + 14);
        m->xfer_size = get32(d + 18);
        m->xfer_fnv = get32(d + 22);
        return 0;
    case QNET_MSG_XFER_CHUNK:
        m->seat = d[10];
        m->xfer_id = get32(d + 14);
        m->xfer_offset = get32(d + 18);
        m->chunk_len = get16(d + 22);
        // The upper limit protects m->chunk and the last test the datagram: one of 130 bytes can
        // carry at most 100. The minimum payload of 16 keeps length - 30 from wrapping.
        if (m->chunk_len < 1 || m->chunk_len > QNET_CHUNK_MAX || m->chunk_len > length - 30) return -1;
        memcpy(m->chunk, d + 26, m->chunk_len);
        return 0;
    case QNET_MSG_XFER_ACK:
        m->seat = d[10];
        m->xfer_id = get32(d + 14);
        m->xfer_offset = get32(d + 18);
        return 0;
    case QNET_MSG_XFER_OFFER:
    case QNET_MSG_XFER_HAVE:
        m->seat = d[10];
        m->xfer_op = d[11];
        m->xfer_value = d[12];
        // Byte 13 goes to a field of its own for each type, so the other one stays zero.
        if (m->type == QNET_MSG_XFER_OFFER)
            m->offer_mask = d[13];
        else
            m->have_flag = d[13];
        m->xfer_size = get32(d + 14);
        m->xfer_fnv = get32(d + 18);
        return 0;
    case QNET_MSG_HOST_EVENT:
        m->seat = d[10];
        m->event_code = d[11];
        m->event_value32 = get32(d + 12);
        m->event_value16 = get16(d + 16);
        m->event_b18 = d[18];
        m->event_b19 = d[19];
        return 0;
    case QNET_MSG_RB_SYNC:
        m->seat = d[10];
        m->sync_slot = d[11];
        m->sync_kind = d[12];
        m->sync_flags = d[13];
        m->sync_epoch = get32(d + 14);
        m->sync_mismatch = get32(d + 18);
        m->sync_load = get32(d + 22);
        m->sync_target = get32(d + 26);
        return 0;
    case QNET_MSG_RB_SEAL_ROWS: {
        m->seat = d[10];
        m->seal_slot = d[11];
        m->seal_count = get16(d + 12);
        m->seal_epoch = get32(d + 14);
        m->seal_load = get32(d + 18);
        m->seal_target = get32(d + 22);
        m->seal_first = get32(d + 26);
        // With 24 rows the entries end at 30 + 168 = 198, which is body_end of a 202-byte
        // datagram. The count limit keeps the copy inside seal_rows.
        if (m->seal_count > QNET_SEAL_ROWS_MAX || 30 + 7u * m->seal_count > body_end) return -1;
        // Entries are 7 bytes on the wire and 8 in the record, so each row is copied separately.
        for (int i = 0; i < m->seal_count; ++i) memcpy(m->seal_rows[i], d + 30 + 7 * i, 7);
        return 0;
    }
    case QNET_MSG_RB_BASELINE:
        m->seat = d[10];
        m->base_epoch = get32(d + 12);
        m->base_load = get32(d + 16);
        for (int i = 0; i < 4; ++i) m->base_digests[i] = get32(d + 20 + 4 * i);
        return 0;
    case QNET_MSG_RB_POST:
        m->seat = d[10];
        m->post_flag = d[11];
        m->post_epoch = get32(d + 12);
        m->post_target = get32(d + 16);
        m->post_digest = get32(d + 20);
        m->post_value = get32(d + 24);
        return 0;
    case QNET_MSG_RB_TICK_DIGEST:
        m->seat = d[10];
        m->td_tick = get32(d + 12);
        m->td_digest = get32(d + 16);
        return 0;
    case QNET_MSG_RB_CONFIRMED:
        m->seat = d[10];
        m->confirmed_tick = get32(d + 12);
        return 0;
    case QNET_MSG_RB_MODSET:
        return decode_text(d, length, QNET_MODSET_MAX, m->modset, m);
    case QNET_MSG_RB_SEAT_TEXT:
        return decode_text(d, length, QNET_SEAT_TEXT_MAX, m->seat_text, m);
    // Each nonzero table entry has a case above; this catches a type added to the table without
    // one.
    default:
        return -1;
    }
}

// Reads the first seven bytes of an entry. The tick isn't on the wire, so the caller supplies it
// as `index`.
void qnet_wire_seal_entry_to_row(const uint8_t e[8], uint32_t index, QnetRbRow* out) {
    out->tick = index;
    out->buttons = get16(e);
    // Restores the sign: 0xFF becomes -1.
    out->axis_x = static_cast<int8_t>(e[2]);
    out->axis_y = static_cast<int8_t>(e[3]);
    out->aux = e[4];
    out->predicted = e[5];
    out->present = e[6];
}
