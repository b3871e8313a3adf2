// Helpers of generated slice functions: short inline names for the cycle
// operations, the flag arithmetic and the entry checks of an instruction.
#pragma once
#include "engine/rt.h"
#include "engine/wait_loop.h"

bool cart_native_bank_ok();

// Instruction entry: stop at a finished frame, then the opcode fetch (an
// interrupt latched by the previous instruction runs instead of it).
// G_FETCH looks at the frame itself, and only while the slice holds no
// credit: only a full cycle ends a frame, and no credit is taken once it
// ended (g_credit), so with credit left the frame runs on. G_DONE looks
// first, for an instruction that may leave before its fetch.
#define G_DONE(A)                   \
    if (busctl.frame_done) {        \
        cpu.pc = (A);               \
        return;                     \
    }
#define G_HOOK(A)                       \
    if (cyc_rt_hook_check(A) & 0xFF) {  \
        cpu.pc = (A);                   \
        return;                         \
    }
#define G_FETCH(A, O)                   \
    if (!g_pend.cr) {                   \
        G_DONE(A)                       \
    }                                   \
    if (g_fetch(A, O)) {                \
        cpu.pc = (A);                   \
        G_SETTLE                        \
        cpu_interrupt(false);           \
        return;                         \
    }
// An instruction running into the next window needs page + 1 mapped there.
#define G_EDGE(A, P)                                          \
    if (bus_prg_page((uint16_t)((A) + 0x1000)) != (P) + 1) {  \
        cpu.pc = (A);                                         \
        return;                                               \
    }
// After a write that may have switched banks: leave when this window no
// longer shows the translated page.
#define G_MAPPED(BASE, P, NEXT)                                        \
    if (bus_prg_page(BASE) != (P) || !cart_native_bank_ok()) {         \
        cpu.pc = (NEXT);                                               \
        return;                                                        \
    }

// Cycles of known bytes and of internal RAM run inline on credit, else
// through the runtime's full cycle.
// Optimised builds inline the credited cycle at every access; unoptimised
// ones (test images) keep calls, which compile faster.
#ifdef __OPTIMIZE__
#define G_INLINE static inline __attribute__((always_inline))
#define G_INLINE_MEMBER inline __attribute__((always_inline))
#else
#define G_INLINE static inline
#define G_INLINE_MEMBER inline
#endif

// Each slice keeps g_pend: the credited cycles left (cr), set from the live
// credit by a check that passes, counted down by each credited cycle (as
// the credit itself is), and cleared by every cycle that may be full, so
// that the next access checks the credit afresh. Between two checks only
// credited cycles run, so the copy never outlasts the credit.
//
// It also holds what the credited cycles run since the last look leave
// behind: their clock (bus_credit_clock: base - cr cycles), their trace
// hash and counter, and the bus state of the last of them (address, kind,
// data bus, driven). All of it is stored at once (settle) before a check of
// the credit, a cycle that may be full, a call out of the slice and every
// return: nothing a credited cycle runs looks at it in between (nor
// changes trace_on or trace_hash). The trace is taken afresh (trace.start)
// by each check that passes.
struct GPending {
    uint32_t cr = 0;     // credited cycles left
    uint32_t base = 0;   // cr as the last settle left it, plus the cycles granted since
    bool dirty = false;  // base > cr: the bus state below is not stored yet
    uint8_t kind = 0;    // BUS_READ, BUS_WRITE or BUS_OPCODE
    int8_t driven = -1;  // data_driven to store; -1: as it is (writes leave it)
    uint8_t data = 0;    // data and internal bus
    uint16_t addr = 0;
    CycRtTrace trace;
    // One more credited cycle (cr counted down already), with the bus state it leaves.
    G_INLINE_MEMBER void cycle(uint16_t a, uint8_t k, int8_t drv, uint8_t v) {
        dirty = true;
        addr = a;
        kind = k;
        if (drv >= 0) driven = drv;
        data = v;
    }
    // Credited cycles run and not yet clocked.
    G_INLINE_MEMBER uint32_t pending() const { return base - cr; }
    G_INLINE_MEMBER void settle() {
        if (dirty) {
            hw.cpu_addr = addr;
            hw.cpu_reading = kind & 1;
            busctl.opcode_fetch = kind == BUS_OPCODE;
            if (driven >= 0) hw.data_driven = (uint8_t)driven;
            hw.data_bus = hw.internal_bus = data;
            bus_credit_clock(pending());
            if (trace_on) trace.settle(pending());
            base = cr;
            dirty = false;
            driven = -1;
        }
    }
    // Settles and leaves the credit: the next access checks it afresh.
    G_INLINE_MEMBER void drop() {
        settle();
        cr = base = 0;
    }
    // The data bus as the cycles so far leave it.
    G_INLINE_MEMBER uint8_t data_bus() const { return dirty ? data : hw.data_bus; }
    G_INLINE_MEMBER ~GPending() { settle(); }
};
#define G_SLICE_STATE GPending g_pend;
#define G_SETTLE g_pend.settle();

