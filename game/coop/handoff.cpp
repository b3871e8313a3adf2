// Co-op hand-offs at the game's routines: the partner's contact, weapon and
// object pass chained into the anchor's object dispatch, enemy target swaps,
// refill and room-link hand-offs, platform rides and the draw swap.
#include "game/coop/coop.h"
#include "game/coop/play.h"
#include "game/backport/charge.h"
#include "game/backport/slide.h"
#include "game/character/reflect.h"
#include "game/widescreen/widescreen.h"
#include <cstdlib>
#include <initializer_list>

// [SECTION] Seat swapping and hand-off helpers

namespace {

// DISPATCH_RETURN is compared with the word on the stack. The 6502 stacks a return address one
// below the point where RTS goes on, so 0x91BB stands for a return to 0x91BC.
enum : uint16_t { DISPATCH_RETURN = 0x91BB, RETURN_HOOK = 0xC3BE };

CoopModuleState& coop() { return *bk1_coop_state(); }
CoopState& st() { return coop().s; }
uint8_t peek(uint16_t a) { return cyc_mod_peek(a); }
void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }
// Most hooks test this first, because the seat records can stand in for RAM only once ready is
// set.
bool live() { return coop().enabled && st().ready; }
bool withdrawn(int seat) { return (st().withdrawn_mask >> seat) & 1; }

ModRegs regs_now() {
    ModRegs r;
    cyc_mod_get_regs(&r);
    return r;
}

// Reads the word the next RTS would pop: low byte at S+1, high byte at S+2. The casts wrap the
// offset inside the stack page, so S = 0xFF reads 0x0100 and 0x0101.
uint16_t return_address(uint8_t s) {
    return (uint16_t)(peek((uint16_t)(0x0100 + (uint8_t)(s + 1))) | peek((uint16_t)(0x0100 + (uint8_t)(s + 2))) << 8);
}

// Must run before another seat is loaded, or what the outgoing seat changed in RAM since its last
// save is lost.
void store_current() { bk1_coop_save_personal(&st().seats[st().current_seat & 1]); }

// Loads without saving, so callers that need the outgoing seat's bytes call store_current first.
void select_seat(int seat) {
    st().current_seat = (uint8_t)(seat & 1);
    bk1_coop_load_personal(&st().seats[seat & 1]);
}

// Store the current seat, make seat current and load it.
void swap_in(int seat) {
    store_current();
    select_seat(seat);
}

// The partner's object pass: the game's pass with the player mode flag.
int chain_pass() {
    st().handoff_phase = 3;
    poke(0x0054, 0x10);
    return bk1_coop_chain_call(0x98EA);
}

// 1 when the partner's first routine was chained.
int start_handoff() {
    CoopState& s = st();
    // Set before the refusals below, so a refused hand-off is not tried again until the step hook
    // clears the flag at slot 2.
    s.handoff_done = 1;
    int o = (s.anchor & 1) ^ 1;
    const CoopSeat& r = s.seats[o];
    // A dead partner still gets its pass while its blast runs. One in teleport state 2, or already
    // waiting at a room link, is left out.
    if ((r.dead && !r.blast) || r.teleport == 2 || ((s.link_wait_mask >> o) & 1)) return 0;
    store_current();
    ModRegs regs = regs_now();
    // The stacked S is what the return hook later compares with to know that a chained routine has
    // come back. The zero stands in for a field that ModRegs does not have, so pc comes last.
    s.handoff_regs = {regs.a, regs.x, regs.y, regs.s, regs.p, 0, regs.pc};
    s.saved_0054 = peek(0x0054);
    s.saved_002f = peek(0x002F);
    s.saved_009a = peek(0x009A);
    // The partner's routines run over the same low zero-page bytes the anchor's dispatch was
    // using, so 0x00 to 0x0D are kept here and put back in finish_handoff.
    for (int i = 0; i < 14; i++) s.saved_zero_page[i] = peek((uint16_t)i);
    select_seat(o);
    // Counts down with the partner loaded and stops at zero instead of wrapping to 255.
    if (peek(0x0055)) poke(0x0055, (uint8_t)(peek(0x0055) - 1));
    if (r.dead) {
        bk1_coop_blast_step(o);
        return chain_pass();
    }
    // Phase 1 runs the routine at 0xA18B, and the return hook then goes on to phases 2 and 3. A
    // partner that is teleporting or has teleport_moved set goes straight to the object pass.
    if (r.teleport == 0 && !r.teleport_moved) {
        s.handoff_phase = 1;
        return bk1_coop_chain_call(0xA18B);
    }
    return chain_pass();
}

