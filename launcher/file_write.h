// The launcher's one file writer: every file it writes (path files, binding
// files, settings edits, patched images, memory cards) goes through here.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// Writes the bytes to an exclusive temporary file beside the target (through
// a link, beside the link's target), flushes, closes and renames over the
// target. On failure the temporary file is removed and the old target stays
// as it was.
bool qui_file_write_atomic(const char* path, const void* data, size_t size);

// The same in two steps, for writers that stream: open an exclusive
// temporary file beside path (null on failure), write to it, then commit with ok = every write succeeded. Commit
// flushes, closes and renames, or removes the temporary file.
FILE* qui_atomic_open(const char* path, std::string* tmp);
bool qui_atomic_commit(FILE* f, const std::string& tmp, const char* path, bool ok);
// The commit's two halves, for callers that report them apart: finish
// flushes and closes (removing the temporary file on failure); publish
// renames it over the target (removing it on failure).
bool qui_atomic_finish(FILE* f, const std::string& tmp, bool ok);
bool qui_atomic_publish(const std::string& tmp, const char* path);
inline bool qui_file_write_atomic(const std::string& path, const std::string& text) {
    return qui_file_write_atomic(path.c_str(), text.data(), text.size());
}
