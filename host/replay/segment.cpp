// Segments of a recording: the header text, the settings snapshot that
// decides when a new one begins, eviction of old ones and the start of a
// segment with its checkpoint.
#include "engine/descriptor.h"
#include "engine/present.h"
#include "engine/ring.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "game/module/module.h"
#include "host/disk_host.h"
#include "host/game_mods.h"
#include "host/replay/internal.h"
#include "host/replay/replay.h"
#include "machine/disk/fds.h"
#include "machine/machine.h"
#include "platform/fs.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Starts the segments of a recording and stores what each needs: a text header and an image of the
// machine. cyc_replay_segment_start closes the open segment, saves the image, evicts old segments
// to make room and queues an open record followed by a checkpoint record. All of this works on the
// shared cyc_rec, whose queue must already exist. A settings snapshot is taken at the end, and
// cyc_replay_settings_changed later compares against it. A failure on the way stops the recording
// with a reason.
static uint32_t hle_settings_counter() { return cyc_fds_hle_settings_counter(); }

void cyc_replay_take_snapshot(CycReplaySnapshot* out) {
    out->state_loads = state_load_count;
    out->hle_settings = hle_settings_counter();
    out->mod_restarts = game_module_mod_generation();
    out->policy = cyc_rec.policy;
    out->mode = cyc_present_mode();
    out->width = cyc_present_width();
    cyc_present_drawable(&out->drawable_w, &out->drawable_h);
}

// Compares the present settings with those of the last snapshot. state_loads is in the snapshot
// but is left out here, so a loaded save state does not count as a settings change.
bool cyc_replay_settings_changed() {
    CycReplaySnapshot now;
    cyc_replay_take_snapshot(&now);
    const CycReplaySnapshot& s = cyc_rec.snap;
    return now.hle_settings != s.hle_settings || now.mod_restarts != s.mod_restarts || now.policy != s.policy ||
           now.mode != s.mode || now.width != s.width || now.drawable_w != s.drawable_w ||
           now.drawable_h != s.drawable_h;
}

// ---- header ---------------------------------------------------------------------------

namespace {

struct Text {
    char* out;
    size_t length, limit;
};

// Appends one piece, or leaves it out whole when it does not fit.
void piece(Text* t, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text goes through a local buffer, so a piece of 1024 characters or more is dropped as well.
// limit leaves out the closing zero byte, so out must have room for limit + 1 bytes.
void piece(Text* t, const char* format, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= sizeof line || t->length + (size_t)n > t->limit) return;
    memcpy(t->out + t->length, line, (size_t)n);
    t->length += (size_t)n;
    t->out[t->length] = 0;
}

// why counts from 1: 1 gives "start", 6 gives "recording resumed", and other values give an empty
// text. The order of the texts must match the numbering of the why codes.
const char* why_text(int why) {
    static const char* const texts[] = {"start", "segment length", "frames skipped or machine replaced",
                                        "save state loaded", "settings changed", "recording resumed"};
    return why >= 1 && why <= 6 ? texts[why - 1] : "";
}

}  // namespace

