// The second seat's frame: both controllers fed to their seats, both seats
// set up at stage start, and once per frame the game's player routines run
// again for the non-anchor seat inside an isolated scope, of which only the
// seat's personal bytes, the shared results and new sounds survive.
#include "game/coop/coop.h"
#include "game/coop/play.h"
#include "engine/runner.h"
#include "game/backport/charge.h"
#include "game/backport/slide.h"
#include "game/character/reflect.h"
#include "game/weapons.h"
#include "game/widescreen/widescreen.h"
#include <cstring>

// [SECTION] Scratch, camera and link helpers

namespace {

// bk1_coop_run_isolated treats these differently: the first can end in a room link or a death, the
// first two bring back shared results, and the third captures a sprite layer.
enum : uint16_t { PLAYER_ROUTINE = 0x94A8, SECOND_ROUTINE = 0xA35C, DRAW_ROUTINE = 0xD131 };
// 247 = 1 + 208 + 38, the three address groups of shared_result.
enum { SHARED_RESULTS = 247, QUEUE = 16 };
static_assert((int)BK1_COOP_RAM_SIZE == (int)CYC_MOD_RAM_SIZE, "the step keeps the whole CPU RAM");

// Scratch of one step, kept here so the step never allocates.
struct StepScratch {
    // The whole RAM as the anchor left it, put back after the other seat has run.
    uint8_t ram[BK1_COOP_RAM_SIZE];
    uint8_t personal[BK1_COOP_PERSONAL_MAX];
    // Used by the isolated run and again by the step around it; the inner use is over before the
    // outer one begins.
    uint8_t shared[SHARED_RESULTS];
    uint8_t queue[QUEUE];
    uint8_t count;
} scratch;

// A room link asked for by the other seat, held until the anchor's RAM is back. Direction 0 means
// there is none.
struct PendingLink {
    uint32_t direction;
    uint32_t camera;
} pending_link;

CoopModuleState& coop() { return *bk1_coop_state(); }
CoopState& st() { return coop().s; }
uint8_t peek(uint16_t a) { return cyc_mod_peek(a); }
void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }

// Index 0 is $001C, 1 to 208 are $0300 to $03CF, and 209 to 246 are every sixth byte from $0721,
// ending at $07FF.
uint16_t shared_result(int i) {
    if (i == 0) return 0x001C;
    if (i <= 208) return (uint16_t)(0x0300 + i - 1);
    return (uint16_t)(0x0721 + 6 * (i - 209));
}

// Converts between the host's and the game's button order: 0x13 becomes 0xC8.
uint8_t reverse_bits(uint8_t v) {
    uint8_t r = 0;
    for (int i = 0; i < 8; i++)
        if (v & (1u << i)) r |= (uint8_t)(0x80u >> i);
    return r;
}

void write_camera(int camera) {
    poke(0x001A, (uint8_t)camera);
    poke(0x001B, (uint8_t)(camera >> 8));
}

// The count is taken as it stands and may exceed 16; merge_queue rejects it then.
void read_queue() {
    scratch.count = peek(0x0045);
    for (int i = 0; i < QUEUE; i++) scratch.queue[i] = peek((uint16_t)(0x0580 + i));
}

// Requests old..new-1 of the run join the queue; a run that removed
// requests or overfilled the queue adds none.
void merge_queue() {
    uint8_t old = peek(0x0045), fresh = scratch.count;
    if (old > fresh || fresh > QUEUE) return;
    // With 2 requests present and a count of 5 after the run, entries 2, 3 and 4 are added.
    for (int i = old; i < fresh; i++) poke((uint16_t)(0x0580 + i), scratch.queue[i]);
    poke(0x0045, fresh);
}

