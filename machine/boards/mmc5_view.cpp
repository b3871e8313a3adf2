// MMC5's view for batched PPU stretches: when it holds and how far, the
// swap of the CHR slots (background and sprite sets), the lent nametable
// pages, extended attributes and split around the batch, and the catch-up
// of the fetch watch and the M2 idle count over the stretch's reads.
//
// Index: [SECTION] View state; [SECTION] What the view lends the batch;
// [SECTION] The watch's walk over a stretch's reads; [SECTION] Board calls.
#include "machine/boards/mmc5_view.h"
#include "machine/boards/boards.h"
#include "machine/boards/mmc5_watch.h"
#include "machine/ppu.h"
#include "machine/ppu/internal.h"
#include <cstring>

namespace {

// [SECTION] View state

// The last M2 rise inside the owed stretch, as half-dots owed before it.
// A read resets the idle count and a rendering line reads at least every
// six half-dots (one rise apart), so with the count below 2 at the start
// the rises before the stretch's last read cannot reach 3: only the last
// rise after it leaves a trace.
bool any_rise;
uint32_t last_rise;

// The board's slots while the view is in, and the sprite set's slots.
uint32_t saved_slots[8];
uint32_t sprite_slots[8];

// The page each nametable quadrant reads while the view is in; the page a
// quadrant in fill mode reads (built for fill_key), and ExRAM's when it is
// no nametable (modes 2 and 3 read zeros).
const uint8_t* nt_pages[4];
uint8_t fill_page[1024];
int fill_key = -1;
const uint8_t kZeroPage[1024] = {};

// CHR offsets of the extended attributes' banks (ppu_step.ext_chr), built
// for the upper bits and CHR size in ext_key.
uint32_t ext_chr[256];
uint64_t ext_key = ~0ull;

// CHR offsets of the split's four 1 KB pages (ppu_step.split_chr).
uint32_t split_chr[4];

// The sets the stretch's background and sprite pattern reads take (true:
// set B), chosen by mmc5_view_reach.
bool bg_set_b, sprite_set_b;

// The walk's last read was a sprite pattern read: its address comes from
// the batch.
bool last_read_sprite;

// The dot of a rendering line whose read counts the scanline: the reads of
// dots 338, 340 and 2 fetch one nametable address, the next read counts.
constexpr unsigned kCountDot = 4;
// Reads of a whole line from its count (dots 4-340, every even dot).
constexpr unsigned kLineReads = 169;

// [SECTION] What the view lends the batch

// The page nametable quadrant q reads, as mmc5_nt_read picks it outside
// the extended attributes and the split.
const uint8_t* quadrant_page(const Mmc5Regs& m, unsigned q) {
    switch ((m.nt_map >> (2 * q)) & 3) {
    case 0: return ppu.ciram;
    case 1: return ppu.ciram + 0x400;
    case 2: return m.exram_mode <= 1 ? cart.extra_ram : kZeroPage;
    default: break;
    }
    const int key = m.fill_tile | m.fill_attr << 8;
    if (key != fill_key) {
        memset(fill_page, m.fill_tile, 960);
        memset(fill_page + 960, m.fill_attr * 0x55, 64);
        fill_key = key;
    }
    return fill_page;
}

// 1 KB CHR page of slot e (0-7) from set A ($5120-$5127) or set B
// ($5128-$512B), as mmc5_chr_offset picks it.
uint32_t chr_page(const Mmc5Regs& m, unsigned e, bool set_b) {
    const unsigned c = 1u << (3 - m.chr_mode);
    const uint16_t reg = set_b ? m.chr[8 + (((c - 1) | (e & 3)) & 3)] : m.chr[(c - 1) | e];
    return (reg & ~(c - 1)) | (e & (c - 1));
}

// The watch stands where the reads of a counted line leave it after the
// PPU's dot d: in a frame, the read count that of the reads since the
// line's count, and around the count the repeats of its three reads. The
// reads left before the count fetch the name at v: a $2006 write since the
// last read moves v off it, and no count comes.
bool counted_line_at(const Mmc5Regs& m, unsigned d, uint16_t v) {
    if (!m.in_frame) return false;
    const bool repeat = m.last_addr == (0x2000 | (v & 0x0FFF));
    if (d < 2) return m.fetch_count == kLineReads && m.repeats == 2 && repeat;
    if (d < kCountDot) return m.fetch_count == 0 && m.repeats == 3;
    if (m.fetch_count != (d & ~1u) / 2 - 1) return false;
    if (d >= 338) return m.repeats == (d == 340 ? 2 : 1) && repeat;
    return true;
}

// The CHR offsets of bank b's 1 KB page e at (b << 2 | e), as
// mmc5_chr_offset picks them for a background read under extended
// attributes.
const uint32_t* ext_chr_table(const Mmc5Regs& m) {
    const uint64_t key = (uint64_t)m.chr_upper << 48 | (uint64_t)cart.chr_pages << 33 | (uint64_t)cart.chr_is_ram << 32 |
                         cart.chr_size;
    if (key != ext_key) {
        for (uint32_t i = 0; i < 256; i++) ext_chr[i] = chr_page_off(i | (uint32_t)m.chr_upper << 8);
        ext_key = key;
    }
    return ext_chr;
}

// The split replaces columns of the background fetches (from the next
// name read on, or since the last one).
bool split_lent(const Mmc5Regs& m) { return ((m.split_ctrl & 0x80) && m.exram_mode <= 1) || m.split_active; }

// The name byte a tile at v reads through the view.
uint8_t name_byte(const Mmc5Regs& m, uint16_t v) { return quadrant_page(m, (v >> 10) & 3)[v & 0x3FF]; }

// [SECTION] The watch's walk over a stretch's reads

// Coarse x step of v at the end of a tile.
uint16_t next_tile(uint16_t v) {
    return (v & 0x1F) == 0x1F ? (uint16_t)((v ^ 0x0400) & 0xFFE0) : (uint16_t)(v + 1);
}

// The step of v at dot 256 of a rendering line (no $2006 write in flight).
uint16_t next_row(uint16_t v) {
    if ((v & 0x7000) != 0x7000) return (uint16_t)((v + 0x1000) & 0x7FFF);
    v &= 0x0FFF;
    unsigned cy = (v >> 5) & 31;
    if (cy == 29) {
        cy = 0;
        v ^= 0x0800;
    } else {
        cy = cy == 31 ? 0 : cy + 1;
    }
    return (uint16_t)((v & ~0x03E0) | cy << 5);
}

// The watch after `tiles` whole tiles of a line's background fetches from
// a tile's end, their reads being each a name, an attribute and two pattern
// bytes: the last pattern address, the read count, no repeat. The names'
// ExRAM and split picks are left as they are: the next name read (the
// caller keeps one whole tile) takes them anew, in a counted frame while
// the read count stays below 128 (the caller's test), outside one never.
// That tile's reads also replace the last pattern address and the name
// in the pattern address, so a split tile among the skipped ones leaves
// no trace of its own.
// An M2 rise in the tiles sees the read before it or the one after it
// coming: the idle count ends at 0.
void skip_tiles(uint32_t tiles, uint16_t* v, uint16_t* par, unsigned pattern_low) {
    Mmc5Regs& m = cart.regs.mmc5;
    for (uint32_t t = 1; t < tiles; t++) *v = next_tile(*v);
    const uint8_t nt = name_byte(m, *v);
    *v = next_tile(*v);
    *par = (uint16_t)((*par & 0x100F) | nt << 4);
    m.last_addr = (uint16_t)(nt << 4 | 8 | pattern_low);
    if (m.in_frame) m.fetch_count = (uint8_t)(m.fetch_count + 4 * tiles);
    m.bg_fetch = m.in_frame;
    m.idle = 0;
}

// Where the walk stands: the PPU's dot and the registers its reads use.
struct Walk {
    unsigned dot;
    uint16_t v, par;
    uint8_t nt;       // the last name read, committed into par at its B half
    uint8_t low;      // low byte of the address latched at dot 257
};

// A background fetch range: dots 1-256 and the next line's two tiles.
bool bg_range(unsigned dot) { return (dot >= 1 && dot <= 256) || (dot >= 321 && dot <= 336); }

// The address the PPU reads at even dot `dot` of a rendering line.
uint16_t read_address(const Mmc5Regs& m, Walk* w) {
    const unsigned dot = w->dot, phase = (dot - 1) & 7;
    const uint16_t v = w->v;
    const uint16_t name = (uint16_t)(0x2000 | (v & 0x0FFF));
    last_read_sprite = false;
    if (bg_range(dot)) {
        const unsigned pattern = (w->par & 0x0FF0) | (v >> 12 & 7) | (unsigned)ppu.bg_table << 12;
        switch (phase) {
        case 1: w->nt = name_byte(m, v); return name;
        case 3: return (uint16_t)(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7));
        case 5: return (uint16_t)pattern;
        default: return (uint16_t)(pattern | 8);
        }
    }
    if (dot > 320) return name;  // the two reads of dots 338 and 340
    // Sprite fetches: two name reads (slot 0's first with the low byte
    // latched before the horizontal copy) and two pattern reads.
    if (phase == 1 && dot == 258) return (uint16_t)(0x2000 | (v & 0x0F00) | w->low);
    if (phase < 4) return name;
    last_read_sprite = true;
    return 0;  // below $2000: the address itself only matters as the last one
}

