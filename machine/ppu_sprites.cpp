// Sprites and OAM: secondary-OAM clear, evaluation with the overflow search,
// sprite pattern fetch, the output units, and OAM corruption.
#include "machine/ppu_internal.h"
#include <cstring>

// Runs the sprite work for one PPU dot. ppu_oam_step first applies any pending corruption, then
// picks a stage by dot: secondary OAM clear up to 64, evaluation up to 256, pattern fetch up to
// 320, plain OAM reads after that. The stages hand over through ppu.oam2, which evaluation fills
// and the fetch turns into spr_lo, spr_hi, spr_attr and spr_x, with oam2_addr and oam2_full
// tracking the position. When an oamc_disabled flag is found raised, the row is kept in
// oamc_index, and the damage waits until instant_bg or instant_spr is set.
static inline void capture(uint8_t index) {
    ppu.oamc_disabled = 0;
    ppu.oamc_disabled_now = 0;
    ppu.oamc_pending = 1;
    ppu.oamc_index = index;
}

// Wrapping from 31 to 0 raises oam2_full, which callers test before stepping or writing again.
static inline void step_oam2() {
    if (++ppu.oam2_addr >= 32) {
        ppu.oam2_addr = 0;
        ppu.oam2_full = 1;
    }
}

void ppu_oam_step() {
    const unsigned dot = ppu.dot;
    const bool pre = ppu_is_pre_line();
    if ((ppu.instant_bg | ppu.instant_spr) && ppu.oamc_pending) {
        ppu.oamc_pending = 0;
        if (!ppu.oamc_reenabled) {
            if (ppu.oamc_index == 32) ppu.oamc_index = 0;
            // Index 5 copies OAM bytes 0-7 over bytes 40-47 and oam2[0] over oam2[5]. Index 0
            // copies the row onto itself, which memmove permits.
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
        if (ppu.oamc_disabled | ppu.oamc_disabled_now) capture(ppu.oam2_addr);
        const bool rendering = ppu_rendering();
        ppu.oam_buffer_in = rendering ? ppu.oam2[ppu.oam2_addr & 31] : ppu.oam[ppu.oam_addr];
        // ppu_idle_half_a makes the same clear at dot 339, so the two paths must stay in step.
        if (dot == 339 && !rendering) memset(ppu.spr_x, 0, 8);
    }
}

// Odd dots load 0xFF and even dots store it, so dots 2 to 64 cover all 32 bytes starting from the
// address reset at dot 1. The pre line reads the old bytes back and stores nothing.
void ppu_oam_clear_step(bool pre) {
    const unsigned dot = ppu.dot;
    const bool active = ppu_fetching();
    if (dot & 1) {
        if (!active) return;
        ppu.oam_buffer_in = pre ? ppu.oam2[ppu.oam2_addr & 31] : 0xFF;
        if (dot == 1) {
            ppu.oam2_addr = 0;
            ppu.eval_tick = 0;
            ppu.eval_wrapped = 0;
        }
        if (ppu.oamc_disabled | ppu.oamc_disabled_now) capture(ppu.oam2_addr);
        return;
    }
    if (!active) {
        if (ppu.oamc_disabled | ppu.oamc_disabled_now) capture(ppu.oam2_addr);
        return;
    }
    if (dot == 0) {
        if (!ppu.oam2_full) step_oam2();
        return;
    }
    if (!pre) ppu.oam2[ppu.oam2_addr & 31] = ppu.oam_buffer;
    // Captured before the step, so the index names the byte just handled rather than the next one.
    if (ppu.oamc_disabled) capture(ppu.oam2_addr);
    if (!ppu.oam2_full) step_oam2();
    if (ppu.oamc_disabled_now && dot == 64) {
        ppu.oamc_disabled = 0;
        ppu.oamc_disabled_now = 0;
        ppu.oamc_pending = 1;
    }
}

// Odd dots read primary OAM; even dots store the byte and decide where to go next. eval_tick is
// the byte position within the sprite, and 0 means the byte is tested as Y.
void ppu_sprite_eval_step(bool pre) {
    const unsigned dot = ppu.dot;
    const unsigned h = ppu.sprite16 ? 16 : 8;
    const uint8_t a0 = ppu.oam_addr;
    unsigned c;
    if (dot == 65 && ppu_fetching()) {
        ppu.eval_nine = 0;
        ppu.eval_odd_corrupt = 0;
        ppu.eval_wrapped = 0;
        c = 0;
    } else {
        c = ppu.eval_odd_corrupt;
    }
    const bool refresh = ppu_is_pal_refresh();
    if (!(ppu.instant_bg | ppu.instant_spr | ppu.oamc_disabled_now) && !refresh) return;
    if (dot & 1) {
        ppu.oam_buffer_in = ppu.oam[ppu.oam_addr];
        // oamc_disabled_now stays set so that the following even dot still passes the early return
        // and finishes the capture. eval_odd_corrupt makes that dot skip its usual address
        // advance.
        if (ppu.oamc_disabled_now) {
            ppu.oamc_disabled = 0;
            if (!pre) ppu.oam_addr++;
            ppu.eval_odd_corrupt = 1;
        }
        return;
    }
    const bool advance = c == 0 && !pre;
    if (ppu.eval_wrapped) {
        if (advance) ppu.oam_addr = (uint8_t)((ppu.oam_addr + 4) & 0xFC);
        ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr & 31];
    } else {
        // Y is stored before its range test. A miss leaves oam2_addr alone, so the next candidate
        // overwrites it.
        if (!ppu.oam2_full && !pre) ppu.oam2[ppu.oam2_addr & 31] = ppu.oam_buffer;
        ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr & 31];
        if (ppu.eval_tick == 0) {
            const unsigned line = refresh ? ppu.scanline : (ppu.scanline & 0xFF);
            ppu.sprite_row = (uint16_t)(line - ppu.oam_buffer);
            const bool in_range = !ppu.eval_nine && !pre && ppu.sprite_row < h;
            if (in_range && !ppu.oam2_full) {
                if (!c) {
                    ppu.oam_addr++;
                    step_oam2();
                }
                if (dot == 66) ppu.next_has_s0 = 1;
                ppu.eval_tick = 1;
            } else if (in_range) {
                // In range with secondary OAM full: flag overflow once. eval_nine then blocks
                // further matches until dot 65 clears it.
                ppu.oam_addr++;
                ppu.eval_nine = 1;
                ppu.overflow = 1;
                ppu.eval_tick = 1;
            } else {
                if (dot == 66) ppu.next_has_s0 = 0;
                if (advance) {
                    // While searching for overflow, the byte column moves along with the sprite:
                    // 0x20, 0x25, 0x2A, 0x2F, then 0x30. Otherwise the address goes to the next
                    // multiple of 4.
                    if (!ppu.oam2_full || ppu.eval_nine) ppu.oam_addr = (uint8_t)((ppu.oam_addr + 4) & 0xFC);
                    else ppu.oam_addr = (uint8_t)(ppu.oam_addr + ((ppu.oam_addr & 3) == 3 ? 1 : 5));
                }
            }
        } else {
            if (ppu.eval_tick == 3) {
                // The fourth byte gets a range test too. With room left in secondary OAM, address
                // 7 reaches 8 either way, but a misaligned 6 drops to 4 on a miss and moves to 7
                // on a hit.
                const int d = (int)ppu.scanline - (int)ppu.oam_buffer;
                if (d < 0 || d >= (int)h) {
                    if (ppu.oam2_full || advance) ppu.oam_addr = (uint8_t)((ppu.oam_addr + 1) & 0xFC);
                } else if (advance) {
                    ppu.oam_addr = (uint8_t)(ppu.oam_addr + (ppu.oam2_full ? 4 : 1));
                }
            } else if (advance) {
                ppu.oam_addr++;
            }
            ppu.eval_tick = (ppu.eval_tick + 1) & 3;
            if (!ppu.oam2_full && !pre) step_oam2();
        }
        c = 0;
        ppu.eval_odd_corrupt = 0;
        // Passing the end of OAM, such as 0xFC to 0, stops further copying into secondary OAM.
        if (ppu.oam_addr < a0 && ppu.oam_addr < 4) ppu.eval_wrapped = 1;
    }
    if (ppu.oamc_disabled_now) {
        ppu.oamc_disabled = 0;
        ppu.oamc_pending = 1;
        // A partly copied sprite is rounded up to the next slot: 6 becomes 8, while 29 becomes 32
        // and so wraps to 0 with oam2_full set.
        if ((ppu.oam2_addr & 3) && !ppu.eval_wrapped && !pre) {
            ppu.oam2_addr = (uint8_t)((ppu.oam2_addr & 0xFC) + 4);
            if (ppu.oam2_addr >= 32) {
                ppu.oam2_addr = 0;
                ppu.oam2_full = 1;
            }
        }
        ppu.oamc_index = dot == 256 ? (c == 0 ? 1 : 0) : ppu.oam2_addr;
        ppu.oamc_disabled_now = 0;
    }
}

