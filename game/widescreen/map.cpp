// Widescreen level map: the scene rules, the two 16 KB caches of
// $8000-$BFFF (enemy placements, stage map), map decoding, block classes,
// room links, the nametables as the PPU shows them, the wide window and
// the prepared scroll background.
#include "game/widescreen/state.h"
#include "engine/isolate.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "game/coop/coop.h"
#include "game/coop/layers.h"
#include "game/online.h"
#include "machine/machine.h"
#include <cstring>

namespace {

// Answers questions about the level beyond the 256-pixel screen by decoding cached cartridge data.
// bk1_ws_stage_ready fills two caches in the shared WsState, one for enemy placements and one for
// the stage map, and the map readers take their bytes from there instead of from whatever bank is
// mapped. A point goes from screen to room, metatile, block and then tile, with RAM override
// records applied on the way. Camera and strip bounds in zero page give the wide window, and
// bk1_ws_prepare_scroll builds a background that the OAM transfer hook uploads later.
uint8_t peek(uint16_t a) { return cyc_mod_peek(a); }

int strip_first() { return peek(0x0027); }
int strip_last() { return peek(0x0028); }

// Copies $8000-$BFFF as mapped now.
void copy_window(uint8_t* cache) {
    for (int page = 0; page < BK1_WS_CACHE_SIZE; page += 0x1000) {
        // A null span means the page is read byte by byte instead, so the cache is filled either
        // way.
        const uint8_t* span = mach_peek_span((uint16_t)(0x8000 + page), 0x1000);
        if (span) memcpy(cache + page, span, 0x1000);
        else
            for (int i = page; i < page + 0x1000; i++) cache[i] = peek((uint16_t)(0x8000 + i));
    }
}

// Calls a routine on a throw-away machine and copies $8000-$BFFF after it.
bool isolated_copy(uint16_t routine, uint8_t* cache) {
    if (!cyc_mod_isolate_begin()) return false;
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    bool ok = cyc_mod_call(routine, &regs);
    // The copy must come before the isolation ends, because the bank the routine mapped exists
    // only on the throw-away machine. A failed call leaves the cache as it was.
    if (ok) copy_window(cache);
    cyc_mod_isolate_end();
    return ok;
}

// The mask wraps addresses past $BFFF to the start of the cache, so a bad table value cannot index
// outside it.
uint8_t map_byte(int cpu_address) { return bk1_ws_state().map_cache[(cpu_address - 0x8000) & (BK1_WS_CACHE_SIZE - 1)]; }

// Metatile of the point from the room grid, or -1.
int room_metatile(int x, int y) {
    // Each room is 64 bytes, eight columns of eight 32-pixel metatiles stored column by column.
    // Point (325, 100) is on screen 1 at column 2, row 3, so it reads byte 2 * 8 + 3 = 19. The
    // 0xBFC0 limit keeps all 64 bytes inside the cache.
    int r = map_byte(0x8C00 + (x >> 8));
    int pointer = map_byte(0x8C30 + 2 * r) | map_byte(0x8C31 + 2 * r) << 8;
    if (pointer < 0x8000 || pointer > 0xBFC0) return -1;
    return map_byte(pointer + ((x & 255) / 32) * 8 + y / 32);
}

// First tile-override record from RAM offset start (past no record whose
// screen is past the point's) holding the point and accepted by want;
// its kind, or 0.
int override_kind(int start, int x, int y, bool (*want)(int kind)) {
    int screen = x >> 8, px = x & 255;
    for (int base = 0x0720 + start; base + 6 < 0x0820; base += 6) {
        int kind = peek((uint16_t)(base + 1)), at = peek((uint16_t)(base + 2));
        // Stopping here relies on the records being sorted by screen.
        if (at > screen) break;
        if (at != screen || !want(kind)) continue;
        int x0 = peek((uint16_t)(base + 3)), y0 = peek((uint16_t)(base + 4));
        int x1 = peek((uint16_t)(base + 5)), y1 = peek((uint16_t)(base + 6));
        // The right and bottom edges are exclusive. A zero edge means no limit, since 256 does not
        // fit in a byte.
        if (px >= x0 && (x1 == 0 || px < x1) && y >= y0 && (y1 == 0 || y < y1)) return kind;
    }
    return 0;
}

bool kind4(int kind) { return kind == 4; }
bool any_kind(int kind) { return kind != 0; }

// Metatile after the kind-4 override, or -1.
int metatile(int x, int y) {
    int m = room_metatile(x, y);
    if (m < 0) return -1;
    if (peek(0x0068) == 0 && override_kind(0, x, y, kind4)) {
        // The stage has two replacement metatiles: one for the single screen named at $CE49 +
        // stage, the other for the rest of its screens.
        int stage = peek(0x0031);
        m = (x >> 8) == peek((uint16_t)(0xCE49 + stage)) ? peek((uint16_t)(0xCE31 + stage))
                                                         : peek((uint16_t)(0xCE3D + stage));
    }
    return m;
}

// The readiness test stands last because it may run game routines to fill the caches; points off
// the strip are refused before that.
bool point_on_map(int x, int y) {
    return x >= 0 && y >= 0 && y <= 239 && (x >> 8) >= strip_first() && (x >> 8) <= strip_last() &&
           bk1_ws_stage_ready();
}

// Four blocks per metatile, column first: the top right block is number 2, the bottom left number
// 1.
int block_at(int m, int x, int y) { return map_byte(0x8000 + m * 4 + ((x / 16) & 1) * 2 + ((y / 16) & 1)); }

}  // namespace

