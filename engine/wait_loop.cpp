// Waiting-loop credit: the loop's shape (cached for the last loop met), one
// stepped iteration that must leave the CPU as it found it, then the whole
// iterations the cycle credit covers, counted at once (and folded into the
// trace hash when it is on); the back-off of loops that did not qualify.
#include "engine/wait_loop.h"
#include "engine/wait_loop_offers.h"
#include "engine/wait_loop_trace.h"
#include "machine/boards/mmc1_window.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include <cstring>

uint8_t wait_credit_enabled = 1;
uint64_t wait_credit_cycles;
uint8_t wait_loop_backoff[0x8000];
WaitLoopObserver wait_loop_observer;

namespace {

// Offers a jump back declines after its loop was refused for the shape. A probe
// that found the loop changing something sets no back-off: the same loop
// entered with other flags, or met by an NMI, qualifies at the next offer.
constexpr uint8_t BACKOFF_SHAPE = 255;
uint32_t backoff_serial;  // the program the table belongs to

void backoff_reset_on_load() {
    if (backoff_serial == cart_load_serial) return;
    memset(wait_loop_backoff, 0, sizeof wait_loop_backoff);
    backoff_serial = cart_load_serial;
}

// Reports the offer to a survey; returns `result`.
bool offered(uint16_t head, uint16_t end, WaitOffer outcome, uint32_t cycles, bool result) {
    if (wait_loop_observer) wait_loop_observer(head, end, outcome, cycles);
    return result;
}

// PRG ROM a credited cycle reads (bus_credit_read_byte), not work RAM.
inline bool credited_rom(uint16_t address) {
    return (uint16_t)(address - 0x8000) < bus_credit_prg_span &&
           !(cart.slots[(address >> 12) & 7] & (CART_SLOT_WRAM | CART_SLOT_OPEN));
}
inline uint8_t rom_byte(uint16_t address) {
    return cart.prg_rom[cart.slots[(address >> 12) & 7] + (address & 0xFFFu)];
}
// The work RAM window of a board whose answer there may be plain while the
// credit holds (bus_credit_low_reads_alike decides each time).
inline bool low_window(uint16_t address) {
    return (uint16_t)(address - 0x6000) < 0x2000 && cart_low_reads_plain && (cart_watch_rule & CART_WATCH_BY_CHR);
}
// A byte a loop of the shape reads: internal RAM, the work RAM window (open
// bus there: the operand's high byte) or credited ROM.
uint8_t loop_byte(uint16_t address) {
    if (address < 0x2000) return hw.ram[address & 0x7FF];
    if (address >= 0x8000) return rom_byte(address);
    uint8_t v = (uint8_t)(address >> 8);
    cart_wram_read(address, &v);
    return v;
}

// The shape of the last loop asked about, under the mapping it was read in:
// the loop's code and the cycles after its branches lie in the windows of
// its head and of end + 2, and ROM operands must lie there too.
struct ShapeCache {
    uint16_t head = 0, end = 0, prg_span = 0;
    uint32_t slot_head = 0, slot_end = 0, serial = 0;
    int insns = -1;  // -1: nothing cached
    bool reads_low = false;  // an operand lies in the work RAM window
};
ShapeCache cache;

int loop_shape(uint16_t head, uint16_t end) {
    const unsigned w_head = (head >> 12) & 7, w_end = ((end + 2) >> 12) & 7;
    const uint32_t slot_head = cart.slots[w_head], slot_end = cart.slots[w_end];
    if (cache.insns >= 0 && cache.head == head && cache.end == end && cache.slot_head == slot_head &&
        cache.slot_end == slot_end && cache.serial == cart_load_serial && cache.prg_span == bus_credit_prg_span)
        return cache.insns;
    auto in_windows = [&](uint16_t a) {
        const unsigned w = (a >> 12) & 7;
        return a >= 0x8000 && (w == w_head || w == w_end) && credited_rom(a);
    };
    bool reads_low = false;
    const int insns = wait_loop_scan(head, end, rom_byte, in_windows, [&](uint16_t a) {
        reads_low |= low_window(a);
        return a < 0x2000 || in_windows(a) || low_window(a);
    });
    cache = {head, end, bus_credit_prg_span, slot_head, slot_end, cart_load_serial, insns, reads_low};
    return insns;
}

// The loop reads the window while its answer there may follow the PPU.
inline bool window_refused() { return cache.reads_low && !bus_credit_low_reads_alike(); }

// Everything an iteration may change but a waiting loop must not.
bool same_cpu(const CpuRegs& a, const CpuRegs& b) {
    return a.pc == b.pc && a.a == b.a && a.x == b.x && a.y == b.y && a.s == b.s && a.c == b.c && a.z == b.z &&
           a.i == b.i && a.d == b.d && a.v == b.v && a.n == b.n && a.nmi_line == b.nmi_line && !b.nmi_edge &&
           !b.nmi_pending && !b.irq_pending && !b.reset_sequence && !b.jammed && !b.reset_request;
}

}  // namespace

bool cyc_wait_loop_credit(uint16_t end) {
    const uint16_t head = cpu.pc;
    if (wait_loop_refused() || wait_loop_backing_off(end)) return true;
    backoff_reset_on_load();
    if (head < 0x8000 || !credited_rom(head)) return offered(head, end, WAIT_OFFER_NOT_ROM, 0, true);
    const int insns = loop_shape(head, end);
    if (!insns) {
        wait_loop_backoff[end & 0x7FFF] = BACKOFF_SHAPE;
        return offered(head, end, WAIT_OFFER_SHAPE, 0, true);
    }
    if (window_refused()) return offered(head, end, WAIT_OFFER_BOARD, 0, true);
    // The probe takes one iteration, and at least one more must fit.
    if (bus_credit_cycles_left() < 2 * WAIT_INSN_CYCLES * (uint32_t)insns)
        return offered(head, end, WAIT_OFFER_SHORT, 0, true);
    const CpuRegs before = cpu;
    const uint64_t t0 = hw.cycles;
    const bool traced = trace_on;  // and plain (wait_loop_refused)
    WaitTraceStart at[WAIT_LOOP_INSNS + 1];
    int stepped = 0;
    while (stepped < insns) {
        if (traced) at[stepped] = wait_trace_start();
        cpu_step();
        stepped++;
        if (busctl.frame_done || cpu.pc == head || (uint16_t)(cpu.pc - head) > (uint16_t)(end - head)) break;
    }
    if (traced) at[stepped] = wait_trace_start();
    if (cpu.pc != head) return offered(head, end, WAIT_OFFER_LEFT, 0, false);
    if (busctl.frame_done) return offered(head, end, WAIT_OFFER_LEFT, 0, true);
    if (!bus_credit_live()) return offered(head, end, WAIT_OFFER_SHORT, 0, true);
    if (window_refused()) return offered(head, end, WAIT_OFFER_BOARD, 0, true);  // the probe met a new stretch
    if (!same_cpu(before, cpu)) return offered(head, end, WAIT_OFFER_CHANGED, 0, true);
    const WaitTraceTape* tape = traced ? wait_trace_tape(at, stepped, loop_byte) : nullptr;
    if (traced && !tape) return offered(head, end, WAIT_OFFER_UNTRACED, 0, true);
    const uint32_t period = (uint32_t)(hw.cycles - t0);
    const uint32_t skipped = bus_credit_cycles_left() / period * period;
    if (traced) wait_trace_replay(*tape, skipped / period, skipped);
    bus_credit_clock(skipped);
    wait_credit_cycles += skipped;
    return offered(head, end, WAIT_OFFER_CREDITED, skipped, true);
}
