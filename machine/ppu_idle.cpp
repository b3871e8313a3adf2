// Idle PPU steps: rendering off and nothing pending, the half-dots reduce
// to the counters, the backdrop pixel and the open-bus decay.
#include "machine/ppu_fast_inl.h"
#include "machine/cpu.h"

bool ppu_can_idle() {
    if (ppu_is_pal_refresh()) return false;
    // The wrap into the first refresh line runs its dot-0 OAM step.
    if (mach_extras.region && ppu.scanline == 264 && ppu.dot == 340) return false;
    return !(ppu.show_bg | ppu.show_spr | ppu.eval_bg | ppu.eval_spr | ppu.instant_bg | ppu.instant_spr |
             ppu.commit) &&
           ppu_no_delays_pending() && ppu_chains_at_rest();
}

// Idle half-dot A: rendering off and nothing pending.
void ppu_idle_half_a() {
    ppu_counter_advance();
    ppu.blnk_latch = 1;
    ppu.pal_enable = (ppu.vbus & 0x3F00) == 0x3F00;
    ppu.rd = 0;
    if (ppu_read_end_wanted()) cart_ppu_read_end(false);
    ppu.oam_latch = ppu.oam_buffer;
    ppu.ale = 0;
    ppu.copy_v = 0;
    if (ppu.oam2_reset > 0) ppu.oam2_reset--;
    const unsigned dot = ppu.dot, line = ppu.scanline;
    const bool render_line = ppu_is_render_line();
    if (render_line && dot >= 257) {
        if (dot <= 320) ppu.cur_has_s0 = ppu.next_has_s0;
        ppu.oam_buffer_in = ppu.oam[ppu.oam_addr];
        if (dot == 339) memset(ppu.spr_x, 0, 8);
    }
    ppu.vbus = ppu.v;
    ppu.render_count = 0;
    ppu_pipelines_shift();
    if (render_line && dot >= 1 && dot <= 256) {
        if (line < 240) {
            if (dot == 1) ppu_record_line();
            ppu_sprite_map()[line * 256 + dot - 1] = 0;
            const unsigned v = ppu.v;
            const unsigned index = (v & 0x3F1F) >= 0x3F00 ? ppu_palette_index(v) : 0;
            ppu.color[0] = ppu.palette[index] & 0x3F;
            if (ppu_bg_layer.enabled) ppu_bg_layer.pipeline[0] = ppu.color[0];
        }
        for (int i = 0; i < 8; i++)
            if (ppu.spr_x[i]) ppu.spr_x[i]--;
    }
    if (line < 240) ppu_output_pixel();
    ppu_decay_tick();
}

void ppu_idle_half_b() {
    if (ppu.oam2_reset > 0 && --ppu.oam2_reset == 0) {
        ppu.oam2_addr = 0;
        ppu.oam2_full = 0;
    }
    ppu.vset = ppu.vblank_pending;
    ppu.vset_latch2 = !ppu.vset_latch1;
    ppu.s0hit_late = ppu.s0hit;
    ppu.vblank_pending = 0;
    ppu_s0hit_pipeline();
    ppu.ale = 0;
    ppu.wr = 0;
}
