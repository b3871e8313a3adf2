// Disk-drive options record (fixed layout, copied into disk save states).
// The disk system is not part of this build yet; the command line fills it.
#pragma once
#include <cstdint>

struct FdsOptions {
    int32_t profile;         // index into the --fds-profile words
    int32_t crc_mode;        // index into the --fds-crc words
    int32_t write_position;  // index into the --fds-write-at words
    uint8_t crc_check;
    uint8_t write_protect;
    uint8_t raw;
    uint8_t zero;
    int32_t boot_side;  // negative: none
};

void fds_options_init(FdsOptions* o);
