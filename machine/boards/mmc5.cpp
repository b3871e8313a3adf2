// MMC5 (board 5): PRG/CHR banking with RAM windows, sprite and background
// CHR sets, ExRAM, fill mode, the vertical split, scanline detection from
// the PPU's fetches, the multiplier, the MMC5A timer, the PCM channel, and
// the M2 clock, each cycle or late over credited cycles (the pulses:
// mmc5_audio.cpp).
#include "machine/boards/boards.h"
#include "machine/boards/mmc5_audio.h"
#include "machine/boards/mmc5_view.h"
#include "machine/boards/mmc5_watch.h"
#include "machine/ppu.h"
#include "machine/ppu/owe.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

static Mmc5Regs& m5() { return cart.regs.mmc5; }

// [SECTION] IRQ and PRG mapping

static bool mmc5_trace_on() {
    static int on = -1;
    if (on < 0) on = getenv("CYC_MMC5_TRACE") != nullptr;
    return on != 0;
}

bool mmc5_irq_line() {
    const Mmc5Regs& m = cart.regs.mmc5;
    return (m.irq_enabled && m.irq_pending) || m.timer_pending || (m.pcm_irq && (m.pcm_ctrl & 0x80));
}

// The board's IRQ output follows its three sources.
static void irq_update() { cart.regs.irq_out = mmc5_irq_line() ? 1 : 0; }

static bool rendering() { return (m5().ppumask & 0x18) != 0; }

static uint8_t next_line(uint8_t y) { return y == 239 ? 0 : (uint8_t)(y + 1); }

// Work-RAM byte offset of RAM bank value v (chip = bit 2, page = bits 0-1);
// -1 when nothing answers.
static int32_t ram_location(uint8_t v) {
    if (!cart.has_wram || !cart.wram_size) return -1;
    const uint32_t chip = (v >> 2) & 1, page = v & 3;
    const uint32_t R = cart.header.prg_ram, N = cart.header.prg_nvram;
    if (R && N) return chip == 0 ? (int32_t)(R + (page * 8192) % N) : (int32_t)((page * 8192) % R);
    switch (cart.wram_size) {
    case 8192: return chip ? -1 : 0;
    case 16384: return (int32_t)(chip * 8192);
    case 32768: return chip ? -1 : (int32_t)(page * 8192);
    default: return (int32_t)(((v & 15u) * 8192) % cart.wram_size);
    }
}

// 8 KB window w (0-3 for $8000-$E000) from bank register value v.
static void map8(int w, uint8_t v, bool ram_allowed) {
    if (ram_allowed && !(v & 0x80)) {
        int32_t loc = ram_location(v & 0x7F);
        for (int i = 0; i < 2; i++)
            cart.slots[w * 2 + i] =
                loc < 0 ? CART_SLOT_OPEN : (CART_SLOT_WRAM | (((uint32_t)loc + i * 4096u) & 0x1FFFFu));
        return;
    }
    set_prg8(w * 2, v & 0x7F);
}

static void mmc5_prg() {
    const Mmc5Regs& m = m5();
    const uint8_t* p = m.prg;  // $5114-$5117
    switch (m.prg_mode) {
    case 0:
        for (int w = 0; w < 4; w++) set_prg8(w * 2, (uint32_t)(p[3] & 0x7C) + w);
        break;
    case 1:
        map8(0, p[1] & 0xFE, true);
        map8(1, p[1] | 1, true);
        set_prg8(4, p[3] & 0x7E);
        set_prg8(6, (p[3] | 1) & 0x7F);
        break;
    case 2:
        map8(0, p[1] & 0xFE, true);
        map8(1, p[1] | 1, true);
        map8(2, p[2], true);
        set_prg8(6, p[3] & 0x7F);
        break;
    default:
        map8(0, p[0], true);
        map8(1, p[1], true);
        map8(2, p[2], true);
        set_prg8(6, p[3] & 0x7F);
        break;
    }
}

// Frame state after a rendering-on $2001 write or an NMI vector fetch.
static void frame_reset() {
    Mmc5Regs& m = m5();
    m.repeats = 0;
    m.last_addr = 0xFFFF;
    m.split_y = m.split_scroll;
    m.irq_pending = 0;
    m.in_frame = 0;
    m.line = 0;
}

