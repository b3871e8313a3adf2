// Window host: options, the live settings, SDL handles, the frame loop and
// its callbacks. One module-level state block, cyc_win.
#pragma once
#include "window/settings.h"
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct GameModule;
struct ModPageOps;
struct QuiBiosRequest;

struct CycMenuHostConfig {
    CycSettings* settings;
    const GameModule* game_module;
    bool disk_program;
    void (*apply_display_mode)();
    void (*save_settings)();
    const char* (*settings_refusal)();  // why the last save left the file as it is; null after one that worked
    void (*request_quit)();
    long (*frame_counter)();
    uint64_t (*milliseconds)();
    const char* title;
    bool (*quick_save)();
    bool (*quick_load)();
    const void* mods_page;  // ModPageOps, none without a catalog
    const char* image_path;
    void (*after_mod_change)();
    const char* quick_state_path;
    bool (*save_state_image)(uint8_t** bytes, size_t* size, char* message, size_t capacity);
    bool (*load_state_image)(const uint8_t* bytes, size_t size, char* message, size_t capacity);
    bool (*states_allowed)();
    double seconds_per_frame;
    bool back_to_room;  // leaving an online match goes back to the launcher's room
};

struct CycWindowState {
    // Options.
    char pad_script[1024];
    int32_t frame_limit;
    int32_t tcp_port;
    bool hidden;
    bool uncapped;
    bool pause_unfocused;
    char settings_path[1024];
    bool settings_unreadable;  // exists but cannot be read: never saved over
    bool settings_path_too_long;  // --config did not fit: refused at start-up
    char rom_path[1024];
    char dump_path[1024];
    bool dump_set;
    int32_t dump_period;

    CycSettings settings;
    CycSettingsHooks hooks;
    const GameModule* module;
    bool disk_program;
    bool running;
    long frame;  // window frame counter
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    int texture_w, texture_h;
    bool picture_from_presentation;
    bool ui_ready;
    bool vsync_toggle;
    bool vsync_active;
    uint32_t audio_device;
    int audio_rate;
    bool forced_launcher;
    bool match_from_launcher;  // this run's online match was arranged in the launcher
    int32_t scale_override;  // --scale for this run, 0 none
    int32_t scale_base;      // WindowScale when the run started
    char title[256];
    char quick_state_path[1024];
    CycMenuHostConfig menu_config;
};
extern CycWindowState cyc_win;

// Entry points called by the command-line host.
void cyc_window_parse_option(const char* name, const char* value);
int cyc_window_prepare(const char** image_path, const char* fds_bios, int8_t hle_axes[2], const char** bios_path);
void cyc_window_set_rom_path(const char* path);
void cyc_window_set_frame_dump(const char* path, int period);
int cyc_window_run(const char* title, int scale);
void cyc_window_set_forced_launcher(bool on);
// Whether this run's online match came from the launcher (leaving it returns there).
void cyc_window_set_match_from_launcher(bool on);
bool cyc_error_box(const char* title, const char* text);
bool cyc_window_boxes_suppressed();
// The launcher visit before a run (the NES bridge's cyc_launcher_run: 0 play,
// 1 quit, 2 failed), installed by the program's entry before
// cyc_window_prepare; without one the game starts directly.
typedef int (*CycLauncherRun)(CycSettings* settings, const char* settings_path, const GameModule* module,
                              const char** image_path, int disk_program, const QuiBiosRequest* bios,
                              const ModPageOps* mods);
void cyc_window_set_launcher(CycLauncherRun run);

// Display.
void cyc_window_apply_mode();
// Window scale in use: the run's override until WindowScale is changed.
int cyc_window_scale();
void cyc_window_update_integer_scale();
bool cyc_window_ensure_texture(int width, int height);
// The current picture (0x00RRGGBB rows, packed).
const uint32_t* cyc_window_picture(int* width, int* height);

// Menu callbacks.
void cyc_window_save_settings();
const char* cyc_window_settings_refusal();
void cyc_window_request_quit();
long cyc_window_frame_counter();
uint64_t cyc_window_ticks_ms();
void cyc_window_after_mod_change();
// Loads a state image (slots, rewind); refused during online play.
bool cyc_window_load_state_blob(const uint8_t* bytes, size_t size, char* message, size_t capacity);
// Every path that loaded a state ends here: the window's frame follows the
// machine, the game module and the audio queue start over, and a state from
// outside the rewind history ends that history (a rewind resume keeps it).
void cyc_window_state_loaded(bool clear_rewind);
bool cyc_window_states_allowed();
bool cyc_settings_player_name_get(char* buffer, size_t size);
void cyc_settings_player_name_set(const char* name);

// Frame loop (after start-up) and its actions.
int cyc_window_loop();
void cyc_window_present();
// Asks the next present for a window read-back to path, answered to the TCP
// request; true when an earlier request was waiting (its id in *replaced).
bool cyc_window_request_screenshot(int request, const char* path, int* replaced);
// The toast of the last pass (texts empty when none).
void cyc_window_shown_toast(bool* visible, const char** title, const char** body);
bool cyc_quick_save();
bool cyc_quick_load();
void cyc_quick_state_path(char* buffer, size_t size);
// Window title from the run's title: the last path part, without extension
// when a folder part was present.
void cyc_window_title_from(const char* title, char* out, size_t size);
