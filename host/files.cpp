// Battery saves and the default save path.
#include "host/files.h"
#include "machine/cart.h"
#include "platform/fs.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Moves a save region between a file and the machine, and builds the default path for such a file.
// Both directions go through a heap buffer of exactly the region's size, so a file of another
// length never reaches the machine and a failed read of the machine never reaches the disk. A
// missing file counts as a successful load.
bool cyc_battery_load(const char* path, int region) {
    if (!path || !*path) return true;
    size_t size = mach_save_data_size(region);
    if (size == 0) {
        fprintf(stderr, "save region %u has no nonvolatile storage\n", (unsigned)region);
        return false;
    }
    FILE* f = plat_open_regular(path);
    if (!f) {
        if (errno == ENOENT) return true;
        fprintf(stderr, "cannot read save %s: %s\n", path, plat_error_text(errno));
        return false;
    }
    uint8_t* buf = (uint8_t*)malloc(size);
    // The extra fgetc must meet the end, which rejects a longer file; ferror tells that end from a
    // read error, as both return EOF.
    bool ok = buf && fread(buf, 1, size, f) == size && fgetc(f) == EOF && !ferror(f);
    fclose(f);
    ok = ok && mach_save_data_write(region, buf, size);
    free(buf);
    if (!ok) fprintf(stderr, "invalid save %s: expected exactly %zu bytes\n", path, size);
    return ok;
}

bool cyc_battery_save(const char* path, int region) {
    if (!path || !*path) return true;
    size_t size = mach_save_data_size(region);
    if (size == 0) return false;
    uint8_t* buf = (uint8_t*)malloc(size);
    // Gives the message below a cause if a step fails without setting errno.
    errno = buf ? EIO : ENOMEM;
    bool ok = buf && mach_save_data_read(region, buf, size) && plat_write_file_atomic(path, buf, size);
    // Kept before free and fprintf, which may change errno.
    const int error = errno;
    free(buf);
    if (!ok) fprintf(stderr, "cannot write save %s: %s; previous file retained\n", path, plat_error_text(error));
    return ok;
}

static const char* last_separator(const char* path) {
    const char* a = strrchr(path, '/');
    const char* b = strrchr(path, '\\');
    return a > b ? a : b;
}

bool cyc_save_path(const char* image_path, const char* extension, char* out, size_t capacity) {
    if (!image_path || !extension || !out || capacity == 0) return false;
    char exe[900];
    char folder[900] = ".";
    if (plat_exe_path(exe, sizeof exe)) {
        const char* sep = last_separator(exe);
        if (sep) {
            size_t n = (size_t)(sep - exe);
            memcpy(folder, exe, n);
            // For a program directly in "/", n is 0 and the result starts with "/saves".
            folder[n] = 0;
        }
    }
    const char* sep = last_separator(image_path);
    const char* name = sep ? sep + 1 : image_path;
    const char* dot = strrchr(name, '.');
    // Only the last extension goes: "a.b.nes" has its last dot at 3, so "a.b" remains.
    int name_len = dot ? (int)(dot - name) : (int)strlen(name);

    char saves[1024];
    int n = snprintf(saves, sizeof saves, "%s/saves", folder);
    if (n < 0 || (size_t)n >= sizeof saves) return false;
    if (!plat_make_dir(saves)) return false;
    // The folder already exists by now, even if the path turns out too long for out.
    n = snprintf(out, capacity, "%s/%.*s.%s", saves, name_len, name, extension);
    return n >= 0 && (size_t)n < capacity;
}
