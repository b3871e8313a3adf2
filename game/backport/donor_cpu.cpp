// Donor sound engine: the private 6502 (documented opcodes, binary mode)
// and its bus over the donor image.
#include "game/backport/donor.h"
#include "game/backport/donor_sound.h"

namespace {

// Interprets 6502 code from the donor image, with the whole machine state in the caller's
// DonorSoundCpu. donor_snd_call sets the registers and plants a return address, donor_snd_run
// repeats donor_snd_step until that return is taken, and a step decodes through kOps, resolves the
// operand address and then acts. Memory operands go through the bus functions, which serve RAM and
// banked image bytes and append writes in the sound register range to a log instead of playing
// them. The caller empties and replays that log. RAM carries over from one call to the next.
enum Mode : uint8_t { M_IMP, M_ACC, M_IMM, M_ZP, M_ZPX, M_ZPY, M_ABS, M_ABSX, M_ABSY, M_IND, M_INDX, M_INDY, M_REL };
// Branches have no case of their own in donor_snd_step; they fall to its default and then to
// branch_taken, whose own default is BEQ. An operation added here without a case would therefore
// behave as BEQ.
enum Op : uint8_t { O_BAD, O_ADC, O_AND, O_ASL, O_BCC, O_BCS, O_BEQ, O_BIT, O_BMI, O_BNE, O_BPL, O_BVC, O_BVS, O_CLC, O_CLD, O_CLI, O_CLV, O_CMP, O_CPX, O_CPY, O_DEC, O_DEX, O_DEY, O_EOR, O_INC, O_INX, O_INY, O_JMP, O_JSR, O_LDA, O_LDX, O_LDY, O_LSR, O_NOP, O_ORA, O_PHA, O_PHP, O_PLA, O_PLP, O_ROL, O_ROR, O_RTI, O_RTS, O_SBC, O_SEC, O_SED, O_SEI, O_STA, O_STX, O_STY, O_TAX, O_TAY, O_TSX, O_TXA, O_TXS, O_TYA };

struct OpInfo {
    Op op;
    Mode mode;
};

// Indexed by the opcode byte, eight entries to a row, so an entry's position is its meaning.
// Opcode 0xA9 is row 21, column 1, counting from 0: LDA immediate. BRK at 0x00 is marked O_BAD
// like the undocumented codes.
const OpInfo kOps[256] = {
    {O_BAD, M_IMP}, {O_ORA, M_INDX}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_ORA, M_ZP}, {O_ASL, M_ZP}, {O_BAD, M_IMP},
    {O_PHP, M_IMP}, {O_ORA, M_IMM}, {O_ASL, M_ACC}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_ORA, M_ABS}, {O_ASL, M_ABS}, {O_BAD, M_IMP},
    {O_BPL, M_REL}, {O_ORA, M_INDY}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_ORA, M_ZPX}, {O_ASL, M_ZPX}, {O_BAD, M_IMP},
    {O_CLC, M_IMP}, {O_ORA, M_ABSY}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_ORA, M_ABSX}, {O_ASL, M_ABSX}, {O_BAD, M_IMP},
    {O_JSR, M_ABS}, {O_AND, M_INDX}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_BIT, M_ZP}, {O_AND, M_ZP}, {O_ROL, M_ZP}, {O_BAD, M_IMP},
    {O_PLP, M_IMP}, {O_AND, M_IMM}, {O_ROL, M_ACC}, {O_BAD, M_IMP}, {O_BIT, M_ABS}, {O_AND, M_ABS}, {O_ROL, M_ABS}, {O_BAD, M_IMP},
    {O_BMI, M_REL}, {O_AND, M_INDY}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_AND, M_ZPX}, {O_ROL, M_ZPX}, {O_BAD, M_IMP},
    {O_SEC, M_IMP}, {O_AND, M_ABSY}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_AND, M_ABSX}, {O_ROL, M_ABSX}, {O_BAD, M_IMP},
    {O_RTI, M_IMP}, {O_EOR, M_INDX}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_EOR, M_ZP}, {O_LSR, M_ZP}, {O_BAD, M_IMP},
    {O_PHA, M_IMP}, {O_EOR, M_IMM}, {O_LSR, M_ACC}, {O_BAD, M_IMP}, {O_JMP, M_ABS}, {O_EOR, M_ABS}, {O_LSR, M_ABS}, {O_BAD, M_IMP},
    {O_BVC, M_REL}, {O_EOR, M_INDY}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_EOR, M_ZPX}, {O_LSR, M_ZPX}, {O_BAD, M_IMP},
    {O_CLI, M_IMP}, {O_EOR, M_ABSY}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_EOR, M_ABSX}, {O_LSR, M_ABSX}, {O_BAD, M_IMP},
    {O_RTS, M_IMP}, {O_ADC, M_INDX}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_ADC, M_ZP}, {O_ROR, M_ZP}, {O_BAD, M_IMP},
    {O_PLA, M_IMP}, {O_ADC, M_IMM}, {O_ROR, M_ACC}, {O_BAD, M_IMP}, {O_JMP, M_IND}, {O_ADC, M_ABS}, {O_ROR, M_ABS}, {O_BAD, M_IMP},
    {O_BVS, M_REL}, {O_ADC, M_INDY}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_ADC, M_ZPX}, {O_ROR, M_ZPX}, {O_BAD, M_IMP},
    {O_SEI, M_IMP}, {O_ADC, M_ABSY}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_ADC, M_ABSX}, {O_ROR, M_ABSX}, {O_BAD, M_IMP},
    {O_BAD, M_IMP}, {O_STA, M_INDX}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_STY, M_ZP}, {O_STA, M_ZP}, {O_STX, M_ZP}, {O_BAD, M_IMP},
    {O_DEY, M_IMP}, {O_BAD, M_IMP}, {O_TXA, M_IMP}, {O_BAD, M_IMP}, {O_STY, M_ABS}, {O_STA, M_ABS}, {O_STX, M_ABS}, {O_BAD, M_IMP},
    {O_BCC, M_REL}, {O_STA, M_INDY}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_STY, M_ZPX}, {O_STA, M_ZPX}, {O_STX, M_ZPY}, {O_BAD, M_IMP},
    {O_TYA, M_IMP}, {O_STA, M_ABSY}, {O_TXS, M_IMP}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_STA, M_ABSX}, {O_BAD, M_IMP}, {O_BAD, M_IMP},
    {O_LDY, M_IMM}, {O_LDA, M_INDX}, {O_LDX, M_IMM}, {O_BAD, M_IMP}, {O_LDY, M_ZP}, {O_LDA, M_ZP}, {O_LDX, M_ZP}, {O_BAD, M_IMP},
    {O_TAY, M_IMP}, {O_LDA, M_IMM}, {O_TAX, M_IMP}, {O_BAD, M_IMP}, {O_LDY, M_ABS}, {O_LDA, M_ABS}, {O_LDX, M_ABS}, {O_BAD, M_IMP},
    {O_BCS, M_REL}, {O_LDA, M_INDY}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_LDY, M_ZPX}, {O_LDA, M_ZPX}, {O_LDX, M_ZPY}, {O_BAD, M_IMP},
    {O_CLV, M_IMP}, {O_LDA, M_ABSY}, {O_TSX, M_IMP}, {O_BAD, M_IMP}, {O_LDY, M_ABSX}, {O_LDA, M_ABSX}, {O_LDX, M_ABSY}, {O_BAD, M_IMP},
    {O_CPY, M_IMM}, {O_CMP, M_INDX}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_CPY, M_ZP}, {O_CMP, M_ZP}, {O_DEC, M_ZP}, {O_BAD, M_IMP},
    {O_INY, M_IMP}, {O_CMP, M_IMM}, {O_DEX, M_IMP}, {O_BAD, M_IMP}, {O_CPY, M_ABS}, {O_CMP, M_ABS}, {O_DEC, M_ABS}, {O_BAD, M_IMP},
    {O_BNE, M_REL}, {O_CMP, M_INDY}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_CMP, M_ZPX}, {O_DEC, M_ZPX}, {O_BAD, M_IMP},
    {O_CLD, M_IMP}, {O_CMP, M_ABSY}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_CMP, M_ABSX}, {O_DEC, M_ABSX}, {O_BAD, M_IMP},
    {O_CPX, M_IMM}, {O_SBC, M_INDX}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_CPX, M_ZP}, {O_SBC, M_ZP}, {O_INC, M_ZP}, {O_BAD, M_IMP},
    {O_INX, M_IMP}, {O_SBC, M_IMM}, {O_NOP, M_IMP}, {O_BAD, M_IMP}, {O_CPX, M_ABS}, {O_SBC, M_ABS}, {O_INC, M_ABS}, {O_BAD, M_IMP},
    {O_BEQ, M_REL}, {O_SBC, M_INDY}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_SBC, M_ZPX}, {O_INC, M_ZPX}, {O_BAD, M_IMP},
    {O_SED, M_IMP}, {O_SBC, M_ABSY}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_BAD, M_IMP}, {O_SBC, M_ABSX}, {O_INC, M_ABSX}, {O_BAD, M_IMP},
};

