/*
 * Finds test images, reads and writes whole files, decodes the simple PNGs the program writes, and
 * waits out file-time granularity. Text reading goes through the binary reader, so line ends and
 * zero bytes come back unchanged. The PNG decoder works in three passes: it joins the IDAT chunks,
 * strips the stored-block headers, then turns rows into pixels.
 */
#include "support/fixtures.h"
#include "platform/image_file.h"
#include <cstdio>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

std::string asm_image_path(const char* name) { return std::string(CYC_ASM_DIR) + "/" + name + ".nes"; }
std::string testrom_path(const char* relative) { return std::string(CYC_TESTROMS_DIR) + "/" + relative; }

bool testroms_present() {
    struct stat st;
    return stat(CYC_TESTROMS_DIR "/README.md", &st) == 0;
}

bool read_file(const std::string& path, std::vector<uint8_t>* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    // Cleared only once the file is open: a missing file leaves the caller's vector as it was,
    // while a read error leaves the part read so far.
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

std::string read_text_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes)) return std::string();
    return std::string(bytes.begin(), bytes.end());
}

void write_text_file(const std::string& path, const std::string& text) {
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
}

// Pixels (0xRRGGBB) of a PNG made of stored DEFLATE blocks with filter 0 rows,
// as the program's own PNG writer makes them; false for anything else.
bool png_stored_pixels(const std::string& png, int* width, int* height, std::vector<uint32_t>* out) {
    // Each char goes through uint8_t first, since a negative char would spread its sign bits over
    // the upper bytes.
    auto be32 = [&](size_t at) {
        return (uint32_t)(uint8_t)png[at] << 24 | (uint32_t)(uint8_t)png[at + 1] << 16 |
               (uint32_t)(uint8_t)png[at + 2] << 8 | (uint32_t)(uint8_t)png[at + 3];
    };
    // 33 bytes are the 8-byte signature and the 25-byte IHDR chunk, which puts width at 16 and
    // height at 20.
    if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
    *width = (int)be32(16);
    *height = (int)be32(20);
    std::string z;
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t len = be32(at);
        if (png.compare(at + 4, 4, "IDAT") == 0) z += png.substr(at + 8, len);
        // A chunk is length, type, data and CRC, 12 bytes besides the data. The CRCs are not
        // checked.
        at += 12 + len;
    }
    std::string raw;
    // The first two bytes are the zlib header.
    size_t at = 2;
    for (;;) {
        if (at + 5 > z.size()) return false;
        uint8_t head = (uint8_t)z[at];
        // A stored block starts with a flag byte, a little-endian length and the length's
        // complement, five bytes in all; bit 0 of the flag byte marks the last block.
        size_t len = (uint8_t)z[at + 1] | (size_t)(uint8_t)z[at + 2] << 8;
        if ((head & 6) != 0) return false;
        raw += z.substr(at + 5, len);
        at += 5 + len;
        if (head & 1) break;
    }
    // Each row has a filter byte before its pixels: a width of 2 gives 7 bytes.
    size_t stride = (size_t)*width * 3 + 1;
    if (raw.size() != stride * (size_t)*height) return false;
    out->clear();
    for (int y = 0; y < *height; y++) {
        if (raw[y * stride] != 0) return false;
        for (int x = 0; x < *width; x++) {
            const char* p = &raw[y * stride + 1 + x * 3];
            out->push_back((uint32_t)(uint8_t)p[0] << 16 | (uint32_t)(uint8_t)p[1] << 8 | (uint8_t)p[2]);
        }
    }
    return true;
}

void wait_file_settled(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    // Bounded: a little over the 2 s that file times may stay equal across
    // a rewrite (FAT's step).
    for (int i = 0; i < 3000; i++) {
        // The change time was read once, before the loop, so the file must not be written during
        // the wait. The function returns normally even if the time runs out.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        if (plat_image_time_settled(st.st_ctim, now)) return;
        usleep(1000);
    }
}
