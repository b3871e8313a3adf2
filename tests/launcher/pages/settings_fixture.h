// Headless frames of one settings-page body for the settings tests: a model
// built from a test descriptor, the body drawn in a window of a chosen
// width, the text the frame drew (Dear ImGui's text log), the rectangles
// qui_probe recorded, clicks and hovers on probed items.
#pragma once
#include "launcher/model.h"
#include "launcher/pages/probe.h"
#include "support/launcher_descs.h"
#include "support/launcher_frames.h"
#include "support/temp_folder.h"
#include "ui/imgui_compat.h"
#include <cstring>
#include <functional>
#include <memory>
#include <string>

struct SettingsBody {
    TempFolder dir{"pages_settings"};
    std::unique_ptr<LauncherDesc> desc;
    std::unique_ptr<QuiModel> m;
    LauncherFrames f;
    std::function<void(QuiModel*, const QuiTheme*)> body;
    float window_width;
    std::string text;  // drawn in the last frame
    ImVec2 end_cursor;  // screen cursor after the body

    // console: a platform_desc name, or "nes" for the cartridge descriptor
    // of a real visit. adjust may change the descriptor before the model is
    // built from it.
    SettingsBody(const char* console, std::function<void(QuiModel*, const QuiTheme*)> b, float width = 1100,
                 const std::function<void(QuiHostDesc&)>& adjust = nullptr)
        : f(2000, 1400), body(std::move(b)), window_width(width) {
        desc = std::string(console) == "nes" ? nes_cartridge_desc(dir.path()) : platform_desc(console, dir.path());
        if (adjust) adjust(desc->desc);
        m = model_for(desc->desc);
        // As the window's visit marks it.
        const char* name = desc->desc.console_name;
        m->snes = name && strcmp(name, "SUPER NINTENDO") == 0;
        ImGuiIO& io = ImGui::GetIO();
        io.ClipboardUserData = this;
        io.SetClipboardTextFn = [](void* self, const char* t) { static_cast<SettingsBody*>(self)->text += t; };
    }
    ~SettingsBody() { ImGui::GetIO().SetClipboardTextFn = nullptr; }

    LauncherFrames::Draw draw = [this] {
        text.clear();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(window_width, f.height()));
        ImGui::Begin("##settings_test", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::LogToClipboard();
        body(m.get(), f.theme());
        end_cursor = ImGui::GetCursorScreenPos();
        ImGui::LogToClipboard();
        ImGui::End();
    };
    // Frames enough for the grown children to settle.
    void settle() { f.frames(6, draw); }
    void frame() { f.frame(draw); }
    const QuiProbeRect* probe(const char* id) const { return f.probe(id); }
    bool click(const char* id) { return f.click_probe(id, draw); }
    // Rests the mouse on the probed item past the hover delay.
    bool hover(const char* id) {
        const QuiProbeRect* r = f.probe(id);
        if (!r) return false;
        f.mouse_move((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2);
        f.wait_ms(600, draw);
        return true;
    }
    bool shows(const std::string& s) const { return text.find(s) != std::string::npos; }
    // The content width of the body's window.
    float content_width() const { return window_width - 2 * ImGui::GetStyle().WindowPadding.x; }
};
