// Cheat commands: parsing, the hold table, the schedule and the writes,
// which go through the mod machine API without bus cycles.
#include "engine/cheat.h"
#include "engine/modapi.h"
#include "engine/ring.h"
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>


// Turns command text into CheatEntry records and applies them to the machine, at once or by frame.
// One static record holds the table of active holds and a growing schedule with a read position.
// cyc_cheat_frame first runs the entries that are due, which write pokes or change the hold table,
// and then applies each hold again. Parsing touches none of this state, so a command can be
// checked before it is queued. The read position only moves forward until cyc_cheat_clear, so
// entries that have run are not replayed.
void (*cyc_cheat_hook)(uint16_t address, uint8_t value);

static struct {
    CheatEntry holds[CHEAT_MAX_HOLDS];
    int hold_count;
    ScheduledCheat* schedule;
    // Entries before next have run but stay in the array, so cyc_cheat_schedule_count still
    // includes them.
    size_t count, capacity, next;
    bool unsorted;  // appended out of frame order; sorted before the next use
} cheats;

static const char* const kKindNames[] = {"poke", "hold", "hold_max", "hold_min", "unhold", "unhold"};
// Indexed by the entry's op and shared by the parser and cyc_cheat_holds_text, so the order must
// match the CHEAT_OP values.
static const char* const kOpTexts[] = {"==", "!=", "<", "<=", ">", ">=", "&", "!&"};

static void fail(char* message, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Does nothing without a buffer, so callers that need no message can pass null; long messages are
// cut to size.
static void fail(char* message, size_t size, const char* format, ...) {
    if (!message || size == 0) return;
    va_list args;
    va_start(args, format);
    vsnprintf(message, size, format, args);
    va_end(args);
}

static const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

// The cast matters because isalnum is undefined for negative char values.
static bool is_word_char(char c) { return isalnum((unsigned char)c) || c == '_'; }

// Hexadecimal number with an optional "$" or "0x"; false without digits.
static bool parse_hex(const char** pp, unsigned long* out) {
    // Works on a copy, so the caller's position moves only on success.
    const char* p = *pp;
    if (*p == '$') p++;
    else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isxdigit((unsigned char)p[2])) p += 2;
    if (!isxdigit((unsigned char)*p)) return false;
    unsigned long v = 0;
    for (; isxdigit((unsigned char)*p); p++) {
        int d = isdigit((unsigned char)*p) ? *p - '0' : (tolower((unsigned char)*p) - 'a' + 10);
        // Further digits are still consumed but no longer counted. $100000041 stops at 0x1000000
        // and fails the range checks, instead of wrapping to a small number that would pass.
        if (v <= 0xFFFFFFul) v = v * 16 + (unsigned long)d;  // saturates far above any limit
    }
    *pp = p;
    *out = v;
    return true;
}

static bool at_end(const char* p) {
    p = skip_blanks(p);
    return *p == 0 || *p == '\n' || *p == '\r' || *p == '#';
}

// The word at p equals word (any case) and ends there.
static bool word_is(const char* p, const char* word, const char** after) {
    // The character after the word is checked too, so "ALLY" does not count as "ALL".
    size_t n = strlen(word);
    if (strncasecmp(p, word, n) != 0 || is_word_char(p[n])) return false;
    *after = p + n;
    return true;
}

