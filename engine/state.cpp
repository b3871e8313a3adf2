// Save-state images and files: "CYCSTATE" header, tagged sections, the
// checks that run before a load changes anything, and the apply step.
#include "engine/state.h"
#include "engine/descriptor.h"
#include "engine/hooks.h"
#include "engine/ramview.h"
#include "engine/ring.h"
#include "engine/runner.h"
#include "engine/state_cart.h"
#include "engine/state_internal.h"
#include "engine/trace.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/disk/fds.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "platform/fs.h"
#include <cerrno>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

// [SECTION] Byte helpers and the image writer

#include <cstring>

// Turns the running machine into one block of bytes and back. Saving first brings the lazily
// advanced parts up to date, then appends a 32-byte header, tagged sections, the host's and the
// extensions' own data and an end mark to a growing buffer. Loading indexes the sections, checks
// lengths and field ranges and asks host and extensions for consent, and after that overwrites the
// globals, so a refused image leaves the machine as it was. Writer and loader share section sizes
// and byte order, so a change to one needs the same change in the other. The file functions wrap
// the image functions.
uint32_t state_load_count;

// The _BYTES values are payload lengths that the loader compares exactly. CPU_BYTES is 2 for the
// PC plus the 18 single bytes of write_cpu; PICI_BYTES is 256 * 240 pixels of two bytes, 122880.
enum {
    EVENT_STATE = 31,
    CPU_BYTES = 20,
    TIME_BYTES = 8,
    REGN_BYTES = 8,
    ZAPP_BYTES = 24,
    TRAC_BYTES = 12,
    PICI_BYTES = 256 * 240 * 2,
    PICL_BYTES = 240 * (int)sizeof(PpuLineInfo),
    PICB_BYTES = 256 * 240,
    FDS_HLE_BYTES = 80,  // FdsHleState
    RAM_VIEW_COUNT = 0,
};

// Largest image a load accepts: the machine, a disk, the host section and
// every extension at its largest, with room to spare.
static const size_t STATE_MAX_IMAGE = 64u << 20;

#define TAG(s) cyc_state_tag(s)

static void say(char* message, size_t capacity, const char* fmt, ...) {
    if (!message || !capacity) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(message, capacity, fmt, ap);
    va_end(ap);
}

// Multi-byte values are stored low byte first whatever the host's own order: 0x1234 becomes 34 12.
// The get functions reverse this byte by byte, so they can also read from unaligned places in an
// image.
static void put16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t get32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static uint64_t get64(const uint8_t* p) { return (uint64_t)get32(p) | (uint64_t)get32(p + 4) << 32; }

// FNV-1a over the nine sizes, eight bytes apiece, low byte first. It changes when a record grows
// or shrinks, but not when two fields of equal size trade places, so such a reordering needs
// another way to keep old images out.
uint32_t cyc_state_layout_hash() {
    const uint64_t sizes[9] = {CPU_BYTES,           sizeof(MachineHw),   sizeof(CartState),
                               sizeof(PpuState),    sizeof(ApuState),    FDS_HLE_BYTES,
                               6,                   RAM_VIEW_COUNT,      APU_AUDIO_BLOB_SIZE};
    uint32_t h = 0x811C9DC5u;
    for (uint64_t v : sizes)
        for (int i = 0; i < 8; i++) h = (h ^ (uint8_t)(v >> (8 * i))) * 16777619u;
    return h;
}

static uint32_t game_name_crc() {
    // A null program name is hashed as an empty one, so strlen gets a valid pointer.
    const char* name = cyc_descriptor()->program_name ? cyc_descriptor()->program_name : "";
    return rom_crc32(0, (const uint8_t*)name, strlen(name));
}

// --- writing ------------------------------------------------------------------

struct Image {
    // May move whenever the image grows: a pointer from image_reserve or section holds just until
    // the next reservation.
    uint8_t* bytes;
    size_t size;
    size_t capacity;
    // Stays set once a reservation fails. Later reservations then return null, so the writer can
    // append many sections and test this once at the end of a group.
    bool failed;
    bool cold;  // kept, not read back soon: large blocks bypass the cache
};

// Copies n bytes; into a cold image, large blocks go with streaming stores,
// which spare the reads of a buffer that is about to be overwritten whole.
static void image_copy(const Image* im, uint8_t* dst, const void* src, size_t n) {
#if defined(__SSE2__)
    if (im->cold && n >= 4096) {
        const uint8_t* from = (const uint8_t*)src;
        // Streaming stores need a 16-byte aligned target, and payloads follow 8-byte section heads
        // without padding. The plain copy of head bytes gets there: a target ending in 8 gives 16
        // - 8 = 8, an aligned one gives 16 & 15 = 0. With n at least 4096, head is less than n.
        size_t head = (16 - ((uintptr_t)dst & 15)) & 15;
        memcpy(dst, from, head);
        size_t i = head;
        // Whole 64-byte groups are streamed and the memcpy after the loop takes the rest. For n =
        // 4100 and head = 8, 63 groups bring i to 4040, leaving 60 bytes.
        for (; i + 64 <= n; i += 64) {
            __m128i a = _mm_loadu_si128((const __m128i*)(from + i));
            __m128i b = _mm_loadu_si128((const __m128i*)(from + i + 16));
            __m128i c = _mm_loadu_si128((const __m128i*)(from + i + 32));
            __m128i d = _mm_loadu_si128((const __m128i*)(from + i + 48));
            _mm_stream_si128((__m128i*)(dst + i), a);
            _mm_stream_si128((__m128i*)(dst + i + 16), b);
            _mm_stream_si128((__m128i*)(dst + i + 32), c);
            _mm_stream_si128((__m128i*)(dst + i + 48), d);
        }
        memcpy(dst + i, from + i, n - i);
        return;
    }
#endif
    memcpy(dst, src, n);
}

