// Where PLAY (or another item) sits in the launcher window a visit opens:
// the centre of the rectangle the window probe writes (PROBE_OUT), measured
// once per test program on SDL's dummy driver with the usable bounds the window tests
// use, and handed out as a ZEP_SCRIPT click command. The target defines
// LAUNCHER_PROBE.
#pragma once
#include "support/temp_folder.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#ifndef LAUNCHER_PROBE
#error "LAUNCHER_PROBE names the window probe program"
#endif

// "click:x,y" at the centre of the probe rectangle `id` of a visit's first
// frames; "" when the probe did not report it.
inline std::string launcher_probe_click(const std::string& id) {
    static const std::string probes = [] {
        TempFolder dir("play_point");
        const std::string cmd = "cd '" + dir.path() +
                                "' && env -u ZEP_SMOKE_FRAMES SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ZEP_FORCE_USABLE_BOUNDS=2600x2000 "
                                "PROBE_OUT=probes.txt ZEP_SCRIPT='wait:2;quit' '" LAUNCHER_PROBE
                                "' > out.txt 2> err.txt";
        if (system(cmd.c_str()) != 0) return std::string();
        std::ifstream in(dir.file("probes.txt"));
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }();
    std::istringstream lines(probes);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream row(line);
        std::string name;
        float x0, y0, x1, y1;
        if (row >> name >> x0 >> y0 >> x1 >> y1 && name == id) {
            char text[64];
            snprintf(text, sizeof text, "click:%d,%d", (int)((x0 + x1) / 2), (int)((y0 + y1) / 2));
            return std::string(text);
        }
    }
    return std::string();
}

// "click:x,y" at PLAY's centre.
inline std::string launcher_play_click() { return launcher_probe_click("##play"); }
