// The chosen game image in memory: one read per file shared by every reader
// of the process (the launcher's check and digests, the title, the room
// identity, the mods' ROM identity, the run), and a file too large for any
// image refused from its size without reading it.
#pragma once
#include <cstddef>
#include <cstdint>

// The largest image a loader here takes: an iNES header and trainer with
// the largest PRG and CHR ROM (64 MiB each). Disk images are far smaller.
constexpr uint64_t PLAT_IMAGE_SIZE_MAX = 16 + 512 + (128ull << 20);

struct PlatImageBytes {
    const uint8_t* bytes;  // null when the read failed
    size_t size;
    uint64_t serial;  // names this read: equal serials, equal bytes
    void* hold;       // keeps the bytes alive until plat_image_release
};

// The bytes of the regular file at path: those of the last read while it is
// the same file (device, inode, size, change times, last changed before
// that read began), else the whole file read once. False with errno set: EFBIG past PLAT_IMAGE_SIZE_MAX (nothing
// read), EISDIR, ENODEV, ENOENT, EIO or ENOMEM.
bool plat_image_read(const char* path, PlatImageBytes* out);
void plat_image_release(PlatImageBytes* image);
// Bytes read from image files so far in this process (tests).
uint64_t plat_image_bytes_read();