static uint8_t* image_reserve(Image* im, size_t n) {
    if (im->failed) return nullptr;
    // Doubles until the request fits: 1000000 bytes used plus 122888 more exceeds 1048576, so the
    // capacity becomes 2097152. The starting capacity must not be zero, or doubling would make no
    // progress; the callers start with at least 4096.
    if (im->size + n > im->capacity) {
        size_t cap = im->capacity;
        while (cap < im->size + n) cap *= 2;
        uint8_t* grown = (uint8_t*)realloc(im->bytes, cap);
        if (!grown) {
            // A failed realloc leaves the old block valid, and im->bytes still points at it for
            // the caller to free or reuse.
            im->failed = true;
            return nullptr;
        }
        im->bytes = grown;
        im->capacity = cap;
    }
    uint8_t* p = im->bytes + im->size;
    im->size += n;
    return p;
}

// Reserves a section head and its payload; returns the payload.
static uint8_t* section(Image* im, const char* tag, size_t length) {
    // Eight bytes of head come first: the tag, then the payload length, which does not count the
    // head itself.
    uint8_t* p = image_reserve(im, 8 + length);
    if (!p) return nullptr;
    put32(p, TAG(tag));
    put32(p + 4, (uint32_t)length);
    return p + 8;
}

static void section_copy(Image* im, const char* tag, const void* bytes, size_t length) {
    uint8_t* p = section(im, tag, length);
    if (p && length) image_copy(im, p, bytes, length);
}

static void write_cpu(uint8_t* p) {
    // The order of these bytes is the order of the regs list in cyc_state_load_image; a field
    // added or moved here must be added or moved there. The trailing 0 fills the record to
    // CPU_BYTES.
    put16(p, cpu.pc);
    const uint8_t b[18] = {cpu.a,           cpu.x,          cpu.y,           cpu.s,
                           cpu.c,           cpu.z,          cpu.i,           cpu.d,
                           cpu.v,           cpu.n,          cpu.nmi_line,    cpu.nmi_edge,
                           cpu.nmi_pending, cpu.irq_pending, cpu.reset_sequence, cpu.jammed,
                           cpu.reset_request, 0};
    memcpy(p + 2, b, sizeof b);
}

// One extension's scratch, kept for the thread: a fresh megabyte per section
// and save costs more than the whole frame when the rollback saves each tick.
// The bytes an earlier save dirtied are zeroed again before the next one, so
// every save function still starts from zeros.
struct ExtensionScratch {
    uint8_t* bytes = nullptr;
    // Count of leading bytes that may be nonzero; clean() zeroes just these instead of the whole
    // buffer.
    size_t dirty = 0;
    ~ExtensionScratch() { free(bytes); }
    uint8_t* clean() {
        // calloc delivers zeros on first use. If it fails, bytes stays null, the caller gets null,
        // and the next call tries again.
        if (!bytes) bytes = (uint8_t*)calloc(1, CYC_STATE_EXTENSION_MAX_BYTES + CYC_STATE_NAME_SIZE);
        else memset(bytes, 0, dirty);
        dirty = 0;
        return bytes;
    }
};