enum : uint8_t { F_C = 1, F_Z = 2, F_I = 4, F_D = 8, F_B = 16, F_U = 32, F_V = 64, F_N = 128 };

uint8_t rd(const DonorSoundCpu* c, uint16_t a) { return donor_snd_bus_read(c, a); }

uint8_t fetch(DonorSoundCpu* c) { return rd(c, c->pc++); }

uint16_t fetch_word(DonorSoundCpu* c) {
    uint8_t lo = fetch(c);
    return (uint16_t)(lo | fetch(c) << 8);
}

// The high byte's address wraps inside page zero: a pointer at 0xFF takes its low byte from 0xFF
// and its high byte from 0x00.
uint16_t zp_word(const DonorSoundCpu* c, uint8_t z) { return (uint16_t)(rd(c, z) | rd(c, (uint8_t)(z + 1)) << 8); }

void set_nz(DonorSoundCpu* c, uint8_t v) {
    c->p = (uint8_t)((c->p & ~(F_N | F_Z)) | (v & F_N) | (v ? 0 : F_Z));
}

void set_flag(DonorSoundCpu* c, uint8_t flag, bool on) { c->p = (uint8_t)(on ? c->p | flag : c->p & ~flag); }

// The stack lives in RAM page 1 and s points at the next free byte, so push stores before
// decrementing and pull increments before reading. The 8-bit s wraps, which keeps the index
// between 0x100 and 0x1FF.
void push(DonorSoundCpu* c, uint8_t v) { c->ram[0x100 | c->s--] = v; }
uint8_t pull(DonorSoundCpu* c) { return c->ram[0x100 | ++c->s]; }

