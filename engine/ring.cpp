// The event ring of notable machine events and its text dump.
#include "engine/ring.h"
#include "machine/bus.h"
#include <cstdlib>
#include <cstring>

// Keeps machine events in a circular buffer that is allocated on the first accepted push, and
// prints them as text. Both ways of recording go through push(), which either raises the repeat
// count of the newest entry or writes a new one, replacing the oldest once the ring is full.
// Repeats of ram.interp are counted down inline by the header's function, so push() and the
// readers of entries and totals call interp_flush() first to credit them. An optional dump at
// process exit is armed from the environment.
uint8_t events_off;

static CycEvent* ring;
// Entries started since the last reset, not capped at the capacity. An entry's index is its
// position in this count, and its slot is the index masked: index 1048576 lands in slot 0 again.
static uint64_t ring_count;
// Folded repeats count here too, so the totals can add up to more than ring_count.
static uint64_t kind_totals[CYC_EVENT_KINDS];
static char* dump_path;
static CycEvent* interp_tail;  // the newest entry while ring_interp_left is set
static uint32_t interp_room;   // ring_interp_left when the folds were last applied

uint32_t ring_interp_left;
uint32_t ring_interp_frame;
uint32_t ring_interp_chunk;

enum : uint64_t { RING_MASK = CYC_RING_CAPACITY - 1 };

// Indexed by event kind, so the order must match the EV_ values.
static const char* const kind_names[CYC_EVENT_KINDS] = {
    "none", "fds.read", "fds.write", "fds.irq", "fds.ack", "fds.byte", "fds.motor",
    "fds.rewind", "fds.ready", "fds.end", "fds.side", "fds.crc", "fds.wrun", "fds.wblock",
    "fds.save", "fds.load", "view.valid", "view.reject", "view.invalid", "view.exit",
    "ram.interp", "view.frame", "fds.env", "fds.audio", "fds.idreq", "fds.idbytes",
    "fds.span", "fds.hle", "mod.hook", "mod.call", "mod.fail", "state", "video", "cheat",
    "replay",
};

// These kinds use `last` as a repeat count, so they must stay out of stores_value() and must not
// be pushed through cyc_event_value(), which would overwrite the count.
static bool folds(int kind) { return kind == EV_FDS_READ || kind == EV_RAM_INTERP || kind == EV_FDS_ENV; }

// Kinds whose `last` holds a pushed value rather than a repeat count.
static bool stores_value(int kind) {
    // The tests are ranges over the enum's order: a kind inserted between two ends is treated as
    // holding a value, and its dump line loses the xN suffix.
    return (kind >= EV_FDS_WRUN && kind <= EV_FDS_LOAD) || (kind >= EV_FDS_IDREQ && kind <= EV_VIDEO) ||
           kind == EV_REPLAY;
}

// Applies the ram.interp folds counted inline.
static void interp_flush() {
    // The inline path lowers ring_interp_left alone, so the difference is the number of uncredited
    // folds: room 100 with 97 left gives 3. When both are 0, interp_tail is not touched and may be
    // null.
    const uint32_t n = interp_room - ring_interp_left;
    if (!n) return;
    interp_tail->last += n;
    kind_totals[EV_RAM_INTERP] += n;
    interp_room = ring_interp_left;
}

// The inline folds go on while the newest entry is a ram.interp entry.
static void interp_open(CycEvent& e) {
    if (e.kind != EV_RAM_INTERP) {
        // Zero left sends the next ram.interp event through push() instead of the inline path.
        interp_room = ring_interp_left = 0;
        return;
    }
    interp_tail = &e;
    // The room is what `last` can still take before 0xFFFFFFFF, so inline folds cannot wrap it.
    interp_room = ring_interp_left = 0xFFFFFFFFu - e.last;
    ring_interp_frame = e.frame;
    ring_interp_chunk = e.b;
}