// The read at the walk's even dot, its strobe not yet running.
void walk_read(Mmc5Regs& m, Walk* w) {
    mmc5_track(read_address(m, w));
    // A background name read in the split reads the split's tile.
    if (bg_range(w->dot) && ((w->dot - 1) & 7) == 1 && m.bg_fetch && m.split_active) w->nt = m.split_tile;
}

// The A half moving the PPU to the next dot: the row step and horizontal
// copy of the line end, the read's end at odd dots and a read at even dots
// (none at dot 0).
bool walk_a(Mmc5Regs& m, Walk* w) {
    if (w->dot == 256) {
        w->v = next_row(w->v);
        w->low = (uint8_t)w->v;
    } else if (w->dot == 257) {
        w->v = (uint16_t)((w->v & 0x7BE0) | (ppu.t & 0x041F));
    }
    w->dot = w->dot == PPU_DOT_LAST ? 0 : w->dot + 1;
    if (w->dot & 1) {
        m.fetching = 0;
        return false;
    }
    if (!w->dot || m.fetching) return false;
    walk_read(m, w);
    return true;
}

// The B half: a background name commits into the pattern address, a
// background tile's end steps v.
void walk_b(Walk* w) {
    if (!bg_range(w->dot)) return;
    const unsigned phase = (w->dot - 1) & 7;
    if (phase == 1) w->par = (uint16_t)((w->par & 0x100F) | w->nt << 4);
    else if (phase == 7) w->v = next_tile(w->v);
}

