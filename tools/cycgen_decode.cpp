// 6502 opcode table and the discovery of instruction starts per translated
// (PRG page, CPU window) pair, from the vectors and the seed list.
#include "tools/cycgen.h"
#include <algorithm>
#include <cstdio>
#include <deque>

// Supplies the opcode facts and the control-flow walk that decide which ROM bytes become generated
// code. Opcode bytes index the table directly, and the length and jam helpers refine it for the
// walker and the emitter. gen_auto_pairs proposes where 4 KB pages can appear; gen_translate takes
// a pair list, queues entry points and follows jumps, calls, branches and fall-through until no
// new offset turns up. The marked starts are then packed into per-window bitmaps, and the hook
// sites are checked against those bitmaps, so that step has to come last.
#define OP(n, m) {n, m}
const GenOpInfo gen_ops[256] = {
    // 0x00
    OP("BRK", M_IMP), OP("ORA", M_IX), OP("JAM", M_IMP), OP("SLO", M_IX), OP("NOP", M_ZP), OP("ORA", M_ZP),
    OP("ASL", M_ZP), OP("SLO", M_ZP), OP("PHP", M_IMP), OP("ORA", M_IMM), OP("ASL", M_ACC), OP("ANC", M_IMM),
    OP("NOP", M_AB), OP("ORA", M_AB), OP("ASL", M_AB), OP("SLO", M_AB),
    // 0x10
    OP("BPL", M_REL), OP("ORA", M_IY), OP("JAM", M_IMP), OP("SLO", M_IY), OP("NOP", M_ZX), OP("ORA", M_ZX),
    OP("ASL", M_ZX), OP("SLO", M_ZX), OP("CLC", M_IMP), OP("ORA", M_AY), OP("NOP", M_IMP), OP("SLO", M_AY),
    OP("NOP", M_AX), OP("ORA", M_AX), OP("ASL", M_AX), OP("SLO", M_AX),
    // 0x20
    OP("JSR", M_AB), OP("AND", M_IX), OP("JAM", M_IMP), OP("RLA", M_IX), OP("BIT", M_ZP), OP("AND", M_ZP),
    OP("ROL", M_ZP), OP("RLA", M_ZP), OP("PLP", M_IMP), OP("AND", M_IMM), OP("ROL", M_ACC), OP("ANC", M_IMM),
    OP("BIT", M_AB), OP("AND", M_AB), OP("ROL", M_AB), OP("RLA", M_AB),
    // 0x30
    OP("BMI", M_REL), OP("AND", M_IY), OP("JAM", M_IMP), OP("RLA", M_IY), OP("NOP", M_ZX), OP("AND", M_ZX),
    OP("ROL", M_ZX), OP("RLA", M_ZX), OP("SEC", M_IMP), OP("AND", M_AY), OP("NOP", M_IMP), OP("RLA", M_AY),
    OP("NOP", M_AX), OP("AND", M_AX), OP("ROL", M_AX), OP("RLA", M_AX),
    // 0x40
    OP("RTI", M_IMP), OP("EOR", M_IX), OP("JAM", M_IMP), OP("SRE", M_IX), OP("NOP", M_ZP), OP("EOR", M_ZP),
    OP("LSR", M_ZP), OP("SRE", M_ZP), OP("PHA", M_IMP), OP("EOR", M_IMM), OP("LSR", M_ACC), OP("ALR", M_IMM),
    OP("JMP", M_AB), OP("EOR", M_AB), OP("LSR", M_AB), OP("SRE", M_AB),
    // 0x50
    OP("BVC", M_REL), OP("EOR", M_IY), OP("JAM", M_IMP), OP("SRE", M_IY), OP("NOP", M_ZX), OP("EOR", M_ZX),
    OP("LSR", M_ZX), OP("SRE", M_ZX), OP("CLI", M_IMP), OP("EOR", M_AY), OP("NOP", M_IMP), OP("SRE", M_AY),
    OP("NOP", M_AX), OP("EOR", M_AX), OP("LSR", M_AX), OP("SRE", M_AX),
    // 0x60
    OP("RTS", M_IMP), OP("ADC", M_IX), OP("JAM", M_IMP), OP("RRA", M_IX), OP("NOP", M_ZP), OP("ADC", M_ZP),
    OP("ROR", M_ZP), OP("RRA", M_ZP), OP("PLA", M_IMP), OP("ADC", M_IMM), OP("ROR", M_ACC), OP("ARR", M_IMM),
    OP("JMP", M_IN), OP("ADC", M_AB), OP("ROR", M_AB), OP("RRA", M_AB),
    // 0x70
    OP("BVS", M_REL), OP("ADC", M_IY), OP("JAM", M_IMP), OP("RRA", M_IY), OP("NOP", M_ZX), OP("ADC", M_ZX),
    OP("ROR", M_ZX), OP("RRA", M_ZX), OP("SEI", M_IMP), OP("ADC", M_AY), OP("NOP", M_IMP), OP("RRA", M_AY),
    OP("NOP", M_AX), OP("ADC", M_AX), OP("ROR", M_AX), OP("RRA", M_AX),
    // 0x80
    OP("NOP", M_IMM), OP("STA", M_IX), OP("NOP", M_IMM), OP("SAX", M_IX), OP("STY", M_ZP), OP("STA", M_ZP),
    OP("STX", M_ZP), OP("SAX", M_ZP), OP("DEY", M_IMP), OP("NOP", M_IMM), OP("TXA", M_IMP), OP("ANE", M_IMM),
    OP("STY", M_AB), OP("STA", M_AB), OP("STX", M_AB), OP("SAX", M_AB),
    // 0x90
    OP("BCC", M_REL), OP("STA", M_IY), OP("JAM", M_IMP), OP("SHA", M_IY), OP("STY", M_ZX), OP("STA", M_ZX),
    OP("STX", M_ZY), OP("SAX", M_ZY), OP("TYA", M_IMP), OP("STA", M_AY), OP("TXS", M_IMP), OP("TAS", M_AY),
    OP("SHY", M_AX), OP("STA", M_AX), OP("SHX", M_AY), OP("SHA", M_AY),
    // 0xA0
    OP("LDY", M_IMM), OP("LDA", M_IX), OP("LDX", M_IMM), OP("LAX", M_IX), OP("LDY", M_ZP), OP("LDA", M_ZP),
    OP("LDX", M_ZP), OP("LAX", M_ZP), OP("TAY", M_IMP), OP("LDA", M_IMM), OP("TAX", M_IMP), OP("LXA", M_IMM),
    OP("LDY", M_AB), OP("LDA", M_AB), OP("LDX", M_AB), OP("LAX", M_AB),
    // 0xB0
    OP("BCS", M_REL), OP("LDA", M_IY), OP("JAM", M_IMP), OP("LAX", M_IY), OP("LDY", M_ZX), OP("LDA", M_ZX),
    OP("LDX", M_ZY), OP("LAX", M_ZY), OP("CLV", M_IMP), OP("LDA", M_AY), OP("TSX", M_IMP), OP("LAS", M_AY),
    OP("LDY", M_AX), OP("LDA", M_AX), OP("LDX", M_AY), OP("LAX", M_AY),
    // 0xC0
    OP("CPY", M_IMM), OP("CMP", M_IX), OP("NOP", M_IMM), OP("DCP", M_IX), OP("CPY", M_ZP), OP("CMP", M_ZP),
    OP("DEC", M_ZP), OP("DCP", M_ZP), OP("INY", M_IMP), OP("CMP", M_IMM), OP("DEX", M_IMP), OP("AXS", M_IMM),
    OP("CPY", M_AB), OP("CMP", M_AB), OP("DEC", M_AB), OP("DCP", M_AB),
    // 0xD0
    OP("BNE", M_REL), OP("CMP", M_IY), OP("JAM", M_IMP), OP("DCP", M_IY), OP("NOP", M_ZX), OP("CMP", M_ZX),
    OP("DEC", M_ZX), OP("DCP", M_ZX), OP("CLD", M_IMP), OP("CMP", M_AY), OP("NOP", M_IMP), OP("DCP", M_AY),
    OP("NOP", M_AX), OP("CMP", M_AX), OP("DEC", M_AX), OP("DCP", M_AX),
    // 0xE0
    OP("CPX", M_IMM), OP("SBC", M_IX), OP("NOP", M_IMM), OP("ISC", M_IX), OP("CPX", M_ZP), OP("SBC", M_ZP),
    OP("INC", M_ZP), OP("ISC", M_ZP), OP("INX", M_IMP), OP("SBC", M_IMM), OP("NOP", M_IMP), OP("SBC", M_IMM),
    OP("CPX", M_AB), OP("SBC", M_AB), OP("INC", M_AB), OP("ISC", M_AB),
    // 0xF0
    OP("BEQ", M_REL), OP("SBC", M_IY), OP("JAM", M_IMP), OP("ISC", M_IY), OP("NOP", M_ZX), OP("SBC", M_ZX),
    OP("INC", M_ZX), OP("ISC", M_ZX), OP("SED", M_IMP), OP("SBC", M_AY), OP("NOP", M_IMP), OP("ISC", M_AY),
    OP("NOP", M_AX), OP("SBC", M_AX), OP("INC", M_AX), OP("ISC", M_AX),
};
#undef OP

