// Texts from the network made safe for one log line: the netplay name of the
// platform's shared sanitiser (platform/log_text.h), so a name or text from a
// server or peer cannot forge or split lines.
#pragma once
#include <cstddef>

size_t qnet_log_text(char* dst, size_t capacity, const char* src);
