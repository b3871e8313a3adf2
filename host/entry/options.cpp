// Option scan of the command line. Each option is a row of a fixed table:
// its name, how many values it takes, whether it selects headless mode and
// the function that stores its values.
#include "host/entry/options.h"
#include "host/entry/cli.h"
#include "engine/runner.h"
#include "game/module/module.h"
#include "host/disk_host.h"
#include "machine/disk/fds.h"
#include "machine/machine.h"
#include "window/window.h"
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns argv into a filled CycOptions plus the settings kept outside that record: the replay-exact
// flag, the state saves, the disk options, the RAM fill and the native switch. Each argument is
// tried against the option table, the window options, help, the image path and last the game's own
// options, and the first taker wins. Rows write only what was given, so
// cyc_options_reset_process_state and cyc_options_init must run before the scan. Text values are
// stored as pointers into argv, which therefore has to outlive the options.
bool cyc_replay_exact;
FdsOptions cyc_fds_options;

// Growable array behind --save-state. A push may move it, so a pointer from cyc_state_saves holds
// only until the next push; it is null before the first one. The paths point into argv and are not
// owned.
static CycStateSave* state_saves;
static size_t state_save_count, state_save_capacity;

size_t cyc_state_save_count() { return state_save_count; }
const CycStateSave* cyc_state_saves() { return state_saves; }

// [SECTION] Option state and number parsing

void cyc_options_reset_process_state() {
    cyc_replay_exact = false;
    // Only the count is cleared; the buffer and its capacity stay for the next scan to reuse.
    state_save_count = 0;
    fds_options_init(&cyc_fds_options);
    cyc_disk_host_reset();
    // --interp-only can only clear this switch, so the reset has to turn it back on.
    native_enabled = 1;
    mach_set_ram_fill(MACH_RAM_PATTERN);
}

void cyc_options_init(CycOptions* o) {
    // Zero is the default for every field not set below. Fields where 0 is a usable value, such as
    // a frame number, zapper port 0 or region 0 (ntsc), get -1 for "not given" instead.
    memset(o, 0, sizeof *o);
    o->pass = 1;
    o->spam_page = -1;
    o->spam_seed = 1;
    o->barcode_module_cycles = 1000;
    o->frames = 600;
    o->zapper_port = -1;
    o->region = -1;
    o->extra_scanlines = -1;
    o->trace_frame = -1;
    o->state_frame = -1;
    o->mem_frame = -1;
    // parse_range accepts no negative LAST, so -1 cannot come from the command line and marks the
    // range as absent.
    o->ring_last = -1;
    o->frame_log_last = -1;
    o->replay_video_mode = -1;
    o->replay_view = -1;
}

// Never fails: "12abc" gives 12, "abc" gives 0, and values outside int are clamped. Options that
// must refuse bad text use parse_whole_int instead.
int cyc_parse_lenient_int(const char* s) {
    while (isspace((unsigned char)*s)) s++;
    bool neg = false;
    // Steps over either sign and remembers only the minus.
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    long long v = 0;
    while (isdigit((unsigned char)*s)) {
        // Growth stops once v reaches INT_MAX + 1, so v cannot overflow however many digits
        // follow; the rest are just skipped. "99999999999" stops at 9999999999 and is clamped to
        // INT_MAX below. The extra 1 in the bound lets -2147483648 come through exactly.
        if (v < (long long)INT_MAX + 1) v = v * 10 + (*s - '0');
        s++;
    }
    if (neg) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return (int)v;
}

// Unlike the signed version this does not clamp to its range: strtoul accepts a minus sign and
// wraps, so "-1" becomes 4294967295. Text without digits gives 0.
static uint32_t parse_lenient_unsigned(const char* s) { return (uint32_t)strtoul(s, nullptr, 10); }

// A decimal integer that fills the whole text (at least one digit, optional sign).
static bool parse_whole_int(const char* s, const char* end, long* out) {
    // The text ends at end, not at a terminator, so callers can parse the part before a colon
    // without copying it.
    if (s == end) return false;
    const char* p = s;
    if (*p == '+' || *p == '-') p++;
    // A sign alone is not a number.
    if (p == end) return false;
    for (const char* q = p; q < end; q++)
        if (!isdigit((unsigned char)*q)) return false;
    long long v = 0;
    for (const char* q = p; q < end; q++) {
        v = v * 10 + (*q - '0');
        // Leaving as soon as v passes INT_MAX + 1 keeps the next multiplication from overflowing.
        // 2147483648 itself gets past this test because it is valid after a minus sign; without
        // one, the check below refuses it.
        if (v > (long long)INT_MAX + 1) return false;
    }
    if (*s == '-') v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    *out = (long)v;
    return true;
}

