// Co-op seats: the personal address list, moving personal bytes between
// game RAM and the seat records, and the seat queries.
#include "game/coop/coop.h"
#include "game/coop/state.h"
#include "engine/modapi.h"
#include <cstdlib>

namespace {

// Holds the co-op state block and lets two seats share one set of game RAM. A list of personal
// addresses is built once; saving and loading copy just those bytes between RAM and a seat's
// record, in list order. RAM belongs to current_seat, so a full swap saves that seat, changes the
// number and loads the other. Seat reads follow the same rule: once play is ready, the current
// seat is read from RAM and the other from its record. The list must be built before personal
// bytes are moved or looked up.
CoopModuleState coop;

// reverse holds the list index plus one, leaving 0 to mean not personal. $0014 is added first, so
// it has index 0 and reverse value 1.
struct PersonalList {
    int count;
    uint16_t addresses[BK1_COOP_PERSONAL_MAX];
    uint16_t reverse[BK1_COOP_RAM_SIZE];
} personal;

const uint16_t kSingles[] = {0x0014, 0x0016, 0x0018, 0x002D, 0x002E, 0x0030, 0x0052, 0x0055, 0x005F, 0x0060,
                             0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x006A, 0x006B, 0x006C, 0x006D,
                             0x006E, 0x006F, 0x0070, 0x0071, 0x0094, 0x0095, 0x0098, 0x0099, 0x009B, 0x009E,
                             0x009F, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00AD};
const uint16_t kObjectArrays[] = {0x0400, 0x0420, 0x0440, 0x0460, 0x0480, 0x04A0, 0x04C0, 0x04E0,
                                  0x0600, 0x0620, 0x0640, 0x0660, 0x0680, 0x06A0, 0x06C0, 0x06E0};

void add(uint16_t address) {
    if (personal.count >= BK1_COOP_PERSONAL_MAX) return;
    personal.addresses[personal.count++] = address;
    personal.reverse[address] = (uint16_t)personal.count;
}

bool on() { return coop.enabled != 0; }
bool live() { return on() && coop.s.ready; }

// While a boss swap is open, $03E1 and $03E2 are left out for the seat that is not the anchor, in
// both saving and loading, so RAM and that seat's record each keep their values.
bool boss_colour_skipped(const CoopSeat* seat, uint16_t address) {
    return coop.s.boss_swap && seat != &coop.s.seats[coop.s.anchor & 1] && (address == 0x03E1 || address == 0x03E2);
}

// Save the current seat, make seat current, load it.
void swap_to(int seat) {
    // Saving must come before the seat number changes, or the bytes in RAM would go into the wrong
    // record.
    bk1_coop_save_personal(&coop.s.seats[coop.s.current_seat & 1]);
    coop.s.current_seat = (uint8_t)(seat & 1);
    bk1_coop_load_personal(&coop.s.seats[seat & 1]);
}

// Page and offset form one position: page 2 with offset 48 gives 560.
int seat_x(int seat) { return bk1_coop_peek(seat, 0x0460) * 256 + bk1_coop_peek(seat, 0x0480); }

}  // namespace

CoopModuleState* bk1_coop_state() { return &coop; }

void bk1_coop_build_personal_list() {
    if (personal.count) return;
    for (uint16_t a : kSingles) add(a);
    // The arrays lie 32 bytes apart, and only the first 16 slots are personal, without slot 1.
    // That makes 240 addresses here, beside 38 singles, 96 in the range below and the last two.
    for (uint16_t base : kObjectArrays)
        for (int slot = 0; slot < 16; slot++)
            if (slot != 1) add((uint16_t)(base + slot));
    for (uint16_t a = 0x05A0; a <= 0x05FF; a++) add(a);
    add(0x03E1);
    add(0x03E2);
}

int bk1_coop_personal_count() { return personal.count; }

uint16_t bk1_coop_personal_address(int index) {
    return index >= 0 && index < personal.count ? personal.addresses[index] : 0;
}

uint16_t bk1_coop_personal_index(uint16_t address) {
    return address < BK1_COOP_RAM_SIZE ? personal.reverse[address] : 0;
}

void bk1_coop_save_personal(CoopSeat* seat) {
    for (int i = 0; i < personal.count; i++) {
        uint16_t a = personal.addresses[i];
        if (!boss_colour_skipped(seat, a)) seat->personal[i] = cyc_mod_peek(a);
    }
}

void bk1_coop_load_personal(CoopSeat* seat) {
    for (int i = 0; i < personal.count; i++) {
        uint16_t a = personal.addresses[i];
        if (!boss_colour_skipped(seat, a)) cyc_mod_poke(a, seat->personal[i]);
    }
}

