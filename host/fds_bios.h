// Disk-system BIOS checks: one file against the expected size and CRC-32
// (with an optional .toml sidecar), the choice among the places a BIOS may
// come from, and whether an image file is a disk image.
#pragma once
#include <cstddef>
#include <cstdint>

struct QuiBiosRequest;
using CycBiosRequest = QuiBiosRequest;

struct CycBiosCheck {
    int32_t status;  // 0 the BIOS, 1 unreadable or none given, 2 another file
    char path[1024];
    const char* source;  // "--fds-bios", "config.ini [FDS] Bios", "game.toml [fds] bios" or ""
    uint64_t size;
    uint32_t crc32;
    uint32_t expected_crc32;
    uint32_t expected_size;
    bool has_image;
    uint8_t image[8192];  // kept when asked and the check passed
    char message[160];
};

int cyc_fds_bios_check_file(const char* path, uint32_t expected_crc32, int keep_image, CycBiosCheck* out);
int cyc_fds_bios_select(const CycBiosRequest* sources, int keep_image, CycBiosCheck* out);
// True when the file is not a cartridge image but parses as a disk image.
bool cyc_rom_is_disk_image(const char* path);
