// 6502 core: cycle operations, interrupts, reset, JAM and the interpreter.
#include "machine/cpu.h"
#include "machine/engine_calls.h"
#include "machine/bus.h"
#include "machine/bus_hot.h"
#include "machine/machine.h"
#include <cstring>

CpuRegs cpu;

// ------------------------------------------------------------ bus cycles

// [SECTION] Bus access of the interpreter

static inline void poll(uint8_t flags) {
    if (cpu.nmi_edge) cpu.nmi_pending = 1;
    if ((flags & CPU_POLL) || !cpu.irq_pending) cpu.irq_pending = (hw.irq_line && !cpu.i) ? 1 : 0;
}

// A read the credit covers outside internal RAM and PRG ROM: work RAM or a
// controller port. Rare beside RAM and ROM reads and needing a call into the
// board or the ports, so only the full-cycle paths ask; false when the cycle
// must be full.
static inline __attribute__((always_inline)) bool rd_credited_io(uint16_t a, uint8_t flags, uint8_t* out) {
    const bool low = bus_credit_low_read_ok(a);
    if (!low && !bus_credit_pad_read_ok(a)) return false;
    const uint8_t v = low ? bus_credit_low_read(a) : bus_credit_pad_read(a);
    if (flags & (CPU_POLL | CPU_POLL_KEEP)) poll(flags);
    if (trace_on) cyc_trace_whole_cycle(a, v, false, flags & CPU_LAST);
    *out = v;
    return true;
}
// A write the credit covers outside internal RAM: the controller strobe.
static inline __attribute__((always_inline)) bool wr_credited_io(uint16_t a, uint8_t v, uint8_t flags) {
    if (!bus_credit_pad_write_ok(a)) return false;
    bus_credit_pad_write(a, v);
    if (flags & CPU_POLL) poll(CPU_POLL);
    if (trace_on) cyc_trace_whole_cycle(a, v, true, flags & CPU_LAST);
    return true;
}

// A read of the PPU status register the credit answers ahead. It ends the
// credit, as a full cycle would; false when the cycle must be full.
static inline __attribute__((always_inline)) bool rd_credited_status(uint16_t a, uint8_t flags, uint8_t* out) {
    if (!bus_credit_status_read(a, out)) return false;
    if (flags & (CPU_POLL | CPU_POLL_KEEP)) poll(flags);
    if (trace_on) cyc_trace_whole_cycle(a, *out, false, flags & CPU_LAST);
    return true;
}

// The full read and write cycles.
static inline __attribute__((always_inline)) uint8_t rd_cycle(uint16_t a, uint8_t flags) {
    bus_cycle_begin_hot(a, BUS_READ);
    if (flags & (CPU_POLL | CPU_POLL_KEEP)) poll(flags);
    uint8_t v = bus_read_hot(a);
    bus_cycle_end_hot(flags & CPU_LAST);
    return v;
}
static inline __attribute__((always_inline)) void wr_cycle(uint16_t a, uint8_t v, uint8_t flags) {
    bus_cycle_begin_hot(a, BUS_WRITE);
    if (flags & CPU_POLL) poll(CPU_POLL);
    bus_write_hot(a, v);
    bus_cycle_end_hot(flags & CPU_LAST);
}

// One read or write cycle. Kept out of line: the bus protocol is inlined
// here once rather than at every cycle of every opcode. A credited cycle
// returns early; the full cycle is a tail call, so the credited one saves
// no registers.
static __attribute__((noinline)) uint8_t rd_full(uint16_t a, uint8_t flags) {
    uint8_t v;
    if (rd_credited_io(a, flags, &v) || rd_credited_status(a, flags, &v)) return v;
    return rd_cycle(a, flags);
}

// The trace of a credited cycle. Fold: the trace is on and plain at the
// start of the instruction, so the cycle folds without asking.
template <bool Fold>
static inline __attribute__((always_inline)) void trace_whole_cycle(uint16_t a, uint8_t v, bool write, bool last) {
    if (Fold) cyc_trace_whole_cycle_plain(a, v, write, last);
    else if (trace_on) cyc_trace_whole_cycle(a, v, write, last);
}

// A read or write cycle with the credited path inline; the flags are known
// where the interpreter calls them (rd<F>, wr<F>), so their tests and the
// trace's last-cycle field fold away.
template <bool Fold>
static inline __attribute__((always_inline)) uint8_t rd_at(uint16_t a, uint8_t flags) {
    if (const uint8_t* byte = bus_credit_read_byte(a)) {
        bus_credit_cycle(a, BUS_READ);
        if (flags & (CPU_POLL | CPU_POLL_KEEP)) poll(flags);
        trace_whole_cycle<Fold>(a, *byte, false, flags & CPU_LAST);
        return bus_credit_read_value(*byte);
    }
    return rd_full(a, flags);
}

static __attribute__((noinline)) void wr_full(uint16_t a, uint8_t v, uint8_t flags) {
    if (wr_credited_io(a, v, flags)) return;
    wr_cycle(a, v, flags);
}

template <bool Fold>
static inline __attribute__((always_inline)) void wr_at(uint16_t a, uint8_t v, uint8_t flags) {
    if (bus_credit_write_ok(a)) {
        bus_credit_cycle(a, BUS_WRITE);
        if (flags & CPU_POLL) poll(CPU_POLL);
        bus_credit_write(a, v);
        trace_whole_cycle<Fold>(a, v, true, flags & CPU_LAST);
        return;
    }
    wr_full(a, v, flags);
}

