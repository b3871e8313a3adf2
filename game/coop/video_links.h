// Co-op queries the player picture overlay asks: the camera of the drawing
// run, whether a co-op capture lets the overlay latch, and the guest
// player's picture drawn among the sprites.
#pragma once
#include <cstdint>

// During a split capture the capture camera, else $001B * 256 + $001A.
int bk1_coop_camera_x();
// Co-op off, or a capture is open this frame.
int bk1_coop_capture_open();
int bk1_coop_guest_picture_ready();
void bk1_coop_draw_guest_sprites(uint32_t* pixels, int width, int offset, const uint8_t* mask);
// The last OAM entry found holding a sprite of the drawn player (-1..63).
int bk1_coop_player_sprite_index();
