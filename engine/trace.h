// Bus and instruction trace with its running hash, the hash mix, the memory
// hash, the hex dump writer and the CPU register snapshot.
#pragma once
#include <cstdint>
#include <cstdio>
#include "machine/engine_calls.h"  // the trace, hash and dump calls the machine makes

struct CpuSnapshot {
    uint16_t pc;
    uint8_t a, x, y, s, p;
    uint8_t nmi_pending, irq_pending;
};

void cyc_cpu_snapshot(CpuSnapshot* out);
