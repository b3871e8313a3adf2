// Blank PlayStation memory-card images (131,072 bytes of 128-byte frames).
#pragma once
#include <cstdint>

constexpr int QUI_PS1_MEMCARD_SIZE = 131072;

// Fills a blank card: header, free directory, empty broken-sector list, and
// the write-test frame 63 as a copy of frame 0.
void qui_ps1_memcard_format(uint8_t card[QUI_PS1_MEMCARD_SIZE]);
// Writes a blank card to path; 0 on success, -1 on any failure.
int qui_ps1_memcard_create(const char* path);