// Twelve opcodes with low nibble 2 halt the CPU. The four excluded here are two-byte immediates:
// LDX at 0xA2 and NOPs at 0x82, 0xC2 and 0xE2.
bool gen_op_is_jam(uint8_t op) { return (op & 0x0F) == 0x02 && op != 0x82 && op != 0xA2 && op != 0xC2 && op != 0xE2; }

int gen_op_length(uint8_t op) {
    // The table lists BRK as implied, which would give length 1, but the CPU skips a padding byte
    // and pushes PC + 2. This test must stay ahead of the mode switch.
    if (op == 0x00) return 2;
    switch (gen_ops[op].mode) {
    case M_IMP:
    case M_ACC: return 1;
    case M_IMM:
    case M_ZP:
    case M_ZX:
    case M_ZY:
    case M_IX:
    case M_IY:
    case M_REL: return 2;
    // Absolute, absolute indexed and indirect modes carry a 16-bit operand.
    default: return 3;
    }
}

// The result counts 4 KB windows per switchable bank: 2 means 8 KB, 4 means 16 KB, 8 means 32 KB.
// An unlisted mapper is treated as 16 KB.
int gen_bank_windows(uint32_t mapper) {
    switch (mapper) {
    case 0: return 8;
    case 4: case 118: case 119: case 206: case 76: case 88: case 95: case 154: case 5: case 19: case 21:
    case 22: case 23: case 25: case 24: case 26: case 69: case 85: case 210: case 64: case 65: case 18:
    case 33: case 48: case 80: case 82: case 207: return 2;
    case 7: case 11: case 34: case 66: case 140: case 241: return 8;
    default: return 4;
    }
}

