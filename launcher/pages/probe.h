// Item rectangles for tests: after a widget, qui_probe(id) records the last
// item's screen rectangle while probing is on. Probing is off unless a test
// or the probe program turns it on, so the program pays one flag test.
#pragma once
#include <string>
#include <vector>

struct QuiProbeRect {
    std::string id;
    float x0, y0, x1, y1;
    int frame;  // the UI frame that recorded it
};

void qui_probe_enable(bool on);
bool qui_probe_enabled();
// Records the last item's rectangle under id (nothing while off).
void qui_probe(const char* id);
// The rectangles of the latest frame that recorded any, in call order.
const std::vector<QuiProbeRect>& qui_probe_rects();
// The first rectangle of that frame recorded under id; null when none.
const QuiProbeRect* qui_probe_find(const char* id);
// Writes those rectangles to path, one "id x0 y0 x1 y1" line each; the file
// is replaced whole (a reader never sees half of it). False when not written.
bool qui_probe_write(const char* path);
