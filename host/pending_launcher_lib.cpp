// Helpers of the launcher library that the window host uses, until the
// launcher library itself is part of the build: the SHA-1 block step and the
// default theme.
#include "host/services.h"

static uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void qui_sha1_block(uint32_t state[5], const uint8_t block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; i++)
        w[i] = (uint32_t)block[i * 4] << 24 | (uint32_t)block[i * 4 + 1] << 16 | (uint32_t)block[i * 4 + 2] << 8 |
               (uint32_t)block[i * 4 + 3];
    for (int i = 16; i < 80; i++) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

void qui_theme_default(QuiTheme* out) {
    static const float palette[13][3] = {
        {18, 20, 24},    {24, 27, 32},    {30, 33, 39},  {44, 48, 56},    {38, 42, 50},  {52, 57, 66},   {62, 67, 77},
        {70, 120, 200},  {40, 90, 170},   {90, 150, 230}, {100, 170, 255}, {232, 234, 238}, {140, 146, 156},
    };
    for (int i = 0; i < 13; i++) {
        for (int c = 0; c < 3; c++) out->palette[i][c] = palette[i][c] / 255.0f;
        out->palette[i][3] = 1.0f;
    }
    out->item_spacing[0] = 10.0f;
    out->item_spacing[1] = 8.0f;
    out->frame_padding[0] = 12.0f;
    out->frame_padding[1] = 8.0f;
    out->window_padding[0] = 18.0f;
    out->window_padding[1] = 16.0f;
    out->frame_rounding = 6.0f;
    out->window_rounding = 10.0f;
    out->row_height = 52.0f;
}
