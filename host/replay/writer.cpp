// Start and finish of the replay writer: session base, the writer thread,
// eviction records, writer errors and the cost report.
#include "engine/cheat.h"
#include "host/diag/diag.h"
#include "host/replay/internal.h"
#include "host/replay/replay.h"
#include "platform/fs.h"
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

// Brings the recorder's background writer up and down and words its messages.
// cyc_replay_start_writer picks the folder, builds the session's base name and launches the
// thread; segment names and eviction records are then derived from that base. cyc_replay_finish
// asks the thread to stop, joins it, reports the costs and releases the queue. The state lives in
// cyc_rec, where started tells finish whether there is anything to shut down.
uint64_t cyc_replay_now_ns() {
    // The steady clock does not step back when the system time is set, so the unsigned differences
    // taken from it cannot wrap.
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void cyc_replay_tell(const char* format, ...) {
    char text[1600];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    cyc_diag_eprintf("%s\n", text);
}

void cyc_replay_announce(const char* format, ...) {
    char text[1600];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    printf("%s\n", text);
    fflush(stdout);
    cyc_diag_log("%s", text);
}

// Null means no error, or a code without a text; cyc_replay_writer_ok and cyc_replay_finish use
// that as their test.
const char* cyc_replay_error_text(int error) {
    switch (error) {
    case CYC_REPLAY_FULL: return "the replay disk writer fell behind (bounded queue full)";
    case CYC_REPLAY_INVALID: return "an invalid or oversized replay write";
    case CYC_REPLAY_WRITE_FAILED: return "a replay file write failed";
    default: return nullptr;
    }
}

// Numbers are padded to six digits: segment 7 of base "a/b" is "a/b-000007.cycreplay".
// cyc_replay_evict_segment builds the same name itself, so both formats must change together.
void cyc_replay_segment_name(uint32_t segment, char* out, size_t capacity) {
    snprintf(out, capacity, "%s-%06u.cycreplay", cyc_rec.base, segment);
}

static void release_writer(CycReplayQueue* q) {
    cyc_replay_queue_destroy(q);
    free(cyc_rec.pending);
    cyc_rec.pending = nullptr;
    cyc_rec.queue = nullptr;
}

bool cyc_replay_start_writer() {
    CycReplayRecorder& r = cyc_rec;
    char folder[1300];
    if (!cyc_replay_choose_folder(folder, sizeof folder)) {
        cyc_replay_tell("[replay] no writable diagnostics folder; replay recording is off");
        r.on = false;
        return false;
    }
    char stamp[32];
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local) || !strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local))
        snprintf(stamp, sizeof stamp, "session");
    // The process id keeps apart two sessions of one game that start within the same second.
    int n = snprintf(r.base, sizeof r.base, "%s/%s-replay-%s-%ld", folder, r.game_id, stamp,
                     (long)plat_process_id());
    // Segment names travel in 1280-byte areas of the open record.
    if (n < 0 || (size_t)n + sizeof "-000000.cycreplay" > CYC_REPLAY_NAME_BYTES) {
        cyc_replay_tell("[replay] the replay folder's path is too long; replay recording is off");
        r.on = false;
        return false;
    }

    r.pending = (char*)malloc(CYC_REPLAY_PENDING_BYTES);
    CycReplayQueue* q = r.pending ? cyc_replay_queue_create() : nullptr;
    if (q) {
        try {
            q->thread = std::thread(cyc_replay_writer_thread, q);
        } catch (...) {
        }
    }
    // An exception from the thread constructor leaves the thread not joinable, so that case ends
    // here like a failed allocation.
    if (!q || !q->thread.joinable()) {
        release_writer(q);
        cyc_replay_tell("[replay] cannot start the replay writer; replay recording is off");
        r.on = false;
        return false;
    }
    r.queue = q;
    r.pending_len = 0;
    r.pending_overflow = false;
    cyc_replay_take_snapshot(&r.snap);
    // Installed once the writer is up, so cheat writes are not passed to a recorder that has no
    // queue.
    cyc_cheat_hook = cyc_replay_on_cheat_write;
    r.oldest = 1;
    r.started = true;
    cyc_replay_announce("[replay] recording to %s-NNNNNN.cycreplay (background writer; one hour or %u MiB of "
                        "checkpoints; attach every segment and sidecar)",
                        r.base, (unsigned)(r.history_bytes >> 20));
    return true;
}

// Each file of the segment gets its own delete record. The first refused push ends the loop, and
// evict_for then stops the recording.
bool cyc_replay_evict_segment(uint32_t segment) {
    static const char* const suffixes[] = {"", ".state", ".config.ini", ".mods.toml"};
    for (const char* suffix : suffixes) {
        char name[CYC_REPLAY_DELETE_MAX + 1];
        int n = snprintf(name, sizeof name, "%s-%06u.cycreplay%s", cyc_rec.base, segment, suffix);
        if (n < 0 || n > CYC_REPLAY_DELETE_MAX) n = CYC_REPLAY_DELETE_MAX + 1;  // refused as oversized
        if (!cyc_replay_queue_push(cyc_rec.queue, CYC_REPLAY_DELETE, name, (uint32_t)n)) return false;
    }
    return true;
}

// Also returns false when the recording had already stopped for another reason.
bool cyc_replay_writer_ok() {
    const char* text = cyc_replay_error_text(cyc_replay_queue_error(cyc_rec.queue));
    if (text) cyc_replay_stop(text);
    return !cyc_rec.stopped;
}

void cyc_replay_finish() {
    CycReplayRecorder& r = cyc_rec;
    if (!r.started) return;
    r.started = false;
    if (cyc_cheat_hook == cyc_replay_on_cheat_write) cyc_cheat_hook = nullptr;
    if (r.segment_open && !r.stopped) cyc_replay_queue_push(r.queue, CYC_REPLAY_CLOSE, nullptr, 0);
    r.segment_open = false;
    CycReplayQueue* q = r.queue;
    r.queue = nullptr;
    // The close record is already queued when the stop is requested. The join must come before the
    // error and the peak are read and the queue is destroyed, because the thread works on the
    // queue until then.
    cyc_replay_queue_request_stop(q);
    if (q->thread.joinable()) q->thread.join();

    double frames = (double)r.frames;
    // Nanoseconds to microseconds per frame: 3,000,000 ns over 600 frames give 5.0. Without frames
    // it returns 0 instead of dividing by zero.
    auto per_frame = [&](uint64_t ns) { return r.frames ? (double)ns / 1000.0 / frames : 0.0; };
    cyc_replay_announce(
        "[replay] %llu frames in %llu segments; recording cost per frame: %.1f us total (begin %.1f, hashes %.1f; "
        "checkpoints are %.1f of begin); %llu checkpoints, mean %.2f ms, worst %.2f ms; writer queue peak %u KiB",
        (unsigned long long)r.frames, (unsigned long long)r.checkpoints, per_frame(r.begin_ns + r.end_ns),
        per_frame(r.begin_ns), per_frame(r.end_ns), per_frame(r.checkpoint_ns), (unsigned long long)r.checkpoints,
        r.checkpoints ? (double)r.checkpoint_ns / 1e6 / (double)r.checkpoints : 0.0,
        (double)r.checkpoint_worst_ns / 1e6, cyc_replay_queue_peak(q) / 1024);
    // The message repeats even after recording stopped on it: frames after the
    // failure are not in the files.
    const char* text = cyc_replay_error_text(cyc_replay_queue_error(q));
    if (text) cyc_replay_tell("[replay] %s; the last frames may be missing", text);
    release_writer(q);
    r.on = false;
}
