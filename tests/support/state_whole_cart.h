// A state image as builds before the lean cartridge record wrote it: the
// "CART" section always the whole CartState, the work RAM array in full.
// A lean record (head, the board's own work RAM, tail from has_wram) is
// widened by zeros; every other byte stays. Written apart from the engine's
// own reader so that tests hold the engine to the older layout.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "machine/cart.h"

// `trailer` bytes after "END " (the rollback blob's inputs) are kept as they are.
inline std::vector<uint8_t> state_image_whole_cart(const std::vector<uint8_t>& image, size_t trailer = 0) {
    auto rd32 = [&](size_t at) {
        return (uint32_t)image[at] | (uint32_t)image[at + 1] << 8 | (uint32_t)image[at + 2] << 16 |
               (uint32_t)image[at + 3] << 24;
    };
    const size_t whole = sizeof(CartState), tail = sizeof(CartState) - offsetof(CartState, has_wram);
    std::vector<uint8_t> out(image.begin(), image.begin() + 32);
    size_t pos = 32;
    const size_t end = image.size() - trailer;
    while (pos + 8 <= end) {
        const uint32_t length = rd32(pos + 4);
        const uint8_t* p = &image[pos + 8];
        if (memcmp(&image[pos], "CART", 4) == 0 && length < whole) {
            const uint8_t head[8] = {'C', 'A', 'R', 'T', (uint8_t)whole, (uint8_t)(whole >> 8),
                                     (uint8_t)(whole >> 16), (uint8_t)(whole >> 24)};
            out.insert(out.end(), head, head + 8);
            out.insert(out.end(), p, p + (length - tail));
            out.resize(out.size() + (whole - length), 0);
            out.insert(out.end(), p + (length - tail), p + length);
        } else {
            out.insert(out.end(), &image[pos], p + length);
        }
        pos += 8 + (size_t)length;
    }
    out.insert(out.end(), image.begin() + pos, image.end());
    return out;
}
