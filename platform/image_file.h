// The chosen game image in memory: one read per file shared by every reader
// of the process (the launcher's check and digests, the title, the room
// identity, the mods' ROM identity, the run), the launcher's choice held
// until the next choice so that what was checked is what runs, and a file
// too large for any image refused from its size without reading it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <time.h>

// The largest image a loader here takes: an iNES header and trainer with
// the largest PRG and CHR ROM (64 MiB each). Disk images are far smaller.
constexpr uint64_t PLAT_IMAGE_SIZE_MAX = 16 + 512 + (128ull << 20);

struct PlatImageBytes {
    const uint8_t* bytes;  // null when the read failed
    size_t size;
    uint64_t serial;  // names this read: equal serials, equal bytes
    void* hold;       // keeps the bytes alive until plat_image_release
};

// The bytes of the regular file at path: the chosen bytes when path is the
// chosen image; else those of the last read while it is the same file
// (device, inode, size, change times, last changed 2 s or more before that
// read began), else the whole file read once. False with errno set: EFBIG
// past PLAT_IMAGE_SIZE_MAX (nothing read), EISDIR, ENODEV, ENOENT, ELOOP,
// EACCES, EIO or ENOMEM.
bool plat_image_read(const char* path, PlatImageBytes* out);
// Reads path as plat_image_read does for any other file, and makes those
// bytes the chosen image: every later plat_image_read of the same path text
// gets them, also after the file changed or went. A failed read leaves no
// image chosen.
bool plat_image_choose(const char* path, PlatImageBytes* out);
void plat_image_choice_clear();
// The serial of the chosen bytes when path is the chosen image, else 0.
uint64_t plat_image_chosen_serial(const char* path);
void plat_image_release(PlatImageBytes* image);
// True when a file whose change time is changed, read from began on, is
// known unchanged while its times stay equal: changed lies more than 2 s
// (the coarsest file time step, FAT's) before began.
bool plat_image_time_settled(const timespec& changed, const timespec& began);
// Bytes read from image files so far in this process (tests).
uint64_t plat_image_bytes_read();