// Writes the whole image into im; on failure im may hold a part of it.
static bool write_image(Image* im, char* message, size_t capacity) {
    // These three run before the records are copied because the loader drops the pending bus span
    // and the board's pending work rather than restoring them. What is outstanding must therefore
    // already be in the records.
    bus_span_flush();
    ppu_sync();
    cart_sync();
    const MachineExtras& mx = mach_extras;
    // The version tells the loader which optional sections to expect: 4 with a nonzero region, 3
    // with a Zapper but region zero, otherwise 2. With both a region and a Zapper it is 4, and
    // ZAPP is written too.
    uint32_t version = mx.region ? 4 : (mx.zapper_port ? 3 : 2);
    // Cannot be null here: a fresh image has not failed, and both ways of starting one provide at
    // least 4096 bytes.
    uint8_t* h = image_reserve(im, 32);
    memcpy(h, "CYCSTATE", 8);
    put32(h + 8, version);
    put32(h + 12, mach_prg_hash());
    put32(h + 16, cyc_descriptor()->metadata_digest);
    put32(h + 20, cyc_state_layout_hash());
    put32(h + 24, game_name_crc());
    // Offset 28 is read back by the loader as the new frame counter. Sections start right after
    // it, at 32.
    put32(h + 28, frame_counter);

    if (uint8_t* p = section(im, "CPU ", CPU_BYTES)) write_cpu(p);
    section_copy(im, "HW  ", &hw, sizeof hw);
    if (uint8_t* p = section(im, "TIME", TIME_BYTES)) {
        // The unused bytes 5 to 7 must be zero, since the loader refuses a TIME section where they
        // are not.
        memset(p, 0, TIME_BYTES);
        put16(p, mx.extra_scanlines);
        put16(p + 2, mx.extra_line);
        p[4] = mx.extra_active;
    }
    if (mx.region) {
        // Written just for a nonzero region, matching version 4; the loader refuses REGN in images
        // of the other versions.
        if (uint8_t* p = section(im, "REGN", REGN_BYTES)) {
            memset(p, 0, REGN_BYTES);
            p[0] = mx.region;
            p[1] = mx.pal_phase;
        }
    }
    if (mx.zapper_port) {
        if (uint8_t* p = section(im, "ZAPP", ZAPP_BYTES)) {
            memset(p, 0, ZAPP_BYTES);
            put64(p, mx.zapper_clock);
            put64(p + 8, mx.light_deadline);
            // An aim_x of -1 is stored as 0xFFFF, and the loader's cast to int16_t makes it -1
            // again.
            put16(p + 16, (uint16_t)mx.aim_x);
            put16(p + 18, mx.aim_y);
            p[20] = mx.zapper_port;
            p[21] = mx.trigger;
        }
    }
    // The record byte for byte, pointers cleared; a lean board's without
    // the unused rest of the work RAM array.
    if (uint8_t* p = section(im, "CART", state_cart_stored_size())) {
        const uint8_t* c = (const uint8_t*)&cart;
        if (state_cart_lean()) {
            // The lean form is the part before the work RAM array, then wram_size bytes of it,
            // then the part after it. state_cart_expand turns this back into a full record on
            // loading.
            image_copy(im, p, c, STATE_CART_HEAD);
            image_copy(im, p + STATE_CART_HEAD, cart.wram, cart.wram_size);
            image_copy(im, p + STATE_CART_HEAD + cart.wram_size, c + STATE_CART_TAIL, STATE_CART_TAIL_BYTES);
        } else {
            image_copy(im, p, c, sizeof cart);
        }
        // Addresses of this process mean nothing to a later one, and clearing them also keeps
        // equal machines from giving different bytes. The offsets are those of the whole record,
        // so in the lean form they fit as long as both pointers lie before STATE_CART_HEAD.
        memset(p + offsetof(CartState, prg_rom), 0, sizeof(void*));
        memset(p + offsetof(CartState, chr_mem), 0, sizeof(void*));
    }
    // Present exactly when the cartridge has CHR RAM; the loader refuses both a missing section
    // and an unexpected one.
    if (cart.chr_ram_size) section_copy(im, "CHRR", cart.chr_mem + cart.chr_ram_offset, cart.chr_ram_size);
    if (size_t n = cart_vrc7_state_size())
        if (uint8_t* p = section(im, "VRC7", n)) cart_vrc7_state_save(p);
    section_copy(im, "PPU ", &ppu, sizeof ppu);
    section_copy(im, "PICI", ppu_frame, PICI_BYTES);
    section_copy(im, "PICL", ppu_line_info, PICL_BYTES);
    section_copy(im, "PICB", ppu_sprite_map(), PICB_BYTES);
    // Must come before both APU sections, so that the record and the audio blob describe the same
    // moment.
    apu_sync();
    section_copy(im, "APU ", &apu, sizeof apu);
    if (uint8_t* p = section(im, "AOUT", APU_AUDIO_BLOB_SIZE)) apu_audio_state_save(p, APU_AUDIO_BLOB_SIZE);
    if (uint8_t* p = section(im, "TRAC", TRAC_BYTES)) {
        put64(p, trace_hash);
        put32(p + 8, trace_counter);
    }
    if (cart.is_disk) {
        // The call with a null buffer just returns the size, which is needed to reserve the
        // section before it can be filled.
        size_t n = fds_state_serialize(nullptr, 0);
        if (uint8_t* p = section(im, "FDSM", n)) fds_state_serialize(p, n);
        size_t hle_size;
        const uint8_t* hle = fds_hle_state(&hle_size);
        section_copy(im, "FDSH", hle, hle_size);
    }
    // One test covers the sections so far, since a failed reservation made the later ones do
    // nothing. It also avoids calling the host for an image that is already lost.
    if (im->failed) goto out_of_memory;

    if (state_host.save) {
        // Asked twice, for the size and then for the bytes; a second answer that differs from the
        // first fails the save. For n = 0 one byte is allocated, so that a null buf still means
        // failure.
        int n = state_host.save(nullptr, 0);
        uint8_t* buf = n >= 0 ? (uint8_t*)malloc(n ? (size_t)n : 1) : nullptr;
        bool ok = buf && state_host.save(buf, n) == n;
        if (ok) section_copy(im, "HOST", buf, (size_t)n);
        free(buf);
        if (!ok) {
            say(message, capacity, "host section failed");
            return false;
        }
    }
    static thread_local ExtensionScratch extension;
    for (int i = 0; i < cyc_state_section_count(); i++) {
        StateSaveFn save = cyc_state_section_save_fn(i);
        // Without a save function an extension gets no MOD section, and its check and load
        // functions later receive null and 0.
        if (!save) continue;
        const char* name = cyc_state_section_name(i);
        uint8_t* scratch = extension.clean();
        if (!scratch) goto out_of_memory;
        // Whatever a save may have touched, up to its capacity.
        extension.dirty = CYC_STATE_NAME_SIZE + CYC_STATE_EXTENSION_MAX_BYTES;
        // Copies at most CYC_STATE_NAME_SIZE - 1 characters into zeroed memory, so the name ends
        // in a zero and its padding is zero too, as find_extension expects.
        strncpy((char*)scratch, name, CYC_STATE_NAME_SIZE - 1);
        int n = save(scratch + CYC_STATE_NAME_SIZE, CYC_STATE_EXTENSION_MAX_BYTES);
        // One extension that fails or reports too many bytes fails the whole save. The full dirty
        // mark set above stays in place, so the next clean() wipes whatever that function wrote.
        if (n < 0 || n > CYC_STATE_EXTENSION_MAX_BYTES) {
            say(message, capacity, "mod state '%s' does not fit; nothing saved", name);
            return false;
        }
        // Narrowed to the reported length, which keeps the next wipe short. This relies on the
        // save function leaving zeros beyond the n bytes it reports.
        extension.dirty = CYC_STATE_NAME_SIZE + (size_t)n;
        section_copy(im, "MOD ", scratch, CYC_STATE_NAME_SIZE + (size_t)n);
    }
    // The end mark lets the loader tell a complete image from one cut off between two sections.
    section(im, "END ", 0);
#if defined(__SSE2__)
    if (im->cold) _mm_sfence();  // the streamed blocks are in place before anyone reads them
#endif
    if (im->failed) goto out_of_memory;
    // The second argument of this event is 0 for a save, 1 for a finished load and 2 for a refused
    // one.
    cyc_event_value(EVENT_STATE, 0, frame_counter, (uint32_t)im->size);
    return true;

out_of_memory:
    say(message, capacity, "out of memory");
    return false;
}

// [SECTION] Saving

bool cyc_state_save_image(uint8_t** out_bytes, size_t* out_size, char* message, size_t capacity) {
    // Cleared first, so a failed call leaves null and 0. On success the block belongs to the
    // caller, to be released with free().
    if (out_bytes) *out_bytes = nullptr;
    if (out_size) *out_size = 0;
    Image im = {(uint8_t*)malloc(1u << 20), 0, 1u << 20, false, false};
    if (!im.bytes) {
        say(message, capacity, "out of memory");
        return false;
    }
    if (!write_image(&im, message, capacity)) {
        // Frees im.bytes, not the address first allocated, because growing may have moved the
        // block.
        free(im.bytes);
        return false;
    }
    *out_bytes = im.bytes;
    *out_size = im.size;
    return true;
}

