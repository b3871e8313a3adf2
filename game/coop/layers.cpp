// Co-op sprite layers: drawing points of the game's sprite pass, the guest
// and split captures and the drawing of a captured layer.
#include "game/coop/layers.h"
#include "game/coop/coop.h"
#include "game/coop/play.h"
#include "game/coop/video_links.h"
#include "game/coop/weapon_gfx.h"
#include "engine/present.h"
#include "game/character/rook.h"
#include "game/character/video.h"
#include "game/weapons.h"
#include "machine/machine.h"
#include <cstring>

// [SECTION] Seat loading and sprite layer helpers

namespace {

// Capture values that are not saved.
struct CaptureScratch {
    int camera;             // split capture camera (seat x - 128)
    int16_t world_x[64];    // screen x of each recorded sprite against the camera
    uint8_t owner[64];      // object slot of each recorded sprite
    // Set by the OAM-full hook in a split capture, and ends the loop over the slots there.
    bool oam_full;
};
CaptureScratch scratch;

CoopModuleState& coop() { return *bk1_coop_state(); }
CoopState& st() { return coop().s; }
uint8_t peek(uint16_t a) { return cyc_mod_peek(a); }
void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }
bool live() { return coop().enabled && st().ready; }
// The high byte is the page and the low byte the place in it, so page 2 and 0x10 give 528.
int ram_x(int slot) { return peek((uint16_t)(0x0460 + slot)) * 256 + peek((uint16_t)(0x0480 + slot)); }

void write_camera(int camera) {
    poke(0x001A, (uint8_t)camera);
    poke(0x001B, (uint8_t)(camera >> 8));
}

// Copies the personal bytes from RAM to the record. It does not look at current_seat, so the
// caller must name the seat that is really loaded.
void store_seat(int seat) { bk1_coop_save_personal(&st().seats[seat & 1]); }
void load_seat(int seat) {
    st().current_seat = (uint8_t)(seat & 1);
    bk1_coop_load_personal(&st().seats[seat & 1]);
}

// With bump set, the bytes are raised by one for the drawing about to run. Slot 1 is copied but
// neither raised here nor put back by put_back_06a0.
void keep_06a0(uint8_t kept[16], bool bump) {
    for (int slot = 0; slot < 16; slot++) {
        kept[slot] = peek((uint16_t)(0x06A0 + slot));
        if (bump && slot != 1) poke((uint16_t)(0x06A0 + slot), (uint8_t)(kept[slot] + 1));
    }
}
void put_back_06a0(const uint8_t kept[16]) {
    for (int slot = 0; slot < 16; slot++)
        if (slot != 1) poke((uint16_t)(0x06A0 + slot), kept[slot]);
}

// The present CHR byte goes through the weapon graphics, which may answer with another, so a
// captured layer keeps the shapes of the seat loaded at capture time.
uint8_t pattern_byte(uint32_t address) {
    return bk1_weapon_gfx_chr_byte((uint16_t)address, cyc_present_chr_read(address));
}

// Fills a layer from the game's OAM and the capture records: a record whose
// OAM bytes changed since the sprite-writing hook is dropped.
void fill_layer(CoopSpriteLayer& layer, bool world) {
    // Takes positions, shapes and colours into the layer itself, so it can be drawn later when
    // RAM, CHR and palette belong to the other seat.
    CoopState& s = st();
    for (int i = 0; i < 256; i++) layer.oam[i] = peek((uint16_t)(0x0200 + i));
    layer.valid = s.capture_drawn;
    bool tall = (peek(0x00FF) & 0x20) != 0;
    for (int n = 0; n < 64; n++) {
        if (!((layer.valid >> n) & 1)) continue;
        const uint8_t* e = &layer.oam[4 * n];
        // An entry rewritten after the hook saw it belongs to something else by now.
        if (memcmp(e, s.capture_oam[n], 4) != 0) {
            layer.valid &= ~(1ull << n);
            continue;
        }
        CoopSpriteRecord& r = layer.records[n];
        // In a split capture the OAM x is relative to a camera set for that one object, so the x
        // worked out in the hook is used instead.
        r.x = world ? scratch.world_x[n] : (int16_t)e[3];
        r.y = e[0];
        r.attributes = e[2];
        r.height = tall ? 16 : 8;
        r.owner = scratch.owner[n];
        // For 8x16 sprites bit 0 of the tile number picks the pattern table and the rest the tile
        // pair: 0x25 gives 256 + 0x24 = 0x124. For 8x8 sprites bit 3 of 0x00FF picks the table.
        uint32_t tile = tall ? (e[1] & 1u) * 256 + (e[1] & 0xFEu) : ((peek(0x00FF) & 0x08) ? 256u : 0u) + e[1];
        memset(r.pattern, 0, sizeof r.pattern);
        for (int i = 0; i < r.height * 2; i++) r.pattern[i] = pattern_byte(tile * 16 + (uint32_t)i);
        for (int k = 0; k < 4; k++)
            r.palette[k] = (uint8_t)(peek((uint16_t)(0x03E0 + 4 * (r.attributes & 3) + k)) & 0x3F);
    }
}