void apply_test_pokes() {
    CoopState& s = st();
    for (int i = 0; i < bk1_coop_test_poke_count(); i++) {
        const CoopTestPoke* p = bk1_coop_test_poke(i);
        // A poke whose frame has already passed is still applied, once; a later one waits.
        if ((s.test_poke_mask >> i) & 1 || p->frame > frame_counter) continue;
        if (p->seat == s.current_seat) poke(p->address, p->value);
        // The record is written as well, so a poke also reaches a seat whose bytes are not in RAM.
        // Index 0 is a shared address and has no place in a record.
        uint16_t index = bk1_coop_personal_index(p->address);
        if (index) s.seats[p->seat & 1].personal[index - 1] = p->value;
        s.test_poke_mask |= 1u << i;
    }
}

// A seat waiting at a vertical link takes the camera when its partner is
// gone; 1 when it did.
bool take_waiting_link() {
    CoopState& s = st();
    for (int j = 0; j < 2; j++) {
        if (!((s.link_wait_mask >> j) & 1)) continue;
        const CoopSeat& other = s.seats[j ^ 1];
        bool withdrawn = (s.withdrawn_mask >> (j ^ 1)) & 1;
        // The partner counts as gone when dead, or when withdrawn and not already on its way back
        // in (teleport 3 or 4).
        if (!other.dead && !(withdrawn && other.teleport != 3 && other.teleport != 4)) continue;
        // The scroll is prepared before any state changes, so on failure the anchor and RAM stay
        // as they were and the seat goes on waiting.
        if (!bk1_ws_prepare_scroll(s.link_camera[j])) {
            s.failures++;
            return false;
        }
        bk1_coop_restore_transit();
        if (j != s.anchor) {
            s.handoffs++;
            s.anchor = (uint8_t)j;
        }
        s.current_seat = (uint8_t)j;
        // This overwrites the anchor's bytes in RAM, which bk1_coop_step_other_seat has saved just
        // before.
        bk1_coop_load_personal(&s.seats[j]);
        s.controller_completed = 1;
        // $0026 is where the game keeps a link request, so the saved direction starts the room
        // change.
        poke(0x0026, s.link_direction[j]);
        return true;
    }
    return false;
}

// The last seat that died is out with its partner: the game's death routine
// runs for it. 1 when the machine must return into $C219.
int finish_deferred_wipe() {
    CoopState& s = st();
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    // Tested before anything is altered: the return address pushed at the end needs two stack
    // bytes, and a failure there would leave the wipe half done.
    if (regs.s < 2) {
        s.failures++;
        return 0;
    }
    int seat = s.last_dead & 1;
    s.current_seat = (uint8_t)seat;
    bk1_coop_load_personal(&s.seats[seat]);
    bk1_coop_hide_current();
    // Moves slots 2 to 15 of the dead seat to 248, beyond the 239 a landing height may reach,
    // before the record is saved.
    for (uint16_t a = 0x0602; a <= 0x060F; a++) poke(a, 248);
    bk1_coop_save_personal(&s.seats[seat]);
    if (s.handoff_phase) poke(0x0054, s.saved_0054);
    s.wipes++;
    bk1_coop_clear_owners();
    s.guest_pending.valid = s.guest_shown.valid = 0;
    s.capture_open = 0;
    bk1_coop_clear_swaps();
    s.seats[0].blast = s.seats[1].blast = 0;
    s.anchor = (uint8_t)seat;
    s.wiping = 1;
    s.deferred_wipe = 0;
    bk1_coop_restore_death_position(seat);
    // The 6502's RTS adds 1 to the address it pulls, so $C218 continues at $C219.
    bk1_coop_push_return(0xC218);
    return 1;
}

}  // namespace

// [SECTION] Pads, camera and return addresses of the seats

void bk1_coop_feed_pads(CoopSeat* seat) {
    // Drops bits 2 and 3 of the reversed pad, so those two buttons never reach the seat this way.
    uint8_t held = seat->pad & 0xF3;
    poke(0x0014, held);
    poke(0x0016, seat->prev_pad);
    // Bits that are down now and were up before: previous 0x01 and held 0x81 give 0x80. prev_pad
    // must be updated after this, or no press would ever be found.
    poke(0x0018, (uint8_t)(~seat->prev_pad & held));
    seat->prev_pad = held;
}

