// What a $2002 read answered ahead of an owed visible stretch must know of
// the stretch's sprites without running it: the earliest dot a sprite-0
// hit may start at, and the dot the evaluation sets the overflow flag at.
// Dots count on past 340 from the PPU's line, as ppu_step.lazy_dot does,
// over the visible lines the stretch reaches.
#pragma once
#include <cstdint>

constexpr unsigned PPU_NO_DOT = ~0u;

// A dot no sprite-0 hit of the stretch starts before, looking up to dot
// `to`; PPU_NO_DOT when none can start by then.
unsigned ppu_s0hit_first_dot(unsigned to);

// The dot the stretch's evaluations set the overflow flag at, looking at
// the dots up to `to`; PPU_NO_DOT when they do not set it by then. The
// flag must be clear.
unsigned ppu_overflow_set_dot(unsigned to);
