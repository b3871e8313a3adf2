// Lexical path resolution for collision checks: absolute and normalised
// without touching the file system, so a file that does not exist yet
// still resolves.
#pragma once
#include <cstddef>

// Absolute, normalised form of path ("." and ".." folded, repeated "/"
// collapsed). False when it cannot be formed (empty path, no working
// folder, result too long).
bool cyc_path_resolve(const char* path, char* out, size_t capacity);
// Two paths differ when both resolve and the results differ ignoring case,
// and they do not name one existing file (links); a path that does not
// resolve counts as equal.
bool cyc_paths_differ(const char* a, const char* b);