int bk1_coop_seat_camera() {
    // Centres the seat 128 pixels from the left edge and clamps to the pages in $0027 and $0028.
    // At x 800 with pages 2 and 3 the camera is 672; at x 560 it would be 432 and is raised to
    // 512.
    int x = peek(0x0460) * 256 + peek(0x0480) - 128;
    int low = peek(0x0027) * 256, high = peek(0x0028) * 256;
    return x < low ? low : x > high ? high : x;
}

void bk1_coop_pending_link(uint32_t* direction, uint32_t* camera) {
    // Either pointer may be null when the caller wants one value.
    if (direction) *direction = pending_link.direction;
    if (camera) *camera = pending_link.camera;
}

bool bk1_coop_push_return(uint16_t pc_minus_one) {
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    if (regs.s < 2) {
        st().failures++;
        return false;
    }
    // The high byte goes first, as JSR does it. With S at 0xF0 the bytes land at $01F0 and $01EF
    // and S becomes 0xEE.
    poke((uint16_t)(0x0100 + regs.s), (uint8_t)(pc_minus_one >> 8));
    poke((uint16_t)(0x0100 + (uint8_t)(regs.s - 1)), (uint8_t)pc_minus_one);
    regs.s = (uint8_t)(regs.s - 2);
    cyc_mod_set_regs(&regs);
    return true;
}

void bk1_coop_input(void*, uint8_t pads[2]) {
    CoopModuleState& c = coop();
    if (!c.enabled) return;
    uint8_t host[2];
    for (int seat = 0; seat < 2; seat++) {
        // Host pads are numbered from 1, seats from 0.
        host[seat] = cyc_input_pad(seat + 1);
        c.s.seats[seat].pad = reverse_bits(host[seat]);
    }
    // The game sees one pad: the anchor's, or both combined during a wipe so that either player
    // can act.
    uint8_t first = c.s.wiping ? (uint8_t)(host[0] | host[1]) : host[c.s.anchor & 1];
    // Bit 5 here is bit 2 after reversal, one of the two bits bk1_coop_feed_pads drops as well.
    pads[0] = (uint8_t)(first & ~0x20);
    pads[1] = 0;
    // Comes last, so the menu receives the pads already filled in.
    bk1_coop_menu_input(pads);
}

// [SECTION] Running the other seat