// Stricter than parse_whole_int because signs are refused too; callers test with this first when
// "+5" or "-5" must not pass. Empty text is false.
static bool all_digits(const char* s, const char* end) {
    if (s == end) return false;
    for (; s < end; s++)
        if (!isdigit((unsigned char)*s)) return false;
    return true;
}

// FIRST:LAST with 0 <= FIRST <= LAST and nothing after LAST.
static bool parse_range(const char* name, const char* v, int* first, int* last) {
    const char* colon = strchr(v, ':');
    long a, b;
    // The test for a missing colon comes first because the later terms use the pointer. "10:20"
    // gives 10 and 20, "5:5" is a range of one, and "10:20:30" fails because the second part still
    // holds a colon. With FIRST not negative and LAST not below it, LAST needs no sign test. The
    // outputs are written only on success.
    if (!colon || !parse_whole_int(v, colon, &a) || !parse_whole_int(colon + 1, colon + strlen(colon), &b) ||
        a < 0 || b < a) {
        fprintf(stderr, "%s: expected FIRST:LAST\n", name);
        return false;
    }
    *first = (int)a;
    *last = (int)b;
    return true;
}

static bool push_state_save(int32_t frame, const char* path) {
    if (state_save_count == state_save_capacity) {
        // Capacity goes 4, 8, 16 and so on.
        size_t cap = state_save_capacity ? state_save_capacity * 2 : 4;
        auto* grown = (CycStateSave*)realloc(state_saves, cap * sizeof(CycStateSave));
        // The result is held apart from state_saves, so a failed realloc leaves the old array and
        // its entries intact.
        if (!grown) return false;
        state_saves = grown;
        state_save_capacity = cap;
    }
    state_saves[state_save_count++] = {frame, path};
    return true;
}

// [SECTION] The option table

