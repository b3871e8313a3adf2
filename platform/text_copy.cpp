// Bounded copy of a terminated text into a fixed char field.
#include "platform/text_copy.h"
#include <cstring>

void plat_copy_text(char* out, size_t capacity, const char* text) {
    if (!out || !capacity) return;
    if (!text) text = "";
    size_t n = strnlen(text, capacity - 1);
    memmove(out, text, n);
    out[n] = 0;
}