// Credited cycles with the clock kept back: the interpreter with the trace
// off or plain counts credited cycles here and clocks them in one go
// (bus_credit_clock) before any other cycle, hook or interrupt sequence and
// at the end of the instruction or run, as one by one would count them.
// The plain trace folds a credited cycle without looking at the clock.
struct KeptCredit {
    uint32_t used;  // credited cycles not yet clocked
    uint32_t room;  // credited cycles the credit holds for from the clocked state
    // After a $2002 read answered on credit: the credit it ended, which the
    // opcode fetch that follows may take up from tick 8 (bus_credit_rest_ok;
    // 0: it may not), and the cycles the credit holds for after that fetch.
    // They hold while the clock stays at status_at (every other cycle moves
    // it) and the run goes on (cpu_kept_open and a whole step clear them).
    uint32_t status_span, status_room;
    uint64_t status_at;
};
static KeptCredit kept;

// The current instruction's bytes, from its opcode on, when a kept run
// fetched the opcode on credit from internal RAM or PRG ROM and its operand
// bytes lie in the same window and credited span: operand reads take them
// from here rather than looking the address up again. Null otherwise.
static const uint8_t* op_bytes;

static inline __attribute__((always_inline)) const uint8_t* stream_at(uint16_t pc, const uint8_t* byte) {
    const bool whole = pc < 0x2000 ? (pc & 0x7FF) <= 0x7FD
                                   : (pc & 0xFFF) <= 0xFFD && (uint16_t)(pc + 2 - 0x8000) < bus_credit_prg_span;
    return whole ? byte : nullptr;
}

static inline __attribute__((always_inline)) void kept_begin() {
    kept.used = 0;
    kept.room = bus_credit_cycles_ahead();
}
static inline __attribute__((always_inline)) void kept_clock() {
    bus_credit_clock(kept.used);
    kept.room -= kept.used;
    kept.used = 0;
}

// The other cycles of kept runs, with the kept cycles clocked first. A
// credited work RAM or port cycle takes one cycle of the room, as a kept
// one would; a full cycle grants the credit afresh.
static __attribute__((noinline)) uint8_t rd_kept_other(uint16_t a, uint8_t flags) {
    kept_clock();
    uint8_t v;
    if (rd_credited_io(a, flags, &v)) {
        kept.room -= kept.room != 0;
        return v;
    }
    v = rd_cycle(a, flags);
    kept_begin();
    return v;
}
// The trace of a credited read, out of the way of the polling loop.
static __attribute__((noinline)) void trace_credited_read(uint16_t a, uint8_t v, uint8_t flags) {
    cyc_trace_whole_cycle(a, v, false, flags & CPU_LAST);
}
// The status register on its own, so the polling loop's read saves no
// registers for the full cycle: rd_credited_status with the trace called.
static __attribute__((noinline)) uint8_t rd_kept_status(uint16_t a, uint8_t flags) {
    kept_clock();
    const uint32_t span = ppu_step.credit_span, room = kept.room;
    uint8_t v;
    if (!bus_credit_status_read(a, &v)) return rd_kept_other(a, flags);
    if (flags & (CPU_POLL | CPU_POLL_KEEP)) poll(flags);
    if (trace_on) trace_credited_read(a, v, flags);
    kept.room = 0;  // the read ended the credit
    kept.status_span = bus_credit_rest_ok(room) ? span : 0;
    kept.status_room = room - 2;
    kept.status_at = hw.cycles;
    return v;
}
static __attribute__((noinline)) uint8_t rd_kept_full(uint16_t a, uint8_t flags) {
    if ((a & 0xE007) == 0x2002) return rd_kept_status(a, flags);
    return rd_kept_other(a, flags);
}
static __attribute__((noinline)) void wr_kept_full(uint16_t a, uint8_t v, uint8_t flags) {
    kept_clock();
    if (wr_credited_io(a, v, flags)) {
        kept.room -= kept.room != 0;
        return;
    }
    wr_cycle(a, v, flags);
    kept_begin();
}

// The credited cycles of kept runs, small enough to inline at every access;
// Fold: the trace is on and plain.
template <bool Fold>
static inline __attribute__((always_inline)) uint8_t rd_kept(uint16_t a, uint8_t flags) {
    if (kept.used < kept.room) {
        if (const uint8_t* byte = bus_credit_byte_at(a)) {
            kept.used++;
            bus_credit_start(a, BUS_READ);
            if (flags & (CPU_POLL | CPU_POLL_KEEP)) poll(flags);
            if (Fold) cyc_trace_whole_cycle_plain(a, *byte, false, flags & CPU_LAST);
            return bus_credit_read_value(*byte);
        }
    }
    return rd_kept_full(a, flags);
}

template <bool Fold>
static inline __attribute__((always_inline)) void wr_kept(uint16_t a, uint8_t v, uint8_t flags) {
    if (kept.used < kept.room && bus_credit_write_at(a)) {
        kept.used++;
        bus_credit_start(a, BUS_WRITE);
        if (flags & CPU_POLL) poll(CPU_POLL);
        bus_credit_write(a, v);
        if (Fold) cyc_trace_whole_cycle_plain(a, v, true, flags & CPU_LAST);
        return;
    }
    wr_kept_full(a, v, flags);
}

uint8_t cpu_read(uint16_t address, uint8_t flags) { return rd_at<false>(address, flags); }
void cpu_write(uint16_t address, uint8_t value, uint8_t flags) { wr_at<false>(address, value, flags); }

static const uint8_t LAST = CPU_POLL | CPU_LAST;  // usual final cycle

// ------------------------------------------------------------- flags, ALU

// [SECTION] Flags and arithmetic