void bk1_coop_save_object_state() {
    int seat = coop.s.current_seat & 1;
    coop.s.saved_object_mask |= (uint8_t)(1u << seat);
    for (int slot = 0; slot < 16; slot++) {
        if (slot == 1) continue;
        coop.s.saved_0440[seat][slot] = cyc_mod_peek((uint16_t)(0x0440 + slot));
        coop.s.saved_0640[seat][slot] = cyc_mod_peek((uint16_t)(0x0640 + slot));
        coop.s.saved_06a0[seat][slot] = cyc_mod_peek((uint16_t)(0x06A0 + slot));
    }
}

void bk1_coop_queue_sound(uint8_t id) {
    uint8_t count = cyc_mod_peek(0x0045);
    // The queue at $0580 holds 16 sounds, and one more is dropped. With a count of 3, the id goes
    // to $0583 and the count becomes 4.
    if (count >= 16) return;
    cyc_mod_poke((uint16_t)(0x0580 + count), id);
    cyc_mod_poke(0x0045, (uint8_t)(count + 1));
}

// ---- queries -----------------------------------------------------------------

int bk1_coop_current_seat() { return on() ? coop.s.current_seat : 0; }
int bk1_coop_anchor_seat() { return on() ? coop.s.anchor : 0; }
// Exclusive-or keeps the roster complementary: with p1_rook set, seat 0 gives 1 and seat 1 gives
// 0.
int bk1_coop_seat_rook(int seat) { return (int)(((unsigned)seat & 1) ^ (coop.p1_rook ? 1 : 0)); }
int bk1_coop_current_seat_rook() { return bk1_coop_seat_rook(coop.s.current_seat); }

uint8_t bk1_coop_peek(int seat, uint16_t address) {
    if (seat < 0 || seat > 1 || address >= BK1_COOP_RAM_SIZE) return 0;
    uint16_t index = personal.reverse[address];
    if (live() && seat != coop.s.current_seat && index) return coop.s.seats[seat].personal[index - 1];
    return cyc_mod_peek(address);
}

int bk1_coop_seat_absent(int seat) {
    if (!live() || seat < 0 || seat > 1) return 0;
    const CoopSeat& s = coop.s.seats[seat];
    uint8_t bit = (uint8_t)(1u << seat);
    return s.dead || s.teleport || s.teleport_moved || (coop.s.room_pending_mask & bit) ||
           (coop.s.link_wait_mask & bit);
}

int bk1_coop_seat_out(int seat) {
    if (seat < 0 || seat > 1) return 0;
    const CoopSeat& s = coop.s.seats[seat];
    bool withdrawn = (coop.s.withdrawn_mask >> seat) & 1;
    // Teleport phases 3 and 4 count a withdrawn seat as back in play, while bk1_coop_seat_absent
    // still reports it absent.
    return s.dead || (withdrawn && s.teleport != 3 && s.teleport != 4);
}

int bk1_coop_current_seat_absent() {
    int seat = coop.s.current_seat & 1;
    if (coop.s.stepping && coop.s.seats[seat].teleport == 4) return 0;
    return bk1_coop_seat_absent(seat);
}

int bk1_coop_other_seat_present() {
    return live() && !coop.s.wiping && !bk1_coop_seat_out((coop.s.current_seat & 1) ^ 1);
}

int bk1_coop_current_seat_teleporting() {
    uint8_t t = coop.s.seats[coop.s.current_seat & 1].teleport;
    return live() && (t == 1 || t == 3 || t == 4);
}

int bk1_coop_any_seat_visible() {
    if (!live() || coop.s.wiping) return 0;
    for (int seat = 0; seat < 2; seat++) {
        const CoopSeat& s = coop.s.seats[seat];
        if (!s.dead && s.teleport != 2 && bk1_coop_peek(seat, 0x0600) < 239) return 1;
    }
    return 0;
}

int bk1_coop_active() { return live() && !coop.s.wiping && cyc_mod_peek(0x0031) < 10; }

int bk1_coop_refill_active() {
    if (!live()) return 0;
    return coop.s.refill_swap || bk1_coop_peek(0, 0x00AD) != 0 || bk1_coop_peek(1, 0x00AD) != 0;
}

int bk1_coop_swap_active() {
    // A menu swap is not counted here; its flag lies in the menu block.
    return live() && (coop.s.handoff_phase || coop.s.boss_swap || coop.s.draw_swap || coop.s.refill_swap);
}

int bk1_coop_handoff_weapon_phase() { return on() && coop.s.handoff_phase == 3; }

