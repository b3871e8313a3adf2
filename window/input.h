// Input of the window host: controller list, snapshots of keyboard and
// controllers, the mapping to pad bytes, game words and shortcut flags, the
// virtual controller with its script, synthetic key events for the TCP
// server and the Zapper aimed with the mouse.
#pragma once
#include "window/bindings.h"
#include <cstdint>

enum { CYC_MAX_CONTROLLERS = 8 };

struct CycInputSnapshot {
    uint8_t keys[CYC_KEY_COUNT];
    int32_t key_count;
    int32_t controller_count;
    uint32_t buttons[CYC_MAX_CONTROLLERS];  // bit n = SDL button n down
    int16_t axes[CYC_MAX_CONTROLLERS][CYC_PAD_AXIS_COUNT];
    char guid[CYC_MAX_CONTROLLERS][40];
};

struct CycPadMapResult {
    uint8_t pads[2];
    uint8_t shortcuts[CYC_SHORTCUTS];
    int32_t controller[2];  // assigned controller index, -1 none
    uint32_t game[2];       // bit 0 L, bit 1 R
};

struct CycPadScriptStep {
    int32_t frame;
    uint32_t buttons;
    int16_t axes[CYC_PAD_AXIS_COUNT];
};

struct CycPadScript {
    CycPadScriptStep* steps;
    int32_t count;
    int32_t capacity;
    int32_t next;
};
extern CycPadScript cyc_pad_script;

// Frames a TCP key hold keeps each scancode down.
extern int32_t cyc_input_key_holds[CYC_KEY_COUNT];

void cyc_input_scan_controllers();
void cyc_input_close_controllers();
// SDL instance id of an open controller of the list, -1 when none.
int32_t cyc_input_controller_instance(int index);
void cyc_input_assign_players(const CycBindings* b, const CycInputSnapshot* snap, int32_t out[2]);
// Keyboard state, TCP holds and the keys pressed since the last
// cyc_input_clear_key_taps(), with controllers.
void cyc_input_snapshot(CycInputSnapshot* out);
// A key-down event: the key shows down in snapshots until the taps are
// cleared, so a press released within one frame still counts once.
void cyc_input_note_key_down(int32_t scancode);
void cyc_input_clear_key_taps();
void cyc_input_map_pads(const CycBindings* b, const CycInputSnapshot* snap, CycPadMapResult* out);

bool cyc_input_load_pad_script(const char* path);
void cyc_input_free_pad_script();
bool cyc_input_attach_virtual_pad();
bool cyc_input_virtual_pad_attached();
void cyc_input_detach_virtual_pad();
// Applies every due script step; returns how many were applied in this call.
int cyc_input_pad_script_step(long frame);
void cyc_input_virtual_pad_set(uint32_t buttons, const int16_t axes[CYC_PAD_AXIS_COUNT]);

void cyc_input_push_key_event(int32_t scancode, bool down);
// Alt+Enter latch (set while Return or keypad Enter is held with an Alt key).
bool cyc_input_alt_enter_latched();

// Zapper.
struct CycZapperMouse {
    bool tcp_control;
    bool trigger_latch;
    int32_t cross_x, cross_y;  // last crosshair point, -1 none
};
extern CycZapperMouse cyc_zapper_mouse;
void cyc_zapper_update_mouse();
bool cyc_zapper_window_to_picture(int window_x, int window_y, int* x, int* y, int* picture_x, int* picture_y);
// Aim for a picture-space point: (x - margin, y) inside 256x240, else -1, -1.
void cyc_zapper_aim_from_picture(float x, float y, int picture_width, bool from_presentation, int* aim_x, int* aim_y);
