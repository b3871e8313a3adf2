// Co-op views records (the per-frame capture the independent views and the
// shared view's status displays draw from), the status-display hooks, the
// status display of one seat captured in isolation, and the state section
// "bk1.coop.views".
#include "game/widescreen/views.h"
#include "game/widescreen/state.h"
#include "engine/isolate.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "engine/state.h"
#include "game/character/rook.h"
#include "game/coop/coop.h"
#include "game/coop/layers.h"
#include <cstring>
#include <initializer_list>

namespace {

// Each build fills the pending record, and an OAM transfer copies it whole to the active one, so
// readers of the active record see a finished capture. A build takes the independent path, with
// cameras, tiles and displays per seat, the shared path, with a focus strip and both displays, or
// neither. The display hooks work as a pair: the first notes the starting OAM offset, the second
// copies the slots written since. Save, check and load carry both records, that offset and the
// prepared scroll held in WsState.
struct Views {
    Bk1ViewsRecord pending, active;
    int16_t hud_offset;  // OAM offset where the status display began, or -1
    uint8_t hud_visible;
} views = {{}, {}, -1, 0};

uint8_t peek(uint16_t a) { return cyc_mod_peek(a); }

const char kMagic[4] = {'B', 'V', '0', '6'};

bool flag(uint8_t v) { return v <= 1; }

// Load copies records byte for byte, so their ranges are tested here first. The part count is
// limited to 32 before it bounds the loop over hud.
bool record_ok(const Bk1ViewsRecord& r) {
    const uint8_t flags[] = {r.valid, r.busy, r.order, r.pending, r.no_split, r.shared, r.focus_valid, r.b4};
    for (uint8_t f : flags)
        if (!flag(f)) return false;
    // Capture stores the stage byte unfiltered, so a record that is neither valid nor shared may
    // hold 10 or more and still passes.
    if ((r.valid || r.shared) && r.stage >= 10) return false;
    if (r.focus_valid && (r.focus_x > 0x2FFF || r.strip_end > 0x3000 || r.strip_end <= r.strip_start)) return false;
    for (int seat = 0; seat < 2; seat++) {
        if (r.parts[seat] > 32 || r.seat_camera[seat] > 0x2F00) return false;
        for (uint8_t p : r.palettes[seat])
            if (p > 3) return false;
        for (int i = 0; i < r.parts[seat]; i++) {
            const Bk1ViewsPart& part = r.hud[seat][i];
            if (part.height != 8 && part.height != 16) return false;
            for (uint8_t c : part.colours)
                if (c > 63) return false;
        }
    }
    return true;
}

// Section layout: magic, 4 zero bytes, pending, active, the prepared scroll
// (pending, stage, camera, 2048 bytes), the status-display offset, the
// visible flag, a zero byte.
enum : int {
    // With 6808-byte records the offsets come to 8, 6816, 13624, 15676 and 15678, and two final
    // bytes make 15680.
    kPendingAt = 8,
    kActiveAt = kPendingAt + (int)sizeof(Bk1ViewsRecord),
    kScrollAt = kActiveAt + (int)sizeof(Bk1ViewsRecord),
    kOffsetAt = kScrollAt + 4 + 2048,
    kVisibleAt = kOffsetAt + 2,
};
static_assert(kVisibleAt + 2 == BK1_VIEWS_SECTION_SIZE, "views section is 15680 bytes");

// Decodes a seat's 33 x 30 background tiles from its camera, rounded to 8.
void decode_seat(Bk1ViewsRecord& r, int seat) {
    // A camera of 291 rounds down to 288; 33 columns then reach 552, past the view's right edge at
    // 547, so the rounding leaves no gap.
    int x0 = r.seat_camera[seat] & ~7;
    for (int row = 0; row < 30; row++)
        for (int c = 0; c < 33; c++) {
            int tile = 0, palette = 0;
            bk1_ws_map_tile(x0 + 8 * c, row * 8, &tile, &palette);
            r.tiles[seat][row * 33 + c] = (uint8_t)tile;
            r.palettes[seat][row * 33 + c] = (uint8_t)palette;
        }
}

}  // namespace

