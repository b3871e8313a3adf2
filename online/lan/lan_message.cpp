// "QNETDJ1" datagrams: the chat ring, line splitting, the room builders and the field parsers.
#include "online/lan/lan_message.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "online/text_clean.h"

// Turns room records into line-based text datagrams and back, and keeps received chat in a fixed
// ring until it is popped. Builders format numbers through fill_numbers and pass an ordered field
// list to qnet_lan_build; on arrival qnet_lan_split cuts the datagram into lines and
// qnet_lan_field reads them by position. Fields carry no names, so a builder and its parser must
// agree on order and count. Senders and parsers both clamp the delay and prediction numbers.
void qnet_lan_chat_push(QnetLanChatRing* ring, const char* name, const char* seat_name, const char* text) {
    // The slot after the newest entry: with head 14 and count 5 it is 19 % 16 = 3.
    int slot = (ring->head + ring->count) % QNET_LAN_CHAT_RING;
    if (ring->count == QNET_LAN_CHAT_RING) {
        // A full ring overwrites its oldest entry and moves head on, so the newest 16 lines stay
        // in order. With head 3, the new line goes into slot 3 and head becomes 4.
        slot = ring->head;
        ring->head = (ring->head + 1) % QNET_LAN_CHAT_RING;
    } else {
        ring->count++;
    }
    QnetLanChat* e = &ring->entries[slot];
    qnet_text_clean(e->name, sizeof(e->name), name);
    qnet_text_clean(e->seat_name, sizeof(e->seat_name), seat_name);
    qnet_text_clean(e->text, sizeof(e->text), text);
}

int qnet_lan_chat_pop(QnetLanChatRing* ring, QnetLanChat* out) {
    if (!ring || ring->count == 0) return 0;
    // A null out discards the oldest entry.
    if (out) *out = ring->entries[ring->head];
    ring->head = (ring->head + 1) % QNET_LAN_CHAT_RING;
    ring->count--;
    return 1;
}

// Whether the bytes can begin with the magic line; checked before any other
// work, so a flood of junk costs only its reads.
static bool may_have_magic(const char* b, size_t length) {
    static const char magic[] = "QNETDJ1";
    const size_t n = sizeof(magic) - 1;
    if (length < n || memcmp(b, magic, n) != 0) return false;
    // The byte after the magic must end the line, so a longer word such as "QNETDJ10" is refused
    // here.
    return length == n || b[n] == '\n' || b[n] == '\r' || b[n] == 0;
}

// The line pointers refer to out->text, so a plain copy of a QnetLanLines would still point into
// the original.
bool qnet_lan_split(const void* bytes, size_t length, QnetLanLines* out) {
    out->count = 0;
    if (!may_have_magic(static_cast<const char*>(bytes), length)) return false;
    if (length > QNET_LAN_MESSAGE_MAX + 1) length = QNET_LAN_MESSAGE_MAX + 1;
    memcpy(out->text, bytes, length);
    // text is one byte larger than the cut, which leaves room for this terminator after a full
    // 2048 bytes.
    out->text[length] = 0;
    char* p = out->text;
    // A zero byte ends the parse, and lines past the 24th are dropped. Empty lines in the middle
    // are kept, so later fields hold their positions; a final newline adds no line.
    while (*p && out->count < QNET_LAN_MAX_LINES) {
        char* nl = strchr(p, '\n');
        char* next = nl ? nl + 1 : p + strlen(p);
        if (nl) *nl = 0;
        size_t n = strlen(p);
        while (n && (p[n - 1] == '\r' || p[n - 1] == '\n')) p[--n] = 0;
        out->line[out->count++] = p;
        p = next;
    }
    // may_have_magic also lets a carriage return follow the magic, so "QNETDJ1\rX" gets this far
    // and fails here.
    return out->count >= 1 && strcmp(out->line[0], "QNETDJ1") == 0;
}

const char* qnet_lan_kind(const QnetLanLines* lines) { return lines->count >= 2 ? lines->line[1] : ""; }

const char* qnet_lan_field(const QnetLanLines* lines, int i) {
    // With 4 lines, field 1 is line[3] and field 2 is null.
    return i >= 0 && i + 2 < lines->count ? lines->line[i + 2] : nullptr;
}