static inline void setzn(uint8_t v) {
    cpu.z = v == 0;
    cpu.n = v >> 7;
}

uint8_t cpu_get_p(bool b_flag) {
    return (uint8_t)(cpu.n << 7 | cpu.v << 6 | 0x20 | (b_flag ? 0x10 : 0) | cpu.d << 3 |
                     cpu.i << 2 | cpu.z << 1 | cpu.c);
}

void cpu_set_p(uint8_t p) {
    cpu.c = p & 1;
    cpu.z = (p >> 1) & 1;
    cpu.i = (p >> 2) & 1;
    cpu.d = (p >> 3) & 1;
    cpu.v = (p >> 6) & 1;
    cpu.n = p >> 7;
}

void cpu_adc(uint8_t m) {
    unsigned r = cpu.a + m + cpu.c;
    cpu.v = ((~(cpu.a ^ m) & (cpu.a ^ r)) >> 7) & 1;
    cpu.c = r > 255;
    cpu.a = (uint8_t)r;
    setzn(cpu.a);
}

void cpu_sbc(uint8_t m) {
    int r = cpu.a - m - (1 - cpu.c);
    cpu.v = (((cpu.a ^ m) & (cpu.a ^ r)) >> 7) & 1;
    cpu.c = r >= 0;
    cpu.a = (uint8_t)r;
    setzn(cpu.a);
}

static inline void cmp(uint8_t reg, uint8_t m) {
    cpu.c = reg >= m;
    cpu.z = reg == m;
    cpu.n = ((uint8_t)(reg - m)) >> 7;
}

uint8_t cpu_ram_read_hook(uint16_t pc, uint16_t address, uint8_t value) {
    if (address < 0x2000 && mach_extras.ram_read_hook)
        return mach_extras.ram_read_hook(pc, address & 0x7FF, value);
    return value;
}

static uint16_t op_pc;  // address of the current opcode

// ------------------------------------------------------ read operations

static inline void op_ora(uint8_t m) { setzn(cpu.a |= m); }
static inline void op_and(uint8_t m) { setzn(cpu.a &= m); }
static inline void op_eor(uint8_t m) { setzn(cpu.a ^= m); }
static inline void op_lda(uint8_t m) { setzn(cpu.a = m); }
static inline void op_ldx(uint8_t m) { setzn(cpu.x = m); }
static inline void op_ldy(uint8_t m) { setzn(cpu.y = m); }
static inline void op_lax(uint8_t m) { setzn(cpu.a = cpu.x = m); }
static inline void op_bit(uint8_t m) {
    cpu.z = (cpu.a & m) == 0;
    cpu.v = (m >> 6) & 1;
    cpu.n = m >> 7;
}

// --------------------------------------------------- modify operations

static uint8_t f_asl(uint8_t v) { cpu.c = v >> 7; v <<= 1; setzn(v); return v; }
static uint8_t f_lsr(uint8_t v) { cpu.c = v & 1; v >>= 1; setzn(v); return v; }
static uint8_t f_rol(uint8_t v) { uint8_t c = cpu.c; cpu.c = v >> 7; v = (uint8_t)(v << 1 | c); setzn(v); return v; }
static uint8_t f_ror(uint8_t v) { uint8_t c = cpu.c; cpu.c = v & 1; v = (uint8_t)(v >> 1 | c << 7); setzn(v); return v; }
static uint8_t f_inc(uint8_t v) { v++; setzn(v); return v; }
static uint8_t f_dec(uint8_t v) { v--; setzn(v); return v; }
static uint8_t f_slo(uint8_t v) { v = f_asl(v); op_ora(v); return v; }
static uint8_t f_rla(uint8_t v) { v = f_rol(v); op_and(v); return v; }
static uint8_t f_sre(uint8_t v) { v = f_lsr(v); op_eor(v); return v; }
static uint8_t f_rra(uint8_t v) { v = f_ror(v); cpu_adc(v); return v; }
static uint8_t f_dcp(uint8_t v) { v--; cmp(cpu.a, v); return v; }
static uint8_t f_isc(uint8_t v) { v++; cpu_sbc(v); return v; }

// [SECTION] The interpreter

// The interpreter, three times: Fold is the trace on with no file open and
// nothing recorded, found once per instruction, so the credited cycles fold
// without asking again; Kept clocks credited cycles in one go (KeptCredit).
namespace {

template <bool Fold, bool Kept = false>
struct Interp {
    // Kept inlines the credited cycle at each access; the others call one
    // copy per flag set.
    template <uint8_t F = 0>
    static inline __attribute__((always_inline)) uint8_t rd(uint16_t a) {
        if (Kept) return rd_kept<Fold>(a, F);
        return rd_apart<F>(a);
    }
    template <uint8_t F = 0>
    static inline __attribute__((always_inline)) void wr(uint16_t a, uint8_t v) {
        if (Kept) wr_kept<Fold>(a, v, F);
        else wr_apart<F>(a, v);
    }
    // A read of the instruction's own byte at cpu.pc + k (cpu.pc still at
    // the opcode), from op_bytes while the kept credit holds.
    template <uint8_t F = 0>
    static inline __attribute__((always_inline)) uint8_t rd_stream(unsigned k) {
        if (Kept && op_bytes && kept.used < kept.room) {
            kept.used++;
            const uint16_t a = (uint16_t)(cpu.pc + k);
            const uint8_t v = op_bytes[k];
            bus_credit_start(a, BUS_READ);
            if (F & (CPU_POLL | CPU_POLL_KEEP)) poll(F);
            if (Fold) cyc_trace_whole_cycle_plain(a, v, false, F & CPU_LAST);
            return bus_credit_read_value(v);
        }
        return rd<F>(cpu.pc + k);
    }
    template <uint8_t F>
    static __attribute__((noinline)) uint8_t rd_apart(uint16_t a) {
        return rd_at<Fold>(a, F);
    }
    template <uint8_t F>
    static __attribute__((noinline)) void wr_apart(uint16_t a, uint8_t v) {
        wr_at<Fold>(a, v, F);
    }
    // Clocks the kept credited cycles before anything that may look at the clock.
    static inline __attribute__((always_inline)) void clock_kept() {
        if (Kept) kept_clock();
    }
    // Credited cycles from the state something else (a hook, a full cycle) left.
    static inline __attribute__((always_inline)) void begin_kept() {
        if (Kept) kept_begin();
    }

