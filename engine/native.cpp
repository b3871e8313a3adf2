#include "engine/native.h"
#include "engine/hooks.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"

bool cart_native_bank_ok();

static const NativeWindow* windows_table = native_windows;
static const NativeEdge* edges_table = native_edges;

void cyc_native_set_tables(const NativeWindow* windows, const NativeEdge* edges) {
    windows_table = windows ? windows : native_windows;
    edges_table = edges ? edges : native_edges;
}

const NativeWindow* cyc_native_entry(uint16_t pc, uint32_t* offset) {
    int page = bus_prg_page(pc);
    *offset = pc & 0xFFFu;
    if (page < 0 || page >= NATIVE_PAGES) return nullptr;
    uint32_t index = (uint32_t)page * 8 + ((pc >> 12) & 7);
    if (*offset >= 0xFFE) {
        const NativeEdge& edge = edges_table[index * 2 + (*offset - 0xFFE)];
        if (edge.present && edge.straddles && bus_prg_page((uint16_t)(pc + 0x1000)) != page + 1)
            return nullptr;
    }
    const NativeWindow* entry = &windows_table[index];
    return entry->starts ? entry : nullptr;
}

static inline bool start_bit(const NativeWindow* entry, uint32_t offset) {
    return (entry->starts[offset >> 3] >> (offset & 7)) & 1;
}

bool cyc_native_covers(uint16_t pc) {
    if (!cart_pc_in_rom(pc) || !cart_native_bank_ok()) return false;
    uint32_t offset;
    const NativeWindow* entry = cyc_native_entry(pc, &offset);
    return entry && start_bit(entry, offset);
}

void cyc_native_run() {
    if (busctl.frame_done) return;
    for (;;) {
        if (hook_exit || cpu.jammed) return;
        uint16_t pc = cpu.pc;
        if (!cart_pc_in_rom(pc) || !cart_native_bank_ok()) return;
        uint32_t offset;
        const NativeWindow* entry = cyc_native_entry(pc, &offset);
        if (!entry || !start_bit(entry, offset)) return;
        NativeSliceFn slice = entry->slices[offset >> 10];
        if (!slice) return;
        slice();
        if (busctl.frame_done) return;
    }
}
