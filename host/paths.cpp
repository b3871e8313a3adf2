#include "host/paths.h"
#include <climits>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

bool cyc_path_resolve(const char* path, char* out, size_t capacity) {
    if (!path || !*path || capacity < 2) return false;
    char joined[2 * PATH_MAX];
    if (path[0] == '/') {
        if (strlen(path) >= sizeof joined) return false;
        strcpy(joined, path);
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return false;
        size_t need = strlen(cwd) + 1 + strlen(path);
        if (need >= sizeof joined) return false;
        strcpy(joined, cwd);
        strcat(joined, "/");
        strcat(joined, path);
    }
    // Fold the components onto out; each kept component starts with "/".
    size_t len = 0;
    const char* p = joined;
    while (*p) {
        while (*p == '/') p++;
        const char* start = p;
        while (*p && *p != '/') p++;
        size_t n = (size_t)(p - start);
        if (n == 0 || (n == 1 && start[0] == '.')) continue;
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            while (len > 0 && out[len - 1] != '/') len--;
            if (len > 0) len--;  // drop the separator too
            continue;
        }
        if (len + 1 + n + 1 > capacity) return false;
        out[len++] = '/';
        memcpy(out + len, start, n);
        len += n;
    }
    if (len == 0) out[len++] = '/';
    out[len] = 0;
    return true;
}

bool cyc_paths_differ(const char* a, const char* b) {
    // Links and other names of one existing file.
    struct stat sa, sb;
    if (a && b && stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
        return false;
    char ra[PATH_MAX * 2], rb[PATH_MAX * 2];
    if (!cyc_path_resolve(a, ra, sizeof ra) || !cyc_path_resolve(b, rb, sizeof rb)) return false;
    return strcasecmp(ra, rb) != 0;
}
