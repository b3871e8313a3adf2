// Bounded copy of a terminated text into a fixed char field: the one place
// that cuts a text to its field and terminates it.
#pragma once
#include <cstddef>

// Copies text (null reads as empty) into out, cut to capacity - 1 bytes and
// NUL-terminated; nothing happens when out is null or capacity is 0. The
// two may overlap.
void plat_copy_text(char* out, size_t capacity, const char* text);
