// Co-op deaths, withdrawal, rejoin and revival: the hooks on the game's
// death, game-over, checkpoint, pit and shooting code, the presence update
// with its teleports, the spawn of a seat and the death explosion.
#include "game/coop/coop.h"
#include "game/coop/play.h"
#include "game/backport/charge.h"
#include "game/backport/donor_sound.h"
#include "game/backport/slide.h"
#include "engine/present.h"
#include "game/online.h"
#include "game/weapons.h"
#include "game/widescreen/widescreen.h"
#include <initializer_list>

// [SECTION] Seat selection and spot helpers

namespace {

// Takes a co-op seat through death, withdrawal and return. Hooks record where a seat died and take
// it off the screen, leaving the game's own death sequence for the moment when the other seat is
// out as well. The presence update steps teleports, reads Select, and brings seats back beside a
// partner; checkpoint progress fills the revive mask it serves. A seat's bytes are loaded into
// game RAM by select_seat and written back by store_current, so changes to a seat belong between
// the two. Teleport states run 1 leaving, 2 gone, 3 falling in, 4 landing, then 0.
enum { BLAST_FRAMES = 172, WITHDRAW_HOLD = 90 };

CoopModuleState& coop() { return *bk1_coop_state(); }
CoopState& st() { return coop().s; }
uint8_t peek(uint16_t a) { return cyc_mod_peek(a); }
void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }
bool live() { return coop().enabled && st().ready; }
bool withdrawn(int seat) { return (st().withdrawn_mask >> seat) & 1; }
int seat_x(int seat) { return bk1_coop_peek(seat, 0x0460) * 256 + bk1_coop_peek(seat, 0x0480); }

// Overwrites the personal bytes in game RAM without saving them, so changes to the previous seat
// must be stored first.
void select_seat(int seat) {
    st().current_seat = (uint8_t)seat;
    bk1_coop_load_personal(&st().seats[seat]);
}

void store_current() { bk1_coop_save_personal(&st().seats[st().current_seat & 1]); }

// Classes of the level map at the spot's sample points.
bool passable(int c) { return c == 0 || c == 2; }
bool ground(int c) { return c == 1 || c == 4 || c == 129; }

// A spot needs nine passable points around the body and ground under both feet, 6 pixels to either
// side, so a seat is not placed half over an edge.
bool spot_fits(int x, int y) {
    for (int dx : {-7, 0, 7})
        for (int dy : {-12, 0, 9})
            if (!passable(bk1_ws_block_class(x + dx, y + dy))) return false;
    return ground(bk1_ws_block_class(x - 6, y + 12)) && ground(bk1_ws_block_class(x + 6, y + 12));
}

// Shared window: the camera widened by the effective picture width, kept
// inside the room strip.
void shared_window(int* left, int* width) {
    int w = bk1_net_width(cyc_present_width());
    // The right limit is the end of the last page less the picture width: pages 0 to 2 with width
    // 400 give 368.
    int low = peek(0x0027) * 256, high = (peek(0x0028) + 1) * 256 - w;
    // A wider picture grows equally on both sides of the game's camera; width 400 starts 72 pixels
    // further left.
    int x = peek(0x001B) * 256 + peek(0x001A) - (w - 256) / 2;
    if (x > high) x = high;
    // The low limit is applied last, so a room narrower than the picture starts at its left edge.
    if (x < low) x = low;
    *left = x;
    *width = w;
}

void withdraw(int i) {
    CoopState& s = st();
    select_seat(i);
    // A seat that cannot stand up stays in play and has to build up the hold again.
    if (!bk1_slide_stand_up()) {
        s.hold[i] = 0;
        return;
    }
    select_seat(i);
    bk1_coop_clear_player_objects();
    CoopSeat& r = s.seats[i];
    r.teleport = 1;
    r.teleport_count = 0;
    // The starting height is kept as target_y too, since the shared camera weighs a teleporting
    // seat by teleport_y against it.
    r.teleport_y = r.target_y = peek(0x0600);
    poke(0x0400, 20);
    poke(0x0440, 49);
    // Bit 0x40 is carried over and the other flags are replaced by 1.
    poke(0x0420, (uint8_t)((peek(0x0420) & 0x40) | 1));
    poke(0x0055, 2);
    for (uint16_t a : {0x04C0, 0x04E0, 0x0680, 0x0660}) poke(a, 0);
    bk1_coop_queue_sound(0x20);
    // Stored before the anchor can change, so the record already holds the departure pose and
    // cleared objects.
    store_current();
    s.withdrawn_mask |= (uint8_t)(1u << i);
    s.withdrawals[i]++;
    s.hold[i] = 0;
    s.released[i] = 0;
    // The anchor moves to the partner, so that the game does not keep following a seat that has
    // left.
    if (i == s.anchor) {
        s.anchor = (uint8_t)(i ^ 1);
        s.handoffs++;
    }
}

