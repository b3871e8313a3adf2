// Numbered screenshot paths.
#include "platform/numbered_path.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Puts a frame number between the stem and the extension of a path: "out/a.bmp" with frame 7
// becomes "out/a_00007.bmp".
int cyc_numbered_path(char* out, size_t capacity, const char* path, long frame) {
    const char* a = strrchr(path, '/');
    const char* b = strrchr(path, '\\');
    const char* sep = a > b ? a : b;
    const char* base = sep ? sep + 1 : path;
    // Searched after the last separator only, so "run.v2/a" keeps its folder and becomes
    // "run.v2/a_00007.png".
    const char* dot = strrchr(base, '.');
    int stem = dot ? (int)(dot - path) : (int)strlen(path);
    return snprintf(out, capacity, "%.*s_%05ld%s", stem, path, frame, dot ? dot : ".png");
}

char* cyc_numbered_path_new(const char* path, long frame) {
    // With no buffer, snprintf only measures.
    int n = cyc_numbered_path(nullptr, 0, path, frame);
    char* out = n >= 0 ? (char*)malloc((size_t)n + 1) : nullptr;
    if (out) cyc_numbered_path(out, (size_t)n + 1, path, frame);
    return out;
}