// Strip bounds are checked against 48 screens and the camera must lie inside them, so callers can
// use the bounds for map arithmetic once this holds.
bool bk1_ws_scene() {
    int first = strip_first(), last = strip_last(), screen = bk1_ws_camera() >> 8;
    return peek(0x0031) < 10 && bk1_coop_game_mode() == 0x20 && last < 48 && last >= first && screen >= first &&
           screen <= last && peek(0x001E) == 0 && (peek(0x0026) & 1) == 0;
}

bool bk1_ws_scene_active() {
    if (!bk1_ws_scene()) return false;
    bool anchor_absent = bk1_coop_peek(bk1_coop_anchor_seat(), 0x0600) >= 248;
    return !(anchor_absent && !bk1_coop_any_seat_visible());
}

int bk1_ws_camera() { return peek(0x001B) * 256 + peek(0x001A); }

int bk1_ws_object_x(int slot) {
    return peek((uint16_t)(0x0460 + (slot & 31))) * 256 + peek((uint16_t)(0x0480 + (slot & 31)));
}

int bk1_ws_logic_width() { return bk1_net_width(cyc_present_width()); }

// Makes both caches match the current stage. map_stage is set only after both copies succeed, so a
// failure is counted and the next call tries again. A stage change drops the placements first, as
// they would otherwise pass for the new stage's.
bool bk1_ws_stage_ready() {
    WsState& ws = bk1_ws_state();
    int stage = peek(0x0031);
    if (stage != ws.map_stage) ws.enemy_cache_valid = false;
    if (!ws.enemy_cache_valid) {
        if (peek(0x0042) == 6) {
            copy_window(ws.enemy_cache);
        } else if (!isolated_copy(0xC413, ws.enemy_cache)) {
            ws.counters.failures++;
            return false;
        }
        ws.enemy_cache_valid = true;
    }
    if (ws.map_stage == stage) return true;
    if (!isolated_copy(0xC39C, ws.map_cache)) {
        ws.counters.failures++;
        return false;
    }
    ws.map_stage = stage;
    return true;
}

bool bk1_ws_map_ready() { return bk1_ws_stage_ready(); }

bool bk1_ws_map_tile(int x, int y, int* tile, int* palette) {
    if (!point_on_map(x, y)) return false;
    int m = metatile(x, y);
    if (m < 0) return false;
    int block = block_at(m, x, y);
    // Tiles within a block also run column first, and the mask drops the block's top two bits,
    // which bk1_ws_block_class uses as the class index. Block 0x45 at its top right tile gives
    // 0x114 + 2, so tile 0x16.
    if (tile) *tile = (block * 4 + ((x / 8) & 1) * 2 + ((y / 8) & 1)) & 0xFF;
    int shift = ((x / 16) & 1) * 2 + ((y / 16) & 1) * 4;
    if (palette) *palette = (map_byte(0x8300 + m) >> shift) & 3;
    return true;
}

