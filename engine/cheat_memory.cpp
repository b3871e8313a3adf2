// Side-effect-free reads and cycle-free writes of RAM for cheats. These are
// weak: the mod machine API supplies the full versions once it is built.
#include "engine/ramview.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include <cstdint>

// Writes go straight into the arrays behind the address: the 2 KB of RAM below $2000, a disk
// game's RAM at $6000-$DFFF, or cartridge work RAM at $6000-$7FFF. Just before a store that
// changes a watched byte, ram_write_hook gets the byte's index, with work RAM numbered from 0x800.
// Other addresses return false and store nothing.
__attribute__((weak)) bool cyc_mod_try_peek(uint16_t address, uint8_t* out) { return mach_peek(address, out); }

__attribute__((weak)) uint8_t cyc_mod_peek(uint16_t address) {
    uint8_t v = 0;
    return mach_peek(address, &v) ? v : 0;
}

__attribute__((weak)) bool cyc_mod_poke(uint16_t address, uint8_t value) {
    if (address < 0x2000) {
        uint16_t index = address & 0x7FF;
        uint8_t* ram = mach_ram();
        if (view_watch[index] && ram[index] != value && ram_write_hook) ram_write_hook(index, value);
        ram[index] = value;
        return true;
    }
    if (cart.is_disk) {
        if (address < 0x6000 || address > 0xDFFF) return false;
        uint32_t offset = address - 0x6000u;
        uint16_t watch = (uint16_t)(0x800 + offset);
        if (view_watch[watch] && cart.wram[offset] != value && ram_write_hook) ram_write_hook(watch, value);
        cart.wram[offset] = value;
        return true;
    }
    if (address < 0x6000 || address > 0x7FFF) return false;
    if (!cart.has_wram || cart.wram_size == 0) return false;
    // The bank base plus the offset wraps at the size: base 0 and size 0x800 turn $6800 into 0x800
    // % 0x800 = 0.
    uint32_t index = (cart.wram_base + (address & 0x1FFFu)) % cart.wram_size;
    if (view_watch_wram && index < 0x8000 && view_watch[0x800 + index] && cart.wram[index] != value && ram_write_hook)
        ram_write_hook((uint16_t)(0x800 + index), value);
    cart.wram[index] = value;
    return true;
}
