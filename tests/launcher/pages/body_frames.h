// A section body drawn alone in a full-size window of headless frames, with
// the text it drew (from Dear ImGui's text log) and the colours of the
// vertices inside a probed rectangle; and file requests served by the
// built-in browser.
#pragma once
#include "launcher/pages/pickers/picker.h"
#include "launcher/pages/probe.h"
#include "support/launcher_frames.h"
#include "support/temp_folder.h"
#include "ui/imgui_compat.h"
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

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
    explicit Body(std::function<void()> b, float width = 1280, float height = 720)
        : f(width, height), body(std::move(b)) {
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

// A theme colour packed as the draw lists hold it.
inline ImU32 packed(const float c[4]) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], c[3])); }

// While it lives no desktop file dialog can run (PATH holds an empty
// folder), so file requests open the built-in browser; the browser is
// closed at both ends.
struct BuiltinBrowserOnly {
    std::string old_path;
    BuiltinBrowserOnly() {
        const char* p = getenv("PATH");
        old_path = p ? p : "";
        setenv("PATH", fresh_temp_dir("no_dialog").c_str(), 1);
        qui_builtin_picker() = QuiBuiltinPicker{};
    }
    ~BuiltinBrowserOnly() {
        qui_builtin_picker() = QuiBuiltinPicker{};
        setenv("PATH", old_path.c_str(), 1);
    }
    // The browser is open for this request.
    static ::testing::AssertionResult serves(int kind, const char* title, const std::vector<std::string>& patterns,
                                             const char* description) {
        const QuiBuiltinPicker& st = qui_builtin_picker();
        if (!st.open) return ::testing::AssertionFailure() << "the browser is closed";
        if (st.kind != kind || std::string(st.title) != title || st.patterns != patterns ||
            st.filter_description != description)
            return ::testing::AssertionFailure() << "open as kind " << st.kind << " \"" << st.title << "\" ("
                                                 << st.patterns.size() << " patterns) \"" << st.filter_description
                                                 << "\"";
        return ::testing::AssertionSuccess();
    }
    // Confirms path in the open browser; false when it refuses.
    static bool choose(const std::string& path) {
        snprintf(qui_builtin_picker().name, QUI_PICKER_PATH, "%s", path.c_str());
        std::string chosen;
        if (!qui_picker_confirm(&chosen)) return false;
        qui_picker_finish(chosen.c_str());
        return true;
    }
};