// One explosion piece into a free shot slot, built by the game's routines
// in an isolated scope and kept.
void blast_piece(int seat, int t) {
    CoopState& s = st();
    int c = -1;
    // A vertical position of 248 marks a free slot; if slots 2 to 15 are taken, the piece is
    // dropped.
    for (int slot = 2; slot < 16 && c < 0; slot++)
        if (peek((uint16_t)(0x0600 + slot)) == 248) c = slot;
    if (c < 0 || !cyc_mod_isolate_begin()) return;
    // From here to the end of the scope, game RAM is scratch space: the seat's death position is
    // put in place for the routines, and the finished piece is carried out in a local array.
    bk1_coop_restore_death_position(seat);
    poke(0x002F, 0);
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    regs.a = 0xF8;
    regs.x = (uint8_t)c;
    bool ok = cyc_mod_call(0xF67B, &regs);
    uint8_t piece[16];
    if (ok) {
        const CoopSeat& r = s.seats[seat];
        // The tables are read backwards from $C310 and $C316.
        int x = r.death_x_hi * 256 + r.death_x_lo + (int8_t)peek((uint16_t)(0xC310 - t / 4));
        // As t is 0, 4 or 8, this reads $C316, $C315 and $C314 in turn.
        int y = r.death_y + peek((uint16_t)(0xC316 - t / 4));
        poke((uint16_t)(0x0460 + c), (uint8_t)(x >> 8));
        poke((uint16_t)(0x0480 + c), (uint8_t)x);
        poke((uint16_t)(0x0600 + c), (uint8_t)y);
        poke((uint16_t)(0x0400 + c), 125);
        poke((uint16_t)(0x0420 + c), 8);
        poke((uint16_t)(0x0440 + c), 16);
        regs.y = 8;
        ok = cyc_mod_call(0xF533, &regs);
        // The sixteen bytes come from two blocks of object arrays: k 0 to 7 covers $0400 to $04E0
        // and k 8 to 15 covers $0600 to $06E0, each plus the slot.
        for (int k = 0; ok && k < 16; k++) piece[k] = peek((uint16_t)(0x0400 + 0x20 * (k < 8 ? k : k + 8) + c));
    }
    // The scope is closed on failure as well, before the early return.
    cyc_mod_isolate_end();
    if (!ok) {
        s.failures++;
        return;
    }
    // Written after the scope has ended, so the piece stays in the real object slots.
    for (int k = 0; k < 16; k++) poke((uint16_t)(0x0400 + 0x20 * (k < 8 ? k : k + 8) + c), piece[k]);
}

}  // namespace

// [SECTION] Hiding, retiring and restoring seats

void bk1_coop_hide_current() {
    poke(0x006A, 0);
    poke(0x0600, 248);
    // Keeps just bit 0x40, so that a later spawn can take it over.
    poke(0x0420, (uint8_t)(cyc_mod_peek(0x0420) & 0x40));
    poke(0x0055, 255);
    for (uint16_t a : {0x0014, 0x0016, 0x0018, 0x00AD, 0x0060, 0x0061, 0x0640}) poke(a, 0);
}

void bk1_coop_retire_current() {
    bk1_coop_hide_current();
    // Also frees slots 2 to 15, because 248 is the value blast_piece looks for.
    for (uint16_t a = 0x0602; a <= 0x060F; a++) poke(a, 248);
}

// Unlike hiding, this leaves the seat's own position and $006A alone, so it suits a seat that is
// about to teleport.
void bk1_coop_clear_player_objects() {
    bk1_charge_reset();
    bk1_slide_reset();
    for (uint16_t a = 0x0602; a <= 0x060F; a++) poke(a, 248);
    for (uint16_t a = 0x05A0; a <= 0x05FF; a++) poke(a, 0);
    for (uint16_t a : {0x0060, 0x0061, 0x0640, 0x00AD, 0x0014, 0x0016, 0x0018}) poke(a, 0);
}

