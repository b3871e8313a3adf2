// Path services of the host platform: the one lexical path resolver, which
// makes a path absolute and normal without touching the file system, so a
// file that does not exist yet still resolves.
#pragma once
#include <cstddef>
#include <string>

// Absolute, normalised form of path against the working directory ("." and
// ".." folded, repeated and trailing "/" dropped). False when it cannot be
// formed (empty path, no working folder, result too long).
bool plat_path_resolve(const char* path, char* out, size_t capacity);
// The same as a string; the path as given when it cannot be formed.
std::string plat_absolute_path(const std::string& path);
