// The trace hash across credited waiting loops (engine/wait_loop.h): the
// probed iteration's cycles as a tape of hash folds, rebuilt from the loop's
// code and checked against the hash each probed instruction left, and the
// skipped iterations folded from the tape as stepping them would fold.
#pragma once
#include <cstdint>
#include "engine/wait_loop_shape.h"

// Folds of one instruction at most: the instruction line's two, the opcode
// fetch and three more cycles.
enum : int { WAIT_TRACE_FOLDS = WAIT_LOOP_INSNS * 6 };

struct WaitTraceTape {
    uint64_t fold[WAIT_TRACE_FOLDS];  // each fold's value plus the mix constant
    int folds = 0;
    bool ok = true;  // every probed instruction so far left the hash the tape gives
};

// What a probed instruction starts from.
struct WaitTraceStart {
    uint16_t pc;
    uint8_t a, x, y, s, p;
    uint64_t hash, cycles;
};
WaitTraceStart wait_trace_start();

// After the probed instruction that began at `from`: appends its folds, or
// clears tape->ok when they do not give the hash it left. peek(a) reads
// what the instruction read at a (the loop reads only RAM and ROM).
void wait_trace_instruction(WaitTraceTape* tape, const WaitTraceStart& from, uint8_t (*peek)(uint16_t));

// Folds `iterations` more runs of the tape into the trace hash and counts
// their `cycles`.
void wait_trace_replay(const WaitTraceTape& tape, uint64_t iterations, uint32_t cycles);