uint8_t bk1_coop_game_mode() {
    // During a hand-off the mode comes from the value set aside, since $0054 may not hold the
    // game's own mode then.
    if (on() && coop.s.handoff_phase) return coop.s.saved_0054;
    return cyc_mod_peek(0x0054);
}

int bk1_coop_split_active() {
    uint8_t stage = cyc_mod_peek(0x0031);
    return live() && coop.view != 0 && !coop.s.wiping && stage == coop.s.activation_stage && stage < 10;
}

int bk1_coop_nearest_seat(int x, int y) {
    if (!live()) return bk1_coop_anchor_seat();
    int best = -1, best_distance = 0;
    for (int seat = 0; seat < 2; seat++) {
        if (bk1_coop_seat_absent(seat) || bk1_coop_peek(seat, 0x006A) == 0) continue;
        int d = abs(y - bk1_coop_peek(seat, 0x0600)) + abs(x - seat_x(seat));
        // Strictly less keeps seat 0 on a tie. For the point 600, 100 and seats at 560, 100 and
        // 610, 140, the distances are 40 and 50, so seat 0 wins. If neither seat qualifies, the
        // result stays -1.
        if (best < 0 || d < best_distance) {
            best = seat;
            best_distance = d;
        }
    }
    return best;
}

int bk1_coop_target_seat(int slot) {
    if (slot < 0 || slot > 31) return bk1_coop_nearest_seat(0, 0);
    uint16_t s = (uint16_t)slot;
    // A loaded state may hold any owner byte: only seats 0 and 1 count.
    if (((coop.s.owner_mask >> slot) & 1) && coop.s.owner[slot] <= 1 && (cyc_mod_peek((uint16_t)(0x0420 + s)) & 0x80))
        return coop.s.owner[slot];
    int x = cyc_mod_peek((uint16_t)(0x0460 + s)) * 256 + cyc_mod_peek((uint16_t)(0x0480 + s));
    return bk1_coop_nearest_seat(x, cyc_mod_peek((uint16_t)(0x0600 + s)));
}

void bk1_coop_claim_enemies(int seat, uint32_t old_mask, uint32_t new_mask) {
    if (!live() || seat < 0 || seat > 1) return;
    for (int slot = 16; slot < 32; slot++) {
        uint32_t bit = 1u << (slot - 16);
        // Only bits newly set are claimed: old mask 1 and new mask 5 leave bit 2, which is slot
        // 18.
        if (!(new_mask & bit) || (old_mask & bit)) continue;
        coop.s.owner[slot] = (uint8_t)seat;
        coop.s.owner_mask |= 1u << slot;
    }
}

// ---- swaps -------------------------------------------------------------------

void bk1_coop_restore_anchor() { swap_to(coop.s.anchor); }

void bk1_coop_end_refill_swap() {
    if (!on() || !coop.s.refill_swap) return;
    swap_to(coop.s.anchor);
    coop.s.refill_swap = 0;
}

// Changes the number alone; the caller must see that RAM holds that seat's bytes.
void bk1_coop_set_seat_raw(int seat) { coop.s.current_seat = (uint8_t)(seat & 1); }

int bk1_coop_isolated_load_seat(int seat) {
    if (!cyc_mod_isolated() || !live() || seat < 0 || seat > 1) return 0;
    // Loads without saving RAM first and leaves current_seat alone, unlike swap_to.
    if (seat != coop.s.current_seat) bk1_coop_load_personal(&coop.s.seats[seat]);
    return 1;
}

int bk1_coop_isolated_select_seat(int seat) {
    if (!cyc_mod_isolated() || !on() || seat < 0 || seat > 1) return -1;
    int previous = coop.s.current_seat;
    if (coop.s.ready && seat != previous) bk1_coop_load_personal(&coop.s.seats[seat]);
    coop.s.current_seat = (uint8_t)seat;
    bool saved = (coop.s.saved_object_mask >> seat) & 1;
    // This follows the personal load, which also writes these three arrays and would overwrite
    // them. Outside split view the anchor seat keeps what RAM holds.
    if (saved && (seat != coop.s.anchor || bk1_coop_split_active())) {
        for (int slot = 0; slot < 16; slot++) {
            if (slot == 1) continue;
            cyc_mod_poke((uint16_t)(0x0440 + slot), coop.s.saved_0440[seat][slot]);
            cyc_mod_poke((uint16_t)(0x0640 + slot), coop.s.saved_0640[seat][slot]);
            cyc_mod_poke((uint16_t)(0x06A0 + slot), coop.s.saved_06a0[seat][slot]);
        }
    }
    return previous;
}