// Builds the entry in a local copy and stores it in *out only on success, so a failed parse leaves
// *out as it was.
bool cyc_cheat_parse(const char* text, CheatEntry* out, char* message, size_t message_size) {
    CheatEntry e;
    memset(&e, 0, sizeof e);
    const char* p = skip_blanks(text);
    const char* w = p;
    while (is_word_char(*p)) p++;
    size_t wl = (size_t)(p - w);
    // The index becomes the kind, so the order must match the CHEAT_ values. Comparing lengths as
    // well keeps HOLD from matching HOLD_MAX.
    static const char* const words[] = {"POKE", "HOLD", "HOLD_MAX", "HOLD_MIN", "UNHOLD"};
    int kind = -1;
    for (int i = 0; i < 5; i++)
        if (wl == strlen(words[i]) && strncasecmp(w, words[i], wl) == 0) kind = i;
    if (kind < 0) {
        fail(message, message_size, "unknown cheat command");
        return false;
    }
    e.kind = (uint32_t)kind;
    p = skip_blanks(p);
    const char* after;
    // Tested before the address, because "A" is a hex digit and "ALL" would otherwise be read as
    // address $A with trailing text.
    if (kind == CHEAT_UNHOLD && word_is(p, "ALL", &after)) {
        if (!at_end(after)) {
            fail(message, message_size, "cheat: trailing text");
            return false;
        }
        e.kind = CHEAT_UNHOLD_ALL;
        e.first = 0;
        e.last = 0xFFFF;
        *out = e;
        return true;
    }
    unsigned long first, last;
    if (!parse_hex(&p, &first) || first > 0xFFFF) {
        fail(message, message_size, "cheat: bad address");
        return false;
    }
    last = first;
    // The dash must follow the address directly; after a blank it would be read as the start of
    // the value and rejected.
    if (*p == '-') {
        p++;
        if (!parse_hex(&p, &last) || last < first || last > 0xFFFF) {
            fail(message, message_size, "cheat: bad address range");
            return false;
        }
    }
    // Both ends must lie in the same region: $1F00-$6100 starts and ends in RAM but is refused
    // because it spans what lies between.
    bool ram = last <= 0x1FFF || (first >= 0x6000 && last <= 0xDFFF);
    if (!ram) {
        fail(message, message_size, "cheat: $%04lX-$%04lX is not RAM ($0000-$1FFF, $6000-$DFFF)", first, last);
        return false;
    }
    e.first = (uint16_t)first;
    e.last = (uint16_t)last;
    if (kind != CHEAT_UNHOLD) {
        p = skip_blanks(p);
        unsigned long v;
        if (!parse_hex(&p, &v) || v > 0xFF) {
            fail(message, message_size, "cheat: bad byte value");
            return false;
        }
        e.value = (uint8_t)v;
        p = skip_blanks(p);
        if (word_is(p, "IF", &after)) {
            p = skip_blanks(after);
            unsigned long ca, cv;
            if (!parse_hex(&p, &ca) || ca > 0xFFFF) {
                fail(message, message_size, "cheat: bad IF address");
                return false;
            }
            p = skip_blanks(p);
            // "<=" and ">=" are tried before "<" and ">", which would otherwise match first and
            // leave the "=" to spoil the byte.
            static const int order[] = {CHEAT_OP_EQ, CHEAT_OP_NE, CHEAT_OP_LE, CHEAT_OP_GE,
                                        CHEAT_OP_LT, CHEAT_OP_GT, CHEAT_OP_AND, CHEAT_OP_NAND};
            int op = -1;
            for (int o : order) {
                size_t n = strlen(kOpTexts[o]);
                if (strncmp(p, kOpTexts[o], n) == 0) {
                    op = o;
                    p += n;
                    break;
                }
            }
            if (op < 0) {
                fail(message, message_size, "cheat: IF needs == != < <= > >= & !&");
                return false;
            }
            p = skip_blanks(p);
            if (!parse_hex(&p, &cv) || cv > 0xFF) {
                fail(message, message_size, "cheat: bad IF byte");
                return false;
            }
            e.has_condition = 1;
            e.op = (uint32_t)op;
            e.cond_address = (uint16_t)ca;
            e.cond_value = (uint8_t)cv;
        }
    }
    if (!at_end(p)) {
        fail(message, message_size, "cheat: trailing text");
        return false;
    }
    *out = e;
    return true;
}

