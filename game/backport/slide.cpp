// Slide sub-module: switched off, empty record.
#include "game/backport/slide.h"

namespace {
bool slide_enabled;
const GameModule kRecord = {};
}  // namespace

const GameModule* bk1_slide_module() { return &kRecord; }
bool bk1_slide_enabled() { return slide_enabled; }
bool bk1_slide_active() { return false; }
void bk1_slide_restore_input() {}
bool bk1_slide_dust(int*, int*, int*, int*) { return false; }
const uint8_t* bk1_slide_dust_pattern(int) { return nullptr; }
const uint8_t* bk1_slide_palette(int) { return nullptr; }
const DonorSlideFrame* bk1_slide_frame_art(int) { return nullptr; }
int bk1_slide_art_frame() { return 0; }
