// The rewrite of an existing config.ini: the keys the program writes take
// their new values in place; the user's comments, blank lines, unknown keys
// and unknown sections stay as they were.
#pragma once
#include <string>

// owned is the program's whole settings text ("[Section]" lines, "key =
// value" lines and comments). Keys of owned missing from existing join the
// end of their section, and sections missing from existing join the end of
// the file. A line of existing that is neither a comment, a section nor a
// "key = value" line is dropped.
std::string cyc_settings_merge(const std::string& existing, const std::string& owned);
