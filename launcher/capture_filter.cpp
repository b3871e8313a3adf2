// The binding capture event filter: while a capture runs, every SDL event
// comes here first; it completes, clears, cancels or just swallows.
#include "launcher/binds/bind_model.h"
#include "launcher/binds/nes_keybinds.h"
#include "launcher/capture.h"
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"
#include "launcher/binds/hotkeys.h"
#include "launcher/shell/window_shell.h"
#include <SDL2/SDL.h>
#include <cstring>

namespace {

// The comparisons are strict: a deflection of 19999 is still ignored, 20000 counts. This keeps
// stick drift from completing a capture.
constexpr int kAxisThreshold = 19999;
constexpr int kDpadUp = SDL_CONTROLLER_BUTTON_DPAD_UP;  // 11, then down, left, right

int player_index(const QuiModel* m) { return m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player; }
bool profile_is(const QuiModel* m, const char* id) { return m->profile && strcmp(m->profile->id, id) == 0; }
int key_slots(const QuiModel* m) { return m->profile ? m->profile->binding_slots : 1; }

// This game's host keeps player bindings in the settings block: with its
// rows on, player buttons (other than psx) are stored there, not in files.
bool block_binds(const QuiModel* m) { return m->desc.shortcut_rows && !profile_is(m, "psx"); }

// Picks one of four stores: the shortcut row, the settings block, the slotted bindings, or the
// primary binding for one-slot profiles. The block is indexed by player 0..7, while the binding
// functions get the player as 1..8. Code 0 clears.
void store_key(QuiModel* m, int code) {
    const QuiCapture& c = m->capture;
    const int p = player_index(m);
    if (c.shortcut_row) qui_host_bind_key_set(m, code);
    else if (block_binds(m)) {
        if (c.target >= 0 && c.target < QUI_MAX_BUTTONS) m->block.key_codes[p][c.target] = code;
    } else if (key_slots(m) >= 2) qui_key_bind_set(m, p + 1, c.target, c.slot, code);
    else qui_key_bind_set_primary(m, p + 1, c.target, code);
}

// Pad binding of a player button: kind 0 clears, 1 button, 2 axis.
void store_pad(QuiModel* m, int kind, int number, int sign, int host_code) {
    const QuiCapture& c = m->capture;
    const int p = player_index(m);
    if (block_binds(m)) {
        // The block keeps only the single host code; kind, number and sign matter just to the
        // binding store in the other branch.
        if (c.target >= 0 && c.target < QUI_MAX_BUTTONS) m->block.pad_codes[p][c.target] = kind ? host_code : 0;
    } else {
        qui_pad_bind_set(m, p + 1, c.target, kind, number, sign);
    }
}

void end_all(QuiModel* m) {
    qui_capture_end(m);
    qui_capture_camera_end(m);
    qui_capture_hotkey_end(m);
}

bool backspace(QuiModel* m, const SDL_Event* e) {
    // Repeats are swallowed, otherwise holding Backspace would clear button after button in a
    // map-all run.
    if (e->key.repeat) return true;
    QuiCapture& c = m->capture;
    if (c.camera) {
        qui_nes_camera_bind_set(m, c.camera_index, 0);
        qui_capture_camera_end(m);
    } else if (c.hotkey) {
        qui_hotkey_bind_set(m, c.hotkey_index, 0, 0);
        qui_capture_hotkey_end(m);
    } else if (c.active) {
        if (c.pad) {
            if (c.shortcut_row) qui_host_bind_pad_set(m, 0);
            else store_pad(m, 0, 0, 0, 0);
        } else {
            store_key(m, 0);
        }
        // Clearing counts as an answer: a map-all run moves on to its next button, a single
        // capture ends.
        qui_capture_advance(m);
    }
    return true;
}

// The pad a player capture listens to: the assigned one (instance id 0 is
// a pad too once a pad source is chosen), else the listed pad with the
// player's GUID; -1 for none.
int expected_pad(const QuiModel* m) {
    const int p = player_index(m);
    int id = m->labels.instance_id[p];
    // An id of 0 may mean "no pad" or the pad whose instance id is 0. A nonzero id is taken at
    // once; 0 is accepted only with a pad source and pad_index 1.
    if (id || (m->block.input_source[p] == 2 && m->block.pad_index[p] == id + 1)) return id;
    if (m->block.input_source[p] == 2 && m->block.pad_guid[p][0])
        for (int i = 0; i < m->pad_count && i < 8; i++)
            if (strcmp(m->pads[i].guid, m->block.pad_guid[p]) == 0) return m->pads[i].instance_id;
    return -1;
}

// Yields the instance id of the pad behind a button or axis event; for other events it returns
// false and leaves which untouched.
bool pad_event(const SDL_Event* e, int* which) {
    switch (e->type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: *which = e->cbutton.which; return true;
    case SDL_CONTROLLERAXISMOTION: *which = e->caxis.which; return true;
    default: return false;
    }
}

void shortcut_pad(QuiModel* m, const SDL_Event* e) {
    int code = 0;
    if (e->type == SDL_CONTROLLERBUTTONDOWN) {
        const int b = e->cbutton.button;
        // Adding the pressed button's own bit makes the mask include it whatever the held state
        // reports.
        unsigned held = qui_pad_buttons_held(e->cbutton.which) | (1u << b);
        // Select pressed alone is passed over, so it can be held as the first part of a
        // combination.
        if (held == (1u << b) && strcmp(qui_pad_button_name(b), "select") == 0) return;
        code = qui_host_pad_code_button(held, b);
    } else if (e->type == SDL_CONTROLLERAXISMOTION) {
        code = qui_host_pad_code_axis(e->caxis.axis, e->caxis.value);
        if (!code) return;
    } else {
        return;
    }
    qui_host_bind_pad_set(m, code);
    qui_capture_end(m);
}

void player_pad(QuiModel* m, const SDL_Event* e) {
    QuiCapture& c = m->capture;
    int which = 0;
    if (!pad_event(e, &which)) return;
    const int want = expected_pad(m);
    const bool psx = profile_is(m, "psx");
    // With a known pad, only its events count. With none, psx and n64 accept nothing, while other
    // profiles take input from whichever pad sends it.
    if (want >= 0 ? which != want : psx || profile_is(m, "n64")) return;
    if (c.wait_release) {
        // The event that finds the pad idle only ends the wait; binding starts with a later event.
        if (qui_pad_is_idle(which)) c.wait_release = false;
        return;
    }
    if (e->type == SDL_CONTROLLERBUTTONDOWN) {
        const int b = e->cbutton.button;
        const bool dpad = b >= kDpadUp && b <= kDpadUp + 3;
        // On psx, targets 0..3 accept only their own D-pad button: target 2 needs button 13
        // (left). The other psx targets refuse the whole D-pad.
        if (psx && c.target >= 0 && c.target <= 3 ? b != kDpadUp + c.target : psx && dpad) return;
        unsigned held = qui_pad_buttons_held(which) | (1u << b);
        store_pad(m, 1, b, 0, qui_host_pad_code_button(held, b));
        qui_capture_advance(m);
    } else if (e->type == SDL_CONTROLLERAXISMOTION) {
        const int code = qui_host_pad_code_axis(e->caxis.axis, e->caxis.value);
        if (!code) return;
        // On psx the stick axes 0..3 may bind only to targets 16..23, the stick directions; the
        // trigger axes 4 and 5 pass this test.
        if (psx && e->caxis.axis <= 3 && (c.target < 16 || c.target > 23)) return;
        store_pad(m, 2, e->caxis.axis, e->caxis.value > 0 ? 1 : -1, code);
        qui_capture_advance(m);
    }
}

void keyboard(QuiModel* m, const SDL_Event* e) {
    QuiCapture& c = m->capture;
    if (e->type == SDL_MOUSEBUTTONDOWN) {
        const int b = e->button.button;
        // Mouse buttons need a profile with two binding slots and are never taken for shortcut
        // rows. They are stored above the scancodes as 512 plus the button, so the right button
        // (3) becomes 515.
        if (b < 1 || b > 5 || key_slots(m) < 2 || !c.mouse_allowed || c.shortcut_row) return;
        qui_key_bind_set(m, player_index(m) + 1, c.target, c.slot, 512 + b);
        qui_capture_advance(m);
        return;
    }
    if (e->type != SDL_KEYDOWN) return;
    // Without this, a key held down would fill the following buttons of a map-all run.
    if (e->key.repeat && c.map_all) return;
    // Player keys are stored as scancodes, that is by physical position; hotkeys below use the
    // layout's keycode instead.
    store_key(m, e->key.keysym.scancode);
    qui_capture_advance(m);
}

bool modifier_only(SDL_Keycode k) {
    switch (k) {
    case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LSHIFT: case SDLK_RSHIFT:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: return true;
    default: return false;
    }
}

}  // namespace