bool in_stage() {
    uint8_t stage = peek(0x0031);
    return stage == st().activation_stage && stage < 10;
}

uint16_t pushed_return() {
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    return (uint16_t)(peek((uint16_t)(0x0100 + (uint8_t)(regs.s + 1))) |
                      peek((uint16_t)(0x0100 + (uint8_t)(regs.s + 2))) << 8);
}

// The game's intro preview of the partner: seat 1 drawn beside the player
// in an isolated run whose RAM changes are all undone.
void intro_preview() {
    CoopState& s = st();
    static uint8_t ram[BK1_COOP_RAM_SIZE];
    // The position is changed in RAM before the isolated run starts, so that run alone would not
    // undo it; this copy does.
    memcpy(ram, cyc_mod_ram, BK1_COOP_RAM_SIZE);
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    int seat = s.current_seat;
    s.current_seat = 1;
    // 24 pixels left of the player, but no further left than 16 pixels into the camera's page.
    int x = ram_x(0) - 24, low = peek(0x001B) * 256 + 16;
    if (x < low) x = low;
    poke(0x0460, (uint8_t)(x >> 8));
    poke(0x0480, (uint8_t)x);
    ModRegs call = regs;
    if (!bk1_coop_run_isolated(0xD131, &call, 1, 1)) s.failures++;
    cyc_mod_ram_restore(ram);
    s.current_seat = (uint8_t)seat;
    cyc_mod_set_regs(&regs);
    // Lets bk1_coop_guest_picture_ready accept the picture although ready is not set yet.
    s.intro = 1;
}

}  // namespace

int bk1_coop_capture_camera() { return scratch.camera; }

// With co-op off this reports open.
int bk1_coop_capture_open() { return !coop().enabled || st().capture_open; }

int bk1_coop_player_sprite_index() { return coop().enabled ? st().player_sprite_index : -1; }

// [SECTION] Drawing the guest's picture

int bk1_coop_guest_picture_ready() {
    const CoopModuleState& c = coop();
    const CoopState& s = c.s;
    if (!c.enabled || !(s.ready || s.intro) || s.wiping || bk1_weapons_menu_open() || !bk1_rook_art()) return 0;
    const uint8_t* oam = mach_oam();
    // The layers match the picture for which bk1_coop_end_draw took its snapshot. If the machine's
    // OAM differs, they belong to another frame and are not drawn.
    if (!oam || memcmp(oam, s.oam_snapshot, 256) != 0) return 0;
    if (c.view == 0) return s.guest_shown.valid != 0;
    return s.capture_valid && (s.split_shown[0].valid || s.split_shown[1].valid);
}

// ---- drawing points ----------------------------------------------------------

