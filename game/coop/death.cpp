// Co-op deaths, withdrawal, rejoin and revival: the hooks on the game's
// death, game-over, checkpoint, pit and shooting code, the presence update
// with its teleports, the spawn of a seat and the death explosion.
#include "game/coop/coop.h"
#include "game/coop/play.h"
#include "game/backport/charge.h"
#include "game/backport/slide.h"
#include <initializer_list>

namespace {
CoopState& st() { return bk1_coop_state()->s; }
void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }
}  // namespace

void bk1_coop_hide_current() {
    poke(0x006A, 0);
    poke(0x0600, 248);
    poke(0x0420, (uint8_t)(cyc_mod_peek(0x0420) & 0x40));
    poke(0x0055, 255);
    for (uint16_t a : {0x0014, 0x0016, 0x0018, 0x00AD, 0x0060, 0x0061, 0x0640}) poke(a, 0);
}

void bk1_coop_retire_current() {
    bk1_coop_hide_current();
    for (uint16_t a = 0x0602; a <= 0x060F; a++) poke(a, 248);
}

void bk1_coop_clear_player_objects() {
    bk1_charge_reset();
    bk1_slide_reset();
    for (uint16_t a = 0x0602; a <= 0x060F; a++) poke(a, 248);
    for (uint16_t a = 0x05A0; a <= 0x05FF; a++) poke(a, 0);
    for (uint16_t a : {0x0060, 0x0061, 0x0640, 0x00AD, 0x0014, 0x0016, 0x0018}) poke(a, 0);
}

void bk1_coop_restore_death_position(int seat) {
    const CoopSeat& s = st().seats[seat & 1];
    poke(0x0600, s.death_y);
    poke(0x0460, s.death_x_hi);
    poke(0x0480, s.death_x_lo);
    poke(0x0400, s.death_kind);
    poke(0x0420, s.death_flags);
    poke(0x0440, s.death_anim);
    poke(0x0640, s.death_timer);
}

int bk1_coop_death_hook(uint16_t) { return 0; }
int bk1_coop_game_over_hook(uint16_t) { return 0; }
int bk1_coop_checkpoint_hook(uint16_t) { return 0; }
int bk1_coop_pit_continuation_hook(uint16_t) { return 0; }
int bk1_coop_pre_shoot_hook(uint16_t) { return 0; }
void bk1_coop_update_presence() {}
void bk1_coop_teleport_step(int) {}
void bk1_coop_spawn_seat(int, int, int, int) {}
int bk1_coop_seat_in_view(int) { return 0; }
int bk1_coop_find_spot(int, int*, int*) { return 0; }
void bk1_coop_blast_step(int) {}
void bk1_coop_checkpoint_progress() {}