int qui_host_pad_code_button(unsigned held_mask, int button) {
    int n = 0;
    // Each pass clears the lowest set bit, so n ends as the number of held buttons.
    for (unsigned v = held_mask; v; v &= v - 1) n++;
    // Button 3 alone gives 4; buttons 0 and 4 together give mask 17 and so code 1017.
    return n >= 2 ? 1000 + (int)held_mask : button + 1;
}

// Returns 0 while the axis is inside the threshold, which callers read as "no input yet". Axis 2
// at 25000 gives 105, at -25000 gives 104.
int qui_host_pad_code_axis(int axis, int value) {
    if (value > kAxisThreshold) return 100 + 2 * axis + 1;
    if (value < -kAxisThreshold) return 100 + 2 * axis;
    return 0;
}

void qui_host_bind_key_set(QuiModel* m, int code) {
    if (!m || !m->capture.active || m->capture.pad || !m->capture.shortcut_row) return;
    // The row must lie within both the host's row count and the block's array; otherwise the code
    // is dropped.
    int row = m->capture.target, count = m->desc.shortcut_count < QUI_MAX_SHORTCUTS ? m->desc.shortcut_count : QUI_MAX_SHORTCUTS;
    if (row >= 0 && row < count) m->block.shortcut_keys[row] = code;
}

