// The launcher's window shell: the SDL window and renderer it draws in,
// fitting and placing it on the display, the UI scale, the window icon,
// pictures as renderer textures, the connected gamepads, and the
// boot-timing trace.
#pragma once
#include <cstdint>
#include "launcher/model.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;

struct QuiPlatform {
    SDL_Window* window;
    SDL_Renderer* renderer;
    int logical_w, logical_h;    // UI units the pages lay out in
    int drawable_w, drawable_h;  // renderer output pixels
    float scale;                 // UI scale, 1 without scaling
    float pixel_ratio;           // window width / logical width
    uint8_t close_requested;
};

bool platform_open(QuiPlatform* p, const char* title, int logical_w, int logical_h);
// Shrinks a requested size to the usable display area (ZEP_FORCE_USABLE_BOUNDS
// or display 0); pure arithmetic in single precision.
void qui_window_fit_bounds(int* width, int* height);
// The same on a given usable area (both at least 65 to change anything).
void qui_window_fit_to(int usable_w, int usable_h, int* width, int* height);
void qui_window_place(QuiPlatform* p, int logical_w, int logical_h);
void qui_window_center(SDL_Window* window, const int usable[4], int width, int height, int top, int left, int bottom,
                       int right);
void qui_window_metrics_refresh(QuiPlatform* p);
void qui_window_swap(QuiPlatform* p);
// Sets the window's title to `title` when it differs (null or empty: no change).
void qui_window_title_follow(QuiPlatform* p, const char* title);
void qui_platform_close(QuiPlatform* p);
void qui_platform_sdl_owner_set(bool owns);
void qui_window_icon_set(QuiPlatform* p, const char* image_path);
// ZEP_FORCE_SCALE when it is above 1 and at most 4, else 0.
float qui_forced_scale();

// Pictures.
uint8_t* qui_image_load_rgba(const char* path, int* width, int* height);
// Pixels whose RGB each lie within tolerance of the top-left pixel's become
// transparent; a negative tolerance keys nothing.
void qui_color_key(uint8_t* rgba, int width, int height, int tolerance);
// The 18-byte TGA header names 32 bits per pixel (byte 16).
bool qui_tga_is_32bit(const char* path);
QuiTexture qui_texture_from_file(SDL_Renderer* renderer, const char* path, int tolerance);
QuiTexture qui_texture_load(SDL_Renderer* renderer, const char* path);
QuiTexture qui_texture_load_keyed(SDL_Renderer* renderer, const char* path, int tolerance);
void qui_texture_free(QuiTexture* texture);

// Gamepads: lists connected controllers (opening new ones into 8 slots,
// closing slots of those gone); returns the count.
int qui_pad_slot_open(QuiPadInfo* list, int capacity, bool gyro_wanted);
void qui_pad_slots_close();
bool qui_pad_is_idle(int instance_id);
uint32_t qui_pad_buttons_held(int instance_id);

// Boot timing trace ("[boot-timing]" lines), decided on the first mark.
void qui_boot_mark(const char* tag);