static bool save_into(uint8_t** buffer, size_t* buffer_capacity, size_t* out_size, char* message, size_t capacity,
                      bool cold) {
    *out_size = 0;
    // Also covers a first call with a null buffer, which realloc treats as a new allocation. If it
    // fails, the caller's buffer and capacity are unchanged.
    if (!*buffer || *buffer_capacity < 4096) {
        uint8_t* fresh = (uint8_t*)realloc(*buffer, 1u << 20);
        if (!fresh) {
            say(message, capacity, "out of memory");
            return false;
        }
        *buffer = fresh;
        *buffer_capacity = 1u << 20;
    }
    Image im = {*buffer, 0, *buffer_capacity, false, cold};
    // The buffer and its capacity go back to the caller even when writing failed: growing may have
    // released the old address. *out_size stays 0 in that case.
    bool ok = write_image(&im, message, capacity);
    *buffer = im.bytes;
    *buffer_capacity = im.capacity;
    if (ok) *out_size = im.size;
    return ok;
}

bool cyc_state_save_image_reuse(uint8_t** buffer, size_t* buffer_capacity, size_t* out_size, char* message,
                                size_t capacity) {
    return save_into(buffer, buffer_capacity, out_size, message, capacity, false);
}

bool cyc_state_save_image_kept(uint8_t** buffer, size_t* buffer_capacity, size_t* out_size, char* message,
                               size_t capacity) {
    // The true marks the image as cold, so blocks of 4096 bytes and more are streamed past the
    // cache where SSE2 is available. It suits images that are stored away; one about to be read
    // back goes through the reuse function.
    return save_into(buffer, buffer_capacity, out_size, message, capacity, true);
}

bool cyc_state_save_file(const char* path, char* message, size_t capacity) {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!cyc_state_save_image(&bytes, &size, message, capacity)) return false;
    // Exclusive temporary with a unique name beside the target, then a rename.
    errno = EINVAL;
    // With a null path the write is skipped, and the EINVAL set above supplies the error text.
    bool ok = path && plat_write_file_atomic(path, bytes, size);
    // Taken before free(), which may change errno.
    const int error = errno;
    free(bytes);
    if (!ok) say(message, capacity, "cannot write the save state file: %s", plat_error_text(error));
    return ok;
}

// --- reading ------------------------------------------------------------------

int cyc_state_check_header(const uint8_t* bytes, size_t size, CycStateSection* sections, char* message,
                           size_t capacity) {
    // The size test comes first, so the header reads below stay inside the buffer. On success the
    // function returns the number of sections before the end mark, on failure -1 with a message.
    if (!bytes || size < 32 || memcmp(bytes, "CYCSTATE", 8) != 0) {
        say(message, capacity, "not a save state");
        return -1;
    }
    uint32_t version = get32(bytes + 8);
    // Version 1 is still read although write_image produces 2 to 4; the loader expects it to have
    // no TIME section.
    if (version < 1 || version > 4) {
        say(message, capacity, "save state of another version");
        return -1;
    }
    if (get32(bytes + 12) != mach_prg_hash() || get32(bytes + 16) != cyc_descriptor()->metadata_digest ||
        get32(bytes + 24) != game_name_crc()) {
        say(message, capacity, "save state of another program");
        return -1;
    }
    // Records are copied as raw memory, so an image whose record sizes differ cannot be converted
    // here and is refused as a whole.
    if (get32(bytes + 20) != cyc_state_layout_hash()) {
        say(message, capacity, "save state of another build");
        return -1;
    }
    size_t pos = 32;
    int count = 0;
    // pos stays at or below size, so the unsigned subtraction cannot wrap. The count limit keeps
    // writes inside the caller's array; the end mark needs a turn of the loop too, so at most
    // CYC_STATE_MAX_SECTIONS - 1 sections can precede it.
    while (size - pos >= 8 && count < CYC_STATE_MAX_SECTIONS) {
        uint32_t tag = get32(bytes + pos);
        uint32_t length = get32(bytes + pos + 4);
        pos += 8;
        // Compared with the bytes left rather than by adding to pos, so a huge length cannot
        // overflow. Leaving the loop ends in the truncated message.
        if (size - pos < length) break;
        if (tag == TAG("END ")) {
            if (pos + length != size) {
                say(message, capacity, "trailing bytes after the save state");
                return -1;
            }
            return count;
        }
        // Entries point into the caller's bytes and are valid as long as those are. A null array
        // is allowed when just the check is wanted.
        if (sections) sections[count] = CycStateSection{tag, length, bytes + pos};
        count++;
        pos += length;
    }
    say(message, capacity, "truncated save state");
    return -1;
}

// [SECTION] Section lookup and block validation

static const CycStateSection* find_section(const CycStateSection* s, int count, const char* tag) {
    // The first section with the tag wins when there are several, unlike find_extension, where the
    // last one does.
    uint32_t t = TAG(tag);
    for (int i = 0; i < count; i++)
        if (s[i].tag == t) return &s[i];
    return nullptr;
}

// Last "MOD " section that carries the extension's name.
static const CycStateSection* find_extension(const CycStateSection* s, int count, const char* name) {
    const CycStateSection* found = nullptr;
    char padded[CYC_STATE_NAME_SIZE] = {};
    // Cut and padded the way the writer stores a name, so a long name still matches its own
    // section.
    strncpy(padded, name, CYC_STATE_NAME_SIZE - 1);
    for (int i = 0; i < count; i++)
        if (s[i].tag == TAG("MOD ") && s[i].length >= CYC_STATE_NAME_SIZE &&
            strncmp((const char*)s[i].bytes, padded, CYC_STATE_NAME_SIZE) == 0)
            found = &s[i];
    return found;
}

static bool has_length(const CycStateSection* s, size_t length) { return s && s->length == length; }

// Payload of a section for a load or check call: null when it carries no bytes.
static const uint8_t* payload(const CycStateSection* s, size_t skip = 0) {
    return s && s->length > skip ? s->bytes + skip : nullptr;
}