void qui_host_bind_pad_set(QuiModel* m, int code) {
    if (!m || !m->capture.active || !m->capture.pad || !m->capture.shortcut_row) return;
    int row = m->capture.target, count = m->desc.shortcut_count < QUI_MAX_SHORTCUTS ? m->desc.shortcut_count : QUI_MAX_SHORTCUTS;
    if (row >= 0 && row < count) m->block.shortcut_pads[row] = code;
}

// Escape and Backspace are handled before the capture kinds, so neither can be bound as a key.
// Then camera goes before button capture, and button before hotkey. While a capture runs the
// result is true even for events no branch uses, which keeps them from the pages below.
bool qui_capture_event(QuiModel* m, const SDL_Event* e) {
    if (!m || !e || !qui_capture_running(m)) return false;
    QuiCapture& c = m->capture;
    if (e->type == SDL_KEYDOWN) {
        if (e->key.keysym.sym == SDLK_ESCAPE) {
            // Nothing is stored on Escape, but buttons already bound earlier in a map-all run keep
            // their new values.
            end_all(m);
            qui_auto_map_cancel();
            return true;
        }
        if (e->key.keysym.sym == SDLK_BACKSPACE) return backspace(m, e);
    }
    if (c.camera) {
        if (e->type == SDL_KEYDOWN) {
            qui_nes_camera_bind_set(m, c.camera_index, e->key.keysym.scancode);
            qui_capture_camera_end(m);
        }
    } else if (c.active && c.pad) {
        if (c.shortcut_row) shortcut_pad(m, e);
        else player_pad(m, e);
    } else if (c.active) {
        keyboard(m, e);
    } else if (c.hotkey && e->type == SDL_KEYDOWN && !modifier_only(e->key.keysym.sym)) {
        qui_hotkey_bind_set(m, c.hotkey_index, e->key.keysym.sym, SDL_GetModState());
        qui_capture_hotkey_end(m);
    }
    return true;
}

void qui_capture_pad_poll(QuiModel* m) {
    // Shortcut rows are left out because they neither wait for release nor have D-pad targets.
    if (!m || !m->capture.active || !m->capture.pad || m->capture.shortcut_row) return;
    QuiCapture& c = m->capture;
    const int pad = expected_pad(m);
    if (c.wait_release) {
        // Without an expected pad there is nothing to watch for release, so the wait ends at once.
        if (pad < 0 || qui_pad_is_idle(pad)) c.wait_release = false;
        return;
    }
    if (!profile_is(m, "psx") || c.target < 0 || c.target > 3 || pad < 0) return;
    const int b = kDpadUp + c.target;
    if (!(qui_pad_buttons_held(pad) & (1u << b))) return;
    // Target 1 (down) is button 12 and is stored with host code 13, the single-button form, even
    // if other buttons are held.
    store_pad(m, 1, b, 0, b + 1);
    qui_capture_advance(m);
}
