// The trace hash folds of translated code's credited cycles: the same
// cyc_trace_mix of the same values (machine/engine_calls.h) in fewer
// instructions. The mix constant and a cycle's high fields come from a
// table in memory instead of a 64-bit constant built per fold, the address
// and byte known at compile time ride in an address displacement, and a
// fold of the hash in memory takes its shifted copies straight from memory
// and mixes into it in place. A stretch of translated code keeps the hash
// in a register: its folds xor into that register, and the instruction
// line's value comes from an entry per pc.
#pragma once
#include <cstdint>
#include "machine/engine_calls.h"

#define CYC_RT_FOLD_INLINE inline __attribute__((always_inline))

// The low 32 bits of an access value (address and byte twice) enter the
// mix biased by -2^31, so that each fits a signed 32-bit displacement; the
// table entry adds the bias back with the mix constant, the letter and the
// last-cycle bit. Index: write * 2 + last.
inline constexpr uint64_t CYC_RT_FOLD_LOW_BIAS = 0x80000000ull;
constexpr uint64_t cyc_rt_fold_high(bool write, bool last) {
    return 0x9E3779B97F4A7C15ull + ((uint64_t)(write ? 'W' : 'R') << 40) + ((uint64_t)last << 48) +
           CYC_RT_FOLD_LOW_BIAS;
}
alignas(32) inline constexpr uint64_t cyc_rt_fold_highs[4] = {
    cyc_rt_fold_high(false, false), cyc_rt_fold_high(false, true), cyc_rt_fold_high(true, false),
    cyc_rt_fold_high(true, true)};
// The mix constant alone, for the status byte's fold.
alignas(8) inline constexpr uint64_t cyc_rt_fold_constant = 0x9E3779B97F4A7C15ull;

// The instruction line's first value for a pc, registers clear, with the
// mix constant: an entry of its own in read-only memory for each pc the
// translated code fetches at, added from memory instead of a 64-bit
// constant built per fetch.
constexpr uint64_t cyc_rt_fold_line(uint16_t pc) {
    return ((uint64_t)pc << 32) + (1ull << 48) + cyc_rt_fold_constant;
}
template <uint16_t Pc>
alignas(8) inline constexpr uint64_t cyc_rt_fold_lines = cyc_rt_fold_line(Pc);

// The asm needs the displacement known at compile time, which only
// optimised builds (with the folds inlined) see; else the compiler's mix.
#if defined(__x86_64__) && defined(__OPTIMIZE__)
#define CYC_RT_FOLD_ASM 1
#else
#define CYC_RT_FOLD_ASM 0
#endif

// The access value's parts: the displacement (biased), the part known only
// at run time (0 when none) and its table entry.
CYC_RT_FOLD_INLINE int32_t cyc_rt_fold_disp(uint16_t address, uint8_t value) {
    const uint32_t bias = 0u - (uint32_t)CYC_RT_FOLD_LOW_BIAS;
    if (__builtin_constant_p(address) && __builtin_constant_p(value))
        return (int32_t)(((uint32_t)address << 16) + value * 0x101u + bias);
    if (__builtin_constant_p(address)) return (int32_t)(((uint32_t)address << 16) + bias);
    return (int32_t)bias;
}
CYC_RT_FOLD_INLINE uint64_t cyc_rt_fold_runtime(uint16_t address, uint8_t value) {
    if (__builtin_constant_p(address) && __builtin_constant_p(value)) return 0;
    if (__builtin_constant_p(address)) return cyc_trace_byte_twice(value);
    return ((uint64_t)address << 16) + cyc_trace_byte_twice(value);
}
CYC_RT_FOLD_INLINE const uint64_t* cyc_rt_fold_high_of(bool write, bool last) {
    return &cyc_rt_fold_highs[write * 2 + last];
}
// The value the compiler's mix takes for the same parts.
CYC_RT_FOLD_INLINE uint64_t cyc_rt_fold_value(int32_t disp, uint64_t runtime, const uint64_t* high) {
    return (uint64_t)(int64_t)disp + runtime + *high - cyc_rt_fold_constant;
}

