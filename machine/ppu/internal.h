// PPU internals shared by the ppu_*.cpp files: line geometry tests, the
// bus and fetch steps, sprite steps, register delays and the board calls.
#pragma once
#include "machine/ppu.h"
#include "machine/ppu/stepping.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine/engine_calls.h"

extern uint8_t ppu_sprite_map_buf[256 * 240];

// Dot bounds of a line.
constexpr unsigned PPU_DOTS_PER_LINE = 341;
constexpr unsigned PPU_DOT_LAST = 340;           // last dot of a line
constexpr unsigned PPU_FAST_FIRST = 8;           // first dot of the fast range of a visible line
constexpr unsigned PPU_FAST_LAST = 252;          // last dot of the fast range
constexpr unsigned PPU_FAST_END = 253;           // first dot after the fast range
constexpr unsigned PPU_LINE_END_OWE_FIRST = 250; // a line-end stretch may start from here
constexpr unsigned PPU_LINE_END_OWE_NEXT = PPU_DOT_LAST;  // a line-end stretch ends by this dot of the next line
constexpr unsigned PPU_SKIP_LAST = 335;          // last dot a skip-mode half-dot A starts from   // a line-end stretch runs up to this dot of the next line

inline bool ppu_is_pal() { return mach_extras.region != 0; }
inline int ppu_pre_line() { return mach_extras.region ? 311 : 261; }
inline bool ppu_is_pre_line() { return ppu.scanline == ppu_pre_line(); }
inline bool ppu_is_render_line() { return ppu.scanline < 240 || ppu_is_pre_line(); }
inline bool ppu_is_pal_refresh() {
    return mach_extras.region && ppu.scanline >= 265 && ppu.scanline <= 310;
}
inline bool ppu_rendering() { return (ppu.show_bg | ppu.show_spr) != 0; }
inline bool ppu_fetching() {
    return (ppu.eval_bg | ppu.eval_spr) != 0 || ppu_is_pal_refresh();
}
inline bool ppu_read_end_wanted() { return cart.read_end_notice | cart.regs.pattern_pending; }

// After half-dots run without the board's bus watch (it could change nothing
// there), the board learns the last address, as it would have from each.
inline void ppu_tell_board_bus() {
    if (cart.watches_ppu_bus) cart_ppu_addr(ppu.vbus);
}

// Steps 9-10 of a half-dot A (the full model runs the delayed $2006 write
// between them): the horizontal-copy strobe drops and the secondary-OAM
// clear counts down.
inline __attribute__((always_inline)) void ppu_copy_strobe_end_and_oam2_count() {
    ppu.copy_v = 0;
    if (ppu.oam2_reset > 0) ppu.oam2_reset--;
}

// Palette RAM entry of a $3Fxx address (the $3F10/14/18/1C mirrors land on 0/4/8/C).
inline unsigned ppu_palette_index(unsigned addr) { return (addr & 3) ? (addr & 0x1F) : (addr & 0x0F); }

// Bus and background fetch.
void ppu_line_end_fetch();
void ppu_increment_y();
void ppu_bus_signals_a(bool blank);
void ppu_bus_signals_b();

// Sprites and OAM.
void ppu_oam_step();
void ppu_oam_clear_step(bool pre);
void ppu_sprite_eval_step(bool pre);

// Pixel path and counters (full model).
void ppu_counter_advance();
void ppu_record_line();

// Register delays.
void ppu_delayed_2005();
void ppu_delayed_2006();
void ppu_delayed_2001();
void ppu_palette_corrupt(unsigned pixel);

// Stepping-mode tests.
bool ppu_can_idle();
bool ppu_can_fast();
bool ppu_can_skip();

#include "machine/ppu/dot_steps.h"
