// Placeholder iNES loader (NROM only) until the image loader lands.
#include "machine/cart.h"
#include <cstdlib>
#include <cstring>

uint32_t rom_crc32(uint32_t crc, const uint8_t* p, size_t n) {
    crc = ~crc;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

bool cart_parse_header(const uint8_t* f, size_t len, CartHeader* h) {
    if (len < 16 || memcmp(f, "NES\x1A", 4) != 0) return false;
    memset(h, 0, sizeof *h);
    h->prg_size = f[4] * 16384u;
    h->chr_size = f[5] * 8192u;
    h->mapper = (f[6] >> 4) | (f[7] & 0xF0);
    h->vertical = f[6] & 1;
    h->battery = (f[6] >> 1) & 1;
    h->trainer = (f[6] >> 2) & 1;
    h->four_screen = (f[6] >> 3) & 1;
    h->prg_ram = 8192;
    h->chr_ram = h->chr_size ? 0 : 8192;
    h->data_offset = h->trainer ? 528 : 16;
    return true;
}
bool cart_load_image_header(const uint8_t* f, size_t len, CartHeader* h) { return cart_parse_header(f, len, h); }
bool cart_validate(const CartHeader* h) { return h->prg_size != 0 && cart_is_supported(h->mapper); }

bool cart_load_ines(const uint8_t* f, size_t len) {
    CartHeader h;
    if (!cart_load_image_header(f, len, &h) || !cart_validate(&h)) return false;
    if (h.data_offset + h.prg_size + h.chr_size > len) return false;
    free(cart.prg_rom);
    free(cart.chr_mem);
    cart.prg_rom = (uint8_t*)calloc(h.prg_size < 4096 ? 4096 : h.prg_size, 1);
    memcpy(cart.prg_rom, f + h.data_offset, h.prg_size);
    cart.prg_size = h.prg_size;
    cart.prg_pages = h.prg_size / 4096;
    uint32_t chr = h.chr_size ? h.chr_size : 8192;
    cart.chr_mem = (uint8_t*)calloc(chr, 1);
    if (h.chr_size) memcpy(cart.chr_mem, f + h.data_offset + h.prg_size, h.chr_size);
    cart.chr_size = chr;
    cart.chr_pages = chr / 1024;
    cart.chr_is_ram = h.chr_size == 0;
    cart.chr_ram_offset = 0;
    cart.chr_ram_size = cart.chr_is_ram ? chr : 0;
    cart.header = h;
    cart.mapper = h.mapper;
    cart.mirroring = h.vertical;
    cart.wram_size = 8192;
    cart.has_wram = cart.wram_readable = cart.wram_writable = 1;
    cart_reset();
    return true;
}
