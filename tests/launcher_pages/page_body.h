// A page body drawn in a full-size window of headless launcher frames,
// with the text it drew (Dear ImGui's text log), the rectangles it probed
// and the colours of the vertices inside them.
#pragma once
#include "launcher/pages/probe.h"
#include "support/launcher_frames.h"
#include "ui/imgui_compat.h"
#include <functional>
#include <set>
#include <string>

// Draws body in a full-size window and keeps the text it drew. Every
// top-level window's end stops Dear ImGui's log, so the log goes to the
// clipboard hook (called at each stop) and is restarted after the body.
struct PageBody {
    LauncherFrames f;
    std::function<void()> body;
    std::string text;
    LauncherFrames::Draw draw = [this] {
        text.clear();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(f.width(), f.height()));
        ImGui::Begin("##body_test", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::LogToClipboard();
        body();
        ImGui::LogToClipboard();
        ImGui::End();
    };
    explicit PageBody(std::function<void()> b, float width = 1280, float height = 720)
        : f(width, height), body(std::move(b)) {
        ImGuiIO& io = ImGui::GetIO();
        io.ClipboardUserData = this;
        io.SetClipboardTextFn = [](void* self, const char* t) { static_cast<PageBody*>(self)->text += t; };
    }
    void frame() { f.frame(draw); }
    // Rests the mouse on the item probed under id for two frames.
    bool hover(const char* id) {
        const QuiProbeRect* r = f.probe(id);
        if (!r) return false;
        f.mouse_move((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2);
        frame();
        frame();
        return true;
    }
    bool shows(const std::string& s) const { return text.find(s) != std::string::npos; }
    // Colours of the vertices inside the rectangle probed under id.
    std::set<ImU32> colours(const char* id) const {
        std::set<ImU32> out;
        const QuiProbeRect* r = f.probe(id);
        if (!r) return out;
        ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; data && l < data->CmdListsCount; l++)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.pos.x >= r->x0 && v.pos.x <= r->x1 && v.pos.y >= r->y0 && v.pos.y <= r->y1) out.insert(v.col);
        return out;
    }
};

inline ImU32 packed(const float c[4]) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], c[3])); }