// Consumes the operand bytes, leaving pc on the next instruction, so it may run just once per
// instruction. For an immediate operand it returns the address of the byte itself, which lets the
// callers read operands in one way.
uint16_t operand_address(DonorSoundCpu* c, Mode m) {
    switch (m) {
    case M_IMM: return c->pc++;
    case M_ZP: return fetch(c);
    // The cast keeps the sum in page zero: 0xF0 plus an x of 0x20 gives 0x10, not 0x110.
    case M_ZPX: return (uint8_t)(fetch(c) + c->x);
    case M_ZPY: return (uint8_t)(fetch(c) + c->y);
    case M_ABS: return fetch_word(c);
    case M_ABSX: return (uint16_t)(fetch_word(c) + c->x);
    case M_ABSY: return (uint16_t)(fetch_word(c) + c->y);
    case M_IND: {
        uint16_t at = fetch_word(c);
        // The pointer's high byte comes from the same page, as on the NMOS 6502: for a pointer at
        // 0x30FF the bytes come from 0x30FF and 0x3000.
        return (uint16_t)(rd(c, at) | rd(c, (uint16_t)((at & 0xFF00) | ((at + 1) & 0xFF))) << 8);
    }
    case M_INDX: return zp_word(c, (uint8_t)(fetch(c) + c->x));
    case M_INDY: return (uint16_t)(zp_word(c, fetch(c)) + c->y);
    case M_REL: {
        int8_t offset = (int8_t)fetch(c);
        // The offset counts from the byte after the branch, so it must be fetched before pc is
        // used. A branch at 0x8010 with offset 0xFE has pc at 0x8012 and targets 0x8010.
        return (uint16_t)(c->pc + offset);
    }
    default: return 0;
    }
}

void add(DonorSoundCpu* c, uint8_t m) {
    unsigned sum = c->a + m + (c->p & F_C);
    // Overflow means both inputs share a sign that the result lacks: 0x50 + 0x50 gives 0xA0 and
    // sets V. This has to be worked out before a is overwritten.
    set_flag(c, F_V, (~(c->a ^ m) & (c->a ^ sum) & 0x80) != 0);
    set_flag(c, F_C, sum > 0xFF);
    c->a = (uint8_t)sum;
    set_nz(c, c->a);
}

void compare(DonorSoundCpu* c, uint8_t reg, uint8_t m) {
    // Carry here means no borrow, so equal values set both C and Z. The register itself is left
    // unchanged.
    set_flag(c, F_C, reg >= m);
    set_nz(c, (uint8_t)(reg - m));
}

