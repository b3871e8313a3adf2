// PPU core: globals, reset, line counters and events, the full half-dot
// model and the pixel path into the picture buffer.
#include "machine/ppu/internal.h"
#include "machine/bus.h"
#include <cstring>

// Each dot runs as ppu_half_a_full followed by ppu_half_b_full on the shared ppu state. The first
// half advances the counters, sets the bus strobes, steps OAM, fetches and puts out the pixel; the
// second shifts the background registers, commits fetched data and passes values such as vset and
// oam_buffer on to the next first half. Because each half reads latches the other left behind, the
// step order within them sets the dot on which flags and data become visible. ppu_reset gives the
// starting state for both.
PpuState ppu;
PpuBgLayerLink ppu_bg_layer;
uint16_t ppu_frame[256 * 240];
PpuLineInfo ppu_line_info[240];
uint8_t ppu_sprite_map_buf[256 * 240];
uint64_t sprite_output_spans;
uint64_t sprite_output_dots;
// Scanlines count from 0, so -1 matches none and leaves the line callback off.
int32_t stop_line = -1;
uint8_t line_callback_pending;
void (*ppu_write_observer)(int, uint16_t, uint8_t, int);

uint8_t* ppu_sprite_map() {
    ppu_sync();
    return ppu_sprite_map_buf;
}
const char* ppu_implementation_name() { return "LLE"; }

static const uint8_t kPaletteInit[32] = {
    0x00, 0x00, 0x28, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x01, 0x20, 0x00, 0x08, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00,
};

void ppu_reset() {
    memset(&ppu, 0, sizeof ppu);
    ppu.odd_frame = 1;
    ppu.decay_next = ~0ull;
    memset(ppu.oam2, 0xFF, sizeof ppu.oam2);
    // Bytes alternate in pairs, F0 F0 0F 0F, and the pattern inverts every 16 bytes: index 0 gives
    // 0xF0, while 2 and 16 both give 0x0F.
    for (int i = 0; i < 2048; i++) ppu.ciram[i] = (((i >> 1) ^ (i >> 4)) & 1) ? 0x0F : 0xF0;
    memcpy(ppu.palette, kPaletteInit, sizeof kPaletteInit);
    memset(ppu_frame, 0, sizeof ppu_frame);
    memset(ppu_line_info, 0, sizeof ppu_line_info);
    memset(ppu_sprite_map_buf, 0, sizeof ppu_sprite_map_buf);
    sprite_output_spans = 0;
    sprite_output_dots = 0;
    ppu_stepping_reset();
}

// Dot and line counters, line events and the vertical-blank pipeline.
void ppu_counter_advance() {
    if (mach_extras.zapper_port) mach_extras.zapper_clock++;
    bool events = true;
    if (++ppu.dot > PPU_DOT_LAST) {
        ppu.dot = 0;
        if (ppu.scanline == 240 && mach_extras.extra_line < mach_extras.extra_scanlines) {
            mach_extras.extra_line++;
            mach_extras.extra_active = 1;
            events = false;
        } else {
            ppu.scanline = ppu.scanline >= ppu_pre_line() ? 0 : ppu.scanline + 1;
            mach_extras.extra_line = 0;
            mach_extras.extra_active = 0;
            if ((int32_t)ppu.scanline == stop_line) {
                busctl.frame_done = 1;
                line_callback_pending = 1;
            }
        }
    }
    if (events) {
        const int pre = ppu_pre_line();
        if (ppu.scanline == 241) {
            // Only a request: the second half of this dot turns it into vset, and the next first
            // half raises vblank, so the flag appears at dot 1.
            if (ppu.dot == 0) ppu.vblank_pending = 1;
            else if (ppu.dot == 1) {
                frame_ended = 1;
                busctl.frame_done = 1;
            }
        } else if (ppu.scanline == pre - 1) {
            if (ppu.dot == PPU_DOT_LAST) ppu.odd_frame = !ppu.odd_frame;
        } else if (ppu.scanline == pre && ppu.dot == 1) {
            ppu.vblank = 0;
            ppu.s0hit = 0;
            ppu.s0hit_late = 0;
            ppu.overflow = 0;
            ppu.can_s0hit = 1;
        }
    }
    ppu.vset_latch1 = !ppu.vset;
    if (ppu.vset && !ppu.vset_latch2) ppu.vblank = 1;
    // Tested after the set above, so a $2002 read pending on the very dot that raises vblank
    // leaves the flag at 0.
    if (ppu.read2002) {
        ppu.read2002 = 0;
        ppu.vblank = 0;
    }
    ppu.overflow_late = ppu.overflow;
}

void ppu_record_line() {
    // The array has 240 entries, so this may run on visible lines only; the caller checks that.
    // The ctrl and mask bits are packed at their $2000 and $2001 positions.
    PpuLineInfo& r = ppu_line_info[ppu.scanline];
    r.v = ppu.v;
    r.fine_x = ppu.fine_x;
    r.ctrl = (uint8_t)(ppu.sprite_table << 3 | ppu.bg_table << 4 | ppu.sprite16 << 5);
    r.mask = (uint8_t)(ppu.greyscale | ppu.show_bg8 << 1 | ppu.show_spr8 << 2 | ppu.show_bg << 3 |
                       ppu.show_spr << 4 | ppu.emphasis << 5);
    r.reserved = 0;
}

