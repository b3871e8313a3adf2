// Disk host: the scheduled disk-command list, host ejects and inserts with
// their log lines, the side last used, the disk-HLE switches resolved from
// their sources, and the "HOST" save-state section.
#include "host/disk_host.h"
#include "engine/present.h"
#include "machine/cart.h"
#include "machine/disk/fds.h"
#include "machine/machine.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Parses side names, keeps a list of disk commands sorted by frame, and runs the due ones against
// the drive. Host and scheduled ejects and inserts cancel the swap controller's pending work
// first, and update last_side when the drive accepts them. The HLE switches flow from per-source
// requests and the facts about the program into cyc_fds_hle_report, which settles them, so
// requests and facts must be set before it runs. The HOST section packs the last side, the frame
// and the controller's pending swap into 40 bytes. cyc_disk_host_reset clears the commands,
// requests and facts for a new run.
int cyc_disk_side_parse(const char* t) {
    if (!t || !*t) return -1;
    if ((t[0] == 'A' || t[0] == 'a') && !t[1]) return 0;
    if ((t[0] == 'B' || t[0] == 'b') && !t[1]) return 1;
    // Disk number and letter, two sides to a disk: "2B" gives (2 - 1) * 2 + 1 = 3. A lone digit
    // falls through to the plain number below, so "3" is also side 3, counted from zero.
    if (t[0] >= '1' && t[0] <= '9' && t[1] && !t[2]) {
        char s = (char)toupper((unsigned char)t[1]);
        if (s == 'A' || s == 'B') return (t[0] - '1') * 2 + (s == 'B');
    }
    int v = 0;
    for (const char* p = t; *p; p++) {
        if (!isdigit((unsigned char)*p)) return -1;
        v = v * 10 + (*p - '0');
        // Stopping here, inside the loop, keeps v from overflowing on a long string of digits.
        if (v > 255) return -1;
    }
    return v;
}

namespace {
struct DiskCommand {
    long frame;
    char action;
    int side;  // -1: none given
};
// Grown by realloc and freed in cyc_disk_host_reset. Entries before command_next have been run or
// skipped and stay in place; those from command_next up to command_count are pending.
DiskCommand* commands;
size_t command_count, command_capacity, command_next;
// The side that an insert without a side uses. A successful eject, insert or select sets it.
int32_t last_side;
long current_frame;
// The frame of the last applied HOST section. Unlike current_frame it does not advance as frames
// run.
long loaded_frame;
}  // namespace

int cyc_disk_last_side() { return last_side; }
void cyc_disk_set_last_side(int side) { last_side = side; }
long cyc_disk_current_frame() { return current_frame; }
void cyc_disk_note_frame(long frame) { current_frame = frame; }
double cyc_frame_seconds() { return mach_region() ? 1.0 / 50.0069789 : 1.0 / 60.0988; }

// Returns false and leaves the list as it was for an unknown action, a negative frame, a side that
// does not parse, or a failed allocation. A null or empty side text means no side: "select" needs
// one, "action" refuses one, and the other two take it or not.
bool cyc_disk_command_add(long frame, const char* action, const char* side_text) {
    char kind = 0;
    if (!strcmp(action, "eject") || !strcmp(action, "DISK_EJECT")) kind = 'E';
    else if (!strcmp(action, "insert") || !strcmp(action, "DISK_INSERT")) kind = 'I';
    else if (!strcmp(action, "select") || !strcmp(action, "DISK_SELECT")) kind = 'S';
    else if (!strcmp(action, "action") || !strcmp(action, "DISK_ACTION")) kind = 'A';
    if (!kind || frame < 0) return false;
    int side = -1;
    if (side_text && *side_text) {
        if (kind == 'A') return false;
        side = cyc_disk_side_parse(side_text);
        if (side < 0) return false;
    }
    if (kind == 'S' && side < 0) return false;
    if (command_count == command_capacity) {
        size_t cap = command_capacity ? command_capacity * 2 : 8;
        auto* grown = (DiskCommand*)realloc(commands, cap * sizeof(DiskCommand));
        // A failed realloc leaves the old block valid, so commands is replaced only after this
        // check.
        if (!grown) return false;
        commands = grown;
        command_capacity = cap;
    }
    // Sorted by frame; a new command goes after those of the same frame.
    size_t at = command_count;
    while (at > command_next && commands[at - 1].frame > frame) at--;
    // Opens the gap for the new entry. With frames 10, 20, 20, 30 pending, a new 20 steps back
    // over 30 and lands at index 3. The search stops at command_next, so a command for a frame
    // already passed becomes the next one due and does not land among the finished ones.
    memmove(commands + at + 1, commands + at, (command_count - at) * sizeof(DiskCommand));
    commands[at] = {frame, kind, side};
    command_count++;
    return true;
}