void mmc5_reset() {
    Mmc5Regs& m = m5();
    memset(&m, 0, sizeof m);
    m.prg_mode = 3;
    m.protect1 = 1;
    m.protect2 = 2;
    m.exram_mode = 3;
    m.prg[0] = 0x80;
    m.prg[1] = 0x81;
    m.prg[2] = 0x82;
    m.prg[3] = 0xFF;
    m.r5207 = 0xC0;
    m.pcm_level = 255;
    m.last_addr = 0xFFFF;
    mmc5_prg();
    set_chr_linear();
}

// [SECTION] Scanline tracking and PPU reads

// Fetch tracker: once per PPU read, at its first access.
void mmc5_track(uint16_t addr) {
    Mmc5Regs& m = m5();
    if (mmc5_trace_on())
        fprintf(stderr, "M5 %04x fetch=%u line=%u frame=%u repeats=%u split=%u y=%u nt=%u\n", addr, m.fetch_count,
                m.line, m.in_frame, m.repeats, m.split_active, m.split_y, m.split_index);
    m.fetching = 1;
    m.idle = 0;
    if (m.repeats == 3) {
        if (m.in_frame) {
            if (m.line == 239) {
                m.last_addr = 0xFFFF;
                m.irq_pending = 0;
                m.in_frame = 0;
                m.line = 0;
                m.split_y = next_line(m.split_scroll);
            } else {
                m.line++;
                if (m.irq_compare != 0 && m.line == m.irq_compare) m.irq_pending = 1;
                m.split_y = next_line(m.split_y);
            }
            m.fetch_count = 1;
        } else {
            m.in_frame = 1;
            m.line = 0;
            m.irq_pending = 0;
            m.split_y = m.split_scroll;
            m.fetch_count = 1;
        }
        m.repeats = 0;
    } else if (m.in_frame) {
        m.fetch_count++;
    }
    const bool nt_area = (addr & 0x2000) != 0;
    if (nt_area && addr < 0x3000 && addr == m.last_addr) m.repeats++;
    else m.repeats = nt_area ? 1 : 0;
    m.last_addr = addr;
    if (m.repeats == 3) m.fetch_count = 0;
    m.bg_fetch = rendering() && (m.in_frame || m.repeats == 3) && (m.fetch_count < 128 || m.fetch_count > 159);
    const uint16_t offset = addr & 0x3FF;
    if (m.bg_fetch && nt_area && addr < 0x3000 && offset < 960) {
        const unsigned g = m.fetch_count > 127 ? (m.fetch_count - 160u) / 4 : ((m.fetch_count / 4u) + 2) % 32;
        m.ex_byte = cart.extra_ram[offset];
        const unsigned edge = m.split_ctrl & 31;
        const bool side = (m.split_ctrl & 0x40) ? g >= edge : g < edge;
        m.split_active = (m.split_ctrl & 0x80) && m.exram_mode <= 1 && side;
        uint8_t y = m.split_y;
        if (m.fetch_count > 159 || m.repeats == 3) y = next_line(y);
        m.split_index = (uint16_t)((y >> 3) * 32 + (g & 31));
        m.split_tile = cart.extra_ram[m.split_index & 0x3FF];
    }
    irq_update();
}

void mmc5_ppu_read_end(bool strobe) {
    if (!strobe) m5().fetching = 0;
}

uint32_t mmc5_chr_offset(uint16_t addr) {
    const Mmc5Regs& m = m5();
    const unsigned e = (addr >> 10) & 7;
    uint32_t page;
    if (m.bg_fetch && m.split_active) {
        page = m.split_bank * 4u + (e & 3);
    } else if (m.bg_fetch && m.exram_mode == 1) {
        page = ((m.ex_byte & 0x3Fu) << 2) | (e & 3) | ((uint32_t)m.chr_upper << 8);
    } else {
        const bool tall = (m.ppuctrl & 0x20) != 0;
        const bool live = m.in_frame && rendering();
        const bool set_b = tall && (live ? m.bg_fetch : m.last_set_b);
        const unsigned c = 1u << (3 - m.chr_mode);
        const uint16_t reg = set_b ? m.chr[8 + (((c - 1) | (e & 3)) & 3)] : m.chr[(c - 1) | e];
        page = (reg & ~(c - 1)) | (e & (c - 1));
    }
    uint32_t off = ((page & (cart.chr_pages - 1)) << 10) | (addr & 0x3FFu);
    if (cart.chr_is_ram && cart.chr_size) off %= cart.chr_size;
    return off;
}