// Records the push; false when it was ignored or dropped.
static bool push(int kind, uint16_t a, uint32_t b) {
    // Must come before interp_open() resets the pair, or pending folds would be lost. It also
    // precedes the events_off test, because those folds were counted while events were on.
    interp_flush();
    if (kind < 0 || kind >= CYC_EVENT_KINDS || events_off) return false;
    // Counted before the allocation, so an event dropped for lack of memory still shows in the
    // totals.
    kind_totals[kind]++;
    if (!ring) {
        ring = (CycEvent*)calloc(CYC_RING_CAPACITY, sizeof(CycEvent));
        if (!ring) return false;
    }
    if (folds(kind) && ring_count) {
        CycEvent& e = ring[(ring_count - 1) & RING_MASK];
        // A ram.interp repeat may have another pc in the same chunk, and the entry keeps the first
        // pc. An fds.env repeat may have another gain. A new frame or a full count starts a new
        // entry.
        if (e.kind == kind && (kind == EV_RAM_INTERP || e.a == a) && (kind == EV_FDS_ENV || e.b == b) &&
            e.frame == frame_counter && e.last != 0xFFFFFFFFu) {
            e.last++;
            // Changes something for fds.env alone, whose entry thus shows the latest gain; the
            // other folding kinds matched b already.
            e.b = b;
            interp_open(e);
            return true;
        }
    }
    CycEvent& e = ring[ring_count & RING_MASK];
    e.cycle = hw.cycles;
    e.frame = frame_counter;
    e.kind = (uint16_t)kind;
    e.a = a;
    e.b = b;
    e.last = 0;
    ring_count++;
    interp_open(e);
    return true;
}

void cyc_event(int kind, uint16_t a, uint32_t b) { push(kind, a, b); }

void cyc_event_value(int kind, uint16_t a, uint32_t b, uint32_t value) {
    // After a refused push the newest entry belongs to an earlier event, or the ring may be null.
    if (!push(kind, a, b)) return;
    CycEvent& e = ring[(ring_count - 1) & RING_MASK];
    if (e.kind == kind) e.last = value;
}

void cyc_ring_reset() {
    // The buffer stays allocated; a zero count puts its old entries out of reach.
    ring_count = 0;
    // Drops uncredited folds, which would otherwise be added later to a stale entry and to the
    // cleared totals.
    interp_room = ring_interp_left = 0;
    memset(kind_totals, 0, sizeof kind_totals);
    frame_counter = 0;
}

uint64_t cyc_ring_count() { return ring_count; }

uint64_t cyc_ring_kind_total(int kind) {
    interp_flush();
    return kind >= 0 && kind < CYC_EVENT_KINDS ? kind_totals[kind] : 0;
}

// With 1048580 entries recorded, the oldest still held is index 4.
static uint64_t oldest_index() { return ring_count > CYC_RING_CAPACITY ? ring_count - CYC_RING_CAPACITY : 0; }

// The pointer leads into the ring itself, so later pushes can change or overwrite the entry.
const CycEvent* cyc_ring_entry(uint64_t index) {
    interp_flush();
    if (!ring || index >= ring_count || index < oldest_index()) return nullptr;
    return &ring[index & RING_MASK];
}

static const char* pick(const char* const* names, unsigned count, uint32_t i) {
    return i < count ? names[i] : "?";
}