    // -------------------------------------------------- addressing modes
    // Each ea_* performs every cycle before the final access and returns the
    // effective address; cpu.pc is advanced past the operand.

    static inline uint16_t ea_zp() {
        uint8_t a = rd_stream(1);
        cpu.pc += 2;
        return a;
    }
    static inline uint16_t ea_zpi(uint8_t idx) {
        uint8_t b = rd_stream(1);
        rd(b);
        cpu.pc += 2;
        return (uint8_t)(b + idx);
    }
    static inline uint16_t ea_abs() {
        uint16_t lo = rd_stream(1);
        uint16_t hi = rd_stream(2);
        cpu.pc += 3;
        return (uint16_t)(hi << 8 | lo);
    }
    // Indexed absolute; the dummy read at the unfixed address always or only on page crossing.
    static inline uint16_t ea_absi(uint8_t idx, bool always) {
        uint16_t base = ea_abs();
        uint16_t a = (uint16_t)(base + idx);
        if (always || ((base ^ a) & 0xFF00)) rd((base & 0xFF00) | (a & 0xFF));
        return a;
    }
    static inline uint16_t ea_izx() {
        uint8_t z = rd_stream(1);
        rd(z);
        uint16_t lo = rd((uint8_t)(z + cpu.x));
        uint16_t hi = rd((uint8_t)(z + cpu.x + 1));
        cpu.pc += 2;
        return (uint16_t)(hi << 8 | lo);
    }
    static inline uint16_t ea_izy(bool always) {
        uint8_t z = rd_stream(1);
        uint16_t lo = rd(z);
        uint16_t hi = rd((uint8_t)(z + 1));
        cpu.pc += 2;
        uint16_t base = (uint16_t)(hi << 8 | lo);
        uint16_t a = (uint16_t)(base + cpu.y);
        if (always || ((base ^ a) & 0xFF00)) rd((base & 0xFF00) | (a & 0xFF));
        return a;
    }

    // Final operand read of a read instruction (passes the RAM-read hook).
    static inline uint8_t rdop(uint16_t a) {
        uint8_t v = rd<LAST>(a);
        if (mach_extras.ram_read_hook && a < 0x2000) {
            clock_kept();
            v = mach_extras.ram_read_hook(op_pc, a & 0x7FF, v);
            begin_kept();
        }
        return v;
    }
    static inline uint8_t rd_imm() {
        uint8_t v = rd_stream<LAST>(1);
        cpu.pc += 2;
        return v;
    }

    enum Mode { IMM, ZP, ZPX, ZPY, ABS, ABX, ABY, IZX, IZY };

    template <Mode M>
    static inline uint16_t ea_read() {
        switch (M) {
        case ZP: return ea_zp();
        case ZPX: return ea_zpi(cpu.x);
        case ZPY: return ea_zpi(cpu.y);
        case ABS: return ea_abs();
        case ABX: return ea_absi(cpu.x, false);
        case ABY: return ea_absi(cpu.y, false);
        case IZX: return ea_izx();
        case IZY: return ea_izy(false);
        default: return 0;
        }
    }
    template <Mode M>
    static inline uint16_t ea_write() {
        switch (M) {
        case ZP: return ea_zp();
        case ZPX: return ea_zpi(cpu.x);
        case ZPY: return ea_zpi(cpu.y);
        case ABS: return ea_abs();
        case ABX: return ea_absi(cpu.x, true);
        case ABY: return ea_absi(cpu.y, true);
        case IZX: return ea_izx();
        case IZY: return ea_izy(true);
        default: return 0;
        }
    }
    template <Mode M>
    static inline uint8_t operand() {
        if (M == IMM) return rd_imm();
        return rdop(ea_read<M>());
    }
    template <Mode M>
    static inline void store(uint8_t v) {
        wr<LAST>(ea_write<M>(), v);
    }
    template <Mode M, uint8_t (*F)(uint8_t)>
    static inline void rmw() {
        uint16_t a = ea_write<M>();
        uint8_t v = rd(a);
        wr(a, v);
        wr<LAST>(a, F(v));
    }

    // ------------------------------------------------------------- interrupts

    static inline void push(uint8_t v, bool reset) {
        uint16_t a = 0x100 | cpu.s;
        if (reset) rd(a);
        else wr(a, v);
        cpu.s--;
    }