// Cuts the range out of every hold and keeps what sticks out on either side. Releasing $0304-$0307
// from a hold on $0300-$030F leaves $0300-$0303 and $0308-$030F, both with the original value and
// condition.
void cyc_cheat_unhold_range(uint16_t first, uint16_t last) {
    CheatEntry kept[CHEAT_MAX_HOLDS];
    int n = 0;
    for (int i = 0; i < cheats.hold_count; i++) {
        const CheatEntry& h = cheats.holds[i];
        if (h.last < first || h.first > last) {
            kept[n++] = h;
            continue;
        }
        if (h.first < first && n < CHEAT_MAX_HOLDS) {
            kept[n] = h;
            // Cannot wrap: h.first is below first here, so first is at least 1. The same reasoning
            // covers last + 1 below.
            kept[n++].last = (uint16_t)(first - 1);
        }
        if (h.last > last && n < CHEAT_MAX_HOLDS) {
            kept[n] = h;
            kept[n++].first = (uint16_t)(last + 1);
        }
    }
    memcpy(cheats.holds, kept, sizeof(CheatEntry) * (size_t)n);
    cheats.hold_count = n;
}

// Returns true only for a poke, the one kind that still has to be written by the caller. The other
// kinds just change the hold table.
bool cyc_cheat_prepare(const CheatEntry* e) {
    switch (e->kind) {
    case CHEAT_POKE:
        return true;
    case CHEAT_UNHOLD:
        cyc_cheat_unhold_range(e->first, e->last);
        return false;
    case CHEAT_UNHOLD_ALL:
        cheats.hold_count = 0;
        return false;
    default:
        // Releasing the range first means that a new hold replaces older ones on the same
        // addresses instead of competing with them.
        cyc_cheat_unhold_range(e->first, e->last);
        if (cheats.hold_count >= CHEAT_MAX_HOLDS) {
            fprintf(stderr, "cheat: more than %d holds; $%04X ignored\n", CHEAT_MAX_HOLDS, e->first);
            return false;
        }
        cheats.holds[cheats.hold_count++] = *e;
        return false;
    }
}

static bool condition_holds(const CheatEntry* e) {
    uint8_t m;
    // An address that cannot be read makes the condition false, so nothing is written.
    if (!cyc_mod_try_peek(e->cond_address, &m)) return false;
    uint8_t v = e->cond_value;
    switch (e->op) {
    case CHEAT_OP_EQ: return m == v;
    case CHEAT_OP_NE: return m != v;
    case CHEAT_OP_LT: return m < v;
    case CHEAT_OP_LE: return m <= v;
    case CHEAT_OP_GT: return m > v;
    case CHEAT_OP_GE: return m >= v;
    case CHEAT_OP_AND: return (m & v) != 0;
    case CHEAT_OP_NAND: return (m & v) == 0;
    default: return false;
    }
}

void cyc_cheat_apply(const CheatEntry* e) {
    // Tested once before the loop, so writes inside the range cannot change the outcome halfway.
    if (e->has_condition && !condition_holds(e)) return;
    // The counter is wider than the addresses; a 16-bit one could never pass a last of $FFFF.
    for (uint32_t a = e->first; a <= e->last; a++) {
        uint8_t c;
        if (!cyc_mod_try_peek((uint16_t)a, &c)) continue;
        bool write;
        // HOLD_MAX lowers bytes above the value and HOLD_MIN raises those below it. With HOLD_MAX
        // 05, a 09 becomes 05 and a 03 stays.
        if (e->kind == CHEAT_HOLD_MAX) write = c > e->value;
        else if (e->kind == CHEAT_HOLD_MIN) write = c < e->value;
        else write = c != e->value;
        if (!write || !cyc_mod_poke((uint16_t)a, e->value)) continue;
        // Packs kind, old byte and new byte: kind 1 changing $03 to $09 gives 0x10309. Bytes that
        // needed no write or refused it produce neither an event nor a hook call.
        cyc_event(EV_CHEAT, (uint16_t)a, (uint32_t)c * 256u + e->value + e->kind * 65536u);
        if (cyc_cheat_hook) cyc_cheat_hook((uint16_t)a, e->value);
    }
}

// A hold passed here only enters the table; its first write comes with the next cyc_cheat_frame.
void cyc_cheat_run(const CheatEntry* e) {
    if (cyc_cheat_prepare(e)) cyc_cheat_apply(e);
}

