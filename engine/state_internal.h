// Save-state internals shared by the registry and the image code.
#pragma once
#include <cstddef>
#include "engine/state.h"
#include "machine/cart.h"

struct StateHostSection {
    StateHostSaveFn save;
    StateHostLoadFn load;
};
extern StateHostSection state_host;  // both null when none is installed

// The cartridge record around its work RAM array: the fields before it, and
// the tail from has_wram on.
constexpr size_t STATE_CART_HEAD = offsetof(CartState, wram);
constexpr size_t STATE_CART_TAIL = offsetof(CartState, has_wram);

// Boards that keep no registers in the work RAM array past the board's work
// RAM: their record is stored with only that work RAM (none without it), in
// snapshots and in the "CART" section of a state image.
inline bool cyc_state_cart_compact() {
    return cart_wram_bounded && cart.wram_size < sizeof cart.wram && (cart.wram_size > 0 || !cart.has_wram);
}
// Length of the compact record of the running cartridge.
inline size_t cyc_state_cart_compact_size() {
    return STATE_CART_HEAD + cart.wram_size + (sizeof(CartState) - STATE_CART_TAIL);
}
