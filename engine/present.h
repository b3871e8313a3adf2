// Presentation layer: output width and view mode, width changes at frame
// boundaries, the frame composer hook, the composed picture and its PNG.
#pragma once
#include <cstdint>
#include "machine/engine_calls.h"  // cyc_present_background_pixel

enum {
    CYC_PRESENT_STOCK = 0,
    CYC_PRESENT_16_9 = 1,
    CYC_PRESENT_21_9 = 2,
    CYC_PRESENT_32_9 = 3,
    CYC_PRESENT_FIT = 4,
};
enum { CYC_PRESENT_MIN_WIDTH = 256, CYC_PRESENT_MAX_WIDTH = 864, CYC_PRESENT_HEIGHT = 240 };

// Fills the picture beyond the stock columns; returns nonzero when it composed.
typedef int (*FrameComposer)(uint32_t* frame, uint32_t width, uint32_t height, uint32_t left,
                             const uint32_t* stock, void* data);

struct PresentStats {
    uint64_t composed;
    uint64_t pillarboxed;
    uint64_t native;
};

// Width and mode.
int32_t cyc_present_width();
int32_t cyc_present_mode();
const char* cyc_present_mode_name(int32_t mode);
int32_t cyc_present_margin();
void cyc_present_drawable(int32_t* width, int32_t* height);
int32_t cyc_present_width_for_mode(int32_t mode, int32_t drawable_width, int32_t drawable_height);
void cyc_present_set_mode(int32_t mode);
void cyc_present_set_width(int32_t width);
void cyc_present_request_width(int32_t width);
void cyc_present_set_drawable(int32_t width, int32_t height);
void cyc_present_defer_width();
bool cyc_present_apply_pending();
void cyc_present_apply_width(int32_t width);
void cyc_present_set_width_now(int32_t width);
bool cyc_present_set_replay_video(int32_t mode, int32_t width, int32_t drawable_width,
                                  int32_t drawable_height);

// Composition.
void cyc_present_set_composer(FrameComposer composer, void* data);
bool cyc_present_has_composer();
void cyc_present_compose_at_stock(bool on);
void cyc_present_set_stock_column(int32_t column);
void cyc_present_invalidate();
const uint32_t* cyc_present_compose_frame(int32_t* width, int32_t* height);
int32_t cyc_present_margin_for_width(int32_t width);
void cyc_present_stats(PresentStats* out);

// Drawn over each screenshot before it is written (the disk host's status);
// ms is the run time of the frame. The hook outlives cyc_present_reset.
typedef void (*ShotOverlay)(uint32_t* pixels, int width, int height, uint64_t ms, void* data);
void cyc_present_set_shot_overlay(ShotOverlay overlay, void* data);

// Writes the presented picture as PNG; numbered adds "_%05ld" of the frame.
// False (with a message on stderr) when it could not be written.
bool cyc_present_screenshot(const char* path, long frame, double time_ms, bool numbered);

// Back to power-on state (width 256, mode stock, no composer); for tests and restarts.
void cyc_present_reset();

// Background layer: the frame as the background alone would show it, fed by
// the PPU pixel by pixel while enabled; saved as the state section
// "cyc.background". The enabled flag and the colour pipeline that the PPU
// shifts live in the PPU's link record (ppu_bg_layer).
struct BackgroundLayer {
    bool registered;
    bool complete;              // a whole frame stored since switch-on or load
    uint16_t layer[256 * 240];  // emphasis * 64 + colour
};
extern BackgroundLayer cyc_background;

enum { CYC_BACKGROUND_RECORD_SIZE = 122888 };

// Registers the section (once); switching the layer on registers it too. A
// program whose layer may come on registers it at start-up, so that every
// process of it saves the same sections whatever it ran before.
void cyc_present_background_register();
void cyc_present_background_enable(bool on);
bool cyc_present_background_rgba(uint32_t* out);

// Per-line PPU facts and memory reads for composers; a line below 0 reads
// line 0, above 239 line 239.
uint32_t cyc_present_line_bg_table(int line);
uint32_t cyc_present_line_sprite_table(int line);
int cyc_present_line_tall_sprites(int line);
uint8_t cyc_present_line_mask(int line);
int cyc_present_line_scroll_x(int line);
int cyc_present_line_scroll_y(int line);
uint8_t cyc_present_palette_ram(int index);
uint32_t cyc_present_palette_rgb(int index);
uint32_t cyc_present_color_rgb(int colour);
uint8_t cyc_present_chr_read(uint32_t address);
uint8_t cyc_present_nt_read(uint32_t address);

// Paints the OAM sprites into a frame of `width` columns. The callback may
// skip a sprite (return 0) or move its destination column.
typedef int (*PresentSpriteFn)(int index, int x, int top, int* column, void* data);
void cyc_present_draw_sprites(uint32_t* frame, int width, int line_limit, int left,
                              const uint8_t* coverage, PresentSpriteFn callback, void* data);
