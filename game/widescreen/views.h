// Co-op views records: what one frame's build captured for the independent
// views (each seat's camera, background tiles and status display) and for
// the shared view's status displays; its state section "bk1.coop.views".
#pragma once
#include <cstddef>
#include <cstdint>

struct Bk1ViewsPart {
    uint8_t x, y, attributes, height;  // height 8 or 16
    uint8_t pattern[32];
    uint8_t colours[4];  // 0..63
};

struct Bk1ViewsRecord {
    uint8_t valid, busy, order, stage, pending;
    uint8_t parts[2];  // status-display parts per seat (0..32)
    uint8_t no_split, shared, focus_valid, b4, zero;
    uint16_t camera;
    uint16_t seat_camera[2];  // at most $2F00
    uint8_t tiles[2][33 * 30];
    uint8_t palettes[2][33 * 30];
    Bk1ViewsPart hud[2][32];
    uint16_t focus_x;
    uint16_t strip_start, strip_end;
    uint64_t hud_mask;  // OAM slots written by the status display
    uint8_t hud_oam[256];
};
static_assert(sizeof(Bk1ViewsPart) == 40, "status-display part is 40 bytes");
static_assert(sizeof(Bk1ViewsRecord) == 6808, "views record is 6808 bytes");
static_assert(offsetof(Bk1ViewsRecord, camera) == 12 && offsetof(Bk1ViewsRecord, seat_camera) == 14 &&
                  offsetof(Bk1ViewsRecord, tiles) == 18 && offsetof(Bk1ViewsRecord, palettes) == 1998 &&
                  offsetof(Bk1ViewsRecord, hud) == 3978 && offsetof(Bk1ViewsRecord, focus_x) == 6538 &&
                  offsetof(Bk1ViewsRecord, strip_end) == 6542 && offsetof(Bk1ViewsRecord, hud_mask) == 6544 &&
                  offsetof(Bk1ViewsRecord, hud_oam) == 6552,
              "views record layout");

enum { BK1_VIEWS_SECTION_SIZE = 15680 };

const Bk1ViewsRecord* bk1_views_pending();
const Bk1ViewsRecord* bk1_views_active();
// At each build: the pending record.
void bk1_views_capture();
// One seat's status display into the pending record; false on failure.
bool bk1_views_capture_hud(int seat);
// Status-display hooks ($D36E, $D3E9); the first returns 1 to skip the routine.
int bk1_views_hud_begin();
void bk1_views_hud_end();
// At the OAM transfer: the pending record becomes the active one.
void bk1_views_publish();
void bk1_views_reset();

int bk1_views_save(uint8_t* buffer, int capacity);
bool bk1_views_check(const uint8_t* data, int length);
bool bk1_views_load(const uint8_t* data, int length);
void bk1_views_register();
// One seat's independent view into 256 columns of out from column on.
void bk1_views_render(uint32_t* out, int width, int column, int seat);
// One captured status-display part at output column x, top line top.
void bk1_ws_draw_part(uint32_t* out, int width, int x, int top, const Bk1ViewsPart* part, bool tint);
