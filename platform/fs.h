// File-system services of the host platform: process id, exclusive file
// creation, commit to disk, replacing rename, folder creation and the
// executable's own path.
#pragma once
#include <cstddef>
#include <cstdio>

unsigned long plat_process_id();
// Creates a new file for writing raw bytes with the given mode (less the
// umask). Null when it exists (*exists set) or cannot be created (errno kept).
FILE* plat_create_new(const char* path, bool* exists, unsigned mode = 0666);
// Creates an exclusive temporary file beside path ("<path>.tmp-<pid>-<n>"),
// never through a link planted at that name. Null on failure; else *tmp is
// its name (malloc'd, the caller frees it). Temporaries of that form left in
// the folder by processes that no longer run are removed first.
FILE* plat_create_temp(const char* path, char** tmp);
// Flushes the stream and commits the file's data to the disk.
bool plat_flush_commit(FILE* f);
// Moves from over to, replacing to, and commits the move to the disk.
bool plat_replace(const char* from, const char* to);
bool plat_remove(const char* path);
// Opens an existing regular file for reading raw bytes without waiting on
// a FIFO or device. Null with errno set otherwise (EISDIR for a folder,
// ENODEV for any other file that is not a regular one).
FILE* plat_open_regular(const char* path);
// The same, refusing a file longer than max_bytes (EFBIG): a reader that
// takes a whole file never takes a runaway one.
FILE* plat_open_regular_capped(const char* path, long long max_bytes);
// Reads a whole regular file of at most max_bytes into a malloc'd buffer
// with a terminating zero (the caller frees it); *size gets its length.
// Null with errno set when it cannot be opened, is too long or fails.
char* plat_read_regular(const char* path, size_t max_bytes, size_t* size);
// System error text, with "not a regular file" for ENODEV and "the file is
// too long" for EFBIG.
const char* plat_error_text(int error);
// Removes the temporaries of path itself ("<its file name>.tmp-<pid>-<n>")
// whose process no longer runs (left by a kill during a write); other
// files of the folder are never touched.
void plat_remove_stale_temps(const char* path);
// Creates a folder; an existing folder is fine.
bool plat_make_dir(const char* path);
// 0 when files can be created in the folder that holds path, else the
// system error number.
int plat_folder_writable(const char* path);
// Path of the running executable; false when unknown or it does not fit.
// Settings, saves, mods and diagnostics are kept beside it.
bool plat_exe_path(char* out, size_t capacity);
// Test seam: a path that plat_exe_path reports instead, so that a test
// program running the host in-process keeps those files in a folder of its
// own; null restores the real one.
void plat_exe_path_override(const char* path);
// Replaces the file at path with exactly these bytes, or leaves it as it
// was: an exclusive temporary with a unique name beside it, written,
// committed and renamed over it. Through a symbolic link the link's target
// is replaced; an existing file keeps its permission bits; a folder, device
// or FIFO is never replaced.
bool plat_write_file_atomic(const char* path, const void* bytes, size_t length);

// The same for a file written as a stream: open gives an exclusive
// temporary beside the target; close with keep commits it and renames it
// over the target, else (or when anything failed) removes it. A failed
// close leaves errno at the first failure's reason (the first write that
// failed, else the commit, close or rename).
struct PlatWriteSink;
struct PlatReplace {
    FILE* f;
    char* tmp;
    char* target;
    PlatWriteSink* sink;  // the descriptor and the first write error
};
bool plat_replace_open(const char* path, PlatReplace* r);
// The same for an output that streams, which may also be a character
// device (/dev/null), written in place; a FIFO is still refused.
bool plat_stream_open(const char* path, PlatReplace* r);
bool plat_replace_close(PlatReplace* r, bool keep);
