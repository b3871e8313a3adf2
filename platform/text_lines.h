// Lines of a settings text that users also edit by hand (the window's
// config.ini, the launcher's binding files): the one splitter, the
// byte-order mark at the file's start, the line end new lines take, and the
// test of a text no settings reader can use. Each
// line keeps its own line end, so a rewrite leaves mixed line ends as they
// were.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct PlatTextLine {
    std::string text;
    std::string end;  // "\n", "\r\n", "\r", or empty for a last line without one
};

// Splits text at LF, CRLF and a lone CR; a lone CR inside a file whose
// first line end is CRLF belongs to its line. A final line end yields no
// empty line after it.
std::vector<PlatTextLine> plat_text_lines(const std::string& text);

// The length of the UTF-8 byte-order mark at the start of text (3), else 0.
// Only the file's first bytes hold a mark; one at the start of a later line
// is part of that line.
size_t plat_text_mark_length(const std::string& text);

// The line end that new lines of text take: its first one, "\n" when none.
std::string plat_text_line_end(const std::string& text);

// The length (1 to 4) of the valid UTF-8 character at text, of at most left
// bytes; 0 for a byte that starts none (a stray continuation byte, an
// overlong form, a surrogate, past U+10FFFF, cut short).
size_t plat_utf8_width(const char* text, size_t left);

// True for text no settings reader can use: it holds a zero byte (UTF-16,
// a binary file) or bytes that are not UTF-8.
bool plat_text_unusable(const std::string& text);
