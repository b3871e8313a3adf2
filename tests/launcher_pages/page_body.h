// A page body drawn alone for the page tests: a full-size window around
// the body with Dear ImGui's text log kept, hovering and clicking probed
// items, and the colours drawn inside a probed rectangle.
#pragma once
#include "launcher/pages/probe.h"
#include "support/launcher_frames.h"
#include "ui/imgui_compat.h"
#include <functional>
#include <set>
#include <string>
#include <utility>

// Draws body in a full-size window and keeps the text it drew. Every
// top-level window's end stops Dear ImGui's log, so the log goes to the
// clipboard hook (called at each stop) and is restarted after the body.
struct Body {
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
    explicit Body(std::function<void()> b) : body(std::move(b)) {
        ImGuiIO& io = ImGui::GetIO();
        io.ClipboardUserData = this;
        io.SetClipboardTextFn = [](void* self, const char* t) { static_cast<Body*>(self)->text += t; };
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
    bool click(const char* id) { return f.click_probe(id, draw); }
    bool shows(const std::string& s) const { return text.find(s) != std::string::npos; }
    // Colours of the vertices inside the rectangle probed under id. With
    // own_only its right and bottom edges, where the next item may start
    // drawing, are left out.
    std::set<ImU32> colours(const char* id, bool own_only = false) const {
        std::set<ImU32> out;
        const QuiProbeRect* r = f.probe(id);
        if (!r) return out;
        auto inside = [&](const ImVec2& p) {
            if (p.x < r->x0 || p.y < r->y0) return false;
            return own_only ? p.x < r->x1 && p.y < r->y1 : p.x <= r->x1 && p.y <= r->y1;
        };
        ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; data && l < data->CmdListsCount; l++)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (inside(v.pos)) out.insert(v.col);
        return out;
    }
};

inline ImU32 packed(const float c[4]) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], c[3])); }
