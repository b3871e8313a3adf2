// Native-code dispatch: the translated slice for the program counter.
#include "engine/native.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include <cstring>

bool cart_native_bank_ok();

static const NativeWindow* windows_table = native_windows;
static const NativeEdge* edges_table = native_edges;

int8_t native_has_code = -1;

// PRG pages (bit per page) holding a byte some ROM patch replaces: their
// translated code carries the original bytes, so they run interpreted.
static uint32_t patched_pages;

static inline bool page_patched(int page) { return page < NATIVE_PAGES && ((patched_pages >> page) & 1u); }

// The reset value has both slot flags set, which never shows code.
NativeWindowCache native_window_cache = {
    {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, {}};
static uint32_t (&cached_slot)[8] = native_window_cache.slot;
static const NativeWindow* (&cached_entry)[8] = native_window_cache.entry;

static void cache_reset() {
    for (int w = 0; w < 8; w++) {
        cached_slot[w] = 0xFFFFFFFFu;
        cached_entry[w] = nullptr;
    }
    native_has_code = -1;
}

void cyc_native_patches_changed() {
    uint32_t pages = 0;
    for (uint32_t i = 0; i < cyc_mod_rom_patch_count(); i++) {
        const RomPatch& p = rom_patches[i];
        if (!p.by_offset) pages = 0xFFFFFFFFu;  // keyed by CPU address: any page
        else if (p.prg_offset >> 12 < NATIVE_PAGES) pages |= 1u << (p.prg_offset >> 12);
    }
    patched_pages = pages;
    cache_reset();
}

void cyc_native_set_tables(const NativeWindow* windows, const NativeEdge* edges) {
    windows_table = windows ? windows : native_windows;
    edges_table = edges ? edges : native_edges;
    cache_reset();
}

uint8_t native_start_any[0x1000];

bool cyc_native_scan() {
    native_has_code = 0;
    memset(native_start_any, 0, sizeof native_start_any);
    for (int i = 0; i < NATIVE_ENTRIES; i++) {
        const uint8_t* starts = windows_table[i].starts;
        if (!starts) continue;
        native_has_code = 1;
        uint8_t* any = &native_start_any[(i & 7) * 512];
        for (int k = 0; k < 512; k++) any[k] |= starts[k];
    }
    return native_has_code > 0;
}

const NativeWindow* cyc_native_entry(uint16_t pc, uint32_t* offset) {
    int page = bus_prg_page(pc);
    *offset = pc & 0xFFFu;
    if (page < 0 || page >= NATIVE_PAGES) return nullptr;
    uint32_t index = (uint32_t)page * 8 + ((pc >> 12) & 7);
    if (*offset >= 0xFFE) {
        const NativeEdge& edge = edges_table[index * 2 + (*offset - 0xFFE)];
        if (edge.present && edge.straddles &&
            (bus_prg_page((uint16_t)(pc + 0x1000)) != page + 1 || page_patched(page + 1)))
            return nullptr;
    }
    if (page_patched(page)) return nullptr;
    const NativeWindow* entry = &windows_table[index];
    return entry->starts ? entry : nullptr;
}

static inline bool start_bit(const NativeWindow* entry, uint32_t offset) {
    return (entry->starts[offset >> 3] >> (offset & 7)) & 1;
}

// The window's entry when PC lies in ROM that has translated code (no
// edge test), from the cache while the window's slot is unchanged.
static inline const NativeWindow* window_entry(uint16_t pc) {
    const unsigned w = (pc >> 12) & 7;
    const uint32_t slot = cart.slots[w];
    if (__builtin_expect(slot != cached_slot[w], 0)) {
        const NativeWindow* entry = nullptr;
        if (!(slot & (CART_SLOT_WRAM | CART_SLOT_OPEN)) && (slot >> 12) < NATIVE_PAGES) {
            entry = &windows_table[(slot >> 12) * 8 + w];
            if (!entry->starts || page_patched((int)(slot >> 12))) entry = nullptr;
        }
        cached_slot[w] = slot;
        cached_entry[w] = entry;
    }
    return cached_entry[w];
}

// The entry whose start bit is set for PC, when native code may run there now.
// The start bit first: the interpreter asks at every instruction of code the
// translation missed, and the other tests only look.
static inline const NativeWindow* runnable_entry(uint16_t pc, uint32_t* offset) {
    if (pc < 0x8000) return nullptr;
    const NativeWindow* entry = window_entry(pc);
    *offset = pc & 0xFFFu;
    if (!entry || !start_bit(entry, *offset) || !cart_native_bank_ok()) return nullptr;
    if (*offset >= 0xFFE && !cyc_native_entry(pc, offset)) return nullptr;
    return entry;
}

bool cyc_native_covers(uint16_t pc) {
    uint32_t offset;
    return runnable_entry(pc, &offset) != nullptr;
}

void cyc_native_run() {
    if (busctl.frame_done) return;
    for (;;) {
        if (hook_exit || cpu.jammed) return;
        uint32_t offset;
        const NativeWindow* entry = runnable_entry(cpu.pc, &offset);
        if (!entry) return;
        NativeSliceFn slice = entry->slices[offset >> 10];
        if (!slice) return;
        slice();
        if (busctl.frame_done) return;
    }
}