// The 128 half-dots of dots 257-320 from A at dot 256 (the last read a
// background pattern byte): the row step and horizontal copy of v, then
// the eight sprite slots' reads, two names and two pattern bytes each. In
// a counted frame their read count (128-159) keeps them off the
// background, outside one no three names repeat: no ExRAM or split pick,
// no scanline count; the last read is a pattern byte.
bool sprite_reads_known(const Mmc5Regs& m) { return !m.repeats && (!m.in_frame || m.fetch_count == 127); }
void skip_sprite_reads(Mmc5Regs& m, Walk* w) {
    w->v = next_row(w->v);
    w->v = (uint16_t)((w->v & 0x7BE0) | (ppu.t & 0x041F));
    if (m.in_frame) m.fetch_count = (uint8_t)(m.fetch_count + 32);
    m.fetching = 1;
    m.repeats = 0;
    m.bg_fetch = 0;
    m.idle = 0;
    m.last_addr = 0;
    last_read_sprite = true;
}

// A whole line from dot 8 of a counted line (its last read a pattern
// byte) to dot 8 of the next. Up to dot 340 nothing the watch keeps
// depends on the bytes read: no three nametable reads repeat, so no count;
// the last two reads fetch the name of the next line's third tile, and its
// third read at dot 2 restarts the read count. That read takes the ExRAM
// and split picks anew; when its name lies at offset 960 on, so did every
// name of the line (rows 30 and 31 follow only row 30), and none picked.
// The reads of dots 2-8 (the count among them) run as the walk runs them.
// The row step moves no coarse x, and the horizontal copy replaces it.
bool line_known(const Mmc5Regs& m, uint16_t v) { return counted_line_at(m, 8, v) && !m.repeats && m.fetching; }
void skip_line(Mmc5Regs& m, Walk* w) {
    const uint16_t v = next_row(w->v);
    w->v = next_tile(next_tile((uint16_t)((v & 0x7BE0) | (ppu.t & 0x041F))));
    m.repeats = 2;
    m.last_addr = (uint16_t)(0x2000 | (w->v & 0x0FFF));
    for (unsigned d = 2; d <= 8; d += 2) {
        w->dot = d;
        walk_read(m, w);
        walk_b(w);
    }
    last_read_sprite = false;
}

