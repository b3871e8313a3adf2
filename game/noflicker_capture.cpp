// No-flicker capture: at the main loop's sprite build, every object and the
// status display drawn alone in one isolated scope and kept as parts or,
// for the player and charged shots, as full-colour overlays.
#include "game/noflicker.h"
#include "game/backport/charge.h"
#include "game/backport/slide.h"
#include "game/character/rook.h"
#include "game/character/video.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "game/coop/coop.h"
#include "game/coop/weapon_gfx.h"
#include <cstddef>
#include <cstring>

namespace {

// Fills the pending record and hands it to the active one that the drawing code reads. For each
// object a capture sets a camera around it, runs the game's own draw routine and turns the sprite
// entries left at 0x0200 into parts or an overlay. Helpers report trouble through nf.failed, which
// leaves the whole record not ready. The video state is saved before the isolated scope and put
// back after it, together with the current seat. Publishing does nothing unless a capture came
// before it.
const uint16_t kMainLoopReturn = 0x91C1;

struct Capture {
    Bk1NfRecord records[2];  // pending, active
    bool failed;
    uint32_t scratch[256 * 240];
    uint8_t video[8192];
} nf;

uint8_t peek(uint16_t a) { return cyc_mod_peek(a); }
void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }

Bk1NfRecord& pending() { return nf.records[0]; }

void hide_oam() {
    // Only the y byte is written. The scans skip entries with y 239 or more, so after a draw they
    // see just the entries it placed.
    for (int i = 0; i < 64; i++) poke((uint16_t)(0x0200 + 4 * i), 248);
}

bool call(uint16_t address) {
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    return cyc_mod_call(address, &regs);
}

int object_x(int slot) { return peek((uint16_t)(0x0460 + slot)) * 256 + peek((uint16_t)(0x0480 + slot)); }

bool fill_part(Bk1NfPart* p, int entry, int x, int slot, int seat, bool weapon_tiles) {
    uint16_t e = (uint16_t)(0x0200 + 4 * entry);
    uint8_t tile = peek((uint16_t)(e + 1)), attributes = peek((uint16_t)(e + 2));
    uint8_t ctrl = peek(0x00FF);
    memset(p, 0, sizeof *p);
    p->x = (int16_t)x;
    p->y = peek(e);
    p->height = (ctrl & 0x20) ? 16 : 8;
    p->attributes = attributes;
    p->slot = (uint8_t)slot;
    p->seat = (uint8_t)seat;
    // The colours are copied from the palette bytes at 0x03E0, so the part keeps them when the
    // palette changes later: attributes 2 reads 0x03E8 to 0x03EB.
    for (int k = 0; k < 4; k++) p->colours[k] = peek((uint16_t)(0x03E0 + (attributes & 3) * 4 + k)) & 0x3F;
    // In 16-line mode bit 0 of the tile picks the pattern table and the rest an even tile: tile
    // 0x35 starts at 0x1340. In 8-line mode bit 3 of the control byte picks the table.
    uint32_t base = p->height == 16 ? (uint32_t)(tile & 1) * 0x1000 + (uint32_t)(tile & 0xFE) * 16
                                    : ((ctrl & 0x08) ? 0x1000u : 0u) + (uint32_t)tile * 16;
    for (int i = 0; i < 2 * p->height; i++) {
        uint32_t address = base + (uint32_t)i;
        uint8_t byte = cyc_present_chr_read(address);
        p->pattern[i] = weapon_tiles ? bk1_weapon_gfx_chr_byte((uint16_t)address, byte) : byte;
    }
    return true;
}

void capture_hud(int seat) {
    Bk1NfRecord& r = pending();
    hide_oam();
    poke(0x000D, 0);
    if (!call(0xD36E)) {
        nf.failed = true;
        return;
    }
    for (int n = 0; n < 64; n++) {
        uint16_t e = (uint16_t)(0x0200 + 4 * n);
        if (peek(e) >= 239) continue;
        if (r.hud_count[seat] >= BK1_NF_HUD_PARTS) {
            nf.failed = true;
            return;
        }
        Bk1NfPart& p = r.hud[seat][r.hud_count[seat]++];
        // The status display keeps screen x; objects get the camera added to theirs.
        fill_part(&p, n, peek((uint16_t)(e + 3)), BK1_NF_STATUS_SLOT, seat, false);
        p.status_bar = bk1_is_status_sprite(p.x, p.y, peek((uint16_t)(e + 1)), p.attributes);
    }
}

enum Outcome { NO_OVERLAY, OVERLAY_DONE, OVERLAY_FAILED };

// Whether the overlay could replace any sprite of this object.
bool overlay_possible(int slot) {
    if (slot == 0) return bk1_rook_enabled() || bk1_slide_enabled();
    return slot >= 2 && slot <= 4 && bk1_charge_enabled();
}

