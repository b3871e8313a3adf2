// Machine API for mods: memory, registers, CHR and nametable writes, ROM
// copy and ROM byte patches, APU mute and the frame's input.
#include "engine/modapi.h"
#include "engine/native.h"
#include "engine/ramview.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include <cstring>

// Gives mods direct access to the live hw, cart and cpu state, with no bus cycles run. Stores to
// watched RAM call ram_write_hook before the byte changes, so the hook can still read the old
// value. ROM bytes are never overwritten: replacements sit packed at the front of rom_patches.
// Adding or removing one updates the count and list pointer first and then calls
// cyc_native_patches_changed, which rereads them to decide which pages must run interpreted.
RomPatch rom_patches[CYC_ROM_PATCH_MAX];
// Null exactly while no patch is set; translated code tests it to take its short read path.
RomPatch* rom_patch_list;
static uint32_t rom_patch_count;

// ------------------------------------------------------------------ memory

bool cyc_mod_try_peek(uint16_t address, uint8_t* out) {
    uint8_t v = 0;
    bool ok = mach_peek(address, &v);
    // out may be null when the caller only asks whether the address can be read; on failure it
    // receives 0.
    if (out) *out = ok ? v : 0;
    return ok;
}

uint8_t* const cyc_mod_ram = hw.ram;
static_assert(sizeof hw.ram == CYC_MOD_RAM_SIZE, "mods see the whole CPU RAM");

uint8_t cyc_mod_peek_mapped(uint16_t address) {
    uint8_t v;
    // A failed read and a stored 0 look the same here; cyc_mod_try_peek tells them apart.
    return cyc_mod_try_peek(address, &v) ? v : 0;
}

void cyc_mod_ram_restore(const uint8_t* ram) {
    // Eight bytes at a time until a word differs; each byte of that word is
    // then read again, as a poke may have a watch that writes RAM.
    for (uint16_t i = 0; i < CYC_MOD_RAM_SIZE; i += 8) {
        uint64_t live, want;
        // memcpy lets the caller's buffer have any alignment. The 2048 bytes make exactly 256
        // words, so no tail is left over.
        memcpy(&live, hw.ram + i, 8);
        memcpy(&want, ram + i, 8);
        if (live == want) continue;
        for (uint16_t k = i; k < i + 8; k++)
            if (hw.ram[k] != ram[k]) cyc_mod_poke(k, ram[k]);
    }
}

bool cyc_mod_poke_mapped(uint16_t address, uint8_t value) {
    if (address < 0x2000) return cyc_mod_poke(address, value);
    if (cart.is_disk) {
        if (address < 0x6000 || address >= 0xE000) return false;
        // Disk RAM runs from $6000 to $DFFF, offsets 0 to 7FFF. Its watch flags follow the 800 of
        // CPU RAM, so $6010 is watched at index 810.
        uint32_t offset = address - 0x6000u;
        if (offset >= cart.wram_size || offset >= sizeof cart.wram) return false;
        cyc_mod_watched_store(&cart.wram[offset], (uint16_t)(0x800 + offset), value);
        return true;
    }
    if (address < 0x6000 || address >= 0x8000) return false;
    // A zero size has to be refused before the modulo below divides by it.
    if (!cart.has_wram || cart.wram_size == 0) return false;
    // Follows the bank mapped now: base 2000, address $6123 and size 2000 give 2123 % 2000 = 123.
    uint32_t index = (cart.wram_base + (address & 0x1FFFu)) % cart.wram_size;
    // The hook runs before the store and only for a real change. Indexes from 8000 up lie beyond
    // the watched range and are stored without a call.
    if (view_watch_wram && index < 0x8000 && view_watch[0x800 + index] && cart.wram[index] != value && ram_write_hook)
        ram_write_hook((uint16_t)(0x800 + index), value);
    cart.wram[index] = value;
    return true;
}

// --------------------------------------------------------------- registers

void cyc_mod_get_regs(ModRegs* out) {
    if (!out) return;
    out->a = cpu.a;
    out->x = cpu.x;
    out->y = cpu.y;
    out->s = cpu.s;
    // Bit 5 is forced on and bit 4 off whatever the CPU core reports: 34 becomes 24.
    out->p = (uint8_t)((cpu_get_p(false) | 0x20) & ~0x10);
    out->pc = cpu.pc;
}

// pc is not taken over, and bits 4 and 5 of p are ignored.
void cyc_mod_set_regs(const ModRegs* in) {
    if (!in) return;
    cpu.a = in->a;
    cpu.x = in->x;
    cpu.y = in->y;
    cpu.s = in->s;
    cpu.c = in->p & 1;
    cpu.z = (in->p >> 1) & 1;
    cpu.i = (in->p >> 2) & 1;
    cpu.d = (in->p >> 3) & 1;
    cpu.v = (in->p >> 6) & 1;
    cpu.n = (in->p >> 7) & 1;
}

