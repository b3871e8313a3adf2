// The replay recorder on the main thread: start-up from the environment,
// the per-frame input and hash lines, pause, stop, and the cheat and disk
// lines collected between frames.
#include "engine/ring.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "engine/trace.h"
#include "game/module/module.h"
#include "host/diag/diag.h"
#include "host/replay/internal.h"
#include "host/replay/replay.h"
#include "machine/machine.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns each emulated frame into text lines for the writer queue and holds the recorder's state.
// cyc_replay_init resets that state; the writer starts there or, if mods forbid recording at that
// point, at the first frame that is allowed. Frame begin decides whether a new segment is due,
// then sends the cheat and disk lines collected since the last frame, then the inputs. Frame end
// adds the hash line and notes the frame and cycle count expected next, which the following begin
// compares. A refused push stops recording until the next init.
CycReplayRecorder cyc_rec;

// A decimal environment value in [lo, hi] with nothing after the digits.
static bool env_number(const char* name, unsigned lo, unsigned hi, unsigned* out) {
    const char* text = getenv(name);
    // strtoul would accept leading blanks and a sign, so the first character must be a digit.
    // "64k" fails below on the rest of the text, and on failure *out keeps its value, which lets
    // callers set a default first.
    if (!text || !isdigit((unsigned char)*text)) return false;
    char* end = nullptr;
    unsigned long v = strtoul(text, &end, 10);
    if (*end || v < lo || v > hi) return false;
    *out = (unsigned)v;
    return true;
}

void cyc_replay_set_config_path(const char* path) {
    // May be called before cyc_replay_init, which carries this path over its reset. Longer paths
    // are cut to the field's size.
    snprintf(cyc_rec.config_path, sizeof cyc_rec.config_path, "%s", path ? path : "");
}

// One UTF-8 sequence at s: its length and code point, or 0 when it is
// broken (bad lead or continuation, overlong, surrogate, past U+10FFFF).
static int utf8_sequence(const unsigned char* s, uint32_t* cp) {
    const int len = s[0] >= 0xF0 && s[0] <= 0xF4 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC2 && s[0] < 0xE0 ? 2 : 0;
    if (!len) return 0;
    // Keeps the payload bits of the lead byte: 5, 4 or 3 bits for lengths 2, 3 and 4. For C3 A9
    // this gives 3, and the loop makes 3 << 6 | 29 hex = U+00E9.
    uint32_t v = s[0] & (0x7F >> len);
    for (int i = 1; i < len; i++) {
        // The terminating zero fails this test too, so a sequence cut off by the end of the text
        // is not read past it.
        if ((s[i] & 0xC0) != 0x80) return 0;
        v = v << 6 | (s[i] & 0x3F);
    }
    // Smallest code point that needs each length, indexed by length. E0 80 80 decodes to 0, below
    // 800 hex, and is refused as overlong.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < least[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return len;
}

// Spaces, controls and punctuation outside ASCII that a file name part
// turns into a dash like their ASCII kin.
static bool non_ascii_separator(uint32_t cp) {
    return cp <= 0x9F || cp == 0xA0 || (cp >= 0x2000 && cp <= 0x206F) || cp == 0x3000 || cp == 0xFEFF ||
           cp >= 0xFFF0;
}

// Builds a file name part: letters and digits stay, and each other character or broken byte
// becomes one dash, so "a_b c" gives "a-b-c". Null or empty text leaves out empty and returns
// false. Text that doesn't fit is cut at the first character without room.
bool cyc_replay_name_part(const char* text, char* out, size_t size) {
    if (!out || !size) return false;
    size_t n = 0;
    const unsigned char* p = (const unsigned char*)(text ? text : "");
    while (*p) {
        uint32_t cp = 0;
        const int len = *p < 0x80 ? 1 : utf8_sequence(p, &cp);
        const bool kept = len == 1 ? isalnum(*p) != 0 : len > 1 && !non_ascii_separator(cp);
        const size_t width = kept ? (size_t)len : 1;
        if (n + width > size - 1) break;  // a letter is never cut in half
        if (kept) memcpy(out + n, p, width);
        else out[n] = '-';
        n += width;
        p += len ? len : 1;
    }
    out[n] = 0;
    return n > 0;
}