int bk1_coop_run_isolated(uint16_t routine, const ModRegs* regs, int mode, int hooks) {
    // Runs one game routine on the current seat and returns 1, or 0 with its RAM changes dropped.
    // Results are copied to scratch while isolation is open and written back once it has ended,
    // since ending it discards the rest.
    CoopModuleState& c = coop();
    CoopState& s = c.s;
    bool player = routine == PLAYER_ROUTINE || routine == SECOND_ROUTINE;
    // Cleared for this routine alone, so a later run of another one cannot erase a link still to
    // be taken.
    if (routine == PLAYER_ROUTINE) pending_link = {};
    if (!cyc_mod_isolate_begin()) return 0;
    if (routine == PLAYER_ROUTINE && c.enabled && s.ready) {
        // The other seat has its own place in the room, so its camera is set and $CD72 is run
        // before the player routine.
        write_camera(bk1_coop_seat_camera());
        ModRegs r = *regs;
        if (!cyc_mod_call(0xCD72, &r)) {
            cyc_mod_isolate_end();
            return 0;
        }
    }
    if (mode) poke(0x0054, 0x10);
    s.stepping = 1;
    s.capture_phase = 0;
    if (player) {
        poke(0x002F, 0);
    } else if (routine == DRAW_ROUTINE) {
        s.capture_phase = 1;
        bk1_coop_save_object_state();
        s.pending_guest_owner = s.current_seat;
        // The old layer is emptied and its camera noted before the routine draws, so the new layer
        // holds nothing from an earlier frame.
        memset(&s.guest_pending, 0, sizeof s.guest_pending);
        s.capture_drawn = 0;
        int camera = bk1_coop_seat_camera();
        s.guest_pending.camera = (uint16_t)camera;
        write_camera(camera);
    }
    if (hooks) cyc_mod_isolate_allow_hooks(true);
    // Works on a copy, so the caller's registers can be used again for the next run or for the
    // death call below.
    ModRegs r = *regs;
    bool ok = cyc_mod_call(routine, &r);
    if (ok && routine == PLAYER_ROUTINE && peek(0x0026) != 0) {
        uint8_t d = peek(0x0026);
        int camera = peek(0x001B) * 256 + peek(0x001A);
        // An open link is either turned into a wait, with the request removed, or noted for the
        // step to carry out. Direction 3 with no room behind it is a fatal fall, so the death
        // routine runs instead.
        if (bk1_ws_room_link_open(d, camera, peek(0x0420))) {
            if (c.wait_both && bk1_coop_room_link(s.current_seat, d) == 1) poke(0x0026, 0);
            else pending_link = {d, (uint32_t)camera};
        } else if (d == 3) {
            ModRegs death = *regs;
            ok = cyc_mod_call(0xC219, &death);
        }
    }
    if (!ok) {
        // The early exit has to clear both marks too; a set stepping would block later steps, and
        // a save holding it would be refused.
        s.stepping = 0;
        s.capture_phase = 0;
        cyc_mod_isolate_end();
        return 0;
    }
    // Must come before isolation ends, while the routine's RAM is still in place.
    if (s.capture_phase == 1) bk1_coop_build_guest_layer();
    int count = bk1_coop_personal_count();
    for (int i = 0; i < count; i++) scratch.personal[i] = peek(bk1_coop_personal_address(i));
    read_queue();
    if (player)
        for (int i = 0; i < SHARED_RESULTS; i++) scratch.shared[i] = peek(shared_result(i));
    s.stepping = 0;
    s.capture_phase = 0;
    cyc_mod_isolate_end();
    for (int i = 0; i < count; i++) poke(bk1_coop_personal_address(i), scratch.personal[i]);
    if (player)
        for (int i = 0; i < SHARED_RESULTS; i++) poke(shared_result(i), scratch.shared[i]);
    merge_queue();
    return 1;
}

