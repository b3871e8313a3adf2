// Sprites and OAM: the OAM step of the full model, the secondary-OAM clear
// and OAM corruption (evaluation and pattern fetch steps are in ppu/dot_steps.h).
#include "machine/ppu/internal.h"
#include <cstring>

// One OAM step per dot is chosen by position in the line: clearing up to dot 64, evaluation to
// 256, sprite fetches to 320, then plain reads. Data goes through oam_buffer_in, which the second
// half of the dot copies to oam_buffer for a later step to use. Corruption captured while
// rendering is being switched off waits in oamc_pending and is applied here first, once rendering
// is back on.
void ppu_oam_step() {
    const unsigned dot = ppu.dot;
    const bool pre = ppu_is_pre_line();
    if ((ppu.instant_bg | ppu.instant_spr) && ppu.oamc_pending) {
        ppu.oamc_pending = 0;
        if (!ppu.oamc_reenabled) {
            if (ppu.oamc_index == 32) ppu.oamc_index = 0;
            // Index 5 copies OAM bytes 0-7 over bytes 40-47 and secondary byte 0 over byte 5; 32
            // wraps to row 0, which changes nothing.
            const unsigned at = (ppu.oamc_index & 31) * 8u;
            memmove(&ppu.oam[at], &ppu.oam[0], 8);
            ppu.oam2[ppu.oamc_index & 31] = ppu.oam2[0];
        }
        ppu.oamc_reenabled = 0;
    }
    if (dot <= 64) {
        ppu_oam_clear_step(pre);
    } else if (dot <= 256) {
        ppu_sprite_eval_step(pre);
    } else if (dot <= 320) {
        ppu_sprite_fetch_step();
    } else {
        if (ppu.oamc_disabled | ppu.oamc_disabled_now) ppu_oam_capture(ppu.oam2_addr);
        const bool rendering = ppu_rendering();
        ppu.oam_buffer_in = rendering ? ppu.oam2[ppu.oam2_addr & 31] : ppu.oam[ppu.oam_addr];
        if (dot == 339 && !rendering) memset(ppu.spr_x, 0, 8);
    }
}

void ppu_oam_clear_step(bool pre) {
    const unsigned dot = ppu.dot;
    const bool active = ppu_fetching();
    if (dot & 1) {
        if (!active) return;
        // Odd dots load the buffer and even dots store it, so 64 dots cover 32 bytes. The
        // pre-render line reads the old contents back and stores nothing.
        ppu.oam_buffer_in = pre ? ppu.oam2[ppu.oam2_addr & 31] : 0xFF;
        if (dot == 1) {
            ppu.oam2_addr = 0;
            ppu.eval_tick = 0;
            ppu.eval_wrapped = 0;
        }
        if (ppu.oamc_disabled | ppu.oamc_disabled_now) ppu_oam_capture(ppu.oam2_addr);
        return;
    }
    if (!active) {
        if (ppu.oamc_disabled | ppu.oamc_disabled_now) ppu_oam_capture(ppu.oam2_addr);
        return;
    }
    if (dot == 0) {
        if (!ppu.oam2_full) ppu_step_oam2();
        return;
    }
    if (!pre) ppu.oam2[ppu.oam2_addr & 31] = ppu.oam_buffer;
    if (ppu.oamc_disabled) ppu_oam_capture(ppu.oam2_addr);
    if (!ppu.oam2_full) ppu_step_oam2();
    if (ppu.oamc_disabled_now && dot == 64) {
        ppu.oamc_disabled = 0;
        ppu.oamc_disabled_now = 0;
        ppu.oamc_pending = 1;
    }
}

void ppu_sprite_eval_step(bool pre) { ppu_sprite_eval<false>(pre); }
