// The rewrite of an existing config.ini: the keys the program writes take
// their new values in place; every other line of the user's (comments,
// blank lines, a preamble before the first section, unknown keys and
// sections, lines of no kind) stays where it was. Also the one line
// splitter of config.ini text and the test of a file too odd to rewrite.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The longest config.ini read or rewritten.
constexpr size_t CYC_SETTINGS_FILE_MAX = 1 << 20;

// Splits text at LF, CRLF or a lone CR (inside a CRLF file a lone CR
// belongs to its line). A final line end yields no empty line after it.
// *line_end (when given) gets the first line end seen, "\n" when none.
std::vector<std::string> cyc_settings_lines(const std::string& text, std::string* line_end = nullptr);

// The line less a UTF-8 byte-order mark at its start.
std::string cyc_settings_unmarked(const std::string& line);

// True for text no settings reader can use: it holds a zero byte or bytes
// that are not UTF-8.
bool cyc_settings_text_unusable(const std::string& text);

// owned is the program's whole settings text ("[Section]" lines, "key =
// value" lines and comments), written with "\n". Keys of owned missing from
// existing join the end of their section, and sections missing from existing
// join the end of the file. Each line of existing keeps its own line end;
// new lines take the first one existing uses; an existing text with no line
// but blanks gives owned as it is.
std::string cyc_settings_merge(const std::string& existing, const std::string& owned);
