// C++ emitter: one function per 1 KB slice of a translated window, the
// directory tables, the hook-site table and the game descriptor.
#include "engine/wait_loop_shape.h"
#include "platform/fs.h"
#include "tools/cycgen.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

// [SECTION] Instruction emitters

namespace {

void add(std::string* s, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    s->append(buf);
}

struct SliceCtx {
    const GenImage* img;
    const GenWindowCode* w;
    int slice;
    uint16_t base;        // CPU address of the window
    std::set<uint16_t> starts;  // instruction starts of this slice (CPU addresses)
    std::set<uint16_t> labels;  // starts that are goto targets

    bool in_slice(uint16_t a) const { return starts.count(a) != 0; }
    bool in_window(uint32_t a) const { return a >= base && a < (uint32_t)base + 0x1000; }
    // A byte of this window read as a known constant, on credit when it
    // holds. The vectors are left to the runtime's read: a board may act on
    // their reads (MMC5 on the NMI vector), which the credit stops below.
    bool known(uint32_t a) const { return in_window(a) && a < 0xFFFA; }
    uint8_t byte_at(uint32_t off) const {
        uint32_t page = w->pair.page + (off >> 12);
        return img->prg[page * 4096 + (off & 0xFFF)];
    }
};

const char* reg_expr(const char* name) {
    if (!strcmp(name, "STA")) return "cpu.a";
    if (!strcmp(name, "STX")) return "cpu.x";
    if (!strcmp(name, "STY")) return "cpu.y";
    return "(uint8_t)(cpu.a & cpu.x)";  // SAX
}

bool is_read_op(const char* n) {
    static const char* ops[] = {"LDA", "LDX", "LDY", "LAX", "LAS", "ORA", "AND", "EOR", "ADC", "SBC",
                                "CMP", "CPX", "CPY", "BIT", "NOP", "ANC", "ALR", "ARR", "ANE", "LXA", "AXS"};
    for (const char* o : ops)
        if (!strcmp(o, n)) return true;
    return false;
}
bool is_store_op(const char* n) {
    static const char* ops[] = {"STA", "STX", "STY", "SAX", "SHA", "TAS", "SHY", "SHX"};
    for (const char* o : ops)
        if (!strcmp(o, n)) return true;
    return false;
}
bool is_rmw_op(const char* n) {
    static const char* ops[] = {"ASL", "LSR", "ROL", "ROR", "INC", "DEC", "SLO", "RLA", "SRE", "RRA", "DCP", "ISC"};
    for (const char* o : ops)
        if (!strcmp(o, n)) return true;
    return false;
}

// Register and flag update of a read instruction with operand `v`.
std::string read_apply(const char* n) {
    std::string s;
    if (!strcmp(n, "LDA")) s = "cpu.a = v; g_nz(v);";
    else if (!strcmp(n, "LDX")) s = "cpu.x = v; g_nz(v);";
    else if (!strcmp(n, "LDY")) s = "cpu.y = v; g_nz(v);";
    else if (!strcmp(n, "LAX")) s = "cpu.a = cpu.x = v; g_nz(v);";
    else if (!strcmp(n, "LAS")) s = "{ uint8_t t = cpu.s & v; cpu.s = cpu.x = cpu.a = t; g_nz(t); }";
    else if (!strcmp(n, "ORA")) s = "cpu.a |= v; g_nz(cpu.a);";
    else if (!strcmp(n, "AND")) s = "cpu.a &= v; g_nz(cpu.a);";
    else if (!strcmp(n, "EOR")) s = "cpu.a ^= v; g_nz(cpu.a);";
    else if (!strcmp(n, "ADC")) s = "g_adc(v);";
    else if (!strcmp(n, "SBC")) s = "g_sbc(v);";
    else if (!strcmp(n, "CMP")) s = "g_cmp(cpu.a, v);";
    else if (!strcmp(n, "CPX")) s = "g_cmp(cpu.x, v);";
    else if (!strcmp(n, "CPY")) s = "g_cmp(cpu.y, v);";
    else if (!strcmp(n, "BIT")) s = "g_bit(v);";
    else if (!strcmp(n, "NOP")) s = "(void)v;";
    else if (!strcmp(n, "ANC")) s = "cpu.a &= v; g_nz(cpu.a); cpu.c = cpu.n;";
    else if (!strcmp(n, "ALR")) s = "{ uint8_t t = cpu.a & v; cpu.c = t & 1; cpu.a = t >> 1; g_nz(cpu.a); }";
    else if (!strcmp(n, "ARR"))
        s = "{ uint8_t r = (uint8_t)(((cpu.a & v) >> 1) | (cpu.c << 7)); cpu.a = r; g_nz(r); cpu.c = (r >> 6) & 1; "
            "cpu.v = ((r >> 6) ^ (r >> 5)) & 1; }";
    else if (!strcmp(n, "ANE")) s = "cpu.a = cpu.x & v; g_nz(cpu.a);";
    else if (!strcmp(n, "LXA")) s = "cpu.a = cpu.x = v; g_nz(v);";
    else if (!strcmp(n, "AXS"))
        s = "{ uint8_t t = cpu.a & cpu.x; cpu.c = t >= v; cpu.x = (uint8_t)(t - v); cpu.z = t == v; cpu.n = cpu.x >> 7; }";
    return s;
}

// Modify step of a read-modify-write instruction on `v`, then its register part.
std::string rmw_apply(const char* n) {
    if (!strcmp(n, "ASL")) return "v = g_asl(v);";
    if (!strcmp(n, "LSR")) return "v = g_lsr(v);";
    if (!strcmp(n, "ROL")) return "v = g_rol(v);";
    if (!strcmp(n, "ROR")) return "v = g_ror(v);";
    if (!strcmp(n, "INC")) return "v = g_inc(v);";
    if (!strcmp(n, "DEC")) return "v = g_dec(v);";
    if (!strcmp(n, "SLO")) return "v = g_asl(v);";
    if (!strcmp(n, "RLA")) return "v = g_rol(v);";
    if (!strcmp(n, "SRE")) return "v = g_lsr(v);";
    if (!strcmp(n, "RRA")) return "v = g_ror(v);";
    if (!strcmp(n, "DCP")) return "v = (uint8_t)(v - 1);";
    if (!strcmp(n, "ISC")) return "v = (uint8_t)(v + 1);";
    return "";
}
std::string rmw_after(const char* n) {
    if (!strcmp(n, "SLO")) return " cpu.a |= v; g_nz(cpu.a);";
    if (!strcmp(n, "RLA")) return " cpu.a &= v; g_nz(cpu.a);";
    if (!strcmp(n, "SRE")) return " cpu.a ^= v; g_nz(cpu.a);";
    if (!strcmp(n, "RRA")) return " g_adc(v);";
    if (!strcmp(n, "DCP")) return " g_cmp(cpu.a, v);";
    if (!strcmp(n, "ISC")) return " g_sbc(v);";
    return "";
}

struct Insn {
    uint16_t a;
    uint32_t off;  // offset in the window (instruction start)
    uint8_t op;
    int len;
    uint8_t b1, b2;
    bool straddles;
};

// A read cycle of a byte of the instruction stream: a constant when the
// translation knows it, else a plain CPU read.
std::string own_read(const SliceCtx& c, const Insn& in, uint32_t addr, int flags) {
    addr &= 0xFFFF;
    std::string s;
    if (c.known(addr)) {
        add(&s, "g_op(0x%04X, 0x%02X, %d)", addr, c.byte_at(addr - c.base), flags);
    } else if (in.straddles && addr >= (uint32_t)c.base + 0x1000 && addr < (uint32_t)c.base + 0x2000) {
        add(&s, "g_op(0x%04X, 0x%02X, %d)", addr, c.byte_at(addr - c.base), flags);
    } else {
        add(&s, "g_rd(0x%04X, %d)", addr, flags);
    }
    return s;
}

// Effective address computation of a memory mode (operand cycles included);
// leaves `ea` (uint16_t). For ZP/AB the address is a constant.
// `always_dummy`: indexed modes perform the unfixed read even without crossing.
void emit_address(std::string* s, const SliceCtx& c, const Insn& in, bool always_dummy) {
    GenMode m = gen_ops[in.op].mode;
    uint16_t abs = (uint16_t)(in.b1 | in.b2 << 8);
    switch (m) {
    case M_ZP:
        add(s, " %s;", own_read(c, in, in.a + 1, 0).c_str());
        add(s, " const uint16_t ea = 0x%02X;", in.b1);
        break;
    case M_ZX:
    case M_ZY:
        add(s, " %s; g_rz(0x%02X, 0);", own_read(c, in, in.a + 1, 0).c_str(), in.b1);
        add(s, " const uint16_t ea = (uint8_t)(0x%02X + cpu.%c);", in.b1, m == M_ZX ? 'x' : 'y');
        break;
    case M_AB:
        add(s, " %s; %s;", own_read(c, in, in.a + 1, 0).c_str(), own_read(c, in, in.a + 2, 0).c_str());
        add(s, " const uint16_t ea = 0x%04X;", abs);
        break;
    case M_AX:
    case M_AY: {
        char r = m == M_AX ? 'x' : 'y';
        add(s, " %s; %s;", own_read(c, in, in.a + 1, 0).c_str(), own_read(c, in, in.a + 2, 0).c_str());
        add(s, " const uint16_t ea = (uint16_t)(0x%04X + cpu.%c);", abs, r);
        // the unfixed address stays in the base's page: RAM when the base is
        const char* rd = abs < 0x2000 ? "g_rz" : "g_rd";
        if (always_dummy)
            add(s, " %s((uint16_t)(0x%04X | (ea & 0xFF)), 0);", rd, abs & 0xFF00);
        else
            add(s, " if (0x%02X + cpu.%c > 0xFF) %s((uint16_t)(0x%04X | (ea & 0xFF)), 0);", abs & 0xFF, r, rd,
                abs & 0xFF00);
        break;
    }
    case M_IX:
        add(s, " %s; g_rz(0x%02X, 0);", own_read(c, in, in.a + 1, 0).c_str(), in.b1);
        add(s, " const uint8_t zp = (uint8_t)(0x%02X + cpu.x);", in.b1);
        s->append(" uint16_t ea = g_rz(zp, 0); ea |= (uint16_t)(g_rz((uint8_t)(zp + 1), 0) << 8);");
        break;
    case M_IY:
        add(s, " %s;", own_read(c, in, in.a + 1, 0).c_str());
        add(s, " uint16_t bs = g_rz(0x%02X, 0); bs |= (uint16_t)(g_rz(0x%02X, 0) << 8);", in.b1,
            (uint8_t)(in.b1 + 1));
        s->append(" const uint16_t ea = (uint16_t)(bs + cpu.y);");
        if (always_dummy)
            s->append(" g_rd((uint16_t)((bs & 0xFF00) | (ea & 0xFF)), 0);");
        else
            s->append(" if ((bs & 0xFF) + cpu.y > 0xFF) g_rd((uint16_t)((bs & 0xFF00) | (ea & 0xFF)), 0);");
        break;
    default:
        break;
    }
}

// Whether the effective address of a memory mode always lies in internal RAM.
bool ea_in_ram(const Insn& in) {
    GenMode m = gen_ops[in.op].mode;
    uint16_t abs = (uint16_t)(in.b1 | in.b2 << 8);
    switch (m) {
    case M_ZP:
    case M_ZX:
    case M_ZY: return true;
    case M_AB: return abs < 0x2000;
    case M_AX:
    case M_AY: return abs + 0xFF < 0x2000;
    default: return false;
    }
}

// Whether a write at the mode's address can reach a board register ($4020+).
// Returns 0 never, 1 always, 2 decided at run time on `ea`.
int write_may_remap(const Insn& in) {
    GenMode m = gen_ops[in.op].mode;
    uint16_t abs = (uint16_t)(in.b1 | in.b2 << 8);
    switch (m) {
    case M_ZP:
    case M_ZX:
    case M_ZY: return 0;
    case M_AB: return abs >= 0x4020 ? 1 : 0;
    case M_AX:
    case M_AY: return abs + 255 < 0x4020 ? 0 : 2;
    default: return 2;
    }
}

void emit_transfer_to(std::string* s, SliceCtx& c, uint16_t target) {
    if (c.in_slice(target)) {
        add(s, " goto L_%04X;", target);
        c.labels.insert(target);
    } else {
        add(s, " cpu.pc = 0x%04X; return;", target);
    }
}

// After RTS: a return to an instruction of this slice that follows a JSR
// of the window goes on here, as the dispatch would find it (a start of
// this slice, the window unchanged: the return only read); any other
// return leaves through the dispatch. Starts at $xFFE and up are left to
// the dispatch's edge test.
void emit_return_dispatch(std::string* s, SliceCtx& c) {
    std::string cases;
    for (uint16_t r : c.starts) {
        const uint32_t off = (uint32_t)(r - c.base);
        if (off < 3 || off >= 0xFFE || !c.w->is_start(off - 3) || c.byte_at(off - 3) != 0x20) continue;
        add(&cases, " case 0x%04X: goto L_%04X;", r, r);
        c.labels.insert(r);
    }
    if (!cases.empty()) s->append(" switch (cpu.pc) {" + cases + " default: break; }");
    s->append(" return;");
}

// The jump back of a loop that may be a waiting loop (its head in this
// slice, its whole code in the window): the runtime decides at each arrival
// whether whole iterations are credited.
void emit_wait_loop(std::string* s, const SliceCtx& c, uint16_t end, uint16_t head) {
    if (head > end || !c.in_slice(head)) return;
    auto byte = [&](uint16_t a) { return c.in_window(a) ? c.byte_at(a - c.base) : (uint8_t)0; };
    auto code_ok = [&](uint16_t a) { return c.in_window(a); };
    auto data_ok = [](uint16_t a) { return a < 0x2000 || a >= 0x8000; };
    if (wait_loop_scan(head, end, byte, code_ok, data_ok)) add(s, " G_WAIT(0x%04X, 0x%04X)", head, end);
}

// Body of one instruction, without its entry checks. Returns true when the
// instruction may continue in sequence (the caller emits the transfer).
bool emit_body(std::string* s, SliceCtx& c, const Insn& in) {
    const GenOpInfo& oi = gen_ops[in.op];
    const char* n = oi.name;
    uint16_t next = (uint16_t)(in.a + in.len);
    uint16_t abs = (uint16_t)(in.b1 | in.b2 << 8);
    int base = c.base;
    int page = c.w->pair.page;

    if (oi.mode == M_REL) {
        const char* cond = "";
        if (!strcmp(n, "BPL")) cond = "!cpu.n";
        else if (!strcmp(n, "BMI")) cond = "cpu.n";
        else if (!strcmp(n, "BVC")) cond = "!cpu.v";
        else if (!strcmp(n, "BVS")) cond = "cpu.v";
        else if (!strcmp(n, "BCC")) cond = "!cpu.c";
        else if (!strcmp(n, "BCS")) cond = "cpu.c";
        else if (!strcmp(n, "BNE")) cond = "!cpu.z";
        else if (!strcmp(n, "BEQ")) cond = "cpu.z";
        uint16_t target = (uint16_t)(next + (int8_t)in.b1);
        bool cross = (target & 0xFF00) != (next & 0xFF00);
        add(s, " if (%s) { %s;", cond, own_read(c, in, in.a + 1, 1).c_str());
        add(s, " %s;", own_read(c, in, next, cross ? 0 : 4).c_str());
        if (cross) add(s, " %s;", own_read(c, in, (next & 0xFF00) | (target & 0xFF), 6).c_str());
        emit_wait_loop(s, c, in.a, target);
        emit_transfer_to(s, c, target);
        add(s, " }\n %s;", own_read(c, in, in.a + 1, 5).c_str());
        return true;
    }
    if (in.op == 0x4C) {  // JMP abs
        add(s, " %s; %s;", own_read(c, in, in.a + 1, 0).c_str(), own_read(c, in, in.a + 2, 5).c_str());
        emit_wait_loop(s, c, in.a, abs);
        emit_transfer_to(s, c, abs);
        return false;
    }
    if (in.op == 0x6C) {  // JMP (ind), no carry into the pointer's high byte
        add(s, " %s; %s;", own_read(c, in, in.a + 1, 0).c_str(), own_read(c, in, in.a + 2, 0).c_str());
        const char* rd = abs < 0x2000 ? "g_rz" : "g_rd";
        add(s, " uint16_t t = %s(0x%04X, 0); t |= (uint16_t)(%s(0x%04X, 5) << 8);", rd, abs, rd,
            (abs & 0xFF00) | ((abs + 1) & 0xFF));
        s->append(" cpu.pc = t; return;");
        return false;
    }
    if (in.op == 0x20) {  // JSR
        uint16_t ret = (uint16_t)(in.a + 2);
        add(s, " %s; g_rz(0x100 + cpu.s, 0);", own_read(c, in, in.a + 1, 0).c_str());
        add(s, " g_wz(0x100 + cpu.s, 0x%02X, 0); cpu.s--; g_wz(0x100 + cpu.s, 0x%02X, 0); cpu.s--;", ret >> 8,
            ret & 0xFF);
        add(s, " %s;", own_read(c, in, in.a + 2, 5).c_str());
        emit_transfer_to(s, c, abs);
        return false;
    }
    if (in.op == 0x60) {  // RTS
        add(s, " %s; g_rz(0x100 + cpu.s, 0);", own_read(c, in, in.a + 1, 0).c_str());
        s->append(" uint16_t t = g_rz(0x100 + (uint8_t)(cpu.s + 1), 0);"
                  " t |= (uint16_t)(g_rz(0x100 + (uint8_t)(cpu.s + 2), 0) << 8);"
                  " g_rr(t, 5); cpu.s += 2; cpu.pc = (uint16_t)(t + 1);"
                  " if (mach_extras.jump_callback) { G_SETTLE mach_extras.jump_callback(); return; }");
        emit_return_dispatch(s, c);
        return false;
    }
    if (in.op == 0x40) {  // RTI
        add(s, " %s; g_rz(0x100 + cpu.s, 0);", own_read(c, in, in.a + 1, 0).c_str());
        s->append(" g_setp(g_rz(0x100 + (uint8_t)(cpu.s + 1), 0)); G_UNMASKED"
                  " uint16_t t = g_rz(0x100 + (uint8_t)(cpu.s + 2), 0);"
                  " t |= (uint16_t)(g_rz(0x100 + (uint8_t)(cpu.s + 3), 5) << 8);"
                  " cpu.s += 3; cpu.pc = t; return;");
        return false;
    }
    if (in.op == 0x48 || in.op == 0x08) {  // PHA, PHP
        add(s, " %s;", own_read(c, in, in.a + 1, 0).c_str());
        add(s, " g_wz(0x100 + cpu.s, %s, 5); cpu.s--;", in.op == 0x48 ? "cpu.a" : "g_p(1)");
        return true;
    }
    if (in.op == 0x68 || in.op == 0x28) {  // PLA, PLP
        add(s, " %s; g_rz(0x100 + cpu.s, 0); cpu.s++;", own_read(c, in, in.a + 1, 0).c_str());
        add(s, " const uint8_t v = g_rz(0x100 + cpu.s, 5); %s",
            in.op == 0x68 ? "cpu.a = v; g_nz(v);" : "g_setp(v); G_UNMASKED");
        return true;
    }
    if (oi.mode == M_IMP || oi.mode == M_ACC) {
        add(s, " %s;", own_read(c, in, in.a + 1, 5).c_str());
        std::string op;
        if (!strcmp(n, "CLC")) op = "cpu.c = 0;";
        else if (!strcmp(n, "SEC")) op = "cpu.c = 1;";
        else if (!strcmp(n, "CLI")) op = "cpu.i = 0; G_UNMASKED";
        else if (!strcmp(n, "SEI")) op = "cpu.i = 1;";
        else if (!strcmp(n, "CLV")) op = "cpu.v = 0;";
        else if (!strcmp(n, "CLD")) op = "cpu.d = 0;";
        else if (!strcmp(n, "SED")) op = "cpu.d = 1;";
        else if (!strcmp(n, "TAX")) op = "cpu.x = cpu.a; g_nz(cpu.x);";
        else if (!strcmp(n, "TAY")) op = "cpu.y = cpu.a; g_nz(cpu.y);";
        else if (!strcmp(n, "TXA")) op = "cpu.a = cpu.x; g_nz(cpu.a);";
        else if (!strcmp(n, "TYA")) op = "cpu.a = cpu.y; g_nz(cpu.a);";
        else if (!strcmp(n, "TSX")) op = "cpu.x = cpu.s; g_nz(cpu.x);";
        else if (!strcmp(n, "TXS")) op = "cpu.s = cpu.x;";
        else if (!strcmp(n, "INX")) op = "cpu.x++; g_nz(cpu.x);";
        else if (!strcmp(n, "INY")) op = "cpu.y++; g_nz(cpu.y);";
        else if (!strcmp(n, "DEX")) op = "cpu.x--; g_nz(cpu.x);";
        else if (!strcmp(n, "DEY")) op = "cpu.y--; g_nz(cpu.y);";
        else if (!strcmp(n, "NOP")) op = "";
        else if (!strcmp(n, "ASL")) op = "cpu.a = g_asl(cpu.a);";
        else if (!strcmp(n, "LSR")) op = "cpu.a = g_lsr(cpu.a);";
        else if (!strcmp(n, "ROL")) op = "cpu.a = g_rol(cpu.a);";
        else if (!strcmp(n, "ROR")) op = "cpu.a = g_ror(cpu.a);";
        add(s, " %s", op.c_str());
        return true;
    }
    if (oi.mode == M_IMM) {
        add(s, " const uint8_t v = %s; %s", own_read(c, in, in.a + 1, 5).c_str(), read_apply(n).c_str());
        return true;
    }
    int remap = 0;
    if (is_read_op(n)) {
        emit_address(s, c, in, false);
        if (oi.mode == M_AB && c.known(abs))  // this window's own ROM: the byte is known
            add(s, " uint8_t v = g_op(ea, 0x%02X, 5);", c.byte_at(abs - c.base));
        else if (oi.mode == M_AB && (abs == 0x4016 || abs == 0x4017))  // a controller port
            s->append(" uint8_t v = g_rp(ea, 5);");
        else
            add(s, " uint8_t v = %s(ea, 5);", ea_in_ram(in) ? "g_rz" : "g_rd");
        bool ram_possible = true;
        if (oi.mode == M_AB && abs >= 0x2000) ram_possible = false;
        if ((oi.mode == M_AX || oi.mode == M_AY) && abs >= 0x2000 && abs + 255 <= 0xFFFF) ram_possible = false;
        if (ram_possible) add(s, " v = g_rh(0x%04X, ea, v);", in.a);
        add(s, " %s", read_apply(n).c_str());
    } else if (is_store_op(n)) {
        if (!strcmp(n, "SHA") || !strcmp(n, "TAS") || !strcmp(n, "SHY") || !strcmp(n, "SHX")) {
            // Unstable stores: H+1 term dropped when DMA took the dummy-read cycle,
            // address high byte ANDed with the register on a page crossing.
            GenMode m = oi.mode;
            add(s, " %s;", own_read(c, in, in.a + 1, 0).c_str());
            if (m == M_IY) {
                add(s, " uint16_t bs = g_rd(0x%02X, 0); bs |= (uint16_t)(g_rd(0x%02X, 0) << 8);", in.b1,
                    (uint8_t)(in.b1 + 1));
            } else {
                add(s, " %s; const uint16_t bs = 0x%04X;", own_read(c, in, in.a + 2, 0).c_str(), abs);
            }
            const char* idx = !strcmp(n, "SHY") ? "cpu.x" : "cpu.y";
            const char* areg = !strcmp(n, "SHY") ? "cpu.y" : "cpu.x";
            add(s, " uint16_t ea = (uint16_t)(bs + %s);", idx);
            s->append(" g_rd((uint16_t)((bs & 0xFF00) | (ea & 0xFF)), 0);");
            s->append(" const bool d = busctl.dma_cycles != 0; const uint8_t h1 = (uint8_t)((bs >> 8) + 1);");
            if (!strcmp(n, "SHA"))
                s->append(" const uint8_t v = cpu.a & (cpu.x | 0xF5) & (d ? 0xFF : h1);");
            else if (!strcmp(n, "TAS"))
                s->append(" cpu.s = cpu.a & cpu.x; const uint8_t v = cpu.a & (cpu.x | 0xF5) & (d ? 0xFF : h1);");
            else if (!strcmp(n, "SHY"))
                s->append(" const uint8_t v = d ? cpu.y : (uint8_t)(cpu.y & h1);");
            else
                s->append(" const uint8_t v = d ? cpu.x : (uint8_t)(cpu.x & h1);");
            add(s, " if ((bs & 0xFF00) != (ea & 0xFF00)) ea &= (uint16_t)((%s << 8) | 0xFF);", areg);
            s->append(" g_wr(ea, v, 5);");
            remap = 2;
        } else {
            emit_address(s, c, in, true);
            const char* wr = ea_in_ram(in) ? "g_wz" : oi.mode == M_AB && abs == 0x4016 ? "g_wp" : "g_wr";
            add(s, " %s(ea, %s, 5);", wr, reg_expr(n));
            remap = write_may_remap(in);
        }
    } else if (is_rmw_op(n)) {
        emit_address(s, c, in, true);
        const bool ram = ea_in_ram(in);
        add(s, " uint8_t v = %s(ea, 0); %s(ea, v, 0); %s %s(ea, v, 5);%s", ram ? "g_rz" : "g_rd", ram ? "g_wz" : "g_wr",
            rmw_apply(n).c_str(), ram ? "g_wz" : "g_wr", rmw_after(n).c_str());
        remap = write_may_remap(in);
    } else {
        add(s, " /* unhandled %s */", n);
    }
    // A write to the board may have switched the bank under this window.
    if (remap == 1)
        add(s, " G_MAPPED(0x%04X, %d, 0x%04X)", base, page, next);
    else if (remap == 2)
        add(s, " if (ea >= 0x4020) { G_MAPPED(0x%04X, %d, 0x%04X) }", base, page, next);
    return true;
}

}  // namespace

