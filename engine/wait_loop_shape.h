// Shape of a waiting loop: the few instructions a short backward loop may
// hold to be credited by whole iterations (loads, compares and BIT with an
// immediate, zero-page or absolute operand, NOP, branches, a closing JMP),
// decoded from its bytes. Pure decoding: the frame runner and the
// translator share it, each with its own answer for which addresses a loop
// may fetch from and read.
#pragma once
#include <cstdint>

enum : uint16_t { WAIT_LOOP_BYTES = 16 };  // the back edge lies at most this far past the head
enum : int { WAIT_LOOP_INSNS = 8 };        // instructions in one iteration at most
enum : uint32_t { WAIT_INSN_CYCLES = 4 };  // cycles of one allowed instruction at most

enum WaitInsnKind : uint8_t { WAIT_NO, WAIT_IMPLIED, WAIT_IMM, WAIT_ZP, WAIT_ABS, WAIT_BRANCH, WAIT_JMP };

// LDA LDX LDY CMP CPX CPY AND ORA EOR (immediate, zero page, absolute),
// BIT (zero page, absolute), NOP, the eight branches and JMP absolute. None
// writes, pushes or reads through a pointer.
inline WaitInsnKind wait_insn_kind(uint8_t op) {
    switch (op) {
    case 0xA9: case 0xA2: case 0xA0: case 0xC9: case 0xE0: case 0xC0: case 0x29: case 0x09: case 0x49:
        return WAIT_IMM;
    case 0xA5: case 0xA6: case 0xA4: case 0xC5: case 0xE4: case 0xC4: case 0x24: case 0x25: case 0x05: case 0x45:
        return WAIT_ZP;
    case 0xAD: case 0xAE: case 0xAC: case 0xCD: case 0xEC: case 0xCC: case 0x2C: case 0x2D: case 0x0D: case 0x4D:
        return WAIT_ABS;
    case 0xEA: return WAIT_IMPLIED;
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0: return WAIT_BRANCH;
    case 0x4C: return WAIT_JMP;
    default: return WAIT_NO;
    }
}

inline int wait_insn_length(WaitInsnKind k) {
    switch (k) {
    case WAIT_IMPLIED: return 1;
    case WAIT_ABS:
    case WAIT_JMP: return 3;
    default: return 2;
    }
}

// The loop whose head is `head` and whose last instruction, at `end`, is a
// branch or JMP back to the head. byte(a) reads a code byte; code_ok(a)
// answers for every address the loop fetches from or reads without using
// (its code, the cycles after its branches); data_ok(a) for each absolute
// operand. Returns the instructions from head to end, 0 when the loop does
// not have the shape. A JMP may only close the loop.
template <class Byte, class CodeOk, class DataOk>
int wait_loop_scan(uint16_t head, uint16_t end, Byte byte, CodeOk code_ok, DataOk data_ok) {
    const uint16_t span = (uint16_t)(end - head);
    if (span > WAIT_LOOP_BYTES) return 0;
    uint16_t pc = head;
    for (int n = 1; n <= WAIT_LOOP_INSNS; n++) {
        if (!code_ok(pc)) return 0;
        const uint8_t op = byte(pc);
        const WaitInsnKind kind = wait_insn_kind(op);
        if (kind == WAIT_NO) return 0;
        const int len = wait_insn_length(kind);
        for (int i = 0; i <= (len == 1 ? 1 : len - 1); i++)  // an implied instruction reads its next byte too
            if (!code_ok((uint16_t)(pc + i))) return 0;
        const uint16_t next = (uint16_t)(pc + len);
        uint16_t target = 0;
        if (kind == WAIT_ABS && !data_ok((uint16_t)(byte((uint16_t)(pc + 1)) | byte((uint16_t)(pc + 2)) << 8)))
            return 0;
        if (kind == WAIT_BRANCH) {
            target = (uint16_t)(next + (int8_t)byte((uint16_t)(pc + 1)));
            if (!code_ok(next) || !code_ok((uint16_t)((next & 0xFF00) | (target & 0xFF)))) return 0;
        }
        if (kind == WAIT_JMP) target = (uint16_t)(byte((uint16_t)(pc + 1)) | byte((uint16_t)(pc + 2)) << 8);
        if (pc == end) return (kind == WAIT_BRANCH || kind == WAIT_JMP) && target == head ? n : 0;
        if (kind == WAIT_JMP) return 0;
        if ((uint16_t)(next - head) > span) return 0;  // end is not an instruction start
        pc = next;
    }
    return 0;
}
