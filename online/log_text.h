// Texts from the network made safe for one log line: control characters
// become '?', so a server-supplied name cannot forge or split lines.
#pragma once
#include <cstddef>

size_t qnet_log_text(char* dst, size_t capacity, const char* src);
