// The launcher's one file writer: every file it writes (path files, binding
// files, settings edits, patched images, memory cards) goes through here.
#pragma once
#include <cstddef>
#include <string>

// Writes the bytes to "<path>.tmp" beside the target, flushes, closes and
// renames over the target. On failure the temporary file is removed and the
// old target stays as it was.
bool qui_file_write_atomic(const char* path, const void* data, size_t size);
inline bool qui_file_write_atomic(const std::string& path, const std::string& text) {
    return qui_file_write_atomic(path.c_str(), text.data(), text.size());
}