    static __attribute__((noinline)) void interrupt(bool brk) {
        uint16_t ret = brk ? (uint16_t)(cpu.pc + 2) : cpu.pc;
        bool reset = cpu.reset_sequence && !brk;
        rd(brk ? (uint16_t)(cpu.pc + 1) : cpu.pc);
        push(ret >> 8, reset);
        push(ret & 0xFF, reset);
        // Push P: an NMI edge seen by now takes over the vector.
        uint16_t a = 0x100 | cpu.s;
        clock_kept();
        bus_cycle_begin(a, reset ? BUS_READ : BUS_WRITE);
        if (cpu.nmi_edge) cpu.nmi_pending = 1;
        if (reset) bus_read(a);
        else bus_write(a, cpu_get_p(brk));
        bus_cycle_end(false);
        begin_kept();
        cpu.s--;
        uint16_t vec;
        if (cpu.nmi_pending) {
            vec = 0xFFFA;
            cpu.nmi_edge = 0;
        } else if (cpu.reset_sequence) {
            vec = 0xFFFC;
        } else {
            vec = 0xFFFE;
        }
        uint16_t lo = rd(vec);
        uint16_t hi = rd<CPU_LAST>(vec + 1);
        cpu.nmi_pending = cpu.irq_pending = cpu.reset_sequence = 0;
        cpu.pc = (uint16_t)(hi << 8 | lo);
        cpu.i = 1;
    }

    static void jam() {
        rd(cpu.pc + 1);
        rd(0xFFFF);
        rd(0xFFFE);
        rd(0xFFFE);
        cpu.jammed = 1;
    }

    static void jam_cycle() { rd(0xFFFF); }

    // ------------------------------------------------------------ instructions

    static inline void implied() { rd_stream<LAST>(1); cpu.pc += 1; }

    static inline void branch(bool taken) {
        if (!taken) {
            rd_stream<LAST>(1);
            cpu.pc += 2;
            return;
        }
        int8_t off = (int8_t)rd_stream<CPU_POLL>(1);
        uint16_t next = (uint16_t)(cpu.pc + 2);
        uint16_t target = (uint16_t)(next + off);
        if (!((next ^ target) & 0xFF00)) {
            rd_stream<CPU_LAST>(2);
        } else {
            rd_stream(2);
            rd<CPU_POLL_KEEP | CPU_LAST>((next & 0xFF00) | (target & 0xFF));
        }
        cpu.pc = target;
    }

    static inline void op_push(uint8_t v) {
        rd_stream(1);
        wr<LAST>(0x100 | cpu.s, v);
        cpu.s--;
        cpu.pc += 1;
    }
    static inline uint8_t op_pull() {
        rd_stream(1);
        rd(0x100 | cpu.s);
        cpu.s++;
        uint8_t v = rd<LAST>(0x100 | cpu.s);
        cpu.pc += 1;
        return v;
    }

    // Unstable stores: value and address depend on H+1 unless DMA hit the dummy read.
    enum Unstable { U_SHA, U_TAS, U_SHY, U_SHX };
    template <Unstable U>
    static inline void unstable_store(bool izy) {
        uint16_t base;
        uint8_t idx = (U == U_SHY) ? cpu.x : cpu.y;
        if (izy) {
            uint8_t z = rd(cpu.pc + 1);
            uint16_t lo = rd(z);
            uint16_t hi = rd((uint8_t)(z + 1));
            cpu.pc += 2;
            base = (uint16_t)(hi << 8 | lo);
        } else {
            base = ea_abs();
        }
        uint16_t a = (uint16_t)(base + idx);
        rd((base & 0xFF00) | (a & 0xFF));
        bool dma = busctl.dma_cycles != 0;
        uint8_t h1 = (uint8_t)((base >> 8) + 1);
        uint8_t value, reg;
        switch (U) {
        case U_SHA:
            value = cpu.a & (cpu.x | 0xF5) & (dma ? 0xFF : h1);
            reg = cpu.x;
            break;
        case U_TAS:
            cpu.s = cpu.a & cpu.x;
            value = cpu.a & (cpu.x | 0xF5) & (dma ? 0xFF : h1);
            reg = cpu.x;
            break;
        case U_SHY:
            value = dma ? cpu.y : (cpu.y & h1);
            reg = cpu.y;
            break;
        default:
            value = dma ? cpu.x : (cpu.x & h1);
            reg = cpu.x;
            break;
        }
        if ((base ^ a) & 0xFF00) a &= (uint16_t)(reg << 8 | 0xFF);
        wr<LAST>(a, value);
    }

    // The opcode fetch cycle, with the trace line of the instruction.
    static __attribute__((noinline)) uint8_t fetch_opcode_full() {
        bus_cycle_begin_hot(cpu.pc, BUS_OPCODE);
        if (trace_on) cyc_trace_instruction(cpu.pc, cpu.a, cpu.x, cpu.y, cpu.s, cpu_traced_p());
        uint8_t op = bus_read_hot(cpu.pc);
        bus_cycle_end_hot(false);
        return op;
    }

    // The opcode fetch of a kept run the kept credit does not cover: on
    // credit from tick 8 right after a $2002 read answered on credit, else
    // the full cycle; the kept credit then begins from the clocked state.
    static __attribute__((noinline)) uint8_t fetch_opcode_kept_full() {
        if (kept.status_span && kept.status_at == hw.cycles) {
            if (const uint8_t* byte = bus_credit_byte_at(cpu.pc)) {
                bus_credit_rest_cycle(cpu.pc, BUS_OPCODE, kept.status_span);
                kept.room = kept.status_room;
                kept.status_span = 0;
                op_bytes = stream_at(cpu.pc, byte);
                if (Fold) cyc_trace_fetch_plain(cpu.pc, cpu.a, cpu.x, cpu.y, cpu.s, cpu_traced_p(), *byte);
                return bus_credit_read_value(*byte);
            }
        }
        kept_clock();
        op_bytes = nullptr;
        const uint8_t op = fetch_opcode_full();
        kept_begin();
        return op;
    }

