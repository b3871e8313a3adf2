// Co-op weapon menu input: which seat may select, the Start requests from
// both pads, the hooks on the game's pause check ($916F), after the pause
// ($9180) and at the menu's entry ($C3BF) with the loop that keeps the game
// in its frame routine ($C01B) while the menu is open.
#include "game/coop/menu.h"
#include "game/coop/coop.h"
#include "game/coop/play.h"
#include "engine/modapi.h"
#include "game/character/reflect.h"
#include "game/weapons.h"

namespace {

enum : uint8_t { PAD_A = 0x80, PAD_START = 0x10, PAD_UP = 0x08, PAD_DOWN = 0x04, MENU_SOUND = 0x22 };

CoopMenuState& m() { return *bk1_coop_menu_state(); }
CoopState& st() { return bk1_coop_state()->s; }
uint8_t peek(uint16_t a) { return cyc_mod_peek(a); }

// Writes bytes (first at $0100 + S, going down) with page-1 wrap and lowers
// S; false when S is below the count.
bool push(const uint8_t* bytes, int count) {
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    if (regs.s < count) return false;
    for (int i = 0; i < count; i++) cyc_mod_poke((uint16_t)(0x0100 + (uint8_t)(regs.s - i)), bytes[i]);
    regs.s = (uint8_t)(regs.s - count);
    cyc_mod_set_regs(&regs);
    return true;
}

void end_swap() {
    if (!m().swap) return;
    bk1_coop_restore_anchor();
    m().swap = 0;
}

// Open: each seat that may act reads its newly pressed buttons. 1 when the
// owner closed the menu.
bool menu_frame() {
    CoopMenuState& s = m();
    s.frames++;
    bool closed = false;
    for (int i = 0; i < 2; i++) {
        if ((i != s.owner && !bk1_coop_independent_views()) || !bk1_coop_seat_can_select(i)) continue;
        uint8_t e = (uint8_t)(s.pad[i] & ~s.prev_pad[i]);
        if (e & (PAD_UP | PAD_DOWN)) bk1_coop_menu_move_cursor(i, (e & PAD_UP) != 0);
        if (e & (PAD_A | PAD_START)) {
            if (bk1_coop_select_weapon(i, bk1_menu_weapon_at[s.cursor[i] & 7])) s.choices[i]++;
            if ((e & PAD_START) && i == s.owner) closed = true;
        }
    }
    s.prev_pad[0] = s.pad[0];
    s.prev_pad[1] = s.pad[1];
    return closed;
}

// Closed: opens the menu for the requesting seat (or the anchor); 0 when
// the owner may not select (the pause is skipped).
bool menu_open() {
    CoopMenuState& s = m();
    s.owner = (uint8_t)(s.requested ? s.requested - 1 : bk1_coop_anchor_seat());
    end_swap();
    s.requested = 0;
    if (!bk1_coop_seat_can_select(s.owner)) {
        bk1_weapons_set_menu_open(false);
        return false;
    }
    s.open = 1;
    s.opens[s.owner]++;
    bk1_coop_reset_abilities();
    bk1_weapons_set_menu_open(true);
    bk1_coop_queue_sound(MENU_SOUND);
    bk1_coop_menu_save_addresses();
    for (int i = 0; i < 2; i++) {
        s.cursor[i] = bk1_menu_position_of[bk1_coop_peek(i, 0x005F) & 7];
        s.prev_pad[i] = s.pad[i];
        s.blink[i] = 1;
    }
    return true;
}

}  // namespace

int bk1_coop_seat_can_select(int seat) {
    const CoopState& c = st();
    if (!bk1_coop_enabled() || !c.ready || c.wiping || seat < 0 || seat > 1) return 0;
    if (bk1_coop_seat_absent(seat) || bk1_coop_seat_out(seat)) return 0;
    if (peek(0x0031) >= 10 || bk1_coop_game_mode() != 0x20) return 0;
    if (bk1_coop_peek(seat, 0x006A) == 0 || bk1_coop_peek(seat, 0x0600) >= 248) return 0;
    if (peek(0x001E) || peek(0x0026) || peek(0x0041) || bk1_coop_peek(seat, 0x00AD)) return 0;
    if ((bk1_coop_peek(seat, 0x0420) & 0x0F) == 1) return 0;
    return m().open || bk1_coop_peek(seat, 0x0060) == 0;
}