static void write_detail(FILE* f, const CycEvent& e) {
    const uint32_t a = e.a, b = e.b, last = e.last;
    switch (e.kind) {
    case EV_FDS_READ:
    case EV_FDS_WRITE: fprintf(f, "%04X %02X", a, b & 0xFF); break;
    case EV_FDS_IRQ: fprintf(f, "%s%s", (b & 1) ? "timer" : "", (b & 2) ? "disk" : ""); break;
    case EV_FDS_ACK: fprintf(f, "%04X cleared=%s%s", a, (b & 1) ? "timer " : "", (b & 2) ? "disk" : ""); break;
    case EV_FDS_BYTE:
        // b packs the byte above a 24-bit position: 0x41000123 prints pos=291 and 41. a holds the
        // flags.
        fprintf(f, "pos=%u %s=%02X%s%s%s%s%s", b & 0xFFFFFF, (a & 1) ? "wrote" : "read", b >> 24,
                (a & 2) ? " gap-end" : "", (a & 4) ? " transfer" : "", (a & 8) ? " irq" : "",
                (a & 16) ? " crc" : "", (a & 32) ? " stored" : "");
        break;
    case EV_FDS_MOTOR: fprintf(f, "%s%s", b ? "on" : "off", a ? " (end of side)" : ""); break;
    case EV_FDS_REWIND: fprintf(f, "delay=%u", b); break;
    case EV_FDS_READY: fprintf(f, "pos=%u", b); break;
    case EV_FDS_END: fprintf(f, "length=%u", b); break;
    case EV_FDS_SIDE:
        if (b == 255)
            fputs("ejected", f);
        else
            fprintf(f, "side %u inserted", b);
        fputs(a == 1 ? " (power-on)" : a == 2 ? " (hle)" : "", f);
        break;
    case EV_FDS_CRC: fprintf(f, "%s acc=%04X", a ? "bad" : "good", b & 0xFFFF); break;
    case EV_FDS_WRUN: fprintf(f, "side=%u from=%u stored=%u changed=%u", b >> 24, b & 0xFFFFFF, last, a); break;
    case EV_FDS_WBLOCK: fprintf(f, "side=%u code=%u mark=%u length=%u", a >> 8, a & 0xFF, b, last); break;
    case EV_FDS_SAVE: {
        static const char* const reasons[] = {"?", "idle", "eject", "exit", "timeout"};
        // a is the reason times two plus a success bit: 5 prints "saved (eject)". The limit of 9
        // keeps the index within the five reasons.
        fprintf(f, "%s (%s) sides=%u bytes=%u", (a & 1) ? "saved" : "FAILED", a <= 9 ? reasons[a / 2] : "?", b,
                last);
        break;
    }
    case EV_FDS_LOAD: fprintf(f, "%s sides=%u bytes=%u", a ? "mesen-ips" : "save-file", b, last); break;
    case EV_VIEW_VALID:
    case EV_VIEW_REJECT:
    case EV_VIEW_EXIT: fprintf(f, "pc=%04X view=%u", a, b); break;
    case EV_VIEW_INVALID: fprintf(f, "store=%04X view=%u", a, b); break;
    case EV_RAM_INTERP: fprintf(f, "pc=%04X chunk=%04X", a, b); break;
    case EV_VIEW_FRAME: fprintf(f, "entries=%u validated=%u", b, a); break;
    case EV_FDS_ENV: fprintf(f, "%s gain=%u", a ? "mod" : "volume", b); break;
    case EV_FDS_AUDIO: fprintf(f, "wave_steps=%u mod_steps=%u", b, a); break;
    case EV_FDS_IDREQ:
        fprintf(f, "id@%04X matches=%X drive=", a, b);
        if (last == 255)
            fputs("empty", f);
        else
            fprintf(f, "%u", last);
        break;
    case EV_FDS_IDBYTES: {
        uint8_t id[10];
        // Ten bytes are spread over b, `last` and a, low byte first: b = 0x04030201 prints 01 02
        // 03 04.
        for (int i = 0; i < 4; i++) id[i] = (uint8_t)(b >> (8 * i));
        for (int i = 0; i < 4; i++) id[4 + i] = (uint8_t)(last >> (8 * i));
        id[8] = (uint8_t)a;
        id[9] = (uint8_t)(a >> 8);
        fputs("id=", f);
        for (int i = 0; i < 10; i++) fprintf(f, i ? " %02X" : "%02X", id[i]);
        break;
    }
    case EV_FDS_SPAN:
        fprintf(f, "first=%u frames=%u load_frames=%u%s", b, last, a & 0x7FFF, (a & 0x8000) ? " fast" : "");
        break;
    case EV_FDS_HLE:
        switch (a) {
        case 1: fprintf(f, "config auto_swap=%u fast_load=%u id_check=%04X", b & 1, (b >> 1) & 1, last); break;
        case 2: fprintf(f, "keep side=%u matches=%X", b, last); break;
        case 3: fprintf(f, "swap side=%u matches=%X", b, last); break;
        case 4: fprintf(f, "ambiguous matches=%X drive=%u", b, last); break;
        case 5: fprintf(f, "nomatch drive=%u", last); break;
        case 6: fprintf(f, "wait put_back=%u poll_frames=%u", b, last); break;
        case 7: fprintf(f, "eject side=%u hold=%u", b, last); break;
        case 8: fprintf(f, "insert side=%u round=%u", b, last); break;
        case 9: fprintf(f, "cancel side=%u step=%u", b, last); break;
        default: fprintf(f, "code=%u value=%u length=%u", a, b, last); break;
        }
        break;
    case EV_MOD_HOOK: fprintf(f, "site=%u pc=%04X fired=%u handled=%u", b & 0xFFFF, a, last, b >> 16); break;
    case EV_MOD_CALL: fprintf(f, "routine=%04X calls=%u instructions=%u", a, b, last); break;
    case EV_MOD_FAIL: {
        static const char* const reasons[] = {"?", "budget", "stack", "jam"};
        fprintf(f, "routine=%04X %s instructions=%u", a, pick(reasons, 4, b), last);
        break;
    }
    case EV_STATE: {
        static const char* const ops[] = {"save", "load", "refused"};
        fprintf(f, "%s frame=%u bytes=%u", pick(ops, 3, a), b, last);
        break;
    }
    case EV_VIDEO: fprintf(f, "width=%u mode=%u drawable=%u", a, b, last); break;
    case EV_CHEAT: {
        static const char* const ops[] = {"poke", "hold", "hold_max", "hold_min"};
        // b is the operation, old byte and new byte: 0x00021234 prints hold_max old=12 new=34. The
        // bound keeps the index at 3 or less.
        fprintf(f, "%s addr=%04X old=%02X new=%02X", b <= 0x3FFFF ? ops[b >> 16] : "?", a, (b >> 8) & 0xFF,
                b & 0xFF);
        break;
    }
    case EV_REPLAY: {
        static const char* const ops[] = {"open", "close", "discontinuity", "FAILED", "suspended", "evict"};
        fprintf(f, "%s segment=%u frame=%u", pick(ops, 6, a), b, last);
        break;
    }
    default: fprintf(f, "addr=%04X value=%08X", a, b); break;
    }
}