// Loads the targeted seat for one object's routine. The slot and stack pointer are kept so that
// the ending hooks can tell the end of this object from that of a nested or different one.
void start_boss_swap(int seat, uint8_t slot, uint8_t s_reg) {
    CoopState& s = st();
    store_current();
    s.boss_swap = 1;
    s.boss_slot = slot;
    s.boss_s = s_reg;
    select_seat(seat);
}

// Saves first, so what the enemy's routine did to the targeted seat stays in its record, then
// brings the anchor back.
void end_boss_swap() {
    store_current();
    st().boss_swap = 0;
    select_seat(st().anchor);
}

// The hand-off's last phase: the partner's sprites, the anchor back, and the
// game's dispatch entered again at $98F2.
int finish_handoff() {
    CoopState& s = st();
    poke(0x0054, s.saved_0054);
    poke(0x009A, s.saved_009a);
    int cur = s.current_seat & 1;
    // With the split view active the sprites come from bk1_coop_capture_split, so this run is left
    // out. A dead seat is drawn just while its blast lasts.
    if (!bk1_coop_split_active() && (!s.seats[cur].dead || s.seats[cur].blast)) {
        ModRegs regs = regs_now();
        if (!bk1_coop_run_isolated(0xD131, &regs, 1, 1)) s.failures++;
    }
    store_current();
    // When the anchor is absent and the partner is not, the partner becomes the anchor. The old
    // guest layer is marked invalid first, since it shows the seat that has just become the
    // anchor.
    if (bk1_coop_seat_absent(s.anchor) && !bk1_coop_seat_absent(cur)) {
        s.handoffs++;
        s.anchor = (uint8_t)cur;
        s.pending_guest_owner = (uint8_t)(cur ^ 1);
        s.guest_pending.valid = 0;
        bk1_coop_capture_guest(0);
    }
    select_seat(s.anchor);
    // Written after select_seat, so the dispatch finds its slot number and scratch bytes as they
    // were when the hand-off began, whatever the seat load put in RAM.
    poke(0x002F, s.saved_002f);
    for (int i = 0; i < 14; i++) poke((uint16_t)i, s.saved_zero_page[i]);
    const CoopHandoffRegs& h = s.handoff_regs;
    // Going back to the saved S drops whatever the chained calls left below it. The return address
    // for 0x98F2 is then pushed on that restored stack.
    ModRegs regs = {h.a, h.x, h.y, h.s, h.p, h.pc};
    cyc_mod_set_regs(&regs);
    s.handoff_phase = 0;
    if (!bk1_coop_push_return(0x98F1)) return 0;
    return 1;
}

// Copies the transit bytes of the seat in RAM into a seat's record.
const uint16_t kTransit[] = {0x002D, 0x002E, 0x0030, 0x0094, 0x0095, 0x0098, 0x0099, 0x009B, 0x0400, 0x0420, 0x0440,
                             0x0460, 0x0480, 0x04A0, 0x04C0, 0x04E0, 0x0600, 0x0620, 0x0640, 0x0660, 0x0680, 0x06A0};

}  // namespace

// [SECTION] The step, return and chain hooks

int bk1_coop_chain_call(uint16_t pc) {
    ModRegs regs = regs_now();
    // Four bytes are about to be pushed, so a lower S would wrap round the stack page and
    // overwrite its top.
    if (regs.s < 4) {
        st().failures++;
        return 0;
    }
    // Two stacked returns: the next RTS goes to pc, and the RTS that ends that routine goes to
    // 0xC3BE. For 0x98EA the bytes are C3 BD 98 E9, each word one below its target. From S = 0xF0
    // the push leaves 0xEC, and the two RTS bring it back to 0xF0.
    const uint8_t pushed[4] = {0xC3, 0xBD, (uint8_t)((pc - 1) >> 8), (uint8_t)(pc - 1)};
    for (int i = 0; i < 4; i++) poke((uint16_t)(0x0100 + (uint8_t)(regs.s - i)), pushed[i]);
    regs.s = (uint8_t)(regs.s - 4);
    cyc_mod_set_regs(&regs);
    return 1;
}