// ------------------------------------------------------- CHR and nametables

bool cyc_mod_chr_write(uint16_t address, uint8_t value) {
    if (cyc_mod_isolated() || address > 0x1FFF) return false;
    if (!cart.chr_writable[address >> 10] || !cart.chr_mem) return false;
    uint32_t offset;
    if (cart.chr_banked_by_board) {
        offset = cart_chr_offset(address);
    } else {
        // The eight CHR slots of 1 KB follow the eight PRG slots: $1234 uses slots[12] with 234 as
        // the low bits. An offset past the end wraps for CHR RAM, while for other memory the check
        // below refuses it.
        offset = cart.slots[8 + (address >> 10)] | (address & 0x3FFu);
        if (cart.chr_is_ram && cart.chr_size) offset %= cart.chr_size;
    }
    if (cart.chr_size && offset >= cart.chr_size) return false;
    cart.chr_mem[offset] = value;
    ppu_stepping_reset();
    return true;
}

bool cyc_mod_ciram_write(uint32_t offset, const uint8_t* source, size_t length) {
    if (cyc_mod_isolated() || !source) return false;
    uint32_t size = 0;
    uint8_t* ciram = mach_ciram(&size);
    // Testing offset first keeps the subtraction from wrapping, and no sum can overflow. With size
    // 800 and offset 7F0, 10 bytes are left, so a length of 20 is refused whole.
    if (!ciram || offset > size || length > size - offset) return false;
    memmove(ciram + offset, source, length);
    // A zero length succeeds but changes nothing, so the PPU stepping state is kept.
    if (length > 0) ppu_stepping_reset();
    return true;
}

uint64_t cyc_mod_rom_copy(uint8_t* destination, uint64_t capacity) {
    if (cart.is_disk || !cart.prg_rom || !cart.prg_size) return 0;
    uint64_t chr_rom = cart.header.chr_size;
    // CHR ROM that isn't held in full is left out, and both the size and the copy then cover PRG
    // alone.
    if (chr_rom && (!cart.chr_mem || chr_rom > cart.chr_size)) chr_rom = 0;
    uint64_t size = (uint64_t)cart.prg_size + chr_rom;
    // Call with null to learn the size, then again with a buffer. A buffer too small gets nothing,
    // so compare the result with the capacity.
    if (!destination || capacity < size) return size;
    memcpy(destination, cart.prg_rom, cart.prg_size);
    if (chr_rom) memcpy(destination + cart.prg_size, cart.chr_mem, chr_rom);
    return size;
}

void cyc_mod_apu_mute(uint8_t mask) { apu_set_mute_mask((uint8_t)(mask & 0x1F)); }

// --------------------------------------------------------------- ROM patches

bool cyc_mod_rom_patch_set(uint32_t prg_offset, uint8_t expected, uint8_t value) {
    // With no ROM loaded there is nothing to compare, so the patch is accepted unchecked.
    if (cart.prg_rom && (prg_offset >= cart.prg_size || cart.prg_rom[prg_offset] != expected)) return false;
    for (uint32_t i = 0; i < rom_patch_count; i++) {
        RomPatch& p = rom_patches[i];
        // One offset has one entry. Updating it in place leaves the set of patched pages as it
        // was, so native dispatch needn't be told.
        if (p.by_offset && p.prg_offset == prg_offset) {
            p.expected = expected;
            p.value = value;
            return true;
        }
    }
    // Tested after the search, so existing patches can still be changed when the table is full.
    if (rom_patch_count >= CYC_ROM_PATCH_MAX) return false;
    rom_patches[rom_patch_count] = {0, value, expected, 1, prg_offset};
    rom_patch_list = rom_patches;
    rom_patch_count++;
    cyc_native_patches_changed();
    return true;
}

bool cyc_mod_rom_patch_remove(uint32_t prg_offset) {
    for (uint32_t i = 0; i < rom_patch_count; i++) {
        if (!rom_patches[i].by_offset || rom_patches[i].prg_offset != prg_offset) continue;
        // Closes the gap and keeps the order: removing entry 0 of 3 moves two entries down, and
        // removing the last moves none.
        memmove(&rom_patches[i], &rom_patches[i + 1], (rom_patch_count - i - 1) * sizeof(RomPatch));
        rom_patch_count--;
        if (rom_patch_count == 0) rom_patch_list = nullptr;
        cyc_native_patches_changed();
        return true;
    }
    return false;
}

uint32_t cyc_mod_rom_patch_count() { return rom_patch_count; }

// --------------------------------------------------------------------- input

uint8_t frame_pads[4];
uint32_t frame_ext_pads[4];

// Ports count from 1, so port 1 reads index 0.
uint8_t cyc_input_pad(int port) { return port >= 1 && port <= 4 ? frame_pads[port - 1] : 0; }
uint32_t cyc_input_extra(int port) { return port >= 1 && port <= 4 ? frame_ext_pads[port - 1] : 0; }
