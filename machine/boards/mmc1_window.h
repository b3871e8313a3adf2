// The MMC1 work RAM window under the cycle credit: when the board's answer
// in $6000-$7FFF follows A12, and when credited reads there all give one
// answer (the waiting-loop credit skips such reads).
#pragma once
#include <cstdint>
#include "machine/bus_credit.h"

// Bits of the CHR register A12 picks that a CART_WATCH_BY_CHR board's
// $6000-$7FFF answer follows beyond those of cart_watch_rule (MMC1:
// SNROM's work RAM enable; set by mmc1_reset, read only under that rule).
extern uint8_t cart_window_chr_bits;

// Such a board's answer in $6000-$7FFF follows A12 through those bits, also
// while it does not watch (cart_watching_now).
inline bool cart_window_follows_a12() {
    const BoardRegs& r = cart.regs;
    return (r.ctrl & 0x10) && ((r.chr0 ^ r.chr1) & cart_window_chr_bits);
}

// Reads of $6000-$7FFF the credit covers give one answer while it holds
// and nothing writes there: the board's PRG banks and work RAM follow A12
// in none of its bits. The A12 each tells it changes then only the A12 it
// keeps, which a catch-up or the next such read tells it again before
// anything looks: a waiting loop may skip iterations that read the window.
inline bool bus_credit_low_reads_alike() {
    return cart_low_reads_plain && ppu_board_a12_ahead_stretch() && !cart_window_follows_a12();
}