// The idle count after the stretch's last M2 rise `rise`, the last read
// being at half `read_h` (an A half reaching dot `read_dot`): the read's
// strobe ends at the next A half (after dot 340: at dot 1).
void settle_idle(Mmc5Regs& m, uint32_t rise, uint32_t read_h, unsigned read_dot) {
    if (rise <= read_h) return;  // the read after it cleared the count
    const uint32_t strobe_end = read_h + (read_dot == PPU_DOT_LAST ? 4 : 2);
    m.idle = rise <= strobe_end ? 0 : 1;
}

}  // namespace

// [SECTION] Board calls

bool mmc5_view_allowed() {
    const Mmc5Regs& m = cart.regs.mmc5;
    if (!(m.ppumask & 0x18)) return false;          // the board sees rendering off
    if (!cart.chr_mem || (cart.chr_is_ram && (cart.chr_size & 0x3FF))) return false;  // slots cannot hold the wrap
    return true;
}

unsigned mmc5_view_reach(unsigned end) {
    const Mmc5Regs& m = cart.regs.mmc5;
    const unsigned d = ppu.dot;
    const bool tall = (m.ppuctrl & 0x20) != 0;
    const unsigned first = (d < kCountDot ? 0 : PPU_DOTS_PER_LINE) + kCountDot;  // the next count
    if (m.idle > 1) return 0;  // the next rise without a read would end the frame
    if (m.exram_mode == 1 || split_lent(m)) {
        // Extended attributes and the split apply to every background read
        // of a counted frame and to none outside one; a name at offset 960
        // on would take the attribute's byte.
        if (!counted_line_at(m, d, ppu.v)) return 0;
        if ((ppu.v >> 5 & 31) >= 30) return 0;
    }
    if (!counted_line_at(m, d, ppu.v)) {
        // 8x16 sprites in a frame take their set from the read count.
        if (tall && m.in_frame) return 0;
        // Up to the next count: outside a frame every read takes the last
        // written set; the count may start a frame or move the IRQ flag.
        bg_set_b = sprite_set_b = tall && m.last_set_b;
        return first - 1 < end ? first - 1 : end;
    }
    // In a counted frame 8x16 sprites read set A, the background set B.
    bg_set_b = tall;
    sprite_set_b = false;
    uint8_t line = m.line;
    bool pending = m.irq_pending;
    for (unsigned at = first; at <= end; at += PPU_DOTS_PER_LINE) {
        if (line == 239) return at - 1;  // the count ends the frame: sets and IRQ flag change
        line++;
        if (m.irq_compare && line == m.irq_compare && !pending) {
            if (m.irq_enabled) return at - 1;  // the IRQ line rises at this count
            pending = true;
        }
    }
    return end;
}

void mmc5_view_open() { any_rise = false; }

void mmc5_view_m2(uint32_t halves) {
    any_rise = true;
    last_rise = halves;
}

