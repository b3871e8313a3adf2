// Two-player co-op: its sub-module record, switches and view number
// (0 shared, 1 split, 2 player one, 3 player two), and the seat queries
// every enhancement asks (which seat's bytes are in game RAM, presence,
// per-seat reads, nearest and target seat, enemy claims).
#pragma once
#include "game/module/module.h"

const GameModule* bk1_coop_module();
bool bk1_coop_enabled();
bool bk1_coop_ready();
bool bk1_coop_independent_views();
bool bk1_coop_p1_rook();
bool bk1_coop_wait_both();
int bk1_coop_view();
bool bk1_coop_view_choice_allowed(int choice);
// Player state of the current seat ($0054; the saved one during a hand-off).
uint8_t bk1_coop_game_mode();

// Seats.
int bk1_coop_current_seat();
int bk1_coop_anchor_seat();
int bk1_coop_seat_rook(int seat);
int bk1_coop_current_seat_rook();
uint8_t bk1_coop_peek(int seat, uint16_t address);
int bk1_coop_seat_absent(int seat);
int bk1_coop_seat_out(int seat);
int bk1_coop_current_seat_absent();
int bk1_coop_other_seat_present();
int bk1_coop_current_seat_teleporting();
int bk1_coop_any_seat_visible();
int bk1_coop_active();
int bk1_coop_refill_active();
int bk1_coop_swap_active();
int bk1_coop_handoff_weapon_phase();
int bk1_coop_split_active();
int bk1_coop_nearest_seat(int x, int y);
int bk1_coop_target_seat(int slot);
void bk1_coop_claim_enemies(int seat, uint32_t old_mask, uint32_t new_mask);

// Swaps of personal bytes.
void bk1_coop_restore_anchor();
void bk1_coop_end_refill_swap();
void bk1_coop_set_seat_raw(int seat);
int bk1_coop_isolated_load_seat(int seat);
int bk1_coop_isolated_select_seat(int seat);
void bk1_coop_queue_sound(uint8_t id);

// Registration at program start (hook sites, plugin, starter, section).
void bk1_coop_register();
// The second seat's frame, from the player dispatch: 1 when the dispatch
// must treat its routine as handled.
int bk1_coop_step_other_seat();
// Per-stage reset (stage select and stage start).
void bk1_coop_stage_reset();
// Called by the widescreen build at the start of the game's drawing.
void bk1_coop_draw_as_anchor();

// Test seams: co-op's switch, readiness and view; the anchor (also made the
// current seat) and player one's character.
void bk1_coop_set_for_test(bool enabled, bool ready, int view);
void bk1_coop_set_anchor_for_test(int anchor, bool p1_rook);
// Drops the stored test pokes and their local-only label.
void bk1_coop_clear_test_pokes_for_test();

// Cameras of the independent views (values[2]); 0 unless they are in force.
int bk1_coop_split_cameras(int values[2]);
// A co-op sprite capture runs; split capture done this frame.
int bk1_coop_capturing();
int bk1_coop_split_capture_ready();
// Wiping, a busy scene byte ($001E, $0026, $0068, $003E) or not ready.
int bk1_coop_scene_busy();
