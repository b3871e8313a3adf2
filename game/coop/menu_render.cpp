// Co-op weapon menu pictures: the game's menu routines run for one seat in
// an isolated scope with every other hook plugin held off, their tile blocks
// gathered into a private nametable and rasterised with the menu's sprites
// into the seat's 96 x 160 picture; cursor moves through the same routines.
#include "game/coop/menu.h"
#include "game/coop/coop.h"
#include "game/coop/play.h"
#include "game/coop/weapon_gfx.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include <cstring>

namespace {

// Runs the game's menu routines on a seat's values inside an isolated scope and turns what they
// leave in RAM into a picture of palette indices. A render gathers tile blocks, then sprites, then
// the cursor, and rasterises the background before the sprites because they test its opaque mask.
// The render phase tells the end hook which address finishes the running call. A cursor move takes
// the same way in and out, but copies the new position and any queued sounds out before the scope
// ends.
enum : uint16_t {
    BANK_ROUTINE = 0xC413,
    PANEL_BLOCK = 0xB12D,
    PANEL_BLOCK_END = 0xB14A,
    PANEL_SPRITES = 0xB183,
    PANEL_SPRITES_END = 0xB26C,
    CURSOR_DRAW = 0xB3A7,
    CURSOR_UP = 0xB291,
    CURSOR_DOWN = 0xB2A5,
    CURSOR_END = 0xB250,
    MENU_TILES = 0x0E00,
};
enum { PHASE_NONE = 0, PHASE_PANEL = 1, PHASE_SPRITES = 2, PHASE_CURSOR = 3 };
const char kEndPrefix[] = "bk1.coop-menu.end-";

// Set only around calls that finish at an end address; at PHASE_NONE the end hook returns 0, so
// the game's own pass through those addresses goes on.
uint32_t render_phase;

// Enabled state of the hook plugins before a menu call, put back by name. There is one copy, so
// isolation must not be nested: a second start would record the plugins as already disabled.
struct SavedPlugins {
    const char* names[CYC_HOOK_PLUGIN_MAX];
    uint32_t enabled[CYC_HOOK_PLUGIN_MAX];
    int count;
} saved_plugins;

// Scratch of one render, kept here so rendering never allocates.
struct RenderScratch {
    uint8_t nt[0x800];
    uint8_t opaque[BK1_MENU_PICTURE_H * BK1_MENU_PICTURE_W];
} scratch;

CoopMenuState& m() { return *bk1_coop_menu_state(); }
uint8_t peek(uint16_t a) { return cyc_mod_peek(a); }
void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }

bool call(uint16_t routine, ModRegs regs) { return cyc_mod_call(routine, &regs); }

// The 15 tile blocks of the panel, each left in the update buffer by $B12D.
bool gather_blocks(const ModRegs& regs) {
    for (int j = 0; j < 5; j++)
        for (int k = 0; k < 3; k++) {
            // The low byte wraps on purpose: j = 2, k = 1 gives 40 - 124 = -84, stored as $AC,
            // with $70 going to $0381.
            poke(0x0004, (uint8_t)((8 * k + j) * 4 - 0x7C));
            poke(0x0005, 0);
            poke(0x003C, (uint8_t)j);
            poke(0x0381, (uint8_t)((3 * j + k) * 16));
            ModRegs r = regs;
            r.x = (uint8_t)k;
            if (!call(PANEL_BLOCK, r)) return false;
            int a = peek(0x0300) << 8 | peek(0x0301), b = peek(0x0312) << 8 | peek(0x0313);
            // Both addresses come from the update buffer, high byte first; one outside the
            // nametables fails the whole render.
            if (a < 0x2000 || a > 0x27FF || b < 0x23C0 || b > 0x27FF) return false;
            // Tiles arrive column by column, four to a column: with a = $2090, i = 6 is row 2,
            // column 1 and lands at $0D1.
            for (int i = 0; i < 16; i++) scratch.nt[((i & 3) * 32 + a + i / 4) & 0x7FF] = peek((uint16_t)(0x0302 + i));
            scratch.nt[((b >> 8) & 7) * 256 + (b & 0xFF)] = peek(0x0314);
        }
    return true;
}

