// Image reading for a run: the file in memory, its kind and its digests.
#include "host/image.h"
#include "platform/fs.h"
#include "platform/image_file.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// Loads a file into memory, sorts it into cartridge, disk or neither, and computes digests that
// identify it. Reading fills a CycImage that owns its bytes until release; classifying then works
// on those bytes and supplies a header record for both kinds. The reason for a failed read is kept
// in the two statics here, which the next read resets. The metadata digest covers header fields
// only, not the contents.
static char read_error[160];
static int read_errno;

const char* cyc_image_read_error() { return read_error; }
int cyc_image_read_errno() { return read_errno; }

// Why a file could not be opened as an image, in the user's words: what the
// path names when that is no file.
static const char* open_reason(const char* path, int e) {
    struct stat st;
    // lstat looks at the link itself, so a link that exists while its target does not gets its own
    // message.
    if (e == ENOENT)
        return path && lstat(path, &st) == 0 && S_ISLNK(st.st_mode) ? "is a link to a file that does not exist"
                                                                    : "does not exist";
    if (e == EISDIR) return "is a folder";
    if (e == ELOOP) return "is a link loop (too many levels of symbolic links)";
    if (e == EFBIG) return "the file is larger than any cartridge or disk image";
    if (e == EIO) return "the file could not be read whole";
    if (e == ENODEV && path && stat(path, &st) == 0) {
        if (S_ISFIFO(st.st_mode)) return "is a FIFO (named pipe), not a file";
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a file";
        if (S_ISSOCK(st.st_mode)) return "is a socket, not a file";
    }
    return plat_error_text(e);
}

bool cyc_image_read(const char* path, CycImage* out) {
    // Releasing first means out must be zeroed or hold an earlier image. After a failure it is
    // left empty.
    cyc_image_release(out);
    read_error[0] = 0;
    read_errno = 0;
    PlatImageBytes bytes;
    if (!plat_image_read(path, &bytes)) {
        read_errno = errno ? errno : EIO;
        snprintf(read_error, sizeof read_error, "%s", open_reason(path, read_errno));
        return false;
    }
    if (bytes.size == 0) {
        plat_image_release(&bytes);
        // read_errno stays 0 here, since no system call failed.
        snprintf(read_error, sizeof read_error, "the file is empty");
        return false;
    }
    out->bytes = bytes.bytes;
    out->size = bytes.size;
    // hold owns the memory that out->bytes points to and is what the release call needs.
    out->hold = bytes;
    return true;
}

void cyc_image_release(CycImage* image) {
    // Must come before the memset, which wipes the handle.
    plat_image_release(&image->hold);
    memset(image, 0, sizeof *image);
}

bool cyc_path_is_qd(const char* path) {
    const char* dot = strrchr(path, '.');
    return dot && (strcmp(dot, ".qd") == 0 || strcmp(dot, ".QD") == 0);
}

// Bitwise CRC-16, low bit first. The starting value is a parameter, so a sum can continue over
// separate pieces.
static uint16_t crc16_8408(uint16_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++) crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0x8408) : (uint16_t)(crc >> 1);
    }
    return crc;
}

uint32_t cyc_disk_image_sides(const uint8_t* b, size_t size, bool qd) {
    // With this header the side count is byte 4 as it stands, not derived from the file size.
    if (size >= 16 && memcmp(b, "FDS\x1A", 4) == 0 && !qd) return b[4];
    size_t side_size = 0;
    if (size >= 15 && memcmp(b, "\x01*NINTENDO-HVC*", 15) == 0) {
        side_size = 65500;
        if (qd) {
            side_size = 65536;
        } else if (size > 58 && b[58] == 2) {
            uint8_t lead = 0x80;
            // Some raw images keep the CRC after the 56-byte first block, which moves the next
            // block's code 2 to offset 58. Both signs must agree before sides count as 65536
            // bytes: the sum over 0x80 and the block has to equal bytes 56 and 57, low byte first.
            uint16_t crc = crc16_8408(crc16_8408(0, &lead, 1), b, 56);
            if ((uint16_t)(b[56] | b[57] << 8) == crc) side_size = 65536;
        }
    } else if (qd && size > 0) {
        side_size = 65536;
    }
    // Division drops a partial side: 131000 / 65500 gives 2, and a file shorter than one side
    // gives 0, which is no disk.
    return side_size ? (uint32_t)(size / side_size) : 0;
}

// Disk images carry no cartridge header, so fixed values stand in; mapper 20 is the iNES number
// set aside for the FDS.
void cyc_disk_header_record(CartHeader* h) {
    memset(h, 0, sizeof *h);
    h->prg_size = 8192;
    h->prg_ram = 32768;
    h->chr_ram = 8192;
    h->mapper = 20;
    h->vertical = 1;
}

void cyc_image_classify(const char* path, CycImage* image) {
    image->kind = CYC_IMAGE_NONE;
    image->qd = cyc_path_is_qd(path);
    if (!image->bytes) return;
    CartHeader h;
    // The cartridge test comes first, so a file that passes it is never tried as a disk.
    if (cart_load_image_header(image->bytes, image->size, &h)) {
        image->kind = CYC_IMAGE_CART;
        image->header = h;
        return;
    }
    uint32_t sides = cyc_disk_image_sides(image->bytes, image->size, image->qd);
    if (sides > 0) {
        image->kind = CYC_IMAGE_DISK;
        image->sides = sides;
        cyc_disk_header_record(&image->header);
    }
}

uint32_t cyc_fnv1a32(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

// nes2 and timing are parameters so that a caller can try values other than the header's. The
// field order and low-byte-first layout are part of the digest; changing either breaks every
// stored value.
uint32_t cyc_metadata_digest(const CartHeader* h, uint8_t nes2, uint8_t timing) {
    const uint32_t fields[15] = {h->prg_size, h->chr_size, h->prg_ram,     h->prg_nvram, h->chr_ram,
                                 h->chr_nvram, h->mapper, h->submapper,    nes2,         h->four_screen,
                                 h->vertical,  h->battery, h->trainer,     timing,       h->console_type};
    uint8_t bytes[60];
    for (int i = 0; i < 15; i++)
        for (int k = 0; k < 4; k++) bytes[i * 4 + k] = (uint8_t)(fields[i] >> (8 * k));
    return cyc_fnv1a32(bytes, sizeof bytes);
}

bool cyc_metadata_matches(const CartHeader* h, int region, uint32_t expected) {
    bool pal = region == 1;
    if (h->nes2) {
        // Timing 2 fits both regions; otherwise PAL needs 1 and NTSC needs 0.
        bool timing_ok = pal ? (h->timing == 1 || h->timing == 2) : (h->timing == 0 || h->timing == 2);
        if (!timing_ok) return false;
    }
    // Pairs of nes2 flag and timing. Trying all three lets a digest match whichever header format
    // it was made from.
    static const uint8_t ntsc[3][2] = {{0, 0}, {1, 0}, {1, 2}};
    static const uint8_t palc[3][2] = {{0, 0}, {1, 1}, {1, 2}};
    const uint8_t(*cand)[2] = pal ? palc : ntsc;
    for (int i = 0; i < 3; i++) {
        // Mapper 71 must match in its own header format: with nes2 at 0 only the first pair is
        // tried.
        if (h->mapper == 71 && cand[i][0] != h->nes2) continue;
        if (cyc_metadata_digest(h, cand[i][0], cand[i][1]) == expected) return true;
    }
    return false;
}
