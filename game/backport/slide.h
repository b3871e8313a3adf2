// Slide: Down + A starts the sequel's low dash along the floor, made of the
// game's own walk with forged pad bytes, changed collision, speed and width
// values and tile probes in isolated scopes; drawn from the donor's slide
// art by the picture overlay. Its sub-module record, options, ten hook
// plugins, trusted plugin and the section "bk1.slide".
#pragma once
#include "game/backport/donor.h"
#include "game/module/module.h"
#include <cstddef>

struct Bk1SlideSeat {
    uint8_t magic[4];  // "BS02", written when saved
    uint8_t enabled;
    uint8_t sliding;
    uint8_t timer;      // 0..26, down on moving frames
    uint8_t direction;  // 1 right
    uint8_t moved;
    uint8_t hurt_timer, hurt_frames;  // 0..27
    uint8_t dust_shown, dust_timer, dust_direction;
    uint16_t start_x;  // player x when the last forged step began
    uint16_t dust_x;
    uint8_t dust_y;
    uint8_t pads_saved;
    uint8_t saved[3];  // $0014, $0018, $0016
    uint8_t reserved;
    uint64_t starts, timed, walls, falls, jumps, reverse, blocked, hurt_slides;
};
static_assert(sizeof(Bk1SlideSeat) == 88, "slide seat record is 88 bytes");
static_assert(offsetof(Bk1SlideSeat, start_x) == 14 && offsetof(Bk1SlideSeat, saved) == 20 &&
                  offsetof(Bk1SlideSeat, starts) == 24,
              "slide seat layout");

enum { BK1_SLIDE_SECTION_SIZE = 176 };

const GameModule* bk1_slide_module();
void bk1_slide_register();
bool bk1_slide_enabled();
// Enabled and sliding.
bool bk1_slide_active();
bool bk1_slide_parse_option(void* ctx, const char* name, const char* value);
void bk1_slide_configure();
void bk1_slide_deselect();
void bk1_slide_start(void* ctx);
void bk1_slide_frame_end(void* ctx);
// Ends a slide where the player can stand; false under a low ceiling.
bool bk1_slide_stand_up();
void bk1_slide_reset();
// The pad bytes forged for the game put back (build hook).
void bk1_slide_restore_input();
void bk1_slide_after_step();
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
int bk1_player_x();
// Tile type at world (x, y) through the game's own lookup; 1 (solid) out of
// range, -1 when it cannot run.
int bk1_tile_probe(int x, int y);
bool bk1_tile_passable(int type);
bool bk1_slide_headroom(bool strict);
// The current seat's record.
const Bk1SlideSeat* bk1_slide_seat();

int bk1_slide_player_hook(uint16_t pc);
int bk1_slide_after_hook(uint16_t pc);
int bk1_slide_speed_hook(uint16_t pc);
int bk1_slide_width_hook(uint16_t pc);
int bk1_slide_side_probe_hook(uint16_t pc);
int bk1_slide_feet_hook(uint16_t pc);
int bk1_slide_contact_hook(uint16_t pc);
int bk1_slide_end_hook(uint16_t pc);

int bk1_slide_save(uint8_t* buffer, int capacity);
bool bk1_slide_check(const uint8_t* data, int length);
bool bk1_slide_load(const uint8_t* data, int length);
