// Disk system (board 20): disk images and their side streams, the drive and
// its registers, the disk sound unit and the disk HLE (automatic side swap
// and fast-load detection). The drive record and the side list live here;
// the registers live in the board register area (cart.regs.fds).
#pragma once
#include "machine/disk/fds_regs.h"
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Fixed layout: the first 16 bytes are copied into the "FDSM" section.
struct FdsOptions {
    int32_t profile;         // 0 "mesen", 1 "mesen2", 2 "hardware"
    int32_t crc_mode;        // 0 "computed", 1 "mesen"
    int32_t write_position;  // 0 "head", 1 "mesen"
    uint8_t crc_check;
    uint8_t write_protect;
    uint8_t raw;  // raw 65,536-byte sides (".qd")
    uint8_t zero;
    int32_t boot_side;  // negative or out of range: none
};
static_assert(sizeof(FdsOptions) == 20, "FdsOptions layout");

enum : uint32_t { FDS_SIDE_SIZE = 65500, FDS_QD_SIDE_SIZE = 65536 };
enum : uint8_t { FDS_KIND_HEADERED = 1, FDS_KIND_HEADERLESS = 2, FDS_KIND_QD = 3 };

struct FdsImageInfo {
    const uint8_t* image;
    size_t size;
    uint32_t data_offset;
    uint32_t side_size;
    uint32_t side_count;
    uint8_t fit;     // bit 0 shorter than the sides need, bit 1 longer
    uint8_t kind;    // FDS_KIND_*
    uint8_t status;  // 0 usable, 2 no side
};

struct FdsSide {
    uint8_t* current;
    uint32_t current_length;
    uint8_t* loaded;
    uint32_t loaded_length;
    uint32_t loaded_crc;  // CRC-32 of the loaded stream
};

struct FdsWriteRun {
    uint8_t active;
    int32_t side;
    uint32_t start;
    uint32_t bytes;
    uint32_t changed;
    uint32_t block_state;  // 0 idle, 1 mark seen, 2 in block
    uint32_t block_start;
    uint32_t block_crc_seen;
    uint32_t block_type;
};

struct FdsDrive {
    FdsOptions options;
    FdsSide* sides;
    uint32_t side_count;
    int32_t current_side;
    uint8_t raw_kind;
    uint64_t write_hash;
    uint32_t bytes_written;
    uint64_t write_generation;
    FdsWriteRun run;
};
extern FdsDrive fds_drive;

// --- images and streams (image.cpp) ---
bool fds_disk_probe(const uint8_t* image, size_t size, bool raw, FdsImageInfo* out);
uint32_t fds_side_build(const FdsImageInfo* info, uint32_t side, bool bounded, bool mesen_crc, uint8_t* buffer,
                        uint32_t capacity);
uint16_t fds_crc16(uint16_t start, const uint8_t* bytes, size_t length);
// Byte j of a side; 0 outside the side (bounded) or outside the image.
uint8_t fds_side_byte(const FdsImageInfo* info, uint32_t side, int64_t j, bool bounded);

// --- drive (drive.cpp) ---
void fds_options_init(FdsOptions* o);
bool fds_image_load(const uint8_t* image, size_t size, const FdsOptions* options);
void fds_drive_tick();
void fds_quiet_end();  // after the drive or sound registers were replaced
extern uint8_t fds_quiet_enabled;  // 0: every tick runs in full (equality runs)
void fds_catch_up(uint64_t first, uint64_t last);  // the ticks of cycles first..last
uint32_t fds_irq_quiet(uint32_t max);              // ticks ahead with the IRQ line as it is
bool fds_cpu_read(uint16_t address, uint8_t* byte);
void fds_cpu_write(uint16_t address, uint8_t value);
bool fds_reg_read(uint16_t address, uint8_t* byte);
void fds_reg_write(uint16_t address, uint8_t value);
bool fds_eject();
bool fds_insert(int side);
void fds_eject_quiet(int reason);
bool fds_insert_quiet(int side, int reason);
extern void (*fds_change_hook)(char kind, int side);
bool fds_is_loaded();
int fds_current_side();
int fds_side_count();
const uint8_t* fds_side_data(int side, uint32_t* length);
const uint8_t* fds_side_original(int side, uint32_t* length);
bool fds_motor_on();
bool fds_writing();
uint32_t fds_bytes_written();
uint64_t fds_write_generation();
bool fds_side_replace(int side, const uint8_t* bytes, uint32_t length);
void fds_reset();
bool fds_irq_pending();
// Board 20 slots and registers at board reset.
void fds_board_reset();