    static inline __attribute__((always_inline)) uint8_t fetch_opcode() {
        if (Kept) {
            if (kept.used < kept.room) {
                if (const uint8_t* byte = bus_credit_byte_at(cpu.pc)) {
                    kept.used++;
                    op_bytes = stream_at(cpu.pc, byte);
                    bus_credit_start(cpu.pc, BUS_OPCODE);
                    if (Fold) cyc_trace_fetch_plain(cpu.pc, cpu.a, cpu.x, cpu.y, cpu.s, cpu_traced_p(), *byte);
                    return bus_credit_read_value(*byte);
                }
            }
            return fetch_opcode_kept_full();
        }
        if (const uint8_t* byte = bus_credit_read_byte(cpu.pc)) {
            bus_credit_cycle(cpu.pc, BUS_OPCODE);
            if (Fold) cyc_trace_fetch_plain(cpu.pc, cpu.a, cpu.x, cpu.y, cpu.s, cpu_traced_p(), *byte);
            else if (trace_on) cyc_trace_fetch(cpu.pc, cpu.a, cpu.x, cpu.y, cpu.s, cpu_traced_p(), *byte);
            return bus_credit_read_value(*byte);
        }
        return fetch_opcode_full();
    }

    static inline __attribute__((always_inline)) void step() {
        if (Kept) kept.status_span = 0;
        begin_kept();
        step_ops();
        clock_kept();
    }
    static inline __attribute__((always_inline)) void step_ops() {
        op_pc = cpu.pc;
        uint8_t op = fetch_opcode();
        if (cpu.reset_sequence | cpu.irq_pending | cpu.nmi_pending) {
            interrupt(false);
            return;
        }
        switch (op) {
        // ---- loads, ALU with memory operand
    #define READ_GROUP(base, fn)                        \
        case base + 0x09: fn(operand<IMM>()); break;    \
        case base + 0x05: fn(operand<ZP>()); break;     \
        case base + 0x15: fn(operand<ZPX>()); break;    \
        case base + 0x0D: fn(operand<ABS>()); break;    \
        case base + 0x1D: fn(operand<ABX>()); break;    \
        case base + 0x19: fn(operand<ABY>()); break;    \
        case base + 0x01: fn(operand<IZX>()); break;    \
        case base + 0x11: fn(operand<IZY>()); break;
        READ_GROUP(0x00, op_ora)
        READ_GROUP(0x20, op_and)
        READ_GROUP(0x40, op_eor)
        READ_GROUP(0x60, cpu_adc)
        READ_GROUP(0xA0, op_lda)
        READ_GROUP(0xE0, cpu_sbc)
    #undef READ_GROUP
        case 0xC9: cmp(cpu.a, operand<IMM>()); break;
        case 0xC5: cmp(cpu.a, operand<ZP>()); break;
        case 0xD5: cmp(cpu.a, operand<ZPX>()); break;
        case 0xCD: cmp(cpu.a, operand<ABS>()); break;
        case 0xDD: cmp(cpu.a, operand<ABX>()); break;
        case 0xD9: cmp(cpu.a, operand<ABY>()); break;
        case 0xC1: cmp(cpu.a, operand<IZX>()); break;
        case 0xD1: cmp(cpu.a, operand<IZY>()); break;
        case 0xE0: cmp(cpu.x, operand<IMM>()); break;
        case 0xE4: cmp(cpu.x, operand<ZP>()); break;
        case 0xEC: cmp(cpu.x, operand<ABS>()); break;
        case 0xC0: cmp(cpu.y, operand<IMM>()); break;
        case 0xC4: cmp(cpu.y, operand<ZP>()); break;
        case 0xCC: cmp(cpu.y, operand<ABS>()); break;
        case 0x24: op_bit(operand<ZP>()); break;
        case 0x2C: op_bit(operand<ABS>()); break;
        case 0xA2: op_ldx(operand<IMM>()); break;
        case 0xA6: op_ldx(operand<ZP>()); break;
        case 0xB6: op_ldx(operand<ZPY>()); break;
        case 0xAE: op_ldx(operand<ABS>()); break;
        case 0xBE: op_ldx(operand<ABY>()); break;
        case 0xA0: op_ldy(operand<IMM>()); break;
        case 0xA4: op_ldy(operand<ZP>()); break;
        case 0xB4: op_ldy(operand<ZPX>()); break;
        case 0xAC: op_ldy(operand<ABS>()); break;
        case 0xBC: op_ldy(operand<ABX>()); break;
        case 0xA7: op_lax(operand<ZP>()); break;
        case 0xB7: op_lax(operand<ZPY>()); break;
        case 0xAF: op_lax(operand<ABS>()); break;
        case 0xBF: op_lax(operand<ABY>()); break;
        case 0xA3: op_lax(operand<IZX>()); break;
        case 0xB3: op_lax(operand<IZY>()); break;
        case 0xBB: {
            uint8_t t = cpu.s & operand<ABY>();
            cpu.s = cpu.x = cpu.a = t;
            setzn(t);
            break;
        }
        // ---- immediate-only undocumented
        case 0x0B: case 0x2B: op_and(operand<IMM>()); cpu.c = cpu.n; break;
        case 0x4B: {
            uint8_t t = cpu.a & operand<IMM>();
            cpu.c = t & 1;
            setzn(cpu.a = t >> 1);
            break;
        }
        case 0x6B: {
            uint8_t t = cpu.a & operand<IMM>();
            uint8_t r = (uint8_t)(t >> 1 | cpu.c << 7);
            cpu.a = r;
            cpu.z = r == 0;
            cpu.n = cpu.c;
            cpu.c = (r >> 6) & 1;
            cpu.v = ((r >> 6) ^ (r >> 5)) & 1;
            break;
        }
        case 0x8B: op_lda(cpu.x & operand<IMM>()); break;
        case 0xAB: op_lax(operand<IMM>()); break;
        case 0xCB: {
            uint8_t m = operand<IMM>();
            uint8_t t = cpu.a & cpu.x;
            cpu.c = t >= m;
            cpu.z = t == m;
            cpu.x = (uint8_t)(t - m);
            cpu.n = cpu.x >> 7;
            break;
        }
        case 0xEB: cpu_sbc(operand<IMM>()); break;
        // ---- NOPs with operands
        case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: operand<IMM>(); break;
        case 0x04: case 0x44: case 0x64: operand<ZP>(); break;
        case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4: operand<ZPX>(); break;
        case 0x0C: operand<ABS>(); break;
        case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC: operand<ABX>(); break;
        case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA: case 0xEA: implied(); break;
        // ---- stores
        case 0x85: store<ZP>(cpu.a); break;
        case 0x95: store<ZPX>(cpu.a); break;
        case 0x8D: store<ABS>(cpu.a); break;
        case 0x9D: store<ABX>(cpu.a); break;
        case 0x99: store<ABY>(cpu.a); break;
        case 0x81: store<IZX>(cpu.a); break;
        case 0x91: store<IZY>(cpu.a); break;
        case 0x86: store<ZP>(cpu.x); break;
        case 0x96: store<ZPY>(cpu.x); break;
        case 0x8E: store<ABS>(cpu.x); break;
        case 0x84: store<ZP>(cpu.y); break;
        case 0x94: store<ZPX>(cpu.y); break;
        case 0x8C: store<ABS>(cpu.y); break;
        case 0x87: store<ZP>(cpu.a & cpu.x); break;
        case 0x97: store<ZPY>(cpu.a & cpu.x); break;
        case 0x8F: store<ABS>(cpu.a & cpu.x); break;
        case 0x83: store<IZX>(cpu.a & cpu.x); break;
        case 0x93: unstable_store<U_SHA>(true); break;
        case 0x9F: unstable_store<U_SHA>(false); break;
        case 0x9B: unstable_store<U_TAS>(false); break;
        case 0x9C: unstable_store<U_SHY>(false); break;
        case 0x9E: unstable_store<U_SHX>(false); break;
        // ---- read-modify-write
    #define RMW_GROUP(base, F)                              \
        case base + 0x06: rmw<ZP, F>(); break;              \
        case base + 0x16: rmw<ZPX, F>(); break;             \
        case base + 0x0E: rmw<ABS, F>(); break;             \
        case base + 0x1E: rmw<ABX, F>(); break;
    #define RMW_UNDOC(base, F)                              \
        case base + 0x07: rmw<ZP, F>(); break;              \
        case base + 0x17: rmw<ZPX, F>(); break;             \
        case base + 0x0F: rmw<ABS, F>(); break;             \
        case base + 0x1F: rmw<ABX, F>(); break;             \
        case base + 0x1B: rmw<ABY, F>(); break;             \
        case base + 0x03: rmw<IZX, F>(); break;             \
        case base + 0x13: rmw<IZY, F>(); break;
        RMW_GROUP(0x00, f_asl)
        RMW_GROUP(0x20, f_rol)
        RMW_GROUP(0x40, f_lsr)
        RMW_GROUP(0x60, f_ror)
        RMW_GROUP(0xC0, f_dec)
        RMW_GROUP(0xE0, f_inc)
        RMW_UNDOC(0x00, f_slo)
        RMW_UNDOC(0x20, f_rla)
        RMW_UNDOC(0x40, f_sre)
        RMW_UNDOC(0x60, f_rra)
        RMW_UNDOC(0xC0, f_dcp)
        RMW_UNDOC(0xE0, f_isc)
    #undef RMW_GROUP
    #undef RMW_UNDOC
        case 0x0A: implied(); cpu.a = f_asl(cpu.a); break;
        case 0x2A: implied(); cpu.a = f_rol(cpu.a); break;
        case 0x4A: implied(); cpu.a = f_lsr(cpu.a); break;
        case 0x6A: implied(); cpu.a = f_ror(cpu.a); break;
        // ---- implied
        case 0x18: implied(); cpu.c = 0; break;
        case 0x38: implied(); cpu.c = 1; break;
        case 0x58: implied(); cpu.i = 0; break;
        case 0x78: implied(); cpu.i = 1; break;
        case 0xB8: implied(); cpu.v = 0; break;
        case 0xD8: implied(); cpu.d = 0; break;
        case 0xF8: implied(); cpu.d = 1; break;
        case 0xAA: implied(); setzn(cpu.x = cpu.a); break;
        case 0x8A: implied(); setzn(cpu.a = cpu.x); break;
        case 0xA8: implied(); setzn(cpu.y = cpu.a); break;
        case 0x98: implied(); setzn(cpu.a = cpu.y); break;
        case 0xBA: implied(); setzn(cpu.x = cpu.s); break;
        case 0x9A: implied(); cpu.s = cpu.x; break;
        case 0xE8: implied(); setzn(++cpu.x); break;
        case 0xCA: implied(); setzn(--cpu.x); break;
        case 0xC8: implied(); setzn(++cpu.y); break;
        case 0x88: implied(); setzn(--cpu.y); break;
        // ---- stack
        case 0x48: op_push(cpu.a); break;
        case 0x08: op_push(cpu_get_p(true)); break;
        case 0x68: op_lda(op_pull()); break;
        case 0x28: cpu_set_p(op_pull()); break;
        // ---- branches
        case 0x10: branch(!cpu.n); break;
        case 0x30: branch(cpu.n); break;
        case 0x50: branch(!cpu.v); break;
        case 0x70: branch(cpu.v); break;
        case 0x90: branch(!cpu.c); break;
        case 0xB0: branch(cpu.c); break;
        case 0xD0: branch(!cpu.z); break;
        case 0xF0: branch(cpu.z); break;
        // ---- jumps and returns
        case 0x4C: {
            uint16_t lo = rd_stream(1);
            uint16_t hi = rd_stream<LAST>(2);
            cpu.pc = (uint16_t)(hi << 8 | lo);
            break;
        }
        case 0x6C: {
            uint16_t plo = rd_stream(1);
            uint16_t phi = rd_stream(2);
            uint16_t ptr = (uint16_t)(phi << 8 | plo);
            uint16_t lo = rd(ptr);
            uint16_t hi = rd<LAST>((ptr & 0xFF00) | ((ptr + 1) & 0xFF));
            cpu.pc = (uint16_t)(hi << 8 | lo);
            break;
        }
        case 0x20: {
            uint16_t lo = rd_stream(1);
            rd(0x100 | cpu.s);
            uint16_t ret = (uint16_t)(cpu.pc + 2);
            wr(0x100 | cpu.s, ret >> 8);
            cpu.s--;
            wr(0x100 | cpu.s, ret & 0xFF);
            cpu.s--;
            uint16_t hi = rd<LAST>(cpu.pc + 2);
            cpu.pc = (uint16_t)(hi << 8 | lo);
            break;
        }
        case 0x60: {
            rd_stream(1);
            rd(0x100 | cpu.s);
            uint16_t lo = rd(0x100 | (uint8_t)(cpu.s + 1));
            uint16_t hi = rd(0x100 | (uint8_t)(cpu.s + 2));
            uint16_t a = (uint16_t)(hi << 8 | lo);
            rd<LAST>(a);
            cpu.s += 2;
            cpu.pc = (uint16_t)(a + 1);
            if (mach_extras.jump_callback) {
                clock_kept();
                mach_extras.jump_callback();
                begin_kept();
            }
            break;
        }
        case 0x40: {
            rd_stream(1);
            rd(0x100 | cpu.s);
            cpu_set_p(rd(0x100 | (uint8_t)(cpu.s + 1)));
            uint16_t lo = rd(0x100 | (uint8_t)(cpu.s + 2));
            uint16_t hi = rd<LAST>(0x100 | (uint8_t)(cpu.s + 3));
            cpu.s += 3;
            cpu.pc = (uint16_t)(hi << 8 | lo);
            break;
        }
        case 0x00: interrupt(true); break;
        // ---- JAM
        case 0x02: case 0x12: case 0x22: case 0x32: case 0x42: case 0x52:
        case 0x62: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2:
            jam();
            break;
        }
    }
    static __attribute__((noinline)) void step_apart() { step(); }
};

}  // namespace