// Writes into whatever seat is loaded in game RAM; the caller selects the seat and stores or hides
// it afterwards.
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

// ---- hooks -----------------------------------------------------------------------

// [SECTION] Death, game over and checkpoint hooks

int bk1_coop_death_hook(uint16_t) {
    CoopState& s = st();
    bool isolated = cyc_mod_isolated();
    // Isolated runs are ignored unless they are the stepping of a seat, which is a real part of
    // play.
    if (!live() || s.wiping || (isolated && !s.stepping)) return 0;
    int seat = s.current_seat & 1;
    CoopSeat& r = s.seats[seat];
    bool was_alive = !r.dead;
    // A repeated call for a dead seat must not record again: by then the seat is hidden at height
    // 248, and the real place of death would be lost.
    if (was_alive) {
        r.death_y = peek(0x0600);
        r.death_x_hi = peek(0x0460);
        r.death_x_lo = peek(0x0480);
        r.death_kind = peek(0x0400);
        r.death_flags = peek(0x0420);
        r.death_anim = peek(0x0440);
        r.death_timer = peek(0x0640);
        r.dead = 1;
        s.deaths[seat]++;
        bk1_charge_reset();
        bk1_slide_reset();
        donor_snd_init();
        // Starts the countdown that bk1_coop_blast_step turns into elapsed time.
        r.blast = BLAST_FRAMES;
    }
    bk1_coop_retire_current();
    store_current();
    s.guest_pending.valid = 0;
    // With the partner out too, this death becomes a wipe.
    if (bk1_coop_seat_out(seat ^ 1)) {
        s.last_dead = (uint8_t)seat;
        // Inside an isolated scope the wipe is merely flagged and left for later.
        if (isolated) {
            s.deferred_wipe = 1;
            return 1;
        }
        // A hand-off has $0054 replaced, so the saved value goes back before the swaps are
        // cleared.
        if (s.handoff_phase) poke(0x0054, s.saved_0054);
        s.wipes++;
        s.anchor = (uint8_t)seat;
        bk1_coop_clear_owners();
        s.deferred_wipe = 0;
        s.seats[0].blast = s.seats[1].blast = 0;
        s.guest_pending.valid = s.guest_shown.valid = 0;
        s.capture_open = 0;
        bk1_coop_clear_swaps();
        s.wiping = 1;
        // Undoes the hiding above, so the game's own death sequence starts from the place where
        // the seat died.
        bk1_coop_restore_death_position(seat);
        return 0;
    }
    // The partner plays on, so the death sound is queued once, on the first call.
    if (was_alive) bk1_coop_queue_sound(0x31);
    return 1;
}

int bk1_coop_game_over_hook(uint16_t) {
    if (cyc_mod_isolated() || !coop().enabled) return 0;
    CoopState& s = st();
    // Clearing ready makes live() false, which stops the death, pit and shooting hooks from
    // acting.
    s.ready = 0;
    s.guest_pending.valid = s.guest_shown.valid = 0;
    s.game_over = 1;
    return 0;
}

int bk1_coop_checkpoint_hook(uint16_t) {
    CoopState& s = st();
    if (!coop().enabled || !s.wiping || !s.checkpoint || cyc_mod_isolated()) return 0;
    // One byte per stage, from the table of the checkpoint reached: checkpoint 2 in stage 3 reads
    // $C2E3.
    uint8_t b = peek((uint16_t)((s.checkpoint == 2 ? 0xC2E0 : 0xC2D4) + peek(0x0031)));
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    // The register is only ever raised, so a checkpoint the game itself has reached further on is
    // kept.
    if (regs.a < b) {
        regs.a = b;
        cyc_mod_set_regs(&regs);
    }
    return 0;
}

int bk1_coop_pit_continuation_hook(uint16_t) {
    CoopState& s = st();
    // Acts just while the other seat is still in play; otherwise the pit takes its normal course.
    if (cyc_mod_isolated() || !live() || s.wiping || bk1_coop_seat_out((s.current_seat & 1) ^ 1)) return 0;
    // $0026 is cleared only once the return address has been pushed.
    if (bk1_coop_push_return(0x91C8)) poke(0x0026, 0);
    return 0;
}

int bk1_coop_pre_shoot_hook(uint16_t) {
    CoopState& s = st();
    if (!live() || s.wiping || cyc_mod_isolated() || !s.seats[s.current_seat & 1].dead) return 0;
    // Hides a dead seat again before shooting and stores it, so it stays off the screen.
    bk1_coop_hide_current();
    store_current();
    return 0;
}