// Acts on the dispatch's own object calls, told by the stacked return address, and stays out while
// a hand-off or an isolated run is under way. S of at least 8 leaves room for the four bytes of a
// chained call.
int bk1_coop_step_hook(uint16_t) {
    CoopState& s = st();
    ModRegs regs = regs_now();
    if (!live() || s.wiping || cyc_mod_isolated() || s.handoff_phase || return_address(regs.s) != DISPATCH_RETURN ||
        regs.s < 8 || peek(0x0054) != 0x20)
        return 0;
    uint8_t slot = peek(0x002F);
    // Slot 2 marks a new pass over the objects: the hand-off is allowed again, and a dead anchor's
    // blast moves one step.
    if (slot == 2) {
        s.handoff_done = 0;
        if (s.seats[s.anchor & 1].dead) bk1_coop_blast_step(s.anchor);
        return 0;
    }
    // The hand-off comes in before the first enemy slot. Once handoff_done is set, slot 16 falls
    // through to the target check below like the other enemy slots.
    if (slot == 16 && !s.handoff_done && !s.boss_swap) {
        return start_handoff();
    }
    // Slots 16 to 31 run against the seat they target. A y of 248 marks a slot to pass over, and a
    // negative target or the anchor itself needs no swap.
    if (slot >= 16 && slot <= 31 && !s.boss_swap && peek((uint16_t)(0x0600 + slot)) != 248) {
        int d = bk1_coop_target_seat(slot);
        if (d >= 0 && d != s.anchor) start_boss_swap(d, slot, regs.s);
    }
    return 0;
}

int bk1_coop_return_hook(uint16_t) {
    CoopState& s = st();
    if (!live() || cyc_mod_isolated()) return 0;
    ModRegs regs = regs_now();
    // A draw swap is recognised by S being back at the value it had when bk1_coop_draw_as_anchor
    // began it.
    if (s.draw_swap && regs.s == s.draw_s) {
        // The raised 0x06A0 bytes go back before store_current, or the anchor's record would keep
        // the raised values.
        if (s.refill_bumped) {
            for (int slot = 0; slot < 16; slot++)
                if (slot != 1) poke((uint16_t)(0x06A0 + slot), s.refill_06a0[slot]);
            s.refill_bumped = 0;
        }
        store_current();
        select_seat(s.draw_seat);
        poke(0x0054, s.draw_0054);
        s.draw_swap = 0;
        return 0;
    }
    // S equals the saved value when both stacked returns of a chained call have been popped, so
    // returns from deeper calls are ignored.
    if (!s.handoff_phase || regs.s != s.handoff_regs.s) return 0;
    const CoopSeat& r = s.seats[s.current_seat & 1];
    // After phase 1 a living partner goes on to 0xA277, with the enemy mask noted first for the
    // later claim. One that died in phase 1 gets a blast step and the object pass, or ends the
    // hand-off if it has no blast.
    if (s.handoff_phase == 1) {
        if (!r.dead) {
            s.live_enemy_mask = bk1_enemy_mask();
            s.handoff_phase = 2;
            return bk1_coop_chain_call(0xA277);
        }
        if (r.blast) {
            bk1_coop_blast_step(s.current_seat);
            return chain_pass();
        }
        return finish_handoff();
    }
    if (s.handoff_phase == 2) {
        // Compares the enemies before and after the routine at 0xA277 and passes both masks on
        // with the partner's seat, then starts phase 3.
        bk1_coop_claim_enemies(s.current_seat, s.live_enemy_mask, bk1_enemy_mask());
        return chain_pass();
    }
    return finish_handoff();
}