bool cyc_disk_commands_pending() { return command_next < command_count; }

static void run_command(const DiskCommand& c, long frame) {
    switch (c.action) {
    case 'E': {
        // Read before the eject, because afterwards the drive no longer reports the side that was
        // in it.
        int side = fds_current_side();
        CycDiskSwap* ctl = cyc_disk_controller();
        cyc_disk_swap_cancel(ctl);
        bool ok = fds_eject();
        if (ok) last_side = side;
        printf("[cyc disk] f=%ld eject%s\n", frame, ok ? "" : " (drive already empty)");
        if (ok) cyc_disk_save(2);
        break;
    }
    case 'I': {
        // Without a side of its own, the command falls back to last_side, which is 0 after a
        // reset.
        int side = c.side >= 0 ? c.side : last_side;
        cyc_disk_swap_cancel(cyc_disk_controller());
        bool ok = fds_insert(side);
        if (ok) last_side = side;
        printf("[cyc disk] f=%ld insert side %u%s\n", frame, (unsigned)side,
               ok ? "" : " (refused: drive not empty or no such side)");
        break;
    }
    case 'S': {
        // Moves no disk: it just sets the side for a later insert that names none, and needs an
        // empty drive, shown by a negative current side. cyc_disk_command_add has already ruled
        // out a negative c.side.
        bool ok = fds_current_side() < 0 && c.side < fds_side_count();
        if (ok) last_side = c.side;
        printf("[cyc disk] f=%ld select side %d%s\n", frame, c.side,
               ok ? "" : " (refused: drive not empty or no such side)");
        break;
    }
    case 'A': {
        // A scheduled command has no clock reading, so the time comes from the frame number and a
        // replay of the same frames gives the same times. Frame 601 becomes 10000 ms.
        uint64_t ms = (uint64_t)((double)frame * 1000.0 / 60.0988);
        CycDiskSwap* ctl = cyc_disk_controller();
        int action = cyc_disk_swap_action(ctl, ms, frame);
        CycDiskSwapStatus st;
        cyc_disk_swap_status(ctl, ms, &st);
        printf("[cyc disk] f=%ld disk action: %s (side %d, target %d)\n", frame, cyc_disk_action_names[action],
               st.current, st.target);
        break;
    }
    }
    fflush(stdout);
}

void cyc_disk_commands_run(long frame) {
    current_frame = frame;
    // Commands whose frame was missed also run now, in list order. run_command holds a reference
    // into the array, so nothing it calls may add a command, since realloc could move the block.
    while (command_next < command_count && commands[command_next].frame <= frame)
        run_command(commands[command_next++], frame);
}

// Drops commands without running them. The test is strict: skipping before frame 100 drops one set
// for 99 and keeps one set for 100.
void cyc_disk_commands_skip_before(long frame) {
    while (command_next < command_count && commands[command_next].frame < frame) command_next++;
}

// The direct counterpart of the scheduled eject, except that a refusal is returned and not logged.
// The side is read before the drive is emptied, and the disk save follows only a real eject.
bool cyc_disk_eject(long frame) {
    current_frame = frame;
    cyc_disk_swap_cancel(cyc_disk_controller());
    int side = fds_current_side();
    if (!fds_eject()) return false;
    last_side = side;
    printf("[cyc disk] f=%ld eject side %d\n", frame, side);
    fflush(stdout);
    cyc_disk_save(2);
    return true;
}

// last_side changes only when the drive accepts the disk, so a refused insert does not alter what
// a later insert without a side would use.
bool cyc_disk_insert(long frame, int side) {
    current_frame = frame;
    cyc_disk_swap_cancel(cyc_disk_controller());
    if (!fds_insert(side)) return false;
    last_side = side;
    printf("[cyc disk] f=%ld insert side %u\n", frame, (unsigned)side);
    fflush(stdout);
    return true;
}

int cyc_disk_choose_side(uint64_t ms, long frame, int side) {
    current_frame = frame;
    return cyc_disk_swap_choose(cyc_disk_controller(), ms, frame, side);
}

// --- HLE switches ---------------------------------------------------------------

