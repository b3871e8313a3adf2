// Hand translation of the SLICE0/SLICE1 code of tests/asm/engine_slice.s in
// the form the native-code generator emits: one function per 1 KB slice of
// PRG page 0 seen through the window $C000, a switch on the PC with one case
// per instruction start, known instruction bytes read natively.
#include <array>
#include <initializer_list>
#include "engine/rt.h"

namespace {

// N is bit 7 of the result, so 0x80 gives n = 1 and z = 0, while 0x00 gives n = 0 and z = 1.
inline void set_zn(uint8_t v) {
    cpu.z = v == 0;
    cpu.n = v >> 7;
}

// Opens an instruction. Inside a slice cpu.pc goes stale, so both exits store A first and the same
// case runs on the next entry. The frame_done test comes before the fetch, so stopping there costs
// no bus access. A nonzero fetch result means an interrupt takes the instruction's place.
#define INSN(A, O)                                 \
    if (busctl.frame_done) {                       \
        cpu.pc = A;                                \
        return;                                    \
    }                                              \
    if (cyc_rt_opcode_fetch(A, O)) {               \
        cpu.pc = A;                                \
        cpu_interrupt(false);                      \
        return;                                    \
    }

// Entered with cpu.pc on an instruction start; a pc without a case returns with nothing done.
// Straight-line code falls through the cases, and pc is written only on the way out.
void slice_c000_0() {
    uint8_t v;
    uint16_t addr;
    switch (cpu.pc) {
    case 0xC3E0:
    L_C3E0:
        INSN(0xC3E0, 0xA9)  // lda #0
        cpu.a = cyc_rt_read_operand(0xC3E1, 0x00, 5);
        set_zn(cpu.a);
        [[fallthrough]];
    case 0xC3E2:
        INSN(0xC3E2, 0x85)  // sta $10
        cyc_rt_read_operand(0xC3E3, 0x10, 0);
        cpu_write(0x0010, cpu.a, 5);
        [[fallthrough]];
    case 0xC3E4:
    L_C3E4:
        INSN(0xC3E4, 0xE6)  // inc $10
        cyc_rt_read_operand(0xC3E5, 0x10, 0);
        v = cpu_read(0x0010, 0);
        // The 6502 writes the old value back before the incremented one, so inc makes two writes,
        // each with its own bus cycle.
        cpu_write(0x0010, v, 0);
        v++;
        cpu_write(0x0010, v, 5);
        set_zn(v);
        [[fallthrough]];
    case 0xC3E6:
        INSN(0xC3E6, 0xA6)  // ldx $10
        cyc_rt_read_operand(0xC3E7, 0x10, 0);
        // The register takes what the hook returns, not the raw RAM byte.
        v = cpu_ram_read_hook(0xC3E6, 0x0010, cpu_read(0x0010, 5));
        cpu.x = v;
        set_zn(v);
        [[fallthrough]];
    case 0xC3E8:
        INSN(0xC3E8, 0xBD)  // lda $C1F0,x
        cyc_rt_read_operand(0xC3E9, 0xF0, 0);
        cyc_rt_read_operand(0xC3EA, 0xC1, 0);
        addr = (uint16_t)(0xC1F0 + cpu.x);
        // Only a page crossing costs the extra read, made before the carry reaches the high byte:
        // x = 0x0F gives $C1FF and no extra read, x = 0x10 gives $C200 after a read of $C100.
        if ((addr & 0xFF00) != 0xC100) cpu_read((uint16_t)(0xC100 | (addr & 0xFF)), 0);
        v = cpu_read(addr, 5);
        cpu.a = v;
        set_zn(v);
        [[fallthrough]];
    case 0xC3EB:
        INSN(0xC3EB, 0x9D)  // sta $0300,x
        cyc_rt_read_operand(0xC3EC, 0x00, 0);
        cyc_rt_read_operand(0xC3ED, 0x03, 0);
        addr = (uint16_t)(0x0300 + cpu.x);
        // Unlike the indexed load, an indexed store makes this extra read whether or not the page
        // is crossed.
        cpu_read((uint16_t)(0x0300 | (addr & 0xFF)), 0);
        cpu_write(addr, cpu.a, 5);
        [[fallthrough]];
    case 0xC3EE:
        INSN(0xC3EE, 0xE0)  // cpx #$40
        v = cyc_rt_read_operand(0xC3EF, 0x40, 5);
        // Carry means no borrow: x = 0x40 gives c = 1 and z = 1, x = 0x3F gives c = 0 and a
        // difference of 0xFF, so n = 1.
        cpu.c = cpu.x >= v;
        set_zn((uint8_t)(cpu.x - v));
        [[fallthrough]];
    case 0xC3F0:
        INSN(0xC3F0, 0xD0)  // bne $C3E4
        if (!cpu.z) {
            // The offset 0xF2 is -14, and $C3F2 - 14 = $C3E4. The second read fetches the byte
            // after the branch and drops it.
            cyc_rt_read_operand(0xC3F1, 0xF2, 1);
            cyc_rt_read_operand(0xC3F2, 0x20, 4);
            goto L_C3E4;
        }
        cyc_rt_read_operand(0xC3F1, 0xF2, 5);
        [[fallthrough]];
    case 0xC3F2:
        INSN(0xC3F2, 0x20)  // jsr $C400
        cyc_rt_read_operand(0xC3F3, 0x00, 0);
        cpu_read((uint16_t)(0x0100 | cpu.s), 0);
        // The pushed address is $C3F4, the last byte of the jsr; rts adds one. The target's high
        // byte is read only after both pushes.
        cpu_write((uint16_t)(0x0100 | cpu.s), 0xC3, 0);
        cpu.s--;
        cpu_write((uint16_t)(0x0100 | cpu.s), 0xF4, 0);
        cpu.s--;
        cyc_rt_read_operand(0xC3F4, 0xC4, 5);
        cpu.pc = 0xC400;
        return;
    // Nothing falls into this case, because jsr leaves the slice; the rts in slice 1 comes back
    // here through cpu.pc.
    case 0xC3F5:
        INSN(0xC3F5, 0xA5)  // lda $12
        cyc_rt_read_operand(0xC3F6, 0x12, 0);
        v = cpu_ram_read_hook(0xC3F5, 0x0012, cpu_read(0x0012, 5));
        cpu.a = v;
        set_zn(v);
        [[fallthrough]];
    case 0xC3F7:
        INSN(0xC3F7, 0xC9)  // cmp #3
        v = cyc_rt_read_operand(0xC3F8, 0x03, 5);
        cpu.c = cpu.a >= v;
        set_zn((uint8_t)(cpu.a - v));
        [[fallthrough]];
    case 0xC3F9:
        INSN(0xC3F9, 0xB0)  // bcs $C407: the target is in slice 1, on the next page
        if (cpu.c) {
            // $C3FB + 0x0C = $C407 crosses a page, which adds the read at $C307: the target's low
            // byte with the old high byte.
            cyc_rt_read_operand(0xC3FA, 0x0C, 1);
            cyc_rt_read_operand(0xC3FB, 0x4C, 0);
            cyc_rt_read_operand(0xC307, 0xFF, 6);
            cpu.pc = 0xC407;
            return;
        }
        cyc_rt_read_operand(0xC3FA, 0x0C, 5);
        [[fallthrough]];
    case 0xC3FB:
        INSN(0xC3FB, 0x4C)  // jmp $C3E0
        cyc_rt_read_operand(0xC3FC, 0xE0, 0);
        cyc_rt_read_operand(0xC3FD, 0xC3, 5);
        goto L_C3E0;
    }
}

void slice_c000_1() {
    uint8_t lo, hi;
    uint16_t addr;
    switch (cpu.pc) {
    case 0xC400:
        INSN(0xC400, 0xA0)  // ldy #3
        cpu.y = cyc_rt_read_operand(0xC401, 0x03, 5);
        set_zn(cpu.y);
        [[fallthrough]];
    case 0xC402:
    L_C402:
        INSN(0xC402, 0x88)  // dey
        cyc_rt_read_operand(0xC403, 0xD0, 5);
        cpu.y--;
        set_zn(cpu.y);
        [[fallthrough]];
    case 0xC403:
        INSN(0xC403, 0xD0)  // bne $C402
        if (!cpu.z) {
            cyc_rt_read_operand(0xC404, 0xFD, 1);
            cyc_rt_read_operand(0xC405, 0x60, 4);
            goto L_C402;
        }
        cyc_rt_read_operand(0xC404, 0xFD, 5);
        [[fallthrough]];
    case 0xC405:
        INSN(0xC405, 0x60)  // rts
        cyc_rt_read_operand(0xC406, 0xEA, 0);
        cpu_read((uint16_t)(0x0100 | cpu.s), 0);
        // The cast keeps the pull inside the stack page: with s = 0xFF the two bytes come from
        // $0100 and $0101.
        lo = cpu_read((uint16_t)(0x0100 | (uint8_t)(cpu.s + 1)), 0);
        hi = cpu_read((uint16_t)(0x0100 | (uint8_t)(cpu.s + 2)), 0);
        addr = (uint16_t)(hi << 8 | lo);
        cpu_read(addr, 5);
        cpu.s += 2;
        cpu.pc = (uint16_t)(addr + 1);
        // Called once s and pc hold the state after the return, so the callback sees the address
        // returned to.
        if (mach_extras.jump_callback) mach_extras.jump_callback();
        return;
    case 0xC407:
        INSN(0xC407, 0x58)  // cli
        cyc_rt_read_operand(0xC408, 0x78, 5);
        cpu.i = 0;
        [[fallthrough]];
    case 0xC408:
        INSN(0xC408, 0x78)  // sei
        cyc_rt_read_operand(0xC409, 0x00, 5);
        cpu.i = 1;
        [[fallthrough]];
    // INSN does not fit here, since both outcomes end in cpu_interrupt: false for a pending
    // interrupt, true for the brk itself.
    case 0xC409: {  // brk
        if (busctl.frame_done) {
            cpu.pc = 0xC409;
            return;
        }
        bool interrupt = cyc_rt_opcode_fetch(0xC409, 0x00);
        cpu.pc = 0xC409;
        cpu_interrupt(!interrupt);
        return;
    }
    case 0xC40B:
        INSN(0xC40B, 0xA9)  // lda #0
        cpu.a = cyc_rt_read_operand(0xC40C, 0x00, 5);
        set_zn(cpu.a);
        [[fallthrough]];
    case 0xC40D:
        INSN(0xC40D, 0x85)  // sta $12
        cyc_rt_read_operand(0xC40E, 0x12, 0);
        cpu_write(0x0012, cpu.a, 5);
        [[fallthrough]];
    case 0xC40F:
        INSN(0xC40F, 0x4C)  // jmp $C3E0: into slice 0
        cyc_rt_read_operand(0xC410, 0xE0, 0);
        cyc_rt_read_operand(0xC411, 0xC3, 5);
        cpu.pc = 0xC3E0;
        return;
    }
}

// One bit per byte of a 4 KB page, 512 * 8 = 4096. Offset 0x3EB sets bit 3 of byte 0x7D.
constexpr std::array<uint8_t, 512> bitmap(std::initializer_list<uint16_t> offsets) {
    std::array<uint8_t, 512> b{};
    for (uint16_t o : offsets) b[o >> 3] |= (uint8_t)(1u << (o & 7));
    return b;
}

// Must name the same addresses as the case labels of the two slices.
constexpr std::array<uint8_t, 512> starts_c000 = bitmap({
    0x3E0, 0x3E2, 0x3E4, 0x3E6, 0x3E8, 0x3EB, 0x3EE, 0x3F0, 0x3F2, 0x3F5, 0x3F7, 0x3F9, 0x3FB,
    0x400, 0x402, 0x403, 0x405, 0x407, 0x408, 0x409, 0x40B, 0x40D, 0x40F,
});
// Indexed by 1 KB slice; the null entries have no start bits above.
const NativeSliceFn slices_c000[4] = {slice_c000_0, slice_c000_1, nullptr, nullptr};

NativeWindow windows[NATIVE_ENTRIES];
NativeEdge edges[NATIVE_EDGE_ROWS];

}  // namespace

// Tables with the single translated pair (PRG page 0, window $C000).
void engine_slice_tables(const NativeWindow** out_windows, const NativeEdge** out_edges) {
    // Page 0 times 8 windows, plus window 4, which is ($C000 - $8000) / 4 KB.
    windows[0 * 8 + 4] = NativeWindow{starts_c000.data(), slices_c000};
    *out_windows = windows;
    *out_edges = edges;
}
