// The cartridge record as a state image and the machine snapshot store it:
// whole (CartState byte for byte), or lean for a board that uses its work
// RAM array only below its own work RAM size: the head before the array,
// that work RAM, and the tail from has_wram on. The array past the board's
// work RAM is zero on such a board, so the lean record stands for the whole
// one with those zero bytes left out; images of either form load.
#pragma once
#include <cstddef>
#include <cstdint>
#include "machine/cart.h"

constexpr size_t STATE_CART_WHOLE = sizeof(CartState);
constexpr size_t STATE_CART_HEAD = offsetof(CartState, wram);
constexpr size_t STATE_CART_TAIL = offsetof(CartState, has_wram);
constexpr size_t STATE_CART_TAIL_BYTES = STATE_CART_WHOLE - STATE_CART_TAIL;

// The running board's record is stored lean.
inline bool state_cart_lean() {
    return cart_wram_bounded && cart.wram_size < sizeof cart.wram && (cart.wram_size > 0 || !cart.has_wram);
}
// Bytes of the running board's stored record.
inline size_t state_cart_stored_size() {
    return state_cart_lean() ? STATE_CART_HEAD + cart.wram_size + STATE_CART_TAIL_BYTES : STATE_CART_WHOLE;
}
// A stored record of this length loads into the running board: the whole
// record always, the lean one when the board stores it so.
inline bool state_cart_length_ok(size_t length) {
    return length == STATE_CART_WHOLE || (state_cart_lean() && length == state_cart_stored_size());
}

// The whole record from a stored one of either form (length checked by
// state_cart_length_ok); the work RAM past a lean record's is zero.
void state_cart_expand(const uint8_t* stored, size_t length, CartState* out);

// Where a stored record of `length` bytes leaves out zeros of the whole
// record: its first *front bytes are the whole record's first, then come
// *gap zero bytes, then its remaining bytes. False when no record has that
// length. Digests taken over images use it to see every record whole.
bool cyc_state_cart_gap(size_t length, size_t* front, size_t* gap);
