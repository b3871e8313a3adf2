// File-system services of the host platform: process id, exclusive file
// creation, commit to disk, replacing rename, folder creation and the
// executable's own path.
#pragma once
#include <cstddef>
#include <cstdio>

unsigned long plat_process_id();
// Creates a new file for writing raw bytes, owner read/write only. Null when
// it exists (*exists set) or cannot be created (errno kept).
FILE* plat_create_new(const char* path, bool* exists);
// Flushes the stream and commits the file's data to the disk.
bool plat_flush_commit(FILE* f);
// Moves from over to, replacing to, and commits the move to the disk.
bool plat_replace(const char* from, const char* to);
bool plat_remove(const char* path);
// Final target of a symbolic link (malloc'ed, the caller frees), or null
// when path is not a link.
char* plat_link_target(const char* path);
// True when nothing is at path or it is a regular file (so a rename over
// it may replace it); never true for a folder, device or FIFO.
bool plat_regular_or_absent(const char* path);
// Gives the open file the permission bits of the file at path, if any.
void plat_keep_mode(FILE* f, const char* path);
// Opens an existing regular file for reading raw bytes without waiting on
// a FIFO or device. Null with errno set otherwise (EISDIR for a folder,
// ENODEV for any other file that is not a regular one).
FILE* plat_open_regular(const char* path);
// System error text, with "not a regular file" for ENODEV.
const char* plat_error_text(int error);
// Creates a folder; an existing folder is fine.
bool plat_make_dir(const char* path);
// Path of the running executable; false when unknown or it does not fit.
bool plat_exe_path(char* out, size_t capacity);
