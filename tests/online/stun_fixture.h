// Test support: STUN success responses built attribute by attribute.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include "online/nat/stun.h"

// The value holds only the payload; stun_response derives the length and padding from it.
struct Attr {
    uint16_t type;
    std::vector<uint8_t> value;
};

// An address attribute: family, port and address as they travel (XOR
// applied when xor_mapped is set).
inline Attr address_attr(bool xor_mapped, uint32_t address, uint16_t port, uint8_t family = 1) {
    if (xor_mapped) {
        address ^= QNET_STUN_COOKIE;
        port ^= QNET_STUN_COOKIE >> 16;
    }
    // Always eight bytes with a four-byte address, whatever family is passed, so another family
    // changes only its own byte.
    return {static_cast<uint16_t>(xor_mapped ? 0x0020 : 0x0001),
            {0, family, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), static_cast<uint8_t>(address >> 24),
             static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)}};
}

inline std::vector<uint8_t> stun_response(const std::vector<Attr>& attrs, const uint8_t* tx, size_t extra = 0,
                              uint16_t type = 0x0101) {
    std::vector<uint8_t> d(20, 0);
    d[0] = type >> 8;
    d[1] = type & 0xFF;
    d[4] = 0x21, d[5] = 0x12, d[6] = 0xA4, d[7] = 0x42;
    // tx must point to at least 12 readable bytes.
    memcpy(d.data() + 8, tx, 12);
    for (const Attr& a : attrs) {
        d.push_back(a.type >> 8);
        d.push_back(a.type & 0xFF);
        d.push_back(static_cast<uint8_t>(a.value.size() >> 8));
        d.push_back(static_cast<uint8_t>(a.value.size()));
        // The length above excludes padding: a 5-byte value records 5, then gets three zeros. The
        // 20-byte header keeps this alignment valid.
        d.insert(d.end(), a.value.begin(), a.value.end());
        while (d.size() % 4) d.push_back(0);
    }
    // Counts attribute headers and padding but not the message header; one address attribute gives
    // 4 + 8 = 12.
    size_t body = d.size() - 20;
    d[2] = static_cast<uint8_t>(body >> 8);
    d[3] = static_cast<uint8_t>(body);
    // Added after the length is stored, so these zeros lie beyond the declared body.
    d.insert(d.end(), extra, 0);
    return d;
}
