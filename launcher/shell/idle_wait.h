// How the launcher's page loop idles: how long it may wait for input before
// it builds the next frame, and whether a built frame is presented.
// After input (and while something is held, a popup is open or a script
// runs) a frame is built every 16 ms; on a quiet page the wait grows: pages
// that pump the network (lobby list, room, sign-in) wake every
// kQuiNetWaitMs to pump it, offline pages every kQuiIdleWaitMs for slow
// clocks, jobs and pad hot-plug. A built frame is drawn and presented only
// when input arrived or what it shows differs from the last one presented,
// and always for a few frames after the window itself changed (shown,
// exposed, resized, moved, focus) or was created: the window system may
// lose or misplace what was presented then, while the frame draws the same.
#pragma once
#include <cstdint>

struct ImDrawData;
union SDL_Event;
struct QuiModel;

constexpr int kQuiBusyWaitMs = 16;
constexpr int kQuiNetWaitMs = 50;
constexpr int kQuiIdleWaitMs = 250;
// Frames built at the full rate after the last input, for hover delays,
// tooltips and the frames Dear ImGui needs to settle.
constexpr int kQuiBusyFrames = 30;
// Frames presented whatever they show after a window event or the window's
// creation (the window system settles over a few of them).
constexpr int kQuiWindowFrames = 10;

struct QuiIdleState {
    int busy_frames = kQuiBusyFrames;
    int window_frames = kQuiWindowFrames;  // a new state is a new window
    uint64_t shown = 0;  // digest of the frame presented last (0: none yet)
};

// The window was shown, exposed, resized, moved, focused or re-created:
// the next kQuiWindowFrames frames are presented.
void qui_frame_window_changed(QuiIdleState* s);
// True for the SDL events that change the window (see above).
bool qui_event_changes_window(const SDL_Event* e);

// After a frame: the wait before the next one. input: an event arrived for
// this frame. Call between NewFrame and the next NewFrame (reads ImGui state).
int qui_frame_wait_ms(QuiIdleState* s, const QuiModel* m, bool input);
// After Render: true when the frame is to be drawn and presented (input
// arrived, the window changed lately, or its draw data differs from the
// frame presented last).
bool qui_frame_shows_change(QuiIdleState* s, const ImDrawData* frame, bool input);
// A digest of everything a frame draws: geometry, colours, textures, clips.
uint64_t qui_frame_digest(const ImDrawData* frame);
