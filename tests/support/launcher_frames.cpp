/*
 * Runs Dear ImGui launcher frames without showing them anywhere. The constructor makes a context
 * over one shared font atlas, turns probing on and registers its own theme copy with the pages;
 * the destructor takes these back but keeps the atlas. The input setters only write into the
 * context's IO, and frame() makes that input count by advancing the clock and running NewFrame,
 * the draw callback and Render. Clicks, key taps and waits are built on frame(), and probe() reads
 * what the latest frame recorded.
 */
#include "support/launcher_frames.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/ui_clock.h"
#include "launcher/pages/widgets.h"
#include "launcher/shell/emoji.h"
#include "launcher/shell/fonts.h"
#include "ui/imgui_compat.h"
#include <SDL2/SDL.h>
#include <string>

#ifndef CYC_BINARY_DIR
#error "CYC_BINARY_DIR names the build folder that holds assets/fonts"
#endif

namespace {

// One atlas for every context; rebuilt when the font size changes or emoji
// glyphs wait to be added.
ImFontAtlas* g_atlas = nullptr;
// Font size of the last atlas build; the initial 0 matches no usable size, so the first launcher
// builds the fonts.
float g_atlas_size = 0;

void fonts_ensure(const QuiTheme* theme) {
    ImGuiIO& io = ImGui::GetIO();
    if (g_atlas_size == theme->metrics[QUI_MET_FONT_SIZE] && !qui_emoji_rebuild_requested()) {
        // The atlas already fits, but a new context does not know it yet: default font, scale and
        // style belong to the context and are set again.
        io.FontDefault = g_atlas->Fonts.empty() ? nullptr : g_atlas->Fonts[0];
        io.FontGlobalScale = 1.0f;
        qui_theme_style_apply(theme, &ImGui::GetStyle());
        return;
    }
    const std::string dir = std::string(CYC_BINARY_DIR) + "/assets/fonts/";
    qui_fonts_build(theme, 1.0f, (dir + "LatoLatin-Regular.ttf").c_str(), (dir + "NotoSansJP-Subset.ttf").c_str(),
                    (dir + "NotoSansSymbols2-Regular.ttf").c_str(), "");
    g_atlas_size = theme->metrics[QUI_MET_FONT_SIZE];
}

// The SDL backend's key map: ImGui keys by SDL scancode.
void key_map(ImGuiIO& io) {
    // ImGui looks keys up in KeysDown through this map, and key() fills KeysDown by scancode, so
    // both sides have to use SDL scancodes.
    const int map[][2] = {
        {ImGuiKey_Tab, SDL_SCANCODE_TAB},         {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
        {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
        {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},   {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
        {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
        {ImGuiKey_End, SDL_SCANCODE_END},          {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
        {ImGuiKey_Delete, SDL_SCANCODE_DELETE},    {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
        {ImGuiKey_Space, SDL_SCANCODE_SPACE},      {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
        {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},    {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
        {ImGuiKey_A, SDL_SCANCODE_A},              {ImGuiKey_C, SDL_SCANCODE_C},
        {ImGuiKey_V, SDL_SCANCODE_V},              {ImGuiKey_X, SDL_SCANCODE_X},
        {ImGuiKey_Y, SDL_SCANCODE_Y},              {ImGuiKey_Z, SDL_SCANCODE_Z},
    };
    for (const auto& k : map) io.KeyMap[k[0]] = k[1];
}

}  // namespace

LauncherFrames::LauncherFrames(float width, float height, const QuiTheme* theme, const char* console_id,
                               int64_t start_ms)
    : width_(width), height_(height), clock_ms_(start_ms) {
    if (theme) theme_ = *theme;
    else qui_theme_for(&theme_, console_id);
    if (!g_atlas) g_atlas = new ImFontAtlas();
    // ImGui frees only an atlas that a context created for itself, so the one passed in here
    // survives DestroyContext and serves the next launcher.
    ctx_ = ImGui::CreateContext(g_atlas);
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // ImGui takes -FLT_MAX as "no mouse", so nothing is hovered before the first mouse_move().
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    key_map(io);
    fonts_ensure(&theme_);
    qui_probe_enable(true);
    qui_ui_clock_set_for_tests(clock_ms_);
    qui_pages_theme_set(&theme_);
}

LauncherFrames::~LauncherFrames() {
    qui_probe_enable(false);
    qui_ui_clock_set_for_tests(-1);
    // The registered pointer leads into this object and must not outlast it; a theme set by
    // someone else in the meantime stays.
    if (qui_pages_theme() == &theme_) qui_pages_theme_set(nullptr);
    ImGui::DestroyContext(ctx_);
}

void LauncherFrames::frame(const Draw& draw) {
    ImGui::SetCurrentContext(ctx_);
    // Has to happen before NewFrame, which locks the atlas until the frame ends.
    if (qui_emoji_rebuild_requested()) fonts_ensure(&theme_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width_, height_);
    io.DisplayFramebufferScale = ImVec2(1, 1);
    io.DeltaTime = (float)step_ms_ / 1000.0f;
    // The clock moves before drawing: with the defaults the first draw sees 100016, and DeltaTime
    // is 0.016.
    clock_ms_ += step_ms_;
    qui_ui_clock_set_for_tests(clock_ms_);
    ImGui::NewFrame();
    if (draw) draw();
    ImGui::Render();
}

void LauncherFrames::frames(int count, const Draw& draw) {
    for (int i = 0; i < count; i++) frame(draw);
}

// The returned callback holds bare pointers to the model and to theme_, so both must outlive it.
LauncherFrames::Draw LauncherFrames::window(QuiModel* m) const {
    const QuiTheme* t = &theme_;
    float w = width_, h = height_;
    return [m, t, w, h] { qui_launcher_draw(m, t, w, h); };
}

void LauncherFrames::mouse_move(float x, float y) {
    ImGui::SetCurrentContext(ctx_);
    ImGui::GetIO().MousePos = ImVec2(x, y);
}

void LauncherFrames::mouse_button(int button, bool down) {
    ImGui::SetCurrentContext(ctx_);
    if (button >= 0 && button < 5) ImGui::GetIO().MouseDown[button] = down;
}

void LauncherFrames::key(int scancode, bool down) {
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    if (scancode < 0 || scancode >= (int)IM_ARRAYSIZE(io.KeysDown)) return;
    io.KeysDown[scancode] = down;
    // Modifiers are recomputed from both sides, so releasing left Ctrl while right Ctrl is down
    // keeps KeyCtrl set.
    io.KeyCtrl = io.KeysDown[SDL_SCANCODE_LCTRL] || io.KeysDown[SDL_SCANCODE_RCTRL];
    io.KeyShift = io.KeysDown[SDL_SCANCODE_LSHIFT] || io.KeysDown[SDL_SCANCODE_RSHIFT];
    io.KeyAlt = io.KeysDown[SDL_SCANCODE_LALT] || io.KeysDown[SDL_SCANCODE_RALT];
}

void LauncherFrames::text(const char* utf8) {
    ImGui::SetCurrentContext(ctx_);
    ImGui::GetIO().AddInputCharactersUTF8(utf8);
}

void LauncherFrames::click(float x, float y, const Draw& draw) {
    mouse_move(x, y);
    frame(draw);
    mouse_button(0, true);
    frame(draw);
    mouse_button(0, false);
    frame(draw);
}

bool LauncherFrames::click_probe(const char* id, const Draw& draw) {
    const QuiProbeRect* r = probe(id);
    if (!r) return false;
    // The centre is worked out before click() runs its frames, which may record the rectangle
    // anew.
    click((r->x0 + r->x1) * 0.5f, (r->y0 + r->y1) * 0.5f, draw);
    return true;
}

void LauncherFrames::key_tap(int scancode, const Draw& draw) {
    key(scancode, true);
    frame(draw);
    key(scancode, false);
    frame(draw);
}

void LauncherFrames::wait_ms(int64_t ms, const Draw& draw) {
    // Whole frames only, so the wait can overshoot: 100 ms at a 16 ms step takes 7 frames and 112
    // ms.
    const int64_t until = clock_ms_ + ms;
    while (clock_ms_ < until) frame(draw);
}

void LauncherFrames::set_clock_ms(int64_t ms) {
    clock_ms_ = ms;
    qui_ui_clock_set_for_tests(ms);
}

const QuiProbeRect* LauncherFrames::probe(const char* id) const {
    ImGui::SetCurrentContext(ctx_);
    const QuiProbeRect* r = qui_probe_find(id);
    // The frame count changes only in NewFrame, so between frames it still names the last one, and
    // older records are turned down.
    return r && r->frame == ImGui::GetFrameCount() ? r : nullptr;
}