std::vector<GenPair> gen_auto_pairs(const GenImage& img) {
    std::vector<GenPair> out;
    // Page numbers stop at 31, the same limit gen_translate enforces, so a larger image gets no
    // automatic pairs for its later pages.
    uint32_t pages = img.pages < 32 ? img.pages : 32;
    auto add = [&](int page, int window) {
        for (const GenPair& p : out)
            if (p.page == page && p.window == window) return;
        out.push_back({page, window});
    };
    // Bank granularity the board can map a page with (windows per bank);
    // NROM repeats the image over $8000-$FFFF.
    int gran = img.mapper == 0 ? 0 : gen_bank_windows(img.mapper);
    for (uint32_t page = 0; page < pages; page++) {
        if (gran == 0) {
            // NROM: the image repeats over $8000-$FFFF
            for (int w = 0; w < 8; w++)
                if ((uint32_t)w % img.pages == page) add((int)page, w);
            continue;
        }
        // Boards with a fixed last 16 KB at $C000 show the other banks at
        // $8000 only, the last bank at $C000 only.
        bool fixed_last = img.mapper == 2 || img.mapper == 71 || img.mapper == 94 || img.mapper == 97;
        // True for the final four pages, which make up the last 16 KB bank.
        bool last_bank = page + 4 >= img.pages;
        for (int w = 0; w < 8; w++) {
            // A page keeps its position inside its bank wherever the bank is mapped. With 8 KB
            // banks page 5 fits windows 1, 3, 5 and 7; with 16 KB banks only 1 and 5.
            if (w % gran != (int)(page % gran)) continue;
            // Of a page's two candidate windows this keeps one: in a 32-page image page 5 stays at
            // window 1 and page 29 at window 5.
            if (fixed_last && gran == 4 && (w >= 4) != last_bank) continue;
            add((int)page, w);
        }
    }
    std::sort(out.begin(), out.end(), [](const GenPair& a, const GenPair& b) {
        return a.page != b.page ? a.page < b.page : a.window < b.window;
    });
    return out;
}

