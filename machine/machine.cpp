// Machine blocks and host API: power-on, region, Zapper, extra scanlines,
// memory pointers, RGB frame, peek and the PRG digest.
#include "machine/machine.h"
#include "machine/engine_calls.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/ppu.h"
#include <cstring>

// Gives the host its settings, pointers to the machine's memories and address lookups that read
// the blocks directly. Fill mode and region are merely stored by their setters and take effect at
// the next mach_power_on, which rebuilds hw and the extras before it resets cartridge, PPU and
// APU. Extra scanlines and the Zapper port work the other way round: power-on clears them, so a
// host sets them afterwards. The memory getters hand out the blocks' own storage, not copies.
MachineExtras mach_extras;

static int ram_fill_mode;
static int configured_region;
static bool palette_built;
static uint32_t frame_rgba[256 * 240];

void mach_set_ram_fill(int mode) {
    if (mode >= 0 && mode <= 2) ram_fill_mode = mode;
}
int mach_ram_fill() { return ram_fill_mode; }

void mach_power_on(uint8_t alignment) {
    if (!palette_built) {
        ppu_palette_build();
        palette_built = true;
    }
    memset(&busctl.span, 0, sizeof busctl.span);
    busctl.spans_flushed = busctl.span_cycles = 0;
    memset(&hw, 0, sizeof hw);
    // The extras are reset field by field, which leaves ram_read_hook and jump_callback as they
    // were.
    mach_extras.region = (uint8_t)configured_region;
    mach_extras.pal_phase = configured_region ? (uint8_t)(alignment % 5) : 0;
    mach_extras.extra_scanlines = mach_extras.extra_line = 0;
    mach_extras.extra_active = 0;
    cyc_trace_reset();
    mach_extras.aim_x = -1;
    mach_extras.aim_y = 0xFFFF;
    mach_extras.zapper_port = 0;
    mach_extras.trigger = 0;
    mach_extras.zapper_clock = mach_extras.light_deadline = 0;
    hw.align = alignment & 3;
    cyc_ring_reset();
    for (int i = 0; i < 2048; i++) {
        uint8_t v;
        // The default pattern combines bits 1 and 4 of the index: bytes 0 and 1 get F0, bytes 2
        // and 3 get 0F, and the order flips every 16 bytes, so byte 16 starts with 0F.
        if (ram_fill_mode == MACH_RAM_ZEROS) v = 0x00;
        else if (ram_fill_mode == MACH_RAM_ONES) v = 0xFF;
        else v = (((i >> 1) ^ (i >> 4)) & 1) ? 0x0F : 0xF0;
        hw.ram[i] = v;
    }
    cart_reset();
    ppu_reset();
    apu_reset();
    busctl.frame_done = 0;
    busctl.dma_cycles = 0;
    // Alignment 7 gives PAL phase 7 % 5 = 2 and takes this half step; in region 0 it gives 7 & 3 =
    // 3 and does not.
    bool half_b_at_0 = mach_extras.region ? mach_extras.pal_phase == 2 : hw.align == 2;
    if (half_b_at_0) ppu_half_b();
    apu_step();
    hw.tick = 1;
}

bool mach_set_region(int region) {
    if (region != 0 && region != 1) return false;
    if (region == 1 && cart.is_disk) return false;
    configured_region = region;
    return true;
}
// The region in force, which can differ from the configured one until the next power-on.
int mach_region() { return mach_extras.region; }

double mach_cpu_clock_rate() { return mach_extras.region ? 1662607.03125 : 1789772.6666666667; }
double mach_frame_period() {
    return mach_extras.region ? 0.019997208826311463 : 0.016639267339780495;
}
const char* mach_product_name() { return "corvane"; }

bool mach_zapper_port(int port) {
    if (port < 0 || port > 2) return false;
    mach_extras.zapper_port = (uint8_t)port;
    mach_extras.aim_x = -1;
    mach_extras.aim_y = 0xFFFF;
    mach_extras.trigger = 0;
    mach_extras.zapper_clock = mach_extras.light_deadline = 0;
    return true;
}

// An aim outside the 256 by 240 picture is stored as -1 and 0xFFFF, which mach_zapper_state
// reports as -1, -1. The trigger is taken either way.
void mach_zapper_aim(int x, int y, int trigger) {
    if (x < 0 || y < 0 || x > 255 || y > 239) {
        mach_extras.aim_x = -1;
        mach_extras.aim_y = 0xFFFF;
    } else {
        mach_extras.aim_x = (int16_t)x;
        mach_extras.aim_y = (uint16_t)y;
    }
    mach_extras.trigger = trigger ? 1 : 0;
}

void mach_zapper_state(ZapperState* out) {
    out->port = mach_extras.zapper_port;
    out->x = mach_extras.aim_x;
    out->y = (int16_t)mach_extras.aim_y;
    out->trigger = mach_extras.trigger ? 1 : 0;
    // The comparison is strict, so after a reset, with both values at 0, no light is reported.
    out->light = mach_extras.zapper_clock < mach_extras.light_deadline ? 1 : 0;
}