void rasterise_background(int seat) {
    CoopMenuState& s = m();
    for (int r = 0; r < BK1_MENU_PICTURE_H; r++) {
        int y = 32 + r;
        uint32_t table = cyc_present_line_bg_table(y);
        for (int c = 0; c < BK1_MENU_PICTURE_W; c += 8) {
            int x = 128 + c;
            uint8_t tile = scratch.nt[(y / 8) * 32 + x / 8];
            uint32_t address = table + tile * 16u + (uint32_t)(y & 7);
            uint8_t lo = cyc_present_chr_read(address), hi = cyc_present_chr_read(address + 8);
            // Each attribute byte holds four 2-bit palettes, one per 16 x 16 pixel quarter: x =
            // 144, y = 48 gives shift 2 + 4 = 6, the top two bits.
            int shift = ((x / 8) & 2) + 2 * ((y / 8) & 2);
            int palette = (scratch.nt[0x3C0 + (y / 32) * 8 + x / 32] >> shift) & 3;
            for (int b = 0; b < 8; b++) {
                int v = ((lo >> (7 - b)) & 1) | ((hi >> (7 - b)) & 1) << 1;
                int at = r * BK1_MENU_PICTURE_W + c + b;
                // Colour 0 of every background palette becomes index 0, the shared backdrop.
                s.picture[seat][at] = (uint8_t)(v ? 4 * palette + v : 0);
                scratch.opaque[at] = v != 0;
            }
        }
    }
}

// Tiles $E0 to $EF come from the menu's own tile data instead of the pattern memory: address $0E32
// reads byte $32.
uint8_t sprite_byte(const uint8_t* menu_tiles, uint32_t address) {
    return address >= MENU_TILES && address <= MENU_TILES + 0xFF ? menu_tiles[address - MENU_TILES]
                                                                   : cyc_present_chr_read(address);
}

void rasterise_sprites(int seat, const uint8_t* menu_tiles) {
    CoopMenuState& s = m();
    // Drawn from last to first, so that a lower-numbered sprite ends up on top.
    for (int n = 63; n >= 0; n--) {
        // These four sprites are left out for Ironrook's seat, where bk1_coop_menu_draw_at puts
        // the portrait.
        if (s.rook[seat] && n >= 58 && n <= 61) continue;
        uint16_t e = (uint16_t)(0x0200 + 4 * n);
        int y = peek(e), t = peek((uint16_t)(e + 1)), f = peek((uint16_t)(e + 2)), x = peek((uint16_t)(e + 3));
        if (y >= 239) continue;
        for (int row = 0; row < 8; row++) {
            int pr = y + row - 31;
            if (pr < 0 || pr >= BK1_MENU_PICTURE_H) continue;
            uint32_t address = (uint32_t)t * 16 + (uint32_t)((f & 0x80) ? 7 - row : row);
            uint8_t lo = sprite_byte(menu_tiles, address), hi = sprite_byte(menu_tiles, address + 8);
            for (int c = 0; c < 8; c++) {
                int pc = x + c - 128;
                if (pc < 0 || pc >= BK1_MENU_PICTURE_W) continue;
                int bit = (f & 0x40) ? c : 7 - c;
                int v = ((lo >> bit) & 1) | ((hi >> bit) & 1) << 1;
                int at = pr * BK1_MENU_PICTURE_W + pc;
                if (!v || ((f & 0x20) && scratch.opaque[at])) continue;
                // Sprite colours take indices 16 to 31: palette 1 with value 2 gives 5 * 4 + 2 =
                // 22.
                s.picture[seat][at] = (uint8_t)(((f & 3) | 4) * 4 + v);
            }
        }
    }
}

void take_palette(int seat) {
    CoopMenuState& s = m();
    for (int i = 0; i < 16; i++) s.palette[seat][i] = cyc_present_palette_ram(i);
    for (int i = 0; i < 16; i++) s.palette[seat][16 + i] = peek((uint16_t)(0x03E0 + i)) & 0x3F;
    // Must follow the loop above, which also fills entries 17 and 18.
    s.palette[seat][17] = peek(0xD485) & 0x3F;
    s.palette[seat][18] = peek(0xD486) & 0x3F;
}

// Both ends of an isolated menu call: the hooks held off and $C413 run.
bool enter_menu_bank(const ModRegs& regs) { return bk1_coop_menu_hooks_isolate(1) && call(BANK_ROUTINE, regs); }

void leave_menu_bank() {
    if (cyc_hook_plugin_count() <= CYC_HOOK_PLUGIN_MAX) bk1_coop_menu_hooks_isolate(0);
}

}  // namespace

int bk1_coop_menu_end_hook(uint16_t pc) {
    return (render_phase == PHASE_PANEL && pc == PANEL_BLOCK_END) ||
           (render_phase == PHASE_SPRITES && pc == PANEL_SPRITES_END) ||
           (render_phase == PHASE_CURSOR && pc == CURSOR_END);
}

