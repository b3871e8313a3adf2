// Save states: the "CYCSTATE" image and file, the registry of extension
// sections, the host section and the in-memory machine snapshot.
#pragma once
#include <cstddef>
#include <cstdint>

struct CycStateHeader {
    char magic[8];  // "CYCSTATE"
    uint32_t version;
    uint32_t prg_digest;
    uint32_t metadata_digest;
    uint32_t layout_hash;
    uint32_t game_crc;
    uint32_t frame;
};
static_assert(sizeof(CycStateHeader) == 32, "state header is 32 bytes");

struct CycStateSection {
    uint32_t tag;  // four letters, first in the lowest byte
    uint32_t length;
    const uint8_t* bytes;
};

typedef int (*StateSaveFn)(uint8_t* buffer, int capacity);
typedef bool (*StateLoadFn)(const uint8_t* bytes, int length);   // bytes null = no section
typedef bool (*StateCheckFn)(const uint8_t* bytes, int length);

// The host's own section ("HOST"): save (null, 0) gives the size, then
// save (buffer, size) must return the same size; load with apply 0 only checks.
typedef int (*StateHostSaveFn)(uint8_t* buffer, int capacity);
typedef bool (*StateHostLoadFn)(const uint8_t* bytes, int length, int apply);

enum {
    CYC_STATE_MAX_EXTENSIONS = 32,
    CYC_STATE_NAME_SIZE = 64,
    CYC_STATE_MAX_SECTIONS = 256,
    CYC_STATE_EXTENSION_MAX_BYTES = 1048576,
};

constexpr uint32_t cyc_state_tag(const char t[5]) {
    return (uint32_t)(uint8_t)t[0] | (uint32_t)(uint8_t)t[1] << 8 | (uint32_t)(uint8_t)t[2] << 16 |
           (uint32_t)(uint8_t)t[3] << 24;
}

extern uint32_t state_load_count;  // successful loads since start-up

bool cyc_state_save_image(uint8_t** out_bytes, size_t* out_size, char* message, size_t capacity);
// The same image written into *buffer, which grows (realloc) as needed and
// is kept by the caller for the next save: no allocation once it fits.
bool cyc_state_save_image_reuse(uint8_t** buffer, size_t* buffer_capacity, size_t* out_size, char* message,
                                size_t capacity);
// The same for an image that is kept and not read back soon (a rollback
// snapshot): its large blocks bypass the cache.
bool cyc_state_save_image_kept(uint8_t** buffer, size_t* buffer_capacity, size_t* out_size, char* message,
                               size_t capacity);
bool cyc_state_save_file(const char* path, char* message, size_t capacity);
bool cyc_state_load_image(const uint8_t* bytes, size_t size, char* message, size_t capacity);
bool cyc_state_load_file(const char* path, char* message, size_t capacity);
int cyc_state_check_header(const uint8_t* bytes, size_t size, CycStateSection* sections, char* message,
                           size_t capacity);
uint32_t cyc_state_layout_hash();

// Extension registry.
int cyc_state_register_section(const char* name, StateSaveFn save, StateLoadFn load);
int cyc_state_section_set_check(const char* name, StateCheckFn check);
int cyc_state_section_count();
const char* cyc_state_section_name(int index);
StateSaveFn cyc_state_section_save_fn(int index);
StateCheckFn cyc_state_section_check_fn(int index);
StateLoadFn cyc_state_section_load_fn(const char* name);

// Installs the host section; a null function removes both.
void cyc_state_set_host_section(StateHostSaveFn save, StateHostLoadFn load);

// In-memory snapshot for isolated mod calls.
struct MachineSnapshot;
MachineSnapshot* cyc_snapshot_create();
void cyc_snapshot_free(MachineSnapshot* snapshot);
// untimed: the clock stands still until the restore (an isolated scope), so
// the audio ring is left out.
void cyc_snapshot_take(MachineSnapshot* snapshot, bool untimed = false);
void cyc_snapshot_restore(MachineSnapshot* snapshot);
