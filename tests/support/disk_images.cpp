/*
 * Builds disk images in memory and starts the machine from them. A file becomes one full-size
 * side, sides are joined behind an optional header, and the result is loaded together with the
 * assembled BIOS before region, RAM fill and power-on are set.
 */
#include "support/disk_images.h"
#include "machine/cart.h"
#include "machine/disk/fds.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/romrun.h"
#include <cstring>

std::vector<uint8_t> disk_side(uint8_t side_number, const DiskFile& file) {
    std::vector<uint8_t> s(FDS_SIDE_SIZE, 0);
    static const char magic[] = "\x01*NINTENDO-HVC*";
    memcpy(s.data(), magic, 15);
    s[15] = 0x42;  // maker
    memcpy(&s[16], "BLT", 3);
    s[19] = ' ';
    s[21] = side_number;
    // The info block fills bytes 0-55, the file count 56-57 and the file header 58-73. The data
    // block's code is at 74 and its bytes start at 75, so a file may hold at most FDS_SIDE_SIZE -
    // 75 bytes.
    size_t j = 56;
    s[j++] = 2;
    s[j++] = 1;
    s[j] = 3;
    memcpy(&s[j + 3], "BOOTFILE", 8);
    s[j + 11] = (uint8_t)file.load;
    s[j + 12] = (uint8_t)(file.load >> 8);
    s[j + 13] = (uint8_t)file.data.size();
    s[j + 14] = (uint8_t)(file.data.size() >> 8);
    j += 16;
    s[j++] = 4;
    memcpy(&s[j], file.data.data(), file.data.size());
    return s;
}

std::vector<uint8_t> disk_image(const std::vector<std::vector<uint8_t>>& sides, bool header) {
    std::vector<uint8_t> out;
    if (header) {
        out.assign(16, 0);
        memcpy(out.data(), "FDS\x1A", 4);
        out[4] = (uint8_t)sides.size();
    }
    for (const auto& s : sides) out.insert(out.end(), s.begin(), s.end());
    return out;
}

DiskFile disk_marker_program(uint8_t marker) {
    DiskFile f;
    // The jump target $6004 is the JMP itself, which holds only at the default load address $6000.
    f.data = {0xA9, marker, 0x85, 0xF0, 0x4C, 0x04, 0x60};  // LDA #m; STA $F0; JMP $6004
    return f;
}

std::vector<uint8_t> disk_test_bios() {
    std::vector<uint8_t> bios;
    // A BIOS of the wrong size is dropped too, so callers need only test for empty.
    if (!read_file(asm_image_path("fds_bios"), &bios) || bios.size() != 8192) bios.clear();
    return bios;
}

bool disk_power_on(const std::vector<uint8_t>& image, const FdsOptions* options, uint8_t alignment) {
    std::vector<uint8_t> bios = disk_test_bios();
    if (bios.empty() || !cart_load_fds(bios.data(), bios.size(), image.data(), image.size(), options)) return false;
    mach_set_region(0);
    mach_set_ram_fill(MACH_RAM_PATTERN);
    romrun_power_on(alignment);
    return true;
}
