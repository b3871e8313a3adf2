// Atomic replacement of launcher files.
#include "launcher/file_write.h"
#include "platform/fs.h"
#include <cstdio>
#include <cstdlib>
#include <string>

// Replaces files by filling a temporary one and moving it over the target: a streaming caller
// opens, writes and commits, and commit is finish followed by publish.
FILE* qui_atomic_open(const char* path, std::string* tmp) {
    if (!path || !*path) return nullptr;
    char* name = nullptr;
    FILE* f = plat_create_temp(path, &name);
    if (f) *tmp = name;
    free(name);
    return f;
}

bool qui_atomic_finish(FILE* f, const std::string& tmp, bool ok) {
    // Each call stands left of its && so that an earlier failure still flushes and closes f before
    // the temporary file is removed.
    ok = plat_flush_commit(f) && ok;
    ok = fclose(f) == 0 && ok;
    if (!ok) plat_remove(tmp.c_str());
    return ok;
}

bool qui_atomic_publish(const std::string& tmp, const char* path) {
    if (plat_replace(tmp.c_str(), path)) return true;
    plat_remove(tmp.c_str());
    return false;
}

bool qui_atomic_commit(FILE* f, const std::string& tmp, const char* path, bool ok) {
    return qui_atomic_finish(f, tmp, ok) && qui_atomic_publish(tmp, path);
}

bool qui_file_write_atomic(const char* path, const void* data, size_t size) {
    return path && *path && plat_write_file_atomic(path, data, size);
}