uint8_t mmc5_chr_read(uint16_t addr) {
    if (!m5().fetching) mmc5_track(addr);
    return cart.chr_mem ? cart.chr_mem[mmc5_chr_offset(addr)] : 0;
}

bool mmc5_nt_read(uint16_t addr, bool strobe, uint8_t* byte) {
    Mmc5Regs& m = m5();
    if (strobe && !m.fetching) mmc5_track(addr);
    const unsigned d = addr & 0x3FF, q = (addr >> 10) & 3;
    if (m.bg_fetch && m.split_active) {
        if (d >= 960) {
            const unsigned row = (m.split_index >> 5) & 31, col = m.split_index & 31;
            const uint8_t a = cart.extra_ram[0x3C0 + (row / 4) * 8 + col / 4];
            *byte = (uint8_t)(((a >> (((row & 2) << 1) | (col & 2))) & 3) * 0x55);
        } else {
            *byte = m.split_tile;
        }
        return true;
    }
    if (m.bg_fetch && m.exram_mode == 1 && d >= 960) {
        *byte = (uint8_t)((m.ex_byte >> 6) * 0x55);
        return true;
    }
    switch ((m.nt_map >> (2 * q)) & 3) {
    case 0: *byte = ppu.ciram[d]; break;
    case 1: *byte = ppu.ciram[0x400 | d]; break;
    case 2: *byte = m.exram_mode <= 1 ? cart.extra_ram[d] : 0; break;
    default: *byte = d >= 960 ? (uint8_t)(m.fill_attr * 0x55) : m.fill_tile; break;
    }
    return true;
}

bool mmc5_nt_write(uint16_t addr, uint8_t v) {
    const Mmc5Regs& m = m5();
    const unsigned d = addr & 0x3FF, q = (addr >> 10) & 3;
    switch ((m.nt_map >> (2 * q)) & 3) {
    case 0: ppu.ciram[d] = v; break;
    case 1: ppu.ciram[0x400 | d] = v; break;
    case 2:
        if (m.exram_mode <= 1) cart.extra_ram[d] = v;
        break;
    default: break;
    }
    return true;
}

static const uint8_t kLength[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                                    12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};

// [SECTION] Registers

static void pulse_write(int ch, int r, uint8_t v) {
    Mmc5Regs& m = m5();
    Mmc5Pulse& p = m.pulse[ch];
    p.r[r] = v;
    if (r == 3) {
        if (m.enable & (1 << ch)) p.length = kLength[v >> 3];
        p.step = 0;
        p.env_start = 1;
    }
}

