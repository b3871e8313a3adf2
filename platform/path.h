// Path services of the host platform: absolute paths for files that need
// not exist yet.
#pragma once
#include <string>

// The path made absolute against the working directory and normalised
// lexically ("a/./b/../c" -> "a/c"); the path as given when that fails.
std::string plat_absolute_path(const std::string& path);