// The jump back of a possible waiting loop (engine/wait_loop.h), with the
// pending clock counted in: the runtime may step one iteration and count in
// whole ones. The slice goes on at the head, or returns when PC left it.
#define G_WAIT(H, E)                              \
    {                                             \
        G_SETTLE                                  \
        if (!wait_loop_refused()) {               \
            g_pend.drop();                        \
            cpu.pc = (H);                         \
            if (!cyc_wait_loop_credit(E)) return; \
        }                                         \
    }

// A stretch starts only where no interrupt can be latched in it: none is
// pending, no NMI edge waits, and the IRQ line is low or masked (only full
// cycles move the line and the edge, and an instruction that may clear I
// ends the stretch: G_UNMASKED). Its polls then change nothing (a poll
// only latches), and no opcode fetch finds an interrupt to run.
G_INLINE bool g_quiet() {
    if (cpu.nmi_edge | cpu.nmi_pending | cpu.irq_pending | cpu.reset_sequence) return false;
    return !hw.irq_line || cpu.i;
}
#define G_UNMASKED         \
    if (!cpu.i) g_pend.drop();

// Takes one credited cycle from cr, or from a fresh check of the credit.
// The caller then runs the cycle (pend.cycle).
G_INLINE bool g_credit(GPending& pend) {
    if (__builtin_expect(pend.cr != 0, 1)) {
        pend.cr--;
        return true;
    }
    pend.settle();
    if (!bus_credit_live() || cyc_rt_trace_refused() || busctl.frame_done || !g_quiet()) return false;
    const uint32_t left = bus_credit_cycles_left();
    pend.cr = left ? left - 1 : 0;
    pend.base = pend.cr + 1;
    pend.trace.start();
    return true;
}

// Credited cycles inside a stretch: the access and the trace fold; the
// clock and the bus state are left to pend, and the polls change nothing
// (g_quiet).
G_INLINE bool g_cfetch(uint16_t pc, uint8_t opcode, const uint64_t* line, GPending& pend) {
    pend.cycle(pc, BUS_OPCODE, 1, opcode);
    if (trace_on) pend.trace.fetch(line, pc, opcode);
    return false;
}
G_INLINE uint8_t g_cread(uint16_t a, uint8_t v, uint32_t f, int8_t drv, GPending& pend) {
    pend.cycle(a, BUS_READ, drv, v);
    if (trace_on) pend.trace.whole(a, v, false, (f & CPU_LAST) != 0);
    return v;
}
G_INLINE void g_cwrite(uint16_t a, uint8_t v, uint32_t f, GPending& pend) {
    pend.cycle(a, BUS_WRITE, -1, v);
    if (trace_on) pend.trace.whole(a, v, true, (f & CPU_LAST) != 0);
}
// The byte a credited read of a reads (internal RAM, or the PRG the credit covers).
G_INLINE uint8_t g_cbyte(uint16_t a) {
    if (a < 0x2000) return hw.ram[a & 0x7FF];
    const uint32_t slot = cart.slots[(a >> 12) & 7];
    return slot & CART_SLOT_WRAM ? cart.wram[(slot | (a & 0xFFFu)) & 0x1FFFFu] : cart.prg_rom[slot + (a & 0xFFFu)];
}

