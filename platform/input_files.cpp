// The input files a run opened, by device and inode.
#include "platform/input_files.h"
#include <sys/stat.h>

namespace {

struct InputFile {
    dev_t dev;
    ino_t ino;
    const char* role;
};

// A run opens a handful of inputs; further ones past the table are
// compared by the callers' own path checks only.
InputFile inputs[32];
int input_count;

void note(const struct stat& st, const char* role) {
    if (!S_ISREG(st.st_mode)) return;
    for (int i = 0; i < input_count; i++)
        if (inputs[i].dev == st.st_dev && inputs[i].ino == st.st_ino) return;
    if (input_count < (int)(sizeof inputs / sizeof inputs[0])) inputs[input_count++] = {st.st_dev, st.st_ino, role};
}

}  // namespace

void plat_inputs_note(FILE* f, const char* role) {
    struct stat st;
    if (f && fstat(fileno(f), &st) == 0) note(st, role);
}

void plat_inputs_note_path(const char* path, const char* role) {
    struct stat st;
    if (path && stat(path, &st) == 0) note(st, role);
}

const char* plat_inputs_match(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return nullptr;
    for (int i = 0; i < input_count; i++)
        if (inputs[i].dev == st.st_dev && inputs[i].ino == st.st_ino) return inputs[i].role;
    return nullptr;
}

void plat_inputs_clear() { input_count = 0; }