// A 1 KB CHR slot inside the CHR RAM that follows the CHR ROM.
static bool in_extra_chr_ram(const CartState* c, uint32_t s) {
    // A zero offset means there is no RAM behind ROM, and the ordinary page test decides. With
    // offset 0x20000 and size 0x2000 the last slot accepted is 0x21C00. The 64-bit sum keeps a
    // slot near the top of the range from wrapping.
    return c->chr_ram_size && c->chr_ram_offset && s >= c->chr_ram_offset &&
           (uint64_t)s + 1024 <= (uint64_t)c->chr_ram_offset + c->chr_ram_size;
}

// Fields of a loaded cartridge block that decide what the board indexes:
// they must describe the cartridge that is running and stay in its buffers.
static bool cart_block_valid(const CartState* c) {
    // These fields must equal those of the running cartridge, since the buffers behind prg_rom and
    // chr_mem are kept and were sized for it.
    if (c->prg_size != cart.prg_size || c->prg_pages != cart.prg_pages || c->chr_size != cart.chr_size ||
        c->chr_pages != cart.chr_pages || c->chr_is_ram != cart.chr_is_ram ||
        c->chr_ram_offset != cart.chr_ram_offset || c->chr_ram_size != cart.chr_ram_size ||
        memcmp(&c->header, &cart.header, sizeof c->header) != 0 || c->mapper != cart.mapper ||
        c->is_disk != cart.is_disk || c->wram_size != cart.wram_size || c->has_wram != cart.has_wram ||
        c->watches_ppu_bus != cart.watches_ppu_bus || c->m2_clocked != cart.m2_clocked || c->layout != CART_LAYOUT)
        return false;
    for (int i = 0; i < 8; i++) {
        uint32_t s = c->slots[i];
        if (s & (CART_SLOT_WRAM | CART_SLOT_OPEN)) continue;  // work RAM index is masked to 128 KB
        // The slot is a byte offset to a 4 KB page: its low 12 bits must be zero and the rest must
        // name an existing page. With prg_pages = 32 the highest one accepted is 0x1F000.
        if ((s & 0xFFF) != 0 || (s >> 12) >= c->prg_pages) return false;
    }
    for (int i = 0; i < 8; i++) {
        uint32_t s = c->slots[8 + i];
        if ((c->ciram_slots >> i) & 1) {
            // A set bit in ciram_slots sends the slot to the console's 2 KB of nametable RAM,
            // where 0 and 0x400 are the two 1 KB halves. Otherwise the slot must end inside CHR
            // memory: with chr_pages = 8 the last is 0x1C00.
            if (s != 0 && s != 0x400) return false;
        } else if ((uint64_t)s + 1024 > (uint64_t)c->chr_pages * 1024 && !in_extra_chr_ram(c, s)) {
            return false;
        }
    }
    // An 8 KB window starting at wram_base must fit in the array, so the highest base accepted is
    // the array size minus 8192.
    if (c->wram_base > sizeof c->wram - 8192 || c->mirroring > 3) return false;
    for (int i = 0; i < 2; i++)
        if (c->eeprom[i].size != cart.eeprom[i].size) return false;
    if (c->datach.module_count > sizeof c->datach.modules) return false;
    return cart_regs_valid(c);
}

// PPU fields used as line, dot or table positions.
// PPU position and address fields, the flags (stored as 0 or 1 and used
// as shifts and pattern-table selectors, which index the cartridge's slot
// table) and the emphasis bits that pick a third of the picture palette.
static bool ppu_block_valid(const PpuState* p, bool pal) {
    // The limits are the last valid positions: 312 lines on PAL and 262 otherwise, counted from 0,
    // with 341 dots to a line.
    if (p->scanline > (pal ? 311 : 261) || p->dot > 340) return false;
    if (p->fine_x > 7 || p->v > 0x7FFF || p->t > 0x7FFF || p->render_count > 5 || p->emphasis > 7) return false;
    // A new 0-or-1 field in PpuState belongs in this list if it is used as a shift or an index;
    // otherwise a loaded value such as 200 would reach that use.
    const uint8_t flags[] = {p->odd_frame, p->skipped_dot, p->nmi_enable, p->inc32, p->sprite16, p->sprite_table,
                             p->bg_table, p->greyscale, p->show_bg8, p->show_spr8, p->show_bg, p->show_spr,
                             p->eval_bg, p->eval_spr, p->instant_bg, p->instant_spr, p->w2001_was_rendering,
                             p->copy_v, p->addr_latch, p->vblank, p->s0hit, p->s0hit_late, p->s0hit_pending1,
                             p->s0hit_pending2, p->can_s0hit, p->overflow, p->overflow_late, p->vset,
                             p->vset_latch1, p->vset_latch2, p->vblank_pending, p->read2002, p->ale, p->rd, p->wr,
                             p->rd_sr, p->wr_sr, p->pd_rb, p->rd_ale, p->wr_ale, p->db_par, p->tstep_latch,
                             p->blnk_latch, p->pal_enable, p->oam2_full, p->eval_wrapped, p->eval_nine,
                             p->eval_odd_corrupt, p->next_has_s0, p->cur_has_s0, p->oamc_disabled,
                             p->oamc_disabled_now, p->oamc_pending, p->oamc_reenabled, p->palc_disabled,
                             p->palc_v_left};
    for (uint8_t f : flags)
        if (f > 1) return false;
    for (int k = 0; k < 5; k++)
        if (p->rl[k] > 1 || p->wl[k] > 1) return false;
    return true;
}

