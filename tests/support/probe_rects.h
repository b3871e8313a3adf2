// The window probe's PROBE_OUT file for the tests that drive it: the item
// rectangles of its last frame by id, and the ZEP_SCRIPT click on the
// centre of one.
#pragma once
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

struct ProbeRect {
    float x0, y0, x1, y1;
};

// "id x0 y0 x1 y1" lines; an id may hold spaces. Empty when the file is missing.
inline std::map<std::string, ProbeRect> read_probe_rects(const std::string& path) {
    std::map<std::string, ProbeRect> out;
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::istringstream in(text.str());
    std::string line;
    while (std::getline(in, line)) {
        size_t cut = line.size();
        for (int i = 0; i < 4 && cut != std::string::npos; i++) cut = line.rfind(' ', cut - 1);
        if (cut == std::string::npos || cut == 0) continue;
        ProbeRect r;
        if (sscanf(line.c_str() + cut, "%f %f %f %f", &r.x0, &r.y0, &r.x1, &r.y1) == 4)
            out.emplace(line.substr(0, cut), r);
    }
    return out;
}

inline std::string probe_click_at(const ProbeRect& r) {
    return "click:" + std::to_string((int)((r.x0 + r.x1) / 2)) + "," + std::to_string((int)((r.y0 + r.y1) / 2));
}