bool cyc_cheat_schedule(int32_t frame, const CheatEntry* e) {
    if (cheats.count == cheats.capacity) {
        size_t capacity = cheats.capacity ? cheats.capacity * 2 : 64;
        void* grown = realloc(cheats.schedule, capacity * sizeof(ScheduledCheat));
        // On failure the old array is still valid and the schedule is unchanged.
        if (!grown) return false;
        cheats.schedule = (ScheduledCheat*)grown;
        cheats.capacity = capacity;
    }
    // Appended; one stable sort before the schedule is read keeps equal
    // frames in the order they came.
    if (cheats.count > cheats.next && cheats.schedule[cheats.count - 1].frame > frame) cheats.unsorted = true;
    cheats.schedule[cheats.count].frame = frame;
    cheats.schedule[cheats.count].entry = *e;
    cheats.count++;
    return true;
}

static void sort_schedule() {
    if (!cheats.unsorted) return;
    // Only the part that has not run is sorted, so finished entries stay behind next.
    std::stable_sort(cheats.schedule + cheats.next, cheats.schedule + cheats.count,
                     [](const ScheduledCheat& a, const ScheduledCheat& b) { return a.frame < b.frame; });
    cheats.unsorted = false;
}

void cyc_cheat_frame(long frame) {
    sort_schedule();
    // An entry scheduled for a frame already past is still due and runs on the next call.
    while (cheats.next < cheats.count && cheats.schedule[cheats.next].frame <= frame) {
        // Points into the schedule array, so nothing reached from cyc_cheat_run, the hook
        // included, may add to the schedule and move it.
        const CheatEntry* e = &cheats.schedule[cheats.next++].entry;
        cyc_cheat_run(e);
    }
    // Running last lets a hold added this frame take effect at once and an unconditional hold win
    // over a poke to the same byte.
    for (int i = 0; i < cheats.hold_count; i++) cyc_cheat_apply(&cheats.holds[i]);
}

// Skips ahead without writing memory: pokes of the passed frames are dropped, while hold changes
// are carried out so that the table is right on arrival. Entries for frame itself are left to
// cyc_cheat_frame.
void cyc_cheat_fast_forward(long frame) {
    sort_schedule();
    while (cheats.next < cheats.count && cheats.schedule[cheats.next].frame < frame) {
        const CheatEntry* e = &cheats.schedule[cheats.next++].entry;
        if (e->kind != CHEAT_POKE) cyc_cheat_prepare(e);
    }
}

int cyc_cheat_hold_count() { return cheats.hold_count; }

// The pointer leads into the live table, so its contents can change with the next hold or unhold.
const CheatEntry* cyc_cheat_hold(int index) {
    return index >= 0 && index < cheats.hold_count ? &cheats.holds[index] : nullptr;
}

void cyc_cheat_holds_text(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = 0;
    size_t used = 0;
    for (int i = 0; i < cheats.hold_count; i++) {
        // The longest entry takes 23 characters and its condition 14, so with 48 bytes free
        // neither is cut and used stays below size. Holds that no longer fit are left out.
        if (size - used < 48) break;
        const CheatEntry& h = cheats.holds[i];
        int n = snprintf(buffer + used, size - used, "%s%s %04X-%04X %02X", i ? ", " : "",
                         kKindNames[h.kind < 6 ? h.kind : 0], h.first, h.last, h.value);
        if (n > 0) used += (size_t)n;
        if (h.has_condition && size - used >= 24) {
            n = snprintf(buffer + used, size - used, " if %04X %s %02X", h.cond_address,
                         kOpTexts[h.op < 8 ? h.op : 0], h.cond_value);
            if (n > 0) used += (size_t)n;
        }
    }
}

bool cyc_cheat_scheduled() { return cheats.next < cheats.count || cheats.hold_count > 0; }

int cyc_cheat_schedule_count() { return (int)cheats.count; }

void cyc_cheat_clear() {
    free(cheats.schedule);
    cheats.schedule = nullptr;
    cheats.count = cheats.capacity = cheats.next = 0;
    cheats.unsorted = false;
    cheats.hold_count = 0;
}