int bk1_coop_menu_hooks_isolate(int on) {
    int count = cyc_hook_plugin_count();
    if (count > CYC_HOOK_PLUGIN_MAX) return 0;
    SavedPlugins& p = saved_plugins;
    if (on) {
        // All states are recorded before the first plugin is disabled. The end hooks stay on, as
        // the isolated calls need them to stop.
        p.count = count;
        for (int i = 0; i < count; i++) {
            p.names[i] = nullptr;
            p.enabled[i] = 0;
            cyc_hook_plugin_info(i, &p.names[i], nullptr, &p.enabled[i], nullptr);
        }
        for (int i = 0; i < count; i++)
            if (p.enabled[i] && p.names[i] && strncmp(p.names[i], kEndPrefix, sizeof kEndPrefix - 1) != 0)
                cyc_hook_plugin_enable(p.names[i], 0);
        cyc_mod_isolate_allow_hooks(true);
    } else {
        cyc_mod_isolate_allow_hooks(false);
        for (int i = 0; i < p.count; i++)
            if (p.names[i]) cyc_hook_plugin_enable(p.names[i], (int)p.enabled[i]);
    }
    return 1;
}

void bk1_coop_menu_render(int seat) {
    CoopMenuState& s = m();
    if (seat < 0 || seat > 1) return;
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    const uint8_t* tiles = bk1_weapon_gfx_menu_tiles();
    if (!tiles || !cyc_mod_isolate_begin()) {
        s.failures++;
        return;
    }
    // Starts from the nametable on show, so entries that no block writes keep their present value.
    for (uint32_t a = 0; a < 0x800; a++) scratch.nt[a] = cyc_present_nt_read(0x2000 + a);
    bool ok = enter_menu_bank(regs);
    for (uint16_t a = 0x006A; a <= 0x0071; a++) poke(a, bk1_coop_peek(seat, a));
    poke(0x005F, bk1_menu_weapon_at[s.cursor[seat] & 7]);
    poke(0x001A, 0);
    poke(0x001B, 0);
    // A y of $F8 is past the 239 limit in rasterise_sprites, so entries the menu does not fill
    // stay hidden.
    for (int n = 0; n < 64; n++) poke((uint16_t)(0x0200 + 4 * n), 0xF8);
    poke(0x005B, 0);
    poke(0x0380, 0x0E);
    render_phase = PHASE_PANEL;
    ok = ok && gather_blocks(regs);
    render_phase = PHASE_SPRITES;
    ok = ok && call(PANEL_SPRITES, regs);
    render_phase = PHASE_NONE;
    if (ok) {
        ModRegs r = regs;
        r.a = s.blink[seat];
        // Matches the 6502 zero flag to A, as loading the value would: blink 0 sets it, blink 1
        // clears it.
        r.p = (uint8_t)(s.blink[seat] ? r.p & ~0x02 : r.p | 0x02);
        ok = call(CURSOR_DRAW, r);
    }
    if (ok) {
        take_palette(seat);
        rasterise_background(seat);
        // Set before the sprites are rasterised, since that step reads it to choose which ones to
        // skip.
        s.rook[seat] = (uint8_t)bk1_coop_seat_rook(seat);
        rasterise_sprites(seat, tiles);
    }
    // Runs after a failure too, so the other plugins come back on; the picture then counts as
    // invalid and is not drawn.
    leave_menu_bank();
    cyc_mod_isolate_end();
    s.valid[seat] = ok ? 1 : 0;
    if (!ok) s.failures++;
}

void bk1_coop_menu_move_cursor(int seat, bool up) {
    CoopMenuState& s = m();
    if (seat < 0 || seat > 1) return;
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    if (!cyc_mod_isolate_begin()) {
        s.failures++;
        return;
    }
    bool ok = enter_menu_bank(regs);
    uint8_t position = 0, count = 0, queue[16];
    if (ok) {
        // The game's cursor byte holds the weapon shown at the position.
        poke(0x005F, bk1_menu_weapon_at[s.cursor[seat] & 7]);
        render_phase = PHASE_CURSOR;
        ok = call(up ? CURSOR_UP : CURSOR_DOWN, regs);
        render_phase = PHASE_NONE;
    }
    if (ok) {
        // Results are read here because they sit in the isolated RAM, which is left below.
        position = bk1_menu_position_of[peek(0x005F) & 7];
        count = peek(0x0045);
        for (int i = 0; i < 16; i++) queue[i] = peek((uint16_t)(0x0580 + i));
    }
    leave_menu_bank();
    cyc_mod_isolate_end();
    if (!ok) {
        s.failures++;
        return;
    }
    s.cursor[seat] = position;
    s.blink[seat] = 1;
    // Outside the scope $0045 is the live sound count again, so only sounds the move added are
    // queued: live 2 and isolated 3 queues entry 2 alone.
    for (int i = peek(0x0045); i < count && i < 16; i++) bk1_coop_queue_sound(queue[i]);
}
