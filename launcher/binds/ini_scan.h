// Line scanner shared by the binding-file readers: lines (split as the
// window splits config.ini) are read in pieces of at most 255 characters
// (a longer line yields several pieces), trimmed, comments ("#", ";") and
// empty lines skipped; sections and key = value pairs are handed to the
// callbacks.
#pragma once
#include <cstddef>
#include <functional>

// Hands each line of the file (as qui_file_read_all takes it) to each, in
// pieces of at most piece - 1 characters. False when the file cannot be read
// or holds no text the window could read (a zero byte, not UTF-8).
bool qui_text_lines_each(const char* path, size_t piece, const std::function<void(char* line)>& each);

// on_section gets the text after "[" up to "]" (or the line's end). on_pair
// gets the key (trailing white space cut, lower-cased) and the value (white
// space cut at both ends, case kept) of lines holding "=". False when the
// file cannot be read.
bool qui_ini_scan(const char* path, const std::function<void(const char* section)>& on_section,
                  const std::function<void(const char* key, const char* value)>& on_pair);
