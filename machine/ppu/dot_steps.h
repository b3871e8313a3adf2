// Per-dot PPU steps shared by the full model and the fast paths, defined
// inline so that each stepping variant compiles them into its own loop.
#pragma once
#include <cstring>
#include "machine/bus.h"
#include "machine/ppu/internal.h"  // includes this header at its end

// Carries out the work of single PPU dots on the shared `ppu` block: bus fetches, sprite
// evaluation, pixel selection and the colour pipeline. One fetch step puts an address on vbus, its
// low byte goes to the octal latch, the next step reads through ppu_bus_read, and ppu_commit_fetch
// then spreads the byte to the tile, attribute or pattern registers. Evaluation fills oam2, from
// which the sprite fetches load the eight units that ppu_pixel mixes with the background. Those
// units are handled as 64-bit words with slot 0 in the low byte, which needs a little-endian host.
constexpr uint64_t kSprHigh = 0x8080808080808080ull;

// [SECTION] Byte masks, mirroring and bus reads

// $80 in every byte of x that is zero, 0 elsewhere.
inline uint64_t ppu_zero_bytes(uint64_t x) {
    // Adding $7F to the low seven bits sets bit 7 when they are not zero, and the sum is at most
    // $FE, so no carry reaches the next byte. Byte $00 gives $7F and inverts to $80; byte $01
    // gives $80, becomes $FF after the ORs and inverts to 0.
    return ~(((x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | x | 0x7F7F7F7F7F7F7F7Full);
}

// One dot of the eight sprite units (a byte each): counters not at zero
// count down, units at zero shift their patterns left.
inline void ppu_sprite_units_step(uint64_t lo, uint64_t hi, uint64_t x, uint64_t zero) {
    // `zero` must be ppu_zero_bytes(x): the subtraction then takes 1 only from bytes that are at
    // least 1, so no borrow crosses into a neighbouring slot.
    x -= (~zero & kSprHigh) >> 7;
    memcpy(ppu.spr_x, &x, 8);
    // A $80 flag becomes $01 and then $FF, selecting the whole byte of that slot. The $FE masks
    // below drop the bit that a 64-bit shift carries in from the slot beneath.
    const uint64_t shift_mask = (zero >> 7) * 0xFF;
    lo = (lo & ~shift_mask) | ((lo << 1) & 0xFEFEFEFEFEFEFEFEull & shift_mask);
    hi = (hi & ~shift_mask) | ((hi << 1) & 0xFEFEFEFEFEFEFEFEull & shift_mask);
    memcpy(ppu.spr_lo, &lo, 8);
    memcpy(ppu.spr_hi, &hi, 8);
}

// Boards that choose the nametable page themselves (cart_ciram_a10).
inline bool ppu_board_picks_nt_page() { return cart.nt_page_picker != 0; }

// Nametable RAM page of bus address vb under the board's fixed mirroring.
inline uint32_t ppu_mirror_page(uint16_t vb) {
    // Four-screen boards keep two address bits and so use four 1 KB pages of ciram. The other
    // cases yield page 0 or $400: under mirroring 0, $2400 gives 0 and $2800 gives $400.
    if (cart.header.four_screen) return vb & 0x0C00;
    switch (cart.mirroring) {
    case 0: return (vb >> 1) & 0x400;
    case 1: return vb & 0x400;
    case 2: return 0;
    default: return 0x400;
    }
}

// The low eight bits come from the octal latch because the low half of vbus also carries data and
// may no longer hold the address.
inline uint32_t ppu_ciram_address() {
    const uint16_t vb = ppu.vbus;
    const uint32_t page = ppu_board_picks_nt_page() ? cart_ciram_a10(vb) & 0x400 : ppu_mirror_page(vb);
    return page | (vb & 0x300) | ppu.octal_latch;
}

// CHR RAM offsets wrap at the chip's size, and the size test keeps the modulo from dividing by
// zero. Boards that do their own banking supply the whole offset.
inline uint32_t ppu_chr_write_offset(uint16_t address) {
    if (cart.chr_banked_by_board) return cart_chr_offset(address);
    uint32_t off = cart.slots[8 + (address >> 10)] | (address & 0x3FF);
    if (cart.chr_is_ram && cart.chr_size) off %= cart.chr_size;
    return off;
}

// The octal latch must already hold the low address byte. With rd low the result is the byte left
// on the bus; either way the result replaces the low half of vbus, where ppu_commit_fetch later
// finds the tile number. In pattern space a write stores the byte that was on the bus before the
// read, so a read and write together return the old memory content.
inline uint8_t ppu_bus_read() {
    uint8_t byte = (uint8_t)ppu.vbus;
    if (ppu.vbus & 0x2000) {
        uint8_t b = byte;
        if (cart_nt_supplier() && cart_nt_read((uint16_t)((ppu.vbus & 0x3F00) | ppu.octal_latch), ppu.rd != 0, &b))
            byte = b;
        else byte = ppu.ciram[ppu_ciram_address()];
    } else {
        const uint16_t address = (uint16_t)((ppu.vbus & 0x1F00) | ppu.octal_latch);
        const unsigned slot = address >> 10;
        const uint8_t old = byte;
        if (cart.ciram_slots & (1u << slot)) {
            const uint32_t at = ((cart.slots[8 + slot] | (address & 0x3FF)) & 0xFFF);
            if (ppu.rd) byte = ppu.ciram[at];
            if (ppu.wr) ppu.ciram[at] = old;
        } else {
            if (ppu.rd) byte = cart_chr_read_plain(address);
            if (ppu.wr && cart.chr_writable[slot] && cart.chr_mem) cart.chr_mem[ppu_chr_write_offset(address)] = old;
        }
    }
    ppu.vbus = (uint16_t)((ppu.vbus & 0xFF00) | byte);
    return byte;
}

// [SECTION] Background fetches and pipelines

inline void ppu_pattern_address() {
    const unsigned dot = ppu.dot;
    uint16_t pc = ppu.par_chr;
    if (dot < 256 || dot > 320) {
        // The mask keeps the tile number in bits 4-11 and the plane in bit 3; the row comes from
        // bits 12-14 of v.
        pc = (uint16_t)((pc & 0x0FF8) | (ppu.v >> 12 & 7) | ppu.bg_table << 12);
    } else {
        uint16_t row = ppu.sprite_row;
        const bool flip = (ppu.load_attr & 0x80) != 0;
        if (flip) row = (uint16_t)~row;
        if (ppu.sprite16) {
            const unsigned half = ((ppu.sprite_row >> 3) & 1) ^ (flip ? 1 : 0);
            pc = (uint16_t)((pc & 0x0FE8) | half << 4 | (ppu.load_tile & 1) << 12 | (row & 7));
        } else {
            pc = (uint16_t)((pc & 0x0FF8) | (row & 7) | ppu.sprite_table << 12);
        }
    }
    ppu.par_chr = pc;
}

// Even phases put out an address and odd ones read it, leaving a commit bit for ppu_commit_fetch.
// Dots 257-320 are forced to the nametable read, since ppu_sprite_fetch_step does its own pattern
// fetches there.
inline void ppu_bg_fetch() {
    const unsigned dot = ppu.dot;
    const unsigned phase = (dot >= 257 && dot <= 320) ? 1 : ((dot - 1) & 7);
    // With rd and ale both high the latch takes what was on the bus before this step's address;
    // with ale alone, the test after the switch takes the new address. Moving either test changes
    // which byte is latched.
    if (ppu.ale && ppu.rd) ppu.octal_latch = (uint8_t)ppu.vbus;
    const uint16_t v = ppu.v;
    switch (phase) {
    case 0:
        ppu.vbus = (uint16_t)(0x2000 | (v & 0x0FFF));
        break;
    case 1:
        ppu.vbus = (uint16_t)(0x2000 | (v & 0x0F00) | ppu.octal_latch);
        ppu.fetch_data = ppu_bus_read();
        ppu.commit |= 1;
        break;
    case 2:
        // One attribute byte covers 4 x 4 tiles. Tile column 5, row 9 is v = $0125: the row part
        // gives $10 and the column part 1, so the address is $23D1.
        ppu.vbus = (uint16_t)(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7));
        break;
    case 3:
        ppu.vbus = (uint16_t)(0x2300 | (v & 0x0C00) | ppu.octal_latch);
        ppu.fetch_data = ppu_bus_read();
        ppu.commit |= 2;
        break;
    case 4:
        ppu_pattern_address();
        ppu.par_chr &= 0x1FF7;
        ppu.vbus = ppu.par_chr;
        break;
    case 5:
        ppu.vbus = (uint16_t)((ppu.par_chr & 0xFF00) | ppu.octal_latch);
        ppu.fetch_data = ppu_bus_read();
        ppu.commit |= 4;
        break;
    case 6:
        ppu_pattern_address();
        ppu.par_chr |= 8;
        ppu.vbus = ppu.par_chr;
        break;
    default:
        ppu.vbus = (uint16_t)((ppu.par_chr & 0xFF00) | ppu.octal_latch);
        ppu.fetch_data = ppu_bus_read();
        ppu.commit |= 8;
        break;
    }
    if (ppu.ale && !ppu.rd) ppu.octal_latch = (uint8_t)ppu.vbus;
}

// Must run before the next address step overwrites vbus, whose low byte is the tile number on
// background dots. On dots 256-320 the tile comes from load_tile instead.
inline void ppu_commit_fetch() {
    const uint8_t c = ppu.commit;
    if (c & 1) {
        const unsigned dot = ppu.dot;
        const unsigned tile = (dot >= 256 && dot <= 320) ? ppu.load_tile : (ppu.vbus & 0xFF);
        ppu.par_chr = (uint16_t)((ppu.par_chr & 0x100F) | tile << 4);
    }
    if (c & 2) {
        unsigned a = ppu.fetch_data;
        // Bit 1 of the tile column and bit 1 of the row choose one of four 2-bit fields. Byte $E4
        // with the column bit set and the row bit clear gives 1.
        if (ppu.v & 2) a >>= 2;
        if (ppu.v & 0x40) a >>= 4;
        ppu.attribute = a & 3;
    }
    if (c & 4) ppu.lo_plane = ppu.fetch_data;
    if (c & 8) {
        ppu.hi_plane = ppu.fetch_data;
        // Both planes enter together, which is why the low plane waited in lo_plane. Only the low
        // bytes are replaced; the high bytes still hold the pixels being shown.
        ppu.bg_lo = (uint16_t)((ppu.bg_lo & 0xFF00) | ppu.lo_plane);
        ppu.bg_hi = (uint16_t)((ppu.bg_hi & 0xFF00) | ppu.hi_plane);
        ppu.attr_latch = ppu.attribute;
        // After column 31 the column returns to 0 and the horizontal nametable bit flips, so $001F
        // becomes $0400. The attribute was picked above with v still at the old column.
        if ((ppu.v & 0x1F) == 0x1F) ppu.v = (uint16_t)((ppu.v ^ 0x0400) & 0xFFE0);
        else ppu.v = (uint16_t)(ppu.v + 1);
        ppu.v &= 0x7FFF;
    }
    ppu.commit = 0;
}

// Copies from the last stage backwards so that no colour is overwritten before it has moved. Stage
// 0 keeps its value until ppu_pixel stores a new one.
inline void ppu_pipelines_shift() {
    if (ppu_bg_layer.enabled) {
        ppu_bg_layer.pipeline[3] = ppu_bg_layer.pipeline[2];
        ppu_bg_layer.pipeline[2] = ppu_bg_layer.pipeline[1];
        ppu_bg_layer.pipeline[1] = ppu_bg_layer.pipeline[0];
    }
    ppu.color[3] = ppu.color[2];
    ppu.color[2] = ppu.color[1];
    ppu.color[1] = ppu.color[0];
}

// The background layer as the fast paths feed it: its pipeline moves with
// the colour pipeline, stage 0 taking the background's colour alone, and
// stage 3 leaves for the layer entry at the picture's place and in its form.
constexpr uint32_t PPU_LAYER_LAST = 256 * 240 - 1;

// [SECTION] Layers and pixels

// Shifts the layer pipeline with stage 0 taking colour (Hold: keeping its
// colour); returns the colour that reaches stage 3.
template <bool Hold>
inline unsigned ppu_layer_shift(unsigned colour = 0) {
    // Stage 0 is the low byte, so stages 1, 2, 3, 4 shifted with colour 9 become 9, 1, 2, 3 and
    // the call returns 3. The colour must fit in a byte or it would spill into stage 1.
    uint32_t s;
    memcpy(&s, ppu_bg_layer.pipeline, 4);
    const unsigned out = s >> 16 & 0xFF;
    s = s << 8 | (Hold ? (s & 0xFF) : colour);
    memcpy(ppu_bg_layer.pipeline, &s, 4);
    return out;
}

// Storing the last entry of the picture also signals that the background is complete, so that
// entry has to be written after the others.
inline void ppu_layer_store(uint32_t idx, uint16_t entry) {
    ppu_bg_layer.layer[idx] = entry;
    if (__builtin_expect(idx == PPU_LAYER_LAST, 0)) cyc_present_background_complete();
}

// With rendering off, the colour shown is the palette entry v points at when v lies in palette
// space, and entry 0 otherwise. The mask ignores address bits 5-7: $3F45 counts as palette space,
// $2005 does not.
inline unsigned ppu_rendering_off_index() {
    unsigned v = ppu.v;
    if ((v & 0x3F1F) >= 0x3F00) return ppu_palette_index(v);
    return 0;
}

// The front opaque sprite of slot mask m (high bit of each slot's byte) over
// background pixel p at dot d: sprite-0 hit, then priority.
inline void ppu_front_sprite(uint64_t m, unsigned p, unsigned d, unsigned* pixel, unsigned* pgroup) {
    // The lowest set bit belongs to the lowest slot number, so that slot wins over the others.
    const int i = __builtin_ctzll(m) >> 3;
    const unsigned s = (ppu.spr_hi[i] >> 7) << 1 | (ppu.spr_lo[i] >> 7);
    // The hit is decided before priority, so a sprite behind the background still counts. Clearing
    // can_s0hit stops further hits until it is set again.
    if (i == 0 && ppu.can_s0hit && ppu.cur_has_s0 && ppu.show_bg && p && d != 256) {
        ppu.s0hit_pending1 = 1;
        ppu.can_s0hit = 0;
    }
    // When the winning sprite is behind an opaque background, the background stays and no other
    // slot is tried, so it also masks sprites of higher slot numbers.
    if (!(p && (ppu.spr_attr[i] & 0x20))) {
        *pixel = s;
        *pgroup = (ppu.spr_attr[i] & 3) | 4;
    }
}

// Background and sprite multiplexer of one visible dot.
inline void ppu_pixel() {
    const unsigned d = ppu.dot;
    unsigned p = 0, group = 0;
    if (ppu.show_bg && (d > 8 || ppu.show_bg8)) {
        const unsigned fx = ppu.fine_x;
        // fine_x counts from the top bit: 3 takes bit 12 of the pattern shifters and bit 4 of the
        // attribute ones.
        p = ((ppu.bg_hi >> (15 - fx)) & 1) << 1 | ((ppu.bg_lo >> (15 - fx)) & 1);
        if (p) group = ((ppu.attr_hi >> (7 - fx)) & 1) << 1 | ((ppu.attr_lo >> (7 - fx)) & 1);
    }
    ppu_sprite_map_buf[ppu.scanline * 256 + d - 1] = p != 0;
    unsigned pixel = p, pgroup = group;
    if (ppu.show_spr && (d > 8 || ppu.show_spr8)) {
        uint64_t a, b, c;
        memcpy(&a, ppu.spr_lo, 8);
        memcpy(&b, ppu.spr_hi, 8);
        memcpy(&c, ppu.spr_x, 8);
        // Slots (one byte each) whose counter is 0, or all while the dot is skipped,
        // and whose current pattern bit is set in either plane.
        const uint64_t active = ppu.skipped_dot ? kSprHigh : ppu_zero_bytes(c);
        const uint64_t m = active & (a | b) & kSprHigh;
        if (m) ppu_front_sprite(m, p, d, &pixel, &pgroup);
    }
    const bool rendering = ppu_rendering();
    unsigned index, bg_index;
    if (rendering) {
        // A transparent pixel of any group falls back to entry 0. Sprite groups are 4-7, so pixel
        // 2 of sprite palette 1 gives 2 | 5 << 2 = 22, in the upper half of the palette.
        index = pixel ? (pixel | pgroup << 2) : 0;
        bg_index = p ? (p | group << 2) : 0;
    } else {
        index = bg_index = ppu_rendering_off_index();
    }
    // Runs ahead of the lookups below so that a change to the palette shows in this dot; both
    // flags are cleared and act once.
    if (ppu.palc_disabled | ppu.palc_v_left) {
        ppu.palc_disabled = 0;
        ppu.palc_v_left = 0;
        ppu_palette_corrupt(pixel);
    }
    ppu.color[0] = ppu.palette[index] & 0x3F;
    if (ppu_bg_layer.enabled) ppu_bg_layer.pipeline[0] = ppu.palette[bg_index] & 0x3F;
}

// One picture pixel at (x, y) from the end of the colour pipeline.
inline void ppu_output_pixel_at(unsigned x, unsigned y) {
    unsigned e = ppu.emphasis;
    // Region boards swap emphasis bits 0 and 1 and keep bit 2, so 1 becomes 2 and 5 becomes 6.
    if (mach_extras.region) e = (e & 4) | (e & 1) << 1 | (e >> 1 & 1);
    const unsigned c = ppu.color[3] & (ppu.greyscale ? 0x30 : 0x3F);
    const uint16_t entry = (uint16_t)(e << 6 | c);
    const uint32_t idx = y * 256 + x;
    ppu_frame[idx] = entry;
    if (ppu_bg_layer.enabled) cyc_present_background_pixel(idx, (uint8_t)e, ppu.greyscale != 0);
    if (mach_extras.zapper_port) bus_zapper_sense((int)x, (int)y, entry);
}

// A colour made at dot 1 needs three shifts to reach stage 3, so it leaves at dot 4 as x = 0, and
// dot 259 gives x = 255.
inline void ppu_output_pixel() {
    const unsigned d = ppu.dot;
    if (d < 4 || d > 259) return;
    ppu_output_pixel_at(d - 4, ppu.scanline);
}

// [SECTION] Sprite zero, decay and sprite shifts

// The sprite-0 hit pipeline's step in half-dot B.
inline void ppu_s0hit_pipeline() {
    // The second stage is tested before the first, so a hit needs two calls to reach s0hit. In the
    // other order it would pass through in one.
    if (ppu.s0hit_pending2) {
        ppu.s0hit_pending2 = 0;
        ppu.s0hit = 1;
    }
    if (ppu.s0hit_pending1) {
        ppu.s0hit_pending1 = 0;
        ppu.s0hit_pending2 = 1;
    }
}

// The clock stands still while the latch is 0. The equality test works because the clock moves by
// one at a time; bits that share a deadline drop together, and then the next deadline is looked
// up.
inline void ppu_decay_tick() {
    if (!ppu.io_bus) return;
    if (++ppu.io_decay_clock == ppu.decay_next) {
        for (int k = 0; k < 8; k++)
            if (ppu.io_decay_deadline[k] == ppu.io_decay_clock) ppu.io_bus &= (uint8_t)~(1u << k);
        ppu.decay_next = ppu_decay_next();
    }
}

inline void ppu_sprite_shift() {
    uint64_t a, b, c;
    memcpy(&a, ppu.spr_lo, 8);
    memcpy(&b, ppu.spr_hi, 8);
    memcpy(&c, ppu.spr_x, 8);
    if (!(a | b | c)) return;
    const uint64_t zero = ppu_zero_bytes(c);                 // $80 in slots whose counter is 0
    const uint64_t dec = (~zero & kSprHigh) >> 7;            // 1 in slots that count down
    // With rendering off the counters still run down but the patterns hold. A skipped dot does the
    // reverse while rendering: counters hold and all eight slots shift, matching the mask used in
    // ppu_pixel.
    if (!ppu_rendering()) {
        if (ppu.skipped_dot) return;
        c -= dec;
        memcpy(ppu.spr_x, &c, 8);
        return;
    }
    uint64_t shift_mask = ~0ull;
    if (!ppu.skipped_dot) {
        shift_mask = (zero >> 7) * 0xFF;                     // active slots
        c -= dec;
        memcpy(ppu.spr_x, &c, 8);
    }
    a = (a & ~shift_mask) | ((a << 1) & 0xFEFEFEFEFEFEFEFEull & shift_mask);
    b = (b & ~shift_mask) | ((b << 1) & 0xFEFEFEFEFEFEFEFEull & shift_mask);
    memcpy(ppu.spr_lo, &a, 8);
    memcpy(ppu.spr_hi, &b, 8);
}

// [SECTION] Sprite evaluation and fetches

// Sprite steps used by the full model and the fast paths.
inline void ppu_oam_capture(uint8_t index) {
    ppu.oamc_disabled = 0;
    ppu.oamc_disabled_now = 0;
    ppu.oamc_pending = 1;
    ppu.oamc_index = index;
}

// Filling byte 31 wraps the address to 0 and sets oam2_full, which stops evaluation from
// overwriting the sprites already found.
inline void ppu_step_oam2() {
    if (++ppu.oam2_addr >= 32) {
        ppu.oam2_addr = 0;
        ppu.oam2_full = 1;
    }
}

// Odd dots read OAM into oam_buffer_in; even dots act on oam_buffer and move the addresses.
// eval_tick counts the four bytes of a sprite, with 0 meaning that the byte is tested as Y. `pre`
// suppresses the copies to oam2 and the range match. Fast leaves out the rendering, refresh and
// corruption checks, so its caller must ensure that none applies.
template <bool Fast>
inline void ppu_sprite_eval(bool pre) {
    const unsigned dot = ppu.dot;
    const unsigned h = ppu.sprite16 ? 16 : 8;
    const uint8_t a0 = ppu.oam_addr;
    unsigned c;
    if (dot == 65 && (Fast || ppu_fetching())) {
        ppu.eval_nine = 0;
        ppu.eval_odd_corrupt = 0;
        ppu.eval_wrapped = 0;
        c = 0;
    } else {
        c = ppu.eval_odd_corrupt;
    }
    const bool refresh = !Fast && ppu_is_pal_refresh();
    if (!Fast && !(ppu.instant_bg | ppu.instant_spr | ppu.oamc_disabled_now) && !refresh) return;
    if (dot & 1) {
        ppu.oam_buffer_in = ppu.oam[ppu.oam_addr];
        if (!Fast && ppu.oamc_disabled_now) {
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
        if (!ppu.oam2_full && !pre) ppu.oam2[ppu.oam2_addr & 31] = ppu.oam_buffer;
        ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr & 31];
        if (ppu.eval_tick == 0) {
            const unsigned line = refresh ? ppu.scanline : (ppu.scanline & 0xFF);
            ppu.sprite_row = (uint16_t)(line - ppu.oam_buffer);
            const bool in_range = !ppu.eval_nine && !pre && ppu.sprite_row < h;
            if (in_range && !ppu.oam2_full) {
                if (!c) {
                    ppu.oam_addr++;
                    ppu_step_oam2();
                }
                if (dot == 66) ppu.next_has_s0 = 1;
                ppu.eval_tick = 1;
            } else if (in_range) {
                ppu.oam_addr++;
                ppu.eval_nine = 1;
                ppu.overflow = 1;
                ppu.eval_tick = 1;
            } else {
                if (dot == 66) ppu.next_has_s0 = 0;
                if (advance) {
                    // With oam2 full and no ninth sprite found, the address moves on by one sprite
                    // and one byte, so later tests take other bytes as Y: $84 goes to $89, and $87
                    // to $88.
                    if (!ppu.oam2_full || ppu.eval_nine) ppu.oam_addr = (uint8_t)((ppu.oam_addr + 4) & 0xFC);
                    else ppu.oam_addr = (uint8_t)(ppu.oam_addr + ((ppu.oam_addr & 3) == 3 ? 1 : 5));
                }
            }
        } else {
            // The fourth byte, X, is itself compared with the line as if it were a Y. Out of
            // range, the address is realigned to a multiple of 4, which matters when the scan
            // began misaligned.
            if (ppu.eval_tick == 3) {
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
            if (!ppu.oam2_full && !pre) ppu_step_oam2();
        }
        c = 0;
        ppu.eval_odd_corrupt = 0;
        // A smaller address below 4 means the scan passed the end of OAM, as from 252 to 0. From
        // then on even dots read oam2 and no longer write it.
        if (ppu.oam_addr < a0 && ppu.oam_addr < 4) ppu.eval_wrapped = 1;
    }
    if (!Fast && ppu.oamc_disabled_now) {
        ppu.oamc_disabled = 0;
        ppu.oamc_pending = 1;
        // A partly copied sprite is rounded up to the next group of four: address 5 becomes 8, and
        // 30 reaches 32, which wraps to 0 and marks oam2 full.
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


// Fast mode: visible line, rendering steadily on, no corruption pending.
inline void ppu_fast_oam_step() {
    const unsigned dot = ppu.dot;
    if (dot > 64) {
        if (dot & 1) {
            // Odd evaluation dots only read OAM (dot 65 also starts the phase).
            if (dot == 65) {
                ppu.eval_nine = 0;
                ppu.eval_odd_corrupt = 0;
                ppu.eval_wrapped = 0;
            }
            ppu.oam_buffer_in = ppu.oam[ppu.oam_addr];
        } else {
            ppu_sprite_eval<true>(false);
        }
    } else if (dot & 1) {
        // Dots 1-64 clear oam2: odd dots supply $FF, even dots store oam_buffer. Dot 1 sets the
        // address to 0, so the 32 stores cover each byte once if oam2_full starts clear.
        ppu.oam_buffer_in = 0xFF;
        if (dot == 1) {
            ppu.oam2_addr = 0;
            ppu.eval_tick = 0;
            ppu.eval_wrapped = 0;
        }
    } else if (dot) {
        ppu.oam2[ppu.oam2_addr & 31] = ppu.oam_buffer;
        if (!ppu.oam2_full) ppu_step_oam2();
    } else if (!ppu.oam2_full) {
        ppu_step_oam2();
    }
}


// Byte b with its bits in reverse order (a sprite flipped across), from a
// table: the sprite fetches of every line take it.
struct ReversedBytes {
    uint8_t t[256];
    constexpr ReversedBytes() : t() {
        // Bit k moves to bit 7 - k, so $01 becomes $80 and $C0 becomes $03.
        for (unsigned b = 0; b < 256; b++)
            for (unsigned k = 0; k < 8; k++) t[b] = (uint8_t)(t[b] | ((b >> k) & 1) << (7 - k));
    }
};
inline constexpr ReversedBytes kReversedBytes;
inline uint8_t ppu_reverse_bits(uint8_t b) { return kReversedBytes.t[b]; }

// Each slot takes eight dots: dot 257 starts slot 0 and dot 320 ends slot 7. The oam2 address
// steps in phases 0, 1, 2 and 7, four bytes a slot, so oam_buffer brings Y, tile, attributes and X
// to phases 1 to 4 in turn.
inline void ppu_sprite_fetch_step() {
    const unsigned dot = ppu.dot;
    const bool active = ppu_fetching();
    const unsigned slot = ((dot - 1) >> 3) & 7;
    const unsigned phase = (dot - 1) & 7;
    const unsigned h = ppu.sprite16 ? 16 : 8;
    if (active) ppu.oam_addr = 0;
    ppu.cur_has_s0 = ppu.next_has_s0;
    if (ppu.oamc_disabled) ppu_oam_capture(ppu.oam2_addr);
    if (ppu.rd) ppu.octal_latch = (uint8_t)ppu.vbus;
    if (!active) {
        ppu.oam_buffer_in = ppu.oam[ppu.oam_addr];
    } else {
        ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr & 31];
        switch (phase) {
        case 0:
            ppu.vbus = (uint16_t)(0x2000 | (ppu.v & 0x0FFF));
            if (!ppu.oam2_full) ppu_step_oam2();
            break;
        case 1:
            ppu.sprite_row = (uint16_t)((ppu.scanline & 0xFF) - ppu.oam_buffer);
            ppu_bg_fetch();
            if (!ppu.oam2_full) ppu_step_oam2();
            break;
        case 2:
            ppu.load_tile = ppu.oam_buffer;
            ppu.vbus = (uint16_t)(0x2000 | (ppu.v & 0x0FFF));
            if (!ppu.oam2_full) ppu_step_oam2();
            break;
        case 3:
            ppu.spr_attr[slot] = ppu.load_attr = ppu.oam_buffer;
            // This repeats the nametable read of phase 1. Its commit bit lets ppu_commit_fetch put
            // load_tile, taken one phase earlier, into par_chr before the pattern address is
            // formed.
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
            ppu.vbus = (uint16_t)((ppu.par_chr & 0x1F00) | ppu.octal_latch);
            ppu.par_chr &= 0x1FF7;
            uint8_t b = ppu_bus_read();
            if (ppu.load_attr & 0x40) b = ppu_reverse_bits(b);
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
            if (ppu.load_attr & 0x40) b = ppu_reverse_bits(b);
            if (ppu.sprite_row >= h) b = 0;
            ppu.spr_hi[slot] = b;
            if (!ppu.oam2_full) ppu_step_oam2();
            break;
        }
        }
    }
    // Without rd the latch takes the address this step has just put out; with rd it was loaded at
    // the top from the earlier bus value.
    if (ppu.ale && !ppu.rd) ppu.octal_latch = (uint8_t)ppu.vbus;
}