G_INLINE bool g_fetch_(uint16_t a, uint8_t o, const uint64_t* line, GPending& pend) {
    return g_credit(pend) ? g_cfetch(a, o, line, pend) : cyc_rt_opcode_fetch(a, o);
}
G_INLINE uint8_t g_op_(uint16_t a, uint8_t b, uint32_t f, GPending& pend) {
    return g_credit(pend) ? g_cread(a, b, f, 1, pend) : cyc_rt_read_operand(a, b, f);
}
// Any address: the runtime decides, so the next access checks afresh.
G_INLINE uint8_t g_rd_(uint16_t a, uint8_t f, GPending& pend) {
    pend.drop();
    return cyc_rt_read(a, f);
}
G_INLINE void g_wr_(uint16_t a, uint8_t v, uint8_t f, GPending& pend) {
    pend.drop();
    cyc_rt_write(a, v, f);
}
// The last read of RTS, at the return address: on credit inline where the
// credit covers the address (the return lands in RAM or mapped PRG), else
// the runtime decides as for g_rd.
G_INLINE uint8_t g_rr_(uint16_t a, uint8_t f, GPending& pend) {
    if (bus_credit_read_at(a) && g_credit(pend)) return g_cread(a, g_cbyte(a), f, 1, pend);
    pend.drop();
    return cyc_rt_read(a, f);
}
// A controller port read or strobe write at an address the translation
// knows: on the slice's own credit a credited cycle of the stretch, the
// ports run up to the APU batch's steps before it (those of the pending
// cycles counted); else the runtime decides. The port read leaves the
// upper bits open bus and the data bus undriven.
G_INLINE uint32_t g_apu_owed(const GPending& pend) { return apu_lazy_len - apu_lazy_left + pend.pending(); }
G_INLINE uint8_t g_rp_(uint16_t a, uint8_t f, GPending& pend) {
    if (pend.cr && bus_credit_pad_port(a)) {
        const uint8_t bit = apu_pad_read_at(a & 1, g_apu_owed(pend));
        pend.cr--;
        return g_cread(a, (uint8_t)((pend.data_bus() & 0xE0) | bit), f, 0, pend);
    }
    pend.drop();
    return cyc_rt_read(a, f);
}
G_INLINE void g_wp_(uint16_t a, uint8_t v, uint8_t f, GPending& pend) {
    if (pend.cr && bus_credit_pad_strobe(a)) {
        apu_pads_strobe_at(v, g_apu_owed(pend));
        pend.cr--;
        return g_cwrite(a, v, f, pend);
    }
    pend.drop();
    cyc_rt_write(a, v, f);
}
// Accesses the translation knows fall in internal RAM (zero page, stack, $0000-$1FFF).
G_INLINE uint8_t g_rz_(uint16_t a, uint8_t f, GPending& pend) {
    return g_credit(pend) ? g_cread(a, hw.ram[a & 0x7FF], f, 1, pend) : cyc_rt_read_ram(a, f);
}
// A watched byte takes the full cycle (its hook runs).
G_INLINE void g_wz_(uint16_t a, uint8_t v, uint8_t f, GPending& pend) {
    if (a < 0x2000 && !view_watch[a & 0x7FF] && g_credit(pend)) {
        hw.ram[a & 0x7FF] = v;
        g_cwrite(a, v, f, pend);
    } else {
        pend.drop();
        cyc_rt_write_ram(a, v, f);
    }
}
// Operand value of a read instruction at a RAM address (hook when installed;
// it may run anything, so the next access checks afresh).
G_INLINE uint8_t g_rh_(uint16_t pc, uint16_t a, uint8_t v, GPending& pend) {
    if (a < 0x2000 && mach_extras.ram_read_hook) {
        pend.drop();
        return mach_extras.ram_read_hook(pc, a & 0x7FF, v);
    }
    return v;
}
#define g_fetch(a, o) g_fetch_(a, o, &cyc_rt_fold_lines<a>, g_pend)
#define g_op(a, b, f) g_op_(a, b, f, g_pend)
#define g_rd(a, f) g_rd_(a, f, g_pend)
#define g_rr(a, f) g_rr_(a, f, g_pend)
#define g_rp(a, f) g_rp_(a, f, g_pend)
#define g_wr(a, v, f) g_wr_(a, v, f, g_pend)
#define g_wp(a, v, f) g_wp_(a, v, f, g_pend)
#define g_rz(a, f) g_rz_(a, f, g_pend)
#define g_wz(a, v, f) g_wz_(a, v, f, g_pend)
#define g_rh(pc, a, v) g_rh_(pc, a, v, g_pend)
static inline void g_nz(uint8_t v) {
    cpu.z = v == 0;
    cpu.n = v >> 7;
}
static inline void g_adc(uint8_t m) {
    unsigned r = cpu.a + m + cpu.c;
    cpu.c = r > 255;
    cpu.v = ((~(cpu.a ^ m) & (cpu.a ^ r)) >> 7) & 1;
    cpu.a = (uint8_t)r;
    g_nz(cpu.a);
}
static inline void g_sbc(uint8_t m) {
    int r = (int)cpu.a - m - (1 - cpu.c);
    cpu.c = r >= 0;
    cpu.v = (((cpu.a ^ m) & (cpu.a ^ r)) >> 7) & 1;
    cpu.a = (uint8_t)r;
    g_nz(cpu.a);
}
static inline void g_cmp(uint8_t r, uint8_t m) {
    cpu.c = r >= m;
    cpu.z = r == m;
    cpu.n = (uint8_t)(r - m) >> 7;
}
static inline void g_bit(uint8_t m) {
    cpu.z = (cpu.a & m) == 0;
    cpu.v = (m >> 6) & 1;
    cpu.n = m >> 7;
}
static inline uint8_t g_asl(uint8_t v) {
    cpu.c = v >> 7;
    v = (uint8_t)(v << 1);
    g_nz(v);
    return v;
}
static inline uint8_t g_lsr(uint8_t v) {
    cpu.c = v & 1;
    v >>= 1;
    g_nz(v);
    return v;
}
static inline uint8_t g_rol(uint8_t v) {
    uint8_t c = v >> 7;
    v = (uint8_t)(v << 1 | cpu.c);
    cpu.c = c;
    g_nz(v);
    return v;
}
static inline uint8_t g_ror(uint8_t v) {
    uint8_t c = v & 1;
    v = (uint8_t)(v >> 1 | cpu.c << 7);
    cpu.c = c;
    g_nz(v);
    return v;
}
static inline uint8_t g_inc(uint8_t v) {
    v++;
    g_nz(v);
    return v;
}
static inline uint8_t g_dec(uint8_t v) {
    v--;
    g_nz(v);
    return v;
}
static inline uint8_t g_p(uint8_t b) {
    return (uint8_t)(cpu.n << 7 | cpu.v << 6 | 0x20 | b << 4 | cpu.d << 3 | cpu.i << 2 | cpu.z << 1 | cpu.c);
}
static inline void g_setp(uint8_t p) {
    cpu.c = p & 1;
    cpu.z = (p >> 1) & 1;
    cpu.i = (p >> 2) & 1;
    cpu.d = (p >> 3) & 1;
    cpu.v = (p >> 6) & 1;
    cpu.n = p >> 7;
}