namespace {

// State of the walk. The vectors pairs, seen and uniform run in parallel, and the queue refers to
// pairs by index, so pairs must not be reordered or shortened once the walk has begun.
struct Work {
    std::vector<GenPair> pairs;
    std::vector<std::vector<uint8_t>> seen;  // per pair: 4096 flags
    std::deque<std::pair<int, uint32_t>> queue;  // (pair index, offset)
    const GenImage* img;

    // Returns -1 past the end of the image, since 0 to 255 are all valid bytes. Offset 0x1001 of
    // page 3 reads byte 1 of page 4.
    int byte(const GenPair& p, uint32_t offset) const {
        // offset may run past the window into page + 1 (straddling)
        uint32_t page = p.page + (offset >> 12);
        if (page >= img->pages) return -1;
        return img->prg[page * 4096 + (offset & 0xFFF)];
    }
    // A page filled with one value is most likely padding, yet would still decode as a run of
    // instructions. Such pages are skipped when the target page is inferred, but accepted when a
    // seed or hook site names the page.
    std::vector<uint8_t> uniform;  // per pair: the page holds one byte value only
    int gran = 4;
    // A negative page means unknown and queues the address in every non-uniform pair at that
    // window. $C123 gives window 4, offset 0x123. An address below $8000, or a named page with no
    // pair there, adds nothing.
    void seed_address(uint16_t addr, int page) {
        if (addr < 0x8000) return;
        int w = (addr >> 12) & 7;
        for (size_t i = 0; i < pairs.size(); i++)
            if (pairs[i].window == w && (page < 0 || pairs[i].page == page) && (page >= 0 || !uniform[i]))
                push((int)i, addr & 0xFFF);
    }
    // Control leaves pair `from` for another window: within the same bank the
    // page is known; across banks any page translated there may be mapped.
    void follow_out(int from, uint16_t addr) {
        if (addr < 0x8000) return;
        int w = (addr >> 12) & 7;
        const GenPair& p = pairs[from];
        if (w / gran == p.window / gran) {
            // Neighbouring windows of one bank hold neighbouring pages. With 8 KB banks, page 6 at
            // window 4 jumping to $D010 must reach page 7 at window 5.
            int page = p.page + (w - p.window);
            for (size_t i = 0; i < pairs.size(); i++)
                if (pairs[i].window == w && pairs[i].page == page && !uniform[i]) push((int)i, addr & 0xFFF);
            return;
        }
        seed_address(addr, -1);
    }
    // Marking on entry rather than on removal lets an offset enter the queue once per pair, so
    // loops in the ROM code cannot keep the walk going.
    void push(int pi, uint32_t offset) {
        if (seen[pi][offset]) return;
        seen[pi][offset] = 1;
        queue.push_back({pi, offset});
    }
};

}  // namespace