int bk1_coop_next_hook(uint16_t) {
    CoopState& s = st();
    if (!live() || cyc_mod_isolated()) return 0;
    // Both S and the slot must match what start_boss_swap noted, so the swap ends with the object
    // that began it.
    if (s.boss_swap && s.boss_s == regs_now().s && peek(0x002F) == s.boss_slot) end_boss_swap();
    bk1_coop_checkpoint_progress();
    return 0;
}

// [SECTION] Boss, weapon and local hooks

int bk1_coop_boss_ai_begin_hook(uint16_t) {
    CoopState& s = st();
    ModRegs regs = regs_now();
    // S above 253 is refused because the end hook expects S + 2, which would wrap past 0xFF.
    if (!live() || s.wiping || s.handoff_phase || s.boss_swap || cyc_mod_isolated() || s.current_seat != s.anchor ||
        peek(0x0031) >= 10 || peek(0x003E) <= 4 || !peek(0x06C1) || return_address(regs.s) != 0x91AC || regs.s > 253)
        return 0;
    int d = bk1_coop_target_seat(1);
    if (d >= 0 && d != s.anchor) start_boss_swap(d, 1, regs.s);
    return 0;
}

int bk1_coop_boss_ai_end_hook(uint16_t) {
    CoopState& s = st();
    // S is two higher than at the start because the routine's RTS has popped its return address:
    // begun at 0xF0, it ends at 0xF2. Slot 1 keeps this apart from the swaps of slots 16 to 31,
    // which bk1_coop_next_hook ends.
    if (live() && !cyc_mod_isolated() && s.boss_swap && s.boss_slot == 1 && regs_now().s == (uint8_t)(s.boss_s + 2))
        end_boss_swap();
    return 0;
}

int bk1_coop_weapon_begin_hook(uint16_t) {
    CoopState& s = st();
    if (!live() || cyc_mod_isolated() || s.handoff_phase) return 0;
    uint16_t m = bk1_enemy_mask();
    // Keeps owner bits 16 to 31 just for enemies still in the mask and clears the lower half. A
    // mask of 0x0005 leaves bits 16 and 18 as they were. The mask is also kept for the comparison
    // in the end hook.
    s.owner_mask &= (uint32_t)m << 16;
    s.live_enemy_mask = m;
    return bk1_coop_current_seat_absent() ? 1 : 0;
}

int bk1_coop_weapon_end_hook(uint16_t) {
    CoopState& s = st();
    if (live() && !cyc_mod_isolated() && !s.handoff_phase)
        bk1_coop_claim_enemies(s.anchor, s.live_enemy_mask, bk1_enemy_mask());
    return 0;
}

int bk1_coop_contact_hook(uint16_t) { return bk1_coop_current_seat_absent() ? 1 : 0; }

int bk1_coop_local_hook(uint16_t pc) {
    CoopState& s = st();
    uint8_t stage = peek(0x0031);
    if (!live() || s.wiping || stage != s.activation_stage || stage >= 10 || cyc_mod_isolated()) return 0;
    // At 0xC9BE the object is slot 0 whatever 0x002F holds. Slots from 16 up are left to the game.
    uint8_t slot = pc == 0xC9BE ? 0 : peek(0x002F);
    if (slot >= 16) return 0;
    int camera = peek(0x001B) * 256 + peek(0x001A);
    int x = peek((uint16_t)(0x0460 + slot)) * 256 + peek((uint16_t)(0x0480 + slot));
    // An object inside the anchor's 256-pixel view needs no help, so the game's own routine runs.
    if (x >= camera && x < camera + 256) return 0;
    // A camera that puts the object at screen x 128, held at 0 near the left end of the stage.
    int g = x < 128 ? 0 : x - 128;
    ModRegs regs = regs_now();
    uint8_t s_before = regs.s;
    if (!cyc_mod_isolate_begin()) {
        s.failures++;
        return 0;
    }
    // Moves the two screen positions to the new camera, modulo 256. With camera 512 and x 900, g
    // is 772 and the shift is 252; a position of 132 becomes 128, which is 900 - 772.
    uint8_t shift = (uint8_t)(camera - g);
    poke(0x0000, (uint8_t)(peek(0x0000) + shift));
    poke(0x0001, (uint8_t)(peek(0x0001) + shift));
    poke(0x001A, (uint8_t)g);
    poke(0x001B, (uint8_t)(g >> 8));
    if (!cyc_mod_call(pc, &regs)) {
        cyc_mod_isolate_end();
        s.failures++;
        return 0;
    }
    // The results are read before the isolated run ends and written after it, because ending it
    // puts RAM back.
    uint8_t results[3] = {peek(0x000C), peek(0x000D), peek(0x000E)};
    cyc_mod_isolate_end();
    for (int i = 0; i < 3; i++) poke((uint16_t)(0x000C + i), results[i]);
    regs.s = s_before;
    regs.pc = pc;
    cyc_mod_set_regs(&regs);
    return 1;
}

