// Slide: its sub-module record and switch, and what the overlay and the
// sprite pipeline ask of it.
#pragma once
#include "game/backport/donor.h"
#include "game/module.h"

const GameModule* bk1_slide_module();
bool bk1_slide_enabled();
// Enabled and sliding.
bool bk1_slide_active();
// The pad bytes forged for the game put back (build hook).
void bk1_slide_restore_input();
// When the dust shows: its world x, y, direction and timer.
bool bk1_slide_dust(int* x, int* y, int* direction, int* timer);
// The dust pattern (16 bytes) for a timer: 0-8, 9-17, 18 on; null without data.
const uint8_t* bk1_slide_dust_pattern(int timer);
// Donor palette 0 or 1 (four colours); null without data.
const uint8_t* bk1_slide_palette(int palette);
// Donor slide frame 0..2 when the data is usable, else null.
const DonorSlideFrame* bk1_slide_frame_art(int frame);
// 0, or during a hurt slide the frame of its animation (1 or 2).
int bk1_slide_art_frame();