// Does not load the caches: it returns -1 until the map of this stage is present. An override hit
// returns its kind with bit 7 set, searched from the cursor at $8E instead of from the first
// record.
int bk1_ws_block_class(int x, int y) {
    int stage = peek(0x0031);
    if (bk1_ws_state().map_stage != stage || x < 0 || x > 0x2FFF || y < 0 || y > 239) return -1;
    if (peek(0x0068) == 0) {
        int kind = override_kind(peek(0x008E), x, y, any_kind);
        if (kind) return kind | 0x80;
    }
    int m = metatile(x, y);
    if (m < 0) return -1;
    return peek((uint16_t)(0xCD46 + stage * 4 + block_at(m, x, y) / 64));
}

// Only an exact screen boundary can be a link. The strip's first screen tests table byte d and its
// last screen byte d + 1, each with its own row of direction masks.
bool bk1_ws_room_link_open(int direction, int x, uint8_t flags) {
    if (direction < 1 || direction > 4 || (x & 0xFF) != 0 || x < 0 || !bk1_ws_stage_ready()) return false;
    if (direction == 1 && !(flags & 0x10)) return false;
    int d = peek(0x0029), screen = x >> 8;
    if (screen == strip_first() && d != 0)
        return (map_byte(0x8C70 + d) & peek((uint16_t)(0x938B + direction))) != 0;
    if (screen == strip_last()) return (map_byte(0x8C71 + d) & peek((uint16_t)(0x938F + direction))) != 0;
    return false;
}

// Wraps over the four nametables, 512 by 480 pixels. With x 300 and y 250 the table is 3, the cell
// is column 5, row 1, the tile is read at $2C25 and its attribute at $2FC1.
void bk1_ws_nt_tile(int screen_x, int line, int* tile, int* palette) {
    int x = (cyc_present_line_scroll_x(line) + screen_x) & 511;
    int y = cyc_present_line_scroll_y(line) % 480;
    int nt = (x >> 8) + 2 * (y / 240), cx = (x & 255) / 8, cy = (y % 240) / 8;
    uint32_t base = 0x2000 + (uint32_t)nt * 0x400;
    if (tile) *tile = cyc_present_nt_read(base + (uint32_t)(cy * 32 + cx));
    uint8_t attr = cyc_present_nt_read(base + 0x3C0 + (uint32_t)((cy / 4) * 8 + cx / 4));
    if (palette) *palette = (attr >> (((cx / 2) & 1) * 2 + ((cy / 2) & 1) * 4)) & 3;
}

// Centres the logic width on the game's 256-pixel screen: camera 1000 and width 400 give 928 to
// 1328. Without co-op the window is held inside the strip, or centred on a strip narrower than
// itself; in co-op the strip edges go to bk1_coop_shared_camera instead.
void bk1_ws_viewport(int* left, int* right) {
    WsState& ws = bk1_ws_state();
    int b = ws.viewport_enemies && ws.enabled ? bk1_ws_logic_width() : 256;
    int l = bk1_ws_camera() - (b - 256) / 2;
    if (!bk1_coop_enabled()) {
        int start = strip_first() * 256, end = (strip_last() + 1) * 256;
        if (end - start < b) l = start + (end - start - b) / 2;
        else l = l < start ? start : l > end - b ? end - b : l;
    }
    l = bk1_coop_shared_camera(l, b, peek(0x0027) * 256, (peek(0x0028) + 1) * 256);
    if (left) *left = l;
    if (right) *right = l + b;
}

// A line's scroll is known only modulo 512, so the difference is folded to -256..255 and added to
// the full camera. Camera 1000 with line scroll 4 gives a difference of 28 and a result of 1028.
int bk1_ws_reconciled_camera(int line) {
    int game_camera = bk1_ws_camera();
    int delta = (cyc_present_line_scroll_x(line) - game_camera) & 511;
    if (delta >= 256) delta -= 512;
    return game_camera + delta;
}

// When the wide view does not apply it returns 0 and leaves *camera unwritten, so callers must not
// read it then.
int bk1_ws_view_left(int width, int* camera) {
    int reconciled = bk1_ws_reconciled_camera(80);
    bool swap = bk1_coop_swap_active();
    if (bk1_coop_enabled() || !bk1_ws_state().enabled || !bk1_ws_scene() || !(peek(0x0042) == 5 || swap)) return 0;
    if (camera) *camera = reconciled;
    int start = strip_first() * 256, end = (strip_last() + 1) * 256;
    if (end - start < width) return start + (end - start - width) / 2;
    int l = reconciled - (width - 256) / 2;
    return l < start ? start : l > end - width ? end - width : l;
}