// Returns h mixed with disp + runtime + *high, h in a register: (h << 6) +
// (h >> 2) is h / 4 + (h * 8) * 8, two address computations, the second
// taking the displacement as well. Only the sum is an asm operand written
// in place, and h is read alone: a hash kept in one register across a
// stretch is xored in place, with no copies in and out of the asm.
CYC_RT_FOLD_INLINE uint64_t cyc_rt_fold_mix(uint64_t h, int32_t disp, uint64_t runtime, const uint64_t* high) {
#if CYC_RT_FOLD_ASM
    if (__builtin_constant_p(disp)) {
        uint64_t sum = h >> 2, eight;
        asm("lea (,%[h],8), %[e]\n\t"
            "lea %c[d](%[s],%[e],8), %[s]\n\t"
            "add %[k], %[s]"
            : [s] "+r"(sum), [e] "=&r"(eight)
            : [h] "r"(h), [d] "e"(disp), [k] "m"(*high));
        if (!__builtin_constant_p(runtime) || runtime != 0) sum += runtime;
        return h ^ sum;
    }
#endif
    return cyc_trace_mix(h, cyc_rt_fold_value(disp, runtime, high));
}

// The same mix of the hash in memory, in place: h / 4 and h * 64 (one
// multiply) taken straight from memory, so h is neither loaded nor copied
// first, and the result xored into memory.
CYC_RT_FOLD_INLINE void cyc_rt_fold_into(uint64_t& hash, int32_t disp, uint64_t runtime, const uint64_t* high) {
#if CYC_RT_FOLD_ASM
    uint64_t t, sixty_four;
    if (__builtin_constant_p(disp) && __builtin_constant_p(runtime) && runtime == 0) {
        asm("mov %[m], %[t]\n\t"
            "shr $2, %[t]\n\t"
            "imul $64, %[m], %[s]\n\t"
            "lea %c[d](%[t],%[s]), %[t]\n\t"
            "add %[k], %[t]\n\t"
            "xor %[t], %[m]"
            : [m] "+m"(hash), [t] "=&r"(t), [s] "=&r"(sixty_four)
            : [d] "e"(disp), [k] "m"(*high));
        return;
    }
    if (__builtin_constant_p(disp)) {
        asm("mov %[m], %[t]\n\t"
            "shr $2, %[t]\n\t"
            "imul $64, %[m], %[s]\n\t"
            "lea %c[d](%[t],%[s]), %[t]\n\t"
            "add %[v], %[t]\n\t"
            "add %[k], %[t]\n\t"
            "xor %[t], %[m]"
            : [m] "+m"(hash), [t] "=&r"(t), [s] "=&r"(sixty_four)
            : [d] "e"(disp), [v] "r"(runtime), [k] "m"(*high));
        return;
    }
#endif
    hash = cyc_trace_mix(hash, cyc_rt_fold_value(disp, runtime, high));
}

// Returns the hash in memory mixed with a + b, both in registers.
CYC_RT_FOLD_INLINE uint64_t cyc_rt_fold_from(const uint64_t& hash, uint64_t a, uint64_t b) {
#if CYC_RT_FOLD_ASM
    uint64_t t, sixty_four;
    asm("mov %[m], %[t]\n\t"
        "shr $2, %[t]\n\t"
        "imul $64, %[m], %[s]\n\t"
        "lea (%[t],%[s]), %[t]\n\t"
        "add %[a], %[t]\n\t"
        "add %[b], %[t]\n\t"
        "xor %[m], %[t]"
        : [t] "=&r"(t), [s] "=&r"(sixty_four)
        : [m] "m"(hash), [a] "r"(a), [b] "r"(b));
    return t;
#else
    return cyc_trace_mix(hash, a + b - cyc_rt_fold_constant);
#endif
}

