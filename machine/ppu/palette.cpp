// RGB palette of the 512 picture entries (emphasis << 6 | colour), made by
// synthesising one colour cycle of the composite signal and decoding it.
#include "machine/ppu.h"
#include <cmath>

// Each entry is built from 12 samples of a square wave whose phase is the hue and whose two levels
// come from the brightness. Averaging them gives luma, correlating them with cosine and sine gives
// the two colour components, and a matrix turns these into opaque RGB.
uint32_t ppu_palette_rgb[512];

static uint32_t channel_byte(double x) {
    // Clamping is needed because the lowest level, 0.350, lies below black and scales to about
    // -0.12.
    if (x <= 0) return 0;
    if (x >= 1) return 255;
    return (uint32_t)(x * 255 + 0.5);
}

void ppu_palette_build() {
    static const double kLow[4] = {0.350, 0.518, 0.962, 1.550};
    static const double kHigh[4] = {1.094, 1.506, 1.962, 1.962};
    const double black = 0.518, white = 1.962, span = white - black, attenuation = 0.746;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 512; i++) {
        const int hue = i & 0xF, level = (i >> 4) & 3;
        double lo, hi;
        if (hue >= 14) {
            lo = hi = black;
        } else {
            hi = kHigh[level];
            lo = kLow[level];
            // Equal levels remove the colour: entry 0x20 samples 1.962 throughout and comes out
            // white.
            if (hue == 0) lo = hi;
            else if (hue == 13) hi = lo;
        }
        double y = 0, u = 0, v = 0;
        for (int j = 0; j < 12; j++) {
            double s = (hue + j) % 12 >= 6 ? lo : hi;
            // Overlapping emphasis windows still attenuate a sample only once.
            if (((i & 0x40) && j % 12 < 6) || ((i & 0x80) && (j + 4) % 12 < 6) ||
                ((i & 0x100) && (j + 8) % 12 < 6))
                s *= attenuation;
            const double x = (s - black) / span;
            const double a = (j - 0.5) * pi / 6;
            y += x;
            u += std::cos(a) * x;
            v += -std::sin(a) * x;
        }
        y /= 12;
        u /= 6;
        v /= 6;
        const double r = y + 1.14 * v, g = y - 0.395 * u - 0.581 * v, b = y + 2.032 * u;
        ppu_palette_rgb[i] = 0xFF000000u | channel_byte(r) << 16 | channel_byte(g) << 8 | channel_byte(b);
    }
}