// The scratch picture stays clear between overlays: only the drawn box is cleared.
void clear_scratch(int left, int right, int top, int bottom) {
    for (int y = top; y <= bottom; y++) memset(&nf.scratch[y * 256 + left], 0, (size_t)(right - left + 1) * 4);
}

Outcome capture_overlay(int slot, int seat, int camera) {
    Bk1NfRecord& r = pending();
    if (!overlay_possible(slot)) return NO_OVERLAY;
    bk1_video_capture_oam_copy();
    bk1_video_latch_seat(seat);
    bool drew = false;
    // The dust is drawn without touching drew, so it alone does not make an overlay.
    if (slot == 0) bk1_video_draw_dust_captured(nf.scratch, 256, 0, nullptr);
    for (int n = 1; n < 64; n++)
        if (peek((uint16_t)(0x0200 + 4 * n)) < 239)
            drew |= bk1_video_draw_at_sprite_captured(nf.scratch, 256, 0, nullptr, n);
    if (!drew && slot != 0) return NO_OVERLAY;  // slot 0 may have drawn the dust
    int left = 256, right = -1, top = 240, bottom = -1;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++)
            if (nf.scratch[y * 256 + x] >> 24) {
                if (x < left) left = x;
                if (x > right) right = x;
                if (y < top) top = y;
                if (y > bottom) bottom = y;
            }
    // Only dust was drawn. It is wiped, or it would widen the box of the next overlay, and the
    // object is kept as parts instead.
    if (!drew) {
        if (right >= 0) clear_scratch(left, right, top, bottom);
        return NO_OVERLAY;
    }
    // A sprite was replaced but no pixel is visible, so the object is finished with neither an
    // overlay nor parts.
    if (right < 0) return OVERLAY_DONE;
    int w = right - left + 1, h = bottom - top + 1;
    // The box must fit the fixed overlay picture: columns 100 to 163 make 64 and fit, 100 to 164
    // do not.
    if (w > BK1_NF_OVERLAY_SIDE || h > BK1_NF_OVERLAY_SIDE || r.overlay_count >= BK1_NF_OVERLAYS) {
        clear_scratch(left, right, top, bottom);
        return OVERLAY_FAILED;
    }
    Bk1NfOverlay& o = r.overlays[r.overlay_count++];
    memset(&o, 0, sizeof o);
    o.x = (int16_t)(camera + left);
    o.top = (uint16_t)top;
    o.width = (uint8_t)w;
    o.height = (uint8_t)h;
    o.slot = (uint8_t)slot;
    o.seat = (uint8_t)seat;
    o.flag = peek(0x0013) & 0x20;
    for (int y = 0; y < h; y++)
        memcpy(&o.pixels[y * BK1_NF_OVERLAY_SIDE], &nf.scratch[(top + y) * 256 + left], (size_t)w * 4);
    clear_scratch(left, right, top, bottom);
    return OVERLAY_DONE;
}

void capture_object(int slot, int seat) {
    Bk1NfRecord& r = pending();
    if (peek((uint16_t)(0x0600 + slot)) >= 248) return;
    // Puts the object at screen x 128, leaving room on both sides for its sprites. At world x 600
    // the camera is 472. Near the left edge it goes negative, as -88 for x 40, and is written as
    // the bytes 0xA8 and 0xFF; adding it back to a sprite's x gives world x again.
    int camera = object_x(slot) - 128;
    poke(0x001A, (uint8_t)camera);
    poke(0x001B, (uint8_t)(camera >> 8));
    poke(0x000D, 0);
    poke(0x000C, (uint8_t)slot);
    hide_oam();
    bk1_video_frame_begin();
    bk1_video_capture_pose();
    if (!call(0xD16E)) {
        nf.failed = true;
        return;
    }
    // Entry 0 is left out here and in the later scans of an object; the status display scan does
    // include it.
    for (int n = 1; n < 64; n++)
        if (peek((uint16_t)(0x0200 + 4 * n)) < 239) {
            bk1_video_mark_sprite(n);
            r.native[seat]++;
        }
    bk1_video_pose_done();
    if (slot == 0 || (slot >= 2 && slot <= 4)) {
        Outcome o = capture_overlay(slot, seat, camera);
        if (o == OVERLAY_FAILED) nf.failed = true;
        // A finished or failed overlay must not be followed by parts, or the object would be
        // recorded twice.
        if (o != NO_OVERLAY) return;
    }
    bool weapon_tiles = slot == 0 || (slot >= 2 && slot <= 15);
    for (int n = 1; n < 64; n++) {
        uint16_t e = (uint16_t)(0x0200 + 4 * n);
        if (peek(e) >= 239) continue;
        if (r.part_count >= BK1_NF_PARTS) {
            nf.failed = true;
            return;
        }
        fill_part(&r.parts[r.part_count++], n, camera + peek((uint16_t)(e + 3)), slot, seat, weapon_tiles);
    }
}

