// Game module record (GameModule) and the host glue through which both hosts
// reach it: options taken from the command line, published controller
// bytes and per-frame calls. The mod catalog bridge is host/game_mods.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

union SDL_Event;
struct QuiSettingsMenuItem;

struct GameModuleOption {
    const char* name;  // with its leading dashes
    uint8_t takes_value;
    const char* help;  // or null
};

struct GameBindingProfile {
    const char* name;
    const char* label_l;
    const char* label_r;
    const char* key_l;
    const char* key_r;
    const char* pad_l;
    const char* pad_r;
    const char* shortcut[7];  // disk, menu, fast_forward, screenshot, fullscreen, state_menu, rewind
};

struct GameModuleSettingOps {
    void* context;
    bool (*get)(void* ctx, const QuiSettingsMenuItem* item, int* out);
    bool (*set)(void* ctx, const QuiSettingsMenuItem* item, int value);
    bool (*activate)(void* ctx, const QuiSettingsMenuItem* item);
    bool (*enabled)(void* ctx, const QuiSettingsMenuItem* item);
};

struct GameModule {
    void* context;
    const uint32_t* (*present_frame)(void* ctx, int* width, int* height);
    void* reserved;
    int (*view_mode)(void* ctx);
    bool (*set_view_mode)(void* ctx, int mode);
    const QuiSettingsMenuItem* settings;
    size_t setting_count;
    const GameModuleSettingOps* setting_ops;
    void (*config_key)(void* ctx, const char* key, const char* value);
    void (*config_write)(void* ctx, FILE* f);
    void (*start)(void* ctx);
    void (*frame_begin)(void* ctx);
    void (*frame_end)(void* ctx);
    const GameModuleOption* options;
    size_t option_count;
    bool (*parse_option)(void* ctx, const char* name, const char* value);
    void (*register_commands)(void* ctx);
    void (*input)(void* ctx, uint8_t pads[2]);
    void (*sdl_event)(void* ctx, const SDL_Event* event, int player);
    int32_t audio_rate;
    void (*audio)(void* ctx, const int16_t* samples, int count);
    void (*state_loaded)(void* ctx);
    const GameBindingProfile* binding_profile;
    bool (*setting_allowed)(void* ctx, const QuiSettingsMenuItem* item, int value);
};

// The game's composite record (its enhancements fan out behind it).
const GameModule* bk1_plugin_get();

// Record access.
const GameModule* game_module_ops();

// Per frame.
void game_module_set_pads(const uint8_t* bytes, int count);
void game_module_set_ext_pads(const uint32_t* words, int count);
void game_module_input(uint8_t bytes[2]);
void game_module_frame_begin();
void game_module_frame_end();
void game_module_audio(const int16_t* samples, int count);
int game_module_audio_rate(int default_rate);
void game_module_sdl_event(const SDL_Event* event, int player);
void game_module_state_loaded();

// Published controller bytes and extended words of ports 1 to 4 (read by
// cyc_input_pad / cyc_input_extra).
uint8_t game_module_published_pad(int port);
uint32_t game_module_published_ext(int port);

// Set from above, null removes: a call at the start of every frame end (the
// diagnostics heartbeat while a session is open), and one when a test
// installs a record (the host clears its glue state too).
void game_module_set_frame_observer(void (*observer)());
void game_module_set_reset_observer(void (*observer)());

// Game options.
bool game_options_take(int argc, char** argv, int* index, bool* needs_value);
bool game_options_apply();
void game_options_print(FILE* f);
size_t game_options_format(char* buffer, size_t capacity);
