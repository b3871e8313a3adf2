// Background layer of the presentation layer and its state section.
#include "engine/present.h"
#include "engine/state.h"
#include "machine/ppu.h"
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Collects the background's colours as the PPU draws and saves them with the machine state.
// Enabling the layer points the PPU's link record at the array here and clears it;
// cyc_present_background_pixel then fills it, and cyc_present_background_rgba gives out no picture
// until the complete flag is set. The saved record holds a magic number, the pipeline and the
// entries, and is checked before anything is overwritten.
BackgroundLayer cyc_background;

static const uint32_t BACKGROUND_MAGIC = 0x31304742u;  // "BG01"
static const int LAYER_PIXELS = 256 * 240;

// The entries are stored little-endian, which is the layer's own layout on
// such hosts: one copy each way.
static const bool LAYER_AS_STORED = std::endian::native == std::endian::little;

static bool record_valid(const uint8_t* bytes, int length) {
    if (length != CYC_BACKGROUND_RECORD_SIZE) return false;
    uint32_t magic = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | (uint32_t)bytes[3] << 24;
    if (magic != BACKGROUND_MAGIC) return false;
    // The pipeline holds colour numbers, 0 to 63.
    for (int i = 0; i < 4; i++)
        if (bytes[4 + i] > 63) return false;
    // An entry above 511 has a high byte above 1.
    uint8_t high = 0;
    // High bytes sit at every second offset from 9 on; OR-ing them finds a bad entry with one test
    // after the loop.
    for (int i = 0; i < LAYER_PIXELS; i++) high |= bytes[9 + 2 * i] & 0xFE;
    return high == 0;
}

static void layer_store(uint8_t* out) {
    if (LAYER_AS_STORED) {
        memcpy(out, cyc_background.layer, sizeof cyc_background.layer);
        return;
    }
    for (int i = 0; i < LAYER_PIXELS; i++) {
        out[2 * i] = (uint8_t)cyc_background.layer[i];
        out[2 * i + 1] = (uint8_t)(cyc_background.layer[i] >> 8);
    }
}

static void layer_fetch(const uint8_t* in) {
    if (LAYER_AS_STORED) {
        memcpy(cyc_background.layer, in, sizeof cyc_background.layer);
        return;
    }
    for (int i = 0; i < LAYER_PIXELS; i++) cyc_background.layer[i] = (uint16_t)(in[2 * i] | in[2 * i + 1] << 8);
}

// Returns 0 with the layer off and -1 when the buffer is too small; otherwise 8 header bytes plus
// 61440 entries of 2 bytes give 122888.
static int background_save(uint8_t* buffer, int capacity) {
    if (!ppu_bg_layer.enabled) return 0;
    if (capacity < CYC_BACKGROUND_RECORD_SIZE) return -1;
    buffer[0] = 'B';
    buffer[1] = 'G';
    buffer[2] = '0';
    buffer[3] = '1';
    memcpy(buffer + 4, ppu_bg_layer.pipeline, 4);
    layer_store(buffer + 8);
    return CYC_BACKGROUND_RECORD_SIZE;
}

static bool background_check(const uint8_t* bytes, int length) {
    if (!ppu_bg_layer.enabled || !bytes || length == 0) return true;
    return record_valid(bytes, length);
}

static bool background_load(const uint8_t* bytes, int length) {
    if (!ppu_bg_layer.enabled) return true;
    if (!bytes || length == 0) {
        // A state without this section cannot supply the picture, so wait for a fresh frame.
        cyc_background.complete = false;
        return true;
    }
    // Validate first: a rejected record leaves the pipeline and layer as they were.
    if (!record_valid(bytes, length)) return false;
    memcpy(ppu_bg_layer.pipeline, bytes + 4, 4);
    layer_fetch(bytes + 8);
    cyc_background.complete = true;
    return true;
}

void cyc_present_background_register() {
    if (cyc_background.registered) return;
    if (!cyc_state_register_section("cyc.background", background_save, background_load) ||
        !cyc_state_section_set_check("cyc.background", background_check)) {
        fprintf(stderr, "[cyc presentation] cannot register background state\n");
        abort();
    }
    cyc_background.registered = true;
}

// Each call starts over, even when the layer is already on: pixels and pipeline are cleared and
// the picture counts as incomplete.
void cyc_present_background_enable(bool on) {
    if (on) cyc_present_background_register();
    ppu_bg_layer.enabled = on ? 1 : 0;
    ppu_bg_layer.layer = cyc_background.layer;
    cyc_background.complete = false;
    memset(ppu_bg_layer.pipeline, 0, sizeof ppu_bg_layer.pipeline);
    memset(cyc_background.layer, 0, sizeof cyc_background.layer);
}

bool cyc_present_background_pixel(uint32_t index, uint8_t emphasis, bool greyscale) {
    if (index >= (uint32_t)LAYER_PIXELS) return cyc_background.complete;
    uint8_t c = ppu_bg_layer.pipeline[3] & 0x3F;
    if (greyscale) c &= 0x30;
    // Emphasis 1 with colour 0x21 is stored as 64 + 33 = 97, a direct index into ppu_palette_rgb.
    cyc_background.layer[index] = (uint16_t)((emphasis & 7) * 64 + c);
    if (index == (uint32_t)LAYER_PIXELS - 1) cyc_background.complete = true;
    return cyc_background.complete;
}

void cyc_present_background_complete() { cyc_background.complete = true; }

// out needs room for 61440 pixels and is left untouched on failure.
bool cyc_present_background_rgba(uint32_t* out) {
    if (!out || !ppu_bg_layer.enabled || !cyc_background.complete) return false;
    for (int i = 0; i < LAYER_PIXELS; i++) out[i] = ppu_palette_rgb[cyc_background.layer[i] & 0x1FF];
    return true;
}
