// cycgen_fuzz: writes an NROM-256 image of random instruction streams for
// the differential test of translated code against the interpreter.
// Streams are random opcodes and operands (JAM and stack-pointer changes
// left out) cut into blocks that end in forward branches, calls of random
// subroutines, BRK or the jump back to the start; NMI and frame IRQ are on.
#include "tools/cycgen.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint64_t rng_state;
uint32_t rnd() {
    rng_state = rng_state * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(rng_state >> 33);
}

// Opcodes a random stream may hold: no JAM, no control flow, no stack
// operations or S changes (branches, JSR, BRK are placed by the block
// structure).
bool body_opcode(uint8_t op) {
    if (gen_op_is_jam(op)) return false;
    switch (op) {
    case 0x00: case 0x20: case 0x40: case 0x60: case 0x4C: case 0x6C:  // BRK JSR RTI RTS JMP
    case 0x08: case 0x28: case 0x48: case 0x68:                        // PHP PLP PHA PLA
    case 0x9A: case 0x9B: case 0xBB:                                   // TXS TAS LAS
        return false;
    default: return gen_ops[op].mode != M_REL;
    }
}

uint8_t body_byte() {
    for (;;) {
        uint8_t b = (uint8_t)rnd();
        if (body_opcode(b)) return b;
    }
}

struct Image {
    std::vector<uint8_t> prg = std::vector<uint8_t>(0x8000, 0xEA);
    uint8_t& at(uint16_t a) { return prg[a - 0x8000]; }
};

// Random instructions at `pc`; operands are body bytes too, so that a branch
// into the middle of an instruction still decodes a harmless stream.
uint16_t emit_random(Image& img, uint16_t pc, int count) {
    for (int k = 0; k < count; k++) {
        uint8_t op = body_byte();
        int len = gen_op_length(op);
        img.at(pc++) = op;
        for (int i = 1; i < len; i++) img.at(pc++) = body_byte();
    }
    return pc;
}

}  // namespace

int main(int argc, char** argv) {
    const char* out = nullptr;
    unsigned seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--seed")) seed = (unsigned)strtoul(argv[i + 1], nullptr, 0);
        else if (!strcmp(argv[i], "--out")) out = argv[i + 1];
    }
    if (!out) {
        fprintf(stderr, "usage: cycgen_fuzz --seed N --out image.nes\n");
        return 2;
    }
    rng_state = seed * 0x9E3779B97F4A7C15ull + 1;
    Image img;
    // Prologue: stack, NMI on, frame IRQ on, interrupts enabled.
    const uint8_t pro[] = {0x78, 0xD8, 0xA2, 0xFF, 0x9A, 0xA9, 0x80, 0x8D, 0x00, 0x20, 0xA9, 0x00,
                           0x8D, 0x17, 0x40, 0x58, 0x4C, 0x00, 0x81};
    memcpy(&img.at(0x8000), pro, sizeof pro);

    // Subroutines at $A000-$A7FF, 16 of them.
    std::vector<uint16_t> subs;
    uint16_t pc = 0xA000;
    for (int s = 0; s < 16; s++) {
        while (gen_op_is_jam((uint8_t)pc)) img.at(pc++) = 0xEA;  // JSR operands stay harmless
        subs.push_back(pc);
        pc = emit_random(img, pc, 3 + rnd() % 10);
        img.at(pc++) = 0x60;  // RTS
    }
    // Main stream $8100-$9F00: blocks ending in a forward branch, a call or BRK.
    pc = 0x8100;
    while (pc < 0x9F00) {
        pc = emit_random(img, pc, 1 + rnd() % 6);
        uint32_t kind = rnd() % 10;
        if (kind < 5) {
            static const uint8_t br[] = {0x10, 0x30, 0x50, 0x70, 0x90, 0xB0, 0xD0, 0xF0};
            img.at(pc++) = br[rnd() % 8];
            uint8_t off;  // forward, maybe into an instruction: never a JAM byte
            do off = (uint8_t)(rnd() % 24);
            while (gen_op_is_jam(off));
            img.at(pc++) = off;
        } else if (kind < 8) {
            uint16_t t = subs[rnd() % subs.size()];
            img.at(pc++) = 0x20;
            img.at(pc++) = (uint8_t)t;
            img.at(pc++) = (uint8_t)(t >> 8);
        } else if (kind == 8) {
            img.at(pc++) = 0x00;  // BRK and its padding byte
            img.at(pc++) = body_byte();
        }
    }
    // Pad the tail of the stream (a branch may land there) and loop.
    while (pc < 0x9FF0) img.at(pc++) = 0xEA;
    img.at(pc++) = 0x4C;
    img.at(pc++) = 0x00;
    img.at(pc++) = 0x81;
    // NMI and IRQ handlers: random work, then RTI. The IRQ handler reads $4015
    // first to acknowledge the frame IRQ.
    pc = emit_random(img, 0xF000, 4 + rnd() % 8);
    img.at(pc++) = 0x40;
    pc = 0xF400;
    img.at(pc++) = 0xAD;
    img.at(pc++) = 0x15;
    img.at(pc++) = 0x40;
    pc = emit_random(img, pc, 4 + rnd() % 8);
    img.at(pc++) = 0x40;
    const uint8_t vec[] = {0x00, 0xF0, 0x00, 0x80, 0x00, 0xF4};
    memcpy(&img.at(0xFFFA), vec, sizeof vec);

    FILE* f = fopen(out, "wb");
    if (!f) {
        fprintf(stderr, "cycgen_fuzz: cannot write %s\n", out);
        return 2;
    }
    const uint8_t hdr[16] = {'N', 'E', 'S', 0x1A, 2, 1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> chr(8192, 0);
    bool ok = fwrite(hdr, 1, 16, f) == 16 && fwrite(img.prg.data(), 1, img.prg.size(), f) == img.prg.size() &&
              fwrite(chr.data(), 1, chr.size(), f) == chr.size();
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        fprintf(stderr, "cycgen_fuzz: cannot write %s\n", out);
        remove(out);
        return 2;
    }
    return 0;
}
