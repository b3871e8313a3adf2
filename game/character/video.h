// Player picture overlay: per co-op seat, which OAM entries the game built
// for the player and for each charged shot (with pose, place, facing and
// colours), latched at the OAM transfer; the pictures drawn in their place
// (Ironrook's pose, the slide sprite and dust, charged shots, the menu
// portrait) when the OAM still holds what was recorded; the state section
// "bk1.ironrook.video".
#pragma once
#include <cstddef>
#include <cstdint>

struct Bk1VideoPose {
    int16_t x, y;  // screen position
    uint8_t pose;  // 0..32
    uint8_t facing;  // 1 right
    uint8_t behind;  // behind the background
    uint8_t weapon;  // effective weapon
    uint8_t draw;
    uint8_t played;  // the character is played
    uint8_t teleport;
    uint8_t flash;  // charge flash
    uint8_t slide_art;
    uint8_t slide_frame;  // 0..2
    uint8_t colour1, colour2;  // $03E1, $03E2
};

struct Bk1VideoPlayerGroup {
    uint64_t mask;  // bit n: OAM entry n
    Bk1VideoPose pose;
    uint8_t oam[256];  // recorded entries at 4n
};

struct Bk1VideoShot {
    int16_t x, y;
    uint8_t frame;  // donor frame 0..6
    uint8_t facing;
    uint8_t valid;
    uint8_t reserved;
};

struct Bk1VideoShotGroup {
    uint64_t mask;
    Bk1VideoShot shot;
    uint8_t oam[256];
};

struct Bk1VideoDust {
    int16_t x, y;
    uint8_t shown, direction, timer, reserved;
};

struct Bk1VideoSeat {
    Bk1VideoPlayerGroup player, player_latched;
    Bk1VideoShotGroup shots[3], shots_latched[3];  // object slots 2, 3, 4
    uint8_t captured_oam[256];  // at the OAM transfer
    uint8_t oam_copy[256];      // for co-op and no-flicker
    Bk1VideoDust dust, dust_latched;
    uint8_t portrait_shown, portrait_x, portrait_y, portrait_reserved;
    uint8_t saved55_flag, saved55;
    uint8_t reserved[2];
};

enum { BK1_VIDEO_SEAT_SIZE = 2728, BK1_VIDEO_SECTION_SIZE = 5456 };

static_assert(sizeof(Bk1VideoPose) == 16, "pose record is 16 bytes");
static_assert(sizeof(Bk1VideoPlayerGroup) == 280, "player group is 280 bytes");
static_assert(sizeof(Bk1VideoShotGroup) == 272, "shot group is 272 bytes");
static_assert(sizeof(Bk1VideoSeat) == BK1_VIDEO_SEAT_SIZE, "video seat is 2728 bytes");
static_assert(offsetof(Bk1VideoSeat, shots) == 560 && offsetof(Bk1VideoSeat, shots_latched) == 1376 &&
                  offsetof(Bk1VideoSeat, captured_oam) == 2192 && offsetof(Bk1VideoSeat, oam_copy) == 2448 &&
                  offsetof(Bk1VideoSeat, dust) == 2704 && offsetof(Bk1VideoSeat, portrait_shown) == 2720 &&
                  offsetof(Bk1VideoSeat, saved55_flag) == 2724,
              "video seat layout");

// Capture steps ($D131, $D16E, $D293, $D2A3, $D4C1).
void bk1_video_frame_begin();
void bk1_video_capture_pose();
void bk1_video_mark_sprite(int entry);
void bk1_video_pose_done();
void bk1_video_latch();

// Validity for the current seat.
bool bk1_video_player_valid();
bool bk1_video_group_valid(int slot);  // 0 player, 2..4 shot
bool bk1_video_shot_masked(int slot);  // the shot's latched mask is not empty
bool bk1_video_portrait_valid();
bool bk1_video_dust_valid();
bool bk1_video_sprite_replaced(int entry);

// Drawing. Pixels are 32-bit; x offset places screen column 0; the map
// (width x 240, nonzero where the background is opaque) hides pixels of
// pictures behind the background.
bool bk1_video_compose(uint32_t* pixels);
int bk1_rook_sprite_filter(int index, int x, int top, int* column, void* data);
bool bk1_video_draw_at_sprite(uint32_t* pixels, int width, int offset, const uint8_t* map, int entry);
void bk1_video_draw_group(uint32_t* pixels, int width, int offset, const uint8_t* map, int slot);
void bk1_video_draw_dust(uint32_t* pixels, int width, int offset, const uint8_t* map);
void bk1_video_draw_tile(uint32_t* pixels, int width, int offset, const uint8_t* map, const uint8_t pattern[16],
                         int x, int y, int attributes, const uint32_t colours[4]);
// Grey (R = G = B in 33..239) becomes colour 1, reddish (R > 64, G + B < R)
// colour 2; other colours are kept.
uint32_t bk1_video_recolour(uint32_t rgb, uint32_t colour1, uint32_t colour2);

// Captured mode: the OAM captured at the transfer and the latched colours
// stand in for the machine's OAM and palette (co-op and no-flicker).
void bk1_video_draw_loose_shots_captured(uint32_t* pixels, int width, int offset, const uint8_t* map);
void bk1_video_draw_dust_captured(uint32_t* pixels, int width, int offset, const uint8_t* map);
bool bk1_video_draw_at_sprite_captured(uint32_t* pixels, int width, int offset, const uint8_t* map, int entry);
void bk1_video_capture_oam_copy();
void bk1_video_latch_seat(int seat);
void bk1_video_restore_hide();
void bk1_video_reset();
bool bk1_video_captured_mode();
void bk1_video_set_captured_mode(bool on);

// Report texts (no braces).
void bk1_video_report(char* text, size_t capacity);
void bk1_video_report_seat(int seat, char* text, size_t capacity);

const Bk1VideoSeat* bk1_video_seat(int seat);

// The section "bk1.ironrook.video".
void bk1_video_register();
int bk1_rook_video_save(uint8_t* buffer, int capacity);
bool bk1_rook_video_check(const uint8_t* data, int length);
bool bk1_rook_video_load(const uint8_t* data, int length);
