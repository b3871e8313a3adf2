// How long the launcher's page loop may wait for input before it draws the
// next frame: a frame every 16 ms while something moves or was just touched,
// and only every kQuiIdleWaitMs on a quiet offline page (so an idle launcher
// does not draw flat out), still often enough for slow animations and pad
// hot-plug.
#pragma once

struct QuiModel;

constexpr int kQuiBusyWaitMs = 16;
constexpr int kQuiIdleWaitMs = 100;
// Frames drawn at the full rate after the last input, for hover delays,
// tooltips and the frames Dear ImGui needs to settle.
constexpr int kQuiBusyFrames = 30;

struct QuiIdleState {
    int busy_frames = kQuiBusyFrames;
};

// After a frame: the wait before the next one. input: an event arrived for
// this frame. Call between NewFrame and the next NewFrame (reads ImGui state).
int qui_frame_wait_ms(QuiIdleState* s, const QuiModel* m, bool input);