void cyc_ring_dump(FILE* f, uint32_t first_frame, uint32_t last_frame) {
    interp_flush();
    uint64_t oldest = oldest_index();
    fprintf(f, "# cyc event ring: %llu events recorded, %llu held (oldest index %llu), capacity %u\n",
            (unsigned long long)ring_count, (unsigned long long)(ring_count - oldest),
            (unsigned long long)oldest, (unsigned)CYC_RING_CAPACITY);
    fputs("# totals since power-on (repeats included):", f);
    for (int k = 1; k < CYC_EVENT_KINDS; k++)
        if (kind_totals[k]) fprintf(f, " %s=%llu", kind_names[k], (unsigned long long)kind_totals[k]);
    fputs("\n# index frame cycle kind detail [xN folded repeats]\n", f);
    // The header and totals are still written when no buffer was ever allocated.
    if (!ring) return;
    for (uint64_t i = oldest; i < ring_count; i++) {
        const CycEvent& e = ring[i & RING_MASK];
        if (e.frame < first_frame || e.frame > last_frame) continue;
        const char* name = e.kind < CYC_EVENT_KINDS ? kind_names[e.kind] : "?";
        fprintf(f, "%llu %u %llu %s ", (unsigned long long)i, e.frame, (unsigned long long)e.cycle, name);
        write_detail(f, e);
        // `last` counts repeats after the first event, so 2 prints x3. For value kinds it is no
        // count.
        if (e.last != 0 && !stores_value(e.kind)) fprintf(f, " x%u", e.last + 1);
        fputc('\n', f);
    }
}

static void dump_at_exit() {
    FILE* f = fopen(dump_path, "w");
    if (!f) return;
    cyc_ring_dump(f, 0, 0xFFFFFFFFu);
    fclose(f);
}

void cyc_ring_dump_env_init() {
    const char* path = getenv("CORVANE_CYC_RING_DUMP");
    // A path already set means the exit handler is registered, so a second call does not register
    // it twice.
    if (!path || !*path || dump_path) return;
    // Copied because later environment changes may invalidate getenv's string, and the path is
    // needed at exit.
    dump_path = strdup(path);
    if (dump_path) atexit(dump_at_exit);
}
