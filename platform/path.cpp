// The lexical path resolver: absolute, normal paths without the file system.
#include "platform/path.h"
#include <climits>
#include <cstring>
#include <unistd.h>

// Makes a path absolute by text alone: a relative one is joined to the working directory, then its
// components are copied to out one by one, so "/a/b/../c/" becomes "/a/c". Symbolic links are not
// followed, so ".." removes the name before it, whatever that name points to.
bool plat_path_resolve(const char* path, char* out, size_t capacity) {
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
        // Cuts out back to before its last component. At the root nothing is left to cut, so "/.."
        // stays "/".
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            while (len > 0 && out[len - 1] != '/') len--;
            if (len > 0) len--;  // drop the separator too
            continue;
        }
        // Counts the slash, the component and the final null, even for a component that a later
        // ".." would remove.
        if (len + 1 + n + 1 > capacity) return false;
        out[len++] = '/';
        memcpy(out + len, start, n);
        len += n;
    }
    if (len == 0) out[len++] = '/';
    out[len] = 0;
    return true;
}

std::string plat_absolute_path(const std::string& path) {
    char out[2 * PATH_MAX];
    return plat_path_resolve(path.c_str(), out, sizeof out) ? std::string(out) : path;
}
