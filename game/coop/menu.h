// Co-op weapon menu: the menu state block (saved verbatim as the section
// "bk1.coop-menu"), the seat operations the menu uses, its hooks on the
// game's pause code, the per-seat pictures rendered from the game's own
// menu routines, and their drawing into a presented frame.
#pragma once
#include <cstddef>
#include <cstdint>

enum { BK1_MENU_PICTURE_W = 96, BK1_MENU_PICTURE_H = 160, BK1_MENU_STATE_SIZE = 30856 };

struct CoopMenuState {
    uint8_t tag[4];  // "BC01"
    uint8_t enabled_at_save;
    uint8_t open;
    uint8_t owner;
    uint8_t requested;  // seat + 1 that pressed Start, 0 none
    uint8_t swap;       // the requesting seat's bytes are in RAM for the pause code
    uint8_t cursor[2];  // position 0..7
    uint8_t pad[2];     // host bit order
    uint8_t prev_pad[2];
    uint8_t valid[2];
    uint8_t rook[2];
    uint8_t blink[2];
    uint8_t saved[6];  // $0023, $0047, $00B4, $0094, $0095, $00B1
    uint8_t picture[2][BK1_MENU_PICTURE_H * BK1_MENU_PICTURE_W];
    uint8_t palette[2][32];
    uint8_t padding;
    uint32_t frames;
    uint64_t opens[2];
    uint64_t choices[2];
    uint64_t failures;
};
static_assert(sizeof(CoopMenuState) == BK1_MENU_STATE_SIZE, "co-op menu state is 30856 bytes");
static_assert(offsetof(CoopMenuState, saved) == 21 && offsetof(CoopMenuState, picture) == 27 &&
                  offsetof(CoopMenuState, palette) == 30747 && offsetof(CoopMenuState, frames) == 30812 &&
                  offsetof(CoopMenuState, opens) == 30816 && offsetof(CoopMenuState, choices) == 30832 &&
                  offsetof(CoopMenuState, failures) == 30848,
              "co-op menu state layout");

CoopMenuState* bk1_coop_menu_state();
// Position -> weapon and weapon -> position of the menu's cursor order.
extern const uint8_t bk1_menu_weapon_at[8];
extern const uint8_t bk1_menu_position_of[8];

// Registration at program start: the six hook sites and the state section.
void bk1_coop_menu_register();

// Seat operations.
int bk1_coop_seat_can_select(int seat);
int bk1_coop_select_weapon(int seat, int weapon);
int bk1_coop_menu_swap_in(int seat);

// Hooks on the game's pause code.
int bk1_coop_menu_request_hook(uint16_t pc);
int bk1_coop_menu_after_pause_hook(uint16_t pc);
int bk1_coop_menu_entry_hook(uint16_t pc);
int bk1_coop_menu_end_hook(uint16_t pc);

// Rendering: hook isolation around the isolated menu calls, one seat's
// picture, one cursor move.
int bk1_coop_menu_hooks_isolate(int on);
void bk1_coop_menu_render(int seat);
void bk1_coop_menu_move_cursor(int seat, bool up);

int bk1_coop_menu_open();
// Saves the six addresses the open menu holds and clears all but $0023.
void bk1_coop_menu_save_addresses();
// Ends a menu swap, puts the six addresses back when open, clears the
// request, the swap and the open flag, and tells quick weapons.
void bk1_coop_menu_shut();
// The seat's picture (seat -1: the owner) over a frame of width w, the
// 256-wide picture centred; 1 when drawn.
int bk1_coop_menu_draw(uint32_t* pixels, int width, int seat);
// The same with the 256-wide picture at column left (the independent views).
int bk1_coop_menu_draw_at(uint32_t* pixels, int width, int left, int seat);

int bk1_coop_menu_save(uint8_t* buffer, int capacity);
bool bk1_coop_menu_check(const uint8_t* data, int length);
bool bk1_coop_menu_load(const uint8_t* data, int length);
