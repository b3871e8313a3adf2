// Item rectangles recorded for tests while probing is on.
#include "launcher/pages/probe.h"
#include "ui/imgui_compat.h"
#include <cstring>

namespace {

bool g_on = false;
std::vector<QuiProbeRect> g_rects;

}  // namespace

void qui_probe_enable(bool on) {
    g_on = on;
    g_rects.clear();
}

bool qui_probe_enabled() { return g_on; }

void qui_probe(const char* id) {
    if (!g_on || !id || !ImGui::GetCurrentContext()) return;
    const int frame = ImGui::GetFrameCount();
    if (!g_rects.empty() && g_rects.back().frame != frame) g_rects.clear();
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    g_rects.push_back({id, a.x, a.y, b.x, b.y, frame});
}

const std::vector<QuiProbeRect>& qui_probe_rects() { return g_rects; }

const QuiProbeRect* qui_probe_find(const char* id) {
    for (const QuiProbeRect& r : g_rects)
        if (id && r.id == id) return &r;
    return nullptr;
}