const Bk1ViewsRecord* bk1_views_pending() { return &views.pending; }
const Bk1ViewsRecord* bk1_views_active() { return &views.active; }

void bk1_views_capture() {
    Bk1ViewsRecord& r = views.pending;
    // Clearing first leaves tiles, parts and hud_mask at zero on the paths that skip them. It also
    // drops slots already added by the display hooks, so those must run after this call to
    // survive.
    memset(&r, 0, sizeof r);
    r.pending = 1;
    r.stage = peek(0x0031);
    r.camera = (uint16_t)bk1_ws_camera();
    r.b4 = peek(0x00B4) != 0;
    int cameras[2];
    WsState& ws = bk1_ws_state();
    if (bk1_coop_independent_views() && bk1_coop_split_cameras(cameras) && bk1_ws_stage_ready() &&
        ws.map_stage == r.stage) {
        bool busy = bk1_coop_scene_busy();
        r.valid = 1;
        r.busy = busy;
        r.order = peek(0x0023) & 1;
        r.no_split = !bk1_coop_split_active();
        // Cameras are clamped to the range record_ok accepts: -5 becomes 0 and $2F40 becomes
        // $2F00, whose 256-pixel view ends at $3000.
        for (int seat = 0; seat < 2; seat++)
            r.seat_camera[seat] = (uint16_t)(cameras[seat] < 0 ? 0 : cameras[seat] > 0x2F00 ? 0x2F00 : cameras[seat]);
        if (!busy)
            for (int seat = 0; seat < 2; seat++) decode_seat(r, seat);
        if (!r.no_split)
            for (int seat = 0; seat < 2; seat++) bk1_views_capture_hud(seat);
        return;
    }
    if (bk1_coop_any_seat_visible() && r.stage < 10 && peek(0x0054) == 32) {
        r.shared = 1;
        int focus = 0;
        // Both page numbers are inclusive: 2 and 4 give a strip from $0200 up to, but not
        // including, $0500.
        int start = peek(0x0027) * 256, end = (peek(0x0028) + 1) * 256;
        if (!bk1_coop_scene_busy() && bk1_coop_shared_focus(&focus) && end > start && end <= 0x3000) {
            r.focus_x = (uint16_t)(focus < 0 ? 0 : focus > 0x2FFF ? 0x2FFF : focus);
            r.focus_valid = 1;
            r.strip_start = (uint16_t)start;
            r.strip_end = (uint16_t)end;
        }
        for (int seat = 0; seat < 2; seat++) bk1_views_capture_hud(seat);
    }
}