bool cyc_replay_init(const char* game_id) {
    const char* record = getenv("CORVANE_REPLAY_RECORD");
    if (record && record[0] == '0') {
        cyc_diag_log("[replay] recording off (CORVANE_REPLAY_RECORD=0)");
        return false;
    }
    // Must run before the memset, which would otherwise wipe the queue pointer and the open
    // segment's state.
    cyc_replay_finish();  // a previous window session of this process
    char config[sizeof cyc_rec.config_path];
    memcpy(config, cyc_rec.config_path, sizeof config);
    memset(&cyc_rec, 0, sizeof cyc_rec);
    memcpy(cyc_rec.config_path, config, sizeof config);
    CycReplayRecorder& r = cyc_rec;
    r.segment_length = 600;
    r.history_bytes = 256ull << 20;
    r.oldest = 1;
    unsigned v;
    // A value missing or out of range keeps the default set above. The shift turns MiB into bytes:
    // 64 becomes 67108864.
    if (env_number("CORVANE_REPLAY_HISTORY_MIB", 2, 256, &v)) r.history_bytes = (uint64_t)v << 20;
    if (env_number("CORVANE_REPLAY_SEGMENT_FRAMES", 2, 600, &v)) r.segment_length = v;

    if (!cyc_replay_name_part(game_id, r.game_id, sizeof r.game_id))
        snprintf(r.game_id, sizeof r.game_id, "game");
    // Set even when mods forbid recording and this returns false, so that frame begin can start
    // the writer once they allow it.
    r.on = true;
    if (cyc_replay_allowed) return cyc_replay_start_writer();
    r.mods_disabled = true;
    cyc_diag_log("[replay] recording off (Mods: Replay capture is disabled; enable it in Mods to record)");
    return false;
}

// Call after cyc_replay_init, whose memset clears an earlier policy.
void cyc_replay_set_policy(uint32_t policy) { cyc_rec.policy = policy; }

void cyc_replay_stop(const char* reason) {
    CycReplayRecorder& r = cyc_rec;
    if (r.stopped) return;
    r.stopped = true;
    // With this cleared, pending_line drops its lines and frame end sends no hash line.
    r.segment_open = false;
    cyc_replay_tell("[replay] recording stopped: %s", reason);
    cyc_event_value(EV_REPLAY, CYC_REPLAY_EV_FAILED, r.segment, frame_counter);
}

// Closes the segment and marks the pause; repeated calls do nothing. The next frame begin that is
// allowed to record ends the pause, so a mode that can't be recorded must not call it.
void cyc_replay_pause(const char* reason) {
    CycReplayRecorder& r = cyc_rec;
    if (!r.on || r.stopped || r.paused) return;
    cyc_replay_close_segment();
    r.paused = true;
    cyc_replay_tell("[replay] recording paused: %s (it resumes with a new segment afterwards)",
                    reason ? reason : "unsupported mode");
    cyc_event_value(EV_REPLAY, CYC_REPLAY_EV_SUSPENDED, r.segment, frame_counter);
}

// ---- lines between frames ----------------------------------------------------------

static void pending_line(const char* line, int n) {
    CycReplayRecorder& r = cyc_rec;
    if (!r.segment_open || !r.pending || n <= 0) return;
    // A line is taken whole or not at all. With 262140 of the 262144 bytes used, a 12-byte line is
    // dropped and the flag makes the next frame begin start a new segment.
    if (r.pending_len + (uint32_t)n > CYC_REPLAY_PENDING_BYTES) {
        r.pending_overflow = true;
        return;
    }
    memcpy(r.pending + r.pending_len, line, (size_t)n);
    r.pending_len += (uint32_t)n;
}