// Records stay zero beyond their counts, so clearing and copying touch only
// what is in use.
void clear_record(Bk1NfRecord* r) {
    memset(r->parts, 0, sizeof(Bk1NfPart) * r->part_count);
    for (int seat = 0; seat < 2; seat++) memset(r->hud[seat], 0, sizeof(Bk1NfPart) * r->hud_count[seat]);
    memset(r->overlays, 0, sizeof(Bk1NfOverlay) * r->overlay_count);
    // The header holds the counts that bound the clears above, so it is cleared after them.
    memset(r, 0, offsetof(Bk1NfRecord, parts));
    // Covers the zero bytes too, which directly follow hud_count in the record.
    memset(r->hud_count, 0, sizeof r->hud_count + sizeof r->zero);
}

void copy_record(Bk1NfRecord* to, const Bk1NfRecord& from) {
    // Removes what a longer earlier record left behind: going from 50 parts to 30, entries 30 to
    // 49 would otherwise keep old data.
    clear_record(to);
    memcpy(to, &from, offsetof(Bk1NfRecord, parts));
    memcpy(to->parts, from.parts, sizeof(Bk1NfPart) * from.part_count);
    for (int seat = 0; seat < 2; seat++) memcpy(to->hud[seat], from.hud[seat], sizeof(Bk1NfPart) * from.hud_count[seat]);
    memcpy(to->hud_count, from.hud_count, sizeof from.hud_count);
    memcpy(to->overlays, from.overlays, sizeof(Bk1NfOverlay) * from.overlay_count);
}

bool called_from_main_loop() {
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    // The stack pointer names the next free byte, so the return address lies one and two above it,
    // low byte first, wrapping inside the stack page. A 6502 call pushes the address of its own
    // last byte, so 0x91C1 stands for a call at 0x91BF.
    uint8_t low = peek((uint16_t)(0x0100 + ((regs.s + 1) & 255)));
    uint8_t high = peek((uint16_t)(0x0100 + ((regs.s + 2) & 255)));
    return (high << 8 | low) == kMainLoopReturn;
}

}  // namespace

Bk1NfRecord* bk1_noflicker_records() { return nf.records; }

void bk1_noflicker_capture() {
    Bk1NfRecord& r = pending();
    clear_record(&r);
    // Set before the early returns, so a capture that is skipped still publishes an empty record
    // that is not ready and replaces the old one.
    r.pending = 1;
    uint8_t stage = peek(0x0031);
    if (!bk1_noflicker_enabled() || cyc_mod_isolated() || stage > 9 || peek(0x0054) != 0x20) return;
    if (!called_from_main_loop()) return;
    if (bk1_rook_video_save(nf.video, sizeof nf.video) < 0) return;
    int anchor = bk1_coop_current_seat();
    r.anchor = (uint8_t)anchor;
    r.stage = stage;
    r.seats = bk1_coop_any_seat_visible() ? 2 : 1;
    nf.failed = false;
    bool coop = bk1_coop_enabled();
    bool ok = cyc_mod_isolate_begin();
    if (ok) {
        ok = call(0xC413);
        for (int i = 0; i < r.seats && ok && !nf.failed; i++) {
            // The anchor seat comes first: with anchor 1 the order is 1, 0, and with a single seat
            // only the anchor is captured.
            int seat = i ^ anchor;
            if (coop && !bk1_coop_isolated_select_seat(seat)) {
                nf.failed = true;
                break;
            }
            // fill_part() reads these two bytes as colours 1 and 2 of sprite palette 0, so they
            // must be this seat's before its sprites are captured.
            poke(0x03E1, bk1_coop_peek(seat, 0x03E1));
            poke(0x03E2, bk1_coop_peek(seat, 0x03E2));
            capture_hud(seat);
            capture_object(0, seat);
            for (int slot = 2; slot <= 15 && !nf.failed; slot++) capture_object(slot, seat);
        }
        if (ok && !nf.failed) {
            if (coop && !bk1_coop_isolated_select_seat(anchor)) nf.failed = true;
            // Slots 1 and 16 to 31 are captured for the anchor alone, which the drawing order
            // relies on.
            capture_object(1, anchor);
            for (int slot = 16; slot <= 31 && !nf.failed; slot++) capture_object(slot, anchor);
        }
        cyc_mod_isolate_end();
    }
    bk1_coop_set_seat_raw(anchor);
    if (!bk1_rook_video_load(nf.video, BK1_VIDEO_SECTION_SIZE)) nf.failed = true;
    r.ready = ok && !nf.failed;
    if (!r.ready) r.seats = 0;
}

void bk1_noflicker_publish() {
    Bk1NfRecord& r = pending();
    if (!r.pending) return;
    // Cleared before the copy, so the active record does not carry the flag and a second call
    // without a new capture changes nothing.
    r.pending = 0;
    copy_record(&nf.records[1], r);
}

const Bk1NfRecord* bk1_noflicker_pending() { return &nf.records[0]; }
const Bk1NfRecord* bk1_noflicker_active_record() { return &nf.records[1]; }
