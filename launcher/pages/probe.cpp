// Item rectangles recorded for tests while probing is on.
#include "launcher/pages/probe.h"
#include "ui/imgui_compat.h"
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool g_on = false;
std::vector<QuiProbeRect> g_rects;

}  // namespace

void qui_probe_enable(bool on) {
    // Switching either way forgets the old rectangles.
    g_on = on;
    g_rects.clear();
}

bool qui_probe_enabled() { return g_on; }

void qui_probe(const char* id) {
    if (!g_on || !id || !ImGui::GetCurrentContext()) return;
    const int frame = ImGui::GetFrameCount();
    // All stored entries share one frame, so testing the last is enough. Clearing waits for the
    // first record of a new frame, which keeps the previous set readable until then.
    if (!g_rects.empty() && g_rects.back().frame != frame) g_rects.clear();
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    g_rects.push_back({id, a.x, a.y, b.x, b.y, frame});
}

const std::vector<QuiProbeRect>& qui_probe_rects() { return g_rects; }

// The pointer lasts until the next qui_probe or qui_probe_enable call changes the list.
const QuiProbeRect* qui_probe_find(const char* id) {
    for (const QuiProbeRect& r : g_rects)
        if (id && r.id == id) return &r;
    return nullptr;
}

bool qui_probe_write(const char* path) {
    if (!path || !*path) return false;
    const std::string tmp = std::string(path) + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f) return false;
    for (const QuiProbeRect& r : g_rects) fprintf(f, "%s %.1f %.1f %.1f %.1f\n", r.id.c_str(), r.x0, r.y0, r.x1, r.y1);
    // fclose flushes, so a late write error shows up here and stops the rename over the old file.
    const bool ok = fclose(f) == 0 && rename(tmp.c_str(), path) == 0;
    if (!ok) remove(tmp.c_str());
    return ok;
}