// ---- presence ----------------------------------------------------------------------

// [SECTION] Presence, teleport and spawning

void bk1_coop_update_presence() {
    CoopModuleState& c = coop();
    CoopState& s = c.s;
    ModRegs saved;
    // The steps below call game routines, so the caller's registers are put back at the end.
    cyc_mod_get_regs(&saved);
    int anchor = s.anchor;
    for (int seat = 0; seat < 2; seat++) {
        s.seats[seat].teleport_moved = 0;
        bk1_coop_teleport_step(seat);
    }
    // Teleport steps may leave another seat loaded, and the direct reads below are meant for the
    // anchor.
    select_seat(s.anchor);
    bool allowed = !peek(0x001E) && !peek(0x0026) && !peek(0x0041) && !peek(0x0095) && !bk1_weapons_menu_open() &&
                   (!c.enabled || !s.ready ||
                    (!s.refill_swap && !bk1_coop_peek(0, 0x00AD) && !bk1_coop_peek(1, 0x00AD)));
    for (int i = 0; i < 2; i++) {
        int p = i ^ 1;
        CoopSeat& r = s.seats[i];
        bool sel = (r.pad & 0x04) != 0;
        // A press counts on its first pass only, so holding Select cannot trigger repeated
        // rejoins.
        bool pressed = sel && !s.select_prev[i];
        s.select_prev[i] = sel;
        // Dead seats and those in the middle of a teleport cannot build up a hold.
        if (!allowed || r.dead || (r.teleport != 0 && r.teleport != 2)) {
            s.hold[i] = 0;
            continue;
        }
        // Letting go arms the button; leaving and arriving both disarm it, so one long press
        // cannot do both.
        if (!sel) {
            s.released[i] = 1;
            s.hold[i] = 0;
            continue;
        }
        // Leaving and rejoining both need the partner in view, so the last seat on screen cannot
        // withdraw.
        if (!bk1_coop_seat_in_view(p)) {
            s.hold[i] = 0;
            continue;
        }
        if (withdrawn(i)) {
            int x, y;
            if (pressed && s.released[i] && bk1_coop_find_spot(p, &x, &y)) bk1_coop_spawn_seat(i, x, y, 0);
        } else if (s.released[i] && !(bk1_coop_peek(i, 0x0420) & 0x1F) && !bk1_coop_peek(i, 0x0095)) {
            // Ninety passes in a row with Select held start the withdrawal; a failed condition
            // begins the count again.
            if (++s.hold[i] >= WITHDRAW_HOLD) withdraw(i);
        } else {
            s.hold[i] = 0;
        }
        // Spawning and withdrawing load the other seat or change the anchor, so the anchor's bytes
        // are loaded again for the next pass.
        select_seat(s.anchor);
    }
    // The mask bit is cleared by the spawn itself, so a revival without a fitting spot is tried
    // again on a later update.
    if (allowed && s.revive_mask) {
        for (int j = 0; j < 2; j++) {
            int x, y;
            if (((s.revive_mask >> j) & 1) && s.seats[j].dead && !withdrawn(j) && bk1_coop_find_spot(j ^ 1, &x, &y))
                bk1_coop_spawn_seat(j, x, y, 1);
        }
    }
    select_seat(s.anchor);
    // After a change of anchor the pads and the guest picture still belong to the old one and are
    // renewed.
    if (s.anchor != anchor) {
        bk1_coop_feed_pads(&s.seats[s.anchor]);
        s.guest_pending.valid = 0;
        bk1_coop_capture_guest(0);
    }
    cyc_mod_set_regs(&saved);
}

