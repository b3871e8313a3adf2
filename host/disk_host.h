// Disk host: scheduled disk commands, host ejects and inserts, the disk-HLE
// switches with their sources, the "HOST" save-state section, differential
// disk saves with IPS import/export, the disk-swap controller with its texts
// and overlay font, and the disk BIOS check.
#pragma once
#include <cstddef>
#include <cstdint>

struct FdsOptions;

// --- commands and host actions (disk_host.cpp) ---
bool cyc_disk_eject(long frame);
bool cyc_disk_insert(long frame, int side);
int cyc_disk_choose_side(uint64_t ms, long frame, int side);
int cyc_disk_last_side();
void cyc_disk_set_last_side(int side);
long cyc_disk_current_frame();
void cyc_disk_note_frame(long frame);
double cyc_frame_seconds();
// Back to the start of a process: no commands, no HLE requests, a new
// swap controller, the status drawn on screenshots (each cyc_main starts
// here).
void cyc_disk_host_reset();

// Scheduled disk commands ("eject", "insert", "select", "action", with a side
// where it takes one) of the command line and input scripts, run at their frames.
bool cyc_disk_command_add(long frame, const char* action, const char* side);
int cyc_disk_side_parse(const char* text);
bool cyc_disk_commands_pending();
void cyc_disk_commands_run(long frame);
void cyc_disk_commands_skip_before(long frame);

// The "HOST" save-state section: the frame of the last load, and the
// section's bytes (apply 0 checks only).
long cyc_disk_state_frame();
int cyc_disk_state_save(uint8_t* buffer, int capacity);
bool cyc_disk_state_load(const uint8_t* bytes, int length, int apply);

// --- frame-loop entry points (disk_swap.cpp, disk_host.cpp) ---
void cyc_disk_action(uint64_t ms, long frame);
// The swap controller's frame step, while a disk system is loaded.
void cyc_disk_tick(uint64_t ms, long frame);
// Fast-load on and the disk HLE busy in the last frame.
bool cyc_disk_fast_load_active();
// The process's swap controller: visible now, and its status texts.
bool cyc_disk_swap_status(uint64_t ms);
void cyc_disk_status_text(const char* prefix, char* title, size_t title_size, char* body, size_t body_size);
// Draws the swap controller's status into a picture (0xAARRGGBB) when it is
// visible at the time; false when nothing was drawn.
bool cyc_disk_overlay_draw(uint32_t* pixels, int width, int height, uint64_t ms);

// --- HLE switches ---
enum { CYC_HLE_SOURCES = 5 };  // game.toml, settings, env, cli, toggle
struct CycFdsHleStatus {
    uint8_t auto_swap, fast_load;
    uint8_t auto_swap_refused, fast_load_refused;
    const char* auto_swap_reason;
    const char* fast_load_reason;
    const char* auto_swap_source;
    const char* fast_load_source;
    uint8_t both_possible;
};
// Parses a word list into the two request bytes (auto-swap, fast-load);
// false with the offset of the unknown word.
bool cyc_fds_hle_parse(const char* text, int8_t out[2], size_t* error_at);
// Anchor of the disk-ID check for the BIOS: false when none is known.
bool cyc_fds_hle_anchor(const char* bios_path, uint32_t bios_crc, uint16_t* routine, uint8_t* pointer);
void cyc_fds_hle_set_source(int source, const int8_t requests[2]);
void cyc_fds_hle_set_facts(bool disk_program, uint16_t routine, uint8_t pointer);
void cyc_fds_hle_report(bool print);
void cyc_fds_hle_set_axis(int axis, int value);
const CycFdsHleStatus* cyc_fds_hle_status();
const char* cyc_fds_hle_status_text();
// Raised by every report (the replay recorder starts a new segment).
uint32_t cyc_fds_hle_settings_counter();
int cyc_disk_readable_sides();

// --- disk saves and IPS (disk_save.cpp) ---
struct CycDiskIdentity {
    uint32_t crc32;
    uint64_t fnv64;
    uint32_t total;
    uint16_t side_count;
    uint16_t side_size;
};
struct FdsImageInfo;
void cyc_disk_identity(const FdsImageInfo* info, CycDiskIdentity* out);
bool cyc_disk_save_open(const char* save_path, const char* import_path, const char* export_path,
                        const uint8_t* image, size_t size, const FdsOptions* options);