// [SECTION] Entry points: step, interrupt, power and reset

// The interpreter for the trace as it stands.
static inline bool trace_folds() { return __builtin_expect(trace_on, 0) && cyc_trace_plain(); }

void cpu_step() {
    if (__builtin_expect(trace_on, 0)) {
        if (cyc_trace_plain()) Interp<true, true>::step_apart();
        else Interp<false>::step_apart();
        return;
    }
    Interp<false, true>::step();
}

void cpu_kept_open() {
    kept.status_span = 0;
    kept_begin();
}
void cpu_step_kept_traced() {
    if (__builtin_expect(trace_on, 1) && cyc_trace_plain()) {
        Interp<true, true>::step_ops();
        return;
    }
    cpu_step_kept();
}
void cpu_step_kept() {
    if (__builtin_expect(trace_on, 0)) {
        if (cyc_trace_plain()) {
            cpu_step_kept_traced();
        } else {
            kept_clock();
            Interp<false>::step_apart();
            kept_begin();
        }
        return;
    }
    Interp<false, true>::step_ops();
}
void cpu_kept_close() { kept_clock(); }

// Flattened: the addressing modes and operations, which the step alone
// leaves as calls, inline into the loop (the full cycles stay apart).
__attribute__((flatten)) uint16_t cpu_steps_kept(const uint8_t* stop, uint16_t back) {
    if (__builtin_expect(trace_on, 0)) {
        const uint16_t from = cpu.pc;
        cpu_step_kept();
        return from;
    }
    for (;;) {
        const uint16_t from = cpu.pc;
        Interp<false, true>::step_ops();
        if ((uint16_t)(from - cpu.pc) <= back) return from;
        if (busctl.frame_done | *stop | cpu.jammed | trace_on) return from;
        if (cpu.pc < 0x8000 || (cart.slots[(cpu.pc >> 12) & 7] & (CART_SLOT_WRAM | CART_SLOT_OPEN))) return from;
    }
}

void cpu_interrupt(bool brk) {
    if (trace_folds()) Interp<true>::interrupt(brk);
    else Interp<false>::interrupt(brk);
}

void cpu_jam() { Interp<false>::jam(); }
void cpu_jam_cycle() { Interp<false>::jam_cycle(); }

void cpu_power_up() {
    memset(&cpu, 0, sizeof cpu);
    cpu.reset_sequence = 1;
    cpu.reset_request = 1;
}

void cpu_reset() {
    cpu.reset_request = 0;
    bus_cycle_begin(0x0000, BUS_INTERNAL);
    bus_cycle_end(false);
    cpu_interrupt(false);
}
