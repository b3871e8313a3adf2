// Blank PlayStation memory-card image.
#include "launcher/memcard.h"
#include "launcher/file_write.h"
#include <cstring>
#include <vector>

// Byte 127 of a frame is the XOR of its bytes 0..126.
static void frame_check(uint8_t* frame) {
    uint8_t x = 0;
    for (int i = 0; i < 127; i++) x ^= frame[i];
    frame[127] = x;
}

void qui_ps1_memcard_format(uint8_t card[QUI_PS1_MEMCARD_SIZE]) {
    memset(card, 0, 128);
    card[0] = 'M';
    card[1] = 'C';
    frame_check(card);
    // Frames 1 to 63 are rewritten below, so this fill lasts from byte 8,192 (64 * 128) to the end
    // of the card.
    memset(card + 128, 0xFF, QUI_PS1_MEMCARD_SIZE - 128);
    for (int f = 1; f <= 15; f++) {  // directory: every block free
        uint8_t* p = card + f * 128;
        memset(p, 0, 128);
        // The two 0xFF bytes set next cancel out in the XOR, so the check byte is 0xA0 too.
        p[0] = 0xA0;
        p[8] = p[9] = 0xFF;
        frame_check(p);
    }
    for (int f = 16; f <= 35; f++) {  // broken-sector list: no entries
        uint8_t* p = card + f * 128;
        memset(p, 0, 128);
        memset(p, 0xFF, 4);
        p[8] = p[9] = 0xFF;
        frame_check(p);
    }
    memset(card + 36 * 128, 0, 27 * 128);
    // Copies frame 0 with its check byte, so it has to follow the frame_check of the header.
    memcpy(card + 63 * 128, card, 128);
}

int qui_ps1_memcard_create(const char* path) {
    if (!path || !*path) return -1;
    std::vector<uint8_t> card(QUI_PS1_MEMCARD_SIZE);
    qui_ps1_memcard_format(card.data());
    return qui_file_write_atomic(path, card.data(), card.size()) ? 0 : -1;
}
