// Cost of isolated mod scopes: one cyc_mod_isolate_begin + end, and one
// cyc_mod_call of a small routine, on an NROM and a UxROM image.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "engine/modapi.h"
#include "machine/cart.h"
#include "support/fixtures.h"
#include "support/romrun.h"

// LDX #16; DEX; BNE -3; RTS at $0700 (CPU RAM): 84 cycles a call.
static const uint8_t kRoutine[] = {0xA2, 0x10, 0xCA, 0xD0, 0xFD, 0x60};
enum : uint16_t { ROUTINE = 0x0700 };

static bool bench(const char* image, int rounds) {
    std::string err;
    if (!romrun_load(asm_image_path(image), &err)) {
        fprintf(stderr, "bench_modapi: %s\n", err.c_str());
        return false;
    }
    romrun_frames(5);
    for (size_t i = 0; i < sizeof kRoutine; i++) cyc_mod_poke((uint16_t)(ROUTINE + i), kRoutine[i]);
    if (!cyc_mod_isolate_begin()) return false;  // builds the snapshot once
    cyc_mod_isolate_end();

    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++) {
        cyc_mod_isolate_begin();
        cyc_mod_isolate_end();
    }
    auto t1 = std::chrono::steady_clock::now();
    cyc_mod_isolate_begin();
    bool ok = true;
    for (int i = 0; i < rounds; i++) {
        ModRegs r{0, 0, 0, 0xF0, 0x24, 0};
        ok = cyc_mod_call(ROUTINE, &r) && ok;
    }
    auto t2 = std::chrono::steady_clock::now();
    cyc_mod_isolate_end();
    double scope_us = std::chrono::duration<double, std::micro>(t1 - t0).count() / rounds;
    double call_us = std::chrono::duration<double, std::micro>(t2 - t1).count() / rounds;
    printf("bench_modapi: %-10s mapper %u: scope begin+end %.2f us (target < 20), cyc_mod_call %.2f us "
           "(84-cycle routine)%s\n",
           image, cart.mapper, scope_us, call_us, ok ? "" : " [calls failed]");
    return ok;
}

int main(int argc, char** argv) {
    const int rounds = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 20000;
    bool ok = bench("smoke", rounds);
    ok = bench("hooks_prog", rounds) && ok;
    return ok ? 0 : 1;
}