void mmc5_view_begin(uint32_t halves, bool first_a) {
    Mmc5Regs& m = cart.regs.mmc5;
    // nt: the last read byte, for a tile whose name was read before the
    // stretch; low: the address latched at dot 257 before it.
    Walk w = {ppu.dot, ppu.v, ppu.par_chr, (uint8_t)ppu.vbus, ppu.octal_latch};
    // The batch's reads start from the tile picks as they stand.
    const uint8_t ex_byte = m.ex_byte, split_y = m.split_y;
    const bool split_active = m.split_active, split = split_lent(m);
    const uint16_t split_index = m.split_index;
    uint32_t h = 0, read_h = 0, clear_h = halves;
    unsigned read_dot = 0;
    bool any_read = false;
    const uint8_t fetching = m.fetching;
    last_read_sprite = false;
    // The last read (at half `at`) and the first A half that ends a strobe.
    auto read_at = [&](uint32_t at) {
        read_h = at;
        read_dot = w.dot;
        any_read = true;
    };
    auto a_half = [&](uint32_t at) {
        if (walk_a(m, &w)) read_at(at);
        else if ((w.dot & 1) && clear_h == halves) clear_h = at;
    };
    if (!first_a && halves) {
        walk_b(&w);
        h = 1;
    }
    // Whole dots (A then B) from here; runs of them in closed form.
    while (h + 2 <= halves) {
        if (w.dot == 8 && halves - h >= 2 * PPU_DOTS_PER_LINE && line_known(m, w.v)) {
            skip_line(m, &w);
            h += 2 * PPU_DOTS_PER_LINE;
            read_at(h - 2);
            continue;
        }
        if (!(w.dot & 7) && w.dot >= 8 && w.dot < 256 && m.fetching && !m.repeats) {
            // At a tile's end: whole tiles but the line's or stretch's last
            // skip to their end state.
            uint32_t tiles = (halves - h) / 16;
            if (tiles > (256 - w.dot) / 8) tiles = (256 - w.dot) / 8;
            tiles = tiles > 1 ? tiles - 1 : 0;
            if (tiles && (!m.in_frame || m.fetch_count + 4 * tiles + 1 < 128)) {
                skip_tiles(tiles, &w.v, &w.par, (w.v >> 12 & 7) | (unsigned)ppu.bg_table << 12);
                last_read_sprite = false;
                w.dot += 8 * tiles;
                h += 16 * tiles;
                read_at(h - 2);
                continue;
            }
        }
        if (w.dot == 256 && halves - h >= 128 && m.fetching && sprite_reads_known(m)) {
            skip_sprite_reads(m, &w);
            w.dot = 320;
            h += 128;
            read_at(h - 2);
            continue;
        }
        a_half(h);
        walk_b(&w);
        h += 2;
    }
    if (h < halves) a_half(h);
    if (any_rise && any_read) {
        settle_idle(m, last_rise, read_h, read_dot);
    } else if (any_rise) {
        // A stretch without a read (a few half-dots, one rise): the rise
        // sees the strobe of the read before the stretch until an A half
        // ends it.
        const uint8_t now = m.fetching;
        m.fetching = fetching && last_rise <= clear_h;
        mmc5_idle_step();
        m.fetching = now;
    }
    for (unsigned e = 0; e < 8; e++) {
        saved_slots[e] = cart.slots[8 + e];
        cart.slots[8 + e] = chr_page_off(chr_page(m, e, bg_set_b));
        sprite_slots[e] = chr_page_off(chr_page(m, e, sprite_set_b));
    }
    ppu_step.sprite_slots = bg_set_b == sprite_set_b ? nullptr : sprite_slots;
    for (unsigned q = 0; q < 4; q++) nt_pages[q] = quadrant_page(m, q);
    ppu_step.nt_pages = nt_pages;
    // The split's last pick stands only while the split is lent: a batch
    // without it starts with the split off.
    ppu_step.split_on = false;
    if (m.exram_mode == 1 || split) {
        ppu_step.ext_bytes = cart.extra_ram;
        ppu_step.ext_chr = m.exram_mode == 1 ? ext_chr_table(m) : nullptr;
        ppu_step.ext_last = ex_byte;
    }
    if (split) {
        for (unsigned e = 0; e < 4; e++) split_chr[e] = chr_page_off(m.split_bank * 4u + e);
        ppu_step.split_chr = split_chr;
        ppu_step.split_ctrl = m.exram_mode <= 1 ? m.split_ctrl : (uint8_t)(m.split_ctrl & 0x7F);
        // Before the line's count its fetches take the row after.
        ppu_step.split_y0 = ppu.dot < kCountDot ? (split_y == 239 ? 0 : (uint8_t)(split_y + 1)) : split_y;
        ppu_step.split_line0 = ppu.scanline;
        ppu_step.split_on = split_active;
        ppu_step.split_index = split_index;
    }
}

void mmc5_view_end() {
    for (unsigned e = 0; e < 8; e++) cart.slots[8 + e] = saved_slots[e];
    ppu_step.sprite_slots = nullptr;
    ppu_step.nt_pages = nullptr;
    ppu_step.ext_bytes = nullptr;
    ppu_step.ext_chr = nullptr;
    ppu_step.split_chr = nullptr;
    ppu_step.split_on = false;
    if (last_read_sprite) cart.regs.mmc5.last_addr = ppu_step.sprite_read;
}
