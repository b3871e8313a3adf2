// INI key setter and the small text helpers the binding readers share.
// qui_ini_set changes one key line in a file other programs also edit and
// keeps every other line, comment and blank line.
#pragma once
#include <cstddef>

// Sets key = value inside section: every copy of the key in every copy of
// the section (the readers take the last), else a commented-out copy or a
// new line in the first copy; adds the section when missing. A byte-order
// mark at the file's start stays there. CR and LF inside section, key or value are written as spaces.
// Lines are split as the window splits config.ini; each keeps its own line
// end and a new line takes the file's first one. A missing file counts as
// empty; a file that exists but cannot be read, holds no usable text
// (errno EILSEQ), would pass QUI_TEXT_FILE_MAX (EFBIG) or cannot be
// replaced stays as it was: false with errno set.
bool qui_ini_set(const char* path, const char* section, const char* key, const char* value);
// Why the last qui_ini_set left its file alone ("config.ini: not a text
// file; left as it is"), for the page that captured the binding; null when
// the last one wrote.
const char* qui_ini_refusal();

#include <cstdio>

// The longest settings or binding file the launcher reads.
constexpr long long QUI_TEXT_FILE_MAX = 1 << 20;

// Opens a settings or binding file for reading: only a regular file of at
// most QUI_TEXT_FILE_MAX bytes, never waiting on a FIFO or reading a device.
// Null with errno set otherwise.
FILE* qui_file_open_text(const char* path);

// The whole file (as qui_file_open_text takes it) in a new malloc'd
// zero-terminated buffer (free it) and its length; null and 0 when it
// cannot be read.
char* qui_file_read_all(const char* path, size_t* count);

// Skips leading spaces and tabs and cuts trailing tabs, LF, CR and spaces
// in place; returns the start of the trimmed text.
char* qui_trim(char* text);
char* qui_genesis_trim(char* text);
// The same with isspace at both ends.
char* qui_trim_space(char* text);
// Cuts trailing white space, then moves the text left over its leading white space.
void qui_trim_inplace(char* text);
// True when length equals strlen(name) and the characters match ignoring case.
bool qui_text_equal_ci(const char* text, size_t length, const char* name);
bool qui_str_equal_ci(const char* a, const char* b);