const char* qnet_lan_next_line(const QnetLanLines* lines, int* index) {
    const char* f = qnet_lan_field(lines, *index);
    // The index stays put at the end, so further calls keep returning null.
    if (f) ++*index;
    return f;
}

int qnet_lan_build(char* out, size_t capacity, const char* kind, const char* const* fields, int count) {
    if (!out || capacity == 0) return -7;
    // One byte of capacity is kept for the terminator: a 64-byte buffer holds at most 63 message
    // bytes.
    size_t limit = capacity - 1 < QNET_LAN_MESSAGE_MAX ? capacity - 1 : QNET_LAN_MESSAGE_MAX;
    size_t o = 0;
    auto put_line = [&](const char* text) {
        for (const char* c = text ? text : ""; *c; ++c) {
            if (o >= limit) return false;
            // A newline inside a field would start a new line and shift every field after it for
            // the reader.
            out[o++] = (*c == '\n' || *c == '\r') ? ' ' : *c;
        }
        if (o >= limit) return false;
        out[o++] = '\n';
        return true;
    };
    bool ok = put_line("QNETDJ1") && put_line(kind);
    // A null field is written as an empty line, which keeps the positions of those after it.
    for (int i = 0; ok && i < count; ++i) ok = put_line(fields[i]);
    if (!ok) {
        // A message that does not fit is emptied rather than cut, so a partial one cannot be sent
        // by mistake.
        out[0] = 0;
        return -7;
    }
    out[o] = 0;
    return static_cast<int>(o);
}

static int clamp_delay(int v) { return v < 2 ? 2 : v > 20 ? 20 : v; }
// Values below 2 become the default 4, not the minimum, so an unset 0 is sent as 4; 20 is sent as
// 16.
static int send_prediction(int v) { return v < 2 ? 4 : v > 16 ? 16 : v; }

// Sixteen bytes hold any 32-bit number with its sign and terminator; the 4-byte fields only ever
// hold "0" or "1".
struct LanNumbers {
    char delay[16], rollback[4], prediction[16], start_id[16], variant[16], slot[4], started[4];
};

// A null room gives the defaults, delay 2 and prediction 4, which lets the CAPS and START builders
// work without one.
static void fill_numbers(const QnetLanRoom* room, LanNumbers* n) {
    snprintf(n->delay, sizeof(n->delay), "%d", room ? clamp_delay(room->input_delay) : 2);
    snprintf(n->rollback, sizeof(n->rollback), "%s", room && room->rollback ? "1" : "0");
    snprintf(n->prediction, sizeof(n->prediction), "%d", room ? send_prediction(room->prediction) : 4);
    snprintf(n->start_id, sizeof(n->start_id), "%u", room ? room->start_id : 0u);
    snprintf(n->variant, sizeof(n->variant), "%d", room ? room->session_variant : 0);
    snprintf(n->slot, sizeof(n->slot), "%s", room && room->host_slot == 1 ? "1" : "0");
    snprintf(n->started, sizeof(n->started), "%s", room && room->started ? "1" : "0");
}

int qnet_lan_build_join_ok(const QnetLanRoom* room, char* out, size_t capacity) {
    if (!room) return -7;
    LanNumbers n;
    fill_numbers(room, &n);
    // The order here is the field numbering that qnet_lan_parse_join_ok reads, from 0 for endpoint
    // to 11 for mod_set. Change both together, along with the count below.
    const char* f[] = {room->endpoint, room->host_name, room->guest_name, n.slot, room->room_name, room->game,
                       room->version, n.delay, n.rollback, n.prediction, n.variant, room->mod_set};
    return qnet_lan_build(out, capacity, "JOIN_OK", f, 12);
}

int qnet_lan_build_room(const QnetLanRoom* room, char* out, size_t capacity) {
    if (!room) return -7;
    LanNumbers n;
    fill_numbers(room, &n);
    const char* f[] = {n.slot, room->host_name, room->guest_name, n.started};
    return qnet_lan_build(out, capacity, "ROOM", f, 4);
}

