// Launcher test helpers: whole files as text and a small BPS patch encoder
// (also used by bench/bench_launcher.cpp).
#pragma once
#include "launcher/digests.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

inline void put_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
inline void put_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}
inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// BPS numbers: 7 bits per byte, the high bit ends the number.
inline void bps_put_number(std::vector<uint8_t>& b, uint64_t v) {
    for (;;) {
        uint8_t x = v & 0x7f;
        v >>= 7;
        if (!v) {
            b.push_back(x | 0x80);
            return;
        }
        b.push_back(x);
        v--;
    }
}
// A relative copy offset: the low bit is the sign.
inline void bps_put_signed(std::vector<uint8_t>& b, int64_t rel) {
    bps_put_number(b, (uint64_t)(rel < 0 ? -rel : rel) << 1 | (rel < 0));
}
inline void put_le32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
// A whole patch around the action body: magic, sizes, metadata, body and the
// three footer CRC-32s. target_size overrides the size field when not ~0.
inline std::vector<uint8_t> bps_wrap(const std::vector<uint8_t>& src, const std::vector<uint8_t>& target,
                                     const std::vector<uint8_t>& body, const std::string& meta = "",
                                     uint64_t target_size = ~0ull) {
    std::vector<uint8_t> p = {'B', 'P', 'S', '1'};
    bps_put_number(p, src.size());
    bps_put_number(p, target_size == ~0ull ? target.size() : target_size);
    bps_put_number(p, meta.size());
    p.insert(p.end(), meta.begin(), meta.end());
    p.insert(p.end(), body.begin(), body.end());
    put_le32(p, qui_crc32(src.data(), src.size()));
    put_le32(p, qui_crc32(target.data(), target.size()));
    put_le32(p, qui_crc32(p.data(), p.size()));
    return p;
}

// A fresh launcher model with the console profile of this id.
inline std::unique_ptr<QuiModel> launcher_model(const char* id = "nes") {
    auto m = std::make_unique<QuiModel>();
    m->profile = qui_console_profile_by_id(id);
    return m;
}
