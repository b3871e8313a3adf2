// Which of the row writers' vector instruction sets this CPU runs, asked
// once while the writer tables are built at start-up.
#pragma once
#if defined(__x86_64__) || defined(__i386__)
inline bool ppu_cpu_runs(bool avx2) {
    __builtin_cpu_init();  // the tables are built before main
    return avx2 ? __builtin_cpu_supports("avx2") : __builtin_cpu_supports("ssse3");
}
#endif
