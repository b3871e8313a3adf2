// APU channels, frame counter and IRQ combiner; DMA unit and controller
// ports; the audio output stage.
#pragma once
#include <cstdint>
#include <cstdio>

void apu_reset();
void apu_step();
void apu_span(uint32_t count);
void apu_update_irq();
void apu_write(uint16_t address, uint8_t value);
uint8_t apu_read_status();
uint8_t apu_pad_read(int port);
bool apu_dma_wants_bus();
void apu_dma_cycle();
void apu_dma_end_cycle();
void apu_state_dump(FILE* f);
uint64_t apu_state_hash(uint64_t h);
