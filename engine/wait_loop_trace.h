// The trace hash across credited waiting loops (engine/wait_loop.h): the
// probed iteration's cycles as a tape of hash folds (the last credited
// loop's, or rebuilt from the loop's code), checked against the hash the
// probed instructions left, and the skipped iterations folded from the tape
// as stepping them would fold.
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

// The state before a probed instruction (and after the last).
struct WaitTraceStart {
    uint16_t pc;
    uint8_t a, x, y, s, p;
    uint64_t hash, cycles;
};
WaitTraceStart wait_trace_start();

// The tape of a probed iteration whose instructions began at at[0] to
// at[insns - 1] and left at[insns]: the last credited loop's tape when one
// run of it gives the hash the iteration left, else each instruction's
// folds rebuilt from the code; null when those do not give the hash each
// instruction left. peek(a) reads what the instruction read at a (the loop
// reads only RAM and ROM).
const WaitTraceTape* wait_trace_tape(const WaitTraceStart* at, int insns, uint8_t (*peek)(uint16_t));

// Folds `iterations` more runs of the tape into the trace hash and counts
// their `cycles`.
void wait_trace_replay(const WaitTraceTape& tape, uint64_t iterations, uint32_t cycles);
