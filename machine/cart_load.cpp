// iNES / NES 2.0 image loading: header parse, size repair, ROM database
// correction, board rules and the buffers of the cartridge block.
#include "machine/cart.h"
#include "machine/disk/fds.h"
#include "machine/romdb.h"
#include "platform/image_file.h"
#include <cstdarg>
#include <cstdlib>
#include <cstring>

// Turns a cartridge or disk image held in memory into the global cart block, ready to run.
// cart_load_ines parses the header, lets the ROM database correct it, checks it against the
// board's rules, then builds the PRG and CHR buffers. cart_load_fds fills the same block by hand
// for the disk system, with the BIOS as its PRG. Both clear the shared load_error first, and a
// refusal leaves its message there. The old cart is released after the last step that can fail, so
// a refused load leaves it in place; cart_reset comes last.
static char load_error[160];

const char* cart_load_error() { return load_error; }

// [SECTION] The iNES header and the ROM database

static bool refuse(const char* fmt, ...) {
    // Text beyond the buffer is cut off but still terminated. The constant false lets a caller
    // write the message and fail in one return statement.
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(load_error, sizeof load_error, fmt, ap);
    va_end(ap);
    return false;
}

// The inversions on entry and exit cancel between calls, so passing an earlier result as crc
// continues it over the next block. Start with 0.
uint32_t rom_crc32(uint32_t crc, const uint8_t* p, size_t n) {
    crc = ~crc;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        // 0 - (crc & 1) is either all ones or zero, which applies the reflected polynomial without
        // a branch.
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Upper limit for PRG and for CHR separately; it also keeps each size within the 32-bit header
// fields.
static const uint64_t MAX_ROM = 64ull << 20;
// Readers refuse a larger file from its size before reading it.
static_assert(PLAT_IMAGE_SIZE_MAX == 16 + 512 + 2 * MAX_ROM, "the image size limit follows the largest PRG and CHR");

// NES 2.0 ROM size from the LSB byte and the MSB nibble; false when out of range.
static bool nes2_size(uint8_t lsb, uint8_t nibble, uint32_t unit, uint32_t* out) {
    // Computed in 64 bits so that the range test sees the true size before it is narrowed.
    uint64_t size;
    // Nibble 15 selects the exponent form: the upper six bits of lsb are a power of two, the lower
    // two give a multiplier of 1, 3, 5 or 7. For lsb 69 that is 2^17 * 3 = 393216 bytes, or 384
    // KB.
    if (nibble == 0xF) {
        // 107 is the last value with exponent 26, which is 64 MB; exponent 27 would exceed MAX_ROM
        // even with multiplier 1.
        if (lsb > 107) return false;
        size = (1ull << (lsb >> 2)) * (2u * (lsb & 3) + 1);
    } else {
        size = ((uint64_t)nibble * 256 + lsb) * unit;
    }
    // Exactly 64 MB passes. On failure *out keeps its old value.
    if (size > MAX_ROM) return false;
    *out = (uint32_t)size;
    return true;
}

// Nibble 7 gives 64 << 7 = 8192 bytes. Zero means no RAM, not 64 bytes.
static uint32_t ram_shift(uint8_t nibble) { return nibble ? 64u << nibble : 0; }

// Reads just the 16 header bytes and does not check that the ROM data is there;
// cart_load_image_header does that. After a false return h may be untouched or partly filled, so
// its contents must not be used.
bool cart_parse_header(const uint8_t* f, size_t len, CartHeader* h) {
    if (!f || len < 16 || memcmp(f, "NES\x1A", 4) != 0) return false;
    memset(h, 0, sizeof *h);
    // Bits 2 and 3 of byte 7 must read binary 10; any other pattern is handled as iNES 1.0.
    h->nes2 = (f[7] & 0x0C) == 0x08;
    // Byte 6 holds the low nibble of the mapper and byte 7 the high one: 0x20 and 0x10 give 0x12,
    // mapper 18.
    h->mapper = (uint16_t)((f[7] & 0xF0) | (f[6] >> 4));
    h->four_screen = (f[6] >> 3) & 1;
    h->trainer = (f[6] >> 2) & 1;
    h->battery = (f[6] >> 1) & 1;
    h->vertical = f[6] & 1;
    // A trainer puts 512 bytes between header and PRG, so data starts at 16 or 528.
    h->data_offset = 16 + 512u * h->trainer;
    h->console_type = f[7] & 3;
    if (h->nes2) {
        h->mapper |= (uint16_t)((f[8] & 0x0F) << 8);
        h->submapper = f[8] >> 4;
        if (!nes2_size(f[4], f[9] & 0x0F, 16384, &h->prg_size)) return false;
        if (!nes2_size(f[5], f[9] >> 4, 8192, &h->chr_size)) return false;
        h->prg_ram = ram_shift(f[10] & 0x0F);
        h->prg_nvram = ram_shift(f[10] >> 4);
        h->chr_ram = ram_shift(f[11] & 0x0F);
        h->chr_nvram = ram_shift(f[11] >> 4);
        h->timing = f[12] & 3;
    } else {
        // The older format has no submapper and at best one RAM size, so the submapper stays 0 and
        // RAM is derived from the mapper number.
        uint16_t m = h->mapper;
        h->prg_size = f[4] * 16384u;
        h->chr_size = f[5] * 8192u;
        // Set for boards that get 8 KB of work RAM when byte 8 gives no size; some need the
        // battery bit or more than 8 KB of CHR as well.
        bool def = false;
        switch (m) {
        case 1: case 4: case 5: case 68: case 69: case 118: case 155:
        case 10: case 21: case 23: case 24: case 25: case 26: case 73: case 85:
            def = true;
            break;
        case 18: case 19: case 206: case 210:
            def = h->battery;
            break;
        case 34:
            def = h->chr_size > 8192;
            break;
        }
        uint32_t wram = 0;
        // Byte 8 counts 8 KB units and wins over the defaults below: a value of 2 gives 16384
        // bytes.
        if (f[8]) wram = f[8] * 8192u;
        else if (m == 5) wram = 65536;
        else if (m == 1 || m == 155) wram = 32768;
        else if (def) wram = 8192;
        // The battery bit assigns the whole amount to one kind; this format cannot express a
        // split.
        if (h->battery) h->prg_nvram = wram;
        else h->prg_ram = wram;
        // These boards have fixed save memory, so this switch must run after the general rule and
        // overwrites even a size from byte 8.
        switch (m) {
        case 157: h->prg_ram = 0; h->prg_nvram = h->battery ? 128 : 0; break;
        case 153: h->prg_ram = 0; h->prg_nvram = 8192; break;
        case 159: h->prg_ram = 0; h->prg_nvram = 128; break;
        case 16: h->prg_ram = 0; h->prg_nvram = h->battery ? 256 : 0; break;
        case 80: case 207: case 82: {
            uint32_t n = m == 82 ? 5120 : 128;
            h->prg_nvram = h->battery ? n : 0;
            h->prg_ram = h->battery ? 0 : n;
            break;
        }
        }
        // Without CHR ROM the board must have CHR RAM, or cart_validate would refuse the header.
        if (!h->chr_size) h->chr_ram = m == 13 ? 16384 : m == 96 ? 32768 : 8192;
        if (m == 210 && !h->battery) h->prg_ram = h->prg_nvram = 0;
        // Mappers 119 and 77 carry CHR RAM beside CHR ROM, so theirs is set whatever chr_size
        // says; cart_validate demands exactly these 8 KB.
        if (m == 119) h->chr_ram = 8192;
        if (m == 77) {
            h->four_screen = 1;
            h->chr_ram = 8192;
        }
    }
    // 4 KB is one PRG page, the unit cart.prg_pages counts in. This also rejects a PRG size of
    // zero.
    return h->prg_size >= 4096;
}

// Corrects h in place. The data must be PRG followed by CHR, without header or trainer, because
// the checksum is taken over exactly that range.
void cart_db_lookup(CartHeader* h, const uint8_t* data, size_t length) {
    // A NES 2.0 header is looked up just for mappers 210 and 185 with submapper 0, where the board
    // variant is still open.
    bool applies = !h->nes2 || ((h->mapper == 210 || h->mapper == 185) && h->submapper == 0);
    if (applies) {
        const RomDbEntry* r = romdb_find(rom_crc32(0, data, length), h->mapper);
        if (r) {
            h->mapper = r->mapper;
            h->submapper = r->submapper;
            // A mirroring of 0 in the row leaves the header's bit alone; 2 means vertical, other
            // values horizontal.
            if (r->mirroring) h->vertical = r->mirroring == 2;
            h->four_screen = r->four_screen;
            if (r->has_ram) {
                h->prg_ram = r->prg_ram;
                h->prg_nvram = r->prg_nvram;
                // The battery bit has to follow the new RAM sizes, since give_battery_ram reads it
                // later.
                h->battery = r->prg_nvram != 0;
            }
            // A database row is final; the guesses below serve images without one.
            return;
        }
    }
    // For mapper 78 the old four-screen bit selects submapper 3 instead. It must be cleared, as
    // cart_validate refuses four-screen on this board.
    if (h->mapper == 78 && !h->nes2 && h->submapper == 0 && h->four_screen) {
        h->submapper = 3;
        h->four_screen = 0;
    }
    if ((h->mapper == 80 || h->mapper == 82 || h->mapper == 207 || h->mapper == 552) && !h->prg_ram &&
        !h->prg_nvram)
        h->prg_ram = (h->mapper == 82 || h->mapper == 552) ? 5120 : 128;
    // cart_validate refuses mapper 210 with submapper 0, so the battery bit decides: 1 may have
    // RAM, 2 has none.
    if (h->mapper == 210 && h->submapper == 0) h->submapper = h->battery ? 1 : 2;
}

// An iNES 1.0 header with the battery bit and no RAM size states that battery
// RAM sits at $6000-$7FFF; boards without RAM by default get 8 KB of it
// where their rules allow work RAM. Mapper 34 keeps its own CHR-size rule.
static void give_battery_ram(CartHeader* h) {
    if (!h->battery || h->prg_ram || h->prg_nvram || h->mapper == 34) return;
    // The trial validation below may write a refusal into load_error; saving the text keeps that
    // message from surfacing for a load that goes on.
    char kept[sizeof load_error];
    memcpy(kept, load_error, sizeof kept);
    h->prg_nvram = 8192;
    // The 8 KB stay only if the board's rules accept them. Mapper 40 demands no work RAM, so there
    // the size returns to 0. A header that is wrong for another reason also ends at 0 and is
    // refused later by cart_load_ines.
    if (!cart_validate(h)) h->prg_nvram = 0;
    memcpy(load_error, kept, sizeof kept);
}

// Combines the parse with all corrections that need the file's contents. It does not apply the
// board rules to the result; the caller must still run cart_validate.
bool cart_load_image_header(const uint8_t* f, size_t len, CartHeader* h) {
    if (!cart_parse_header(f, len, h)) return false;
    if (len < h->data_offset) return false;
    size_t body = len - h->data_offset;
    // When the stated sizes don't add up to the file, a database row may repair them. The checksum
    // here covers everything after the header, since the PRG and CHR boundary is in doubt.
    if (!h->nes2 && !h->trainer && (uint64_t)h->prg_size + h->chr_size != body) {
        uint32_t crc = rom_crc32(0, f + 16, len - 16);
        size_t n;
        const RomDbEntry* rows = romdb_rows(&n);
        for (size_t i = 0; i < n; i++) {
            const RomDbEntry* r = &rows[i];
            // The row must agree on PRG size and mapper and account for the exact file length, so
            // in effect the CHR size is what gets repaired.
            if (r->crc == crc && r->prg_size == h->prg_size && r->chr_size && h->chr_size &&
                (r->mapper == h->mapper || r->alt_mapper == h->mapper) &&
                h->data_offset + r->prg_size + r->chr_size == len) {
                h->prg_size = r->prg_size;
                h->chr_size = r->chr_size;
                break;
            }
        }
    }
    // Subtracting after the first test avoids wraparound. Extra bytes after CHR are accepted and
    // ignored.
    if (body < h->prg_size || body - h->prg_size < h->chr_size) return false;
    // On these mappers a RAM size stated in byte 8 outranks the database. It is decided and saved
    // before the lookup, which may change both mapper and RAM.
    bool keep_ram = !h->nes2 && f[8] != 0 &&
                    (h->mapper == 1 || h->mapper == 2 || h->mapper == 4 || h->mapper == 155);
    uint32_t ram = h->prg_ram, nvram = h->prg_nvram;
    cart_db_lookup(h, f + h->data_offset, (size_t)h->prg_size + h->chr_size);
    if (keep_ram) {
        h->prg_ram = ram;
        h->prg_nvram = nvram;
        h->battery = nvram != 0;
    }
    if (!h->nes2 && f[8] == 0) give_battery_ram(h);
    return true;
}

static const uint32_t KB = 1024;

// [SECTION] Validation

static bool validate_mmc1(const CartHeader* h, uint64_t W, uint64_t C) {
    // W is the total work RAM and C the total CHR, volatile and battery-backed parts together.
    uint32_t prg = h->prg_size;
    if (h->four_screen || prg > 512 * KB || C > 128 * KB || W > 32 * KB) return false;
    // PRG above 256 KB and large work RAM take their extra bank bits from the CHR bank registers,
    // so they are allowed only with small CHR.
    if (!(prg <= 256 * KB || C <= 8 * KB)) return false;
    if (h->nes2 && !(W <= 8 * KB || C <= 8 * KB || (W == 16 * KB && C <= 64 * KB))) return false;
    switch (h->submapper) {
    case 0: case 3: case 7: return true;
    case 1: return prg == 512 * KB && C == 8 * KB && W == 8 * KB;
    case 2: return prg <= 256 * KB && C == 8 * KB && W == 16 * KB;
    case 4: return C == 8 * KB && W == 32 * KB;
    case 5: return prg == 32 * KB;
    default: return false;
    }
}

// Checks a finished header against what the boards can hold, leaving the reason in load_error on
// refusal. It changes nothing in h, so give_battery_ram can use it for a trial.
bool cart_validate(const CartHeader* h) {
    uint64_t W = (uint64_t)h->prg_ram + h->prg_nvram;
    uint64_t C = (uint64_t)h->chr_size + h->chr_ram + h->chr_nvram;
    uint32_t sub = h->submapper;
    if (h->console_type != 0) return refuse("console type %u is not a plain NES", h->console_type);
    if (h->nes2 && h->timing == 3) return refuse("timing 3 (Dendy) is not supported");
    if (W > 128 * KB) return refuse("work RAM of %llu bytes exceeds 128 KB", (unsigned long long)W);
    if ((uint64_t)h->chr_ram + h->chr_nvram > 1024 * KB) return refuse("CHR RAM exceeds 1 MB");
    bool ok;
    // Mappers 119 and 77 have CHR ROM and CHR RAM together, so they must be settled before the
    // general rule below that forbids the pair.
    if (h->mapper == 119) {
        ok = sub == 0 && !h->four_screen && h->chr_size >= 1 && h->chr_size <= 64 * KB &&
             h->chr_ram == 8 * KB && !h->chr_nvram;
        return ok ? true : refuse("board rules of mapper 119 refuse the header");
    }
    if (h->mapper == 77) {
        ok = sub == 0 && h->four_screen && h->chr_size >= 1 && h->chr_size <= 32 * KB &&
             h->chr_ram == 8 * KB && !h->chr_nvram && h->prg_size <= 512 * KB;
        return ok ? true : refuse("board rules of mapper 77 refuse the header");
    }
    if (h->chr_size == 0 && h->chr_ram + h->chr_nvram == 0) return refuse("no CHR ROM and no CHR RAM");
    if (h->chr_size != 0 && h->chr_ram + h->chr_nvram != 0) return refuse("both CHR ROM and CHR RAM");
    switch (h->mapper) {
    case 1: case 155: ok = validate_mmc1(h, W, C); break;
    case 2: case 3: case 7: case 21: case 34: case 85: ok = sub < 3; break;
    case 5: {
        ok = sub == 0 && !h->four_screen && h->prg_size <= 1024 * KB && h->chr_size <= 1024 * KB;
        // With both kinds of RAM, each must be 8 or 32 KB; with one kind or none, the total must
        // be one of the listed sizes.
        if (h->prg_ram && h->prg_nvram)
            ok = ok && (h->prg_ram == 8 * KB || h->prg_ram == 32 * KB) &&
                 (h->prg_nvram == 8 * KB || h->prg_nvram == 32 * KB);
        else
            ok = ok && (W == 0 || W == 8 * KB || W == 16 * KB || W == 32 * KB || W == 64 * KB || W == 128 * KB);
        break;
    }
    case 16:
        ok = (sub == 0 || sub == 4 || sub == 5) && h->prg_ram == 0 &&
             (h->prg_nvram == 0 || (h->prg_nvram == 256 && sub != 4)) && h->prg_size <= 256 * KB &&
             h->chr_size <= 256 * KB;
        break;
    case 18: case 80: case 82: case 207: case 552: ok = sub == 0 && !h->four_screen && W <= 8 * KB; break;
    case 19: ok = sub <= 5 && h->chr_size && !h->four_screen && W <= 8 * KB && (sub != 1 || W == 0); break;
    // Describes the same memory sizes that cart_load_fds sets up: 8 KB PRG, 32 KB work RAM and 8
    // KB CHR RAM.
    case 20:
        ok = !h->nes2 && sub == 0 && !h->four_screen && !h->battery && !h->trainer && h->prg_size == 8 * KB &&
             h->chr_ram == 8 * KB && !h->chr_size && h->prg_ram == 32 * KB && !h->prg_nvram;
        break;
    case 23: case 25: ok = sub < 4; break;
    case 32: ok = sub <= 1 && !h->four_screen; break;
    case 40: ok = sub == 0 && h->prg_size == 64 * KB && C <= 8 * KB && W == 0 && !h->four_screen; break;
    case 68: ok = sub == 0 && !h->four_screen && h->chr_size && W <= 8 * KB; break;
    case 71: case 206: case 232: ok = sub < 2; break;
    case 78: ok = (sub == 0 || sub == 1 || sub == 3) && !h->four_screen; break;
    case 96: ok = sub == 0 && !h->chr_size && h->chr_ram == 32 * KB && h->prg_size <= 128 * KB; break;
    case 118: ok = sub == 0 && !h->four_screen; break;
    case 153:
        ok = sub == 0 && !h->prg_ram && h->prg_nvram == 8 * KB && !h->chr_size && h->chr_ram == 8 * KB &&
             !h->chr_nvram && h->prg_size <= 512 * KB;
        break;
    case 157:
        ok = sub == 0 && !h->prg_ram && (h->prg_nvram == 0 || h->prg_nvram == 128) && !h->chr_size &&
             h->chr_ram == 8 * KB && !h->chr_nvram && h->prg_size <= 256 * KB;
        break;
    case 159:
        ok = sub == 0 && !h->prg_ram && h->prg_nvram == 128 && h->prg_size <= 256 * KB && h->chr_size <= 256 * KB;
        break;
    case 185: ok = (sub == 0 || (sub >= 4 && sub <= 7)) && C == 8 * KB && h->prg_size <= 32 * KB && W == 0; break;
    case 210:
        ok = (sub == 1 || sub == 2) && h->chr_size && !h->four_screen && (sub == 1 ? W <= 8 * KB : W == 0);
        break;
    // A mapper without its own case is accepted with submapper 0 alone.
    default: ok = sub == 0; break;
    }
    return ok ? true : refuse("board rules of mapper %u refuse the header (submapper %u)", h->mapper, sub);
}

// [SECTION] Loading an image

// Fills the padding of a power-of-two ROM buffer the way a pair of smaller
// chips would repeat: the part above the largest power of two below n is
// mirrored upward, so the buffer's last bank is the image's last bank.
static void mirror_fill(uint8_t* b, size_t n, size_t cap) {
    // With n = 384 KB and cap = 512 KB, base becomes 256 KB; the call on the remaining 128 KB then
    // copies them once, so the last 128 KB of the buffer repeat the image's end.
    if (n == 0 || n >= cap) return;
    size_t base = 1;
    while (base * 2 <= n) base *= 2;
    if (base == n) {
        for (size_t off = n; off + n <= cap; off += n) memcpy(b + off, b, n);
        return;
    }
    mirror_fill(b + base, n - base, cap - base);
}

// Starts at 4096, so even a tiny ROM fills one whole PRG page; 40 KB becomes 64 KB.
static uint32_t pow2_at_least(uint64_t n) {
    uint64_t p = 4096;
    while (p < n) p <<= 1;
    return (uint32_t)p;
}

// Fills the memory with 0xFF, the erased state, and starts with both lines high, the idle state of
// the serial bus. Boards without the chip pass capacity 0.
void cart_eeprom_init(EepromState* e, uint32_t capacity) {
    memset(e, 0, sizeof *e);
    memset(e->data, 0xFF, sizeof e->data);
    e->size = (uint16_t)capacity;
    e->prev_scl = 1;
    e->prev_sda = 1;
}

// Goes up by one whenever either loader replaces the cart. It is kept outside cart because that
// block is zeroed on each load.
uint32_t cart_load_serial;

// Says what is wrong with a file that is no iNES image, naming a disk
// image's fault when it is one.
static bool refuse_other_image(const uint8_t* f, size_t len) {
    // The order matters: a usable disk image is named first, then the two faults by kind, and what
    // remains is no known image.
    FdsImageInfo info;
    if (fds_disk_probe(f, len, false, &info)) return refuse("a disk image, not a cartridge image");
    if (info.kind == FDS_KIND_HEADERED) return refuse("disk image header declares 0 sides");
    if (info.kind) return refuse("disk image shorter than one side (%zu of %u bytes)", len, (unsigned)FDS_SIDE_SIZE);
    return refuse("not an iNES image (bad magic)");
}

bool cart_load_ines(const uint8_t* f, size_t len) {
    load_error[0] = 0;
    CartHeader h;
    if (!f || len < 16) return refuse("file too short for an iNES header (%zu bytes)", f ? len : 0);
    if (memcmp(f, "NES\x1A", 4) != 0) return refuse_other_image(f, len);
    // Parsed here once more than needed, so a bad header gets its own message and a failure of the
    // next call can only mean a short file.
    if (!cart_parse_header(f, len, &h)) return refuse("header sizes out of range or PRG ROM below 4 KB");
    if (!cart_load_image_header(f, len, &h))
        return refuse("file of %zu bytes is shorter than its header's PRG and CHR sizes", len);
    // Tested after the database correction, which may have changed the mapper.
    if (!cart_is_supported(h.mapper)) return refuse("unsupported mapper %u", h.mapper);
    if (h.mapper == 20) return refuse("mapper 20 is the disk system, not a cartridge");
    if (!cart_validate(&h)) return false;

    uint32_t prg_buf = pow2_at_least(h.prg_size);
    bool chr_rom = h.chr_size != 0;
    // CHR ROM size if there is any, otherwise the CHR RAM total; this decides what the CHR buffer
    // holds.
    uint64_t L = chr_rom ? h.chr_size : (uint64_t)h.chr_ram + h.chr_nvram;
    uint32_t chr_buf = pow2_at_least(L);
    // CHR RAM beside CHR ROM, as on mappers 77 and 119, is appended behind the padded ROM in the
    // same allocation.
    uint32_t extra = chr_rom ? h.chr_ram : 0;
    uint8_t* prg = (uint8_t*)calloc(prg_buf, 1);
    uint8_t* chr = (uint8_t*)calloc((size_t)chr_buf + extra, 1);
    if (!prg || !chr) {
        free(prg);
        free(chr);
        return refuse("out of memory for the PRG and CHR buffers");
    }
    memcpy(prg, f + h.data_offset, h.prg_size);
    mirror_fill(prg, h.prg_size, prg_buf);
    if (chr_rom) memcpy(chr, f + h.data_offset + h.prg_size, h.chr_size);

    // Nothing below can fail. The old buffers must be freed before the memset wipes their
    // pointers.
    free(cart.prg_rom);
    free(cart.chr_mem);
    memset(&cart, 0, sizeof cart);
    cart.header = h;
    cart.prg_rom = prg;
    cart.prg_size = h.prg_size;
    cart_load_serial++;
    // Pages count the padded buffer while prg_size keeps the image's own size: a 384 KB image has
    // 512 / 4 = 128 pages.
    cart.prg_pages = prg_buf / 4096;
    cart.chr_mem = chr;
    cart.chr_size = (uint32_t)L;
    cart.chr_pages = chr_buf / 1024;
    cart.chr_is_ram = !chr_rom;
    // 0 means there is no separate CHR RAM, as the real offset is at least 4096.
    cart.chr_ram_offset = extra ? chr_buf : 0;
    cart.chr_ram_size = extra ? extra : chr_rom ? 0 : (uint32_t)L;
    cart.mapper = h.mapper;
    cart.mirroring = h.vertical ? MIRROR_VERTICAL : MIRROR_HORIZONTAL;
    // Mappers 16 and 159 have one EEPROM sized by the header. Mapper 157 has a fixed 256-byte one
    // here and an optional second one below, sized by the header.
    cart_eeprom_init(&cart.eeprom[0],
                     (h.mapper == 16 || h.mapper == 159) ? h.prg_nvram : h.mapper == 157 ? 256 : 0);
    cart_eeprom_init(&cart.eeprom[1], h.mapper == 157 ? h.prg_nvram : 0);
    if (h.mapper == 153) memset(cart.wram, 0xFF, 8192);
    cart.wram_size = h.prg_ram + h.prg_nvram;
    // A mapper may be listed as supported without having its board logic; it still loads, with a
    // warning.
    if (!cart_board_built(h.mapper)) {
        const BoardInfo* info = cart_board_info(h.mapper);
        fprintf(stderr, "warning: mapper %u (%s) is not emulated yet; running with a linear bank layout\n",
                (unsigned)h.mapper, info ? info->name : "?");
    }
    // Runs last because it needs the completed cart block.
    cart_reset();
    return true;
}

bool cart_load_fds(const uint8_t* bios, size_t bios_length, const uint8_t* image, size_t image_length,
                   const FdsOptions* options) {
    load_error[0] = 0;
    // The size must match exactly, since 8192 bytes are copied below without a further check.
    if (!bios || bios_length != 8192) return refuse("the disk BIOS must be 8192 bytes, not %zu", bios ? bios_length : 0);
    uint8_t* prg = (uint8_t*)malloc(8192);
    uint8_t* chr = (uint8_t*)calloc(8192, 1);
    if (!prg || !chr) {
        free(prg);
        free(chr);
        return refuse("out of memory for the disk system");
    }
    // Done before the old cart is released, so an unusable disk leaves cart as it was; the new
    // buffers are freed here.
    if (!fds_image_load(image, image_length, options)) {
        free(prg);
        free(chr);
        return refuse("not a usable disk image");
    }
    memcpy(prg, bios, 8192);
    free(cart.prg_rom);
    free(cart.chr_mem);
    memset(&cart, 0, sizeof cart);
    // There is no iNES header to parse, so one is written by hand; the memset has left all other
    // fields at 0.
    CartHeader& h = cart.header;
    h.mapper = 20;
    h.prg_size = 8192;
    h.prg_ram = 32768;
    h.chr_ram = 8192;
    h.vertical = 1;
    cart.prg_rom = prg;
    cart.prg_size = 8192;
    cart_load_serial++;
    // 8192 bytes make two 4 KB PRG pages, and the same amount of CHR RAM makes eight 1 KB pages.
    cart.prg_pages = 2;
    cart.chr_mem = chr;
    cart.chr_size = 8192;
    cart.chr_pages = 8;
    cart.chr_is_ram = 1;
    cart.chr_ram_size = 8192;
    cart.wram_size = 32768;
    cart.mapper = 20;
    cart.mirroring = MIRROR_VERTICAL;
    cart_reset();
    return true;
}