namespace {

using Setter = bool (*)(CycOptions* o, const char* name, char** v);

// A setter that returns false has already printed its own message, since the scan adds none before
// it returns 2.
struct OptionRow {
    const char* name;
    // Number of argv entries after the name that belong to the option; the scan skips them and v
    // points at the first. With 0, the setter must not read v.
    int values;
    // Giving the option turns headless mode on. --barcode does so, while --barcode-frame leaves
    // the mode alone.
    bool headless;
    Setter set;
};

// Stores the index of the matching word, so the order of each word list is the numbering the rest
// of the program sees: for --region, ntsc is 0 and pal is 1. Reordering a list changes the meaning
// of the option.
bool word_choice(const char* name, const char* v, const char* const* words, int count, int* out,
                 const char* message) {
    for (int i = 0; i < count; i++)
        if (strcmp(v, words[i]) == 0) {
            *out = i;
            return true;
        }
    fputs(message, stderr);
    return false;
}

// The setter body is taken as variadic arguments because the preprocessor splits it at commas
// inside braces, as in the word lists; __VA_ARGS__ joins it again. The lambda captures nothing,
// which is what lets it convert to the plain function pointer in the row.
#define ROW(n, count, hl, ...) {n, count, hl, [](CycOptions* o, const char* name, char** v) -> bool __VA_ARGS__}

const OptionRow kOptions[] = {
    ROW("--spam", 2, true, {
        o->spam_page = cyc_parse_lenient_int(v[0]);
        o->spam_row = cyc_parse_lenient_int(v[1]);
        return true;
    }),
    ROW("--spam-seed", 1, false, { o->spam_seed = parse_lenient_unsigned(v[0]); return true; }),
    ROW("--spam-no-dpad", 0, false, { o->spam_no_dpad = true; return true; }),
    ROW("--input", 1, true, { o->input = v[0]; return true; }),
    ROW("--window-input", 1, false, { o->window_input = v[0]; return true; }),
    ROW("--datach-save-file", 1, false, { o->datach_save_file = v[0]; return true; }),
    ROW("--barcode", 1, true, { o->barcode = v[0]; return true; }),
    ROW("--barcode-frame", 1, false, { o->barcode_frame = cyc_parse_lenient_int(v[0]); return true; }),
    ROW("--barcode-module-cycles", 1, false, {
        o->barcode_module_cycles = parse_lenient_unsigned(v[0]);
        return true;
    }),
    ROW("--save-file", 1, false, { o->save_file = v[0]; return true; }),
    ROW("--align", 1, false, { o->align = cyc_parse_lenient_int(v[0]); return true; }),
    ROW("--ram-init", 1, false, {
        static const char* const words[] = {"pattern", "zeros", "ones"};
        int mode;
        if (!word_choice(name, v[0], words, 3, &mode, "--ram-init: zeros, ones or pattern\n")) return false;
        mach_set_ram_fill(mode);
        return true;
    }),
    ROW("--scale", 1, false, { o->scale = cyc_parse_lenient_int(v[0]); return true; }),
    ROW("--headless", 0, true, { return true; }),
    ROW("--frames", 1, true, {
        o->frames = cyc_parse_lenient_int(v[0]);
        o->frames_given = true;
        return true;
    }),
    ROW("--zapper-port", 1, false, {
        const char* s = v[0];
        if (!(s[0] >= '0' && s[0] <= '2' && s[1] == 0)) {
            // The terminator test in the condition also turns away longer text such as "12", whose
            // first digit alone would pass.
            fputs("--zapper-port: 0, 1 or 2\n", stderr);
            return false;
        }
        o->zapper_port = s[0] - '0';
        return true;
    }),
    ROW("--zapper-input", 1, true, { o->zapper_input = v[0]; return true; }),
    ROW("--region", 1, false, {
        static const char* const words[] = {"ntsc", "pal"};
        return word_choice(name, v[0], words, 2, &o->region, "--region: ntsc or pal\n");
    }),
    ROW("--extra-scanlines", 1, false, {
        const char* s = v[0];
        long n;
        if (!all_digits(s, s + strlen(s)) || !parse_whole_int(s, s + strlen(s), &n) || n > 262) {
            // The digits-only test keeps out -1, which would read as "not given". 262 is accepted
            // and 263 refused.
            fputs("--extra-scanlines: 0..262\n", stderr);
            return false;
        }
        o->extra_scanlines = (int)n;
        return true;
    }),
    ROW("--acccoin", 0, true, { o->acccoin = true; return true; }),
    ROW("--hash-out", 1, true, { o->hash_out = v[0]; return true; }),
    ROW("--trace-frame", 1, true, { o->trace_frame = cyc_parse_lenient_int(v[0]); return true; }),
    ROW("--trace-out", 1, true, { o->trace_out = v[0]; return true; }),
    ROW("--screenshot", 1, true, { o->screenshot = v[0]; return true; }),
    ROW("--shot-every", 1, true, { o->shot_every = cyc_parse_lenient_int(v[0]); return true; }),
    ROW("--state-frame", 1, true, { o->state_frame = cyc_parse_lenient_int(v[0]); return true; }),
    ROW("--state-out", 1, true, { o->state_out = v[0]; return true; }),
    ROW("--wav-out", 1, true, { o->wav_out = v[0]; return true; }),
    ROW("--console", 1, false, {
        static const char* const words[] = {"default", "nes", "famicom"};
        if (!word_choice(name, v[0], words, 3, &o->console, "--console: nes, famicom or default\n")) return false;
        o->console_given = true;
        return true;
    }),
    ROW("--mem-frame", 1, true, { o->mem_frame = cyc_parse_lenient_int(v[0]); return true; }),
    ROW("--mem-out", 1, true, { o->mem_out = v[0]; return true; }),
    ROW("--interp-only", 0, false, { native_enabled = 0; return true; }),
    ROW("--ring-out", 1, true, { o->ring_out = v[0]; return true; }),
    ROW("--frame-log", 1, true, { o->frame_log = v[0]; return true; }),
    ROW("--frame-log-at", 1, false, {
        if (strcmp(v[0], "mesen") == 0) {
            // The record starts zeroed, so vblank is the default and its branch has nothing to
            // store.
            o->frame_log_midframe = true;
            return true;
        }
        if (strcmp(v[0], "vblank") == 0) return true;
        fputs("--frame-log-at: vblank or mesen\n", stderr);
        return false;
    }),
    ROW("--ring-frames", 1, false, { return parse_range(name, v[0], &o->ring_first, &o->ring_last); }),
    ROW("--frame-log-frames", 1, false, {
        return parse_range(name, v[0], &o->frame_log_first, &o->frame_log_last);
    }),
    ROW("--fds-bios", 1, false, { o->fds_bios = v[0]; return true; }),
    ROW("--fds-boot-disk", 1, false, {
        if (strcmp(v[0], "none") == 0) {
            // Cannot collide with a real side, since negative results of the side parser are
            // refused below.
            cyc_fds_options.boot_side = -1;
            return true;
        }
        int side = cyc_disk_side_parse(v[0]);
        if (side < 0) {
            fputs("--fds-boot-disk: none or a side\n", stderr);
            return false;
        }
        cyc_fds_options.boot_side = side;
        return true;
    }),
    ROW("--fds-event", 1, false, {
        char text[64];
        snprintf(text, sizeof text, "%s", v[0]);
        char* colon = strchr(text, ':');
        bool ok = false;
        if (colon && all_digits(text, colon)) {
            // The local copy is split in place so argv stays unchanged: "120:insert=1" becomes
            // "120", "insert" and "1".
            long frame;
            *colon = 0;
            // The characters are known to be digits by now, so this fails only when the frame does
            // not fit an int.
            ok = parse_whole_int(text, colon, &frame);
            char* action = colon + 1;
            char* eq = strchr(action, '=');
            const char* side = nullptr;
            if (eq) {
                *eq = 0;
                // side stays null without an equals sign, which keeps "insert" distinct from
                // "insert=".
                side = eq + 1;
            }
            // The short circuit keeps an event with a bad frame from being added. action and side
            // point into the local buffer, which is gone when the setter returns.
            ok = ok && cyc_disk_command_add(frame, action, side);
        }
        if (!ok) fputs("--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n", stderr);
        return ok;
    }),
    ROW("--fds-profile", 1, false, {
        static const char* const words[] = {"mesen", "mesen2", "hardware"};
        int value;
        if (!word_choice(name, v[0], words, 3, &value, "--fds-profile: mesen, mesen2 or hardware\n")) return false;
        cyc_fds_options.profile = value;
        return true;
    }),
    ROW("--fds-crc", 1, false, {
        static const char* const words[] = {"computed", "mesen"};
        int value;
        if (!word_choice(name, v[0], words, 2, &value, "--fds-crc: computed or mesen\n")) return false;
        cyc_fds_options.crc_mode = value;
        return true;
    }),
    ROW("--fds-crc-check", 0, false, { cyc_fds_options.crc_check = 1; return true; }),
    ROW("--fds-write-protect", 0, false, { cyc_fds_options.write_protect = 1; return true; }),
    ROW("--fds-write-at", 1, false, {
        static const char* const words[] = {"head", "mesen"};
        int value;
        if (!word_choice(name, v[0], words, 2, &value, "--fds-write-at: head or mesen\n")) return false;
        cyc_fds_options.write_position = value;
        return true;
    }),
    ROW("--fds-import-ips", 1, false, { o->fds_import_ips = v[0]; return true; }),
    ROW("--fds-export-ips", 1, false, { o->fds_export_ips = v[0]; return true; }),
    ROW("--no-save", 0, false, { o->no_save = true; return true; }),
    ROW("--fds-hle", 1, false, { o->fds_hle = v[0]; return true; }),
    ROW("--realtime", 0, true, { o->realtime = true; return true; }),
    ROW("--present-out", 1, false, { o->present_out = v[0]; return true; }),
    ROW("--present-every", 1, false, { o->present_every = cyc_parse_lenient_int(v[0]); return true; }),
    ROW("--present-size", 1, false, {
        int w, h;
        if (sscanf(v[0], "%dx%d", &w, &h) != 2 || w < 1 || h < 1) {
            fputs("--present-size: WxH\n", stderr);
            return false;
        }
        o->present_size_given = true;
        o->present_w = w;
        o->present_h = h;
        return true;
    }),
    ROW("--replay-video", 1, false, {
        int m, w, dw, dh;
        char extra;
        if (sscanf(v[0], "%d,%d,%d,%d%c", &m, &w, &dw, &dh, &extra) != 4 || m < 0) {
            // The extra %c detects trailing text: "1,256,512,480" converts four items, while
            // "1,256,512,480x" converts five and is refused. Only the mode is checked for range
            // here.
            fputs("--replay-video: MODE,WIDTH,DRAWABLE_W,DRAWABLE_H\n", stderr);
            return false;
        }
        o->replay_video_mode = m;
        o->replay_video_width = w;
        o->replay_video_dw = dw;
        o->replay_video_dh = dh;
        return true;
    }),
    ROW("--replay-view", 1, false, {
        long n;
        const char* s = v[0];
        if (!parse_whole_int(s, s + strlen(s), &n) || n < 0) {
            // A negative mode is refused because -1 stands for "not given".
            fputs("--replay-view: nonnegative view mode\n", stderr);
            return false;
        }
        o->replay_view = (int)n;
        return true;
    }),
    ROW("--save-state", 1, true, {
        const char* s = v[0];
        const char* colon = strchr(s, ':');
        long frame;
        if (!colon || !parse_whole_int(s, colon, &frame) || frame < 0 || colon[1] == 0) {
            // The split is at the first colon, so the file name may hold more of them: "60:a:b"
            // means frame 60 and file "a:b". An empty file name is refused.
            fputs("--save-state: FRAME:FILE\n", stderr);
            return false;
        }
        if (!push_state_save((int32_t)frame, colon + 1)) {
            fputs("--save-state: out of memory\n", stderr);
            return false;
        }
        return true;
    }),
    ROW("--load-state", 1, true, { o->load_state = v[0]; return true; }),
    ROW("--replay-exact", 0, true, { cyc_replay_exact = true; return true; }),
    ROW("--mods-root", 1, false, { o->mods_root = v[0]; return true; }),
    ROW("--miss-log", 1, true, { o->miss_log = v[0]; return true; }),
    ROW("--capture-log", 1, true, { o->capture_log = v[0]; return true; }),
    ROW("--ram-view-list", 1, true, { o->ram_view_list = v[0]; return true; }),
};

#undef ROW

// These go to the window module by name instead of into CycOptions, and they do not select
// headless mode.
const char* const kWindowValueOptions[] = {"--virtual-pad", "--exit-after", "--config", "--tcp"};
const char* const kWindowFlagOptions[] = {"--hidden", "--uncapped", "--pause-unfocused"};

}  // namespace