int bk1_coop_select_weapon(int seat, int weapon) {
    if (!bk1_coop_seat_can_select(seat) || weapon < 0 || weapon > 7) return 0;
    if (weapon > 0 && !((peek(0x005D) >> bk1_menu_position_of[weapon]) & 1)) return 0;
    CoopState& c = st();
    bk1_coop_save_personal(&c.seats[c.current_seat & 1]);
    c.current_seat = (uint8_t)seat;
    bk1_coop_load_personal(&c.seats[seat]);
    bk1_weapons_set_weapon(weapon);
    bk1_coop_save_personal(&c.seats[seat]);
    c.current_seat = c.anchor;
    bk1_coop_load_personal(&c.seats[c.anchor & 1]);
    return 1;
}

int bk1_coop_menu_swap_in(int seat) {
    CoopState& c = st();
    if (seat < 0 || seat > 1 || c.current_seat != c.anchor || bk1_coop_swap_active() || bk1_rook_reflect_running() ||
        cyc_mod_isolated())
        return 0;
    bk1_coop_save_personal(&c.seats[c.anchor & 1]);
    c.current_seat = (uint8_t)seat;
    bk1_coop_load_personal(&c.seats[seat]);
    return 1;
}

void bk1_coop_menu_input(uint8_t pads[2]) {
    CoopMenuState& s = m();
    if (!bk1_coop_enabled()) return;
    for (int i = 0; i < 2; i++) {
        uint8_t b = cyc_input_pad(i + 1);
        if (!s.open && !s.requested && (b & ~s.pad[i] & PAD_START) && bk1_coop_seat_can_select(i))
            s.requested = (uint8_t)(i + 1);
        s.pad[i] = b;
    }
    if (s.open) {
        pads[0] = pads[1] = 0;
    } else if (!bk1_coop_active()) {
        s.requested = 0;
    } else {
        pads[0] = s.requested ? (uint8_t)(pads[0] | PAD_START) : (uint8_t)(pads[0] & ~PAD_START);
    }
}

int bk1_coop_menu_request_hook(uint16_t) {
    CoopMenuState& s = m();
    if (!bk1_coop_enabled() || s.open || !s.requested || s.swap || cyc_mod_isolated()) return 0;
    int seat = s.requested - 1;
    if (bk1_coop_seat_can_select(seat) && bk1_coop_menu_swap_in(seat)) {
        s.swap = 1;
        return 0;
    }
    // Skip the pause: return to $9187. Too little stack lets the pause run.
    const uint8_t skip[2] = {0x91, 0x86};
    s.requested = 0;
    if (!push(skip, 2)) {
        s.failures++;
        return 0;
    }
    return 1;
}

int bk1_coop_menu_after_pause_hook(uint16_t) {
    CoopMenuState& s = m();
    if (s.swap) bk1_coop_restore_anchor();
    s.requested = 0;
    s.swap = 0;
    return 0;
}

int bk1_coop_menu_entry_hook(uint16_t) {
    CoopMenuState& s = m();
    if (!bk1_coop_enabled() || cyc_mod_isolated()) return 0;
    if (!s.open) {
        if (!bk1_coop_active()) return 0;
        if (!menu_open()) return 1;
    } else if (menu_frame()) {
        bk1_coop_menu_shut();
        bk1_coop_queue_sound(MENU_SOUND);
        return 1;
    }
    uint8_t clock = peek(0x0023);
    for (int i = 0; i < 2; i++) {
        if ((clock & 7) == 0) s.blink[i] = (clock >> 3) & 1;
        bk1_coop_menu_render(i);
    }
    // Continue in the frame routine at $C01B, which returns here ($C3BF).
    const uint8_t loop[4] = {0xC3, 0xBE, 0xC0, 0x1A};
    if (push(loop, 4)) return 1;
    s.failures++;
    bk1_coop_menu_shut();
    return 1;
}
