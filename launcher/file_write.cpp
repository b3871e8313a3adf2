// Atomic replacement of launcher files.
#include "launcher/file_write.h"
#include "platform/fs.h"
#include <cstdio>
#include <string>

bool qui_file_write_atomic(const char* path, const void* data, size_t size) {
    if (!path || !*path) return false;
    std::string tmp = std::string(path) + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    ok = plat_flush_commit(f) && ok;
    ok = fclose(f) == 0 && ok;
    if (ok) ok = plat_replace(tmp.c_str(), path);
    if (!ok) plat_remove(tmp.c_str());
    return ok;
}
