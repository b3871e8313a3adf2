// Disk-drive options record (fixed layout, copied into disk save states).
// The disk system is not part of this build yet; the command line fills it.
#pragma once
#include <cstdint>

struct FdsOptions {
    int32_t profile;         // 0 mesen, 1 mesen2, 2 hardware
    int32_t crc_mode;        // 0 computed, 1 mesen
    int32_t write_position;  // 0 head, 1 mesen
    uint8_t crc_check;
    uint8_t write_protect;
    uint8_t raw;
    uint8_t zero;
    int32_t boot_side;  // negative: none
};

void fds_options_init(FdsOptions* o);