// --- state (drive_state.cpp) ---
void fds_state_dump(FILE* f);
uint64_t fds_state_hash(uint64_t x);
uint64_t fds_memory_hash(uint64_t b);
size_t fds_state_serialize(uint8_t* buffer, size_t capacity);
bool fds_state_restore(const uint8_t* bytes, size_t size, bool apply);
size_t fds_drive_size();
void fds_drive_save(void* out);
void fds_drive_restore(const void* in);

// --- sound (sound.cpp) ---
void fds_audio_write(uint16_t address, uint8_t value);
bool fds_audio_read(uint16_t address, uint8_t* byte);
void fds_audio_tick();
double fds_audio_level();
bool fds_audio_idle();         // a tick changes nothing but envelope timers
void fds_audio_skip(uint32_t n);  // n idle ticks but the last: the envelope timers
void fds_audio_quiet_tick();      // one idle tick after an idle one: the envelope timers
uint32_t fds_audio_steady();   // cycles ahead with fds_audio_level as it is
void fds_audio_set_profile(int profile);
void fds_audio_reset();
// After the sound registers were replaced (state load, snapshot restore).
void fds_audio_output_invalidate();
enum { FDS_AUDIO_SNAPSHOT_BYTES = 171 };
size_t fds_audio_snapshot(uint8_t* record);
void fds_audio_frame_event();
void fds_audio_dump(FILE* f);
void fds_audio_mod_update();

// --- disk HLE (hle.cpp) ---
struct FdsHleConfig {
    uint8_t auto_swap;
    uint8_t fast_load;
    uint16_t routine;  // disk-ID check routine address, 0 = none known
    uint8_t pointer_zp;
};

struct FdsHleState {
    uint8_t auto_swap;
    uint8_t fast_load;
    uint16_t routine;
    uint8_t pointer_zp;
    uint8_t zero0[3];
    uint64_t armed_cycle;
    uint8_t armed;
    uint8_t activity;  // bit 0 disk-ID request, 1 disk data access, 2 head returned
    uint8_t zero1[2];
    uint32_t status_reads;
    uint32_t waiting;
    int32_t hold;
    uint8_t busy;
    uint8_t in_span;
    uint8_t zero2[2];
    int32_t span_start;
    int32_t span_last;
    int32_t span_busy;
    int32_t idle;
    uint32_t spans;
    uint32_t id_requests;
    uint8_t step;  // 0 idle, 1 eject due, 2 insert due
    uint8_t wait;
    uint8_t target;
    uint8_t bump_armed;
    uint8_t bumps_in_row;
    uint8_t host_changed;
    uint8_t ejected;
    uint8_t zero3;
    uint16_t poll_frames;
    uint16_t quiet_frames;
    uint32_t swaps;
    uint32_t bumps;
};
static_assert(sizeof(FdsHleState) == 80, "FdsHleState layout");
extern FdsHleState fds_hle;

struct FdsHleStatus {
    uint8_t auto_swap, fast_load, routine_known, busy;
    int32_t pending_target;
    uint32_t swaps, bumps, spans, id_requests;
};

void fds_hle_configure(const FdsHleConfig* config);
void fds_hle_fetch(uint16_t address);
void fds_hle_id_request();
void fds_hle_note_activity();
void fds_hle_note_status_read();
void fds_hle_note_rewind();
void fds_hle_note_ready();
void fds_hle_user_changed();
// End of frame `frame_number` (the busy spans are stamped with it).
void fds_hle_frame(uint32_t frame_number);
bool fds_hle_active();
void fds_hle_status(FdsHleStatus* out);
void fds_hle_reset();
const uint8_t* fds_hle_state(size_t* size);
void fds_hle_state_load(const uint8_t* record);
uint64_t fds_hle_hash(uint64_t x);
