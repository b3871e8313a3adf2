// One-shot SHA-256 over a buffer in memory.
#include "window/nes_sha256.h"
#include "launcher/digests.h"

void nes_sha256(const void* data, size_t length, uint8_t out[32]) { qui_sha256(data, length, out); }