static void write_regs(uint16_t addr, uint8_t v) {
    Mmc5Regs& m = m5();
    if (addr < 0x4020) {
        if (addr >= 0x2000 && addr < 0x4000) {
            ppu_sync();  // an owed stretch ran under the old $2000/$2001
            if ((addr & 7) == 0) {
                m.ppuctrl = v;
            } else if ((addr & 7) == 1) {
                if (!(m.ppumask & 0x18) && (v & 0x18)) frame_reset();
                if (!(v & 0x18)) m.bg_fetch = m.split_active = 0;
                m.ppumask = v;
            }
        }
        return;
    }
    if (addr >= 0x6000) {
        uint32_t index;
        if (addr < 0x8000) {
            int32_t loc = ram_location(m.ram_bank);
            if (loc < 0) return;
            index = ((uint32_t)loc + (addr & 0x1FFF)) & 0x1FFFF;
        } else {
            uint32_t s = cart.slots[(addr >> 12) & 7];
            if (!(s & CART_SLOT_WRAM)) return;
            index = (s | (addr & 0xFFFu)) & 0x1FFFFu;
        }
        if (m.protect1 == 2 && m.protect2 == 1) cart_wram_store(index, v);
        return;
    }
    if (addr >= 0x5C00) {
        if (m.exram_mode == 3) return;
        cart.extra_ram[addr & 0x3FF] = (m.exram_mode == 2 || m.in_frame) ? v : 0;
        return;
    }
    if (addr >= 0x5000 && addr <= 0x5007) {
        if ((addr & 3) != 1) pulse_write((addr >> 2) & 1, addr & 3, v);
        return;
    }
    if (addr >= 0x5120 && addr <= 0x512B) {
        const uint32_t wide = ((uint32_t)m.chr_upper << 8) | v;
        m.chr[addr - 0x5120] = (uint16_t)(((wide << (3 - m.chr_mode)) | (v & 1)) & 0x3FF);
        m.last_set_b = addr >= 0x5128;
        return;
    }
    switch (addr) {
    case 0x5010: m.pcm_ctrl = v; break;
    case 0x5011:
        if (m.pcm_ctrl & 1) break;
        m.pcm_irq = v == 0;
        if (v) m.pcm_level = v;
        break;
    case 0x5015:
        m.enable = v & 3;
        for (int c = 0; c < 2; c++)
            if (!(m.enable & (1 << c))) m.pulse[c].length = 0;
        break;
    case 0x5100: m.prg_mode = v & 3; mmc5_prg(); break;
    case 0x5101: m.chr_mode = v & 3; break;
    case 0x5102: m.protect1 = v & 3; break;
    case 0x5103: m.protect2 = v & 3; break;
    case 0x5104: m.exram_mode = v & 3; break;
    case 0x5105: m.nt_map = v; break;
    case 0x5106: m.fill_tile = v; break;
    case 0x5107: m.fill_attr = v & 3; break;
    case 0x5113: m.ram_bank = v; break;
    case 0x5114: case 0x5115: case 0x5116: case 0x5117:
        m.prg[addr - 0x5114] = v;
        mmc5_prg();
        break;
    case 0x5130: m.chr_upper = v & 3; break;
    case 0x5200: m.split_ctrl = v; break;
    case 0x5201:
        m.split_scroll = v;
        if (!m.in_frame) m.split_y = v;
        break;
    case 0x5202: m.split_bank = v; break;
    case 0x5203: m.irq_compare = v; break;
    case 0x5204: m.irq_enabled = v >> 7; break;
    case 0x5205: m.mul_a = v; break;
    case 0x5206: m.mul_b = v; break;
    case 0x5207: m.r5207 = v; break;
    case 0x5208: m.r5208 = v; break;
    case 0x5209:
        m.timer = (uint16_t)((m.timer & 0xFF00) | v);
        m.timer_running = m.timer != 0;
        m.timer_start = cart_cycle() + 1;
        break;
    case 0x520A:
        m.timer = (uint16_t)((m.timer & 0x00FF) | v << 8);
        m.timer_start = cart_cycle() + 1;
        break;
    default: break;
    }
}

static bool read_regs(uint16_t addr, uint8_t* byte) {
    Mmc5Regs& m = m5();
    if (addr >= 0x6000) {
        int32_t loc = ram_location(m.ram_bank);
        if (loc < 0) return false;
        *byte = cart.wram[((uint32_t)loc + (addr & 0x1FFF)) & 0x1FFFF];
        return true;
    }
    if (addr >= 0x5C00) {
        if (m.exram_mode < 2) return false;
        *byte = cart.extra_ram[addr & 0x3FF];
        return true;
    }
    const uint16_t product = (uint16_t)(m.mul_a * m.mul_b);
    switch (addr) {
    case 0x5010:
        *byte = (m.pcm_irq && (m.pcm_ctrl & 0x80)) ? 0x81 : 0x01;
        m.pcm_irq = 0;
        return true;
    case 0x5015:
        *byte = (uint8_t)((m.pulse[0].length ? 1 : 0) | (m.pulse[1].length ? 2 : 0));
        return true;
    case 0x5204:
        *byte = (uint8_t)(m.irq_pending << 7 | m.in_frame << 6);
        m.irq_pending = 0;
        return true;
    case 0x5205: *byte = (uint8_t)product; return true;
    case 0x5206: *byte = (uint8_t)(product >> 8); return true;
    case 0x5208:
        *byte = (uint8_t)((*byte & 0x3F) | ((~m.r5207 & m.r5208) & 0xC0));
        return true;
    case 0x5209:
        *byte = (uint8_t)(m.timer_pending << 7);
        m.timer_pending = 0;
        return true;
    default: return false;
    }
}