bool cyc_disk_export_ips(const char* path);
const char* cyc_disk_save_status_text();
// Writes the disk save when the disk changed since the last one (reason: 1 idle,
// 2 side change, 3 exit, 4 long unsaved, for the event); false when it failed.
bool cyc_disk_save(int reason);
// After every frame: the autosave timer, and the frame of the HOST state
// section, so window checkpoints and quick saves carry the right frame.
void cyc_disk_autosave_tick(long frame);
const char* cyc_disk_save_file();  // null: no disk save
uint32_t cyc_disk_saves_written();
// The load notice of the open (event "fds.load" after power-on); false when none.
bool cyc_disk_load_notice(uint16_t* kind, uint32_t* sides, uint32_t* size);
void cyc_disk_save_close();
// IPS patch of `patched` against `original` (records as the disk export writes them).
size_t cyc_ips_build(const uint8_t* original, size_t original_size, const uint8_t* patched, size_t size,
                     uint8_t* out, size_t capacity);
// Applies an IPS patch; the result grows to the furthest record. False on a damaged patch.
bool cyc_ips_apply(const uint8_t* patch, size_t patch_size, const uint8_t* image, size_t image_size, uint8_t** out,
                   size_t* out_size);

// --- disk-swap controller (disk_swap.cpp) ---
struct CycDiskSwapOps {
    void* context;
    int (*current_side)(void*);
    int (*side_count)(void*);
    bool (*eject)(void*);
    bool (*insert)(void*, int side);
    bool (*motor_on)(void*);
    bool (*writing)(void*, long due_frame);
    const char* (*save_text)(void*);
};
struct CycDiskSwap {
    CycDiskSwapOps ops;
    uint32_t toast_ms;
    uint32_t insert_delay;
    uint64_t toast_until;
    uint8_t touched;
    int32_t target;
    uint8_t waiting;
    int32_t due_frame;
    int32_t last_known;
    uint32_t presses, peeks, swaps, inserts;
};
struct CycDiskSwapStatus {
    uint8_t visible, swapping, waiting;
    int32_t current, target, next, side_count;
    uint8_t motor_on;
    const char* save_text;
};
CycDiskSwap* cyc_disk_controller();
void cyc_disk_swap_reset();  // the next cyc_disk_controller builds it anew
void cyc_disk_swap_init(CycDiskSwap* c, const CycDiskSwapOps* ops);
int cyc_disk_swap_action(CycDiskSwap* c, uint64_t ms, long frame);
int cyc_disk_swap_choose(CycDiskSwap* c, uint64_t ms, long frame, int side);
bool cyc_disk_swap_tick(CycDiskSwap* c, uint64_t ms, long frame);
void cyc_disk_swap_cancel(CycDiskSwap* c);
bool cyc_disk_swap_status(CycDiskSwap* c, uint64_t ms, CycDiskSwapStatus* out);
int cyc_disk_swap_next(CycDiskSwap* c, int side);
void cyc_disk_side_name(int side, char* buffer, size_t size);
void cyc_disk_status_text(const CycDiskSwapStatus* status, const char* prefix, char* title, size_t title_size,
                          char* body, size_t body_size);
extern const char* const cyc_disk_action_names[5];

// --- overlay font (disk_overlay.cpp) ---
int cyc_overlay_glyphs(uint32_t* pixels, int width, int height, int x, int y, int scale, uint32_t colour,
                       const char* text);
void cyc_overlay_text(uint32_t* pixels, int width, int height, const char* title, const char* body);

// --- BIOS check (disk_bios.cpp) ---
struct CycBiosCheck {
    int32_t status;  // 0 the BIOS, 1 unreadable or none, 2 another file
    char path[1024];
    const char* source;
    uint64_t size;
    uint32_t crc32;
    uint32_t expected_crc32;
    uint32_t expected_size;
    uint8_t* image;  // kept 8,192 bytes (caller frees), or null
    char message[160];
};
struct CycBiosSources {
    const char* cli_path;
    const char* settings_path;
    const char* descriptor_path;
    uint32_t expected_crc32;
};
int cyc_fds_bios_check_file(const char* path, uint32_t expected_crc32, bool keep, CycBiosCheck* out);
int cyc_fds_bios_select(const CycBiosSources* sources, bool keep, CycBiosCheck* out);
// The launcher's cartridge check: header, sizes and the fix-ups loading applies.
struct CartHeader;
bool cyc_rom_validate(const uint8_t* bytes, size_t size, CartHeader* out);
bool cyc_rom_is_disk_image(const char* path);
// Reads "key = value" lines of a sidecar ".toml" beside `path`; false when absent.
bool cyc_sidecar_value(const char* path, const char* key, char* out, size_t size);
