// POSIX implementation of the file-system services.
#include "platform/fs.h"
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

unsigned long plat_process_id() { return (unsigned long)getpid(); }

// The exclusive create never follows a link; by default a new file gets
// the user's usual mode (0666 less the umask), like any program's output.
static int create_new_fd(const char* path, bool* exists, unsigned mode) {
    *exists = false;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (mode_t)mode);
    if (fd < 0) *exists = errno == EEXIST;
    return fd;
}

FILE* plat_create_new(const char* path, bool* exists, unsigned mode) {
    int fd = create_new_fd(path, exists, mode);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        int e = errno;
        close(fd);
        unlink(path);
        errno = e;
    }
    return f;
}

FILE* plat_open_regular(const char* path) {
    if (!path) {
        errno = EINVAL;
        return nullptr;
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    int e = 0;
    if (fstat(fd, &st) != 0) e = errno;
    else if (!S_ISREG(st.st_mode)) e = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) e = errno;
    FILE* f = e ? nullptr : fdopen(fd, "rb");
    if (!f) {
        if (!e) e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

FILE* plat_open_regular_capped(const char* path, long long max_bytes) {
    FILE* f = plat_open_regular(path);
    struct stat st;
    if (f && fstat(fileno(f), &st) == 0 && (long long)st.st_size > max_bytes) {
        fclose(f);
        errno = EFBIG;
        return nullptr;
    }
    return f;
}

char* plat_read_regular(const char* path, size_t max_bytes, size_t* size) {
    if (size) *size = 0;
    FILE* f = plat_open_regular_capped(path, (long long)max_bytes);
    if (!f) return nullptr;
    std::string data;
    char chunk[8192];
    size_t n;
    int e = 0;
    // The file may still grow while it is read: the cap holds here too.
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        data.append(chunk, n);
        if (data.size() > max_bytes) {
            e = EFBIG;
            break;
        }
    }
    if (!e && ferror(f)) e = errno ? errno : EIO;
    fclose(f);
    char* out = e ? nullptr : (char*)malloc(data.size() + 1);
    if (!out) {
        errno = e ? e : ENOMEM;
        return nullptr;
    }
    memcpy(out, data.data(), data.size());
    out[data.size()] = 0;
    if (size) *size = data.size();
    return out;
}

const char* plat_error_text(int error) {
    if (error == ENODEV) return "not a regular file";
    if (error == EFBIG) return "the file is too long";
    return strerror(error);
}

// The process id in name when it is "<base>.tmp-<pid>-<n>", else 0.
static long temp_owner(const char* name, const std::string& base) {
    if (strncmp(name, base.c_str(), base.size()) != 0 || strncmp(name + base.size(), ".tmp-", 5) != 0) return 0;
    const char* p = name + base.size() + 5;
    if (*p < '0' || *p > '9') return 0;
    char* end = nullptr;
    long pid = strtol(p, &end, 10);
    if (*end != '-' || pid <= 0 || !(end[1] >= '0' && end[1] <= '9')) return 0;
    for (p = end + 1; *p; p++)
        if (*p < '0' || *p > '9') return 0;
    return pid;
}

void plat_remove_stale_temps(const char* path) {
    const char* slash = path ? strrchr(path, '/') : nullptr;
    std::string dir = !slash ? std::string(".") : slash == path ? std::string("/") : std::string(path, slash);
    const std::string base = !path ? std::string() : slash ? std::string(slash + 1) : std::string(path);
    if (base.empty()) return;
    int saved = errno;
    DIR* d = opendir(dir.c_str());
    if (!d) {
        errno = saved;
        return;
    }
    while (struct dirent* e = readdir(d)) {
        long pid = temp_owner(e->d_name, base);
        if (pid <= 0 || (unsigned long)pid == plat_process_id()) continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;  // running, or not ours to ask
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
    errno = saved;
}

static char* link_target(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return nullptr;
    char* real = realpath(path, nullptr);
    if (real) return real;
    // A dangling link: its own text, beside the link when relative.
    char text[PATH_MAX];
    ssize_t n = readlink(path, text, sizeof text - 1);
    if (n <= 0) return nullptr;
    text[n] = 0;
    const char* slash = strrchr(path, '/');
    size_t dir = text[0] == '/' || !slash ? 0 : (size_t)(slash - path) + 1;
    char* out = (char*)malloc(dir + (size_t)n + 1);
    if (!out) return nullptr;
    memcpy(out, path, dir);
    memcpy(out + dir, text, (size_t)n + 1);
    return out;
}

static bool regular_or_absent(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

bool plat_flush_commit(FILE* f) {
    if (fflush(f) != 0) return false;
    return fsync(fileno(f)) == 0;
}

// Commits the folder holding path, so a rename in it reaches the disk.
static void sync_parent(const char* path) {
    const char* slash = strrchr(path, '/');
    char dir[4096];
    if (!slash) {
        strcpy(dir, ".");
    } else if (slash == path) {
        strcpy(dir, "/");
    } else {
        size_t n = (size_t)(slash - path);
        if (n >= sizeof dir) return;
        memcpy(dir, path, n);
        dir[n] = 0;
    }
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool plat_replace(const char* from, const char* to) {
    if (rename(from, to) != 0) return false;
    // The target already holds the new bytes; a folder that cannot be
    // synced (some file systems refuse) does not undo that.
    sync_parent(to);
    return true;
}

bool plat_remove(const char* path) { return unlink(path) == 0; }

bool plat_make_dir(const char* path) {
    if (mkdir(path, 0777) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int plat_folder_writable(const char* path) {
    const char* slash = strrchr(path, '/');
    std::string dir = !slash ? std::string(".") : slash == path ? std::string("/") : std::string(path, slash);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return access(dir.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

static std::string exe_override;

void plat_exe_path_override(const char* path) { exe_override = path ? path : ""; }

bool plat_exe_path(char* out, size_t capacity) {
    if (capacity == 0) return false;
    if (!exe_override.empty()) {
        if (exe_override.size() >= capacity) return false;
        memcpy(out, exe_override.c_str(), exe_override.size() + 1);
        return true;
    }
    ssize_t n = readlink("/proc/self/exe", out, capacity);
    if (n <= 0 || (size_t)n >= capacity) return false;
    out[n] = 0;
    return true;
}

// "<path>.tmp-<pid>-<n>" created exclusively; its descriptor, or -1 with
// errno set. *tmp gets the name (malloc'd).
static int create_temp_fd(const char* path, char** tmp) {
    *tmp = nullptr;
    size_t cap = strlen(path) + 64;
    char* name = (char*)malloc(cap);
    if (!name) {
        errno = ENOMEM;
        return -1;
    }
    int fd = -1;
    plat_remove_stale_temps(path);
    for (unsigned counter = 0; counter < 100 && fd < 0; counter++) {
        snprintf(name, cap, "%s.tmp-%lu-%u", path, plat_process_id(), counter);
        bool exists = false;
        fd = create_new_fd(name, &exists, 0666);
        if (fd < 0 && !exists) break;
    }
    if (fd < 0) {
        int e = errno;
        free(name);
        errno = e;
        return -1;
    }
    *tmp = name;
    return fd;
}

FILE* plat_create_temp(const char* path, char** tmp) {
    int fd = create_temp_fd(path, tmp);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        int e = errno;
        close(fd);
        unlink(*tmp);
        free(*tmp);
        *tmp = nullptr;
        errno = e;
    }
    return f;
}

// The descriptor under a writer's stream, and the reason of the first write
// that failed: stdio keeps only an error flag, and errno may change before
// the writer is closed.
struct PlatWriteSink {
    int fd;
    int error;
};

// stdio takes the count written, 0 when none, never -1: a negative count
// makes it copy from before and past the caller's buffer on a large write.
// A short count marks the stream failed; errno keeps the reason.
static ssize_t sink_write(void* cookie, const char* bytes, size_t length) {
    PlatWriteSink* s = (PlatWriteSink*)cookie;
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(s->fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!s->error) s->error = n < 0 ? errno : EIO;
            errno = s->error;
            return (ssize_t)done;
        }
        done += (size_t)n;
    }
    return (ssize_t)length;
}

// Writers may go back to patch a header (the WAV sizes).
static int sink_seek(void* cookie, off64_t* offset, int whence) {
    off64_t at = lseek64(((PlatWriteSink*)cookie)->fd, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

static int sink_close(void* cookie) {
    PlatWriteSink* s = (PlatWriteSink*)cookie;
    int rc = close(s->fd);
    s->fd = -1;
    return rc;
}

// A stream over fd that records its first failed write; owns fd.
static bool sink_open(int fd, PlatReplace* r) {
    r->sink = (PlatWriteSink*)calloc(1, sizeof(PlatWriteSink));
    if (r->sink) {
        r->sink->fd = fd;
        cookie_io_functions_t io = {nullptr, sink_write, sink_seek, sink_close};
        r->f = fopencookie(r->sink, "wb", io);
    }
    if (!r->f) {
        int e = r->sink ? errno : ENOMEM;
        close(fd);
        free(r->sink);
        r->sink = nullptr;
        errno = e;
    }
    return r->f != nullptr;
}

static void replace_clear(PlatReplace* r) {
    r->f = nullptr;
    r->tmp = r->target = nullptr;
    r->sink = nullptr;
}

bool plat_replace_open(const char* path, PlatReplace* r) {
    replace_clear(r);
    if (!path || !*path) {
        errno = EINVAL;
        return false;
    }
    // Through a symbolic link: replace its target, keep the link.
    char* target = link_target(path);
    r->target = target ? target : strdup(path);
    if (!r->target || !regular_or_absent(r->target)) {  // a device, FIFO or folder is never replaced
        struct stat st;
        errno = !r->target ? ENOMEM : stat(r->target, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        free(r->target);
        r->target = nullptr;
        return false;
    }
    int fd = create_temp_fd(r->target, &r->tmp);
    struct stat st;
    if (fd >= 0 && stat(r->target, &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
    if (fd < 0 || !sink_open(fd, r)) {
        int e = errno;
        if (fd >= 0) unlink(r->tmp);
        free(r->tmp);
        free(r->target);
        replace_clear(r);
        errno = e;
        return false;
    }
    return true;
}

bool plat_stream_open(const char* path, PlatReplace* r) {
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISCHR(st.st_mode)) return plat_replace_open(path, r);
    replace_clear(r);
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    return fd >= 0 && sink_open(fd, r);
}

bool plat_replace_close(PlatReplace* r, bool keep) {
    if (!r->f) return false;
    // The first failure's reason wins: a failed write's (ENOSPC on a full
    // disk) over the flush, commit, close or rename after it.
    int e = 0;
    bool ok = keep;
    if (ok && (fflush(r->f) != 0 || ferror(r->f))) {
        ok = false;
        e = errno;
    }
    if (ok && r->tmp && fsync(r->sink->fd) != 0) {
        ok = false;
        e = errno;
    }
    if (fclose(r->f) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (r->sink->error) e = r->sink->error;
    if (ok && r->tmp && !(ok = plat_replace(r->tmp, r->target))) e = errno;
    if (!ok && r->tmp) plat_remove(r->tmp);
    free(r->sink);
    free(r->tmp);
    free(r->target);
    replace_clear(r);
    errno = ok ? 0 : e ? e : EIO;
    return ok;
}

bool plat_write_file_atomic(const char* path, const void* bytes, size_t length) {
    if (!bytes && length) {
        errno = EINVAL;
        return false;
    }
    PlatReplace r;
    if (!plat_replace_open(path, &r)) return false;
    bool ok = length == 0 || fwrite(bytes, 1, length, r.f) == length;
    return plat_replace_close(&r, ok);
}
