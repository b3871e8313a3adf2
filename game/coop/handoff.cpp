// Co-op hand-offs at the game's routines: the partner's contact, weapon and
// object pass chained into the anchor's object dispatch, enemy target swaps,
// refill and room-link hand-offs, platform rides and the draw swap.
#include "game/coop/coop.h"
#include "game/coop/play.h"

int bk1_coop_step_hook(uint16_t) { return 0; }
int bk1_coop_return_hook(uint16_t) { return 0; }
int bk1_coop_next_hook(uint16_t) { return 0; }
int bk1_coop_boss_ai_begin_hook(uint16_t) { return 0; }
int bk1_coop_boss_ai_end_hook(uint16_t) { return 0; }
int bk1_coop_weapon_begin_hook(uint16_t) { return 0; }
int bk1_coop_weapon_end_hook(uint16_t) { return 0; }
int bk1_coop_contact_hook(uint16_t) { return 0; }
int bk1_coop_local_hook(uint16_t) { return 0; }
int bk1_coop_refill_hook(uint16_t) { return 0; }
int bk1_coop_controller_completed_hook(uint16_t) { return 0; }
int bk1_coop_shared_after_controller_hook(uint16_t) { return 0; }
int bk1_coop_room_link_hook(uint16_t) { return 0; }
int bk1_coop_room_gate_hook(uint16_t) { return 0; }
int bk1_coop_magnet_ride_hook(uint16_t) { return 0; }
int bk1_coop_stage_end_hook(uint16_t) { return 0; }
int bk1_coop_private_scroll_hook(uint16_t) { return 0; }
int bk1_coop_chain_call(uint16_t) { return 0; }
int bk1_coop_room_link(int, int) { return 0; }
void bk1_coop_restore_transit() {}
void bk1_coop_sync_transit() {}
void bk1_coop_draw_as_anchor() {}