// Runs the game's own display routines with this seat's values in RAM, then collects the sprites
// they leave in the OAM buffer. On failure a valid seat keeps zero parts and the failure counter
// goes up.
bool bk1_views_capture_hud(int seat) {
    Bk1ViewsRecord& r = views.pending;
    WsState& ws = bk1_ws_state();
    if (seat < 0 || seat > 1) return false;
    r.parts[seat] = 0;
    uint8_t personal[10];
    for (int i = 0; i < 8; i++) personal[i] = bk1_coop_peek(seat, (uint16_t)(0x006A + i));
    personal[8] = bk1_coop_peek(seat, 0x03E1);
    personal[9] = bk1_coop_peek(seat, 0x03E2);
    int weapon = bk1_effective_weapon();
    if (!cyc_mod_isolate_begin()) {
        ws.counters.failures++;
        return false;
    }
    for (int i = 0; i < 8; i++) cyc_mod_poke((uint16_t)(0x006A + i), personal[i]);
    cyc_mod_poke(0x03E1, personal[8]);
    cyc_mod_poke(0x03E2, personal[9]);
    cyc_mod_poke(0x005F, (uint8_t)weapon);
    // $000D is the OAM offset the display starts from, as bk1_views_hud_begin also reads it.
    // Setting each sprite's Y to 248 puts old sprites past the 239 cut-off, so the loop below
    // picks up only what the routines place.
    cyc_mod_poke(0x000D, 0);
    for (int i = 0; i < 64; i++) cyc_mod_poke((uint16_t)(0x0200 + 4 * i), 248);
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    bool ok = cyc_mod_call(0xC413, &regs);
    cyc_mod_get_regs(&regs);
    ok = ok && cyc_mod_call(0xD36E, &regs);
    int written = 0;
    Bk1ViewsPart parts[32];
    bool tall = (peek(0x00FF) & 0x20) != 0;
    uint32_t table = (peek(0x00FF) & 0x08) ? 0x1000 : 0;
    for (int i = 0; ok && i < 64; i++) {
        uint16_t e = (uint16_t)(0x0200 + 4 * i);
        if (peek(e) >= 239) continue;
        // The local array holds 32 parts, so a 33rd visible sprite fails the whole capture.
        // Leaving by break still reaches cyc_mod_isolate_end.
        if (written == 32) {
            ok = false;
            break;
        }
        Bk1ViewsPart& p = parts[written++];
        uint8_t tile = peek((uint16_t)(e + 1));
        p.x = peek((uint16_t)(e + 3));
        p.y = peek(e);
        p.attributes = peek((uint16_t)(e + 2));
        p.height = tall ? 16 : 8;
        // Tall sprites take the pattern table from tile bit 0: tile $43 reads from $1420. An
        // 8-line sprite uses the table chosen by $00FF, so $43 reads from $0430 or $1430.
        uint32_t address = tall ? (uint32_t)((tile & 1) * 0x1000 + (tile & 0xFE) * 16) : table + tile * 16u;
        for (int k = 0; k < 32; k++) p.pattern[k] = k < 16 || tall ? cyc_present_chr_read(address + (uint32_t)k) : 0;
        for (int k = 0; k < 4; k++) p.colours[k] = peek((uint16_t)(0x03E0 + 4 * (p.attributes & 3) + k)) & 0x3F;
    }
    cyc_mod_isolate_end();
    if (!ok) {
        ws.counters.failures++;
        return false;
    }
    memcpy(r.hud[seat], parts, sizeof(Bk1ViewsPart) * (size_t)written);
    r.parts[seat] = (uint8_t)written;
    return true;
}

int bk1_views_hud_begin() {
    // While bk1_views_capture_hud runs the routine in isolation, it must not be skipped for
    // independent views, nor may it overwrite the offset noted for the real run.
    if (cyc_mod_isolated()) return 0;
    int cameras[2];
    if (bk1_coop_independent_views() && bk1_coop_split_cameras(cameras)) return 1;
    views.hud_offset = peek(0x000D);
    views.hud_visible = (peek(0x00BB) & 0x80) == 0;
    return 0;
}

void bk1_views_hud_end() {
    if (cyc_mod_isolated() || views.hud_offset < 0) return;
    if (views.hud_visible) {
        ModRegs regs;
        cyc_mod_get_regs(&regs);
        // Slots run from the one after the start offset to Y / 4: an offset of 16 and Y of 40 give
        // slots 5 to 10. Y of 248 extends the range to slot 63.
        int last = regs.y / 4 + (regs.y == 248 ? 1 : 0);
        for (int slot = views.hud_offset / 4 + 1; slot <= last && slot < 64; slot++) {
            views.pending.hud_mask |= 1ull << slot;
            for (int k = 0; k < 4; k++) views.pending.hud_oam[4 * slot + k] = peek((uint16_t)(0x0200 + 4 * slot + k));
        }
    }
    views.hud_offset = -1;
}

void bk1_views_publish() {
    if (!views.pending.pending) return;
    views.active = views.pending;
    // The flag is cleared only in the active copy, so a transfer with no new build publishes the
    // same record again.
    views.active.pending = 0;
}