// [SECTION] Controller, room and stage hooks

int bk1_coop_refill_hook(uint16_t) {
    CoopState& s = st();
    if (!live() || cyc_mod_isolated() || s.handoff_phase || s.boss_swap || s.refill_swap) return 0;
    int p = (s.anchor & 1) ^ 1;
    // Swaps just when the loaded seat has nothing pending in 0x00AD and the partner, alive, has.
    if (peek(0x00AD) || s.seats[p].dead || !bk1_coop_peek(p, 0x00AD)) return 0;
    store_current();
    s.refill_swap = 1;
    select_seat(p);
    return 0;
}

int bk1_coop_controller_completed_hook(uint16_t) {
    CoopState& s = st();
    if (!coop().enabled || !s.controller_completed || cyc_mod_isolated()) return 0;
    // One-shot: cleared before the push, so the step is skipped once for each time the flag is
    // set.
    s.controller_completed = 0;
    return bk1_coop_push_return(0x918C) ? 1 : 0;
}

int bk1_coop_shared_after_controller_hook(uint16_t) {
    if (!cyc_mod_isolated()) bk1_coop_leash();
    return 0;
}

int bk1_coop_room_link_hook(uint16_t) {
    CoopState& s = st();
    int p = (s.anchor & 1) ^ 1;
    if (!live() || s.wiping || cyc_mod_isolated() || s.seats[p].dead || s.seats[p].teleport || withdrawn(p)) return 0;
    store_current();
    select_seat(p);
    // The resets run with the partner loaded, and the second store keeps their result before the
    // anchor returns. The anchor must be current again for bk1_coop_sync_transit to copy its
    // bytes.
    bk1_charge_reset();
    bk1_slide_reset();
    bk1_coop_clear_player_objects();
    store_current();
    select_seat(s.anchor);
    s.room_pending_mask |= (uint8_t)(1u << p);
    bk1_coop_sync_transit();
    return 0;
}

int bk1_coop_room_gate_hook(uint16_t) {
    CoopState& s = st();
    if (!live() || !coop().wait_both || s.wiping || cyc_mod_isolated()) return 0;
    uint8_t d = peek(0x0026);
    int camera = peek(0x001B) * 256 + peek(0x001A);
    // A result of 1 means this seat has to wait. The direction in 0x0026 is then cleared, so the
    // link is not taken, but only once the return address is pushed.
    if (!bk1_ws_room_link_open(d, camera, peek(0x0420)) || bk1_coop_room_link(s.current_seat, d) != 1) return 0;
    if (!bk1_coop_push_return(0x91C8)) return 0;
    poke(0x0026, 0);
    return 1;
}

