/*
 * Builds ZIP archives in memory for tests and supplies the data to put in them: repeatable mixed
 * bytes, raw DEFLATE streams and hand-written bit streams. zip_build walks its items once, writing
 * each local header and payload to the output while collecting the central records in a second
 * buffer, which goes in after the last payload, followed by the end record. BitWriter holds a
 * partial byte between calls, so finish has to come last to flush it. The file helpers read and
 * write whole files.
 */
#include "support/mods/zip_builder.h"
#include <zlib.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

static void put16(Bytes& b, uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
// Low half first, so 0x04034b50 comes out as the bytes 50 4b 03 04.
static void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes raw_deflate(const Bytes& data, int level, int strategy) {
    z_stream z{};
    // Negative window bits select a bare DEFLATE stream with a 32 KB window and no zlib header or
    // checksum, the form a ZIP entry of method 8 holds.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    // The buffer covers the worst case, so one deflate call with Z_FINISH can complete the stream.
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The same size and seed give the same bytes. Each round appends one block of a drawn kind, and
// the last one may overshoot size until the final resize cuts it.
Bytes mixed_data(size_t size, uint32_t seed) {
    Bytes out;
    out.reserve(size);
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&] { return x = x * 1664525u + 1013904223u; };
    static const char* words[] = {"sprite ", "palette ", "nametable ", "boltrunner ", "level\n", "0x3f00 "};
    while (out.size() < size) {
        // Draws use the high bits because the low bits of such a generator repeat after short
        // periods.
        switch ((next() >> 28) % 4) {
        case 0:  // text
            for (int i = 0; i < 40; i++) {
                const char* w = words[(next() >> 24) % 6];
                out.insert(out.end(), w, w + strlen(w));
            }
            break;
        case 1: {  // a run
            uint8_t v = next() >> 24;
            // The run is 64 to 319 bytes long.
            out.insert(out.end(), 64 + (next() >> 24), v);
            break;
        }
        case 2:  // noise
            for (int i = 0; i < 256; i++) out.push_back(next() >> 24);
            break;
        default:  // a copy of earlier bytes
            // With 1024 bytes or fewer this round adds nothing and the loop draws again. Above
            // that, from is at most size - 513, so the 300 bytes end inside the buffer.
            if (out.size() > 1024) {
                size_t from = (next() >> 8) % (out.size() - 512);
                // Copied out first, because a vector must not insert a range of itself.
                Bytes part(out.begin() + from, out.begin() + from + 300);
                out.insert(out.end(), part.begin(), part.end());
            }
            break;
        }
    }
    out.resize(size);
    return out;
}

Bytes zip_build(const std::vector<ZipItem>& items, const std::string& comment) {
    Bytes out, central;
    for (const ZipItem& it : items) {
        // An explicit payload wins over the method. Otherwise only method 8 compresses, and any
        // other number stores the data as it is.
        Bytes payload = it.payload ? *it.payload : (it.method == 8 ? raw_deflate(it.data) : it.data);
        // The default CRC and uncompressed size come from data, the compressed size from the
        // payload. With 10 bytes of data and a 3-byte payload override, the headers say 3
        // compressed and 10 uncompressed.
        uint32_t crc = it.crc32 ? *it.crc32 : (uint32_t)crc32(0, it.data.data(), (uInt)it.data.size());
        uint32_t csize = it.compressed_size ? *it.compressed_size : (uint32_t)payload.size();
        uint32_t usize = it.uncompressed_size ? *it.uncompressed_size : (uint32_t)it.data.size();
        // Taken before the local header is written, since the central record must point at that
        // header.
        uint32_t offset = (uint32_t)out.size();
        // Fields the local and the central header share, from the flags on.
        auto common = [&](Bytes& b, uint16_t extra) {
            put16(b, it.flags);
            put16(b, it.method);
            put32(b, 0);
            put32(b, crc);
            put32(b, csize);
            put32(b, usize);
            put16(b, (uint32_t)it.name.size());
            put16(b, extra);
        };
        put32(out, 0x04034b50);
        put16(out, 20);
        common(out, it.local_extra);
        out.insert(out.end(), it.name.begin(), it.name.end());
        // Local and central extra lengths are independent, so a reader finds the payload only by
        // using the lengths in the local header.
        out.insert(out.end(), it.local_extra, 0xEE);
        out.insert(out.end(), payload.begin(), payload.end());

        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        common(central, it.central_extra);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central.insert(central.end(), it.name.begin(), it.name.end());
        central.insert(central.end(), it.central_extra, 0xDD);
    }
    // Read before the central records are appended, so it is where they begin.
    uint32_t dir_offset = (uint32_t)out.size();
    out.insert(out.end(), central.begin(), central.end());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, (uint32_t)items.size());
    put16(out, (uint32_t)items.size());
    put32(out, (uint32_t)central.size());
    put32(out, dir_offset);
    put16(out, (uint32_t)std::min<size_t>(comment.size(), 65535));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

// Fills acc from bit 0 up and emits it at eight bits; leftovers wait for the next call. On an
// empty writer, bits(5, 3) leaves acc at 5 and count at 3. n must not exceed 32.
void BitWriter::bits(uint32_t value, int n) {
    for (int i = 0; i < n; i++) {
        acc |= ((value >> i) & 1) << count;
        if (++count == 8) {
            out.push_back((uint8_t)acc);
            acc = 0;
            count = 0;
        }
    }
}

// Sends the top bit first: code(6, 3), binary 110, on an empty writer leaves acc at 3.
void BitWriter::code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; i--) bits((code >> i) & 1, 1);
}

// Pads the last byte with zero bits. The result is a copy and out is kept, so later writes
// continue from a byte boundary.
Bytes BitWriter::finish() {
    if (count) out.push_back((uint8_t)acc);
    acc = 0;
    count = 0;
    return out;
}

bool write_bytes(const fs::path& path, const Bytes& data) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)data.data(), (std::streamsize)data.size());
    return (bool)f;
}

// A file that cannot be opened gives an empty result, just like an empty file.
Bytes read_bytes(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_text(const fs::path& path, const std::string& text) { write_bytes(path, bytes_of(text)); }

std::string read_text(const fs::path& path) {
    Bytes b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

std::vector<std::pair<std::string, Bytes>> tree_files(const fs::path& root) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.emplace_back(fs::relative(e.path(), root).generic_string(), read_bytes(e.path()));
    // Directory iteration has no fixed order, so sorting by path makes two trees comparable.
    std::sort(files.begin(), files.end());
    return files;
}
