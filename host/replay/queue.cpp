// The writer queue: a single-producer single-consumer byte ring of records,
// the producer's push and the writer thread that turns records into files.
#include "host/replay/internal.h"
#include "platform/fs.h"
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

// Carries replay records from the recording thread to a writer thread and on to disk. A push
// copies an 8-byte header (kind, size) and the payload into the ring, then publishes the new end
// offset. The writer handles records in order and moves the read offset after each one, which
// frees its space. The two sides share the ring, the atomic offsets and the stop and error flags.
// The first error sticks, blocks further pushes and makes the writer leave once the ring is
// drained.
static const uint32_t kMask = CYC_REPLAY_RING_BYTES - 1;

CycReplayQueue* cyc_replay_queue_create() {
    CycReplayQueue* q = new (std::nothrow) CycReplayQueue();
    // The parentheses zero the whole block: both offsets start equal, which means an empty ring,
    // and stop and error start clear. The thread is not started here.
    if (!q) return nullptr;
    q->ring = (uint8_t*)calloc(1, CYC_REPLAY_RING_BYTES);
    if (!q->ring) {
        delete q;
        return nullptr;
    }
    return q;
}

void cyc_replay_queue_destroy(CycReplayQueue* q) {
    if (!q) return;
    if (q->thread.joinable()) {
        q->stop.store(1);
        // The join must come before the free, because the writer reads the ring directly. It may
        // take a while: the writer first finishes the records already published, unless one fails.
        q->thread.join();
    }
    free(q->ring);
    delete q;
}

void cyc_replay_queue_request_stop(CycReplayQueue* q) { q->stop.store(1); }
int cyc_replay_queue_error(const CycReplayQueue* q) { return q ? q->error.load() : 0; }
uint32_t cyc_replay_queue_peak(const CycReplayQueue* q) { return q ? q->peak : 0; }

static void set_error(CycReplayQueue* q, int32_t error) {
    int32_t none = 0;
    // Replaces the value 0 alone, so the first cause survives. A full ring followed by a failed
    // close still reports the full ring.
    q->error.compare_exchange_strong(none, error);
}

static void ring_put(CycReplayQueue* q, uint32_t at, const void* bytes, uint32_t n) {
    at &= kMask;
    // A record may straddle the end of the ring. With 3 bytes left before the end and n = 8, 3
    // bytes go there and 5 to the start.
    uint32_t first = n < CYC_REPLAY_RING_BYTES - at ? n : CYC_REPLAY_RING_BYTES - at;
    memcpy(q->ring + at, bytes, first);
    if (n > first) memcpy(q->ring, (const uint8_t*)bytes + first, n - first);
}

static void ring_get(const CycReplayQueue* q, uint32_t at, void* out, uint32_t n) {
    at &= kMask;
    uint32_t first = n < CYC_REPLAY_RING_BYTES - at ? n : CYC_REPLAY_RING_BYTES - at;
    memcpy(out, q->ring + at, first);
    if (n > first) memcpy((uint8_t*)out + first, q->ring, n - first);
}

bool cyc_replay_queue_push(CycReplayQueue* q, uint32_t kind, const void* bytes, uint32_t size) {
    if (!q || q->stop.load() || q->error.load()) return false;
    // Added in 64 bits, so a size near the 32-bit limit can't wrap to a small number and pass the
    // check below.
    uint64_t need = (uint64_t)size + 8;
    if (need >= CYC_REPLAY_RECORD_LIMIT || (size && !bytes)) {
        set_error(q, CYC_REPLAY_INVALID);
        return false;
    }
    uint32_t read = q->read.load();
    // One byte stays unused so that equal offsets can mean empty and not full. With read and write
    // both 0 this gives the ring size minus 1.
    uint32_t free_bytes = (read - q->write - 1) & kMask;
    if (free_bytes < need) {
        // The producer does not wait for room. A full ring sets the error, so this record is lost
        // and later pushes are refused as well.
        set_error(q, CYC_REPLAY_FULL);
        return false;
    }
    uint32_t header[2] = {kind, size};
    ring_put(q, q->write, header, 8);
    if (size) ring_put(q, q->write + 8, bytes, size);
    q->write = (q->write + (uint32_t)need) & kMask;
    uint32_t used = (q->write - read) & kMask;
    if (used > q->peak) q->peak = used;
    // Stored last, after header and payload are in place: the writer reads up to this offset as
    // soon as it sees it.
    q->published.store(q->write);
    return true;
}

// ---- writer thread ---------------------------------------------------------------

