// Placeholder until the machine blocks land.
#include "machine/machine.h"
MachineExtras mach_extras;
void mach_power_on(uint8_t) {}
