// The stored cartridge record, whole or lean (see state_cart.h).
#include "engine/state_cart.h"
#include <cstring>

bool cyc_state_cart_gap(size_t length, size_t* front, size_t* gap) {
    if (length == STATE_CART_WHOLE) {
        *front = length;
        *gap = 0;
        return true;
    }
    // A lean record with 8192 bytes of work RAM gives front = STATE_CART_HEAD + 8192, and front +
    // gap always lands on STATE_CART_TAIL.
    if (length < STATE_CART_HEAD + STATE_CART_TAIL_BYTES || length > STATE_CART_WHOLE) return false;
    *front = length - STATE_CART_TAIL_BYTES;
    *gap = STATE_CART_WHOLE - length;
    return true;
}

void state_cart_expand(const uint8_t* stored, size_t length, CartState* out) {
    size_t front = 0, gap = 0;
    uint8_t* o = (uint8_t*)out;
    if (!cyc_state_cart_gap(length, &front, &gap)) {
        // A length that fits no record leaves *out all zero, with stored never read.
        memset(o, 0, STATE_CART_WHOLE);
        return;
    }
    memcpy(o, stored, front);
    memset(o + front, 0, gap);
    // Copies STATE_CART_TAIL_BYTES for a lean record, nothing for a whole one.
    memcpy(o + front + gap, stored + front, STATE_CART_WHOLE - front - gap);
}