namespace {
// The order is the priority order, lowest first, and matches the first index of requests.
const char* const source_labels[CYC_HLE_SOURCES] = {"game.toml", "settings", "env", "cli", "toggle"};
// Indexed by source, then by axis: 0 is auto-swap, 1 is fast-load. -1 means the source has no say,
// 0 asks for off and 1 for on.
int8_t requests[CYC_HLE_SOURCES][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
bool fact_disk;
uint16_t fact_routine;
uint8_t fact_pointer;
CycFdsHleStatus hle_status = {0, 0, 0, 0, "", "", "default", "default", 0};
char hle_tag[48] = "HLE OFF";
// Compare it with an earlier reading to notice a report; cyc_disk_host_reset does not set it back.
uint32_t hle_settings_counter;
}  // namespace

// Words apply from left to right and later ones override: "on, no-fast-load" gives {1, 0}. Null or
// blank text succeeds with both at -1. After a failure, out may already hold the values of the
// words before the unknown one.
bool cyc_fds_hle_parse(const char* text, int8_t out[2], size_t* error_at) {
    out[0] = out[1] = -1;
    const char* p = text ? text : "";
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '+' || *p == ',') p++;
        if (!*p) return true;
        const char* w = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '+' && *p != ',') p++;
        char word[32];
        size_t n = (size_t)(p - w);
        // A word of 32 characters or more cannot match and would not fit the buffer, so it is not
        // copied and goes to the unknown branch.
        bool known = n < sizeof word;
        if (known) {
            // Folds case and underscores, so "Auto_Swap" matches "auto-swap".
            for (size_t i = 0; i < n; i++) word[i] = w[i] == '_' ? '-' : (char)tolower((unsigned char)w[i]);
            word[n] = 0;
        }
        if (known && (!strcmp(word, "off") || !strcmp(word, "none"))) out[0] = out[1] = 0;
        else if (known && (!strcmp(word, "on") || !strcmp(word, "all"))) out[0] = out[1] = 1;
        else if (known && !strcmp(word, "auto-swap")) out[0] = 1;
        else if (known && !strcmp(word, "no-auto-swap")) out[0] = 0;
        else if (known && !strcmp(word, "fast-load")) out[1] = 1;
        else if (known && !strcmp(word, "no-fast-load")) out[1] = 0;
        else {
            if (error_at) *error_at = (size_t)(w - (text ? text : ""));
            return false;
        }
    }
}

// Accepts a 0x number with optional quotes and spaces around it, and nothing else after it. out is
// written only on success.
static bool hex_value(const char* text, uint32_t* out) {
    while (*text == ' ' || *text == '"') text++;
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    char* end;
    unsigned long v = strtoul(text + 2, &end, 16);
    // strtoul leaves end at its start when there are no digits, which rejects a bare "0x".
    if (end == text + 2) return false;
    while (*end == '"' || *end == ' ' || *end == '\r' || *end == '\n') end++;
    if (*end) return false;
    *out = (uint32_t)v;
    return true;
}

// One BIOS, known by its CRC, has a built-in address; for others the sidecar file must supply both
// values. Both outputs are zeroed first, so a false return leaves them 0, which cyc_fds_hle_report
// takes as no anchor. The BIOS must already be readable through mach_peek.
bool cyc_fds_hle_anchor(const char* bios_path, uint32_t bios_crc, uint16_t* routine, uint8_t* pointer) {
    *routine = 0;
    *pointer = 0;
    uint32_t r = 0, p = 0;
    uint8_t b0, b1, b2;
    if (bios_crc == 0x5E607DCFu) {
        // Confirms that the mapped memory really holds the call expected there: 20 E3 E6 is JSR
        // $E6E3 on the 6502.
        if (!mach_peek(0xE445, &b0) || !mach_peek(0xE446, &b1) || !mach_peek(0xE447, &b2) || b0 != 0x20 ||
            b1 != 0xE3 || b2 != 0xE6)
            return false;
        *routine = 0xE445;
        return true;
    }
    char text[64];
    if (!cyc_sidecar_value(bios_path, "hle_id_check", text, sizeof text) || !hex_value(text, &r)) return false;
    if (!cyc_sidecar_value(bios_path, "hle_id_pointer", text, sizeof text) || !hex_value(text, &p)) return false;
    // The ranges are checked on the 32-bit values, before the casts below would cut them. The
    // routine must lie in $E000-$FFFF and begin with the JSR opcode, 0x20.
    if (r < 0xE000 || r > 0xFFFF || p > 0xFF || !mach_peek((uint16_t)r, &b0) || b0 != 0x20) return false;
    *routine = (uint16_t)r;
    *pointer = (uint8_t)p;
    return true;
}