// Returns 1 only when a deferred wipe has pushed a return address that the machine must follow;
// otherwise 0, whether or not a seat ran.
int bk1_coop_step_other_seat() {
    CoopModuleState& c = coop();
    CoopState& s = c.s;
    if (!c.enabled || s.wiping || s.stepping || cyc_mod_isolated() || bk1_rook_reflect_running()) return 0;
    // Waits until the room change is over, then counts the buttons held through it as old, so they
    // do not register as fresh presses.
    if (s.room_pending_mask && !peek(0x0026) && !peek(0x001E) && !peek(0x0068)) {
        bk1_coop_sync_transit();
        for (int seat = 0; seat < 2; seat++)
            if ((s.room_pending_mask >> seat) & 1) s.seats[seat].prev_pad = s.seats[seat].pad;
        s.room_pending_mask = 0;
    }
    if (!bk1_player_in_control() &&
        !(s.ready && peek(0x0031) < 10 && peek(0x0054) == 0x20 && !peek(0x001E) && !peek(0x0026) &&
          !peek(0x0041) && !bk1_weapons_menu_open()))
        return 0;
    // Happens on the first playable frame and again when the stage number in $0031 changes.
    if (!s.ready || peek(0x0031) != s.activation_stage) bk1_coop_activate();
    apply_test_pokes();
    if (!bk1_ws_map_ready()) {
        s.failures++;
        return 0;
    }
    // Has to precede the link check, which may load the waiting seat over the anchor's bytes.
    bk1_coop_save_personal(&s.seats[s.anchor & 1]);
    if (take_waiting_link()) return 0;
    bk1_coop_update_presence();

    int o = (s.anchor & 1) ^ 1;
    CoopSeat& other = s.seats[o];
    if (other.dead || other.teleport || other.teleport_moved || ((s.link_wait_mask >> o) & 1)) return 0;
    // Loading the seat, feeding its pad and the ability calls write to real RAM outside any
    // isolation, so the whole of it is kept for the way back.
    memcpy(scratch.ram, cyc_mod_ram, BK1_COOP_RAM_SIZE);
    ModRegs regs;
    cyc_mod_get_regs(&regs);

    s.current_seat = (uint8_t)o;
    bk1_coop_load_personal(&other);
    bk1_coop_feed_pads(&other);
    bk1_weapons_apply_request();
    bk1_charge_frame();
    int ok = bk1_coop_run_isolated(PLAYER_ROUTINE, &regs, 0, 1);
    bool take_link = false;
    if (ok && !other.dead) {
        bk1_slide_after_step();
        bk1_slide_restore_input();
        // A link ends this seat's frame early: the leash and the second routine are skipped, and
        // the room change waits until the anchor's RAM is restored.
        if (pending_link.direction) {
            take_link = true;
        } else {
            bk1_coop_leash();
            ok = bk1_coop_run_isolated(SECOND_ROUTINE, &regs, 0, 1);
        }
    }
    if (other.dead) bk1_coop_retire_current();
    if (ok) {
        bk1_coop_save_personal(&other);
        s.updates++;
    } else {
        s.failures++;
    }
    // The anchor's RAM comes back; the run's shared results and sounds stay.
    if (ok) {
        // Must be read before the restore below, which would overwrite them.
        for (int i = 0; i < SHARED_RESULTS; i++) scratch.shared[i] = peek(shared_result(i));
        read_queue();
    }
    cyc_mod_ram_restore(scratch.ram);
    if (ok) {
        for (int i = 0; i < SHARED_RESULTS; i++) {
            uint16_t a = shared_result(i);
            // Only bytes that differ from the anchor's copy are written.
            if (scratch.shared[i] != scratch.ram[a]) poke(a, scratch.shared[i]);
        }
        merge_queue();
    }
    s.current_seat = s.anchor;
    cyc_mod_set_regs(&regs);

    // Takes precedence over a pending link, since a wipe replaces the room change.
    if (s.deferred_wipe) return finish_deferred_wipe();
    if (take_link && ok) {
        if (!bk1_ws_prepare_scroll((int)pending_link.camera)) {
            s.failures++;
            return 0;
        }
        // The seat that asked for the link becomes the anchor, and its bytes replace those of the
        // old anchor, whose record was saved at the start of the step.
        s.anchor = (uint8_t)o;
        s.current_seat = (uint8_t)o;
        bk1_coop_load_personal(&other);
        s.handoffs++;
        poke(0x0026, (uint8_t)pending_link.direction);
        s.controller_completed = 1;
    }
    return 0;
}

// [SECTION] Activation and reset

