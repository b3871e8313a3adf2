// Stepping-only state of the PPU and the bus: the stepping mode of the next
// half-dots, the owed stretch and the cycle credit. Never saved: it follows
// from PpuState, so power-on and every state replacement clear it in one
// place (ppu_stepping_reset) and the next half-dot chooses afresh.
#pragma once
#include <cstdint>

// Stepping modes.
enum : uint8_t {
    PPU_MODE_UNDECIDED = 0,
    PPU_MODE_IDLE = 1,
    PPU_MODE_FULL = 2,
    PPU_MODE_FAST = 3,
    PPU_MODE_SKIP = 4,
};

// Kinds of owed stretch.
enum : uint8_t {
    PPU_OWE_VISIBLE = 0,  // fast dots 8-252 of a visible line
    PPU_OWE_IDLE = 1,     // idle dots inside one line, rendering off
    PPU_OWE_LINE_END = 2, // visible lines from a fast dot or dot 250 on, over line ends (counted on past 340)
    PPU_OWE_SKIP = 3,     // quiet vertical-blank dots, rendering on or off (over the wrap between blank lines)
};

struct PpuStepping {
    // Owed stretch: on a board that takes no part in the PPU's work the bus
    // may leave half-dots owed; the PPU runs them in one batch before
    // anything can see or change its state.
    uint32_t owed;        // half-dots owed (0: the PPU is up to date)
    uint16_t lazy_dot;    // the dot the PPU will be at once caught up
    uint16_t owe_end;     // the stretch stops before lazy_dot reaches this
    uint8_t owed_next_a;  // the first owed half-dot is an A half
    uint8_t owe_kind;     // PPU_OWE_*: which batch runs the owed half-dots
    // A board with the A12 watch alone (CART_WATCH_A12) learns the stretch's
    // A12 edges after its batch (ppu/a12_edges.h): the CPU cycle of its
    // first half-dots, and 1 when only two A halves fall in that cycle.
    bool owe_a12;
    uint8_t owe_a_skew;
    uint64_t owe_cycle;
    // A board that lends the batch a plain view of its reads (cart_view_board)
    // catches its fetch watch up over the stretch when the batch runs.
    bool owe_view;
    // While the view's batch runs: the CHR slots its sprite pattern reads
    // take when they differ from the background's (null: the cart's), the
    // 1 KB page each nametable quadrant reads (null: the mirroring's; also
    // lent by a board's page map, cart_nt_map_board, for an A12 stretch),
    // and the address of the last sprite pattern read.
    const uint32_t* sprite_slots;
    const uint8_t* const* nt_pages;
    // Extended attributes or a vertical split the view lends its
    // background fetches (null ext_bytes: neither). ext_bytes: the 1 KB a
    // background name read picks its tile's byte from (ext_last: the last
    // pick). ext_chr (extended attributes; null: none): the CHR offset of
    // each picked byte's 1 KB pages, at (byte & 0x3F) << 2 | page.
    const uint8_t* ext_bytes;
    const uint32_t* ext_chr;
    uint8_t ext_last;
    // split_chr (null: no split): the CHR offsets of the split's four 1 KB
    // pages. The columns on split_ctrl's side of its edge (bit 6: right,
    // bits 0-4: edge, bit 7: on) read names and attributes from ext_bytes
    // at split row y: split_y0 on line split_line0, a line further each
    // line. split_on and split_index: the last name read's pick.
    const uint32_t* split_chr;
    uint8_t split_ctrl, split_y0;
    uint16_t split_line0;
    bool split_on;
    uint16_t split_index;
    uint16_t sprite_read;
    // Mode choice.
    uint8_t mode;         // PPU_MODE_*
    uint8_t bus_quiet;    // the PPU bus chains rest and no register access is in flight
    // Set while the mode is full only because the dot is outside the fast
    // range of a visible line: the fast-mode conditions still hold, so the
    // line end (dots 253-340, 0-7 of the next visible line) takes the steady steps.
    bool line_steady;
    // Set while skip mode rests on a test that passed; skip mode kept only
    // because nothing else was chosen steps the full model.
    bool skip_live;
    // Cycle credit: live while owed - credit_base < credit_span.
    uint32_t credit_base;
    uint32_t credit_span;
};
extern PpuStepping ppu_step;

// Goes up each time an owed stretch is run or dropped, and at every state
// replacement: while it stays, the PPU state a stretch starts from stands.
extern uint64_t ppu_owe_serial;

// Clears the stepping state (power-on, state load, memory poke).
void ppu_stepping_reset();