void cyc_replay_on_cheat_write(uint16_t address, uint8_t value) {
    char line[96];
    pending_line(line, snprintf(line, sizeof line, "P %u %04X %02X\n", frame_counter, address, value));
}

void cyc_replay_on_disk_change(char kind, int side) {
    char line[96];
    int n = kind == 'E' ? snprintf(line, sizeof line, "D %u E\n", frame_counter)
                        : snprintf(line, sizeof line, "D %u I %u\n", frame_counter, (unsigned)side);
    pending_line(line, n);
}

// ---- frame begin and end ------------------------------------------------------------

// Why a new segment must begin before frame F, or 0.
static int segment_reason(uint32_t frame) {
    // Call once per frame: it clears the mods and pause flags as it reports them. Those two come
    // before the test for an open segment, because both close it and the reason would otherwise
    // read as a plain start.
    CycReplayRecorder& r = cyc_rec;
    if (r.mods_disabled) {
        r.mods_disabled = false;
        bool resumed = r.segment > 0;
        cyc_replay_tell("[replay] recording %s (Mods: Replay capture enabled)", resumed ? "resumed" : "started");
        return resumed ? CYC_WHY_RESUMED : CYC_WHY_START;
    }
    if (r.paused) {
        r.paused = false;
        return CYC_WHY_RESUMED;
    }
    if (!r.segment_open) return CYC_WHY_START;
    if (r.segment_frames >= r.segment_length) return CYC_WHY_LENGTH;
    if (state_load_count != r.snap.state_loads) return CYC_WHY_STATE_LOADED;
    if (cyc_replay_settings_changed()) return CYC_WHY_SETTINGS;
    // Frame end stored both values. After frame 41 the next must be 42 with an unchanged cycle
    // count; otherwise the machine ran or changed between recorded frames. Tested last, so that a
    // loaded state or changed settings get their own reason.
    if (frame != r.next_frame || mach_cycles() != r.next_cycles) return CYC_WHY_SKIPPED;
    return 0;
}

static void record_inputs(const uint8_t raw[2], const uint8_t published[4], const uint8_t console[2]) {
    CycReplayRecorder& r = cyc_rec;
    if (!r.on || r.stopped) return;
    // Cleared first, so every early return below makes the matching frame end do nothing.
    r.frame_opened = false;
    uint32_t f = frame_counter;
    if (!cyc_replay_allowed) {
        if (r.mods_disabled) return;
        // Makes the closing and its message happen once, on the first frame after recording is
        // disallowed. segment_reason clears it when recording is allowed again.
        r.mods_disabled = true;
        if (r.started) {
            cyc_replay_close_segment();
            cyc_replay_tell("[replay] recording stopped (Mods: Replay capture disabled); segment %u closed",
                            r.segment);
            cyc_event_value(EV_REPLAY, CYC_REPLAY_EV_SUSPENDED, r.segment, f);
        }
        return;
    }
    if (!r.started && !cyc_replay_start_writer()) return;
    if (!cyc_replay_writer_ok()) return;
    int why = segment_reason(f);
    if (why && !cyc_replay_segment_start(why, f)) return;
    // A dropped line leaves a gap in the changes between frames, so the open segment can't simply
    // go on.
    if (r.pending_overflow && !cyc_replay_segment_start(CYC_WHY_SETTINGS, f)) return;
    // Sent before this frame's own lines, which keeps changes made between frames ahead of the
    // input that follows them.
    if (r.pending_len) {
        bool ok = cyc_replay_queue_push(r.queue, CYC_REPLAY_TEXT, r.pending, r.pending_len);
        r.pending_len = 0;
        if (!ok) {
            cyc_replay_refused();
            return;
        }
    }

    char text[512];
    int n = 0;
    ZapperState z;
    memset(&z, 0, sizeof z);
    mach_zapper_state(&z);
    if (z.port) {
        int trigger = z.trigger ? 1 : 0;
        // A Z line is written when position or trigger changed, and again on the first frame of a
        // segment, so a segment does not depend on an earlier one for the Zapper's state.
        if (r.segment_frames == 0 || !r.z_written || z.x != r.z_x || z.y != r.z_y || trigger != r.z_trigger) {
            n += snprintf(text + n, sizeof text - (size_t)n, "Z %u %d %d %d\n", f, z.x, z.y, trigger);
            r.z_written = true;
            r.z_x = z.x;
            r.z_y = z.y;
            r.z_trigger = trigger;
        }
    }
    n += snprintf(text + n, sizeof text - (size_t)n, "E %u %08X %08X %08X %08X\n", f, game_module_published_ext(0),
                  game_module_published_ext(1), game_module_published_ext(2), game_module_published_ext(3));
    n += snprintf(text + n, sizeof text - (size_t)n, "I %u %02X %02X %02X %02X %02X %02X %02X %02X\n", f, raw[0],
                  raw[1], published[0], published[1], published[2], published[3], console[0], console[1]);
    if (!cyc_replay_queue_push(r.queue, CYC_REPLAY_TEXT, text, (uint32_t)n)) {
        cyc_replay_refused();
        return;
    }
    r.frame_opened = true;
    r.frame = f;
}

