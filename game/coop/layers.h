// Co-op sprite layers: the drawing points of the game's sprite pass (begin,
// each object, each sprite, OAM full, end), the guest and split captures
// that fill CoopSpriteLayer records, the shared-view cameras and the
// drawing of a layer into a frame.
#pragma once
#include "game/coop/state.h"
#include <cstdint>

// Queries.
int bk1_coop_guest_picture_ready();
int bk1_coop_capture_open();
int bk1_coop_camera_x();
int bk1_coop_player_sprite_index();
// Capture camera of the running split capture.
int bk1_coop_capture_camera();

// Shared-view cameras: weighted focus of both seats (1 and x, or 0), the
// camera for a window of width over [low, high] (fallback when not in
// force), and the leash that keeps the current seat within reach.
int bk1_coop_shared_focus(int* x);
int bk1_coop_shared_camera(int fallback, int width, int low, int high);
int bk1_coop_leash_reach(int width);

// Drawing points ($D131, $D16E, $D293, $D2A6, $D4C1).
void bk1_coop_draw_guest();
void bk1_coop_begin_draw();
void bk1_coop_capture_split();
void bk1_coop_capture_seat(int seat, int bump);
void bk1_coop_note_player_sprites();
int bk1_coop_enter_shown_seat();
int bk1_coop_enter_presented_seat();
void bk1_coop_end_draw();

// Draws a layer into 32-bit pixels of width w (mask: opaque background per
// pixel, may be null); owner filter f < 0 draws every record. Returns the
// seat that was current.
int bk1_coop_layer_draw(uint32_t* pixels, int width, int offset, const uint8_t* mask, const CoopSpriteLayer* layer,
                        int seat, int owner_filter);
void bk1_coop_draw_split_sprites(uint32_t* pixels, int width, int offset, const uint8_t* mask, int owner_filter);