// [SECTION] Slice names and sources

std::string gen_slice_name(const std::string& prefix, const GenPair& p, int slice) {
    char buf[64];
    snprintf(buf, sizeof buf, "p%02d_w%d_s%d", p.page, p.window, slice);
    return prefix + buf;
}

std::string gen_slice_source(const GenImage& img, const GenWindowCode& w, int slice, const std::string& fn) {
    SliceCtx c;
    c.img = &img;
    c.w = &w;
    c.slice = slice;
    c.base = (uint16_t)(0x8000 + w.pair.window * 0x1000);
    for (uint32_t o = slice * 0x400; o < (uint32_t)slice * 0x400 + 0x400; o++)
        if (w.is_start(o)) c.starts.insert((uint16_t)(c.base + o));

    std::vector<uint16_t> order(c.starts.begin(), c.starts.end());
    std::vector<std::string> bodies;
    for (size_t k = 0; k < order.size(); k++) {
        Insn in{};
        in.a = order[k];
        in.off = in.a - c.base;
        in.op = c.byte_at(in.off);
        in.len = gen_op_length(in.op);
        in.b1 = in.len >= 2 ? c.byte_at(in.off + 1) : 0;
        in.b2 = in.len >= 3 ? c.byte_at(in.off + 2) : 0;
        in.straddles = in.off + in.len > 0x1000;
        std::string s;
        // G_FETCH looks at the frame end itself; an instruction that may
        // leave before its fetch looks first.
        const bool hook = std::find(w.hook_checks.begin(), w.hook_checks.end(), in.a) != w.hook_checks.end();
        const bool early = in.straddles || hook || in.op == 0x00 || gen_op_is_jam(in.op);
        add(&s, "    { /* %s */", gen_ops[in.op].name);
        if (early) add(&s, " G_DONE(0x%04X)", in.a);
        if (in.straddles) add(&s, " G_EDGE(0x%04X, %d)", in.a, w.pair.page);
        if (hook) add(&s, " G_HOOK(0x%04X)", in.a);
        if (in.op == 0x00) {
            add(&s, "\n      { G_SETTLE const bool irq = cyc_rt_opcode_fetch(0x%04X, 0x00); cpu.pc = 0x%04X;"
                    " cpu_interrupt(!irq); return; } }\n",
                in.a, in.a);
            bodies.push_back(s);
            continue;
        }
        if (gen_op_is_jam(in.op)) {
            add(&s, "\n      { G_SETTLE const bool irq = cyc_rt_opcode_fetch(0x%04X, 0x%02X); cpu.pc = 0x%04X;"
                    " if (irq) cpu_interrupt(false); else cpu_jam(); return; } }\n",
                in.a, in.op, in.a);
            bodies.push_back(s);
            continue;
        }
        add(&s, " G_FETCH(0x%04X, 0x%02X)\n     ", in.a, in.op);
        bool seq = emit_body(&s, c, in);
        s.append(" }\n");
        if (seq) {
            uint16_t next = (uint16_t)(in.a + in.len);
            bool falls = k + 1 < order.size() && order[k + 1] == next;
            if (falls) {
                s.append("    [[fallthrough]];\n");
            } else {
                std::string t;
                emit_transfer_to(&t, c, next);
                s.append("   ");
                s.append(t);
                s.append("\n");
            }
        }
        bodies.push_back(s);
    }
    std::string out;
    add(&out, "void %s() {\n  G_SLICE_STATE\n  switch (cpu.pc) {\n", fn.c_str());
    for (size_t k = 0; k < order.size(); k++) {
        add(&out, "  case 0x%04X:", order[k]);
        if (c.labels.count(order[k])) add(&out, " L_%04X:", order[k]);
        out.append("\n");
        out.append(bodies[k]);
    }
    out.append("  default: return;\n  }\n}\n");
    return out;
}