void mmc5_write(uint16_t addr, uint8_t v) {
    write_regs(addr, v);
    irq_update();
}

bool mmc5_read(uint16_t addr, uint8_t* byte) {
    const bool driven = read_regs(addr, byte);
    irq_update();
    return driven;
}

void mmc5_read_notify(uint16_t addr, uint8_t value) {
    Mmc5Regs& m = m5();
    if (addr < 0xFFFA && !(m.pcm_ctrl & 1)) return;  // most reads: neither the NMI vector nor PCM read mode
    if (addr == 0xFFFA || addr == 0xFFFB) {
        ppu_sync();  // an owed stretch's reads come before the reset
        frame_reset();
    }
    if ((m.pcm_ctrl & 1) && addr >= 0x8000 && addr < 0xC000) {
        m.pcm_irq = value == 0;
        if (value) m.pcm_level = value;
    }
    irq_update();
}

// [SECTION] M2 clock and late work

void mmc5_idle_step() {
    Mmc5Regs& m = m5();
    if (m.fetching) {
        m.idle = 0;
    } else if (m.idle < 3 && ++m.idle == 3) {
        m.split_y = m.split_scroll;
        m.split_active = m.bg_fetch = m.repeats = m.in_frame = 0;
        m.last_addr = 0xFFFF;
    }
}

// The MMC5A timer over the M2 clocks of cycles first..last: it skips the
// clock of the cycle that wrote it and raises its IRQ at zero.
static void timer_run(uint64_t first, uint64_t last) {
    Mmc5Regs& m = m5();
    if (!m.timer_running) return;
    uint64_t clocks = last - first + 1;
    if (m.timer_start >= first && m.timer_start <= last) clocks--;
    const uint64_t to_zero = m.timer ? m.timer : 0x10000u;  // a zero count wraps first
    if (clocks < to_zero) {
        m.timer = (uint16_t)(m.timer - clocks);
        return;
    }
    m.timer = 0;
    m.timer_running = 0;
    m.timer_pending = 1;
    irq_update();  // the only IRQ source a cycle moves: every other change updates the line itself
}

void mmc5_m2_clock() {
    // Inside an owed viewed stretch the PPU has not made its reads yet.
    if (ppu_step.owe_view && ppu_step.owed) mmc5_view_m2(ppu_step.owed);
    else mmc5_idle_step();
    timer_run(cart_cycle(), cart_cycle());
    mmc5_audio_clock();
}

// The clocks of credited cycles first..last, run after them: the PPU owes
// the same stretch throughout (a credit ends at any sync), so each clock
// would have found it as it is now.
void mmc5_catch_up(uint64_t first, uint64_t last) {
    const uint32_t n = (uint32_t)(last - first + 1);
    if (ppu_step.owe_view && ppu_step.owed) {
        // Only the last rise leaves a trace: half-dots owed before it are
        // the credit's base and its cycles but the last one's tick 0.
        mmc5_view_m2(ppu_step.credit_base + n * PPU_OWE_CYCLE_HALVES - 1 + (hw.align & 1));
    } else {
        for (uint32_t i = 0; i < n && i < 3; i++) mmc5_idle_step();  // the count rests after three
    }
    timer_run(first, last);
    mmc5_audio_run(n);
}

uint32_t mmc5_irq_quiet(uint32_t max) {
    const Mmc5Regs& m = m5();
    // Late work moves only the timer's IRQ, and a raised line stays.
    if (cart.regs.irq_out || !m.timer_running) return max;
    // The timer reaches zero on its `timer`-th clock (a zero count wraps
    // first); the clock it skips, the writing cycle's, lies behind every
    // credit.
    const uint64_t rise = m.timer ? m.timer : 0x10000u;
    return rise - 1 < max ? (uint32_t)(rise - 1) : max;
}

bool mmc5_regs_valid(const BoardRegs& r) {
    const Mmc5Regs& m = r.mmc5;
    return m.prg_mode <= 3 && m.chr_mode <= 3 && m.exram_mode <= 3 && m.fill_attr <= 3 && m.pulse[0].step < 8 &&
           m.pulse[1].step < 8 && m.split_index < 1024;
}