int bk1_coop_magnet_ride_hook(uint16_t) {
    CoopState& s = st();
    if (!live() || s.wiping || s.handoff_phase || s.boss_swap || bk1_coop_current_seat_absent() ||
        (cyc_mod_isolated() && !s.stepping))
        return 0;
    int y = peek(0x0600), x = peek(0x0460) * 256 + peek(0x0480);
    // A platform top counts when it lies below foot and no lower than reach. With y 100 and 0x0680
    // holding 0xFC, foot is 114 and reach 117, or 118 with the extra one, so tops from 115 on are
    // caught.
    uint8_t foot = (uint8_t)(y + 14);
    uint8_t reach = (uint8_t)(y - peek(0x0680) + 13 + (peek(0x0620) >= peek(0x0660) ? 1 : 0));
    int cur = s.current_seat & 1;
    // The current seat's own platforms are tried first, and the first hit wins.
    for (int seat : {cur, cur ^ 1}) {
        if (bk1_coop_seat_absent(seat)) continue;
        for (int j = 0; j < 16; j++) {
            if (!bk1_coop_peek(seat, (uint16_t)(0x05B0 + j))) continue;
            uint8_t top = bk1_coop_peek(seat, (uint16_t)(0x05F0 + j));
            uint8_t size = bk1_coop_peek(seat, (uint16_t)(0x05A0 + j));
            int rx = bk1_coop_peek(seat, (uint16_t)(0x05D0 + j)) * 256 + bk1_coop_peek(seat, (uint16_t)(0x05C0 + j));
            // Half the width to either side of the platform's centre: a size of 4 gives 4 * 2 + 16
            // = 24 pixels.
            int distance = abs(x - rx), half = (size & 0x7C) * 2 + 16;
            if (!(foot < top && top <= reach) || distance > half) continue;
            poke(0x0004, (uint8_t)distance);
            poke(0x0006, (uint8_t)rx);
            poke(0x0007, (uint8_t)(rx >> 8));
            poke(0x0008, top);
            poke(0x0009, (uint8_t)half);
            ModRegs regs = regs_now();
            uint8_t a = (uint8_t)(top - 16);
            regs.x = (uint8_t)j;
            regs.a = a;
            // Sets the flags for top minus 16 with carry set. V covers tops 0x80 to 0x8F, where
            // the signed result leaves the range: 0x85 gives 0x75, with V set and N clear.
            uint8_t p = (uint8_t)(regs.p & ~0xC3);
            p |= 0x01;
            if (a == 0) p |= 0x02;
            if (a & 0x80) p |= 0x80;
            if (top >= 0x80 && top <= 0x8F) p |= 0x40;
            regs.p = p;
            cyc_mod_set_regs(&regs);
            return 1;
        }
    }
    return 0;
}

int bk1_coop_stage_end_hook(uint16_t) {
    CoopState& s = st();
    if (!live() || cyc_mod_isolated()) return 0;
    if (!s.handoff_phase && !s.boss_swap) {
        bk1_coop_capture_guest(1);
        return 0;
    }
    // The stage ended in the middle of a swap, so the seat now in RAM becomes the anchor and the
    // swap states are cleared. Otherwise later hooks would go on with an interrupted hand-off.
    if (s.handoff_phase) poke(0x0054, s.saved_0054);
    store_current();
    s.anchor = s.current_seat;
    s.draw_swap = s.boss_swap = s.handoff_phase = 0;
    select_seat(s.anchor);
    s.guest_pending.valid = 0;
    bk1_coop_capture_guest(1);
    return 0;
}

int bk1_coop_private_scroll_hook(uint16_t) {
    const CoopState& s = st();
    return coop().enabled && s.stepping && s.capture_phase == 0 && cyc_mod_isolated() ? 1 : 0;
}

// [SECTION] Room links and transit