// [SECTION] Scanning the command line

int cyc_options_scan(int argc, char** argv, CycOptions* o) {
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        bool matched = false;
        for (const OptionRow& row : kOptions) {
            // A row whose values would run past the end of argv is passed over instead of reported
            // here. With argc 3 and "--frames" at index 2, 2 + 1 >= 3 holds, so the argument falls
            // through to the later stages.
            if (strcmp(arg, row.name) != 0 || i + row.values >= argc) continue;
            // Values are taken as they come, even with a leading dash: "--input --frames" makes
            // "--frames" the input file.
            if (!row.set(o, row.name, argv + i + 1)) return 2;
            if (row.headless) o->headless = true;
            // Skips the values only; the loop's own increment skips the name.
            i += row.values;
            matched = true;
            break;
        }
        if (matched) continue;

        for (const char* name : kWindowValueOptions)
            if (strcmp(arg, name) == 0 && i + 1 < argc) {
                cyc_window_parse_option(name, argv[++i]);
                matched = true;
                break;
            }
        for (const char* name : kWindowFlagOptions)
            if (!matched && strcmp(arg, name) == 0) {
                cyc_window_parse_option(name, "");
                matched = true;
            }
        if (matched) continue;

        // Scanning stops here, so arguments after --help are not examined, but an error in an
        // earlier one has already returned 2.
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            cyc_print_usage_to(stdout, argv[0]);
            return CYC_OPTIONS_HELP;
        }
        // Only the first bare word becomes the image; a second one goes on to the game options and
        // is unknown if they decline it.
        if (arg[0] != '-' && !o->image_path) {
            o->image_path = arg;
            continue;
        }
        bool needs_value = false;
        // The index is passed by address so the game can consume values of its own. arg was read
        // before the call, so the message below still names the option if the index moved.
        if (game_options_take(argc, argv, &i, &needs_value)) {
            if (needs_value) {
                fprintf(stderr, "%s needs a value\n", arg);
                return 2;
            }
            continue;
        }
        fprintf(stderr, "unknown argument: %s\n", arg);
        cyc_print_usage(argv[0]);
        return 2;
    }
    return 0;
}
