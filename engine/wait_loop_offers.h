// How loops are offered to the waiting-loop credit (engine/wait_loop.h): the
// per-head back-off the interpreter asks before it offers a jump back, and
// a hook that tells a survey how each offer ended.
#pragma once
#include <cstdint>

// Offers each jump back still declines, by the address of the jumping
// instruction (it names its loop; a head may close several): a loop refused
// for its shape declines the next 255 jumps back at one table read each,
// then its shape is looked at again (a bank switch may have put another
// loop there). Only speed depends on it (a declined offer steps), so the
// table is cleared when another program loads, nothing more.
extern uint8_t wait_loop_backoff[0x8000];
inline __attribute__((always_inline)) bool wait_loop_backing_off(uint16_t end) {
    uint8_t& left = wait_loop_backoff[end & 0x7FFF];
    if (!left) return false;
    left--;
    return true;
}

// How an offer ended.
enum WaitOffer : uint8_t {
    WAIT_OFFER_NOT_ROM,   // the head is not in credited ROM
    WAIT_OFFER_SHAPE,     // the loop does not have the shape
    WAIT_OFFER_SHORT,     // the credit left covers no second iteration, or ended in the probe
    WAIT_OFFER_LEFT,      // the probed iteration left the loop or ended the frame
    WAIT_OFFER_CHANGED,   // the probed iteration changed the CPU
    WAIT_OFFER_UNTRACED,  // the probed iteration's trace could not be replayed
    WAIT_OFFER_BOARD,     // the board's work RAM window may answer the loop's reads otherwise
    WAIT_OFFER_CREDITED,  // whole iterations counted in (cycles > 0), or none fitted
};
typedef void (*WaitLoopObserver)(uint16_t head, uint16_t end, WaitOffer outcome, uint32_t cycles);
extern WaitLoopObserver wait_loop_observer;  // null: no survey
