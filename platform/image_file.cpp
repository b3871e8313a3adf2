// One shared read of the chosen image (see the header).
#include "platform/image_file.h"
#include "platform/fs.h"
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Held = std::shared_ptr<const Bytes>;

// What makes a later open the same file as the one read.
struct FileStamp {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    timespec changed{};
};

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool same_file(const FileStamp& a, const FileStamp& b) {
    return a.path == b.path && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           same_time(a.modified, b.modified) && same_time(a.changed, b.changed);
}

// File times move in steps: whole seconds on FAT, ext3 with small inodes
// or sshfs (FAT's modification time in 2 s). A same-size rewrite within the
// step after a read leaves every field equal, so only a file whose change
// time lies a whole step before the read began is known unchanged by them.
constexpr long kTimeStepSeconds = 2;

timespec clock_now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

struct LastRead {
    std::mutex lock;
    FileStamp stamp;
    Held bytes;
    uint64_t serial = 0;
    bool settled = false;  // the file was last changed a time step before the read began
    // The launcher's choice: the bytes of that read answer every later read
    // of the same path, whatever happens to the file.
    std::string chosen_path;
    Held chosen;
    uint64_t chosen_serial = 0;
};

LastRead& last_read() {
    static LastRead* last = new LastRead();  // outlives every reader at exit
    return *last;
}

std::atomic<uint64_t> bytes_read{0};

bool fail(int error) {
    errno = error;
    return false;
}

// The whole file, which must keep the size fstat gave.
bool read_whole(FILE* f, size_t size, Bytes* out) {
    out->resize(size);
    size_t at = 0;
    while (at < size) {
        size_t n = fread(out->data() + at, 1, size - at, f);
        bytes_read += n;
        if (n == 0) break;
        at += n;
    }
    return at == size && fgetc(f) == EOF && !ferror(f);
}

void hand_out(const Held& bytes, uint64_t serial, PlatImageBytes* out) {
    static const uint8_t kEmpty[1] = {0};
    out->bytes = bytes->empty() ? kEmpty : bytes->data();
    out->size = bytes->size();
    out->serial = serial;
    out->hold = new Held(bytes);
}

// The file's bytes: the last read while the file stays the same, else a
// new read. The lock is held.
bool read_file(LastRead& last, const char* path, PlatImageBytes* out) {
    *out = PlatImageBytes{};
    FILE* f = path && *path ? plat_open_regular(path) : nullptr;
    if (!f) return fail(path && *path ? errno : ENOENT);
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        int e = errno;
        fclose(f);
        return fail(e);
    }
    if ((uint64_t)st.st_size > PLAT_IMAGE_SIZE_MAX) {
        fclose(f);
        return fail(EFBIG);
    }
    FileStamp stamp{path, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    if (!last.bytes || !last.settled || !same_file(last.stamp, stamp)) {
        const timespec began = clock_now();
        auto bytes = std::make_shared<Bytes>();
        bool ok = read_whole(f, (size_t)st.st_size, bytes.get());
        if (!ok) {
            fclose(f);
            return fail(EIO);
        }
        last.stamp = stamp;
        last.bytes = std::move(bytes);
        last.serial++;
        last.settled = plat_image_time_settled(stamp.changed, began);
    }
    fclose(f);
    hand_out(last.bytes, last.serial, out);
    return true;
}

}  // namespace

bool plat_image_time_settled(const timespec& changed, const timespec& began) {
    const long long c = (long long)changed.tv_sec * 1000000000ll + changed.tv_nsec;
    const long long b = (long long)began.tv_sec * 1000000000ll + began.tv_nsec;
    return c < b - kTimeStepSeconds * 1000000000ll;
}

bool plat_image_read(const char* path, PlatImageBytes* out) {
    LastRead& last = last_read();
    std::lock_guard<std::mutex> guard(last.lock);
    if (last.chosen && path && last.chosen_path == path) {
        hand_out(last.chosen, last.chosen_serial, out);
        return true;
    }
    return read_file(last, path, out);
}

bool plat_image_choose(const char* path, PlatImageBytes* out) {
    LastRead& last = last_read();
    std::lock_guard<std::mutex> guard(last.lock);
    last.chosen.reset();
    last.chosen_path.clear();
    if (!read_file(last, path, out)) return false;
    last.chosen_path = path;
    last.chosen = last.bytes;
    last.chosen_serial = last.serial;
    return true;
}

void plat_image_choice_clear() {
    LastRead& last = last_read();
    std::lock_guard<std::mutex> guard(last.lock);
    last.chosen.reset();
    last.chosen_path.clear();
}

uint64_t plat_image_chosen_serial(const char* path) {
    LastRead& last = last_read();
    std::lock_guard<std::mutex> guard(last.lock);
    return last.chosen && path && last.chosen_path == path ? last.chosen_serial : 0;
}

void plat_image_release(PlatImageBytes* image) {
    delete static_cast<Held*>(image->hold);
    *image = PlatImageBytes{};
}

uint64_t plat_image_bytes_read() { return bytes_read.load(); }
