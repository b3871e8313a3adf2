// Field table of PpuState and the "ppu." dump lines and state hash built on it.
#include "machine/ppu.h"
#include "machine/state_fields.h"

// Describes the PPU's state as rows of name, byte offset and size, so that listing, dumping and
// hashing all walk one table instead of naming members again. Each of the three entry points first
// calls ppu_sync, because half-dots may still be owed and the members would lag behind the
// machine's time.
#define F(name) {#name, (uint32_t)offsetof(PpuState, name), (uint32_t)sizeof(PpuState::name)}

// An array member takes a single row sized for the whole array: spr_x gives 8 bytes. A member
// without a row, such as decay_next, reaches neither dump nor hash.
static const StateFieldDesc kFields[] = {
    F(scanline), F(dot), F(odd_frame), F(skipped_dot), F(nmi_enable), F(inc32), F(sprite16),
    F(sprite_table), F(bg_table), F(greyscale), F(emphasis), F(show_bg8), F(show_spr8), F(show_bg),
    F(show_spr), F(eval_bg), F(eval_spr), F(instant_bg), F(instant_spr), F(render_count),
    F(w2001_value), F(w2001_delay), F(w2001_emph_delay), F(w2001_oam_delay), F(w2001_was_rendering),
    F(w2005_value), F(w2005_delay), F(w2006_delay), F(copy_v), F(w2006_value), F(w2006_old_v), F(v),
    F(t), F(fine_x), F(addr_latch), F(vblank), F(s0hit), F(s0hit_late), F(s0hit_pending1),
    F(s0hit_pending2), F(can_s0hit), F(overflow), F(overflow_late), F(vset), F(vset_latch1),
    F(vset_latch2), F(vblank_pending), F(read2002), F(io_bus), F(io_decay_clock), F(io_decay_deadline),
    F(read_buffer), F(oam_addr), F(vbus), F(octal_latch), F(ale), F(rd), F(wr), F(rd_sr), F(wr_sr),
    F(rl), F(wl), F(pd_rb), F(rd_ale), F(wr_ale), F(db_par), F(tstep_latch), F(blnk_latch),
    F(pal_enable), F(write_data), F(par_chr), F(fetch_data), F(commit), F(lo_plane), F(hi_plane),
    F(attribute), F(attr_latch), F(bg_lo), F(bg_hi), F(attr_lo), F(attr_hi), F(oam2), F(oam2_addr),
    F(oam2_full), F(oam2_reset), F(eval_tick), F(eval_wrapped), F(eval_nine), F(eval_odd_corrupt),
    F(sprite_row), F(oam_buffer_in), F(oam_buffer), F(oam_latch), F(spr_lo), F(spr_hi), F(spr_attr),
    F(spr_x), F(load_tile), F(load_attr), F(next_has_s0), F(cur_has_s0), F(oamc_disabled),
    F(oamc_disabled_now), F(oamc_pending), F(oamc_index), F(oamc_reenabled), F(palc_disabled),
    F(palc_v_left), F(color),
};
#undef F

static constexpr int kFieldCount = (int)(sizeof kFields / sizeof kFields[0]);
// Stops the build when a row is added or dropped without changing this number; a new PpuState
// member left out of the table does not trip it.
static_assert(kFieldCount == 109, "PPU field table has 109 rows");

const StateFieldDesc* ppu_state_fields(int* count) {
    // Settles ppu for a caller about to read it through the offsets; once stepping goes on,
    // half-dots can be owed again, so a later read needs another sync.
    ppu_sync();
    // count may be null when only the rows are wanted.
    if (count) *count = kFieldCount;
    return kFields;
}

void ppu_state_dump(FILE* f) {
    ppu_sync();
    state_fields_dump(f, "ppu.", &ppu, kFields, kFieldCount);
}

// Takes the running hash h and returns it continued over the PPU's fields, so calls can be
// chained.
uint64_t ppu_state_hash(uint64_t h) {
    ppu_sync();
    return state_fields_hash(h, &ppu, kFields, kFieldCount);
}
