// MMC5's plain view for batched PPU stretches: when it holds, the swap of
// the CHR slots and mirroring around the batch, and the catch-up of the
// fetch watch and the M2 idle count over the stretch's reads.
#include "machine/boards/mmc5_view.h"
#include "machine/boards/boards.h"
#include "machine/boards/mmc5_watch.h"
#include "machine/ppu.h"
#include "machine/ppu/internal.h"

namespace {

// M2 rises inside the owed stretch, as half-dots owed before each. A
// stretch stays inside one line's fast range: far fewer than this.
constexpr unsigned kMaxRises = 128;
uint32_t rises[kMaxRises];
unsigned rise_count;

// The board's slots and mirroring while the view is in.
uint32_t saved_slots[8];
uint8_t saved_mirroring;

// Mirroring equal to the nametable map, or -1 when none is.
int view_mirroring(uint8_t nt_map) {
    switch (nt_map) {
    case 0x50: return MIRROR_HORIZONTAL;
    case 0x44: return MIRROR_VERTICAL;
    case 0x00: return MIRROR_ONE_LOWER;
    case 0x55: return MIRROR_ONE_UPPER;
    default: return -1;
    }
}

// 1 KB CHR page of slot e (0-7) from set A ($5120-$5127) or set B
// ($5128-$512B), as mmc5_chr_offset picks it.
uint32_t chr_page(const Mmc5Regs& m, unsigned e, bool set_b) {
    const unsigned c = 1u << (3 - m.chr_mode);
    const uint16_t reg = set_b ? m.chr[8 + (((c - 1) | (e & 3)) & 3)] : m.chr[(c - 1) | e];
    return (reg & ~(c - 1)) | (e & (c - 1));
}

// The set every background read of a fast-range stretch from the PPU's dot
// takes: 0 set A, 1 set B, -1 when it may change inside the stretch.
// 8x8 sprites: set A. 8x16 sprites inside a counted frame: set B while the
// read count stays in the line's background part (every read of the range
// is one, at most one per two dots); outside one: the last written set.
int view_set(const Mmc5Regs& m) {
    if (!(m.ppuctrl & 0x20)) return 0;
    if (!m.in_frame) return m.last_set_b;
    const unsigned reads = (PPU_FAST_END - ppu.dot) / 2 + 1;
    return m.fetch_count + reads < 128 ? 1 : -1;
}

bool view_set_b;

// The name byte a tile at v reads through the view (CIRAM pages only).
uint8_t name_byte(const Mmc5Regs& m, uint16_t v) {
    return ppu.ciram[((m.nt_map >> (2 * ((v >> 10) & 3))) & 1) << 10 | (v & 0x3FF)];
}

// Coarse x step of v at the end of a tile.
uint16_t next_tile(uint16_t v) {
    return (v & 0x1F) == 0x1F ? (uint16_t)((v ^ 0x0400) & 0xFFE0) : (uint16_t)(v + 1);
}

// The watch after `tiles` whole tiles of the fast range from a tile's end,
// their reads being each a name, an attribute and two pattern bytes: the
// last pattern address, the read count, no repeat. The names' ExRAM and
// split picks are left as they are: the next name read (the caller keeps
// one whole tile) takes them anew, in a counted frame while the read count
// stays below 128 (the caller's test), outside one never. An M2 rise in
// the tiles sees the read before it or the one after it coming: the idle
// count ends at 0.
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

}  // namespace

bool mmc5_view_allowed() {
    const Mmc5Regs& m = cart.regs.mmc5;
    if (!(m.ppumask & 0x18)) return false;          // the board sees rendering off
    if (view_set(m) < 0) return false;              // 8x16 sprites: the background's set may change
    if (m.exram_mode == 1) return false;            // extended attributes pick banks per tile
    if (((m.split_ctrl & 0x80) && m.exram_mode == 0) || m.split_active) return false;  // the split replaces columns
    if (m.repeats >= 3) return false;               // a scanline is about to be counted
    if (view_mirroring(m.nt_map) < 0 || cart.header.four_screen) return false;  // ExRAM, fill or mixed pages
    if (!cart.chr_mem || (cart.chr_is_ram && (cart.chr_size & 0x3FF))) return false;  // slots cannot hold the wrap
    return true;
}

void mmc5_view_open() {
    rise_count = 0;
    view_set_b = view_set(cart.regs.mmc5) == 1;
}

void mmc5_view_m2(uint32_t halves) {
    if (rise_count == kMaxRises) {
        // Never inside one fast range; the catch-up first keeps it exact.
        ppu_sync();
        mmc5_idle_step();
        return;
    }
    rises[rise_count++] = halves;
}

void mmc5_view_begin(uint32_t halves, bool first_a) {
    Mmc5Regs& m = cart.regs.mmc5;
    const unsigned fy = ppu.v >> 12 & 7, table = (unsigned)ppu.bg_table << 12;
    unsigned dot = ppu.dot;
    uint16_t v = ppu.v, par = ppu.par_chr;
    uint8_t nt = (uint8_t)ppu.vbus;  // the last read byte, for a tile whose name was read before the stretch
    bool a_next = first_a;
    unsigned k = 0;
    for (uint32_t h = 0; h < halves; h++) {
        if (a_next && !(dot & 7) && m.fetching && !m.repeats && m.idle <= 1) {
            // At a tile's end: whole tiles but the last skip to their end
            // state (h then counts on from the first half after them).
            const uint32_t tiles = (halves - h) / 16 > 1 ? (halves - h) / 16 - 1 : 0;
            if (tiles && (!m.in_frame || m.fetch_count + 4 * tiles + 1 < 128)) {
                skip_tiles(tiles, &v, &par, fy | table);
                dot += 8 * tiles;
                h += 16 * tiles;
                for (; k < rise_count && rises[k] < h; k++) {
                }
            }
        }
        for (; k < rise_count && rises[k] == h; k++) mmc5_idle_step();
        if (a_next) {
            // Fast-range A half: the read ends at an odd dot, a read starts at an even one.
            dot++;
            if (dot & 1) {
                m.fetching = 0;
            } else if (!m.fetching) {
                uint16_t addr;
                switch ((dot - 1) & 7) {
                case 1:
                    addr = (uint16_t)(0x2000 | (v & 0x0FFF));
                    nt = name_byte(m, v);
                    break;
                case 3: addr = (uint16_t)(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7)); break;
                case 5: addr = (uint16_t)((par & 0x0FF0) | fy | table); break;
                default: addr = (uint16_t)((par & 0x0FF0) | 8 | fy | table); break;
                }
                mmc5_track(addr);
            }
        } else {
            // B half: the name commits into the pattern address, the tile's end steps v.
            const unsigned phase = (dot - 1) & 7;
            if (phase == 1) par = (uint16_t)((par & 0x100F) | nt << 4);
            else if (phase == 7) v = next_tile(v);
        }
        a_next = !a_next;
    }
    for (; k < rise_count; k++) mmc5_idle_step();
    rise_count = 0;
    for (unsigned e = 0; e < 8; e++) {
        saved_slots[e] = cart.slots[8 + e];
        cart.slots[8 + e] = chr_page_off(chr_page(m, e, view_set_b));
    }
    saved_mirroring = cart.mirroring;
    cart.mirroring = (uint8_t)view_mirroring(m.nt_map);
}

void mmc5_view_end() {
    for (unsigned e = 0; e < 8; e++) cart.slots[8 + e] = saved_slots[e];
    cart.mirroring = saved_mirroring;
}