// APU fields that pick mixer table entries, flags that are toggled or
// compared as 0/1 (put decides the DMA's get/put parity) and the short
// countdowns.
static bool apu_block_valid(const ApuState* a) {
    for (int c = 0; c < 2; c++)
        if (a->pulse[c].step > 7 || a->pulse[c].env_decay > 15 || a->pulse[c].env_start > 1 ||
            a->pulse[c].sweep_reload > 1)
            return false;
    // These are the full hardware ranges: 32 triangle steps, 4-bit levels and envelopes, and a
    // 7-bit DMC level.
    if (a->tri.step > 31 || a->tri.output > 15 || a->tri.linear_reload > 1 || a->noise.env_decay > 15 ||
        a->noise.env_start > 1 || a->dmc_level > 127)
        return false;
    for (const ApuLength& l : a->len)
        if (l.halt > 1 || l.reload_pending > 1 || l.enabled > 1) return false;
    const uint8_t flags[] = {a->put, a->five_step, a->irq_inhibit, a->quarter, a->half, a->frame_irq,
                             a->frame_irq_clear, a->frame_irq_out, a->dmc_irq_enable, a->dmc_loop, a->dmc_irq,
                             a->dmc_silent, a->dmc_have_buffer, a->dmc_out_silent, a->dmc_playing, a->dmc_enable,
                             a->implicit_abort, a->implicit_abort_armed, a->dmc_dma, a->dmc_dma_halt, a->oam_dma,
                             a->oam_dma_first, a->oam_dma_halt, a->oam_dma_aligned, a->strobe, a->strobed};
    for (uint8_t f : flags)
        if (f > 1) return false;
    // dmc_bits must start from 1 to 8, so a loaded 0 is refused. reset_delay may be -1, which is
    // why it has a lower bound as well.
    return a->reset_delay >= -1 && a->reset_delay <= 4 && a->dmc_bits >= 1 && a->dmc_bits <= 8 &&
           a->dmc_enable_delay <= 6 && a->dmc_start_delay <= 2 && a->dmc_dma_cooldown <= 2 &&
           a->shift_delay[0] <= 2 && a->shift_delay[1] <= 2;
}

static bool picture_valid(const uint8_t* p) {
    // Pixels may take the 512 values 0 to 511; a larger one anywhere in the 61440 refuses the
    // image.
    for (int i = 0; i < 256 * 240; i++)
        if (get16(p + 2 * i) > 0x1FF) return false;
    return true;
}

static bool refuse(char* message, size_t capacity, const char* text) {
    // The text is passed through %s, so a percent sign in it is not taken as a format. Returning
    // false lets callers refuse in a single return statement.
    say(message, capacity, "%s", text);
    cyc_event_value(EVENT_STATE, 2, frame_counter, 0);
    return false;
}

// [SECTION] Loading

