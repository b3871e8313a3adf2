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

bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// File times move in clock ticks: a write in the tick the read began may
// keep the times it found. Only a file last changed before that tick is
// known unchanged by its times.
timespec tick_now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return t;
}

struct LastRead {
    std::mutex lock;
    FileStamp stamp;
    Held bytes;
    uint64_t serial = 0;
    bool settled = false;  // the file was last changed before the read began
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

}  // namespace

bool plat_image_read(const char* path, PlatImageBytes* out) {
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
    LastRead& last = last_read();
    std::lock_guard<std::mutex> guard(last.lock);
    if (!last.bytes || !last.settled || !same_file(last.stamp, stamp)) {
        const timespec began = tick_now();
        auto bytes = std::make_shared<Bytes>();
        bool ok = read_whole(f, (size_t)st.st_size, bytes.get());
        if (!ok) {
            fclose(f);
            return fail(EIO);
        }
        last.stamp = stamp;
        last.bytes = std::move(bytes);
        last.serial++;
        last.settled = earlier(stamp.modified, began) && earlier(stamp.changed, began);
    }
    fclose(f);
    static const uint8_t kEmpty[1] = {0};
    out->bytes = last.bytes->empty() ? kEmpty : last.bytes->data();
    out->size = last.bytes->size();
    out->serial = last.serial;
    out->hold = new Held(last.bytes);
    return true;
}

void plat_image_release(PlatImageBytes* image) {
    delete static_cast<Held*>(image->hold);
    *image = PlatImageBytes{};
}

uint64_t plat_image_bytes_read() { return bytes_read.load(); }
