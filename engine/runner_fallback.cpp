// Stand-ins for machine functions that have not landed on this branch yet;
// the machine's own definitions replace them at link time.
#include "machine/bus.h"
#include "machine/machine.h"

__attribute__((weak)) bool mach_peek(uint16_t address, uint8_t* out) {
    if (address >= 0x2000) return false;
    *out = hw.ram[address & 0x7FF];
    return true;
}

__attribute__((weak)) bool cart_native_bank_ok() { return true; }
