// Disk images: classification (headered, headerless, raw QD) and the side
// stream that passes under the drive head, with the block CRCs.
#include "machine/disk/fds.h"
#include <cstring>

// Identifies a disk image and turns each side into the byte stream the drive reads. fds_disk_probe
// fills an FdsImageInfo with the kind, side size and side count, which fds_side_build then relies
// on to walk the blocks. Reads of side data go through fds_side_byte, which yields 0 outside its
// bounds. The build adds gaps and start marks, and adds checksums unless the image already carries
// them.
static const uint8_t side_magic[15] = {0x01, '*', 'N', 'I', 'N', 'T', 'E', 'N', 'D', 'O', '-', 'H', 'V', 'C', '*'};

// Takes bits lowest first. From 0, the byte 0x80 shifts down to 1 in seven rounds, and the eighth
// gives 0x8408.
static inline uint16_t crc_step(uint16_t crc, uint8_t byte) {
    crc ^= byte;
    for (int i = 0; i < 8; i++) crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0x8408) : (uint16_t)(crc >> 1);
    return crc;
}

uint16_t fds_crc16(uint16_t start, const uint8_t* bytes, size_t length) {
    uint16_t crc = start;
    for (size_t i = 0; i < length; i++) crc = crc_step(crc, bytes[i]);
    return crc;
}

bool fds_disk_probe(const uint8_t* image, size_t size, bool raw, FdsImageInfo* out) {
    memset(out, 0, sizeof *out);
    out->image = image;
    out->size = size;
    // Stays at 2 on every failing return; 0 is set only once at least one side is known.
    out->status = 2;
    if (!image || !size) return false;
    if (size >= 16 && !raw && !memcmp(image, "FDS\x1A", 4)) {
        out->kind = FDS_KIND_HEADERED;
        out->side_size = FDS_SIDE_SIZE;
        out->data_offset = 16;
        // The header states the count here, whatever the file size; fit below reports a mismatch.
        out->side_count = image[4];
    } else {
        if (!raw && (size < sizeof side_magic || memcmp(image, side_magic, sizeof side_magic))) return false;
        bool qd = raw;
        // A QD image stores a checksum after the 56-byte first block, so block code 2 sits at 58
        // and bytes 56 and 57 must match the CRC over the 0x80 mark plus the block.
        if (!qd && size > 58 && image[58] == 2) {
            uint8_t first[57];
            first[0] = 0x80;
            memcpy(first + 1, image, 56);
            qd = (uint16_t)(image[56] | image[57] << 8) == fds_crc16(0, first, sizeof first);
        }
        out->kind = qd ? FDS_KIND_QD : FDS_KIND_HEADERLESS;
        out->side_size = qd ? FDS_QD_SIDE_SIZE : FDS_SIDE_SIZE;
        // Rounds down, so a file shorter than one side has no sides and is refused below.
        out->side_count = (uint32_t)(size / out->side_size);
    }
    uint64_t need = (uint64_t)out->side_count * out->side_size + out->data_offset;
    // 0 is an exact fit, 1 an image that is too short, 2 one with bytes left over.
    out->fit = size < need ? 1 : size > need ? 2 : 0;
    if (!out->side_count) return false;
    out->status = 0;
    return true;
}

// Every read of a side goes through here: bounded by the side, or by the image.
uint8_t fds_side_byte(const FdsImageInfo* info, uint32_t side, int64_t j, bool bounded) {
    // Unbounded reads may run on into the next side and stop only at the end of the image.
    if (j < 0 || (bounded && j >= (int64_t)info->side_size)) return 0;
    uint64_t at = (uint64_t)info->data_offset + (uint64_t)side * info->side_size + (uint64_t)j;
    return at < info->size ? info->image[at] : 0;
}

namespace {
struct StreamOut {
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t length;
    void put(uint8_t b) {
        if (buffer && length < capacity) buffer[length] = b;
        // Counts even when nothing is stored, so a build with a null buffer measures the stream,
        // and the returned length can exceed the capacity.
        length++;
    }
    void zeros(uint32_t n) {
        for (uint32_t i = 0; i < n; i++) put(0);
    }
};
}  // namespace

uint32_t fds_side_build(const FdsImageInfo* info, uint32_t side, bool bounded, bool mesen_crc, uint8_t* buffer,
                        uint32_t capacity) {
    const bool qd = info->kind == FDS_KIND_QD;
    const int64_t side_size = info->side_size;
    const uint64_t side_base = (uint64_t)info->data_offset + (uint64_t)side * info->side_size;
    StreamOut s{buffer, buffer ? capacity : 0, 0};
    auto B = [&](int64_t j) { return fds_side_byte(info, side, j, bounded); };
    s.zeros(3537);
    int64_t j = 0;
    while (j < side_size) {
        uint8_t code = B(j);
        int64_t length;
        switch (code) {
        case 1: length = 56; break;
        case 2: length = 2; break;
        case 3: length = 16; break;
        case 4: {
            // The file size is in the last bytes of the preceding 16-byte header block, three back
            // from here, or five when a stored checksum lies between. A size of 0x0100 gives 257
            // bytes with the block code.
            int64_t at = qd ? j - 5 : j - 3;
            length = 1 + (B(at) | B(at + 1) << 8);
            break;
        }
        default:
            length = -1;
        }
        if (length < 0) {
            // An unknown code ends the block walk; a bounded build still passes the rest of the
            // side through behind one mark.
            if (bounded) {
                s.put(0x80);
                for (int64_t k = j; k < side_size; k++) s.put(B(k));
            }
            break;
        }
        // The stored checksum is copied as part of the block, which is why none is appended below.
        if (qd) length += 2;
        if (bounded ? j + length >= side_size : side_base + (uint64_t)(j + length - 1) >= info->size) break;
        s.put(0x80);
        // The start mark is part of the checksum.
        uint16_t crc = crc_step(0, 0x80);
        for (int64_t k = 0; k < length; k++) {
            uint8_t b = B(j + k);
            s.put(b);
            crc = crc_step(crc, b);
        }
        if (!qd) {
            s.put(mesen_crc ? 0x4D : (uint8_t)crc);
            s.put(mesen_crc ? 0x62 : (uint8_t)(crc >> 8));
        }
        s.zeros(122);
        j += length;
    }
    if (s.length < (uint32_t)side_size) s.zeros((uint32_t)side_size - s.length);
    return s.length;
}