void cyc_replay_frame_begin(const uint8_t raw[2], const uint8_t published[4], const uint8_t console[2]) {
    uint64_t t0 = cyc_replay_now_ns();
    record_inputs(raw, published, console);
    // Includes the time spent starting a segment, and also the frames that recorded nothing.
    cyc_rec.begin_ns += cyc_replay_now_ns() - t0;
}

void cyc_replay_frame_end() {
    CycReplayRecorder& r = cyc_rec;
    if (!r.frame_opened) return;
    uint64_t t0 = cyc_replay_now_ns();
    r.frame_opened = false;
    // A pause or stop between begin and end leaves no segment to write to; the frame is still
    // counted below.
    if (!r.stopped && r.segment_open) {
        CpuSnapshot s;
        cyc_cpu_snapshot(&s);
        // Read once, so the hash line and the value expected at the next frame agree.
        uint64_t cycles = mach_cycles();
        char line[160];
        int n = snprintf(line, sizeof line, "H %u %016llX %016llX %04X %02X %02X %02X %02X %02X %llu\n", r.frame,
                         (unsigned long long)mach_mem_hash(), (unsigned long long)mach_state_hash(), s.pc, s.a, s.x,
                         s.y, s.s, s.p, (unsigned long long)cycles);
        if (cyc_replay_queue_push(r.queue, CYC_REPLAY_TEXT, line, (uint32_t)n)) {
            // Counts frames with a hash line, and is what the length limit is tested against. A
            // refused line leaves the expected position untouched.
            r.segment_frames++;
            r.next_frame = r.frame + 1;
            r.next_cycles = cycles;
        } else {
            cyc_replay_refused();
        }
    }
    r.frames++;
    r.end_ns += cyc_replay_now_ns() - t0;
}

void cyc_replay_stats(CycReplayStats* out) {
    const CycReplayRecorder& r = cyc_rec;
    memset(out, 0, sizeof *out);
    out->on = r.on;
    out->stopped = r.stopped;
    out->started = r.started;
    out->paused = r.paused;
    out->segment_open = r.segment_open;
    out->segment = r.segment;
    out->oldest = r.oldest;
    out->segment_frames = r.segment_frames;
    out->segment_length = r.segment_length;
    out->history_bytes = r.history_bytes;
    out->checkpoint_total = r.size_total;
    out->frames = r.frames;
    out->checkpoints = r.checkpoints;
    // Times are running totals in microseconds since the last init, not averages: 1500 ns gives
    // 1.5.
    out->begin_us = (double)r.begin_ns / 1000.0;
    out->end_us = (double)r.end_ns / 1000.0;
    out->checkpoint_us = (double)r.checkpoint_ns / 1000.0;
    // The copy below takes its length from the source, so both fields must have the same size.
    static_assert(sizeof out->base == sizeof r.base, "same base size");
    memcpy(out->base, r.base, sizeof r.base);
}
