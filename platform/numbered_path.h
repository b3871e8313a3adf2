// Numbered file names of screenshot series: one path per frame.
#pragma once
#include <cstddef>

// "<path without extension>_<frame, 5 digits at least><extension or .png>".
int cyc_numbered_path(char* out, size_t capacity, const char* path, long frame);
// The same in a buffer of its own size (malloc'ed; the caller frees), or null.
char* cyc_numbered_path_new(const char* path, long frame);