bool cyc_state_load_image(const uint8_t* bytes, size_t size, char* message, size_t capacity) {
    if (size > STATE_MAX_IMAGE) return refuse(message, capacity, "not a save state");
    CycStateSection* s = (CycStateSection*)malloc(CYC_STATE_MAX_SECTIONS * sizeof(CycStateSection));
    if (!s) return refuse(message, capacity, "out of memory");
    // Frees the section table on the many early returns as well as after a finished load.
    struct Guard {
        CycStateSection* s;
        ~Guard() { free(s); }
    } guard{s};
    // The header check writes to a local buffer so that refuse() can deliver the text and raise
    // the refusal event together.
    char header_message[128];
    int count = cyc_state_check_header(bytes, size, s, header_message, sizeof header_message);
    if (count < 0) return refuse(message, capacity, header_message);
    uint32_t version = get32(bytes + 8);
    // Taken from the running machine, not the image; the REGN check further down makes sure that
    // the two agree.
    const bool pal = mach_extras.region != 0;

    const CycStateSection* cpu_s = find_section(s, count, "CPU ");
    const CycStateSection* hw_s = find_section(s, count, "HW  ");
    const CycStateSection* cart_s = find_section(s, count, "CART");
    const CycStateSection* ppu_s = find_section(s, count, "PPU ");
    const CycStateSection* pici = find_section(s, count, "PICI");
    const CycStateSection* picl = find_section(s, count, "PICL");
    const CycStateSection* picb = find_section(s, count, "PICB");
    const CycStateSection* apu_s = find_section(s, count, "APU ");
    const CycStateSection* aout = find_section(s, count, "AOUT");
    const CycStateSection* trac = find_section(s, count, "TRAC");
    const CycStateSection* chrr = find_section(s, count, "CHRR");
    const CycStateSection* vrc7 = find_section(s, count, "VRC7");  // the FM core; absent: rebuilt from registers
    const char* mismatch = "save state sections do not match this machine";
    // Raw records need their exact length, while CART may have any length that
    // state_cart_length_ok takes, and the audio blob is judged by its own loader. The false asks
    // that loader for a check alone; the apply part calls it again with true.
    if (!has_length(cpu_s, CPU_BYTES) || !has_length(hw_s, sizeof(MachineHw)) ||
        !cart_s || !state_cart_length_ok(cart_s->length) || !has_length(ppu_s, sizeof(PpuState)) ||
        !has_length(pici, PICI_BYTES) || !has_length(picl, PICL_BYTES) || !has_length(picb, PICB_BYTES) ||
        !has_length(apu_s, sizeof(ApuState)) || !has_length(trac, TRAC_BYTES) || !aout ||
        !apu_audio_state_load(aout->bytes, aout->length, false))
        return refuse(message, capacity, mismatch);
    if (cart.chr_ram_size ? !has_length(chrr, cart.chr_ram_size) : chrr != nullptr)
        return refuse(message, capacity, mismatch);
    if (vrc7 && !(has_length(vrc7, cart_vrc7_state_size()) && cart_vrc7_state_check(vrc7->bytes)))
        return refuse(message, capacity, mismatch);
    // Blocks are copied out of the image so that field reads are aligned;
    // the cartridge record whole, as it is applied.
    struct CartCopy {
        // On the heap because the record holds the whole work RAM array; the destructor releases
        // it on the refusals below too.
        CartState* c = (CartState*)malloc(sizeof(CartState));
        ~CartCopy() { free(c); }
    } cart_copy;
    if (!cart_copy.c) return refuse(message, capacity, "out of memory");
    // Either stored form becomes a full record here, so the validation and the final copy handle a
    // single layout.
    state_cart_expand(cart_s->bytes, cart_s->length, cart_copy.c);
    bool cart_ok = cart_block_valid(cart_copy.c);
    PpuState ppu_copy;
    memcpy(&ppu_copy, ppu_s->bytes, sizeof ppu_copy);
    ApuState apu_copy;
    memcpy(&apu_copy, apu_s->bytes, sizeof apu_copy);
    if (!cart_ok || !ppu_block_valid(&ppu_copy, pal) || !apu_block_valid(&apu_copy) || !picture_valid(pici->bytes))
        return refuse(message, capacity, mismatch);

    // TIME
    const CycStateSection* time_s = find_section(s, count, "TIME");
    // The defaults apply to a version 1 image, which has no TIME section: loading it turns the
    // extra scanlines off.
    uint16_t extra_scanlines = 0, extra_line = 0;
    uint8_t extra_active = 0;
    if (version == 1 ? time_s != nullptr : !has_length(time_s, TIME_BYTES))
        return refuse(message, capacity, "invalid CPU budget enhancement state");
    if (time_s) {
        const uint8_t* p = time_s->bytes;
        extra_scanlines = get16(p);
        extra_line = get16(p + 2);
        extra_active = p[4];
        if (extra_scanlines > 262 || extra_line > 262 || extra_active > 1 || (extra_line != 0) != (extra_active != 0) ||
            p[5] || p[6] || p[7] || (extra_scanlines && !mach_extra_scanlines_supported()))
            return refuse(message, capacity, "invalid CPU budget enhancement state");
    }

    // ZAPP
    const CycStateSection* zapp = find_section(s, count, "ZAPP");
    // Version 3 requires the section, version 4 may have it or not, and versions 1 and 2 must not
    // have it.
    bool zapp_ok = version == 3 ? has_length(zapp, ZAPP_BYTES)
                   : version == 4 ? (!zapp || has_length(zapp, ZAPP_BYTES))
                                  : zapp == nullptr;
    uint64_t zapper_clock = 0, light_deadline = 0;
    // Without a ZAPP section these values are applied as they are, so the load leaves port 0 and
    // the aim pair -1 and 0xFFFF.
    int16_t aim_x = -1;
    uint16_t aim_y = 0xFFFF;
    uint8_t zapper_port = 0, trigger = 0;
    if (zapp_ok && zapp) {
        const uint8_t* p = zapp->bytes;
        zapper_clock = get64(p);
        light_deadline = get64(p + 8);
        aim_x = (int16_t)get16(p + 16);
        aim_y = get16(p + 18);
        zapper_port = p[20];
        trigger = p[21];
        // The aim is either the pair -1 and 0xFFFF or a point inside the 256 by 240 picture. The
        // deadline may lie at most 6820 ahead: with the clock at 10000, 16820 passes and 16821
        // does not. Testing for a past deadline first keeps the unsigned difference from wrapping.
        zapp_ok = (zapper_port == 1 || zapper_port == 2) && trigger <= 1 && !p[22] && !p[23] &&
                  (aim_x == -1 ? aim_y == 0xFFFF : (aim_x >= 0 && aim_x <= 255 && aim_y <= 239)) &&
                  (light_deadline <= zapper_clock || light_deadline - zapper_clock <= 6820);
    }
    if (!zapp_ok) return refuse(message, capacity, "invalid Zapper state");

    // REGN
    const CycStateSection* regn = find_section(s, count, "REGN");
    uint8_t region = 0, phase = 0;
    bool regn_ok = version == 4 ? has_length(regn, REGN_BYTES) : regn == nullptr;
    if (regn_ok && regn) {
        const uint8_t* p = regn->bytes;
        region = p[0];
        phase = p[1];
        for (int i = 2; i < 8; i++)
            if (p[i]) regn_ok = false;
    }
    // An image without REGN counts as region 0, so it is refused on a machine with a nonzero
    // region. With a region the phase runs from 0 to 4, otherwise it must be 0.
    if (regn_ok) regn_ok = region == mach_extras.region && (region ? phase < 5 : phase == 0);
    if (regn_ok && version == 4) {
        MachineHw hw_copy;
        // Copied out because a section's payload can be unaligned for MachineHw.
        memcpy(&hw_copy, hw_s->bytes, sizeof hw_copy);
        regn_ok = region == 1 && hw_copy.tick <= 16 && hw_copy.align <= 3 && ppu_copy.scanline <= 311 &&
                  ppu_copy.dot <= 340;
    }
    if (!regn_ok) return refuse(message, capacity, "save state has incompatible region or invalid clock phase");

    // Disk system
    const CycStateSection* fdsm = find_section(s, count, "FDSM");
    const CycStateSection* fdsh = find_section(s, count, "FDSH");
    if (cart.is_disk) {
        // The false requests a check alone, as with the audio blob; the same function gets true
        // once nothing can be refused any more.
        if (!fdsm || !has_length(fdsh, FDS_HLE_BYTES) || !fds_state_restore(payload(fdsm), fdsm->length, false))
            return refuse(message, capacity, "save state of another disk image or FDS options");
    } else if (fdsm || fdsh) {
        return refuse(message, capacity, "save state of a disk program");
    }

    // Host
    const CycStateSection* host_s = find_section(s, count, "HOST");
    // The last argument 0 asks the host whether it accepts the data, and 1 later applies it. A
    // host with a load function needs the section; without one the section must be absent.
    if (state_host.load ? !(host_s && state_host.load(payload(host_s), (int)host_s->length, 0)) : host_s != nullptr)
        return refuse(message, capacity, "save state's host section does not match this host");

    // Extensions
    for (int i = 0; i < cyc_state_section_count(); i++) {
        StateCheckFn check = cyc_state_section_check_fn(i);
        if (!check) continue;
        const char* name = cyc_state_section_name(i);
        const CycStateSection* m = find_extension(s, count, name);
        // An extension that finds no section of its own is asked with null and 0 and decides
        // itself whether it can go on without saved data.
        bool ok = m ? check(payload(m, CYC_STATE_NAME_SIZE), (int)(m->length - CYC_STATE_NAME_SIZE))
                    : check(nullptr, 0);
        if (!ok) {
            say(message, capacity, "mod state '%s' is incompatible; nothing loaded", name);
            cyc_event_value(EVENT_STATE, 2, frame_counter, 0);
            return false;
        }
    }

    // Apply.
    BusSpan& span = busctl.span;
    // A bus span still pending belongs to the machine being replaced, so it is dropped rather than
    // flushed into the loaded one.
    span.pending = 0;
    span.last_addr = 0;
    span.last_value = 0;
    span.last_kind = 0;
    const uint8_t* c = cpu_s->bytes;
    cpu.pc = get16(c);
    uint8_t* regs[17] = {&cpu.a,           &cpu.x,           &cpu.y,          &cpu.s,
                         &cpu.c,           &cpu.z,           &cpu.i,          &cpu.d,
                         &cpu.v,           &cpu.n,           &cpu.nmi_line,   &cpu.nmi_edge,
                         &cpu.nmi_pending, &cpu.irq_pending, &cpu.reset_sequence, &cpu.jammed,
                         &cpu.reset_request};
    // Same order as write_cpu, after the two PC bytes: i = 3 reads c[5], the stack pointer. The
    // filler byte at c[19] is not read.
    for (int i = 0; i < 17; i++) *regs[i] = c[2 + i];
    memcpy(&hw, hw_s->bytes, sizeof hw);
    // The region itself is not assigned here, as the check above proved it equal.
    mach_extras.extra_scanlines = extra_scanlines;
    mach_extras.extra_line = extra_line;
    mach_extras.extra_active = extra_active;
    mach_extras.zapper_clock = zapper_clock;
    mach_extras.light_deadline = light_deadline;
    mach_extras.aim_x = aim_x;
    mach_extras.aim_y = aim_y;
    mach_extras.zapper_port = zapper_port;
    mach_extras.trigger = trigger;
    mach_extras.pal_phase = phase;
    // The record in the image has its pointers cleared, so the live ones are held over the copy
    // and put back before chr_mem is used below.
    uint8_t* prg_rom = cart.prg_rom;
    uint8_t* chr_mem = cart.chr_mem;
    memcpy(&cart, cart_copy.c, sizeof cart);
    cart.prg_rom = prg_rom;
    cart.chr_mem = chr_mem;
    // A lean board never uses the array past its work RAM: a whole record
    // leaves it zero there too, as a lean one does.
    if (cart_s->length == STATE_CART_WHOLE && state_cart_lean())
        memset(cart.wram + cart.wram_size, 0, sizeof cart.wram - cart.wram_size);
    // Comes after the cartridge copy, because without the section the FM core is rebuilt from the
    // registers just loaded.
    if (vrc7) cart_vrc7_state_load(vrc7->bytes);
    else cart_vrc7_restore();
    // The length was checked against cart.chr_ram_size, which cart_block_valid proved unchanged by
    // the copy above.
    if (chrr) memcpy(cart.chr_mem + cart.chr_ram_offset, chrr->bytes, chrr->length);
    memcpy(&ppu, ppu_s->bytes, sizeof ppu);
    memcpy(ppu_frame, pici->bytes, PICI_BYTES);
    memcpy(ppu_line_info, picl->bytes, PICL_BYTES);
    memcpy(ppu_sprite_map(), picb->bytes, PICB_BYTES);
    // Stands before the copy: placed after it, the catching up could advance the record just
    // loaded.
    apu_sync();
    memcpy(&apu, apu_s->bytes, sizeof apu);
    cart_lazy_pending = 0;  // the loaded board is up to date
    apu_audio_state_load(aout->bytes, aout->length, true);
    trace_hash = get64(trac->bytes);
    trace_counter = get32(trac->bytes + 8);
    if (cart.is_disk) {
        fds_state_restore(payload(fdsm), fdsm->length, true);
        fds_hle_state_load(payload(fdsh));
    }
    // From here on, state that the image does not carry is reset, so nothing left over from the
    // replaced machine acts on the loaded one.
    ppu_stepping_reset();
    cyc_views_clear_store();
    frame_ended = 0;
    line_callback_pending = 0;
    busctl.frame_done = 0;
    hook_exit = 0;
    // Forgets the hook site that was declined last, so a site at the loaded PC can fire at once.
    last_hook_pc = -1;
    // Set before the host and the extensions load, so they and the event below see the loaded
    // frame number.
    frame_counter = get32(bytes + 28);
    if (state_host.load) state_host.load(payload(host_s), (int)host_s->length, 1);
    for (int i = 0; i < cyc_state_section_count(); i++) {
        const char* name = cyc_state_section_name(i);
        // Fetched by name here, whereas the check function above was fetched by index.
        StateLoadFn load = cyc_state_section_load_fn(name);
        if (!load) continue;
        const CycStateSection* m = find_extension(s, count, name);
        bool ok = m ? load(payload(m, CYC_STATE_NAME_SIZE), (int)(m->length - CYC_STATE_NAME_SIZE))
                    : load(nullptr, 0);
        // Just reported, because the machine has already been replaced and the old state is gone;
        // the load still counts as done.
        if (!ok) fprintf(stderr, "[cyc state] mod '%s' did not take its state\n", name);
    }
    cyc_event_value(EVENT_STATE, 1, frame_counter, (uint32_t)size);
    state_load_count++;
    return true;
}