int bk1_coop_room_link(int seat, int d) {
    CoopState& s = st();
    seat &= 1;
    int p = seat ^ 1;
    const CoopSeat& partner = s.seats[p];
    uint8_t page = peek(0x0460);
    // A partner that cannot come along must not hold the link shut, so the way is open and a
    // waiting seat gets its position back.
    if (partner.dead || (withdrawn(p) && partner.teleport != 3)) {
        bk1_coop_restore_transit();
        return 0;
    }
    // The partner is already waiting. The same direction and page lets both through; a different
    // exit puts this seat back just inside the room with 0x0026 cleared.
    if ((s.link_wait_mask >> p) & 1) {
        if (d == s.link_direction[p] && page == s.link_page[p]) {
            bk1_coop_restore_transit();
            return 0;
        }
        int x = peek(0x0460) * 256 + peek(0x0480);
        if (d == 2) x = peek(0x0028) * 256 + 239;
        if (d == 4) x = peek(0x0027) * 256 + 16;
        poke(0x0460, (uint8_t)(x >> 8));
        poke(0x0480, (uint8_t)x);
        poke(0x04A0, 0);
        poke(0x0026, 0);
        if (d == 1 || d == 3) {
            poke(0x0600, d == 1 ? 24 : 216);
            poke(0x0420, (uint8_t)(peek(0x0420) & 0x40));
            for (uint16_t a : {0x0030, 0x0680, 0x0660}) poke(a, 0);
        }
        return 1;
    }
    // First at a vertical link: the seat's place is noted, then it is hidden at y 248 and marked
    // as waiting. The store comes after the changes, so the record holds the hidden state until
    // bk1_coop_restore_transit undoes it.
    if (d == 1 || d == 3) {
        s.link_direction[seat] = (uint8_t)d;
        s.link_page[seat] = page;
        s.link_camera[seat] = (uint16_t)(peek(0x001B) * 256 + peek(0x001A));
        s.link_y[seat] = peek(0x0600);
        s.link_flags[seat] = peek(0x0420);
        bk1_coop_clear_player_objects();
        poke(0x0600, 248);
        poke(0x0420, (uint8_t)(peek(0x0420) & 0x40));
        store_current();
        s.link_wait_mask |= (uint8_t)(1u << seat);
        s.released[seat] = 0;
        s.hold[seat] = 0;
        return 1;
    }
    uint8_t low = bk1_coop_peek(p, 0x0480);
    // Sideways, both must stand at the same edge. The positions given below, 24 and 232, pass
    // these tests of under 25 and over 231, so a seat held here counts as arrived for its partner.
    if (!bk1_coop_seat_absent(p) && bk1_coop_peek(p, 0x0460) == page && (d == 4 ? low < 25 : low > 231)) return 0;
    poke(0x0480, d == 4 ? 24 : 232);
    poke(0x04A0, 0);
    return 1;
}

void bk1_coop_restore_transit() {
    CoopState& s = st();
    for (int seat = 0; seat < 2; seat++) {
        if (!((s.link_wait_mask >> seat) & 1)) continue;
        CoopSeat& r = s.seats[seat];
        // The personal index counts from 1, hence the subtraction. The current seat lives in RAM
        // too, so it is written in both places, or the next store would bring back the hidden
        // position.
        r.personal[bk1_coop_personal_index(0x0600) - 1] = s.link_y[seat];
        r.personal[bk1_coop_personal_index(0x0420) - 1] = s.link_flags[seat];
        if (seat == s.current_seat) {
            poke(0x0600, s.link_y[seat]);
            poke(0x0420, s.link_flags[seat]);
        }
    }
    s.link_wait_mask = 0;
}

void bk1_coop_sync_transit() {
    CoopState& s = st();
    // RAM holds the anchor's bytes only while the anchor is current, and those are what a pending
    // seat must take over.
    if (!s.room_pending_mask || s.current_seat != s.anchor) return;
    for (int seat = 0; seat < 2; seat++) {
        CoopSeat& r = s.seats[seat];
        if (!((s.room_pending_mask >> seat) & 1) || r.dead || r.teleport || withdrawn(seat)) continue;
        for (uint16_t a : kTransit) r.personal[bk1_coop_personal_index(a) - 1] = peek(a);
    }
}

void bk1_coop_draw_as_anchor() {
    CoopState& s = st();
    if (!live() || s.capture_phase || cyc_mod_isolated()) return;
    if (s.current_seat == s.anchor) {
        bk1_coop_sync_transit();
        return;
    }
    // A swap already open is not begun again, since that would overwrite the seat and stack
    // pointer needed to undo it.
    if (s.draw_swap) return;
    s.draw_seat = s.current_seat;
    s.draw_s = regs_now().s;
    s.draw_swap = 1;
    s.draw_0054 = peek(0x0054);
    poke(0x0054, bk1_coop_game_mode());
    swap_in(s.anchor);
    // During a refill swap the 0x06A0 bytes of the slots other than 1 are raised by one for this
    // draw. The return hook writes the kept values back.
    if (s.refill_swap) {
        s.refill_bumped = 1;
        for (int slot = 0; slot < 16; slot++) {
            if (slot == 1) continue;
            s.refill_06a0[slot] = peek((uint16_t)(0x06A0 + slot));
            poke((uint16_t)(0x06A0 + slot), (uint8_t)(s.refill_06a0[slot] + 1));
        }
    }
}
