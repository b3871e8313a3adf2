// Co-op queries of the overlay while co-op draws no guest picture: the
// game's camera, captures always open, no guest.
#include "game/coop/video_links.h"
#include "engine/modapi.h"

int bk1_coop_camera_x() { return cyc_mod_peek(0x001B) * 256 + cyc_mod_peek(0x001A); }
int bk1_coop_capture_open() { return 1; }
int bk1_coop_guest_picture_ready() { return 0; }
void bk1_coop_draw_guest_sprites(uint32_t*, int, int, const uint8_t*) {}
int bk1_coop_player_sprite_index() { return -1; }
