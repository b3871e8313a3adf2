// Capture starters and ends of the binding pages: they arm the model's
// capture state, which the capture event filter completes or cancels.
#pragma once

struct QuiModel;
union SDL_Event;

// Keyboard capture of button i of the current player; returns the count.
int qui_capture_key_begin(QuiModel* m, int i);
// Capture of hotkey i (0..17).
void qui_capture_hotkey_begin(QuiModel* m, int i);
void qui_capture_end(QuiModel* m);
void qui_capture_camera_end(QuiModel* m);
void qui_capture_hotkey_end(QuiModel* m);
// Buttons of the console profile, at most 24; 12 without a profile.
int qui_capture_button_count(const QuiModel* m);

// Offered every event first; true when it is consumed.
bool qui_capture_event(QuiModel* m, const SDL_Event* e);