void bk1_coop_begin_draw() {
    CoopState& s = st();
    if (!coop().enabled) return;
    // On a change of seat, two pointers are aimed at 0x03E0, where fill_layer also reads its
    // colours.
    if (s.ready && s.current_seat != s.shown_seat) {
        poke(0x0038, 0xE0);
        poke(0x0039, 0x03);
        poke(0x003A, 0xE0);
        poke(0x003B, 0x03);
        poke(0x0034, 0x18);
        poke(0x0037, 0x01);
    }
    s.shown_seat = s.current_seat;
    s.phase0_drawn = 0;
    s.player_sprites_seen = 0;
    s.player_first_oam = 0;
    // Stays open until bk1_coop_end_draw has moved the pending layers on, which happens once for
    // each opening.
    s.capture_open = 1;
}

void bk1_coop_note_player_sprites() {
    if (!coop().enabled || peek(0x000C) != 0) return;
    // 0x000D counts bytes in OAM, four to an entry, so 0x1C becomes entry 7.
    st().player_first_oam = (uint8_t)((peek(0x000D) >> 2) & 0x3F);
    st().player_sprites_seen = 1;
}

int bk1_coop_draw_part_hook(uint16_t) {
    CoopState& s = st();
    int a = peek(0x000C);
    // Object slots from 16 up and slot 1 are not recorded. Outside a capture just slot 0 is, to
    // find the player's sprites.
    if (a >= 16 || a == 1 || (s.capture_phase == 0 && a != 0)) return 0;
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    // The entry after the one at X, so X = 0x10 gives entry 5. Past 63 there is no such entry and
    // nothing is recorded.
    int n = regs.x / 4 + 1;
    if (n >= 64) return 0;
    uint8_t* entry = s.capture_phase ? s.capture_oam[n] : s.phase0_oam[n];
    (s.capture_phase ? s.capture_drawn : s.phase0_drawn) |= 1ull << n;
    // The four bytes are kept as written now; fill_layer and bk1_coop_end_draw compare them with
    // OAM later to see whether the entry still stands.
    for (int i = 0; i < 4; i++) entry[i] = peek((uint16_t)(0x0200 + 4 * n + i));
    if (s.capture_phase) scratch.owner[n] = (uint8_t)a;
    // The object was drawn with its own centre at screen x 128, so the sprite's distance from 128
    // is added to the object's place. Object at 1000, sprite x 124 and camera 772 give 1000 - 4 -
    // 772 = 224.
    if (s.capture_phase == 2) scratch.world_x[n] = (int16_t)(ram_x(a) + ((int)entry[3] - 128) - scratch.camera);
    return 0;
}

int bk1_coop_private_oam_full_hook(uint16_t) {
    if (st().capture_phase != 2 || !cyc_mod_isolated()) return 0;
    scratch.oam_full = true;
    // 252 is the byte offset of the last entry, 63 * 4. The flag makes bk1_coop_capture_seat stop
    // after this object.
    poke(0x000D, 252);
    return 1;
}

// Makes the shown seat current without loading its bytes, and returns the previous one so the
// caller can put it back.
int bk1_coop_enter_shown_seat() {
    CoopState& s = st();
    int previous = s.current_seat;
    if (coop().enabled) {
        s.presented_seat = s.shown_seat;
        s.current_seat = s.shown_seat;
    }
    return previous;
}

int bk1_coop_enter_presented_seat() {
    CoopState& s = st();
    int previous = s.current_seat;
    if (coop().enabled) s.current_seat = s.presented_seat & 1;
    return previous;
}

