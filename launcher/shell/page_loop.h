// The launcher's frame loop: Dear ImGui on the shell's window, pictures and
// fonts, then one frame per pass (events, fonts, gamepads, pages, render,
// automation, present) until the model asks for an action or the window
// closes.
#pragma once

struct QuiPlatform;
struct QuiModel;
struct QuiTheme;
union SDL_Event;

// Returns the action: 1 play, 2 quit, 3 restart.
int backend_run(QuiPlatform* p, QuiModel* m, const QuiTheme* theme);
// The gamepad list of the running loop.
int qui_pad_list(const struct QuiPadInfo** list);

// Events for Dear ImGui 1.86, which has no input queue: a key-up whose
// key-down came in the same frame is held back to the next frame.
void qui_input_frame_begin();
// True when the event was held back (it reaches the UI next frame).
bool qui_input_defer(const SDL_Event* e);
// Pushes the held-back events into SDL's queue again.
void qui_input_release_deferred();

// Gamepad presses of this frame (cleared by qui_input_frame_begin): the
// loop notes each controller button-down it does not hand to a capture.
void qui_pad_press_note(const SDL_Event* e);
// True when an SDL game controller button (Start, the right face button,
// ...) was pressed in this frame.
bool qui_pad_pressed_this_frame(int button);