// Used for horizontal flip. Swaps nibbles, then pairs, then single bits: 0x01 becomes 0x10, 0x40,
// 0x80.
static inline uint8_t reverse_bits(uint8_t b) {
    b = (uint8_t)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = (uint8_t)((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = (uint8_t)((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

// Spends eight dots on a sprite slot: dot 257 is slot 0 phase 0, dot 320 is slot 7 phase 7. The
// secondary address steps in phases 0, 1, 2 and 7, and holds in between so that X stays selected.
// A phase uses the byte fetched in the phase before it.
void ppu_sprite_fetch_step() {
    const unsigned dot = ppu.dot;
    const bool active = ppu_fetching();
    const unsigned slot = ((dot - 1) >> 3) & 7;
    const unsigned phase = (dot - 1) & 7;
    const unsigned h = ppu.sprite16 ? 16 : 8;
    if (active) ppu.oam_addr = 0;
    ppu.cur_has_s0 = ppu.next_has_s0;
    if (ppu.oamc_disabled) capture(ppu.oam2_addr);
    if (ppu.rd) ppu.octal_latch = (uint8_t)ppu.vbus;
    if (!active) {
        ppu.oam_buffer_in = ppu.oam[ppu.oam_addr];
    } else {
        ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr & 31];
        switch (phase) {
        case 0:
            ppu.vbus = (uint16_t)(0x2000 | (ppu.v & 0x0FFF));
            if (!ppu.oam2_full) step_oam2();
            break;
        case 1:
            ppu.sprite_row = (uint16_t)((ppu.scanline & 0xFF) - ppu.oam_buffer);
            ppu_bg_fetch();
            if (!ppu.oam2_full) step_oam2();
            break;
        case 2:
            ppu.load_tile = ppu.oam_buffer;
            ppu.vbus = (uint16_t)(0x2000 | (ppu.v & 0x0FFF));
            if (!ppu.oam2_full) step_oam2();
            break;
        case 3:
            ppu.spr_attr[slot] = ppu.load_attr = ppu.oam_buffer;
            ppu_bg_fetch();
            break;
        case 4:
            ppu.spr_x[slot] = ppu.oam_buffer;
            ppu_pattern_address();
            ppu.par_chr &= 0x1FF7;
            ppu.vbus = ppu.par_chr;
            break;
        case 5: {
            ppu_pattern_address();
            // The low address byte comes from octal_latch, not from par_chr, so the latch updates
            // around this switch affect which pattern byte is read.
            ppu.vbus = (uint16_t)((ppu.par_chr & 0x1F00) | ppu.octal_latch);
            ppu.par_chr &= 0x1FF7;
            uint8_t b = ppu_bus_read();
            if (ppu.load_attr & 0x40) b = reverse_bits(b);
            // The bus read is made even for an out-of-range row; its result is then blanked so the
            // slot draws nothing.
            if (ppu.sprite_row >= h) b = 0;
            ppu.spr_lo[slot] = b;
            break;
        }
        case 6:
            ppu_pattern_address();
            ppu.par_chr |= 8;
            ppu.vbus = ppu.par_chr;
            break;
        default: {
            ppu_pattern_address();
            ppu.vbus = (uint16_t)((ppu.par_chr & 0xFF00) | ppu.octal_latch);
            ppu.par_chr |= 8;
            uint8_t b = ppu_bus_read();
            if (ppu.load_attr & 0x40) b = reverse_bits(b);
            if (ppu.sprite_row >= h) b = 0;
            ppu.spr_hi[slot] = b;
            if (!ppu.oam2_full) step_oam2();
            break;
        }
        }
    }
    if (ppu.ale && !ppu.rd) ppu.octal_latch = (uint8_t)ppu.vbus;
}