void ppu_half_a_full() {
    // 1. delayed $2005 write
    if (ppu.w2005_delay) ppu_delayed_2005();
    // 2. scroll updates, keyed on the dot before the advance
    if (ppu_is_render_line() && ppu_rendering() && ppu.render_count > 0) {
        if (ppu.dot == 256) ppu_increment_y();
        else if (ppu.dot == 257) ppu.v = (ppu.v & 0x7BE0) | (ppu.t & 0x041F);
        else if (ppu.dot >= 280 && ppu.dot <= 304 && ppu_is_pre_line())
            ppu.v = (ppu.t & 0x7BE0) | (ppu.v & 0x041F);
    }
    // 3. counters and line events
    ppu_counter_advance();
    const bool rendering = ppu_rendering();
    // 4. odd-frame skip
    if (!mach_extras.region && ppu.odd_frame && rendering && ppu.scanline == 0) {
        if (ppu.dot == 0) {
            ppu.dot = 1;
            ppu.skipped_dot = 1;
        } else if (ppu.dot == 2) {
            ppu.skipped_dot = 0;
        }
    }
    const unsigned line = ppu.scanline;
    const unsigned dot = ppu.dot;
    const bool visible = line < 240;
    const bool pre = ppu_is_pre_line();
    const bool render_line = visible || pre;
    // 5. line record
    if (visible && dot == 1) ppu_record_line();
    // 6. rendering enables sampled for the fetches (before the OAM step, except at alignment 1)
    const uint8_t align = hw.align;
    if (align != 1) {
        ppu.eval_bg = ppu.show_bg;
        ppu.eval_spr = ppu.show_spr;
    }
    // 7. bus strobes
    ppu_bus_signals_a(!rendering || (line >= 240 && (int)line < ppu_pre_line()));
    // 8. OAM data latch
    ppu.oam_latch = ppu.oam_buffer;
    // 9. horizontal-copy strobe ends; delayed $2006 write
    ppu.copy_v = 0;
    if (ppu.w2006_delay) ppu_delayed_2006();
    // 10. secondary-OAM clear countdown
    if (ppu.oam2_reset > 0) ppu.oam2_reset--;
    // 11. OAM: clear, evaluation and sprite fetch addressing; the clear restarts at dots 63, 255, 339
    if (render_line) {
        ppu_oam_step();
        if ((dot == 63 || dot == 255 || dot == 339) && ppu_fetching()) ppu.oam2_reset = 3;
    } else if (ppu_is_pal_refresh()) {
        if (dot <= 64) ppu_oam_clear_step(false);
        else if (dot <= 256) ppu_sprite_eval_step(false);
        else if (dot <= 320) ppu.oam_addr = 0;
    }
    // 12. rendering enables sampled after the OAM step at alignment 1
    if (align == 1) {
        ppu.eval_bg = ppu.show_bg;
        ppu.eval_spr = ppu.show_spr;
    }
    // 13. rendering start count; with rendering off the bus follows v
    if (ppu_rendering()) {
        if (ppu.render_count < 5) ppu.render_count++;
    } else {
        ppu.vbus = ppu.v;
        ppu.render_count = 0;
    }
    // 14. delayed $2001 effects
    if (ppu.w2001_delay | ppu.w2001_oam_delay | ppu.w2001_emph_delay) ppu_delayed_2001();
    // 15. colour and flag pipelines
    ppu_pipelines_shift();
    // 16. fetches and pixels
    if (render_line || (line == 240 && dot == 0)) {
        // Dots 257-320 are absent because ppu_oam_step runs the sprite fetches there.
        if ((dot >= 1 && dot <= 256) || (dot >= 321 && dot <= 336)) {
            if (ppu_fetching()) ppu_bg_fetch();
        } else if (dot == 0 || dot >= 337) {
            if (ppu_fetching()) ppu_line_end_fetch();
        }
        if (dot >= 1 && dot <= 256) {
            if (visible) ppu_pixel();
            if (render_line) ppu_sprite_shift();
        }
        if (visible) ppu_output_pixel();
    }
    // 17. $2007 read data
    if (ppu.pd_rb) {
        ppu.read_buffer = ppu_bus_read();
        if (ppu.ale) ppu.octal_latch = (uint8_t)ppu.vbus;
    }
    // 18. open-bus decay
    ppu_decay_tick();
}

void ppu_half_b_full() {
    const bool rendering = ppu_rendering();
    const unsigned dot = ppu.dot;
    // Shifting comes before ppu_commit_fetch, so data committed in this half is not moved until a
    // later dot.
    if (rendering && ppu_is_render_line() &&
        ((dot >= 1 && dot <= 257) || (dot >= 321 && dot <= 336))) {
        ppu.bg_lo = (uint16_t)(ppu.bg_lo << 1);
        ppu.bg_hi = (uint16_t)(ppu.bg_hi << 1 | 1);
        ppu.attr_lo = (uint16_t)(ppu.attr_lo << 1 | (ppu.attr_latch & 1));
        ppu.attr_hi = (uint16_t)(ppu.attr_hi << 1 | (ppu.attr_latch >> 1 & 1));
    }
    // The address restarts only when the count reaches 0 in this half. A 3 loaded at dot 63
    // becomes 2 here, 1 in the first half of dot 64 and 0 here again, so dot 65 starts from
    // address 0.
    if (ppu.oam2_reset > 0 && --ppu.oam2_reset == 0) {
        ppu.oam2_addr = 0;
        ppu.oam2_full = 0;
    }
    if (ppu.commit) ppu_commit_fetch();
    if (rendering || ppu_fetching()) ppu.oam_buffer = ppu.oam_buffer_in;
    ppu.vset = ppu.vblank_pending;
    ppu.vset_latch2 = !ppu.vset_latch1;
    ppu.s0hit_late = ppu.s0hit;
    ppu.vblank_pending = 0;
    ppu_s0hit_pipeline();
    ppu_bus_signals_b();
}