void bk1_coop_end_draw() {
    CoopState& s = st();
    if (!coop().enabled) return;
    int camera = peek(0x001B) * 256 + peek(0x001A);
    // Pending layers become the shown ones once per bk1_coop_begin_draw, so a second call cannot
    // take in a half-built capture.
    if (s.capture_open) {
        if (s.split_request && bk1_coop_split_active()) {
            for (int seat = 0; seat < 2; seat++) {
                s.split_shown[seat] = s.split_pending[seat];
                // Records are relative to the layer's own camera, so the difference moves them to
                // the present view: 700 against 520 shifts them 180 to the right.
                s.split_shown[seat].x_shift = (int16_t)(s.split_shown[seat].camera - camera);
                bk1_video_latch_seat(seat);
            }
            // Split layers count just when the player's sprites were noted in the same draw.
            s.capture_valid = s.player_sprites_seen;
            s.split_request = 0;
        }
        s.guest_shown = s.guest_pending;
        s.guest_owner = s.pending_guest_owner & 1;
        // The guest cannot be the seat already on the screen, or it would appear twice.
        if (s.guest_owner == s.presented_seat) s.guest_shown.valid = 0;
        else if (s.guest_pending.valid) bk1_video_latch_seat(s.guest_owner);
        s.capture_open = 0;
    }
    // Worked out on each call, even with no new capture, because the camera may have moved since
    // the layer was taken.
    s.guest_shown.x_shift = (int16_t)(s.guest_shown.camera - camera);
    s.player_sprite_index = (int16_t)(s.player_first_oam & 0x3F);
    if (!s.player_sprites_seen) s.guest_shown.valid = 0;
    // Starts from the first entry noted for the player. A later entry recorded for slot 0 and
    // still unchanged in OAM replaces it, so the highest match wins.
    for (int i = 0; i < 64; i++) {
        if (!((s.phase0_drawn >> i) & 1)) continue;
        bool same = true;
        for (int k = 0; k < 4; k++) same = same && peek((uint16_t)(0x0200 + 4 * i + k)) == s.phase0_oam[i][k];
        if (same) s.player_sprite_index = (int16_t)i;
    }
    for (int i = 0; i < 256; i++) s.oam_snapshot[i] = peek((uint16_t)(0x0200 + i));
}

// ---- captures ----------------------------------------------------------------

void bk1_coop_draw_guest() {
    CoopModuleState& c = coop();
    CoopState& s = c.s;
    if (s.wiping || s.capture_phase || cyc_mod_isolated() || peek(0x0054) != 0x20 || peek(0x0400) != 20) return;
    if (live()) {
        // During a hand-off or with the partner loaded, the guest is not captured from here.
        if (s.current_seat == s.anchor && !s.handoff_phase && (peek(0x0420) & 0x0F) == 1) bk1_coop_capture_guest(0);
        return;
    }
    if (c.enabled && peek(0x0031) <= 9) intro_preview();
}

// [SECTION] Capturing seats and layers

void bk1_coop_capture_guest(int bump) {
    CoopState& s = st();
    int o = (s.anchor ^ 1) & 1;
    const CoopSeat& r = s.seats[o];
    // A guest with nothing to show still gets its owner noted, but its layer is made invalid so
    // the last picture does not linger.
    if ((r.dead && r.blast == 0) || r.teleport == 2) {
        s.pending_guest_owner = (uint8_t)o;
        s.guest_pending.valid = 0;
        return;
    }
    int previous = s.current_seat & 1;
    store_seat(previous);
    load_seat(o);
    uint8_t kept[16];
    if (bump) keep_06a0(kept, true);
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    if (!bk1_coop_run_isolated(0xD131, &regs, 1, 1)) s.failures++;
    // Put back before store_seat, or the guest's record would take on the raised bytes.
    if (bump) put_back_06a0(kept);
    store_seat(o);
    load_seat(previous);
}

void bk1_coop_build_guest_layer() {
    // The video side's copy is taken at the same moment as the layer, so both describe the same
    // OAM.
    bk1_video_capture_oam_copy();
    fill_layer(st().guest_pending, false);
}

void bk1_coop_capture_split() {
    CoopModuleState& c = coop();
    CoopState& s = c.s;
    // Cleared first, so a capture refused below leaves no request from an earlier frame for
    // bk1_coop_end_draw.
    s.split_request = 0;
    s.split_done = 0;
    if (!c.enabled || c.view == 0 || !s.ready || s.wiping || !in_stage()) return;
    bool main_pass = pushed_return() == 0x91C1;
    store_seat(s.current_seat);
    // The partner's 0x06A0 bytes are raised just when this was not reached from the pass that
    // returns to 0x91C1. The anchor's are not raised.
    for (int seat = 0; seat < 2; seat++) bk1_coop_capture_seat(seat, seat != s.anchor && !main_pass);
    s.split_request = 1;
    s.split_done = 1;
}