bool cyc_state_load_file(const char* path, char* message, size_t capacity) {
    // Makes a null path read as a missing file, since plat_open_regular is not called then.
    errno = ENOENT;
    FILE* f = path ? plat_open_regular(path) : nullptr;
    if (!f) {
        if (errno == ENOENT) say(message, capacity, "no save state there");
        else say(message, capacity, "cannot read the save state file: %s", plat_error_text(errno));
        return false;
    }
    // Stays -1 when seeking fails. That value, like an empty file's 0, leaves bytes null below and
    // ends in the cannot-read message.
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    // Tested before the allocation, so an oversized file costs no memory.
    if (size > (long)STATE_MAX_IMAGE) {
        fclose(f);
        say(message, capacity, "not a save state");
        return false;
    }
    uint8_t* bytes = size >= 1 ? (uint8_t*)malloc((size_t)size) : nullptr;
    bool ok = bytes && fseek(f, 0, SEEK_SET) == 0 && fread(bytes, 1, (size_t)size, f) == (size_t)size;
    fclose(f);
    if (!ok) {
        free(bytes);
        say(message, capacity, "cannot read the save state file");
        return false;
    }
    ok = cyc_state_load_image(bytes, (size_t)size, message, capacity);
    // The image is gone after this, so a host or extension load function must copy what it wants
    // to keep from the payload it was given.
    free(bytes);
    return ok;
}
