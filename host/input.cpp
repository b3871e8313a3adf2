// Input-script loader and stepper.
#include "engine/cheat.h"
#include "host/disk_host.h"
#include "host/input.h"
#include "platform/fs.h"
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Turns a text script into a list of timed pad steps and plays them back by frame number. Loading
// clears the previous script, then sends each line to the cheat engine, the disk host or the step
// array held here. Playback walks that array with one cursor, next, and folds the due steps into
// pads, which keeps its values until a later step changes them. The two playback calls share the
// cursor and the pads, so a step taken by one is not replayed for the other. Steps stay in file
// order, so a script must list its frames in ascending order.
static struct {
    CycInputStep* steps;
    int count, capacity, next;
    bool loaded;
    int disk_events, cheat_commands;
    CycPadState pads;
} script;

// Adds a copy of the step at the end, doubling a full array (64, 128, 256). The result of realloc
// goes to a separate pointer first: on failure the old array is still owned by the script and is
// freed with it.
static bool append_step(const CycInputStep& s) {
    if (script.count == script.capacity) {
        int capacity = script.capacity ? script.capacity * 2 : 64;
        void* grown = realloc(script.steps, (size_t)capacity * sizeof(CycInputStep));
        if (!grown) return false;
        script.steps = (CycInputStep*)grown;
        script.capacity = capacity;
    }
    script.steps[script.count++] = s;
    return true;
}

// The whole run of letters and underscores must match, in either case, so "HOLD_MAX" is not taken
// for "HOLD" and "HOLDER" is no cheat word.
static bool is_cheat_word(const char* p) {
    const char* w = p;
    while (isalpha((unsigned char)*p) || *p == '_') p++;
    size_t n = (size_t)(p - w);
    static const char* const words[] = {"POKE", "HOLD", "HOLD_MAX", "HOLD_MIN", "UNHOLD"};
    for (const char* word : words)
        if (n == strlen(word) && strncasecmp(w, word, n) == 0) return true;
    return false;
}

static bool is_separator(char c) { return c == ' ' || c == '\t' || c == '+'; }

// Button list: tokens separated by blanks, tabs or "+".
static void parse_buttons(const char* p, uint8_t* buttons, uint32_t* flags) {
    // The position in this table is the bit number, so the order is fixed: "A+RIGHT" gives 0x80 |
    // 0x01 = 0x81.
    static const char* const names[] = {"RIGHT", "LEFT", "DOWN", "UP", "START", "SELECT", "B", "A"};
    while (*p && *p != '\n' && *p != '\r') {
        while (is_separator(*p)) p++;
        const char* t = p;
        while (*p && !is_separator(*p) && *p != '\n' && *p != '\r') p++;
        size_t n = (size_t)(p - t);
        // Blanks before the line end leave an empty token; the loop condition then ends the scan.
        // Unknown words are passed over without an error.
        if (n == 0) continue;
        for (int bit = 0; bit < 8; bit++)
            if (n == strlen(names[bit]) && strncasecmp(t, names[bit], n) == 0) *buttons |= (uint8_t)(1u << bit);
        if (flags && n == 1 && (*t == 'L' || *t == 'l')) *flags |= 1;
        if (flags && n == 1 && (*t == 'R' || *t == 'r')) *flags |= 2;
    }
}

// A null a selects the call with two arguments, so the format must then hold two "%s", otherwise
// three. The command usually still carries the newline from fgets; one is added only where it is
// missing.
static void print_with_line_end(const char* format, const char* path, const char* a, const char* command) {
    size_t n = strlen(command);
    bool ends = n > 0 && command[n - 1] == '\n';
    if (a) fprintf(stderr, format, path, a, command);
    else fprintf(stderr, format, path, command);
    if (!ends) fputc('\n', stderr);
}

