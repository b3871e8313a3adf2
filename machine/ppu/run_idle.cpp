// Idle PPU steps: rendering off and nothing pending, the half-dots reduce
// to the counters, the backdrop pixel and the open-bus decay.
#include "machine/ppu/fast_steps.h"
#include "machine/cpu.h"

bool ppu_can_idle() { return ppu_idle_allowed(); }

// Idle half-dot A: rendering off and nothing pending.
void ppu_idle_half_a() {
    ppu_counter_advance();
    ppu.blnk_latch = 1;
    ppu.pal_enable = (ppu.vbus & 0x3F00) == 0x3F00;
    ppu.rd = 0;
    if (ppu_read_end_wanted()) cart_ppu_read_end(false);
    ppu.oam_latch = ppu.oam_buffer;
    ppu.ale = 0;
    ppu_copy_strobe_end_and_oam2_count();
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

// Idle stretches: with rendering off and the flag pipelines at rest, the
// half-dots inside one line change nothing the CPU can see before the next
// sync point, so the bus may owe them (bounds in ppu_idle_stretch_end).
uint16_t ppu_idle_owe_end() { return ppu_idle_stretch_end(); }

// A colour pipeline (stages) and its picture (the frame or the background
// layer) over idle dots from+1..to of a line: stage 0 takes the backdrop at
// visible dots 1-256 and holds otherwise; dots 4-259 put stage 3 in the
// picture. Once all four stages agree with what comes in, the rest of the
// run up to the next change is one fill.
static void idle_colors(uint8_t* stages, uint16_t* picture, unsigned line, unsigned from, unsigned to) {
    uint32_t colors;
    memcpy(&colors, stages, 4);
    const bool visible = line < 240;
    const unsigned c = ppu.palette[ppu_rendering_off_index()] & 0x3F;
    const unsigned out_hi = (unsigned)ppu.emphasis << 6, grey = ppu.greyscale ? 0x30 : 0x3F;
    uint16_t* row = picture + (visible ? line : 0) * 256;
    unsigned d = from;
    while (d < to) {
        const unsigned next = d + 1;
        const bool sets = visible && next <= 256;
        const unsigned s0 = colors & 0xFF;
        if (colors == s0 * 0x01010101u && (!sets || s0 == c)) {
            const unsigned stop = sets && to > 256 ? 256 : to;
            if (visible) {
                const unsigned lo = next < 4 ? 4 : next, hi = stop > 259 ? 259 : stop;
                const uint16_t entry = (uint16_t)(out_hi | (s0 & grey));
                for (unsigned x = lo; x <= hi; x++) row[x - 4] = entry;
            }
            d = stop;
            continue;
        }
        colors = colors << 8 | (sets ? c : s0);
        if (visible && next >= 4 && next <= 259) row[next - 4] = (uint16_t)(out_hi | ((colors >> 24) & grey));
        d = next;
    }
    memcpy(stages, &colors, 4);
}

// The owed half-dots of an idle stretch: what ppu_idle_half_a and
// ppu_idle_half_b leave, worked out for the whole run at once. The A and B
// halves touch separate fields once the pipelines rest, so their order
// does not matter.
void ppu_idle_batch() {
    const uint32_t n = ppu_step.owed;
    ppu_step.owed = 0;
    ppu_batches++;
    ppu_batch_halves += n;
    ppu_kind_halves[PPU_OWE_IDLE] += n;
    const unsigned na = ppu_step.owed_next_a ? (n + 1) / 2 : n / 2;
    if (n > na) {
        ppu.vset = 0;
        ppu.vset_latch2 = 0;
        ppu.s0hit_late = ppu.s0hit;
        ppu.wr = 0;
    }
    ppu.ale = 0;
    if (!na) return;
    const unsigned line = ppu.scanline, from = ppu.dot, to = from + na;
    ppu.dot = (uint16_t)to;
    ppu.vset_latch1 = 1;
    ppu.overflow_late = ppu.overflow;
    ppu.blnk_latch = 1;
    ppu.pal_enable = ((na == 1 ? ppu.vbus : ppu.v) & 0x3F00) == 0x3F00;
    ppu.rd = 0;
    ppu.oam_latch = ppu.oam_buffer;
    ppu.copy_v = 0;
    if (ppu_is_render_line()) {
        if (to >= 257 && from < PPU_DOT_LAST) {
            if (from < 320) ppu.cur_has_s0 = ppu.next_has_s0;
            ppu.oam_buffer_in = ppu.oam[ppu.oam_addr];
        }
        // Dots from+1..to that fall in 1-256.
        const unsigned lo = from + 1, hi = to < 256 ? to : 256;
        if (lo <= hi) {
            const unsigned k = hi - lo + 1;
            if (line < 240) {
                if (lo == 1) ppu_record_line();
                memset(ppu_sprite_map_buf + line * 256 + lo - 1, 0, k);
            }
            for (int i = 0; i < 8; i++) ppu.spr_x[i] = ppu.spr_x[i] > k ? (uint8_t)(ppu.spr_x[i] - k) : 0;
        }
        if (from < 339 && to >= 339) memset(ppu.spr_x, 0, 8);
    }
    ppu.vbus = ppu.v;
    ppu.render_count = 0;
    idle_colors(ppu.color, ppu_frame, line, from, to);
    if (ppu_bg_layer.enabled) {
        idle_colors(ppu_bg_layer.pipeline, ppu_bg_layer.layer, line, from, to);
        if (line == 239 && from < 259 && to >= 259) cyc_present_background_complete();
    }
    ppu_decay_run(na);
}
