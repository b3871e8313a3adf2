// Batched PPU catch-up: the owed half-dots of fast stretches, run when
// something reaches the PPU or the stretch ends.
#include "machine/ppu_fast_inl.h"
#include "machine/ppu_stepping.h"

// The owed half-dots alternate A and B. The latches the batch variants skip
// take the values the last half-dots would have left.
static void batch_visible();

void ppu_sync_owed() {
    switch (ppu_owe_kind) {
    case PPU_OWE_IDLE:
        ppu_idle_batch();
        break;
    case PPU_OWE_LINE_END:
        ppu_batch_line_end();
        break;
    default:
        batch_visible();
        break;
    }
}

static void batch_visible() {
    uint32_t n = ppu_owed;
    ppu_owed = 0;
    ppu_batches++;
    ppu_batch_halves += n;
    const unsigned out_hi = (unsigned)ppu.emphasis << 6, grey = ppu.greyscale ? 0x30 : 0x3F;
    const bool first_a = ppu_owed_next_a != 0;
    const bool last_a = first_a == ((n & 1) != 0);
    uint8_t overflow_before_a = 0, buffer_before_a = 0, s0hit_before_b = 0;
    const bool any_a = first_a || n >= 2, any_b = !first_a || n >= 2;
    if (first_a) {
        overflow_before_a = ppu.overflow;
        buffer_before_a = ppu.oam_buffer;
        plain_half_a<true, true>(out_hi, grey);
        ppu_decay_tick();
        n--;
    }
    for (; n >= 2; n -= 2) {
        s0hit_before_b = ppu.s0hit;
        ppu_fast_half_b<true>();
        overflow_before_a = ppu.overflow;
        buffer_before_a = ppu.oam_buffer;
        plain_half_a<true, true>(out_hi, grey);
        ppu_decay_tick();
    }
    if (n) {
        s0hit_before_b = ppu.s0hit;
        ppu_fast_half_b<true>();
    }
    if (any_a) {
        const uint8_t rd = !(ppu.dot & 1);
        ppu.overflow_late = overflow_before_a;
        ppu.oam_latch = buffer_before_a;
        ppu.blnk_latch = 0;
        ppu.pal_enable = 0;
        ppu.copy_v = 0;
        ppu.rd = rd;
        ppu.ale = last_a ? rd ^ 1 : 0;
    } else {
        ppu.ale = 0;
    }
    if (any_b) {
        ppu.s0hit_late = s0hit_before_b;
        ppu.vset_latch2 = 0;
        ppu.wr = 0;
    }
}