void bk1_coop_teleport_step(int seat) {
    CoopState& s = st();
    CoopSeat& r = s.seats[seat];
    if (r.teleport == 0 || r.teleport == 2) return;
    select_seat(seat);
    r.teleport_moved = 1;
    poke(0x0055, 2);
    for (uint16_t a : {0x0014, 0x0016, 0x0018}) poke(a, 0);
    if (r.teleport == 1) {
        int n = r.teleport_count++;
        // The first nine steps stay in place and hold three values for three steps each: 49, 33,
        // 17.
        if (n <= 8) {
            poke(0x0440, (uint8_t)(49 - 16 * (n / 3)));
        } else {
            r.teleport_y = (int16_t)(r.teleport_y - 8);
            poke(0x0440, 1);
            // Gone once above the top: from height 160, rising 8 a step, the 21st rise gives -8.
            if (r.teleport_y < 0) {
                r.teleport = 2;
                poke(0x0600, 248);
                s.guest_pending.valid = 0;
                s.pending_guest_owner = (uint8_t)seat;
            } else {
                poke(0x0600, (uint8_t)r.teleport_y);
            }
        }
    } else if (r.teleport == 3) {
        r.teleport_y = (int16_t)(r.teleport_y + 16);
        // Clamped so the seat cannot fall past its spot.
        if (r.teleport_y >= r.target_y) {
            r.teleport_y = r.target_y;
            r.teleport = 4;
            bk1_coop_queue_sound(0x20);
        }
        poke(0x0600, (uint8_t)r.teleport_y);
        poke(0x0440, 1);
    } else if (r.teleport == 4) {
        ModRegs regs;
        cyc_mod_get_regs(&regs);
        // The landing is played by the game's own routine, run isolated, and state 4 lasts until
        // the flags and kind below show it has finished.
        if (!bk1_coop_run_isolated(0x94A8, &regs, 0, 1)) s.failures++;
        if (!(peek(0x0420) & 0x0F) && peek(0x0400) != 20) {
            r.teleport = 0;
            poke(0x0055, 60);
            r.prev_pad = r.pad & 0xF3;
            // The withdrawn bit lasts until the landing is over; a revived seat has none and is
            // not counted as a rejoin.
            if (withdrawn(seat)) {
                s.withdrawn_mask &= (uint8_t)~(1u << seat);
                s.rejoins[seat]++;
            }
            s.hold[0] = s.hold[1] = 0;
            s.released[seat] = 0;
        }
    }
    store_current();
}

void bk1_coop_spawn_seat(int seat, int x, int y, int revive) {
    CoopState& s = st();
    CoopSeat& r = s.seats[seat];
    select_seat(seat);
    uint8_t flags = peek(0x0420), weapon = peek(0x005F);
    bk1_coop_clear_player_objects();
    // A revival starts with 28 at $006A and weapon 0, while a rejoining seat keeps what it had.
    if (revive) {
        poke(0x006A, 28);
        weapon = 0;
        poke(0x005F, 0);
    }
    // Two colour bytes per weapon: weapon 3 reads $D48B and $D48C.
    poke(0x03E1, peek((uint16_t)(0xD485 + 2 * weapon)));
    poke(0x03E2, peek((uint16_t)(0xD486 + 2 * weapon)));
    poke(0x0460, (uint8_t)(x >> 8));
    poke(0x0480, (uint8_t)x);
    for (uint16_t a : {0x04A0, 0x0620, 0x04C0, 0x04E0, 0x0680, 0x0660}) poke(a, 0);
    poke(0x0400, 20);
    poke(0x0440, 1);
    poke(0x0420, (uint8_t)((flags & 0x40) | 1));
    poke(0x0055, 2);
    for (uint16_t a : {0x0095, 0x0030, 0x009B, 0x009C, 0x009D}) poke(a, 0);
    r.target_y = (int16_t)y;
    r.dead = 0;
    r.blast = 0;
    r.teleport = 3;
    r.teleport_count = 0;
    // Starting at the height modulo 16 makes the 16-pixel steps end exactly on the spot: 165
    // starts at 5 and arrives after ten steps.
    r.teleport_y = (int16_t)(y & 0x0F);
    poke(0x0600, (uint8_t)(y & 0x0F));
    r.prev_pad = r.pad & 0xF3;
    store_current();
    s.released[seat] = 0;
    s.hold[seat] = 0;
    if (revive) {
        s.revivals[seat]++;
        s.revive_mask &= (uint8_t)~(1u << seat);
    }
}

// [SECTION] Spots, blasts and checkpoint progress

int bk1_coop_seat_in_view(int seat) {
    if (seat < 0 || seat > 1) return 0;
    const CoopSeat& r = st().seats[seat];
    if (r.dead || r.teleport || withdrawn(seat) || bk1_coop_peek(seat, 0x006A) == 0) return 0;
    int left, width = 256, cameras[2];
    // Separate views test against the seat's own 256-wide camera, the shared view against the
    // widened window.
    if (bk1_coop_split_cameras(cameras)) left = cameras[seat];
    else shared_window(&left, &width);
    int y = bk1_coop_peek(seat, 0x0600);
    if (y < 16 || y > 222) return 0;
    int x = seat_x(seat);
    // A seat counts as visible while part of its 24-pixel width is inside the window.
    return x + 12 >= left && x - 12 < left + width;
}