namespace {

struct Writer {
    CycReplayQueue* q;
    FILE* segment;
    char* buffer;  // the segment file's 64 KiB write buffer
    // Kept after the open is handled, because drop_segment takes the current segment's name from
    // it.
    uint8_t open_record[CYC_REPLAY_OPEN_BYTES];
    bool dirty;
    std::chrono::steady_clock::time_point last_flush;
};

bool close_segment(Writer* w) {
    if (!w->segment) return true;
    // Buffered text reaches the disk here at the latest, so a full disk may first show as a failed
    // close.
    bool ok = fclose(w->segment) == 0;
    w->segment = nullptr;
    w->dirty = false;
    return ok;
}

// Writes n ring bytes starting at offset at, in at most two pieces.
bool write_ring(Writer* w, FILE* f, uint32_t at, uint32_t n) {
    at &= kMask;
    uint32_t first = n < CYC_REPLAY_RING_BYTES - at ? n : CYC_REPLAY_RING_BYTES - at;
    if (first && fwrite(w->q->ring + at, 1, first, f) != first) return false;
    if (n > first && fwrite(w->q->ring, 1, n - first, f) != n - first) return false;
    return true;
}

// Zero-terminated text in an area of the open record.
const char* area_text(uint8_t* area, size_t size) {
    area[size - 1] = 0;
    return (const char*)area;
}

// Removes the files of a segment: itself, its checkpoint and sidecars.
void unlink_segment(const char* segment) {
    // The longest suffix has 11 characters, which fits the 16 extra bytes with its terminator.
    char name[CYC_REPLAY_NAME_BYTES + 16];
    for (const char* suffix : {"", ".state", ".config.ini", ".mods.toml"}) {
        snprintf(name, sizeof name, "%.1279s%s", segment, suffix);
        unlink(name);
    }
}

// Removes the open segment and its sidecars after its checkpoint failed.
void drop_segment(Writer* w, const char* checkpoint) {
    close_segment(w);
    const char* segment = area_text(w->open_record, CYC_REPLAY_NAME_BYTES);
    // A checkpoint's name is its segment's name plus ".state", so the prefix must match. The test
    // for an empty name is needed because an empty prefix would match anything.
    if (!*segment || strncmp(checkpoint, segment, strlen(segment)) != 0) return;  // not this segment's checkpoint
    unlink_segment(segment);
    fprintf(stderr, "[replay] cannot write the checkpoint %s: segment %s dropped\n", checkpoint, segment);
}

bool handle_open(Writer* w, uint32_t at, uint32_t size) {
    if (size != CYC_REPLAY_OPEN_BYTES) return false;
    ring_get(w->q, at, w->open_record, size);
    const char* name = area_text(w->open_record, CYC_REPLAY_NAME_BYTES);
    const char* config = area_text(w->open_record + CYC_REPLAY_NAME_BYTES, CYC_REPLAY_NAME_BYTES);
    const char* mods = area_text(w->open_record + 2 * CYC_REPLAY_NAME_BYTES, CYC_REPLAY_NAME_BYTES);
    const char* header =
        area_text(w->open_record + CYC_REPLAY_HEADER_OFFSET, CYC_REPLAY_OPEN_BYTES - CYC_REPLAY_HEADER_OFFSET);
    // The old file must be closed before the new one opens, since both use the same write buffer.
    if (!close_segment(w)) return false;
    bool ok = false;
    // New files of its own: whatever stood at the segment's names (a
    // planted link) is removed, never written through.
    unlink_segment(name);
    bool exists = false;
    w->segment = plat_create_new(name, &exists);
    if (w->segment) {
        // Has to come before the first write to the file, as setvbuf requires.
        setvbuf(w->segment, w->buffer, _IOFBF, 64 * 1024);
        size_t n = strlen(header);
        ok = fwrite(header, 1, n, w->segment) == n;
    }
    char sidecar[CYC_REPLAY_NAME_BYTES + 16];
    snprintf(sidecar, sizeof sidecar, "%.1279s.config.ini", name);
    bool config_ok = cyc_replay_copy_file(config, sidecar);
    snprintf(sidecar, sizeof sidecar, "%.1279s.mods.toml", name);
    bool mods_ok = cyc_replay_copy_file(mods, sidecar);
    // Both sidecar copies are tried even if the segment itself failed; one failure among the three
    // makes the writer stop.
    return ok && config_ok && mods_ok;
}

bool handle_checkpoint(Writer* w, uint32_t at, uint32_t size) {
    if (size < CYC_REPLAY_NAME_BYTES) return false;
    char name[CYC_REPLAY_NAME_BYTES + 16];
    ring_get(w->q, at, name, CYC_REPLAY_NAME_BYTES);
    name[CYC_REPLAY_NAME_BYTES - 1] = 0;
    strcat(name, ".state");
    // Written whole or not at all (a full disk leaves no cut checkpoint); a
    // segment whose checkpoint cannot be written cannot be replayed, so it
    // goes too.
    PlatReplace out;
    bool ok = plat_replace_open(name, &out);
    // The payload starts right after the fixed-size name area. The write result goes into the
    // close, which has to know whether the new file is complete.
    if (ok) ok = plat_replace_close(&out, write_ring(w, out.f, at + CYC_REPLAY_NAME_BYTES, size - CYC_REPLAY_NAME_BYTES));
    if (!ok) drop_segment(w, name);
    return ok;
}

bool handle_delete(Writer* w, uint32_t at, uint32_t size) {
    if (size > CYC_REPLAY_DELETE_MAX) return false;
    char name[CYC_REPLAY_DELETE_MAX + 1];
    ring_get(w->q, at, name, size);
    name[size] = 0;
    // A file that is already gone counts as deleted.
    return remove(name) == 0 || errno == ENOENT;
}

bool handle_record(Writer* w, uint32_t kind, uint32_t at, uint32_t size) {
    switch (kind) {
    case CYC_REPLAY_OPEN: return handle_open(w, at, size);
    case CYC_REPLAY_CHECKPOINT: return handle_checkpoint(w, at, size);
    // Text without an open segment is a failure, not something to skip: it ends the writer.
    case CYC_REPLAY_TEXT: return w->segment && write_ring(w, w->segment, at, size);
    case CYC_REPLAY_DELETE: return handle_delete(w, at, size);
    case CYC_REPLAY_CLOSE: return close_segment(w);
    default: return false;
    }
}

// Test aid: CORVANE_REPLAY_TEST_STALL_MS holds the thread back so the ring fills.
void stall(CycReplayQueue* q) {
    const char* text = getenv("CORVANE_REPLAY_TEST_STALL_MS");
    long ms = text ? strtol(text, nullptr, 10) : 0;
    // Waits in steps of 10 ms and gives up as soon as a stop is requested. A value of 25 waits
    // three steps, about 30 ms.
    for (long waited = 0; waited < ms && !q->stop.load(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

int cyc_replay_writer_thread(CycReplayQueue* q) {
    // Linux thread names hold 15 characters: "cyc-replay-writer" shows as "cyc-replay-writ".
    pthread_setname_np(pthread_self(), "cyc-replay-writ");
    Writer w = {};
    w.q = q;
    w.buffer = (char*)malloc(64 * 1024);
    w.last_flush = std::chrono::steady_clock::now();
    stall(q);
    bool failed = !w.buffer;
    while (!failed) {
        uint32_t read = q->read.load();
        if (read == q->published.load()) {
            // The published offset is read again after the flag. A record pushed between the first
            // comparison and the stop request would otherwise be left unwritten.
            if ((q->stop.load() || q->error.load()) && read == q->published.load()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else {
            uint32_t header[2];
            ring_get(q, read, header, 8);
            if (!handle_record(&w, header[0], read + 8, header[1])) {
                failed = true;
                break;
            }
            // Moved on after the handler is done, because handlers read the payload straight from
            // the ring and the producer may overwrite freed space at once.
            q->read.store((read + 8 + header[1]) & kMask);
            w.dirty = true;
        }
        auto now = std::chrono::steady_clock::now();
        // Limits flushing to about ten times a second. The idle loop passes here too, so the last
        // lines before a quiet spell are also flushed.
        if (w.segment && w.dirty && now - w.last_flush >= std::chrono::milliseconds(100)) {
            if (fflush(w.segment) != 0) failed = true;
            w.dirty = false;
            w.last_flush = now;
        }
    }
    if (!close_segment(&w)) failed = true;
    if (failed) set_error(q, CYC_REPLAY_WRITE_FAILED);
    free(w.buffer);
    // Returns 1 for an error from either side, including one set by a push.
    return q->error.load() ? 1 : 0;
}

bool cyc_replay_copy_file(const char* from, const char* to) {
    if (!from || !*from) return true;
    FILE* in = plat_open_regular(from);
    // A source that does not exist is no error and simply yields no copy; other open failures are.
    if (!in) return errno == ENOENT;
    PlatReplace out;
    if (!plat_replace_open(to, &out)) {
        fclose(in);
        return false;
    }
    char piece[8192];
    bool ok = true;
    size_t n;
    while (ok && (n = fread(piece, 1, sizeof piece, in)) > 0) ok = fwrite(piece, 1, n, out.f) == n;
    // fread returns 0 at the end of the file and on an error alike; this tells them apart, so a
    // partly read source is not kept as a full copy.
    if (ferror(in)) ok = false;
    fclose(in);
    return plat_replace_close(&out, ok);
}