void bk1_coop_activate() {
    CoopModuleState& c = coop();
    CoopState& s = c.s;
    bk1_coop_build_personal_list();
    static CoopSeat old[2];
    // The records are zeroed below, yet the pads and, on a retry, some personal bytes must carry
    // over.
    memcpy(old, s.seats, sizeof old);
    // A retry counts only on the same stage; on a new one both seats start afresh and the
    // checkpoint is dropped.
    bool retry = s.retry && peek(0x0031) == s.activation_stage;
    s.anchor = 0;
    s.current_seat = 0;
    bk1_coop_clear_swaps();
    bk1_coop_clear_owners();
    int count = bk1_coop_personal_count();
    for (int seat = 0; seat < 2; seat++) {
        CoopSeat& r = s.seats[seat];
        memset(&r, 0, sizeof r);
        for (int i = 0; i < count; i++) r.personal[i] = peek(bk1_coop_personal_address(i));
        r.pad = old[seat].pad;
        // Marks held buttons as already seen, with the mask of bk1_coop_feed_pads, so none fires
        // as a new press on the first frame.
        r.prev_pad = old[seat].pad & 0xF3;
        // The address must be a personal one: index 0 would write before the array. The same holds
        // for the at helper below.
        auto set = [&](uint16_t a, uint8_t v) { r.personal[bk1_coop_personal_index(a) - 1] = v; };
        if (retry) {
            // Keeps $006B-$0071 and $009E-$00A5 of each seat's own record; the other bytes come
            // from the game's current RAM.
            for (uint16_t a = 0x006B; a <= 0x0071; a++) set(a, old[seat].personal[bk1_coop_personal_index(a) - 1]);
            for (uint16_t a = 0x009E; a <= 0x00A5; a++) set(a, old[seat].personal[bk1_coop_personal_index(a) - 1]);
        }
        set(0x006A, 28);
        set(0x005F, 0);
        set(0x0018, 0);
    }
    if (retry) s.retries++;
    else s.checkpoint = 0;
    // Seat 1 starts behind seat 0, clear of the camera's left edge.
    CoopSeat& second = s.seats[1];
    auto at = [&](uint16_t a) -> uint8_t& { return second.personal[bk1_coop_personal_index(a) - 1]; };
    int x0 = peek(0x0460) * 256 + peek(0x0480), camera = peek(0x001B) * 256 + peek(0x001A);
    // With seat 0 at 300 and the camera at 200, seat 1 starts at 276. With seat 0 at 220, 196
    // would be too far left, so it starts at 216.
    int x1 = x0 - 24 > camera + 16 ? x0 - 24 : camera + 16;
    at(0x0460) = (uint8_t)(x1 >> 8);
    at(0x0480) = (uint8_t)x1;
    at(0x04A0) = 0;
    for (uint16_t slot = 2; slot < 16; slot++) at((uint16_t)(0x0600 + slot)) = 248;
    s.ready = 1;
    s.saved_object_mask = 0;
    s.activation_stage = peek(0x0031);
    // After an intro the shown layer is kept, so this has to be read before intro is cleared
    // below.
    if (!s.intro) s.guest_shown.valid = 0;
    s.guest_pending.valid = 0;
    s.capture_open = 0;
    s.guest_owner = s.pending_guest_owner = 1;
    s.intro = 0;
    s.shown_seat = s.presented_seat = 0;
    s.deferred_wipe = s.retry = s.game_over = s.wiping = 0;
    // Puts seat 0's prepared record into RAM, in line with anchor and current_seat both being 0.
    bk1_coop_load_personal(&s.seats[0]);
    s.withdrawn_mask = s.revive_mask = 0;
    memset(s.hold, 0, sizeof s.hold);
    memset(s.released, 0, sizeof s.released);
    s.split_request = s.split_done = s.capture_valid = 0;
    memset(s.split_pending, 0, sizeof s.split_pending);
    memset(s.split_shown, 0, sizeof s.split_shown);
}

void bk1_coop_reset_abilities() {
    CoopState& s = st();
    // The seat in RAM may be newer than its record and would be lost when the loop loads seat 0.
    bk1_coop_save_personal(&s.seats[s.current_seat & 1]);
    for (int seat = 0; seat < 2; seat++) {
        s.current_seat = (uint8_t)seat;
        // The slide and charge calls work on the current seat, so each seat is brought into RAM,
        // reset and saved in turn.
        bk1_coop_load_personal(&s.seats[seat]);
        bk1_slide_restore_input();
        bk1_charge_stop();
        bk1_coop_save_personal(&s.seats[seat]);
    }
    s.current_seat = s.anchor;
    // Leaves the anchor in RAM, as the game's own frame expects.
    bk1_coop_load_personal(&s.seats[s.anchor & 1]);
    memset(s.hold, 0, sizeof s.hold);
    memset(s.released, 0, sizeof s.released);
}