int qnet_lan_build_caps(const QnetLanRoom* room, char* out, size_t capacity) {
    LanNumbers n;
    fill_numbers(room, &n);
    const char* f[] = {n.delay, n.rollback, n.prediction, n.variant, room ? room->mod_set : ""};
    return qnet_lan_build(out, capacity, "CAPS", f, 5);
}

int qnet_lan_build_start(const QnetLanRoom* room, char* out, size_t capacity) {
    LanNumbers n;
    fill_numbers(room, &n);
    const char* f[] = {n.delay, n.rollback, n.prediction, n.start_id, n.variant, room ? room->mod_set : ""};
    return qnet_lan_build(out, capacity, "START", f, 6);
}

bool qnet_lan_whole_number(const char* line, long* out) {
    if (!line || !*line) return false;
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would fail a good number.
    errno = 0;
    long v = strtol(line, &end, 10);
    if (errno || !end || *end) return false;
    if (out) *out = v;
    return true;
}

// "30" gives 20, while "abc" gives the fallback exactly as passed, without clamping.
int qnet_lan_parse_delay(const char* line, int fallback) {
    long v;
    if (!qnet_lan_whole_number(line, &v)) return fallback;
    return v < 2 ? 2 : v > 20 ? 20 : static_cast<int>(v);
}

int qnet_lan_parse_prediction(const char* line, int old) {
    long v;
    // Unlike the delay parser, the fallback is clamped too. A received "1" becomes 2 here, where
    // send_prediction would make it 4.
    if (!qnet_lan_whole_number(line, &v)) v = old;
    return v < 2 ? 2 : v > 16 ? 16 : static_cast<int>(v);
}

void qnet_lan_take_text(char* dst, size_t capacity, const char* line, const char* fallback) {
    if (!dst || capacity == 0) return;
    qnet_text_clean(dst, capacity, line);
    if (!dst[0] && fallback) qnet_text_clean(dst, capacity, fallback);
}

static const char* non_empty(const char* a, const char* b) { return a && *a ? a : (b ? b : ""); }

void qnet_lan_parse_join_ok(const QnetLanLines* lines, const QnetLanJoinDefaults* d, QnetLanRoom* room) {
    // JOIN_OK carries no password, started flag or start_id, so these stay zero in the guest's
    // record.
    memset(room, 0, sizeof(*room));
    QnetLanJoinDefaults none{"", "", "", ""};
    if (!d) d = &none;
    auto field = [&](int i) { return qnet_lan_field(lines, i); };
    snprintf(room->endpoint, sizeof(room->endpoint), "%s", non_empty(field(0), d->target));
    // "Host" stands in only for an absent line; the other names also replace an empty one.
    qnet_lan_take_text(room->host_name, sizeof(room->host_name), field(1) ? field(1) : "Host", nullptr);
    qnet_lan_take_text(room->guest_name, sizeof(room->guest_name), field(2), non_empty(d->name, "Player"));
    room->host_slot = field(3) && strcmp(field(3), "1") == 0 ? 1 : 0;
    qnet_lan_take_text(room->room_name, sizeof(room->room_name), field(4), "LAN Lobby");
    qnet_lan_take_text(room->game, sizeof(room->game), field(5), d->game);
    qnet_lan_take_text(room->version, sizeof(room->version), field(6), d->version);
    room->input_delay = qnet_lan_parse_delay(field(7), 2);
    long v = 0;
    room->rollback = qnet_lan_whole_number(field(8), &v) && v != 0 ? 1 : 0;
    // An absent or malformed number gives 4, while a valid one is clamped, so "40" becomes 16.
    room->prediction = qnet_lan_whole_number(field(9), &v) ? qnet_lan_parse_prediction(field(9), 4) : 4;
    room->session_variant = field(10) ? atoi(field(10)) : 0;
    snprintf(room->mod_set, sizeof(room->mod_set), "%s", field(11) ? field(11) : "");
}

size_t qnet_lan_clean_chat(const char* text, char* out, size_t capacity) {
    if (!out || capacity == 0) return 0;
    // The 256 includes the terminator and equals the size of QnetLanChat's text, so the ring can
    // hold whatever this returns.
    return qnet_text_clean(out, capacity < 256 ? capacity : 256, text);
}
