// Headless launcher frames for the page tests and the page bench: a Dear
// ImGui context with the launcher's fonts (the build's assets/fonts) and a
// theme, frames at a logical size, injected mouse, keys and text, the UI
// clock stepped with the frames, and the rectangles qui_probe recorded.
// One LauncherFrames lives at a time (they share one font atlas).
#pragma once
#include <cstdint>
#include <functional>
#include "launcher/shell/theme.h"

struct ImGuiContext;
struct QuiModel;
struct QuiProbeRect;

class LauncherFrames {
public:
    using Draw = std::function<void()>;

    // Theme: a copy of the given one, else the theme of console_id (null:
    // the default); it becomes the pages' theme for widgets drawn outside
    // the launcher window. Probing is on and the UI clock reads start_ms.
    explicit LauncherFrames(float width = 1280, float height = 720, const QuiTheme* theme = nullptr,
                            const char* console_id = nullptr, int64_t start_ms = 100000);
    ~LauncherFrames();
    LauncherFrames(const LauncherFrames&) = delete;
    LauncherFrames& operator=(const LauncherFrames&) = delete;

    const QuiTheme* theme() const { return &theme_; }
    float width() const { return width_; }
    float height() const { return height_; }
    ImGuiContext* context() const { return ctx_; }

    // One frame: the clock and the UI's time advance by the step, the input
    // set so far applies, then draw runs between NewFrame and Render.
    void frame(const Draw& draw);
    void frames(int count, const Draw& draw);
    // Draws the whole launcher window for the model.
    Draw window(QuiModel* m) const;

    // Input for the next frames (it stays until changed).
    void mouse_move(float x, float y);
    void mouse_button(int button, bool down);
    // SDL scancodes; the Ctrl, Shift and Alt scancodes set the modifiers.
    void key(int scancode, bool down);
    void text(const char* utf8);

    // Frames that act: a click is a frame at the point, a frame pressed and
    // a frame released (the frame a button reports its click).
    void click(float x, float y, const Draw& draw);
    // Clicks the centre of the rectangle probed under id in the last frame;
    // false (and no frames) when the last frame did not probe it.
    bool click_probe(const char* id, const Draw& draw);
    void key_tap(int scancode, const Draw& draw);
    // Frames until ms of clock time have passed.
    void wait_ms(int64_t ms, const Draw& draw);

    int64_t clock_ms() const { return clock_ms_; }
    void set_clock_ms(int64_t ms);
    // Clock time per frame (default 16 ms).
    void set_step_ms(int64_t ms) { step_ms_ = ms > 0 ? ms : 1; }

    // The rectangle probed under id in the last frame; null when none.
    const QuiProbeRect* probe(const char* id) const;

private:
    ImGuiContext* ctx_ = nullptr;
    QuiTheme theme_;
    float width_, height_;
    int64_t clock_ms_;
    int64_t step_ms_ = 16;
};