// Shift or rotate of v, carry out to C.
uint8_t shift(DonorSoundCpu* c, Op op, uint8_t v) {
    // The old carry is saved first because set_flag replaces C before the function ends. ROL of
    // 0x81 with C set gives 0x03 and leaves C set.
    uint8_t carry_in = c->p & F_C;
    uint8_t r;
    if (op == O_ASL || op == O_ROL) {
        r = (uint8_t)(v << 1 | (op == O_ROL ? carry_in : 0));
        set_flag(c, F_C, v & 0x80);
    } else {
        r = (uint8_t)(v >> 1 | (op == O_ROR && carry_in ? 0x80 : 0));
        set_flag(c, F_C, v & 1);
    }
    set_nz(c, r);
    return r;
}

bool branch_taken(const DonorSoundCpu* c, Op op) {
    switch (op) {
    case O_BPL: return !(c->p & F_N);
    case O_BMI: return c->p & F_N;
    case O_BVC: return !(c->p & F_V);
    case O_BVS: return c->p & F_V;
    case O_BCC: return !(c->p & F_C);
    case O_BCS: return c->p & F_C;
    case O_BNE: return !(c->p & F_Z);
    default: return c->p & F_Z;  // BEQ
    }
}

}  // namespace

uint8_t donor_snd_bus_read(const DonorSoundCpu* c, uint16_t a) {
    // The 2 KiB of RAM repeats through 0x1FFF, so 0x0800 reads the same byte as 0x0000.
    if (a < 0x2000) return c->ram[a & 0x7FF];
    if (a < 0x8000) return 0;
    // Banks are 8 KiB and only the 0xA000 window can be switched; the others are fixed at 30, 62
    // and 63. With bank 31, address 0xA123 reads image offset 31 * 8192 + 0x123 = 254243.
    int bank = a < 0xA000 ? 30 : a < 0xC000 ? c->bank : a < 0xE000 ? 62 : 63;
    return bk4_donor_byte((int64_t)bank * 8192 + (a & 0x1FFF));
}

void donor_snd_bus_write(DonorSoundCpu* c, uint16_t a, uint8_t v) {
    if (a < 0x2000) {
        c->ram[a & 0x7FF] = v;
    } else if (a >= 0x4000 && a <= 0x4017) {
        // Entries keep the order of the writes, which the replay depends on. Once the log holds
        // 256 entries, further writes are dropped without an error.
        if (c->log_count < 256) c->log[c->log_count++] = {a, v, 0};
    } else if (a >= 0x8000 && a < 0xA000) {
        // Bank switching takes two writes: an even address selects a register, then an odd address
        // gives its value. Only register 7 has an effect, and the mask keeps the bank within 0 to
        // 63.
        if (!(a & 1))
            c->bank_select = v & 7;
        else if (c->bank_select == 7)
            c->bank = v & 0x3F;
    }
}

