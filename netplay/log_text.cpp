#include "netplay/log_text.h"
#include "platform/log_text.h"

size_t qnet_log_text(char* dst, size_t capacity, const char* src) { return plat_log_text(dst, capacity, src); }