// Takes effect at the next cyc_fds_hle_report. A -1 withdraws the source's say on that axis.
void cyc_fds_hle_set_source(int source, const int8_t req[2]) {
    if (source < 0 || source >= CYC_HLE_SOURCES) return;
    requests[source][0] = req[0];
    requests[source][1] = req[1];
}

void cyc_fds_hle_set_facts(bool disk_program, uint16_t routine, uint8_t pointer) {
    fact_disk = disk_program;
    fact_routine = routine;
    fact_pointer = pointer;
}

int cyc_disk_readable_sides() {
    int n = 0;
    for (int side = 0; side < fds_side_count(); side++) {
        uint32_t length, at = 0;
        const uint8_t* s = fds_side_data(side, &length);
        while (at < length && !s[at]) at++;
        // After the leading zeros a side needs the 0x80 mark, block code 1 and at least 57 bytes:
        // the mark and the 56 bytes of the first block.
        if (at + 1 < length && s[at] == 0x80 && s[at + 1] == 0x01 && length - at >= 57) n++;
    }
    return n;
}

// The last given source wins; "default" (off) when none gave a value.
static uint8_t resolve(int axis, const char** label) {
    uint8_t v = 0;
    *label = "default";
    // A 0 counts as a value, a -1 does not: settings 1 and cli 0 give 0 with the label "cli".
    for (int s = 0; s < CYC_HLE_SOURCES; s++)
        if (requests[s][axis] >= 0) {
            v = (uint8_t)requests[s][axis];
            *label = source_labels[s];
        }
    return v;
}

void cyc_fds_hle_report(bool print) {
    CycFdsHleStatus& st = hle_status;
    const uint8_t want_swap = resolve(0, &st.auto_swap_source), want_fast = resolve(1, &st.fast_load_source);
    const bool disk = fact_disk && fds_is_loaded();
    st.auto_swap = st.fast_load = st.auto_swap_refused = st.fast_load_refused = 0;
    st.auto_swap_reason = st.fast_load_reason = "";
    if (want_swap) {
        // The first obstacle found becomes the reason shown. An empty reason afterwards means the
        // request is granted.
        if (!disk) st.auto_swap_reason = "not a Famicom Disk System program";
        else if (!fact_routine) st.auto_swap_reason = "no disk-ID check anchor is known for this BIOS";
        else if (fds_side_count() <= 1) st.auto_swap_reason = "the image has one side";
        else if (cyc_disk_readable_sides() < fds_side_count()) st.auto_swap_reason = "a side has no readable disk header";
        st.auto_swap_refused = st.auto_swap_reason[0] != 0;
        st.auto_swap = !st.auto_swap_refused;
    }
    // Fast-load needs just a loaded disk program, not the disk-ID anchor.
    if (want_fast) {
        if (disk) st.fast_load = 1;
        else st.fast_load_reason = "not a Famicom Disk System program";
        st.fast_load_refused = !disk;
    }
    st.both_possible = disk && fact_routine;
    // Done even with both switches off, so that turning one off reaches the drive as well.
    if (disk) {
        FdsHleConfig c = {st.auto_swap, st.fast_load, fact_routine, fact_pointer};
        fds_hle_configure(&c);
    }
    // Auto-swap refused with fast-load on reads "HLE FAST (NO SWAP)".
    snprintf(hle_tag, sizeof hle_tag, "HLE%s%s%s%s", st.auto_swap ? " SWAP" : "", st.fast_load ? " FAST" : "",
             !st.auto_swap && !st.fast_load ? " OFF" : "", st.auto_swap_refused ? " (NO SWAP)" : "");
    hle_settings_counter++;
    bool any = false;
    // An explicit "off" counts as a request too, so it is still printed; with no requests at all
    // the line is left out.
    for (auto& r : requests) any = any || r[0] >= 0 || r[1] >= 0;
    if (!print || !any) return;
    const char* names[2] = {"auto-swap", "fast-load"};
    const uint8_t on[2] = {st.auto_swap, st.fast_load}, refused[2] = {st.auto_swap_refused, st.fast_load_refused};
    const char* reasons[2] = {st.auto_swap_reason, st.fast_load_reason};
    const char* sources[2] = {st.auto_swap_source, st.fast_load_source};
    printf("fds hle:");
    // Builds a line such as "fds hle: auto-swap on (cli), fast-load off (default)".
    for (int i = 0; i < 2; i++) {
        char state[160];
        if (refused[i]) snprintf(state, sizeof state, "REFUSED: %s", reasons[i]);
        else snprintf(state, sizeof state, "%s", on[i] ? "on" : "off");
        printf("%s %s %s (%s)", i ? "," : "", names[i], state, sources[i]);
    }
    printf("\n");
}

