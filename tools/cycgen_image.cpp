// Image identity for the generator: iNES/NES 2.0 header fields, the PRG ROM,
// its FNV-1a digest and the digest of the 60-byte cartridge metadata record.
#include "tools/cycgen.h"
#include "launcher/digests.h"
#include <cstdio>
#include <cstring>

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
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

namespace {

struct Header {
    uint32_t prg_size, chr_size, prg_ram, prg_nvram, chr_ram, chr_nvram;
    uint32_t mapper, submapper, nes2, four_screen, vertical, battery, trainer, timing, console_type;
    uint32_t data_offset;
};

bool nes2_size(uint8_t lsb, uint8_t msb_nibble, uint32_t unit, uint32_t* out) {
    if (msb_nibble == 0xF) {
        uint32_t e = lsb >> 2, m = lsb & 3;
        if (lsb > 107) return false;
        uint64_t size = (1ull << e) * (2 * m + 1);
        if (size > (64u << 20)) return false;
        *out = (uint32_t)size;
        return true;
    }
    uint64_t size = ((uint64_t)msb_nibble * 256 + lsb) * unit;
    if (size > (64u << 20)) return false;
    *out = (uint32_t)size;
    return true;
}

bool parse_header(const uint8_t* f, size_t len, Header* h) {
    if (len < 16 || memcmp(f, "NES\x1A", 4) != 0) return false;
    memset(h, 0, sizeof *h);
    h->nes2 = (f[7] & 0x0C) == 0x08;
    h->mapper = (f[7] & 0xF0) | (f[6] >> 4);
    h->four_screen = (f[6] >> 3) & 1;
    h->trainer = (f[6] >> 2) & 1;
    h->battery = (f[6] >> 1) & 1;
    h->vertical = f[6] & 1;
    h->data_offset = 16 + 512 * h->trainer;
    h->console_type = f[7] & 3;
    if (h->nes2) {
        h->mapper |= (uint32_t)(f[8] & 0x0F) << 8;
        h->submapper = f[8] >> 4;
        if (!nes2_size(f[4], f[9] & 0x0F, 16384, &h->prg_size)) return false;
        if (!nes2_size(f[5], f[9] >> 4, 8192, &h->chr_size)) return false;
        auto sz = [](uint8_t nib) -> uint32_t { return nib ? 64u << nib : 0; };
        h->prg_ram = sz(f[10] & 0xF);
        h->prg_nvram = sz(f[10] >> 4);
        h->chr_ram = sz(f[11] & 0xF);
        h->chr_nvram = sz(f[11] >> 4);
        h->timing = f[12] & 3;
    } else {
        h->prg_size = f[4] * 16384u;
        h->chr_size = f[5] * 8192u;
        uint32_t m = h->mapper;
        bool def = m == 1 || m == 4 || m == 5 || m == 68 || m == 69 || m == 118 || m == 155 || m == 10 ||
                   m == 21 || m == 23 || m == 24 || m == 25 || m == 26 || m == 73 || m == 85;
        if ((m == 18 || m == 19 || m == 206 || m == 210) && h->battery) def = true;
        if (m == 34 && h->chr_size > 8192) def = true;
        uint32_t ram = 0;
        if (f[8]) ram = f[8] * 8192u;
        else if (def) ram = m == 5 ? 65536 : (m == 1 || m == 155) ? 32768 : 8192;
        if (h->battery) h->prg_nvram = ram;
        else h->prg_ram = ram;
        if (m == 157) {
            h->prg_ram = 0;
            h->prg_nvram = h->battery ? 128 : 0;
        } else if (m == 153) {
            h->prg_ram = 0;
            h->prg_nvram = 8192;
        } else if (m == 159) {
            h->prg_ram = 0;
            h->prg_nvram = 128;
        } else if (m == 16) {
            h->prg_ram = 0;
            h->prg_nvram = h->battery ? 256 : 0;
        } else if (m == 80 || m == 207 || m == 82) {
            uint32_t s = m == 82 ? 5120 : 128;
            h->prg_ram = h->battery ? 0 : s;
            h->prg_nvram = h->battery ? s : 0;
        }
        if (!h->chr_size) h->chr_ram = m == 13 ? 16384 : m == 96 ? 32768 : 8192;
        if (m == 210 && !h->battery) h->prg_ram = h->prg_nvram = 0;
        if (m == 119) h->chr_ram = 8192;
        if (m == 77) {
            h->four_screen = 1;
            h->chr_ram = 8192;
        }
    }
    return h->prg_size >= 4096;
}

void put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

}  // namespace

bool gen_image_parse(const std::vector<uint8_t>& file, GenImage* out, std::string* err) {
    Header h;
    if (!parse_header(file.data(), file.size(), &h)) {
        *err = "not an iNES image (bad header or PRG smaller than 4 KB)";
        return false;
    }
    if (file.size() < h.data_offset + (uint64_t)h.prg_size) {
        *err = "image is shorter than its PRG ROM";
        return false;
    }
    out->prg.assign(file.begin() + h.data_offset, file.begin() + h.data_offset + h.prg_size);
    out->pages = h.prg_size / 4096;
    out->mapper = h.mapper;
    out->prg_digest = gen_fnv1a(out->prg.data(), out->prg.size());
    out->metadata_digest = gen_metadata_digest({h.prg_size, h.chr_size, h.prg_ram, h.prg_nvram, h.chr_ram,
                                                h.chr_nvram, h.mapper, h.submapper, h.nes2, h.four_screen,
                                                h.vertical, h.battery, h.trainer, h.timing, h.console_type});
    return true;
}

uint32_t gen_metadata_digest(GenMetadata m) {
    if (m.mapper == 71 && m.nes2) {
        m.timing = m.timing == 1 ? 1 : m.timing == 0 ? 0 : 2;
    } else {
        m.nes2 = 0;
        m.timing = 0;
    }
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
    bool bad = ferror(f);
    fclose(f);
    if (bad) {
        *err = "cannot read image " + path;
        return false;
    }
    return true;
}

bool gen_image_read(const std::string& path, GenImage* out, std::string* err) {
    std::vector<uint8_t> data;
    if (!gen_file_read(path, &data, err)) return false;
    if (!gen_image_parse(data, out, err)) {
        *err = path + ": " + *err;
        return false;
    }
    out->target_crc32 = gen_image_identity(data);
    out->sha256 = gen_image_sha256(data);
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

uint32_t gen_image_identity(const std::vector<uint8_t>& data) {
    bool headed = data.size() > 16 && (data[0] == 'N' || data[0] == 'F') &&
                  memcmp(data.data() + 1, data[0] == 'N' ? "ES\x1A" : "DS\x1A", 3) == 0;
    if (headed) return gen_crc32(data.data() + 16, data.size() - 16);
    return gen_crc32(data.data(), data.size());
}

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
        GenSeed s{-1, 0};
        bool ok = false;
        if (sscanf(line.c_str(), "4k:%x:%x%n", &x, &y, &used) == 2) {
            ok = y >= 0x8000 && y <= 0xFFFF && x < pages;
            s.page = (int)x;
            s.address = (uint16_t)y;
        } else if (sscanf(line.c_str(), "%x:%x%n", &x, &y, &used) == 2) {
            ok = y >= 0x8000 && y <= 0xFFFF && x < (pages + 1) / 2;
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
