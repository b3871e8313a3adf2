// Placeholder APU: no channels, IRQ line from the board only.
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cart.h"

void apu_reset() {}
void apu_step() {}
void apu_span(uint32_t) {}
void apu_update_irq() { hw.irq_line = cart_irq_line(); }
void apu_write(uint16_t, uint8_t) {}
uint8_t apu_read_status() { return 0; }
uint8_t apu_pad_read(int) { return 0; }
bool apu_dma_wants_bus() { return false; }
void apu_dma_cycle() {}
void apu_dma_end_cycle() {}
void apu_state_dump(FILE*) {}
uint64_t apu_state_hash(uint64_t h) { return h; }