bool bk1_ws_in_split_views(int x, int margin) {
    int cameras[2];
    if (!bk1_coop_split_cameras(cameras)) return false;
    for (int c : cameras)
        if (x >= c - margin && x < c + 256 + margin) return true;
    return false;
}

// Points into the cache, so the list changes when the cache is refilled. The count ends at the
// first screen number of 48 or more, at the record limit or at the end of the bank. It never fills
// the cache; call bk1_ws_stage_ready first.
const uint8_t* bk1_ws_placements(int* count) {
    WsState& ws = bk1_ws_state();
    if (count) *count = 0;
    if (!ws.enemy_cache_valid) return nullptr;
    int stage = peek(0x0031);
    int at = 0xA452 + 2 * stage - 0x8000;
    int pointer = ws.enemy_cache[at] | ws.enemy_cache[at + 1] << 8;
    if (pointer < 0x8000 || pointer > 0xBFFF) return nullptr;
    const uint8_t* list = ws.enemy_cache + (pointer - 0x8000);
    int n = 0;
    while (n < BK1_WS_SPAWN_RECORDS && pointer + 4 * n + 3 <= 0xBFFF && list[4 * n] < 48) n++;
    if (count) *count = n;
    return list;
}

void bk1_ws_clear_scroll() { bk1_ws_state().scroll_pending = false; }

// Moves the camera to x with matching background and cursors. All steps that can fail come before
// the first write to the live machine, so false means nothing there was changed.
bool bk1_ws_prepare_scroll(int x) {
    WsState& ws = bk1_ws_state();
    if (x == bk1_ws_camera()) return true;
    if (x < 0 || x > 0x2F00 || !bk1_ws_stage_ready()) return false;
    uint8_t nt[2048];
    memset(nt, 0, sizeof nt);
    // Rounding to 32 pixels starts on an attribute byte. The 64 columns then fill both nametables
    // exactly once: x 1000 covers 864 to 1375. Columns off the map stay zero.
    int base = (x - 128) & ~31;
    for (int c = 0; c < 64; c++) {
        int wx = base + 8 * c;
        int page = ((wx >> 8) & 1) * 0x400, cx = (wx & 255) / 8;
        for (int row = 0; row < 30; row++) {
            int tile = 0, palette = 0;
            if (!bk1_ws_map_tile(wx, row * 8, &tile, &palette)) continue;
            nt[page + row * 32 + cx] = (uint8_t)tile;
            int shift = ((cx / 2) & 1) * 2 + ((row / 2) & 1) * 4;
            uint8_t& attr = nt[page + 0x3C0 + (row / 4) * 8 + cx / 4];
            attr = (uint8_t)((attr & ~(3 << shift)) | palette << shift);
        }
    }
    if (!cyc_mod_isolate_begin()) return false;
    // The game's own routine works out the override cursor for the new camera on the throw-away
    // machine, and it has to be read before that machine is dropped.
    cyc_mod_poke(0x001A, (uint8_t)x);
    cyc_mod_poke(0x001B, (uint8_t)(x >> 8));
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    bool ok = cyc_mod_call(0xCD72, &regs);
    uint8_t cursor = peek(0x008E);
    cyc_mod_isolate_end();
    if (!ok) return false;
    int records = 0, left = 0;
    const uint8_t* list = bk1_ws_placements(&records);
    for (int i = 0; list && i < records; i++)
        if (list[4 * i] * 256 + list[4 * i + 1] < x) left++;
    memcpy(ws.scroll_nt, nt, sizeof nt);
    ws.scroll_pending = true;
    ws.scroll_stage = peek(0x0031);
    ws.scroll_camera = x;
    cyc_mod_poke(0x001A, (uint8_t)x);
    cyc_mod_poke(0x001B, (uint8_t)(x >> 8));
    cyc_mod_poke(0x008E, cursor);
    // With no record left of x this byte wraps to 0xFF.
    cyc_mod_poke(0x008B, (uint8_t)(left - 1));
    cyc_mod_poke(0x008C, (uint8_t)left);
    cyc_mod_poke(0x008D, 1);
    return true;
}