// [SECTION] The generated file

namespace {

bool write_if_changed(const std::string& path, const std::string& text, std::vector<std::string>* files,
                      std::string* err) {
    files->push_back(path);
    FILE* f = plat_open_regular(path.c_str());
    if (f) {
        std::string old;
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) old.append(buf, n);
        fclose(f);
        if (old == text) return true;
    }
    if (!plat_write_file_atomic(path.c_str(), text.data(), text.size())) {
        *err = "cannot write " + path;
        return false;
    }
    return true;
}

std::string c_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char ch : s) {
        if (ch == '"' || ch == '\\') {
            out.push_back('\\');
            out.push_back((char)ch);
        } else if (ch < 0x20 || ch >= 0x7F) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\%03o", ch);
            out.append(buf);
        } else {
            out.push_back((char)ch);
        }
    }
    return out + "\"";
}

const char* kHeader = "// Generated by cycgen from the PRG ROM; do not edit.\n";

}  // namespace

bool gen_emit(const GenImage* img, const GenGame& game, const GenTranslation& tr, const GenEmitOptions& opt,
              std::vector<std::string>* files, std::string* err) {
    const std::string& px = opt.prefix.empty() ? std::string("cycn_") : opt.prefix;
    const std::string dir = opt.out_dir;

    // One translation unit per (page, window) pair, or per CPU window.
    std::map<std::string, std::string> units;
    std::vector<std::string> unit_order;
    // Files the build expects exist even when they hold no code.
    if (opt.bucket_by_window) {
        for (int wnd = 0; wnd < 8; wnd++) {
            char name[32];
            snprintf(name, sizeof name, "native_w%d.cpp", wnd);
            unit_order.push_back(name);
            units[name] = std::string(kHeader) + "#include \"tools/cycgen_slice.h\"\n";
        }
    } else {
        for (const GenPair& p : opt.unit_pairs) {
            char name[48];
            snprintf(name, sizeof name, "native_p%02d_w%d.cpp", p.page, p.window);
            if (units.count(name)) continue;
            unit_order.push_back(name);
            units[name] = std::string(kHeader) + "#include \"tools/cycgen_slice.h\"\n";
        }
    }
    for (const GenWindowCode& w : tr.windows) {
        char name[48];
        if (opt.bucket_by_window) snprintf(name, sizeof name, "native_w%d.cpp", w.pair.window);
        else snprintf(name, sizeof name, "native_p%02d_w%d.cpp", w.pair.page, w.pair.window);
        if (!units.count(name)) {
            unit_order.push_back(name);
            units[name] = std::string(kHeader) + "#include \"tools/cycgen_slice.h\"\n";
        }
        std::string& u = units[name];
        add(&u, "\n// PRG page %d at $%04X\n", w.pair.page, 0x8000 + w.pair.window * 0x1000);
        for (int k = 0; k < 4; k++) {
            if (!w.slice_present[k]) continue;
            std::string fn = gen_slice_name(px, w.pair, k);
            add(&u, "void %s();\n", fn.c_str());
            u.append(gen_slice_source(*img, w, k, fn));
        }
    }
    for (const std::string& name : unit_order)
        if (!write_if_changed(dir + "/" + name, units[name], files, err)) return false;

    // Directory tables.
    std::string t = kHeader;
    t.append("#include \"engine/generated_api.h\"\n\n");
    std::map<int, const GenWindowCode*> by_index;
    for (const GenWindowCode& w : tr.windows) {
        by_index[w.pair.page * 8 + w.pair.window] = &w;
        std::string id = gen_slice_name(px, w.pair, 0);
        id.resize(id.size() - 3);  // drop "_s0"
        for (int k = 0; k < 4; k++)
            if (w.slice_present[k]) add(&t, "void %s();\n", gen_slice_name(px, w.pair, k).c_str());
        add(&t, "static const uint8_t %s_starts[512] = {", id.c_str());
        for (int i = 0; i < 512; i++) add(&t, "%s%u,", i % 32 ? "" : "\n  ", w.starts[i]);
        t.append("\n};\n");
        add(&t, "static const NativeSliceFn %s_slices[4] = {", id.c_str());
        for (int k = 0; k < 4; k++)
            add(&t, "%s%s", k ? ", " : "", w.slice_present[k] ? gen_slice_name(px, w.pair, k).c_str() : "nullptr");
        t.append("};\n\n");
    }
    std::string wname = opt.prefix.empty() ? "native_windows" : opt.prefix + "native_windows";
    std::string ename = opt.prefix.empty() ? "native_edges" : opt.prefix + "native_edges";
    if (!opt.prefix.empty()) add(&t, "extern const NativeWindow %s[NATIVE_ENTRIES];\nextern const NativeEdge %s[NATIVE_EDGE_ROWS];\n", wname.c_str(), ename.c_str());
    add(&t, "const NativeWindow %s[NATIVE_ENTRIES] = {\n", wname.c_str());
    for (int i = 0; i < 256; i++) {
        auto it = by_index.find(i);
        if (it == by_index.end()) {
            t.append("  {nullptr, nullptr},\n");
        } else {
            std::string id = gen_slice_name(px, it->second->pair, 0);
            id.resize(id.size() - 3);
            add(&t, "  {%s_starts, %s_slices},\n", id.c_str(), id.c_str());
        }
    }
    t.append("};\n\n");
    add(&t, "const NativeEdge %s[NATIVE_EDGE_ROWS] = {\n", ename.c_str());
    for (int i = 0; i < 256; i++) {
        auto it = by_index.find(i);
        for (int e = 0; e < 2; e++) {
            if (it == by_index.end() || !it->second->edge_present[e]) {
                t.append("  {0, 0, 0, 0, 0},\n");
                continue;
            }
            const GenWindowCode& w = *it->second;
            uint32_t next = (uint32_t)(w.pair.page + 1) * 4096;
            uint8_t nb = img && next < img->prg.size() ? img->prg[next] : 0;
            add(&t, "  {0x%X, 1, %d, 0x%02X, 0},\n", next, w.edge_straddles[e] ? 1 : 0, nb);
        }
    }
    t.append("};\n");
    if (!write_if_changed(dir + "/native_table.cpp", t, files, err)) return false;

    // Hook sites (only the build's own table).
    if (opt.prefix.empty() && opt.hook_table) {
        std::string h = kHeader;
        h.append("#include \"engine/generated_api.h\"\n\n");
        if (game.sites.empty()) {
            h.append("const HookSite hook_sites[1] = {{nullptr, 0, 0, 0}};\nconst int hook_site_count = 0;\n");
        } else {
            if (!img) h.append("// No ROM at build time: a length above 16 makes every site's check fail.\n");
            add(&h, "const HookSite hook_sites[%zu] = {\n", game.sites.size());
            for (size_t s = 0; s < game.sites.size(); s++) {
                uint8_t len = s < tr.site_length.size() ? tr.site_length[s] : 0xFF;
                uint32_t crc = s < tr.site_crc.size() ? tr.site_crc[s] : 0;
                add(&h, "  {%s, 0x%04X, %u, 0x%08Xu},\n", c_string(game.sites[s].name).c_str(),
                    game.sites[s].address, len, crc);
            }
            add(&h, "};\nconst int hook_site_count = %zu;\n", game.sites.size());
        }
        if (!write_if_changed(dir + "/hook_sites.cpp", h, files, err)) return false;
    }

    if (opt.descriptor) {
        std::string d = kHeader;
        d.append("#include \"engine/descriptor.h\"\n\n");
        auto cs = [&](const std::string& s) { return s.empty() ? std::string("nullptr") : c_string(s); };
        add(&d, "const CycGameDescriptor cyc_game_descriptor = {%s, %s, 0x%08Xu, 0x%08Xu, %s, %s, %s, 0, 0x%08Xu, %s};\n",
            cs(game.program_name).c_str(), cs(game.title).c_str(), img ? img->prg_digest : 0,
            img ? img->metadata_digest : 0, cs(game.default_image).c_str(), cs(game.fds_bios).c_str(),
            cs(game.fds_hle).c_str(), img ? img->target_crc32 : 0, img ? cs(img->sha256).c_str() : "nullptr");
        if (!write_if_changed(dir + "/descriptor.cpp", d, files, err)) return false;
    }
    return true;
}
