// Helpers of generated slice functions: short inline names for the cycle
// operations, the flag arithmetic and the entry checks of an instruction.
#pragma once
#include "engine/rt.h"
#include "engine/wait_loop.h"

bool cart_native_bank_ok();

// Instruction entry: stop at a finished frame, then the opcode fetch (an
// interrupt latched by the previous instruction runs instead of it).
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

// Each slice keeps g_cr, the credited cycles left: set from the live credit
// by a check that passes, counted down by each credited cycle (as the credit
// itself is), and cleared by every cycle that may be full, so that the next
// access checks the credit afresh. Between two checks only credited cycles
// run, so the copy never outlasts the credit.
//
// g_pend holds the clock of the credited cycles run since the last look
// (bus_credit_clock): counted in before a check of the credit, a cycle that
// may be full, a call out of the slice and every return; the trace counter
// of those cycles at the same points (nothing between two checks changes
// trace_on).
struct GPending {
    uint32_t n = 0;
    CycRtTrace trace;
    G_INLINE_MEMBER void settle() {
        if (n) {
            bus_credit_clock(n);
            if (trace_on) trace.settle(n);
            n = 0;
        }
    }
    G_INLINE_MEMBER ~GPending() { settle(); }
};
#define G_SLICE_STATE   \
    uint32_t g_cr = 0;  \
    GPending g_pend;
#define G_SETTLE g_pend.settle();

// The jump back of a possible waiting loop (engine/wait_loop.h), with the
// pending clock counted in: the runtime may step one iteration and count in
// whole ones. The slice goes on at the head, or returns when PC left it.
#define G_WAIT(H, E)                              \
    {                                             \
        G_SETTLE                                  \
        if (!wait_loop_refused()) {               \
            g_cr = 0;                             \
            cpu.pc = (H);                         \
            if (!cyc_wait_loop_credit(E)) return; \
        }                                         \
    }

// Takes one credited cycle from cr, or from a fresh check of the credit.
G_INLINE bool g_credit(uint32_t& cr, GPending& pend) {
    if (cr) {
        cr--;
        pend.n++;
        return true;
    }
    pend.settle();
    if (!bus_credit_live() || cyc_rt_trace_refused()) return false;
    const uint32_t left = bus_credit_cycles_left();
    cr = left ? left - 1 : 0;
    pend.n = 1;
    return true;
}
G_INLINE bool g_fetch_(uint16_t a, uint8_t o, uint32_t& cr, GPending& pend) {
    return g_credit(cr, pend) ? cyc_rt_credit_fetch<false>(a, o, &pend.trace) : cyc_rt_opcode_fetch(a, o);
}
G_INLINE uint8_t g_op_(uint16_t a, uint8_t b, uint32_t f, uint32_t& cr, GPending& pend) {
    return g_credit(cr, pend) ? cyc_rt_credit_operand<false>(a, b, f, &pend.trace) : cyc_rt_read_operand(a, b, f);
}
// Any address: the runtime decides, so the next access checks afresh.
G_INLINE uint8_t g_rd_(uint16_t a, uint8_t f, uint32_t& cr, GPending& pend) {
    pend.settle();
    cr = 0;
    return cyc_rt_read(a, f);
}
G_INLINE void g_wr_(uint16_t a, uint8_t v, uint8_t f, uint32_t& cr, GPending& pend) {
    pend.settle();
    cr = 0;
    cyc_rt_write(a, v, f);
}
// The last read of RTS, at the return address: on credit inline where the
// credit covers the address (the return lands in RAM or mapped PRG), else
// the runtime decides as for g_rd.
G_INLINE uint8_t g_rr_(uint16_t a, uint8_t f, uint32_t& cr, GPending& pend) {
    if (bus_credit_read_at(a) && g_credit(cr, pend)) return cyc_rt_credit_read<false>(a, f, &pend.trace);
    pend.settle();
    cr = 0;
    return cyc_rt_read(a, f);
}
// A credited cycle of the stretch run out of line without its trace fold,
// after the pending clock was counted in: it folds and counts here.
G_INLINE void g_fold_out(uint16_t a, uint8_t v, bool write, uint8_t f, CycRtTrace& t) {
    if (trace_on) {
        t.whole(a, v, write, (f & CPU_LAST) != 0);
        t.settle(1);
    }
}
// A controller port read or strobe write at an address the translation
// knows: on the slice's own credit (cr left after the pending clock is
// counted in) the credited port cycle, one call into the ports; else the
// runtime decides.
G_INLINE uint8_t g_rp_(uint16_t a, uint8_t f, uint32_t& cr, GPending& pend) {
    pend.settle();
    if (cr && bus_credit_pad_port(a)) {
        cr--;
        const uint8_t v = cyc_rt_credit_port_read_untraced(a, f);
        g_fold_out(a, v, false, f, pend.trace);
        return v;
    }
    cr = 0;
    return cyc_rt_read(a, f);
}
G_INLINE void g_wp_(uint16_t a, uint8_t v, uint8_t f, uint32_t& cr, GPending& pend) {
    pend.settle();
    if (cr && bus_credit_pad_strobe(a)) {
        cr--;
        cyc_rt_credit_strobe_untraced(a, v, f);
        g_fold_out(a, v, true, f, pend.trace);
        return;
    }
    cr = 0;
    cyc_rt_write(a, v, f);
}
// Accesses the translation knows fall in internal RAM (zero page, stack, $0000-$1FFF).
G_INLINE uint8_t g_rz_(uint16_t a, uint8_t f, uint32_t& cr, GPending& pend) {
    return g_credit(cr, pend) ? cyc_rt_credit_read<false>(a, f, &pend.trace) : cyc_rt_read_ram(a, f);
}
// A watched byte takes the full cycle (its hook runs).
G_INLINE void g_wz_(uint16_t a, uint8_t v, uint8_t f, uint32_t& cr, GPending& pend) {
    if (a < 0x2000 && !view_watch[a & 0x7FF] && g_credit(cr, pend)) {
        cyc_rt_credit_write<false>(a, v, f, &pend.trace);
    } else {
        pend.settle();
        cr = 0;
        cyc_rt_write_ram(a, v, f);
    }
}
// Operand value of a read instruction at a RAM address (hook when installed;
// it may run anything, so the next access checks afresh).
G_INLINE uint8_t g_rh_(uint16_t pc, uint16_t a, uint8_t v, uint32_t& cr, GPending& pend) {
    if (a < 0x2000 && mach_extras.ram_read_hook) {
        pend.settle();
        cr = 0;
        return mach_extras.ram_read_hook(pc, a & 0x7FF, v);
    }
    return v;
}
#define g_fetch(a, o) g_fetch_(a, o, g_cr, g_pend)
#define g_op(a, b, f) g_op_(a, b, f, g_cr, g_pend)
#define g_rd(a, f) g_rd_(a, f, g_cr, g_pend)
#define g_rr(a, f) g_rr_(a, f, g_cr, g_pend)
#define g_rp(a, f) g_rp_(a, f, g_cr, g_pend)
#define g_wr(a, v, f) g_wr_(a, v, f, g_cr, g_pend)
#define g_wp(a, v, f) g_wp_(a, v, f, g_cr, g_pend)
#define g_rz(a, f) g_rz_(a, f, g_cr, g_pend)
#define g_wz(a, v, f) g_wz_(a, v, f, g_cr, g_pend)
#define g_rh(pc, a, v) g_rh_(pc, a, v, g_cr, g_pend)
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
