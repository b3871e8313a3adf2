// Line scanner shared by the binding-file readers: lines are read in pieces
// of at most 255 characters (a longer line yields several pieces), trimmed,
// comments ("#", ";") and empty lines skipped; sections and key = value
// pairs are handed to the callbacks.
#pragma once
#include <functional>

// on_section gets the text after "[" up to "]" (or the line's end). on_pair
// gets the key (trailing white space cut, lower-cased) and the value (white
// space cut at both ends, case kept) of lines holding "=". False when the
// file cannot be opened.
bool qui_ini_scan(const char* path, const std::function<void(const char* section)>& on_section,
                  const std::function<void(const char* key, const char* value)>& on_pair);