void bk1_coop_capture_seat(int seat, int bump) {
    CoopState& s = st();
    seat &= 1;
    int previous = s.current_seat & 1;
    store_seat(previous);
    load_seat(seat);
    CoopSpriteLayer& layer = s.split_pending[seat];
    // Zeroed before anything can fail, so an early return leaves a layer with no valid sprites.
    memset(&layer, 0, sizeof layer);
    scratch.camera = ram_x(0) - 128;
    // Puts the seat in the middle of its 256-pixel half: a seat at 900 gets camera 772.
    layer.camera = (uint16_t)scratch.camera;
    if (!cyc_mod_isolate_begin()) {
        s.failures++;
        load_seat(previous);
        return;
    }
    s.stepping = 1;
    s.capture_phase = 2;
    s.capture_drawn = 0;
    scratch.oam_full = false;
    // The sprite hooks must run inside the isolated calls, as they fill in the capture records.
    cyc_mod_isolate_allow_hooks(true);
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    ModRegs call = regs;
    bool ok = cyc_mod_call(0xC413, &call);
    uint8_t kept[16];
    if (ok) {
        poke(0x0054, 0x10);
        poke(0x000D, 0);
        write_camera(scratch.camera);
        poke(0x03E1, s.seats[seat].personal[bk1_coop_personal_index(0x03E1) - 1]);
        poke(0x03E2, s.seats[seat].personal[bk1_coop_personal_index(0x03E2) - 1]);
        // A y of 248 is below the picture, so entries not written by this capture stay hidden.
        for (int i = 0; i < 64; i++) poke((uint16_t)(0x0200 + 4 * i), 248);
        bk1_video_frame_begin();
        keep_06a0(kept, bump);
        bk1_coop_save_object_state();
        bool odd = peek(0x0023) & 1;
        for (int k = 0; k < 16 && ok; k++) {
            // The order turns round with the low bit of 0x0023, so when OAM runs full it is not
            // the same objects that are left out in both orders.
            int h = odd ? k : 15 - k;
            if (h == 1 || peek((uint16_t)(0x0600 + h)) >= 248) continue;
            // The camera moves to each object in turn, so the game draws it at screen x 128 even
            // when it is far from the seat. The hook then turns the result back into a place
            // against the seat's camera.
            write_camera(ram_x(h) - 128);
            poke(0x000C, (uint8_t)h);
            call = regs;
            ok = cyc_mod_call(0xD16E, &call);
            if (ok && scratch.oam_full) {
                bk1_video_pose_done();
                break;
            }
        }
        // Reached after a full OAM as well, and before the personal bytes are copied out below.
        if (bump) put_back_06a0(kept);
    }
    if (ok) {
        bk1_video_capture_oam_copy();
        fill_layer(layer, true);
    }
    int count = bk1_coop_personal_count();
    static uint8_t personal[BK1_COOP_PERSONAL_MAX];
    // Ending the isolated run puts RAM back, so the seat's bytes are carried across it here and go
    // into its record only if the calls succeeded.
    for (int i = 0; i < count; i++) personal[i] = peek(bk1_coop_personal_address(i));
    s.stepping = 0;
    s.capture_phase = 0;
    cyc_mod_isolate_end();
    if (ok) {
        for (int i = 0; i < count; i++) poke(bk1_coop_personal_address(i), personal[i]);
        store_seat(seat);
    } else {
        // A half-done capture must not be shown, and the seat's record keeps its earlier bytes.
        layer.valid = 0;
        s.failures++;
    }
    load_seat(previous);
}

// ---- pictures ----------------------------------------------------------------

