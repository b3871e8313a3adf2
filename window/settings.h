// Settings of the window host: the CycSettings record, its defaults, the
// config.ini reader and atomic writer, and re-application of the game
// module's binding profile.
#pragma once
#include "window/bindings.h"
#include <cstdint>
#include <cstdio>

struct GameBindingProfile;

struct CycSettings {
    int32_t window_scale;
    int32_t fullscreen;
    int32_t integer_scale;
    int32_t linear_filter;
    int32_t vsync;
    int32_t audio_enabled;
    int32_t volume;
    int32_t skip_launcher;
    int32_t rewind_enabled;
    int32_t rewind_depth;
    int32_t rewind_interval;
    char player_name[64];
    int32_t view_mode;
    int32_t zapper_mouse;
    int32_t zapper_crosshair;
    uint32_t zapper_keys_set;  // bit 0 Mouse, bit 1 Crosshair read from the file
    int32_t hd_pack_enabled;
    char hd_pack_dir[512];
    int8_t auto_swap;
    int8_t fast_load;
    char bios[512];
    CycBindings bindings;
    char game_profile[64];
};

struct CycSettingsHooks {
    void* context;
    void (*read_key)(void* context, const char* key, const char* value);
    void (*write_extra)(void* context, FILE* f);
};

void cyc_settings_defaults(CycSettings* s);
const char* cyc_settings_default_path();
// False with errno set when the file is absent or not usable settings text
// (EFBIG past the size cap, EILSEQ for a binary file); nothing is read then.
bool cyc_settings_load(CycSettings* s, const char* path, FILE* warnings, const CycSettingsHooks* hooks);
// Writes the settings, keeping the user's lines; a file that exists but
// cannot be read as settings text (EFBIG past the size cap), or a file whose
// text with these settings would pass the cap (EOVERFLOW), leaves the file as
// it is (false, errno set).
bool cyc_settings_save(const CycSettings* s, const char* path, const CycSettingsHooks* hooks);
// The reason for a load or save errno, "not a text file" for EILSEQ, what
// happened for EOVERFLOW.
const char* cyc_settings_error_text(int error);
void cyc_settings_apply_profile(CycSettings* s, const GameBindingProfile* profile);

char* cyc_text_trim(char* text);
bool cyc_text_equal_nocase(const char* a, const char* b);