void bk1_views_reset() {
    memset(&views.pending, 0, sizeof views.pending);
    memset(&views.active, 0, sizeof views.active);
    views.hud_offset = -1;
    views.hud_visible = 0;
    memset(bk1_ws_state().block.spawn_done, 0, sizeof bk1_ws_state().block.spawn_done);
}

int bk1_views_save(uint8_t* buffer, int capacity) {
    if (!buffer || capacity < BK1_VIEWS_SECTION_SIZE) return -1;
    const WsState& ws = bk1_ws_state();
    memset(buffer, 0, BK1_VIEWS_SECTION_SIZE);
    memcpy(buffer, kMagic, 4);
    memcpy(buffer + kPendingAt, &views.pending, sizeof views.pending);
    memcpy(buffer + kActiveAt, &views.active, sizeof views.active);
    buffer[kScrollAt] = ws.scroll_pending;
    buffer[kScrollAt + 1] = (uint8_t)ws.scroll_stage;
    buffer[kScrollAt + 2] = (uint8_t)ws.scroll_camera;
    buffer[kScrollAt + 3] = (uint8_t)(ws.scroll_camera >> 8);
    memcpy(buffer + kScrollAt + 4, ws.scroll_nt, sizeof ws.scroll_nt);
    memcpy(buffer + kOffsetAt, &views.hud_offset, 2);
    buffer[kVisibleAt] = views.hud_visible;
    return BK1_VIEWS_SECTION_SIZE;
}

// Touches no live state, so a load can be refused before anything changes. Length 0 is accepted
// and makes load clear the records and cancel the prepared scroll.
bool bk1_views_check(const uint8_t* data, int length) {
    if (length == 0) return true;
    if (!data || length != BK1_VIEWS_SECTION_SIZE || memcmp(data, kMagic, 4) != 0) return false;
    uint8_t scroll = data[kScrollAt];
    int camera = data[kScrollAt + 2] | data[kScrollAt + 3] << 8;
    if (scroll > 1 || (scroll && (data[kScrollAt + 1] >= 10 || camera > 0x2F00))) return false;
    int16_t offset;
    memcpy(&offset, data + kOffsetAt, 2);
    // 248 is the highest offset allowed because bk1_views_hud_end begins at offset / 4 + 1, here
    // slot 63, the last one.
    if (data[kVisibleAt] > 1 || !(offset == -1 || (offset >= 0 && offset <= 248 && offset % 4 == 0))) return false;
    // Copying gives the record its proper alignment whatever the section's address. Being static
    // keeps 6808 bytes off the stack, but concurrent calls would share it.
    static Bk1ViewsRecord r;
    for (int at : {(int)kPendingAt, (int)kActiveAt}) {
        memcpy(&r, data + at, sizeof r);
        if (!record_ok(r)) return false;
    }
    return true;
}

bool bk1_views_load(const uint8_t* data, int length) {
    if (!bk1_views_check(data, length)) return false;
    WsState& ws = bk1_ws_state();
    if (length == 0) {
        memset(&views.pending, 0, sizeof views.pending);
        memset(&views.active, 0, sizeof views.active);
        views.hud_offset = -1;
        views.hud_visible = 0;
        ws.scroll_pending = false;
        return true;
    }
    memcpy(&views.pending, data + kPendingAt, sizeof views.pending);
    memcpy(&views.active, data + kActiveAt, sizeof views.active);
    ws.scroll_pending = data[kScrollAt] != 0;
    ws.scroll_stage = data[kScrollAt + 1];
    ws.scroll_camera = data[kScrollAt + 2] | data[kScrollAt + 3] << 8;
    memcpy(ws.scroll_nt, data + kScrollAt + 4, sizeof ws.scroll_nt);
    memcpy(&views.hud_offset, data + kOffsetAt, 2);
    views.hud_visible = data[kVisibleAt];
    return true;
}

void bk1_views_register() {
    cyc_state_register_section("bk1.coop.views", bk1_views_save, bk1_views_load);
    cyc_state_section_set_check("bk1.coop.views", bk1_views_check);
}