bool mach_extra_scanlines_supported() {
    return cart.mapper == 1 || cart.mapper == 2 || cart.mapper == 4;
}
bool mach_set_extra_scanlines(int count) {
    if (count < 0 || count > 262) return false;
    // A count of 0 passes whatever the mapper, so the extra lines can be switched off with any
    // cartridge.
    if (count && !mach_extra_scanlines_supported()) return false;
    mach_extras.extra_scanlines = (uint16_t)count;
    return true;
}
int mach_extra_scanlines() { return mach_extras.extra_scanlines; }

uint8_t* mach_ram() { return hw.ram; }
uint8_t* mach_ciram(uint32_t* size) {
    if (size) *size = cart.header.four_screen ? 4096 : 2048;
    return ppu.ciram;
}
uint8_t* mach_oam() { return ppu.oam; }
uint8_t* mach_palette_ram() { return ppu.palette; }
uint8_t* mach_wram(uint32_t* size) {
    if (!cart.has_wram) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = cart.wram_size;
    return cart.wram;
}
uint8_t* mach_chr_ram(uint32_t* size) {
    if (!cart.chr_ram_size || !cart.chr_mem) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = cart.chr_ram_size;
    return cart.chr_mem + cart.chr_ram_offset;
}
const uint16_t* mach_frame_pixels() { return ppu_frame; }
// Converts into one static buffer, so the next call overwrites the picture returned by this one.
const uint32_t* mach_frame_rgba() {
    for (int i = 0; i < 256 * 240; i++) frame_rgba[i] = ppu_palette_rgb[ppu_frame[i] & 0x1FF];
    return frame_rgba;
}
uint64_t mach_cycles() { return hw.cycles; }

bool mach_peek(uint16_t address, uint8_t* out) {
    if (address < 0x2000) {
        *out = hw.ram[address & 0x7FF];
        return true;
    }
    if (address < 0x6000) return false;
    if (address < 0x8000) {
        // The size test also protects the modulo below, which mirrors small work RAM: with 2 KB
        // and base 0, address 6900 reads byte 0x900 % 0x800 = 0x100.
        if (!cart.has_wram || !cart.wram_size) return false;
        if (cart.is_disk) *out = cart.wram[address - 0x6000];
        else *out = cart.wram[(cart.wram_base + (address & 0x1FFF)) % cart.wram_size];
        return true;
    }
    // One slot serves each 4 KB page from 8000 up; address C123 uses slot 4 with offset 0x123.
    uint32_t slot = cart.slots[(address >> 12) & 7];
    if (slot & CART_SLOT_OPEN) return false;
    if (slot & CART_SLOT_WRAM) *out = cart.wram[(slot | (address & 0xFFFu)) & 0x1FFFFu];
    else if (cart.prg_rom) *out = cart.prg_rom[slot + (address & 0xFFFu)];
    else return false;
    return true;
}

const uint8_t* mach_peek_span(uint16_t address, uint32_t length) {
    if (address < 0x2000) {
        uint32_t i = address & 0x7FFu;
        return i + length <= sizeof hw.ram ? hw.ram + i : nullptr;
    }
    if (address < 0x8000 || (address & 0xFFFu) + length > 0x1000) return nullptr;
    uint32_t slot = cart.slots[(address >> 12) & 7];
    if (slot & CART_SLOT_OPEN) return nullptr;
    // The offset is joined with OR, which equals addition only when the slot's low 12 bits are
    // clear; otherwise the bytes would not be contiguous and null is returned.
    if (slot & CART_SLOT_WRAM) return slot & 0xFFFu ? nullptr : cart.wram + ((slot | (address & 0xFFFu)) & 0x1FFFFu);
    return cart.prg_rom ? cart.prg_rom + slot + (address & 0xFFFu) : nullptr;
}

// The PRG identity is hashed once per load: every state image carries it, and
// rewind writes one a few frames apart. The cache is kept outside the cartridge
// block so state images stay byte-identical; the load serial, buffer and size
// key it, so a new load (even into a recycled buffer) hashes afresh.
static struct {
    uint32_t serial;
    const uint8_t* rom;
    uint32_t size;
    uint32_t hash;
    // False until the first hash, so the zeroed key cannot match an empty cartridge block by
    // accident.
    bool valid;
} prg_identity;

uint32_t mach_prg_hash() {
    if (prg_identity.valid && prg_identity.serial == cart_load_serial && prg_identity.rom == cart.prg_rom &&
        prg_identity.size == cart.prg_size)
        return prg_identity.hash;
    uint32_t h = 0x811C9DC5u;
    for (uint32_t i = 0; i < cart.prg_size; i++) h = (h ^ cart.prg_rom[i]) * 16777619u;
    prg_identity = {cart_load_serial, cart.prg_rom, cart.prg_size, h, true};
    return h;
}
