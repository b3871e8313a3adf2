// Trace tape of a probed waiting-loop iteration: the cycles each allowed
// instruction runs (as the interpreter runs them), their folds, the check
// against the hash and the replay.
#include "engine/wait_loop_trace.h"
#include <array>
#include <utility>
#include "machine/cpu.h"
#include "machine/engine_calls.h"
#include "machine/bus.h"

namespace {
constexpr uint64_t MIX = 0x9E3779B97F4A7C15ull;  // the constant cyc_trace_mix adds to each value
}

WaitTraceStart wait_trace_start() {
    return {cpu.pc, cpu.a, cpu.x, cpu.y, cpu.s, cpu_traced_p(), trace_hash, hw.cycles};
}

namespace {

CYC_TRACE_INLINE uint64_t fold(uint64_t h, uint64_t c) { return h ^ (c + ((h << 6) + (h >> 2))); }

// Appends the folds of the probed instruction that began at `from` and left
// `to`, or clears tape->ok when they do not give the hash it left.
void append_instruction(WaitTraceTape* tape, const WaitTraceStart& from, const WaitTraceStart& to,
                        uint8_t (*peek)(uint16_t)) {
    if (!tape->ok) return;
    const uint16_t pc1 = (uint16_t)(from.pc + 1), pc2 = (uint16_t)(from.pc + 2);
    const uint32_t cycles = (uint32_t)(to.cycles - from.cycles);
    const uint8_t opcode = peek(from.pc);
    // The addresses the cycles after the opcode fetch read, in order.
    uint16_t at[3];
    int n = 0;
    switch (wait_insn_kind(opcode)) {
    case WAIT_IMPLIED:  // reads the next byte
    case WAIT_IMM: at[n++] = pc1; break;
    case WAIT_ZP:
        at[n++] = pc1;
        at[n++] = peek(pc1);
        break;
    case WAIT_ABS:
        at[n++] = pc1;
        at[n++] = pc2;
        at[n++] = (uint16_t)(peek(pc1) | peek(pc2) << 8);
        break;
    case WAIT_JMP:
        at[n++] = pc1;
        at[n++] = pc2;
        break;
    case WAIT_BRANCH: {  // taken: the next opcode, then the target's low byte in the next page when it crosses
        at[n++] = pc1;
        if (cycles >= 3) at[n++] = pc2;
        const uint16_t target = (uint16_t)(pc2 + (int8_t)peek(pc1));
        if (cycles >= 4) at[n++] = (uint16_t)((pc2 & 0xFF00) | (target & 0xFF));
        break;
    }
    case WAIT_NO: break;
    }
    if (!n || cycles != (uint32_t)n + 1) {
        tape->ok = false;
        return;
    }
    uint64_t v[2 + 1 + 3];
    int k = 0;
    v[k++] = cyc_trace_instruction_value(from.pc, from.a, from.x, from.y, from.s);
    v[k++] = from.p;
    v[k++] = cyc_trace_access_value(from.pc, opcode, false, false);
    for (int i = 0; i < n; i++) v[k++] = cyc_trace_access_value(at[i], peek(at[i]), false, i == n - 1);
    uint64_t h = from.hash;
    for (int i = 0; i < k; i++) {
        h = cyc_trace_mix(h, v[i]);
        tape->fold[tape->folds++] = v[i] + MIX;
    }
    tape->ok = h == to.hash;
}

WaitTraceTape last;  // the tape the last credited loop ran

uint64_t replay_any(uint64_t h, const uint64_t* tape, int folds, uint64_t iterations) {
    for (uint64_t i = 0; i < iterations; i++)
        for (int j = 0; j < folds; j++) h = fold(h, tape[j]);
    return h;
}

// A tape of N folds unrolled, with the shifts that leave h in place where
// BMI2 has them: five instructions a fold, which is all the replay costs
// (some 10 a fold the other way, on a loop that is most of a frame).
template <int N>
__attribute__((target("bmi2"))) uint64_t replay_unrolled(uint64_t h, const uint64_t* tape, int, uint64_t iterations) {
    uint64_t c[N];
    for (int j = 0; j < N; j++) c[j] = tape[j];
    // Shift counts in registers: the compiler then takes SHLX and SHRX,
    // which need no copy of h first.
    uint64_t six = 6, two = 2;
    asm("" : "+r"(six), "+r"(two));
    for (uint64_t i = 0; i < iterations; i++) {
#pragma GCC unroll 64
        for (int j = 0; j < N; j++) h ^= c[j] + ((h << six) + (h >> two));
    }
    return h;
}

typedef uint64_t (*ReplayFn)(uint64_t, const uint64_t*, int, uint64_t);
template <int... N>
constexpr auto unrolled_table(std::integer_sequence<int, N...>) {
    return std::array<ReplayFn, sizeof...(N)>{replay_unrolled<N>...};
}
const auto kUnrolled = unrolled_table(std::make_integer_sequence<int, WAIT_TRACE_FOLDS + 1>{});

}  // namespace

const WaitTraceTape* wait_trace_tape(const WaitTraceStart* at, int insns, uint8_t (*peek)(uint16_t)) {
    if (last.folds && replay_any(at[0].hash, last.fold, last.folds, 1) == at[insns].hash) return &last;
    WaitTraceTape tape;
    for (int i = 0; i < insns && tape.ok; i++) append_instruction(&tape, at[i], at[i + 1], peek);
    if (!tape.ok) return nullptr;
    last = tape;
    return &last;
}

void wait_trace_replay(const WaitTraceTape& tape, uint64_t iterations, uint32_t cycles) {
    static const bool bmi2 = __builtin_cpu_supports("bmi2");
    const ReplayFn replay = bmi2 ? kUnrolled[tape.folds] : replay_any;
    trace_hash = replay(trace_hash, tape.fold, tape.folds, iterations);
    trace_counter += cycles;
}
