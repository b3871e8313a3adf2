// Image identity for the generator: the FNV-1a and CRC-32 digests, the digest
// of the 60-byte cartridge metadata record, file reading and the seed lines.
// The header itself is read by the machine's loader (cycgen_ident.cpp).
#include "tools/cycgen.h"
#include "launcher/digests.h"
#include <cstdio>
#include <cstring>

// Computes the digests that identify an image, and turns seed text into entry points for the
// translator. The digest functions work on bytes already in memory and share no state, so the
// order of calls is free once the file has been read. A failed read goes back through err, while a
// bad seed line costs only that line and a warning.
uint32_t gen_fnv1a(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

uint32_t gen_crc32(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

namespace {

void put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

}  // namespace

// The record comes by value, so the normalising below never reaches the caller's copy. Outside
// mapper 71 with nes2 set, two headers that differ only in nes2 or timing get the same digest.
uint32_t gen_metadata_digest(GenMetadata m) {
    if (m.mapper == 71 && m.nes2) {
        m.timing = m.timing == 1 ? 1 : m.timing == 0 ? 0 : 2;
    } else {
        m.nes2 = 0;
        m.timing = 0;
    }
    // Field order is part of the digest: moving an entry changes the result for existing images.
    // put32 fixes the byte order, so the host's does not matter.
    const uint32_t rec[15] = {m.prg_size, m.chr_size, m.prg_ram, m.prg_nvram, m.chr_ram,
                              m.chr_nvram, m.mapper, m.submapper, m.nes2, m.four_screen,
                              m.vertical, m.battery, m.trainer, m.timing, m.console_type};
    uint8_t bytes[60];
    for (int i = 0; i < 15; i++) put32(bytes + 4 * i, rec[i]);
    return gen_fnv1a(bytes, sizeof bytes);
}

bool gen_file_read(const std::string& path, std::vector<uint8_t>* data, std::string* err) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        *err = "cannot open image " + path;
        return false;
    }
    data->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data->insert(data->end(), buf, buf + n);
    // The loop also ends on a read error, so the stream must be asked before fclose; data then
    // holds a partial file.
    bool bad = ferror(f);
    fclose(f);
    if (bad) {
        *err = "cannot read image " + path;
        return false;
    }
    return true;
}

std::string gen_image_sha256(const std::vector<uint8_t>& data) {
    // The bytes the launcher hashes: past an iNES header, or past a 512-byte
    // copier header.
    size_t skip = 0;
    if (data.size() > 16 && memcmp(data.data(), "NES\x1A", 4) == 0) skip = 16;
    else if (data.size() % 1024 == 512) skip = 512;
    uint8_t digest[32];
    qui_sha256(data.data() + skip, data.size() - skip, digest);
    char hex[65];
    qui_hex_lower(digest, sizeof digest, hex);
    return hex;
}

// Unlike gen_image_sha256, this skips an FDS header too but keeps a 512-byte copier header in the
// sum.
uint32_t gen_image_identity(const std::vector<uint8_t>& data) {
    bool headed = data.size() > 16 && (data[0] == 'N' || data[0] == 'F') &&
                  memcmp(data.data() + 1, data[0] == 'N' ? "ES\x1A" : "DS\x1A", 3) == 0;
    if (headed) return gen_crc32(data.data() + 16, data.size() - 16);
    return gen_crc32(data.data(), data.size());
}

// Appends to out, so several files can add to one list; duplicates stay.
void gen_seeds_parse(const std::string& text, uint32_t pages, std::vector<GenSeed>* out,
                     std::vector<std::string>* warnings) {
    size_t pos = 0;
    int line_no = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        line_no++;
        size_t b = line.find_first_not_of(" \t\r");
        if (b == std::string::npos || line[b] == '#') continue;
        line = line.substr(b);
        unsigned x, y, z;
        int used = 0;
        // Page -1 remains for a bare address, which names no page.
        GenSeed s{-1, 0};
        bool ok = false;
        if (sscanf(line.c_str(), "4k:%x:%x%n", &x, &y, &used) == 2) {
            ok = y >= 0x8000 && y <= 0xFFFF && x < pages;
            s.page = (int)x;
            s.address = (uint16_t)y;
        } else if (sscanf(line.c_str(), "%x:%x%n", &x, &y, &used) == 2) {
            ok = y >= 0x8000 && y <= 0xFFFF && x < (pages + 1) / 2;
            // Two 4K pages per bank: with 8 pages, 3:D123 gives 3 * 2 + 1 = page 7, and 3:C123
            // gives page 6.
            s.page = (int)((x * 2 + ((y >> 12) & 1)) & (pages - 1));
            s.address = (uint16_t)y;
        } else if (sscanf(line.c_str(), "%x%n", &x, &used) == 1) {
            ok = x >= 0x8000 && x <= 0xFFFF;
            s.address = (uint16_t)x;
        }
        if (ok) {
            // the rest is an optional count
            const char* rest = line.c_str() + used;
            while (*rest == ' ' || *rest == '\t') rest++;
            if (*rest && *rest != '\r' && sscanf(rest, "%u", &z) != 1) ok = false;
        }
        if (!ok) {
            if (warnings) {
                char buf[96];
                snprintf(buf, sizeof buf, "seed line %d ignored: ", line_no);
                warnings->push_back(buf + line);
            }
            continue;
        }
        out->push_back(s);
    }
}
