// WAV header of the audio capture: mono, signed 16-bit little-endian.
#include "host/files.h"
#include <cstring>

// Builds the 44-byte PCM header by hand in little-endian order from the sample count passed in,
// and writes it over the start of the file.
static void put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static void put16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void cyc_wav_header(FILE* f, int sample_rate, uint32_t samples) {
    uint8_t h[44];
    memcpy(h, "RIFF", 4);
    // Two bytes per sample: 100 samples give 200 data bytes and 236 here.
    put32(h + 4, 36 + 2 * samples);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, 1);
    put32(h + 24, (uint32_t)sample_rate);
    put32(h + 28, 2 * (uint32_t)sample_rate);
    put16(h + 32, 2);
    put16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    put32(h + 40, 2 * samples);
    fseek(f, 0, SEEK_SET);
    fwrite(h, 1, sizeof h, f);
    // Returns to the end, so that samples written later are appended.
    fseek(f, 0, SEEK_END);
}
