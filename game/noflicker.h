// No-flicker sprites: its sub-module record, switch and report; the sprites
// record captured at every sprite build by drawing each object alone in one
// isolated scope (parts of 8-pixel sprites, or full-colour overlays of the
// player and charged shots), published at the OAM transfer and drawn by the
// frame composer in a fixed order without the eight-per-line limit; the
// state section "bk1.sprites".
#pragma once
#include "game/module/module.h"
#include <cstddef>

enum {
    BK1_NF_PARTS = 1024,
    BK1_NF_HUD_PARTS = 64,
    BK1_NF_OVERLAYS = 8,
    BK1_NF_OVERLAY_SIDE = 64,
    BK1_NF_STATUS_SLOT = 32,
    BK1_NF_RECORD_SIZE = 181876,
    BK1_NF_SECTION_SIZE = 363752,
};

struct Bk1NfPart {
    int16_t x;  // world x (objects) or screen x (status display)
    uint8_t y;  // at most 238
    uint8_t height;  // 8 or 16
    uint8_t attributes;
    uint8_t slot;  // 0..31, 32 for the status display
    uint8_t seat;
    uint8_t status_bar;
    uint8_t colours[4];  // 0..63
    uint8_t pattern[32];
};

struct Bk1NfOverlay {
    int16_t x;  // world x of the left column
    uint16_t top;
    uint8_t width, height;  // 1..64
    uint8_t slot;  // 0, 2, 3 or 4
    uint8_t seat;
    uint8_t flag;  // bit 5 of $0013
    uint8_t zero[3];
    uint32_t pixels[BK1_NF_OVERLAY_SIDE * BK1_NF_OVERLAY_SIDE];
};

struct Bk1NfRecord {
    uint8_t magic[4];  // "B1S1", written when saved
    uint16_t part_count;
    uint16_t native[2];
    uint8_t ready, pending, stage, anchor, seats, overlay_count;
    Bk1NfPart parts[BK1_NF_PARTS];
    Bk1NfPart hud[2][BK1_NF_HUD_PARTS];
    uint8_t hud_count[2];
    uint8_t zero[2];
    Bk1NfOverlay overlays[BK1_NF_OVERLAYS];
};
static_assert(sizeof(Bk1NfPart) == 44, "part is 44 bytes");
static_assert(sizeof(Bk1NfOverlay) == 16396, "overlay is 16396 bytes");
static_assert(sizeof(Bk1NfRecord) == BK1_NF_RECORD_SIZE, "sprites record is 181876 bytes");
static_assert(offsetof(Bk1NfRecord, parts) == 16 && offsetof(Bk1NfRecord, hud) == 45072 &&
                  offsetof(Bk1NfRecord, hud_count) == 50704 && offsetof(Bk1NfRecord, overlays) == 50708,
              "sprites record layout");

const GameModule* bk1_noflicker_module();
void bk1_noflicker_register();
bool bk1_noflicker_enabled();
// On, and the active record ready and of the current stage.
bool bk1_noflicker_active();
bool bk1_noflicker_parse_option(void* ctx, const char* name, const char* value);
void bk1_noflicker_start(void* ctx);
void bk1_noflicker_select();
void bk1_noflicker_deselect();
void bk1_noflicker_report_frame(void* ctx);

// Build hook and OAM transfer.
void bk1_noflicker_capture();
void bk1_noflicker_publish();
const Bk1NfRecord* bk1_noflicker_pending();
const Bk1NfRecord* bk1_noflicker_active_record();

// Draws the active record into out (width x 240): seat 0/1, -1 the anchor,
// -2 no status display; status bars at hud_offset, other status-display
// parts at the stock column; coverage (width x 240, nonzero where the
// background is opaque) hides behind-background pixels.
void bk1_noflicker_draw(uint32_t* out, int width, int column, int camera, int seat, int hud_offset,
                        const uint8_t* coverage);
bool bk1_is_status_sprite(int x, int y, int tile, int attributes);

int bk1_noflicker_save(uint8_t* buffer, int capacity);
bool bk1_noflicker_check(const uint8_t* data, int length);
bool bk1_noflicker_load(const uint8_t* data, int length);