bool donor_snd_step(DonorSoundCpu* c) {
    uint8_t opcode = fetch(c);
    OpInfo info = kOps[opcode];
    Op op = info.op;
    if (op == O_BAD) {
        // Puts pc back on the rejected opcode, so the caller can see where execution stopped.
        c->pc--;
        return false;
    }
    // Resolved for branches too, even those not taken, because this is what moves pc past the
    // offset byte.
    uint16_t at = info.mode == M_IMP || info.mode == M_ACC ? 0 : operand_address(c, info.mode);
    switch (op) {
    case O_LDA: c->a = rd(c, at); set_nz(c, c->a); break;
    case O_LDX: c->x = rd(c, at); set_nz(c, c->x); break;
    case O_LDY: c->y = rd(c, at); set_nz(c, c->y); break;
    case O_STA: donor_snd_bus_write(c, at, c->a); break;
    case O_STX: donor_snd_bus_write(c, at, c->x); break;
    case O_STY: donor_snd_bus_write(c, at, c->y); break;
    case O_ADC: add(c, rd(c, at)); break;
    // A - M - (1 - C) equals A + ~M + C, so subtraction shares add and its flags. 0x50 - 0x10 with
    // C set becomes 0x50 + 0xEF + 1 = 0x140, which leaves 0x40 with C set.
    case O_SBC: add(c, (uint8_t)~rd(c, at)); break;
    case O_AND: c->a &= rd(c, at); set_nz(c, c->a); break;
    case O_ORA: c->a |= rd(c, at); set_nz(c, c->a); break;
    case O_EOR: c->a ^= rd(c, at); set_nz(c, c->a); break;
    case O_CMP: compare(c, c->a, rd(c, at)); break;
    case O_CPX: compare(c, c->x, rd(c, at)); break;
    case O_CPY: compare(c, c->y, rd(c, at)); break;
    case O_BIT: {
        uint8_t m = rd(c, at);
        // N and V are copied from bits 7 and 6 of the operand, while Z alone depends on the AND
        // with a, which is not modified.
        c->p = (uint8_t)((c->p & ~(F_N | F_V | F_Z)) | (m & (F_N | F_V)) | ((c->a & m) ? 0 : F_Z));
        break;
    }
    case O_ASL: case O_LSR: case O_ROL: case O_ROR:
        if (info.mode == M_ACC)
            c->a = shift(c, op, c->a);
        else
            donor_snd_bus_write(c, at, shift(c, op, rd(c, at)));
        break;
    case O_INC: case O_DEC: {
        uint8_t v = (uint8_t)(rd(c, at) + (op == O_INC ? 1 : -1));
        set_nz(c, v);
        donor_snd_bus_write(c, at, v);
        break;
    }
    case O_INX: set_nz(c, ++c->x); break;
    case O_INY: set_nz(c, ++c->y); break;
    case O_DEX: set_nz(c, --c->x); break;
    case O_DEY: set_nz(c, --c->y); break;
    case O_TAX: c->x = c->a; set_nz(c, c->x); break;
    case O_TAY: c->y = c->a; set_nz(c, c->y); break;
    case O_TXA: c->a = c->x; set_nz(c, c->a); break;
    case O_TYA: c->a = c->y; set_nz(c, c->a); break;
    case O_TSX: c->x = c->s; set_nz(c, c->x); break;
    case O_TXS: c->s = c->x; break;
    case O_PHA: push(c, c->a); break;
    // B and bit 5 are set in the pushed copy only; PLP and RTI clear B again and force bit 5 on.
    case O_PHP: push(c, c->p | F_B | F_U); break;
    case O_PLA: c->a = pull(c); set_nz(c, c->a); break;
    case O_PLP: c->p = (uint8_t)((pull(c) & ~F_B) | F_U); break;
    case O_CLC: c->p &= ~F_C; break;
    case O_SEC: c->p |= F_C; break;
    case O_CLI: c->p &= ~F_I; break;
    case O_SEI: c->p |= F_I; break;
    case O_CLV: c->p &= ~F_V; break;
    case O_CLD: c->p &= ~F_D; break;
    case O_SED: c->p |= F_D; break;
    case O_NOP: break;
    case O_JMP: c->pc = at; break;
    case O_JSR:
        // Pushes the address of the JSR's last byte, high byte first, and RTS adds the 1 back. For
        // a JSR at 0x8003, pc is already 0x8006, 0x8005 is pushed and RTS resumes at 0x8006.
        push(c, (uint8_t)((c->pc - 1) >> 8));
        push(c, (uint8_t)(c->pc - 1));
        c->pc = at;
        break;
    case O_RTS: {
        uint8_t lo = pull(c);
        c->pc = (uint16_t)((lo | pull(c) << 8) + 1);
        break;
    }
    case O_RTI: {
        c->p = (uint8_t)((pull(c) & ~F_B) | F_U);
        uint8_t lo = pull(c);
        // Unlike RTS, this takes the pulled address as it is, with no 1 added.
        c->pc = (uint16_t)(lo | pull(c) << 8);
        break;
    }
    default:  // branches
        if (branch_taken(c, op)) c->pc = at;
        break;
    }
    return true;
}

bool donor_snd_run(DonorSoundCpu* c, uint32_t budget) {
    for (uint32_t i = 0; i < budget; i++) {
        // The budget counts instructions, not cycles, and bounds code that never returns. The
        // sentinel is tested again after the loop, so a run whose last permitted step reaches it
        // still succeeds.
        if (c->pc == DONOR_SND_SENTINEL) break;
        if (!donor_snd_step(c)) return false;
    }
    if (c->pc != DONOR_SND_SENTINEL) return false;
    // Each successful run ends with bank 31 in the 0xA000 window, so the next call starts from a
    // known bank. A failed run leaves the bank as it was.
    c->bank = 31;
    return true;
}

bool donor_snd_call(DonorSoundCpu* c, uint16_t entry, uint8_t a) {
    // With s at 0xEE, the routine's final RTS pulls 0x01 from 0x1EF and 0x00 from 0x1F0, forms
    // 0x0001 and adds 1. That is DONOR_SND_SENTINEL, where donor_snd_run stops. Changing s, these
    // two bytes or the sentinel means changing them together.
    c->s = 0xEE;
    c->p = 0x24;
    c->x = c->y = 0;
    c->a = a;
    c->ram[0x1EF] = 0x01;
    c->ram[0x1F0] = 0x00;
    c->pc = entry;
    return donor_snd_run(c, DONOR_SND_BUDGET);
}