int bk1_coop_layer_draw(uint32_t* pixels, int width, int offset, const uint8_t* mask, const CoopSpriteLayer* layer,
                        int seat, int owner_filter) {
    CoopState& s = st();
    int previous = s.current_seat;
    if (!pixels || !layer || width <= 0) return previous;
    // Only the seat number changes, for the video calls below; RAM stays as it is, since the layer
    // holds what the drawing needs.
    s.current_seat = (uint8_t)(seat & 1);
    offset += layer->x_shift;
    // A filter of -1 draws the whole layer and 0 slot 0 alone, both with dust and loose shots. A
    // higher number draws just that slot.
    if (owner_filter < 1) bk1_video_draw_dust_captured(pixels, width, offset, mask);
    // Counting down lets lower entries paint over higher ones, which is the console's sprite
    // priority.
    for (int n = 63; n >= 0; n--) {
        const CoopSpriteRecord& r = layer->records[n];
        if (!((layer->valid >> n) & 1) || (owner_filter >= 0 && owner_filter != r.owner) || r.y >= 239) continue;
        // A nonzero answer means the video side has dealt with this entry, so the 8-pixel tile is
        // not drawn as well.
        if (bk1_video_draw_at_sprite_captured(pixels, width, offset, mask, n)) continue;
        int height = r.height == 16 ? 16 : 8;
        bool behind = r.attributes & 0x20;
        for (int row = 0; row < height; row++) {
            // The console shows a sprite one line below its OAM y.
            int py = r.y + 1 + row;
            if (py > 239) break;
            uint8_t line = cyc_present_line_mask(py);
            // Bit 0x10 of the line's mask turns sprites on, and bit 0x04, tested below, shows them
            // in the leftmost 8 pixels. The latter counts at a width of 256 alone.
            if (!(line & 0x10)) continue;
            // Flipping runs over the full height, so the two tiles of a tall sprite change places
            // too: row 0 of 16 becomes 15, read from bytes 23 and 31.
            int p = (r.attributes & 0x80) ? height - 1 - row : row;
            uint8_t lo = r.pattern[(p / 8) * 16 + p % 8], hi = r.pattern[(p / 8) * 16 + p % 8 + 8];
            for (int c = 0; c < 8; c++) {
                int px = r.x + offset + c;
                if (px < 0 || px >= width || (width == 256 && px < 8 && !(line & 0x04))) continue;
                size_t at = (size_t)py * (size_t)width + (size_t)px;
                // A sprite with the behind bit gives way wherever the mask is set.
                if (behind && mask && mask[at]) continue;
                int bit = (r.attributes & 0x40) ? c : 7 - c;
                int colour = ((hi >> bit) & 1) * 2 + ((lo >> bit) & 1);
                // Colour 0 is transparent and leaves the pixel alone.
                if (colour) pixels[at] = cyc_present_color_rgb(r.palette[colour] & 0x3F);
            }
        }
    }
    if (owner_filter < 1) bk1_video_draw_loose_shots_captured(pixels, width, offset, mask);
    // The caller's seat goes back, so drawing a layer does not change which seat the game is
    // running.
    s.current_seat = (uint8_t)previous;
    return previous;
}

// [SECTION] Drawing split and guest sprites

void bk1_coop_draw_split_sprites(uint32_t* pixels, int width, int offset, const uint8_t* mask, int owner_filter) {
    if (!bk1_coop_split_active() || !bk1_coop_guest_picture_ready()) return;
    const CoopState& s = st();
    int shown = s.presented_seat & 1;
    // The other seat goes first, so the presented seat lies on top where the two overlap.
    bk1_coop_layer_draw(pixels, width, offset, mask, &s.split_shown[shown ^ 1], shown ^ 1, owner_filter);
    bk1_coop_layer_draw(pixels, width, offset, mask, &s.split_shown[shown], shown, owner_filter);
}

void bk1_coop_draw_guest_sprites(uint32_t* pixels, int width, int offset, const uint8_t* mask) {
    if (!bk1_coop_guest_picture_ready()) return;
    const CoopModuleState& c = coop();
    // The split view draws both captured seats here with no slot filter; the shared view has just
    // the guest to add, as the presented seat is in the game's own picture.
    if (c.view != 0) {
        int shown = c.s.presented_seat & 1;
        bk1_coop_layer_draw(pixels, width, offset, mask, &c.s.split_shown[shown ^ 1], shown ^ 1, -1);
        bk1_coop_layer_draw(pixels, width, offset, mask, &c.s.split_shown[shown], shown, -1);
        return;
    }
    bk1_coop_layer_draw(pixels, width, offset, mask, &c.s.guest_shown, c.s.guest_owner, -1);
}