void cyc_fds_hle_set_axis(int axis, int value) {
    if (axis != 0 && axis != 1) return;
    // Writes the toggle source, which outranks the others. Bit 7 set, as in -1 or 0xFF, withdraws
    // the toggle so the lower sources decide again.
    requests[4][axis] = (value & 0x80) ? -1 : value ? 1 : 0;
    cyc_fds_hle_report(true);
    fflush(stdout);
}

const CycFdsHleStatus* cyc_fds_hle_status() { return &hle_status; }
const char* cyc_fds_hle_status_text() { return hle_tag; }
uint32_t cyc_fds_hle_settings_counter() { return hle_settings_counter; }

bool cyc_disk_fast_load_active() { return hle_status.fast_load && fds_hle_active(); }

// The swap controller's status on screenshots of a disk run.
static void shot_overlay(uint32_t* pixels, int width, int height, uint64_t ms, void*) {
    cyc_disk_overlay_draw(pixels, width, height, ms);
}

void cyc_disk_host_reset() {
    cyc_present_set_shot_overlay(shot_overlay, nullptr);
    free(commands);
    commands = nullptr;
    // Cleared together with the pointer: a capacity left over would make the next add write
    // through null.
    command_count = command_capacity = command_next = 0;
    last_side = 0;
    current_frame = loaded_frame = 0;
    for (auto& r : requests) r[0] = r[1] = -1;
    cyc_fds_hle_set_facts(false, 0, 0);
    hle_status = {0, 0, 0, 0, "", "", "default", "default", 0};
    snprintf(hle_tag, sizeof hle_tag, "HLE OFF");
    cyc_disk_swap_reset();
}

// --- HOST section ----------------------------------------------------------------

long cyc_disk_state_frame() { return loaded_frame; }

static void put_le(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static uint64_t get_le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v |= (uint64_t)p[i] << (8 * i);
    return v;
}

// A null or too small buffer just gets the size back, so a caller can ask for it first. Bytes 0-3
// hold the layout version, 1, and bytes 33-39 stay zero.
int cyc_disk_state_save(uint8_t* buffer, int capacity) {
    if (!buffer || capacity < 40) return 40;
    const CycDiskSwap* c = cyc_disk_controller();
    memset(buffer, 0, 40);
    put_le(buffer + 0, 1, 4);
    // Negative numbers are stored as their 32-bit pattern, and the int32_t casts in
    // cyc_disk_state_load bring them back.
    put_le(buffer + 4, (uint32_t)last_side, 4);
    put_le(buffer + 8, (uint64_t)current_frame, 8);
    // Without a target the due frame means nothing, so -1 is stored in place of whatever an
    // earlier swap left.
    put_le(buffer + 16, (uint64_t)(int64_t)(c->target >= 0 ? c->due_frame : -1), 8);
    put_le(buffer + 24, (uint32_t)c->target, 4);
    put_le(buffer + 28, (uint32_t)c->last_known, 4);
    buffer[32] = c->waiting;
    return 40;
}

// Checks everything before changing anything: the exact length, version 1 and a frame that is not
// negative. A false return therefore leaves the host and the controller untouched.
bool cyc_disk_state_load(const uint8_t* bytes, int length, int apply) {
    if (!bytes || length != 40 || get_le(bytes, 4) != 1 || (int64_t)get_le(bytes + 8, 8) < 0) return false;
    if (apply) {
        CycDiskSwap* c = cyc_disk_controller();
        last_side = (int32_t)get_le(bytes + 4, 4);
        loaded_frame = (long)get_le(bytes + 8, 8);
        // Every load path comes through here: the next state saved records
        // the loaded frame, not the one from before the load.
        current_frame = loaded_frame;
        c->due_frame = (int32_t)(int64_t)get_le(bytes + 16, 8);
        c->target = (int32_t)get_le(bytes + 24, 4);
        c->last_known = (int32_t)get_le(bytes + 28, 4);
        c->waiting = bytes[32] != 0;
    }
    return true;
}