// cyc_trace_mix(h, cyc_trace_access_value(address, value, write, last)) on
// the hash in memory.
CYC_RT_FOLD_INLINE void cyc_rt_fold_access_into(uint64_t& hash, uint16_t address, uint8_t value, bool write,
                                                bool last) {
    cyc_rt_fold_into(hash, cyc_rt_fold_disp(address, value), cyc_rt_fold_runtime(address, value),
                     cyc_rt_fold_high_of(write, last));
}

// cyc_trace_mix(h, cyc_trace_access_value(address, value, write, last)), h
// in a register.
CYC_RT_FOLD_INLINE uint64_t cyc_rt_fold_access(uint64_t h, uint16_t address, uint8_t value, bool write, bool last) {
    return cyc_rt_fold_mix(h, cyc_rt_fold_disp(address, value), cyc_rt_fold_runtime(address, value),
                           cyc_rt_fold_high_of(write, last));
}

// t = h / 4 + h * 64 + D in asm, e spare.
#define CYC_RT_FOLD_SUM(D) \
    "mov %[h], %[t]\n\tshr $2, %[t]\n\tlea (,%[h],8), %[e]\n\tlea " D "(%[t],%[e],8), %[t]\n\t"

// cyc_trace_fetch_fold of h in a register, given pc's line entry
// (cyc_rt_fold_lines) and the registers word a << 24 | x << 16 | y << 8 | s:
// the three mixes in one asm, h in place, so that no copy of h comes
// between them.
CYC_RT_FOLD_INLINE uint64_t cyc_rt_fold_fetch(uint64_t h, const uint64_t* line, uint64_t registers, uint8_t p,
                                              uint16_t pc, uint8_t opcode) {
#if CYC_RT_FOLD_ASM
    if (__builtin_constant_p(pc) && __builtin_constant_p(opcode)) {
        uint64_t t, eight;
        asm(CYC_RT_FOLD_SUM("") "add %[line], %[t]\n\tadd %[r], %[t]\n\txor %[t], %[h]\n\t"
            CYC_RT_FOLD_SUM("") "add %[k], %[t]\n\tadd %[p], %[t]\n\txor %[t], %[h]\n\t"
            CYC_RT_FOLD_SUM("%c[d]") "add %[high], %[t]\n\txor %[t], %[h]"
            : [h] "+r"(h), [t] "=&r"(t), [e] "=&r"(eight)
            : [line] "m"(*line), [r] "r"(registers), [k] "m"(cyc_rt_fold_constant), [p] "r"((uint64_t)p),
              [d] "e"(cyc_rt_fold_disp(pc, opcode)), [high] "m"(*cyc_rt_fold_high_of(false, false)));
        return h;
    }
#endif
    h = cyc_rt_fold_mix(h, 0, registers, line);
    h = cyc_rt_fold_mix(h, 0, p, &cyc_rt_fold_constant);
    return cyc_rt_fold_access(h, pc, opcode, false, false);
}

// cyc_trace_fetch_fold on the hash in memory, given the registers word
// a << 24 | x << 16 | y << 8 | s: the instruction line's two folds, then the
// opcode fetch's.
CYC_RT_FOLD_INLINE void cyc_rt_fold_fetch_into(uint64_t& hash, uint16_t pc, uint64_t registers, uint8_t p,
                                               uint8_t opcode) {
    const uint64_t known = cyc_trace_instruction_value(pc, 0, 0, 0, 0) + cyc_rt_fold_constant;
    uint64_t h = cyc_rt_fold_from(hash, registers, known);
    h = cyc_rt_fold_mix(h, 0, p, &cyc_rt_fold_constant);
    hash = cyc_rt_fold_mix(h, cyc_rt_fold_disp(pc, opcode), cyc_rt_fold_runtime(pc, opcode),
                           cyc_rt_fold_high_of(false, false));
}
