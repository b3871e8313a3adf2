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

// Events for Dear ImGui 1.86, which has no input queue and reads each key's
// state once a frame: a key changes state at most once a frame for the UI,
// and the modifiers stay those of the frame's key press. A key's second
// change in a frame, a modifier change after a key press, and every event
// after them wait in order for the next frames, so a key tapped in frames
// running reads as taps, a Shift let go right after its Tab still reads as
// Shift+Tab, and text or clicks after the taps still come after them.
void qui_input_frame_begin();
// True when the event was held back (it reaches the UI in a later frame).
bool qui_input_defer(const SDL_Event* e);
// Hands the held-back events to the UI, in their order, before anything of
// this frame, as far as the once-a-frame rule lets them through.
void qui_input_release_deferred(void (*to_ui)(const SDL_Event* e));
// Hands one event to Dear ImGui's SDL backend. A key event's modifiers are
// the event's own, not SDL's state after the whole burst was read: a fast
// Shift+Tab, whose Shift is already up when the Tab is handed over, still
// reads as Shift+Tab.
void qui_ui_event(const SDL_Event* e);

// Gamepad presses of this frame (cleared by qui_input_frame_begin): the
// loop notes each controller button-down it does not hand to a capture.
void qui_pad_press_note(const SDL_Event* e);
// True when an SDL game controller button (Start, the right face button,
// ...) was pressed in this frame.
bool qui_pad_pressed_this_frame(int button);
