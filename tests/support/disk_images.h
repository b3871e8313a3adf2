// Synthetic disk images for the disk-system tests: sides with a disk info
// block, a file count, one file header and its data, and the stand-in BIOS.
#pragma once
#include <cstdint>
#include <vector>

struct DiskFile {
    uint16_t load = 0x6000;
    std::vector<uint8_t> data;
};

// One 65,500-byte side (no header) whose info block has the given side number.
std::vector<uint8_t> disk_side(uint8_t side_number, const DiskFile& file);
// "FDS\x1A" header with the side count, then the sides.
std::vector<uint8_t> disk_image(const std::vector<std::vector<uint8_t>>& sides, bool header = true);
// A program that stores `marker` at $00F0 and loops.
DiskFile disk_marker_program(uint8_t marker);
// The stand-in BIOS assembled from tests/asm/fds_bios.s (8 KB), or empty.
std::vector<uint8_t> disk_test_bios();
// Loads BIOS and image as the disk system and powers on; false on refusal.
struct FdsOptions;
bool disk_power_on(const std::vector<uint8_t>& image, const FdsOptions* options, uint8_t alignment = 0);
