// Key and controller bindings of the window host: the binding record, the
// names of buttons, game buttons and shortcuts, parsing and formatting of key
// and controller names, the defaults and the game module's binding profile.
#pragma once
#include <cstddef>
#include <cstdint>

struct GameBindingProfile;

enum {
    CYC_PAD_BUTTONS = 8,
    CYC_GAME_BUTTONS = 2,
    CYC_SHORTCUTS = 7,
    CYC_PAD_BUTTON_COUNT = 21,  // SDL controller buttons
    CYC_PAD_AXIS_COUNT = 6,
    CYC_KEY_COUNT = 512,
};

enum {
    CYC_SHORTCUT_DISK = 0,
    CYC_SHORTCUT_MENU = 1,
    CYC_SHORTCUT_FAST_FORWARD = 2,
    CYC_SHORTCUT_SCREENSHOT = 3,
    CYC_SHORTCUT_FULLSCREEN = 4,
    CYC_SHORTCUT_STATE_MENU = 5,
    CYC_SHORTCUT_REWIND = 6,
};

// Controller binding codes: 0 none, 1..99 button + 1, 100..999 axis
// direction (odd = positive), 1000+ chord mask of buttons.
enum { CYC_PAD_AXIS_BASE = 100, CYC_PAD_CHORD_BASE = 1000 };

struct CycBinding {
    int32_t key;  // SDL scancode, 0 = none
    int32_t pad;  // controller binding code
};

struct CycBindings {
    int32_t source[2];  // 0 none, 1 keyboard, 2 controller
    char device[2][40];
    int32_t deadzone[2];
    CycBinding buttons[2][CYC_PAD_BUTTONS];  // a, b, select, start, up, down, left, right
    CycBinding shortcuts[CYC_SHORTCUTS];
    CycBinding game_buttons[2][CYC_GAME_BUTTONS];  // l, r
};

const char* cyc_input_button_name(int i);
const char* cyc_input_game_button_name(int i);
const char* cyc_input_shortcut_name(int i);
const char* cyc_input_shortcut_label(int i);
const char* cyc_input_game_button_label(int i);

bool cyc_binding_parse_key(const char* text, int32_t* scancode);
void cyc_binding_format_key(int32_t scancode, char* buffer, size_t size);
bool cyc_binding_parse_pad(const char* text, int32_t* code);
void cyc_binding_format_pad(int32_t code, char* buffer, size_t size);
void cyc_binding_describe(const CycBinding* binding, char* buffer, size_t size);

void cyc_bindings_defaults(CycBindings* b);
void cyc_bindings_apply_profile(CycBindings* b, const GameBindingProfile* profile);

// Buttons a binding code holds down (mask of SDL buttons; 0 for none or an axis).
uint32_t cyc_binding_pad_mask(int32_t code);
