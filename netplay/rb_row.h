// The rollback engine's input row: the unit of its input store, its ledger,
// publishing and the RB_SEAL_ROWS wire entries.
#pragma once
#include <cstdint>

struct QnetRbRow {
    uint32_t tick;
    uint16_t buttons;
    int8_t axis_x;
    int8_t axis_y;
    uint8_t predicted; // 1 when the engine invented the row
    uint8_t present;   // 1 when the row holds data
    uint8_t aux;
};