// On failure returns false with a message in err. A bad pair is refused before out is touched, but
// a bad hook site is found after the windows are filled, so out is only complete when this returns
// true.
bool gen_translate(const GenImage& img, const GenGame& game, const std::vector<GenPair>& pairs,
                   const std::vector<GenSeed>& seeds, GenTranslation* out, std::string* err) {
    Work wk;
    wk.img = &img;
    for (const GenPair& p : pairs) {
        // The negative test comes before the unsigned cast. The limits of 32 pages and 8 windows
        // match the emitter's 256-entry directory, indexed by page * 8 + window.
        if (p.page < 0 || p.page >= 32 || (uint32_t)p.page >= img.pages || p.window < 0 || p.window > 7) {
            char buf[128];
            // 8 + window prints as one hex digit, so window 7 reads as $F000.
            snprintf(buf, sizeof buf, "pair (page %d, window $%X000) is outside the image's %u PRG pages", p.page,
                     8 + p.window, img.pages);
            *err = buf;
            return false;
        }
        wk.pairs.push_back(p);
    }
    wk.seen.assign(wk.pairs.size(), std::vector<uint8_t>(4096, 0));
    wk.gran = gen_bank_windows(img.mapper);
    wk.uniform.assign(wk.pairs.size(), 0);
    for (size_t i = 0; i < wk.pairs.size(); i++) {
        const uint8_t* pg = &img.prg[wk.pairs[i].page * 4096];
        wk.uniform[i] = std::all_of(pg, pg + 4096, [&](uint8_t b) { return b == pg[0]; });
    }
    // Unlike seen, this holds only offsets whose whole instruction could be read; a queued offset
    // that fails that test stays unmarked here.
    std::vector<std::vector<uint8_t>> starts(wk.pairs.size(), std::vector<uint8_t>(4096, 0));

    // Vectors: from the last PRG page when it is translated at $F000 (every
    // board powers on that way), else from every page translated there.
    bool last_at_top = false;
    for (const GenPair& p : wk.pairs)
        if (p.window == 7 && (uint32_t)p.page == img.pages - 1) last_at_top = true;
    for (const GenPair& p : wk.pairs) {
        if (p.window != 7 || (last_at_top && (uint32_t)p.page != img.pages - 1)) continue;
        // Reads the NMI, reset and IRQ vectors at $FFFA, $FFFC and $FFFE, low byte first. A vector
        // gives no page, so its target is seeded with page -1.
        for (uint32_t v = 0xFFA; v < 0x1000; v += 2) {
            uint16_t a = (uint16_t)(img.prg[p.page * 4096 + v] | img.prg[p.page * 4096 + v + 1] << 8);
            wk.seed_address(a, -1);
        }
    }
    for (const GenSeed& s : seeds) wk.seed_address(s.address, s.page);
    // Hook sites are routine entries.
    for (const GenHookSite& s : game.sites) wk.seed_address(s.address, s.page);

    while (!wk.queue.empty()) {
        // The binding copies the entry, which pop_front then destroys; a reference would dangle.
        auto [pi, off] = wk.queue.front();
        wk.queue.pop_front();
        const GenPair& p = wk.pairs[pi];
        uint8_t op = img.prg[p.page * 4096 + off];
        int len = gen_op_length(op);
        // Every byte of the instruction must be known; past the window it
        // comes from page + 1.
        bool ok = true;
        for (int k = 1; k < len; k++)
            if (wk.byte(p, off + k) < 0 || (p.window == 7 && off + k >= 0x1000)) ok = false;
        if (!ok) continue;
        starts[pi][off] = 1;
        uint16_t addr = (uint16_t)(0x8000 + p.window * 0x1000 + off);
        // Wraps to $0000 after a one-byte instruction at $FFFF, and follow then discards it as
        // below $8000.
        uint16_t next = (uint16_t)(addr + len);
        auto follow = [&](uint16_t target) {
            if (target < 0x8000) return;
            // A target in the current window stays with the current page, so only targets
            // elsewhere need follow_out to work out a page.
            if (((target >> 12) & 7) == p.window) wk.push(pi, target & 0xFFF);
            else wk.follow_out(pi, target);
        };
        GenMode mode = gen_ops[op].mode;
        uint16_t operand = 0;
        if (len >= 2) operand = (uint16_t)wk.byte(p, off + 1);
        if (len == 3) operand |= (uint16_t)(wk.byte(p, off + 2) << 8);
        // The start is already recorded, so the emitter still produces the halting case; only the
        // bytes after it are not followed.
        if (gen_op_is_jam(op)) continue;
        if (op == 0x4C) {  // JMP abs
            follow(operand);
            continue;
        }
        // These destinations depend on memory or the stack at run time. Code reached only this way
        // needs a seed or a hook site to be found.
        if (op == 0x6C || op == 0x60 || op == 0x40) continue;  // JMP ind, RTS, RTI
        if (op == 0x20) follow(operand);
        // The offset is signed and counts from the next instruction: operand 0xFC at $C010 gives
        // $C012 - 4 = $C00E. The path not taken is followed below.
        if (mode == M_REL) follow((uint16_t)(next + (int8_t)operand));
        follow(next);  // BRK resumes at PC + 2 after the handler's RTI
    }

    out->windows.clear();
    for (size_t i = 0; i < wk.pairs.size(); i++) {
        GenWindowCode w{};
        w.pair = wk.pairs[i];
        bool any = false;
        for (uint32_t o = 0; o < 4096; o++)
            if (starts[i][o]) {
                // Offset 0x40A sets bit 2 of byte 0x81 and marks slice 1, since each slice spans 1
                // KB.
                w.starts[o >> 3] |= (uint8_t)(1 << (o & 7));
                w.slice_present[o >> 10] = true;
                any = true;
            }
        if (!any) continue;
        // The longest instruction has 3 bytes, so only starts at 0xFFE and 0xFFF can cross the
        // window end. At 0xFFE a length of 3 ends at 0x1001 and straddles, while 2 ends exactly at
        // 0x1000 and does not.
        for (int e = 0; e < 2; e++) {
            uint32_t o = 0xFFE + e;
            if (!starts[i][o]) continue;
            w.edge_present[e] = true;
            w.edge_straddles[e] = o + gen_op_length(img.prg[w.pair.page * 4096 + o]) > 0x1000;
        }
        out->windows.push_back(w);
    }
    // The emitter writes windows in this order and rewrites a file only when its text differs, so
    // sorting keeps the output independent of the order the pairs were given in.
    std::sort(out->windows.begin(), out->windows.end(), [](const GenWindowCode& a, const GenWindowCode& b) {
        return a.pair.page != b.pair.page ? a.pair.page < b.pair.page : a.pair.window < b.pair.window;
    });

    // Hook sites: the page each site names gives its CRC; the check stands
    // in that page's translated window only. Several pages may show code at
    // one address, so a site without a page, or whose page starts no
    // instruction there, is refused rather than guessed.
    out->site_crc.assign(game.sites.size(), 0);
    out->site_length.assign(game.sites.size(), 0);
    for (size_t s = 0; s < game.sites.size(); s++) {
        const GenHookSite& site = game.sites[s];
        int page = site.page;
        // Tested before the page check, so a site outside ROM needs no page.
        if (site.address < 0x8000) {
            out->site_length[s] = 0xFF;  // not in ROM: the check can never pass
            continue;
        }
        int w = (site.address >> 12) & 7;
        char buf[256];
        if (page < 0) {
            snprintf(buf, sizeof buf,
                     "hook site %s at $%04X names no page: add page = N (the PRG 4 KB page mapped there when the "
                     "game runs it) to its [[mod_function_hook]] entry",
                     site.name.c_str(), site.address);
            *err = buf;
            return false;
        }
        bool starts_there = false;
        for (const GenWindowCode& wc : out->windows)
            if (wc.pair.window == w && wc.pair.page == page && wc.is_start(site.address & 0xFFF)) starts_there = true;
        if (!starts_there) {
            snprintf(buf, sizeof buf,
                     "hook site %s at $%04X: page %d translated at $%X000 holds no instruction start at that address",
                     site.name.c_str(), site.address, page, 8 + w);
            *err = buf;
            return false;
        }
        uint8_t bytes[8];
        bool ok = true;
        for (int k = 0; k < 8 && ok; k++) {
            // The eight bytes may run into the next page: a site at $CFFC takes four from its own
            // page and four from page + 1.
            uint32_t o = (site.address & 0xFFF) + k;
            uint32_t pg = page + (o >> 12);
            if (pg >= img.pages) ok = false;
            else bytes[k] = img.prg[pg * 4096 + (o & 0xFFF)];
        }
        if (!ok) {
            // The image ends inside the eight bytes, so the site gets the failing length and is
            // not added to hook_checks.
            out->site_length[s] = 0xFF;
            continue;
        }
        out->site_length[s] = 8;
        out->site_crc[s] = gen_crc32(bytes, 8);
        // The emitter places a hook test at each listed address. Two sites sharing a page and
        // address add one entry here, though both keep their own CRC and length.
        for (GenWindowCode& wc : out->windows)
            if (wc.pair.window == w && wc.pair.page == page && wc.is_start(site.address & 0xFFF) &&
                std::find(wc.hook_checks.begin(), wc.hook_checks.end(), site.address) == wc.hook_checks.end())
                wc.hook_checks.push_back(site.address);
    }
    return true;
}
