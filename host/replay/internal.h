// The recorder's one state block and the writer queue, shared by the
// recorder, segment and writer files of the replay module.
#pragma once
#include "host/replay/replay.h"
#include <atomic>
#include <cstdint>
#include <thread>

enum {
    CYC_REPLAY_KEEP_SEGMENTS = 360,
    CYC_REPLAY_PENDING_BYTES = 256 * 1024,
    CYC_REPLAY_HEADER_MAX = 6143,
};

enum CycReplayWhy {
    CYC_WHY_START = 1,
    CYC_WHY_LENGTH = 2,
    CYC_WHY_SKIPPED = 3,
    CYC_WHY_STATE_LOADED = 4,
    CYC_WHY_SETTINGS = 5,
    CYC_WHY_RESUMED = 6,
};

// Sub-kinds of the replay event.
enum { CYC_REPLAY_EV_OPEN, CYC_REPLAY_EV_CLOSE, CYC_REPLAY_EV_BREAK, CYC_REPLAY_EV_FAILED,
       CYC_REPLAY_EV_SUSPENDED, CYC_REPLAY_EV_EVICT };

struct CycReplayQueue {
    std::thread thread;
    std::atomic<int32_t> stop;
    std::atomic<int32_t> error;
    std::atomic<uint32_t> read;
    std::atomic<uint32_t> published;
    uint32_t write;
    uint32_t peak;
    uint8_t* ring;  // CYC_REPLAY_RING_BYTES
};

// What a segment's start remembers to notice changes.
struct CycReplaySnapshot {
    uint32_t state_loads;
    uint32_t hle_settings;
    uint32_t mod_restarts;
    uint32_t policy;
    int32_t mode, width, drawable_w, drawable_h;
};

struct CycReplayRecorder {
    bool on, stopped, started, paused, mods_disabled, segment_open;
    char game_id[64];
    char base[1600];
    uint32_t segment, oldest, segment_frames;
    uint32_t segment_length;
    uint64_t history_bytes;
    uint64_t sizes[CYC_REPLAY_KEEP_SEGMENTS];
    uint64_t size_total;
    CycReplaySnapshot snap;
    uint32_t next_frame;
    uint64_t next_cycles;
    bool frame_opened;
    uint32_t frame;
    char* pending;
    uint32_t pending_len;
    bool pending_overflow;
    bool z_written;
    int32_t z_x, z_y, z_trigger;
    char config_path[1100];
    uint32_t policy;
    uint64_t begin_ns, end_ns, checkpoint_ns, checkpoint_worst_ns, checkpoints, frames;
    CycReplayQueue* queue;
};

extern CycReplayRecorder cyc_rec;
// Recording is allowed by the mod catalog (true at process start).
extern bool cyc_replay_allowed;

uint64_t cyc_replay_now_ns();
// Stops recording for good with a reason (once).
void cyc_replay_stop(const char* reason);
// Closes the open segment through the writer.
void cyc_replay_close_segment();
void cyc_replay_take_snapshot(CycReplaySnapshot* out);
bool cyc_replay_segment_start(int why, uint32_t frame);
// Stops recording after the writer refused a record; always false.
bool cyc_replay_refused();
// Something the frame lines cannot express changed since the segment began.
bool cyc_replay_settings_changed();
// Header text of a segment (at most CYC_REPLAY_HEADER_MAX characters).
size_t cyc_replay_header(char* out, uint32_t segment, int why, uint32_t frame);
// Segment file name of a number: "<base>-NNNNNN.cycreplay".
void cyc_replay_segment_name(uint32_t segment, char* out, size_t capacity);
// Text of a writer error (1..3), or null.
const char* cyc_replay_error_text(int error);
// A message to standard error and the diagnostics log / standard output and the log.
void cyc_replay_tell(const char* format, ...) __attribute__((format(printf, 1, 2)));
void cyc_replay_announce(const char* format, ...) __attribute__((format(printf, 1, 2)));