int bk1_coop_find_spot(int partner, int* x, int* y) {
    // The partner must itself be in a settled state, since its height is used for the new spot.
    if (!bk1_coop_seat_in_view(partner) || (bk1_coop_peek(partner, 0x0420) & 0x1F) ||
        bk1_coop_peek(partner, 0x0095) || bk1_coop_peek(partner, 0x00AD))
        return 0;
    uint8_t kind = bk1_coop_peek(partner, 0x0400);
    if (kind != 0 && kind != 3 && kind != 6 && kind != 12 && kind != 15) return 0;
    int px = seat_x(partner), py = bk1_coop_peek(partner, 0x0600);
    // Keeps 8 pixels clear of both ends of the room strip.
    int low = peek(0x0027) * 256 + 8, high = peek(0x0028) * 256 + 247;
    // Tried in this order: 24 pixels to either side first, the partner's own place third, and 32
    // pixels away last.
    for (int offset : {24, -24, 0, 8, -8, 16, -16, 32, -32}) {
        int cx = px + offset;
        if (cx < low || cx > high || !spot_fits(cx, py)) continue;
        *x = cx;
        *y = py;
        return 1;
    }
    return 0;
}

void bk1_coop_blast_step(int seat) {
    CoopState& s = st();
    CoopSeat& r = s.seats[seat & 1];
    if (!r.blast) return;
    // Elapsed steps, from 0 to 171.
    int t = BLAST_FRAMES - r.blast;
    if (t == 0 || t == 4 || t == 8) {
        blast_piece(seat & 1, t);
    } else if (t == 12) {
        // These two bytes are borrowed for the routine and put back, whether it succeeds or not.
        uint8_t keep59 = peek(0x0059), keep5a = peek(0x005A);
        bk1_coop_restore_death_position(seat);
        poke(0x0059, 0);
        poke(0x005A, 125);
        ModRegs regs;
        cyc_mod_get_regs(&regs);
        if (!bk1_coop_run_isolated(0xC37C, &regs, 1, 0)) s.failures++;
        poke(0x0059, keep59);
        poke(0x005A, keep5a);
        // The death position was needed just for the routine, so the seat is hidden again.
        bk1_coop_hide_current();
    }
    if (--r.blast == 0) {
        // Frees the slots the explosion used.
        for (uint16_t a = 0x0602; a <= 0x060F; a++) poke(a, 248);
        s.pending_guest_owner = s.current_seat;
        s.guest_pending.valid = 0;
    }
}

void bk1_coop_checkpoint_progress() {
    CoopState& s = st();
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    // Reads the return address from the 6502 stack, low byte first; the cast wraps the offset
    // within the stack page.
    uint16_t ret = (uint16_t)(peek((uint16_t)(0x0100 + (uint8_t)(regs.s + 1))) |
                              peek((uint16_t)(0x0100 + (uint8_t)(regs.s + 2))) << 8);
    uint8_t stage = peek(0x0031);
    // Counts progress just for one caller in one state, outside wipes and busy scenes.
    if (peek(0x002F) != 0x1F || ret != 0x91BB || s.wiping || peek(0x001E) || peek(0x0026) || stage > 9) return;
    for (int seat = 0; seat < 2; seat++) {
        const CoopSeat& r = s.seats[seat];
        if (r.dead || r.teleport) continue;
        int page = bk1_coop_peek(seat, 0x0460), y = bk1_coop_peek(seat, 0x0600);
        // A seat outside the room's pages or the visible height earns no progress.
        if (page < peek(0x0027) || page > peek(0x0028) || y < 16 || y > 222) continue;
        // The later checkpoint is tested first, so a seat past both gets level 2.
        int level = page >= peek((uint16_t)(0xC2E0 + stage)) ? 2 : page >= peek((uint16_t)(0xC2D4 + stage)) ? 1 : 0;
        // Progress only rises, so walking back and forth past a checkpoint revives nobody twice.
        if (level <= s.checkpoint) continue;
        s.checkpoint = (uint8_t)level;
        // The dead are only marked here; the presence update spawns them once a spot is found.
        for (int d = 0; d < 2; d++)
            if (s.seats[d].dead) s.revive_mask |= (uint8_t)(1u << d);
    }
}