// Header of a segment, at most CYC_REPLAY_HEADER_MAX characters.
size_t cyc_replay_header(char* out, uint32_t segment, int why, uint32_t frame) {
    Text t = {out, 0, CYC_REPLAY_HEADER_MAX};
    out[0] = 0;
    const CycGameDescriptor* d = cyc_descriptor();
    const GameModule* m = game_module_ops();
    int32_t dw = 0, dh = 0;
    cyc_present_drawable(&dw, &dh);
    bool disk = fds_is_loaded();
    piece(&t, "CYCREPLAY 2\n");
    piece(&t, "SEGMENT %u\n", segment);
    piece(&t, "SESSION %s\n", cyc_rec.base);
    piece(&t, "FIRST_FRAME %u\n", frame);
    piece(&t, "WHY %s\n", why_text(why));
    piece(&t, "PROGRAM %s prg=%08X cart=%08X\n", d && d->program_name ? d->program_name : "", d ? d->prg_digest : 0,
          d ? d->metadata_digest : 0);
    piece(&t, "REGION %s\n", mach_region() ? "pal" : "ntsc");
    piece(&t, "FDS %d\n", disk ? 1 : 0);
    piece(&t, "EXTRA_SCANLINES %u\n", (unsigned)mach_extra_scanlines());
    piece(&t, "NATIVE %d\n", native_enabled ? 1 : 0);
    piece(&t, "POLICY %08X\n", cyc_rec.policy);
    piece(&t, "MODS %d\n", game_module_mods_ready() ? 1 : 0);
    piece(&t, "VIDEO %d %d %d %d\n", cyc_present_mode(), cyc_present_width(), dw, dh);
    if (m && m->view_mode) piece(&t, "VIEW_MODE %d\n", m->view_mode(m->context));
    char options[CYC_REPLAY_HEADER_MAX + 1];
    size_t n = game_options_format(options, sizeof options);
    // Options are added one line at a time, so a line is either complete or absent when space runs
    // short. As a single piece the whole block would be lost on overflow.
    for (size_t at = 0; at < n;) {
        const char* end = (const char*)memchr(options + at, '\n', n - at);
        size_t len = end ? (size_t)(end - (options + at)) + 1 : n - at;
        piece(&t, "%.*s", (int)len, options + at);
        at += len;
    }
    piece(&t, "BEGIN\n");
    return t.length;
}

// ---- segment start -----------------------------------------------------------------

// Stops recording after the writer refused a record; always false.
bool cyc_replay_refused() {
    const char* text = cyc_replay_error_text(cyc_replay_queue_error(cyc_rec.queue));
    cyc_replay_stop(text ? text : "queue refused a write");
    return false;
}

void cyc_replay_close_segment() {
    if (!cyc_rec.segment_open) return;
    // Cleared before the push, so a second call does nothing and the segment gets one close
    // record.
    cyc_rec.segment_open = false;
    cyc_replay_queue_push(cyc_rec.queue, CYC_REPLAY_CLOSE, nullptr, 0);
}

// Folder of the executable with its trailing separator, or "".
static void exe_folder(char* out, size_t capacity) {
    out[0] = 0;
    char path[1100];
    if (!plat_exe_path(path, sizeof path)) return;
    char* slash = strrchr(path, '/');
    if (!slash) return;
    slash[1] = 0;
    snprintf(out, capacity, "%s", path);
}

// Drops the oldest segments while more than the kept count would remain or
// the checkpoints would pass the history limit with the new one.
static bool evict_for(uint32_t next, uint64_t new_size, uint32_t frame) {
    CycReplayRecorder& r = cyc_rec;
    // The new segment counts towards the limit. With a limit of 4, starting segment 5 while 1 is
    // the oldest gives 5 - 1 = 4, so segment 1 goes and 2 to 5 remain. The test oldest < next ends
    // the loop when no earlier segment is left, so a single checkpoint above the history limit is
    // still recorded.
    while ((next - r.oldest >= CYC_REPLAY_KEEP_SEGMENTS || r.size_total + new_size > r.history_bytes) &&
           r.oldest < next) {
        if (!cyc_replay_evict_segment(r.oldest)) return cyc_replay_refused();
        uint64_t& size = r.sizes[r.oldest % CYC_REPLAY_KEEP_SEGMENTS];
        r.size_total -= size;
        size = 0;
        cyc_event_value(EV_REPLAY, CYC_REPLAY_EV_EVICT, r.oldest, frame);
        r.oldest++;
    }
    return true;
}

