// PNG writer of screenshots and test pictures: RGB, 8 bits, stored DEFLATE
// blocks, replacing the target file atomically.
#pragma once
#include <cstdint>

// RGB PNG from 0x00RRGGBB pixels (top byte ignored), rows packed.
bool cyc_png_write(const char* path, const uint32_t* pixels, int width, int height);
