// RAM capture for the capture log: variants, chunk snapshots and the log file.
#include "engine/capture.h"
#include "engine/ramview.h"
#include "engine/ring.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "platform/fs.h"
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

// Keeps three stores in memory: byte variants per view address, snapshots per chunk, and a hash
// table of volatile stores. cyc_capture_record reads one instruction from live memory and record
// passes it to the first two, while cyc_capture_volatile feeds the third. Writing the log first
// merges the existing file into these same stores and then prints them, which is how counts add up
// across runs. Everything is file-level state without locking, and cyc_capture_enable has to come
// first because the variant lists do not exist before it.
uint8_t capture_on;
// Counts refused additions, not instructions: one record call adds 2 when both the variant list
// and the chunk refuse it.
uint32_t captures_dropped;

// [SECTION] Variant, chunk and volatile stores

namespace {

struct Variant {
    uint8_t length;
    uint8_t bytes[3];
    uint32_t count;
};
struct VariantList {
    uint16_t count, capacity;
    Variant* records;
};

// The two extra bytes let a three-byte instruction start on the last byte of the chunk: offset
// 1023 reads up to 1025. In starts, bit (offset & 7) of byte (offset >> 3) marks an instruction
// start.
struct Snapshot {
    uint8_t memory[CAPTURE_SNAPSHOT_BYTES];  // the chunk and the two bytes after it
    uint8_t starts[(CAPTURE_SNAPSHOT_BYTES + 7) / 8];
    uint8_t pad;
    uint32_t count;
};
// 1026 memory bytes, 129 bitmap bytes, the pad and a 4-byte count; the pad brings count to a
// multiple of four.
static_assert(sizeof(Snapshot) == 1160, "snapshot layout");

struct ChunkList {
    uint32_t count, capacity;
    Snapshot* snapshots;
};

// used marks an occupied slot, since a key of all zeros is a valid one.
struct VolatileSlot {
    uint32_t image_id;
    uint32_t count;
    uint16_t address;
    uint8_t value;
    uint8_t used;
};
static_assert(sizeof(VolatileSlot) == 12, "slot layout");

// Null while capture is off. A zeroed entry is a valid empty list.
VariantList* variants;  // VIEW_WATCH_SIZE lists
ChunkList chunks[CAPTURE_CHUNKS];
VolatileSlot* volatiles;
// The capacity is zero or a power of two (1024, then doubled), which the index masks rely on.
uint32_t volatile_capacity, volatile_used;

// Compares before adding, so the sum cannot wrap: with b = 3 the limit for a is 0xFFFFFFFC, and
// anything above gives 0xFFFFFFFF.
uint32_t add_sat(uint32_t a, uint32_t b) { return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b; }

// 32-bit FNV-1a. The result is only printed in the "code" line; the merge reads that field but
// does not compare it.
uint32_t fnv1a(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

// Adds a variant; false when the list is full or cannot grow.
bool add_variant(uint32_t va, const uint8_t* bytes, int length, uint32_t count) {
    // Callers must ensure that the lists exist, that va is below VIEW_WATCH_SIZE and that length
    // is 1 to 3.
    VariantList& l = variants[va];
    for (uint32_t i = 0; i < l.count; i++) {
        Variant& v = l.records[i];
        if (v.length == length && memcmp(v.bytes, bytes, (size_t)length) == 0) {
            v.count = add_sat(v.count, count);
            return true;
        }
    }
    // Tested after the search, so a full list still counts repeats of the variants it knows.
    if (l.count >= CAPTURE_MAX_VARIANTS) return false;
    if (l.count == l.capacity) {
        // Doubling from 2 ends exactly at 32768, because the limit above stops a full list of that
        // size first; the capacity therefore fits its 16 bits.
        uint32_t cap = l.capacity ? l.capacity * 2u : 2u;
        Variant* grown = (Variant*)realloc(l.records, cap * sizeof(Variant));
        if (!grown) return false;
        l.records = grown;
        l.capacity = (uint16_t)cap;
    }
    Variant& v = l.records[l.count++];
    memset(&v, 0, sizeof v);
    v.length = (uint8_t)length;
    memcpy(v.bytes, bytes, (size_t)length);
    v.count = count;
    return true;
}

// More than one byte sequence with this opcode was seen at the address.
bool opcode_varies(uint32_t va, uint8_t opcode) {
    const VariantList& l = variants[va];
    const Variant* first = nullptr;
    for (uint32_t i = 0; i < l.count; i++) {
        const Variant& v = l.records[i];
        if (v.bytes[0] != opcode) continue;
        if (!first)
            first = &v;
        else if (v.length != first->length || memcmp(v.bytes, first->bytes, v.length) != 0)
            return true;
    }
    return false;
}

// Marks the start in a matching snapshot of its chunk or appends one holding
// `memory` (the chunk's bytes), or the live memory when null.
bool add_to_chunk(uint32_t va, const uint8_t* bytes, int length, uint32_t count, const uint8_t* memory) {
    uint32_t k = va / CAPTURE_CHUNK_SIZE, offset = va % CAPTURE_CHUNK_SIZE;
    ChunkList& c = chunks[k];
    // Once an operand has been seen to change, only the opcode has to match, so self-modified code
    // does not fill the chunk with snapshots. If A9 01 was captured and A9 02 now runs at the same
    // address, n is 1 and the existing snapshot is reused.
    int n = opcode_varies(va, bytes[0]) ? 1 : length;
    // Newest first: when several snapshots match, the latest one gets the mark and the count.
    for (uint32_t i = c.count; i-- > 0;) {
        Snapshot& s = c.snapshots[i];
        if (memcmp(s.memory + offset, bytes, (size_t)n) != 0) continue;
        // Offset 19, for example, sets bit 3 of byte 2.
        s.starts[offset >> 3] |= (uint8_t)(1u << (offset & 7));
        s.count = add_sat(s.count, count);
        return true;
    }
    if (c.count >= CAPTURE_MAX_SNAPSHOTS) return false;
    if (c.count == c.capacity) {
        uint32_t cap = c.capacity ? c.capacity * 2 : 2;
        Snapshot* grown = (Snapshot*)realloc(c.snapshots, cap * sizeof(Snapshot));
        if (!grown) return false;
        c.snapshots = grown;
        c.capacity = cap;
    }
    Snapshot& s = c.snapshots[c.count++];
    // realloc leaves the new record uninitialised, and the start bitmap must begin empty.
    memset(&s, 0, sizeof s);
    if (memory) {
        memcpy(s.memory, memory, CAPTURE_SNAPSHOT_BYTES);
    } else {
        uint16_t base = cyc_view_cpu_address(k * CAPTURE_CHUNK_SIZE);
        for (uint32_t i = 0; i < CAPTURE_SNAPSHOT_BYTES; i++) mach_peek((uint16_t)(base + i), &s.memory[i]);
    }
    s.starts[offset >> 3] |= (uint8_t)(1u << (offset & 7));
    s.count = count;
    return true;
}

// add_variant has to run first, because opcode_varies must already see the new sequence when the
// chunk is searched. A refusal by one store does not stop the other from being tried.
void record(uint32_t va, const uint8_t* bytes, int length, uint32_t variant_count, uint32_t chunk_count,
            const uint8_t* memory) {
    if (!add_variant(va, bytes, length, variant_count)) captures_dropped++;
    if (!add_to_chunk(va, bytes, length, chunk_count, memory)) captures_dropped++;
}

uint32_t volatile_slot(uint16_t address, uint8_t value, uint32_t image_id, uint32_t capacity) {
    return (address * 0x9E3779B1u ^ value * 40503u ^ image_id) & (capacity - 1);
}

// A slot depends on the capacity, so every entry is placed anew in the larger table. The old table
// is freed only afterwards, so a failed allocation loses nothing.
bool volatile_grow() {
    uint32_t cap = volatile_capacity ? volatile_capacity * 2 : 1024;
    VolatileSlot* table = (VolatileSlot*)calloc(cap, sizeof(VolatileSlot));
    if (!table) return false;
    for (uint32_t i = 0; i < volatile_capacity; i++) {
        const VolatileSlot& s = volatiles[i];
        if (!s.used) continue;
        uint32_t j = volatile_slot(s.address, s.value, s.image_id, cap);
        while (table[j].used) j = (j + 1) & (cap - 1);
        table[j] = s;
    }
    free(volatiles);
    volatiles = table;
    volatile_capacity = cap;
    return true;
}

// digits must be even and out must have room for half as many bytes. Both characters are checked
// first because strtoul alone would accept blanks and signs.
bool parse_hex_bytes(const char* text, size_t digits, uint8_t* out) {
    for (size_t i = 0; i < digits; i += 2) {
        if (!isxdigit((unsigned char)text[i]) || !isxdigit((unsigned char)text[i + 1])) return false;
        char pair[3] = {text[i], text[i + 1], 0};
        out[i / 2] = (uint8_t)strtoul(pair, nullptr, 16);
    }
    return true;
}

// Replays one "code" line with its "data" line through record, once per listed start. A data line
// of the wrong length, bad hex or an address that is not the start of a chunk discards the whole
// pair.
void merge_code(uint32_t address, uint32_t count, const char* pcs, const char* data_line) {
    const char* hex = data_line + 5;
    uint8_t memory[CAPTURE_SNAPSHOT_BYTES];
    if (strlen(hex) != CAPTURE_SNAPSHOT_BYTES * 2 || !parse_hex_bytes(hex, CAPTURE_SNAPSHOT_BYTES * 2, memory)) return;
    int va = address <= 0xFFFF ? cyc_view_address((uint16_t)address) : -1;
    if (va < 0 || va % CAPTURE_CHUNK_SIZE) return;
    bool first = true;
    const char* p = pcs;
    while (*p) {
        char* end;
        unsigned long pc = strtoul(p, &end, 16);
        if (end == p) break;
        // Advances before the checks below, so the continue for an address outside this chunk
        // still moves on to the next one.
        p = *end == ',' ? end + 1 : end;
        int pva = pc <= 0xFFFF ? cyc_view_address((uint16_t)pc) : -1;
        if (pva < va || pva >= va + CAPTURE_CHUNK_SIZE) continue;
        uint32_t offset = (uint32_t)(pva - va);
        int length = cyc_insn_length(memory[offset]);
        // The variants get their counts from the "insn" lines; the count of
        // the line belongs to the snapshot.
        record((uint32_t)pva, memory + offset, length, 0, first ? count : 0, memory);
        // Only the first accepted start carries the count: three starts with count 10 add 10, 0
        // and 0 rather than 30.
        first = false;
    }
}

}  // namespace

// [SECTION] Recording

int cyc_insn_length(uint8_t op) {
    // Splits the opcode into bit fields aaa bbb cc; the tables are indexed by bbb, which mostly
    // selects the addressing mode. $AD is 101 011 01, so cc is 1, bbb is 3 and the length is 3.
    uint8_t cc = op & 3, bbb = (op >> 2) & 7, aaa = op >> 5;
    static const uint8_t alu[8] = {2, 2, 2, 3, 2, 2, 3, 3};
    if (cc & 1) return alu[bbb];
    if (cc == 2) {
        static const uint8_t rmw[8] = {2, 2, 1, 3, 1, 2, 1, 3};
        if ((bbb == 0 && aaa < 4) || bbb == 4) return 1;  // JAM
        return rmw[bbb];
    }
    static const uint8_t ctl[8] = {2, 2, 1, 3, 2, 2, 1, 3};
    // In this column bbb 0 is irregular: JSR ($20) takes 3 bytes, RTI ($40) and RTS ($60) take 1,
    // and BRK and the immediate forms take 2.
    if (bbb == 0) return aaa == 1 ? 3 : (aaa == 2 || aaa == 3) ? 1 : 2;
    return ctl[bbb];
}

// Starts from an empty capture (a process that runs several times in a row
// captures each run on its own).
void cyc_capture_enable() {
    cyc_capture_disable();
    variants = (VariantList*)calloc(VIEW_WATCH_SIZE, sizeof(VariantList));
    if (!variants) {
        fputs("capture-log: out of memory; nothing is captured\n", stderr);
        return;
    }
    // Raised only once the lists exist, since recording indexes them without a null check.
    capture_on = 1;
}

// Also works when nothing was enabled: the loop tests variants, and free accepts null. Resetting
// all pointers and counts is what lets cyc_capture_enable start over.
void cyc_capture_disable() {
    for (uint32_t i = 0; variants && i < VIEW_WATCH_SIZE; i++) free(variants[i].records);
    free(variants);
    variants = nullptr;
    for (ChunkList& c : chunks) {
        free(c.snapshots);
        c = {};
    }
    free(volatiles);
    volatiles = nullptr;
    volatile_capacity = volatile_used = 0;
    captures_dropped = 0;
    capture_on = 0;
}

// Does not test capture_on, so the caller must. Addresses outside the view and the stack page are
// ignored without counting as dropped.
void cyc_capture_record(uint16_t pc) {
    int va = cyc_view_address(pc);
    if (va < 0 || (pc >= 0x0100 && pc < 0x0200)) return;
    if (views_wram && pc >= 0x6000 && !cart_mmc1_snrom_wram_on()) return;
    uint8_t bytes[3] = {0, 0, 0};
    mach_peek(pc, &bytes[0]);
    // The opcode decides how many operand bytes are read; the rest of bytes stays zero.
    int length = cyc_insn_length(bytes[0]);
    for (int i = 1; i < length; i++) mach_peek((uint16_t)(pc + i), &bytes[i]);
    record((uint32_t)va, bytes, length, 1, 1, nullptr);
}

void cyc_capture_volatile(uint16_t address, uint8_t value, uint32_t image_id, uint32_t count) {
    if (!capture_on) return;
    // Grows at just under half full, at 511 entries for a capacity of 1024. The free slots
    // guarantee that the probe loop below ends.
    if ((!volatile_capacity || volatile_used >= volatile_capacity / 2 - 1) && !volatile_grow()) {
        captures_dropped++;
        return;
    }
    uint32_t j = volatile_slot(address, value, image_id, volatile_capacity);
    for (;; j = (j + 1) & (volatile_capacity - 1)) {
        VolatileSlot& s = volatiles[j];
        // Entries are never removed one by one, so the first free slot proves that the key is not
        // in the table.
        if (!s.used) {
            s = {image_id, count, address, value, 1};
            volatile_used++;
            return;
        }
        if (s.image_id == image_id && s.address == address && s.value == value) {
            s.count = add_sat(s.count, count);
            return;
        }
    }
}

uint64_t cyc_capture_ram_instructions() { return ram_interp_count; }

// [SECTION] The capture log file

char* cyc_text_read_line(FILE* f) {
    size_t cap = 128, n = 0;
    char* line = (char*)malloc(cap);
    if (!line) return nullptr;
    int ch;
    bool any = false;
    while ((ch = fgetc(f)) != EOF) {
        // Set before the newline test, so an empty line returns "" and only the end of the file
        // gives null here. Running out of memory also returns null, which the merge takes as the
        // end.
        any = true;
        if (ch == '\n') break;
        if (ch == '\r') continue;
        if (n + 1 >= cap) {
            char* grown = (char*)realloc(line, cap * 2);
            if (!grown) {
                free(line);
                return nullptr;
            }
            line = grown;
            cap *= 2;
        }
        line[n++] = (char)ch;
    }
    if (!any) {
        free(line);
        return nullptr;
    }
    line[n] = 0;
    return line;
}

void cyc_capture_log_merge(const char* path) {
    if (!capture_on) return;
    FILE* f = plat_open_regular(path);  // never waits on a FIFO
    if (!f) return;
    char* line = cyc_text_read_line(f);
    while (line) {
        // Holds a line read ahead after "code". If it is not a "data" line, the loop handles it as
        // the next line instead of losing it.
        char* next = nullptr;
        unsigned addr, value, image, count;
        char word[16];
        // Filled by %n, which sscanf leaves out of its result, with the position of the address
        // list. It stays 0 when parsing stops earlier.
        int used = 0;
        if (sscanf(line, "insn %x %15s %u", &addr, word, &count) == 3) {
            size_t digits = strlen(word);
            uint8_t bytes[3];
            int va = addr <= 0xFFFF ? cyc_view_address((uint16_t)addr) : -1;
            // Two, four or six digits fit the three bytes. "insn" lines feed only the variants;
            // snapshots come from "code" lines.
            if (va >= 0 && digits >= 2 && digits <= 6 && digits % 2 == 0 && parse_hex_bytes(word, digits, bytes) &&
                !add_variant((uint32_t)va, bytes, (int)(digits / 2), count))
                captures_dropped++;
        } else if (sscanf(line, "volatile %x %x %x %u", &addr, &value, &image, &count) == 4) {
            if (addr <= 0xFFFF && value <= 255) cyc_capture_volatile((uint16_t)addr, (uint8_t)value, image, count);
        } else if (sscanf(line, "code %x %15s %u %n", &addr, word, &count, &used) == 3 && used > 0) {
            next = cyc_text_read_line(f);
            if (next && strncmp(next, "data ", 5) == 0) {
                merge_code(addr, count, line + used, next);
                free(next);
                next = nullptr;
            }
        }
        free(line);
        line = next ? next : cyc_text_read_line(f);
    }
    fclose(f);
}

long cyc_capture_log_write(const char* path, const char* program_name) {
    if (!capture_on) return -1;
    // The file is replaced as a whole, so its contents must be in the stores first. Write once per
    // capture: a second write to the same path would add the counts already saved there again.
    cyc_capture_log_merge(path);
    std::string out;
    cyc_text_append(&out,
           "# RAM code that ran on the interpreter with no compiled view (cycle backend).\n"
           "# Written by %s --capture-log (merged across runs); game.toml [game] cycle_capture_file.\n"
           "# insn ADDR BYTES COUNT | code ADDR HASH COUNT PCS + data HEX (1026 bytes) | volatile ADDR VALUE IMAGE "
           "COUNT\n",
           program_name && *program_name ? program_name : "cyc_interp");
    long lines = 0;
    for (uint32_t va = 0; va < VIEW_WATCH_SIZE; va++) {
        const VariantList& l = variants[va];
        for (uint32_t i = 0; i < l.count; i++) {
            const Variant& v = l.records[i];
            cyc_text_append(&out, "insn %04X ", cyc_view_cpu_address(va));
            for (int b = 0; b < v.length; b++) cyc_text_append(&out, "%02X", v.bytes[b]);
            cyc_text_append(&out, " %u\n", v.count);
            lines++;
        }
    }
    for (uint32_t k = 0; k < CAPTURE_CHUNKS; k++) {
        uint16_t base = cyc_view_cpu_address(k * CAPTURE_CHUNK_SIZE);
        for (uint32_t i = 0; i < chunks[k].count; i++) {
            const Snapshot& s = chunks[k].snapshots[i];
            cyc_text_append(&out, "code %04X %08X %u ", base, fnv1a(s.memory, CAPTURE_SNAPSHOT_BYTES), s.count);
            bool first = true;
            for (uint32_t o = 0; o < CAPTURE_CHUNK_SIZE; o++) {
                // Turns the start bitmap back into the comma-separated CPU addresses that
                // merge_code parses.
                if (!((s.starts[o >> 3] >> (o & 7)) & 1)) continue;
                cyc_text_append(&out, first ? "%04X" : ",%04X", (uint16_t)(base + o));
                first = false;
            }
            out += "\ndata ";
            for (uint32_t b = 0; b < CAPTURE_SNAPSHOT_BYTES; b++) cyc_text_append(&out, "%02X", s.memory[b]);
            out += '\n';
        }
    }
    // These lines come in hash table order, not by address.
    for (uint32_t i = 0; i < volatile_capacity; i++) {
        const VolatileSlot& s = volatiles[i];
        if (s.used) cyc_text_append(&out, "volatile %04X %02X %08X %u\n", s.address, s.value, s.image_id, s.count);
    }
    // Lines starting with "#" match none of the merge's patterns, so they are skipped when the log
    // is read back.
    if (captures_dropped) cyc_text_append(&out, "# %u captures dropped (too many snapshots of one chunk)\n", captures_dropped);
    if (!plat_write_file_atomic(path, out.data(), out.size())) return -1;
    return lines;
}

uint32_t cyc_capture_variant_count(uint32_t view_address) {
    return variants && view_address < VIEW_WATCH_SIZE ? variants[view_address].count : 0;
}

uint32_t cyc_capture_snapshot_count(uint32_t chunk) { return chunk < CAPTURE_CHUNKS ? chunks[chunk].count : 0; }

// Formats into a stack buffer first and only measures when the text does not fit. The second pass
// needs its own argument list, since vsnprintf uses up the first. A text of 300 characters grows
// the string by 301 for the terminator and is then cut back to 300; a formatting error appends
// nothing.
void cyc_text_append(std::string* out, const char* fmt, ...) {
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    char buf[256];
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    if (n > 0 && (size_t)n < sizeof buf) {
        out->append(buf, (size_t)n);
    } else if (n > 0) {
        size_t at = out->size();
        out->resize(at + (size_t)n + 1);
        vsnprintf(&(*out)[at], (size_t)n + 1, fmt, again);
        out->resize(at + (size_t)n);
    }
    va_end(again);
    va_end(ap);
}
