// The sprite-0 hit bound and the overflow dot of an owed stretch, for the
// $2002 read answered ahead (ppu_status_known_ahead). Nothing here changes
// the PPU: the evaluation is walked on copies. Lines are numbered from the
// PPU's (k = 0); line k starts at dot 341k.
#include "machine/ppu/status_ahead.h"
#include "machine/ppu/eval_batch.h"
#include "machine/ppu/internal.h"

// OAMADDR at dot 65 of line k >= 1: the sprite fetches of the line before
// (dots 257-320) leave it at 0, unless the stretch starts after them.
static uint8_t line_start_oam_addr(unsigned k) { return k == 1 && ppu.dot >= 320 ? ppu.oam_addr : 0; }

// [SECTION] Sprite 0

// The first dot of line k a sprite-0 hit may start at (PPU_NO_DOT: none).
static unsigned s0_bound_on_line(unsigned k) {
    const unsigned from = ppu.dot, base = k * PPU_DOTS_PER_LINE;
    if (k == 0) {
        // Slot 0 counts its X down to 0 in the dots after this one, then
        // shifts its pattern out from the top bit (dot 256 takes no hit).
        if (from >= 255 || !ppu.cur_has_s0) return PPU_NO_DOT;
        const unsigned bits = ppu.spr_lo[0] | ppu.spr_hi[0];
        if (!bits) return PPU_NO_DOT;
        const unsigned d = from + 1 + ppu.spr_x[0] + (unsigned)__builtin_clz(bits) - 24;
        return d < 256 ? d : PPU_NO_DOT;
    }
    if (k == 1 && from >= 66) {
        // Known from dot 66 of this line's evaluation; the X is in secondary
        // OAM once copied there (dot 72) until the next line's clear.
        if (!ppu.next_has_s0) return PPU_NO_DOT;
        return base + 1 + (from >= 80 ? ppu.oam2[3] : 0);
    }
    // The evaluation of the line before is still to come: at dot 66 it tests
    // the sprite at OAMADDR, OAM's first when that is 0.
    if (k == 1 ? ppu.oam_addr : line_start_oam_addr(k - 1)) return base + 1;
    const unsigned h = ppu.sprite16 ? 16 : 8, line = (ppu.scanline + k - 1) & 0xFF;
    if ((uint16_t)(line - ppu.oam[0]) >= h) return PPU_NO_DOT;
    return base + 1 + ppu.oam[3];
}

// [SECTION] Overflow

// Eight sprites copied take dots 66-129: the earliest dot a line's
// evaluation can set the flag, from a cleared secondary OAM.
constexpr unsigned PPU_OVERFLOW_FIRST = 130;

// The evaluation's state at the end of dot 64 of a rendered line: the clear
// done and its countdown at rest, secondary OAM all $FF and from its start.
static const uint8_t kCleared[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
static OamWalk line_start_walk(uint8_t oam_addr) {
    OamWalk w{};
    w.oam_addr = oam_addr;
    w.buffer = w.buffer_in = 0xFF;
    return w;
}

// The first dot of line k looked at, and the dot its evaluation sets the
// flag at (PPU_NO_DOT: none).
static unsigned overflow_first_on_line(unsigned k) {
    const unsigned from = ppu.dot;
    if (k) return k * PPU_DOTS_PER_LINE + PPU_OVERFLOW_FIRST;
    if (from >= 256) return PPU_NO_DOT;  // this line's evaluation is over
    return from < 64 ? PPU_OVERFLOW_FIRST : from + 1;
}
static unsigned overflow_on_line(unsigned k) {
    const unsigned from = ppu.dot;
    unsigned dot;
    if (k) {
        dot = ppu_oam_overflow_dot(line_start_walk(line_start_oam_addr(k)), kCleared, ppu.scanline + k, 64);
    } else if (from < 64) {
        dot = ppu_oam_overflow_dot(line_start_walk(ppu.oam_addr), kCleared, ppu.scanline, 64);
    } else {
        // The walk runs whole dots: a B half still owed at this dot goes first.
        OamWalk w = ppu_oam_walk_now();
        if (!ppu_step.owed_next_a) {
            if (w.reset > 0 && --w.reset == 0) w.oam2_addr = w.full = 0;
            w.buffer = w.buffer_in;
        }
        dot = ppu_oam_overflow_dot(w, ppu.oam2, ppu.scanline, from);
    }
    return dot ? k * PPU_DOTS_PER_LINE + dot : PPU_NO_DOT;
}

// [SECTION] Looking ahead, line by line

PpuLookedAt ppu_s0_seen, ppu_overflow_seen;
PpuStatusSeen ppu_status_seen;

// Looks at lines from seen->lines on while none gave a dot and the next
// starts by dot `to`. Each line's first dot is later than the line
// before's: the walk ends.
template <unsigned (*First)(unsigned), unsigned (*Dot)(unsigned)>
static unsigned look_ahead(PpuLookedAt* seen, unsigned to) {
    if (seen->serial != ppu_owe_serial) *seen = PpuLookedAt{ppu_owe_serial, PPU_NO_DOT, 0, 0};
    while (seen->dot == PPU_NO_DOT) {
        const unsigned first = First(seen->lines);
        seen->next_first = first;
        if (first != PPU_NO_DOT && first > to) break;
        if (first != PPU_NO_DOT) seen->dot = Dot(seen->lines);
        seen->lines++;
    }
    return seen->dot;
}

static unsigned line_start(unsigned k) { return k * PPU_DOTS_PER_LINE; }
unsigned ppu_s0hit_first_dot_walk(unsigned to) {
    if (!ppu.show_bg || !ppu.show_spr) {
        // A hidden layer shows no hit.
        ppu_s0_seen = PpuLookedAt{ppu_owe_serial, PPU_NO_DOT, PPU_NO_DOT, 0};
        return PPU_NO_DOT;
    }
    return look_ahead<line_start, s0_bound_on_line>(&ppu_s0_seen, to);
}

unsigned ppu_overflow_set_dot_walk(unsigned to) {
    return look_ahead<overflow_first_on_line, overflow_on_line>(&ppu_overflow_seen, to);
}