static bool queue_segment(uint32_t next, int why, uint32_t frame, const uint8_t* image, size_t size) {
    CycReplayRecorder& r = cyc_rec;
    // The open record is one block: segment name at 0, settings path at 1280, mods path at 2560
    // and header at 3840. Zeroing it makes an area that is not filled, such as the mods path
    // without mods, an empty string.
    uint8_t* open = (uint8_t*)calloc(1, CYC_REPLAY_OPEN_BYTES);
    uint8_t* checkpoint = (uint8_t*)malloc(CYC_REPLAY_NAME_BYTES + size);
    if (!open || !checkpoint) {
        free(open);
        free(checkpoint);
        cyc_replay_stop("out of memory");
        return false;
    }
    char* name = (char*)open;
    cyc_replay_segment_name(next, name, CYC_REPLAY_NAME_BYTES);
    snprintf((char*)open + CYC_REPLAY_NAME_BYTES, CYC_REPLAY_NAME_BYTES, "%s", r.config_path);
    if (game_module_mods_ready()) {
        char folder[1100];
        exe_folder(folder, sizeof folder);
        snprintf((char*)open + 2 * CYC_REPLAY_NAME_BYTES, CYC_REPLAY_NAME_BYTES, "%smods/state.toml", folder);
    }
    cyc_replay_header((char*)open + CYC_REPLAY_HEADER_OFFSET, next, why, frame);
    memcpy(checkpoint, open, CYC_REPLAY_NAME_BYTES);
    memcpy(checkpoint + CYC_REPLAY_NAME_BYTES, image, size);
    // The open record must go in before the checkpoint, and if it is refused the checkpoint is not
    // sent. Both buffers are freed right afterwards, so the queue must not hold on to them.
    bool ok = cyc_replay_queue_push(r.queue, CYC_REPLAY_OPEN, open, CYC_REPLAY_OPEN_BYTES) &&
              cyc_replay_queue_push(r.queue, CYC_REPLAY_CHECKPOINT, checkpoint,
                                    (uint32_t)(CYC_REPLAY_NAME_BYTES + size));
    free(open);
    free(checkpoint);
    return ok || cyc_replay_refused();
}

static bool start_segment(int why, uint32_t frame) {
    CycReplayRecorder& r = cyc_rec;
    cyc_replay_close_segment();
    if (r.segment)
        cyc_event_value(EV_REPLAY, why == CYC_WHY_LENGTH ? CYC_REPLAY_EV_CLOSE : CYC_REPLAY_EV_BREAK, r.segment,
                        frame);
    uint8_t* image = nullptr;
    size_t size = 0;
    char message[256] = "";
    if (!cyc_state_save_image(&image, &size, message, sizeof message)) {
        char reason[320];
        snprintf(reason, sizeof reason, "cannot serialize the machine checkpoint: %s", message);
        cyc_replay_stop(reason);
        return false;
    }
    // Checked before anything is evicted. The queued record is 1280 + size bytes and needs 8 more
    // below the record limit, so this bound refuses 64 bytes earlier than that rule.
    if ((uint64_t)size + 1352 >= CYC_REPLAY_RECORD_LIMIT) {
        free(image);
        cyc_replay_stop("the machine checkpoint is larger than the bounded writer queue allows");
        return false;
    }
    uint32_t next = r.segment + 1;
    // Eviction comes before the bookkeeping, because the slot of sizes that next maps to can still
    // belong to the oldest segment; overwriting it would spoil size_total.
    bool ok = evict_for(next, size, frame);
    if (ok) {
        r.sizes[next % CYC_REPLAY_KEEP_SEGMENTS] = size;
        r.size_total += size;
        r.segment = next;
        ok = queue_segment(next, why, frame, image, size);
    }
    free(image);
    if (!ok) return false;
    r.segment_open = true;
    // From here on changes are measured against this segment; with the old snapshot the same
    // change would be reported again.
    cyc_replay_take_snapshot(&r.snap);
    r.segment_frames = 0;
    r.z_written = false;
    r.pending_len = 0;
    r.pending_overflow = false;
    cyc_event_value(EV_REPLAY, CYC_REPLAY_EV_OPEN, next, frame);
    return true;
}

bool cyc_replay_segment_start(int why, uint32_t frame) {
    uint64_t t0 = cyc_replay_now_ns();
    bool ok = start_segment(why, frame);
    uint64_t spent = cyc_replay_now_ns() - t0;
    // Failed starts are left out, so the mean in the final report covers completed ones. The time
    // includes eviction and queueing.
    if (ok) {
        cyc_rec.checkpoints++;
        cyc_rec.checkpoint_ns += spent;
        if (spent > cyc_rec.checkpoint_worst_ns) cyc_rec.checkpoint_worst_ns = spent;
    }
    return ok;
}
