// Services the window loop calls in other modules: the runtime menu and
// overlay, save slots and rewind, and the TCP server (window/overlay.cpp,
// window/states_*.cpp, window/tcp_*.cpp); disk host actions and the online
// gate, whose inactive bodies are in window/later.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

union SDL_Event;
struct SDL_Window;
struct SDL_Renderer;
struct CycMenuHostConfig;

// Rewind.
void cyc_rewind_configure(int enabled, int depth, int interval);
bool cyc_rewind_due(long frame);
void cyc_rewind_capture(long frame);
void cyc_rewind_clear();
void cyc_rewind_open_panel();

// Runtime menu and overlay.
bool cyc_ui_init(SDL_Window* window, SDL_Renderer* renderer, const CycMenuHostConfig* config);
void cyc_ui_event(const SDL_Event* event);
bool cyc_menu_is_open();
void cyc_menu_toggle();
void cyc_menu_nav(int code, int repeat);
void cyc_ui_set_toast(const char* title, const char* body);
void cyc_ui_render();
void cyc_ui_shutdown();

// Save slots.
void cyc_states_set_thumbnail(const uint32_t* pixels, int width, int height);
void cyc_states_open_browser();

// TCP command server and its holds.
struct CycTcpHolds {
    uint8_t pads[2];
    uint32_t game[2];
    uint8_t shortcuts[7];
    bool alt;
};
void cyc_tcp_start(int port);
void cyc_tcp_poll();
void cyc_tcp_tick_holds();
void cyc_tcp_stop();
void cyc_tcp_clear_holds();
void cyc_tcp_holds(CycTcpHolds* out);
void cyc_tcp_answer_screenshot(int request, bool ok, const char* fields);

// Disk host actions and the swap controller's status.
void cyc_disk_action(uint64_t ms, long frame);
void cyc_disk_tick(uint64_t ms, long frame);
void cyc_disk_after_frame(long frame);
bool cyc_disk_fast_load_active();
bool cyc_disk_swap_status(uint64_t ms);
void cyc_disk_status_text(const char* binding, char* title, size_t title_size, char* body, size_t body_size);

// Online gate.
int nes_netplay_input_player();
int nes_netplay_frame(uint8_t pad, uint32_t game_word);
