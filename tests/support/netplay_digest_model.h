// The four digests of a rollback state blob by their definition, one byte
// at a time: what the live walk and nes_netplay_blob_digests must give.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The definition, one byte at a time over a blob in the whole layout: master
// over the header, every section but "AOUT", the rest and the trailer;
// cpu_wram continues from the master after the header; ppu and apu_io_mods
// start afresh.
inline void model_digests(const std::vector<uint8_t>& b, uint32_t out[4]) {
    auto fold = [](uint32_t h, const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
        return h;
    };
    auto rd = [&](size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    };
    size_t end = b.size() - 16, pos = 32;
    uint32_t m = fold(0x811C9DC5u, b.data(), 32);
    uint32_t part[4] = {0, m, 0x811C9DC5u, 0x811C9DC5u};
    while (end - pos >= 8) {
        uint32_t length = rd(pos + 4);
        if (length > end - pos - 8) break;
        std::string tag(reinterpret_cast<const char*>(&b[pos]), 4);
        size_t whole = 8 + static_cast<size_t>(length);
        if (tag != "AOUT") {
            m = fold(m, &b[pos], whole);
            int p = tag == "CPU " || tag == "HW  " || tag == "CART" || tag == "TIME" || tag == "REGN" ? 1
                    : tag == "PPU " || tag == "CHRR" || tag.compare(0, 3, "PIC") == 0          ? 2
                                                                                                : 3;
            part[p] = fold(part[p], &b[pos], whole);
        }
        pos += whole;
    }
    m = fold(fold(m, &b[pos], end - pos), &b[end], 16);
    part[3] = fold(part[3], &b[end], 16);
    out[0] = m;
    out[1] = part[1];
    out[2] = part[2];
    out[3] = part[3];
}