static bool load_line(const char* path, char* line) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == 0 || *p == '#') return true;
    char* end;
    long frame = strtol(p, &end, 10);
    // A line that does not start with a number is skipped, not refused. This also covers the empty
    // line, where p stands on its newline.
    if (end == p) return true;
    p = end;
    while (*p == ' ' || *p == '\t') p++;

    if (is_cheat_word(p)) {
        // Preset for a failed cyc_cheat_schedule, which is given no buffer for a reason.
        char message[96] = "out of memory";
        CheatEntry e;
        if (!cyc_cheat_parse(p, &e, message, sizeof message) || !cyc_cheat_schedule((int32_t)frame, &e)) {
            print_with_line_end("%s: %s: %s", path, message, p);
            return false;
        }
        script.cheat_commands++;
        return true;
    }
    if (strncmp(p, "DISK_", 5) == 0) {
        // Both start empty, so a command without a second word passes "" as its side. The width 31
        // leaves room for the terminator.
        char action[32] = "", side[32] = "";
        sscanf(p, "%31s %31s", action, side);
        if (!cyc_disk_command_add(frame, action, side)) {
            print_with_line_end("%s: bad disk command: %s", path, nullptr, p);
            return false;
        }
        script.disk_events++;
        return true;
    }

    CycInputStep s;
    memset(&s, 0, sizeof s);
    s.frame = (int32_t)frame;
    s.kind = INPUT_BASE;
    // A prefix needs its digit and colon, so "LEFT" is not read as an override. Script ports count
    // from 1: "X2:L" sets flag 1 on port 1, "L1:=" ends the override on port 0, and a line with no
    // prefix goes to port 0.
    if ((p[0] == 'X' || p[0] == 'x') && p[1] >= '1' && p[1] <= '4' && p[2] == ':') {
        s.kind = INPUT_EXTENDED;
        s.port = (uint8_t)(p[1] - '1');
        p += 3;
    } else if (p[0] >= '1' && p[0] <= '4' && p[1] == ':') {
        s.port = (uint8_t)(p[0] - '1');
        p += 2;
    } else if ((p[0] == 'L' || p[0] == 'l') && p[1] >= '1' && p[1] <= '4' && p[2] == ':') {
        s.port = (uint8_t)(p[1] - '1');
        p += 3;
        s.kind = *p == '=' ? INPUT_OVERRIDE_OFF : INPUT_OVERRIDE_ON;
    }
    // "-" leaves the buttons at zero, which releases the whole pad.
    if (*p != '-' && s.kind != INPUT_OVERRIDE_OFF)
        parse_buttons(p, &s.buttons, s.kind == INPUT_EXTENDED ? &s.flags : nullptr);
    if (!append_step(s)) {
        fprintf(stderr, "%s: out of memory\n", path);
        return false;
    }
    return true;
}

void cyc_input_script_free() {
    free(script.steps);
    memset(&script, 0, sizeof script);
    cyc_cheat_clear();
}

bool cyc_input_script_load(const char* path) {
    cyc_input_script_free();
    FILE* f = plat_open_regular(path);
    if (!f) {
        fprintf(stderr, "cannot read %s: %s\n", path, plat_error_text(errno));
        return false;
    }
    char line[256];
    bool ok = true;
    while (ok && fgets(line, sizeof line, f)) ok = load_line(path, line);
    fclose(f);
    // A bad line ends the load with loaded still false, so cyc_script_step turns the script down.
    if (!ok) return false;
    script.loaded = true;
    printf("input: %d steps, %d disk events, %d cheat commands from %s\n", script.count, script.disk_events,
           script.cheat_commands, path);
    return true;
}

bool cyc_input_script_loaded() { return script.loaded; }

// Applies every step up to frame, so skipped frames are caught up. A base step replaces the whole
// byte: with "10 A" and "20 -", A is held for frames 10 to 19. With window set, override steps are
// consumed without effect.
static void step_to(long frame, bool window, CycPadState* pads) {
    CycPadState& st = script.pads;
    while (script.next < script.count && script.steps[script.next].frame <= frame) {
        const CycInputStep& s = script.steps[script.next++];
        switch (s.kind) {
        case INPUT_BASE:
            st.base[s.port] = s.buttons;
            break;
        case INPUT_OVERRIDE_ON:
            if (window) break;
            st.override_bytes[s.port] = s.buttons;
            st.override_set[s.port] = 1;
            break;
        case INPUT_OVERRIDE_OFF:
            if (window) break;
            st.override_bytes[s.port] = 0;
            st.override_set[s.port] = 0;
            break;
        case INPUT_EXTENDED:
            st.ext[s.port] = s.flags;
            st.ext_set[s.port] = 1;
            break;
        }
    }
    if (pads) *pads = st;
}

void cyc_input_script_apply(long frame, CycPadState* pads) { step_to(frame, false, pads); }

bool cyc_script_step(long frame, uint8_t* pads, int length) {
    if (!script.loaded) return false;
    step_to(frame, true, nullptr);
    for (int i = 0; i < length && i < 4; i++) pads[i] = script.pads.base[i];
    if (cyc_disk_commands_pending()) cyc_disk_commands_run(frame);
    return true;
}

// Each word keeps its port's index, so the result is no upper bound for reading: with ports 0 and
// 2 set it returns 2 and fills words[0] and words[2].
int cyc_script_extra_inputs(uint32_t* words, int length) {
    int n = 0;
    for (int i = 0; i < length && i < 4; i++)
        if (script.pads.ext_set[i]) {
            words[i] = script.pads.ext[i];
            n++;
        }
    return n;
}

int cyc_input_step_count() { return script.count; }

// The pointer leads into the step array and is good only until the script is next loaded or freed.
const CycInputStep* cyc_input_step(int index) {
    return index >= 0 && index < script.count ? &script.steps[index] : nullptr;
}
