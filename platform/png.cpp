// PNG writer: RGB, 8 bits, one IDAT holding a zlib stream of stored
// DEFLATE blocks.
#include "platform/png.h"
#include "platform/fs.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Writes a picture as an uncompressed PNG. cyc_png_write lays out the rows, wraps them in a zlib
// stream, and lets write_chunk frame each part with its length and CRC into a memory stream, whose
// bytes then go to the target in one step. The CRC table is shared and must be filled by crc_init
// before the first chunk is written.
static uint32_t crc_table[256];

static void crc_init() {
    // Entry 0 is 0 even in a filled table, so entry 1 tells whether the work is done.
    if (crc_table[1] != 0) return;
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

// Carries a running value: the caller supplies the starting ones and the final inversion, which
// lets write_chunk chain the type and the data.
static uint32_t crc_update(uint32_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) crc = crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

static uint32_t adler32(const uint8_t* p, size_t n) {
    uint32_t a = 1, b = 0;
    while (n > 0) {
        size_t run = n < 5552 ? n : 5552;  // largest run without 32-bit overflow
        n -= run;
        while (run--) {
            a += *p++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}

static void put_be32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// The CRC covers the type and the data but not the length. Data may be null when length is 0, as
// for IEND.
static bool write_chunk(FILE* f, const char* type, const uint8_t* data, size_t length) {
    uint8_t head[8];
    put_be32(head, (uint32_t)length);
    memcpy(head + 4, type, 4);
    uint32_t crc = crc_update(0xFFFFFFFFu, head + 4, 4);
    crc = crc_update(crc, data, length) ^ 0xFFFFFFFFu;
    uint8_t tail[4];
    put_be32(tail, crc);
    return fwrite(head, 1, 8, f) == 8 && (length == 0 || fwrite(data, 1, length, f) == length) &&
           fwrite(tail, 1, 4, f) == 4;
}

bool cyc_png_write(const char* path, const uint32_t* pixels, int width, int height) {
    if (!path || !pixels || width <= 0 || height <= 0) {
        errno = EINVAL;
        return false;
    }
    crc_init();
    // Each row starts with a filter byte, 0 for none, before its three bytes per pixel.
    size_t row = 3 * (size_t)width + 1;
    size_t raw_len = row * (size_t)height;
    // Rounds up, as a stored block holds at most 65535 bytes. A 200x200 picture has 200 * 601 =
    // 120200 raw bytes, so 2 blocks and 2 + 120200 + 10 + 4 = 120216 bytes of stream.
    size_t blocks = (raw_len + 65534) / 65535;
    size_t z_len = 2 + raw_len + 5 * blocks + 4;
    if (z_len > 0x7FFFFFFFu) return false;  // beyond a PNG chunk's length
    uint8_t* raw = (uint8_t*)malloc(raw_len);
    uint8_t* z = (uint8_t*)malloc(z_len);
    if (!raw || !z) {
        free(raw);
        free(z);
        errno = ENOMEM;
        return false;
    }
    uint8_t* r = raw;
    for (int y = 0; y < height; y++) {
        *r++ = 0;
        const uint32_t* src = pixels + (size_t)y * (size_t)width;
        for (int x = 0; x < width; x++) {
            uint32_t p = src[x];
            *r++ = (uint8_t)(p >> 16);
            *r++ = (uint8_t)(p >> 8);
            *r++ = (uint8_t)p;
        }
    }
    uint8_t* o = z;
    *o++ = 0x78;
    *o++ = 0x01;
    for (size_t pos = 0; pos < raw_len;) {
        // Each block has a 5-byte header: the last-block flag, then the length and its complement,
        // low byte first. The 120200 bytes above split into 65535 and 54665.
        size_t len = raw_len - pos < 65535 ? raw_len - pos : 65535;
        *o++ = pos + len == raw_len ? 1 : 0;
        *o++ = (uint8_t)len;
        *o++ = (uint8_t)(len >> 8);
        *o++ = (uint8_t)~len;
        *o++ = (uint8_t)(~len >> 8);
        memcpy(o, raw + pos, len);
        o += len;
        pos += len;
    }
    // The zlib checksum covers the raw rows, not the block headers, and is stored high byte first.
    put_be32(o, adler32(raw, raw_len));

    uint8_t ihdr[13];
    put_be32(ihdr, (uint32_t)width);
    put_be32(ihdr + 4, (uint32_t)height);
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // RGB
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filters
    ihdr[12] = 0;  // no interlace

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The file is built in memory and replaces the target whole, so a failed
    // write keeps the previous picture.
    bool ok = false;
    char* file = nullptr;
    size_t file_len = 0;
    FILE* f = open_memstream(&file, &file_len);
    if (f) {
        ok = fwrite(signature, 1, 8, f) == 8 && write_chunk(f, "IHDR", ihdr, sizeof ihdr) &&
             write_chunk(f, "IDAT", z, z_len) && write_chunk(f, "IEND", nullptr, 0);
        // The buffer and its length are final only after fclose, which stands first so that the
        // stream is closed after a failed write too.
        ok = (fclose(f) == 0) && ok;
        ok = ok && plat_write_file_atomic(path, file, file_len);
    }
    const int error = ok ? 0 : errno ? errno : EIO;  // the writer's reason, for the caller's message
    free(file);
    free(raw);
    free(z);
    // Set last, since the calls to free could change it; success leaves 0.
    errno = error;
    return ok;
}
