// Machine state text and hash, memory text and hash.
#include "machine/engine_calls.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/disk/fds.h"
#include "machine/machine.h"
#include "machine/ppu.h"

// Reports the machine as text for reading and as 64-bit hashes for comparing, in a state pair and
// a memory pair. The state pair covers hw, the extras and the cartridge, PPU and APU state; the
// memory pair covers RAM contents and the current frame. All four entry points call ppu_sync and
// cart_sync before reading anything, and that order has to stay. Text and hash are not equivalent:
// the state text prints hw.cycles, which the state hash does not mix in itself, and the memory
// hash includes EEPROM and disk data that the memory text omits.
void mach_state_dump(FILE* f) {
    ppu_sync();
    cart_sync();
    fprintf(f,
            "hw.tick %02X\nhw.align %02X\nhw.cycles %llu\nhw.cpu_addr %04X\nhw.cpu_reading %02X\n"
            "hw.data_bus %02X\nhw.internal_bus %02X\nhw.data_driven %02X\nhw.irq_line %02X\n",
            hw.tick, hw.align, (unsigned long long)hw.cycles, hw.cpu_addr, hw.cpu_reading, hw.data_bus,
            hw.internal_bus, hw.data_driven, hw.irq_line);
    if (mach_extras.region) fprintf(f, "region.pal 1\nregion.phase %u\n", mach_extras.pal_phase);
    cart_state_dump(f);
    fprintf(f, "extra.scanlines %u\nextra.line %u\nextra.active %u\n", mach_extras.extra_scanlines,
            mach_extras.extra_line, mach_extras.extra_active);
    ppu_state_dump(f);
    apu_state_dump(f);
}

uint64_t mach_state_hash() {
    ppu_sync();
    cart_sync();
    const MachineExtras& m = mach_extras;
    // Scanline, dot, tick and alignment get separate bit ranges: alignment 2, tick 1, dot 5,
    // scanline 3 packs to 0x20100050003.
    uint64_t seed = (uint64_t)hw.align << 40 | (uint64_t)hw.tick << 32 | (uint64_t)ppu.dot << 16 | ppu.scanline;
    uint64_t v = hw.cpu_addr;
    v = v * 131 + hw.cpu_reading;
    v = v * 131 + hw.data_bus;
    v = v * 131 + hw.internal_bus;
    v = v * 131 + hw.data_driven;
    v = v * 131 + hw.irq_line;
    uint64_t h = cyc_hash_mix(seed, v);
    // Optional features are mixed in only while in use, so their leftover fields cannot change the
    // hash of a machine running without them.
    if (m.extra_scanlines || m.extra_active)
        h = cyc_hash_mix(h, (uint64_t)m.extra_active << 32 | (uint64_t)m.extra_line << 16 | m.extra_scanlines);
    if (m.zapper_port) {
        h = cyc_hash_mix(h, m.zapper_clock);
        h = cyc_hash_mix(h, m.light_deadline);
        // The cast of aim_x stops an off-screen -1 from sign-extending over the fields packed
        // above it.
        h = cyc_hash_mix(h, (uint64_t)m.trigger << 40 | (uint64_t)m.zapper_port << 32 |
                                (uint64_t)m.aim_y << 16 | (uint16_t)m.aim_x);
    }
    if (m.region) h = cyc_hash_mix(h, (uint64_t)m.pal_phase << 8 | 1);
    h = cart_state_hash(h);
    h = ppu_state_hash(h);
    h = apu_state_hash(h);
    return h;
}

// Cartridge extra RAM that the memory text and hash include.
static const uint8_t* exram(uint32_t* len) {
    if (cart.mapper == 5) {
        *len = 1024;
        return cart.extra_ram;
    }
    if (cart.mapper == 19) {
        *len = 128;
        return cart.extra_ram;
    }
    *len = 0;
    // Length 0 keeps the callers' loops from touching this null pointer.
    return nullptr;
}

void mach_mem_dump(FILE* f) {
    ppu_sync();
    cart_sync();
    fprintf(f, "cycles %llu\n", (unsigned long long)hw.cycles);
    cyc_hex_dump(f, "ram", hw.ram, 2048, 0xFF);
    uint32_t ciram_len;
    const uint8_t* ciram = mach_ciram(&ciram_len);
    cyc_hex_dump(f, "ciram", ciram, ciram_len, 0xFF);
    cyc_hex_dump(f, "oam", ppu.oam, 256, 0xFF);
    cyc_hex_dump(f, "palette", ppu.palette, 32, 0x3F);
    uint32_t chr_len, wram_len;
    const uint8_t* chr = mach_chr_ram(&chr_len);
    if (chr) cyc_hex_dump(f, "chr_ram", chr, chr_len, 0xFF);
    const uint8_t* wram = mach_wram(&wram_len);
    // mach_wram can return a pointer together with size 0, so both are tested.
    if (wram && wram_len) cyc_hex_dump(f, "wram", wram, wram_len, 0xFF);
    for (int y = 0; y < 240; y++) {
        fprintf(f, "frame %3d:", y);
        for (int x = 0; x < 256; x++) fprintf(f, " %03X", ppu_frame[y * 256 + x]);
        fputc('\n', f);
    }
    uint32_t ex_len;
    const uint8_t* ex = exram(&ex_len);
    for (uint32_t o = 0; o < ex_len; o += 32) {
        fputs("exram", f);
        for (uint32_t i = o; i < o + 32 && i < ex_len; i++) fprintf(f, " %02X", ex[i]);
        fputc('\n', f);
    }
}

uint64_t mach_mem_hash() {
    ppu_sync();
    cart_sync();
    uint32_t ciram_len, chr_len, wram_len;
    const uint8_t* ciram = mach_ciram(&ciram_len);
    const uint8_t* chr = mach_chr_ram(&chr_len);
    const uint8_t* wram = mach_wram(&wram_len);
    if (!wram_len) wram = nullptr;
    uint64_t b = cyc_memory_hash(hw.cycles, hw.ram, ciram, ciram_len, ppu.oam, ppu.palette, chr, chr_len,
                                 wram, wram_len, ppu_frame);
    for (const EepromState& e : cart.eeprom) {
        // The stored size is capped at the array, so an oversized value cannot read past e.data;
        // size 0 adds nothing.
        uint32_t cap = e.size > sizeof e.data ? (uint32_t)sizeof e.data : e.size;
        for (uint32_t i = 0; i < cap; i++) b = cyc_hash_mix(b, e.data[i]);
    }
    uint32_t ex_len;
    const uint8_t* ex = exram(&ex_len);
    for (uint32_t i = 0; i < ex_len; i++) b = cyc_hash_mix(b, ex[i]);
    if (cart.is_disk) b = fds_memory_hash(b);
    return b;
}
