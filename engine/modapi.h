// Machine API for mods: side-effect-free reads, writes without bus cycles,
// register access, CHR and nametable writes, the ROM copy, the ROM byte
// patches the bus applies (rom_patches), APU muting and the frame's input;
// isolated scopes and calls are declared in engine/isolate.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include "engine/isolate.h"

#include "machine/engine_calls.h"  // RomPatch, rom_patches, rom_patch_list, cyc_mod_rom_patch_count

// The 2 KB of CPU RAM: mods read it here and write it through cyc_mod_poke,
// which tells the RAM watch.
enum { CYC_MOD_RAM_SIZE = 0x800 };
extern uint8_t* const cyc_mod_ram;

uint8_t cyc_mod_peek_mapped(uint16_t address);  // $2000-$FFFF
inline uint8_t cyc_mod_peek(uint16_t address) {
    return address < 0x2000 ? cyc_mod_ram[address & 0x7FF] : cyc_mod_peek_mapped(address);
}
bool cyc_mod_try_peek(uint16_t address, uint8_t* out);
bool cyc_mod_poke_mapped(uint16_t address, uint8_t value);  // $2000-$FFFF
// Stores a byte the RAM watch covers at watch_index, telling the watch of a change.
inline void cyc_mod_watched_store(uint8_t* byte, uint16_t watch_index, uint8_t value) {
    if (view_watch[watch_index] && *byte != value && ram_write_hook) ram_write_hook(watch_index, value);
    *byte = value;
}
inline bool cyc_mod_poke(uint16_t address, uint8_t value) {
    if (address >= 0x2000) return cyc_mod_poke_mapped(address, value);
    const uint16_t i = address & 0x7FF;
    cyc_mod_watched_store(&cyc_mod_ram[i], i, value);
    return true;
}
// Pokes each byte of RAM that differs from ram[0..CYC_MOD_RAM_SIZE), in
// address order, as a peek-compare-poke loop would.
void cyc_mod_ram_restore(const uint8_t* ram);
void cyc_mod_get_regs(ModRegs* out);
void cyc_mod_set_regs(const ModRegs* in);
bool cyc_mod_chr_write(uint16_t address, uint8_t value);
bool cyc_mod_ciram_write(uint32_t offset, const uint8_t* source, size_t length);
uint64_t cyc_mod_rom_copy(uint8_t* destination, uint64_t capacity);
void cyc_mod_apu_mute(uint8_t mask);

bool cyc_mod_rom_patch_set(uint32_t prg_offset, uint8_t expected, uint8_t value);
bool cyc_mod_rom_patch_remove(uint32_t prg_offset);

// Controller bytes and extended words of ports 1-4 this frame, published by
// the game-module glue.
extern uint8_t frame_pads[4];
extern uint32_t frame_ext_pads[4];
// Controller byte and extended word of port 1..4 this frame; 0 for other ports.
uint8_t cyc_input_pad(int port);
uint32_t cyc_input_extra(int port);
