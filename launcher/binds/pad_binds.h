// The per-controller gamepad mapping store "input.ini" (shared with the
// PlayStation and N64 runtimes): one store per console spec in a fixed
// pool, each with a default mapping and up to sixteen controllers known by
// their SDL joystick GUID. Managed sections are rewritten whole; every
// other section of the file is kept.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int QUI_PAD_MAX_STORES = 4;
constexpr int QUI_PAD_MAX_ACTIONS = 24;
constexpr int QUI_PAD_MAX_ENTRIES = 16;

struct PadBindsSpec {
    const char* const* names;     // action names
    const char* const* defaults;  // default source of each action
    int count;
    int dir_start, dir_len;       // direction window whose sources must not collide
    int default_deadzone;         // 0..100
    int key_width;                // writer's key column; 0 or less: computed
    const char* header;           // text at the top of a new file
    const char* const* markers;   // line prefixes a current file holds
    int marker_count;
};

struct PadBindsEntry {
    char guid[40];
    char name[64];
    int32_t name_custom;
    int32_t deadzone;
    char src[QUI_PAD_MAX_ACTIONS][48];
    int32_t in_use;
};

struct PadBindsStore {
    const PadBindsSpec* spec;  // null while free
    char defaults[QUI_PAD_MAX_ACTIONS][48];
    PadBindsEntry entries[QUI_PAD_MAX_ENTRIES];
    int32_t loaded;
    char path[1024];
};

extern const PadBindsSpec qui_psx_pad_spec;
extern const PadBindsSpec qui_n64_pad_spec;

// Store plumbing.
PadBindsStore* pad_binds_store_for(const PadBindsSpec* spec);
PadBindsStore* pad_binds_open(const PadBindsSpec* spec, const char* path);
PadBindsStore* pad_binds_reload(const PadBindsSpec* spec, const char* path);
int pad_binds_action_count(const PadBindsSpec* spec);
void pad_binds_defaults_copy(const PadBindsSpec* spec, char (*src)[48]);
// Stores one "action = value" line into src; false for an unknown action.
bool pad_binds_source_set(const PadBindsSpec* spec, char (*src)[48], const char* action, const char* value);
// Puts back direction-window sources that take another direction's
// default; true when anything changed.
bool pad_binds_dedupe(const PadBindsSpec* spec, char (*src)[48]);
void pad_binds_read(PadBindsStore* s);
bool pad_binds_write(PadBindsStore* s);
// The entry of this GUID, or a new one in the first free slot; null when
// all sixteen are taken or the GUID is empty.
PadBindsEntry* pad_binds_entry_get(PadBindsStore* s, const char* guid);

// Store operations (each opens the store for the path first).
int pad_binds_count(const PadBindsSpec* spec, const char* path);
int pad_binds_entry_at(const PadBindsSpec* spec, const char* path, int i, char* guid, size_t guid_size, char* name,
                       size_t name_size);
void pad_binds_name(const PadBindsSpec* spec, const char* path, const char* guid, char* out, size_t size);
int pad_binds_name_custom(const PadBindsSpec* spec, const char* path, const char* guid);
int pad_binds_deadzone(const PadBindsSpec* spec, const char* path, const char* guid);
void pad_binds_label(const PadBindsSpec* spec, const char* path, const char* guid, int action, char* out,
                     size_t size);
void pad_binds_remember(const PadBindsSpec* spec, const char* path, const char* guid, const char* name,
                        int deadzone);
void pad_binds_rename(const PadBindsSpec* spec, const char* path, const char* guid, const char* name);
void pad_binds_save_profile(const PadBindsSpec* spec, const char* path, const char* guid, const char* name,
                            int name_custom, int deadzone);
void pad_binds_reset(const PadBindsSpec* spec, const char* path, const char* guid);
// type 1 button number, 2 axis number in the sign's direction, else unbound.
void pad_binds_bind(const PadBindsSpec* spec, const char* path, const char* guid, int action, int type, int number,
                    int sign);
void pad_binds_forget(const PadBindsSpec* spec, const char* path, const char* guid);

// PlayStation facades.
int qui_psx_pads_deadzone(const char* path, const char* guid);
void qui_psx_pads_forget(const char* path, const char* guid);
void qui_psx_pads_reload(const char* path);
int qui_psx_pads_entry_at(const char* path, int i, char* guid, size_t guid_size, char* name, size_t name_size);
int qui_psx_pads_count(const char* path);
void qui_psx_pads_label(const char* path, const char* guid, int action, char* out, size_t size);
void qui_psx_pads_name(const char* path, const char* guid, char* out, size_t size);
int qui_psx_pads_name_custom(const char* path, const char* guid);
void qui_psx_pads_remember(const char* path, const char* guid, const char* name, int deadzone);
void qui_psx_pads_rename(const char* path, const char* guid, const char* name);
void qui_psx_pads_reset(const char* path, const char* guid);
void qui_psx_pads_save_profile(const char* path, const char* guid, const char* name, int name_custom, int deadzone);
void qui_psx_pads_bind(const char* path, const char* guid, int action, int type, int number, int sign);

// N64 facades.
void qui_n64_pads_forget(const char* path, const char* guid);
void qui_n64_pads_reload(const char* path);
void qui_n64_pads_label(const char* path, const char* guid, int action, char* out, size_t size);
int qui_n64_pads_name_custom(const char* path, const char* guid);
void qui_n64_pads_remember(const char* path, const char* guid, const char* name, int deadzone);
void qui_n64_pads_rename(const char* path, const char* guid, const char* name);
void qui_n64_pads_reset(const char* path, const char* guid);
void qui_n64_pads_save_profile(const char* path, const char* guid, const char* name, int name_custom, int deadzone);
void qui_n64_pads_bind(const char* path, const char* guid, int action, int type, int number, int sign);
