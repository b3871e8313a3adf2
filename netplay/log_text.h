// Texts from the network made safe for one log line: control characters
// become '?', so a name or text from a server or peer cannot forge or
// split lines.
#pragma once
#include <cstddef>

size_t qnet_log_text(char* dst, size_t capacity, const char* src);
