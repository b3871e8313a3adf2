// Capture starters and ends of the binding pages: they arm the model's
// capture state, which the capture event filter completes or cancels; and
// the filter itself with the stores of the host-shortcut rows.
#pragma once

struct QuiModel;
union SDL_Event;

// Keyboard capture of button i of the current player; returns the count.
int qui_capture_key_begin(QuiModel* m, int i);
// Keyboard capture into slot 0 or the alternate slot 1: 1 when the
// alternate slot was armed, else 0 (the count when i is out of range).
int qui_capture_key_slot_begin(QuiModel* m, int i, int slot);
// Gamepad capture of button i; returns the count.
int qui_capture_pad_begin(QuiModel* m, int i);
// Key (pad 0) or pad (pad 1) capture of a host-shortcut row.
void qui_capture_shortcut_begin(QuiModel* m, int row, int pad);
// Capture of camera key i (0..11) and hotkey i (0..17).
void qui_capture_camera_begin(QuiModel* m, int i);
void qui_capture_hotkey_begin(QuiModel* m, int i);
// "Map All Bindings" (PlayStation profile): start at button 0; each next
// call moves along the map-all order, the 24th ends the run.
void qui_capture_map_all_begin(QuiModel* m);
void qui_capture_map_all_next(QuiModel* m);
// Next button of a map-all run, or the end of the capture.
void qui_capture_advance(QuiModel* m);
void qui_capture_end(QuiModel* m);
void qui_capture_camera_end(QuiModel* m);
void qui_capture_hotkey_end(QuiModel* m);
// Buttons of the console profile, at most 24; 12 without a profile.
int qui_capture_button_count(const QuiModel* m);
// Any button, camera or hotkey capture running.
bool qui_capture_running(const QuiModel* m);

// Offered every event first; true when it is consumed.
bool qui_capture_event(QuiModel* m, const SDL_Event* e);
// Pad captures completed outside events (page loop, once per frame): the
// release wait ends when the pad is idle; a psx direction capture completes
// on the matching D-pad button held.
void qui_capture_pad_poll(QuiModel* m);
// Store a key or pad code of the running capture into its host-shortcut row.
void qui_host_bind_key_set(QuiModel* m, int code);
void qui_host_bind_pad_set(QuiModel* m, int code);
// Pad code of the window host: button b as b + 1, axis a as 100 + 2a (+1
// when positive), two or more held buttons as 1000 + their mask.
int qui_host_pad_code_button(unsigned held_mask, int button);
int qui_host_pad_code_axis(int axis, int value);
