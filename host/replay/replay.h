// Replay recorder: the rolling record of a window session as "CYCREPLAY 2"
// segments with their checkpoint and sidecar files, handed to the background
// writer thread "cyc-replay-writer" through a bounded byte ring.
#pragma once
#include <cstddef>
#include <cstdint>

// Recorder, called on the main thread by the window host. The settings file
// copied beside each segment is handed in at set-up (none until then).
void cyc_replay_set_config_path(const char* path);
bool cyc_replay_init(const char* game_id);
// The game's name as the part of a replay file name: ASCII letters and
// digits and the letters of other scripts (UTF-8) kept, each space,
// punctuation mark or broken byte a dash; a letter that does not fit whole
// is left out. False when nothing was written.
bool cyc_replay_name_part(const char* text, char* out, size_t size);
void cyc_replay_set_policy(uint32_t policy);
// Before an offline frame: the two bytes of the player's input handed to the
// game module's input hook, the four bytes published to the game module and
// the two bytes latched into the console's ports.
void cyc_replay_frame_begin(const uint8_t raw[2], const uint8_t published[4], const uint8_t console[2]);
void cyc_replay_frame_end();
void cyc_replay_pause(const char* reason);
void cyc_replay_finish();
void cyc_replay_on_cheat_write(uint16_t address, uint8_t value);
void cyc_replay_on_disk_change(char kind, int side);

// Mod catalog gate ("corvane.developer.replay" / "replay-capture").
void cyc_replay_sync_feature();
void cyc_replay_plugin_reset();
void cyc_replay_plugin_start();

// Writer side.
enum {
    CYC_REPLAY_RING_BYTES = 0x1000000,
    CYC_REPLAY_RECORD_LIMIT = 0x800000,  // size + 8 must stay below
    CYC_REPLAY_OPEN_BYTES = 9984,
    CYC_REPLAY_NAME_BYTES = 1280,
    CYC_REPLAY_HEADER_OFFSET = 3840,
    CYC_REPLAY_DELETE_MAX = 1399,
};
enum CycReplayKind {
    CYC_REPLAY_OPEN = 0,
    CYC_REPLAY_CHECKPOINT = 1,
    CYC_REPLAY_TEXT = 2,
    CYC_REPLAY_DELETE = 3,
    CYC_REPLAY_CLOSE = 4,
};
enum CycReplayError {
    CYC_REPLAY_OK = 0,
    CYC_REPLAY_FULL = 1,
    CYC_REPLAY_INVALID = 2,
    CYC_REPLAY_WRITE_FAILED = 3,
};

struct CycReplayQueue;
bool cyc_replay_start_writer();
bool cyc_replay_queue_push(CycReplayQueue* q, uint32_t kind, const void* bytes, uint32_t size);
bool cyc_replay_evict_segment(uint32_t segment);
bool cyc_replay_writer_ok();
int cyc_replay_writer_thread(CycReplayQueue* q);

// Folder of a recording: false when no candidate is writable.
bool cyc_replay_choose_folder(char* out, size_t capacity);
bool cyc_replay_folder_writable(const char* folder);
// Copies a file in 8192-byte pieces; an empty or missing source succeeds.
bool cyc_replay_copy_file(const char* from, const char* to);

// Standalone queue for tests and the benchmark (no recorder attached).
CycReplayQueue* cyc_replay_queue_create();
void cyc_replay_queue_destroy(CycReplayQueue* q);
void cyc_replay_queue_request_stop(CycReplayQueue* q);
int cyc_replay_queue_error(const CycReplayQueue* q);
uint32_t cyc_replay_queue_peak(const CycReplayQueue* q);

// What the recorder has done so far (tests and the benchmark).
struct CycReplayStats {
    bool on, stopped, started, paused, segment_open;
    uint32_t segment, oldest, segment_frames, segment_length;
    uint64_t history_bytes, checkpoint_total;
    uint64_t frames, checkpoints;
    double begin_us, end_us, checkpoint_us;  // totals in microseconds
    char base[1600];
};
void cyc_replay_stats(CycReplayStats* out);
