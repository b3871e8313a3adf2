// Widescreen frame pipeline and enemy rules behind the hook plugins: packet
// capture of every object at build/draw/emit, OAM kinds and the
// last-finished copies at the OAM transfer, cull retention, spawn gating,
// wide and split spawning and the release of spawn flags.
#include "game/widescreen/state.h"
#include "game/widescreen/views.h"
#include "engine/isolate.h"
#include "engine/modapi.h"
#include "game/backport/slide.h"
#include "game/character/video.h"
#include "game/coop/coop.h"
#include "game/coop/layers.h"
#include "game/coop/weapon_gfx.h"
#include "game/noflicker.h"
#include <cstring>

namespace {

// Runs at the hooked points of the game's frame and tells the wide picture where each sprite
// belongs in the level. Build empties the packet list, draw records an object's sprites in level
// coordinates, emit ties the real OAM entries to those packets, and the OAM transfer copies the
// finished lists aside. On the enemy side, the cull hook keeps objects inside the wide window
// alive and the spawn hook creates those the game's own screen would miss. Trial runs happen on an
// isolated machine, and only chosen results are written back. The per-record spawn_done flags stop
// a record from spawning again until it leaves the window.
uint8_t peek(uint16_t a) { return cyc_mod_peek(a); }
void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }

bool pipeline_on() { return bk1_ws_state().enabled || bk1_coop_enabled(); }
// Scene checks come on top of the switch, so menus and transitions capture and spawn nothing.
bool active() { return pipeline_on() && bk1_ws_scene_active(); }

// An object's Y of 248 or more marks its slot as free.
bool slot_empty(int slot) { return peek((uint16_t)(0x0600 + slot)) >= 248; }

// ---- frame pipeline ------------------------------------------------------------

void build() {
    WsState& ws = bk1_ws_state();
    bk1_coop_draw_guest();
    bk1_coop_draw_as_anchor();
    bk1_coop_begin_draw();
    bk1_weapon_gfx_note();
    if (bk1_coop_split_active()) bk1_coop_capture_split();
    bk1_slide_restore_input();
    bk1_video_frame_begin();
    bk1_views_capture();
    bk1_noflicker_capture();
    // Only the lists in progress are emptied; the last finished frame stays readable.
    // packets_started keeps emit from matching before an object has been captured.
    ws.block.count = 0;
    memset(ws.block.oam_kind, 0, sizeof ws.block.oam_kind);
    ws.packets_started = false;
}

void capture_packets(int object) {
    WsState& ws = bk1_ws_state();
    if (object > 31 || slot_empty(object)) return;
    // Marks where this object's packets begin, so match_packet searches them and not those of
    // earlier objects. It is set before isolation can fail, which leaves an empty range rather
    // than an old one.
    ws.capture_begin = ws.block.count;
    ws.capture_camera = bk1_ws_camera();
    ws.packets_started = true;
    int x = bk1_ws_object_x(object);
    if (!cyc_mod_isolate_begin()) {
        ws.counters.failures++;
        return;
    }
    // Redraws the object with the camera placed so that it stands at screen x 128, where the
    // screen edges do not cut it. An object at 1000 gets camera 872, and its sprite at screen x
    // 120 is stored as 992.
    int camera = x - 128;
    poke(0x001A, (uint8_t)camera);
    poke(0x001B, (uint8_t)(camera >> 8));
    poke(0x000D, 0);
    // Hides every entry first, so whatever is visible after the call came from this object.
    for (int i = 0; i < 64; i++) poke((uint16_t)(0x0200 + 4 * i), 248);
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    if (cyc_mod_call(0xD16E, &regs)) {
        for (int i = 1; i < 64; i++) {
            uint16_t e = (uint16_t)(0x0200 + 4 * i);
            uint8_t y = peek(e);
            if (y >= 239) continue;
            if (ws.block.count >= BK1_WS_PACKETS) {
                // Packets past the limit are counted and dropped, not written.
                ws.counters.overflow++;
                continue;
            }
            WsPacket& p = ws.block.packets[ws.block.count++];
            // The PPU shows a sprite one line below its OAM Y, hence y + 1.
            p = {(int16_t)(camera + peek((uint16_t)(e + 3))), (uint16_t)(y + 1), peek((uint16_t)(e + 1)),
                 peek((uint16_t)(e + 2)), (uint8_t)object, 0};
        }
    } else {
        ws.counters.failures++;
    }
    cyc_mod_isolate_end();
}

int draw() {
    int object = peek(0x000C);
    bk1_coop_note_player_sprites();
    // With a split capture ready, object 0 and objects 2 to 15 are answered with 1 and no packets;
    // the others take the normal path.
    if (bk1_coop_split_capture_ready() && (object == 0 || (object >= 2 && object <= 15))) return 1;
    if (active()) capture_packets(object);
    bk1_video_capture_pose();
    return 0;
}

// The OAM entry the sprite at the emit site went to, or -1.
int emitted_entry() {
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    // X is a byte offset into OAM: 8 means entry 3. From 252 on the result would be entry 64,
    // outside the 64-entry arrays.
    return regs.x >= 252 ? -1 : regs.x / 4 + 1;
}

// Packet search for the sprite just emitted into OAM entry slot.
void match_packet(int slot) {
    WsState& ws = bk1_ws_state();
    if (slot < 0 || !active() || !ws.packets_started) return;
    uint16_t e = (uint16_t)(0x0200 + 4 * slot);
    uint8_t y = peek(e), tile = peek((uint16_t)(e + 1)), attributes = peek((uint16_t)(e + 2));
    // OAM holds only eight bits of x, so the level position is compared by its low byte. With
    // camera 1000 and OAM x 50 both sides give 26, and the packet supplies the full 1050.
    uint8_t low = (uint8_t)(peek((uint16_t)(e + 3)) + ws.capture_camera);
    if (y >= 239) return;
    for (uint32_t i = ws.capture_begin; i < ws.block.count; i++) {
        const WsPacket& p = ws.block.packets[i];
        if (p.top != y + 1 || p.tile != tile || p.attributes != attributes || (uint8_t)p.x != low) continue;
        ws.block.oam_kind[slot] = 1;
        ws.block.oam_x[slot] = p.x;
        return;
    }
}

void emit() {
    int entry = emitted_entry();
    match_packet(entry);
    bk1_video_mark_sprite(entry);
}

void oam_transfer() {
    WsState& ws = bk1_ws_state();
    // A background prepared for another stage is discarded, and the flag is cleared either way so
    // it is uploaded at most once.
    if (ws.scroll_pending && ws.scroll_stage == peek(0x0031)) {
        if (!cyc_mod_ciram_write(0, ws.scroll_nt, sizeof ws.scroll_nt)) ws.counters.failures++;
    }
    ws.scroll_pending = false;
    // The shown seat is entered for the weapon graphics and the end of drawing, then the earlier
    // seat is put back.
    int seat = bk1_coop_enter_shown_seat();
    bk1_weapon_gfx_apply();
    bk1_coop_end_draw();
    bk1_coop_set_seat_raw(seat);
    if (!bk1_coop_split_active()) bk1_video_latch();
    bk1_views_publish();
    bk1_noflicker_publish();
    // The steps above also serve features that work without widescreen or co-op, so they must stay
    // ahead of this return.
    if (!pipeline_on()) return;
    WsPacketBlock& b = ws.block;
    for (int i = 0; i < 64; i++) {
        uint16_t e = (uint16_t)(0x0200 + 4 * i);
        uint8_t x = peek((uint16_t)(e + 3));
        // Status sprites override a packet match: kind 2 holds a position on the screen, not in
        // the level.
        if (!bk1_is_status_sprite(x, peek(e), peek((uint16_t)(e + 1)), peek((uint16_t)(e + 2)))) continue;
        b.oam_kind[i] = 2;
        b.oam_x[i] = (int16_t)(x - 16);
    }
    // The copies keep a complete frame available while the live lists are refilled.
    b.last_count = b.count;
    memcpy(b.last, b.packets, sizeof b.packets);
    memcpy(b.last_oam_x, b.oam_x, sizeof b.oam_x);
    memcpy(b.last_oam_kind, b.oam_kind, sizeof b.oam_kind);
    b.count = 0;
    memset(b.oam_kind, 0, sizeof b.oam_kind);
}

// ---- enemies -------------------------------------------------------------------

// x lies within margin of the wide window (or of either split view).
bool in_window(int x, int margin) {
    // Independent views need a test against each camera, because the gap between them is not in
    // view.
    if (bk1_coop_independent_views()) return bk1_ws_in_split_views(x, margin);
    int left, right;
    bk1_ws_viewport(&left, &right);
    return x >= left - margin && x < right + margin;
}

void cull() {
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    if (regs.x >= 32 || !in_window(bk1_ws_object_x(regs.x), 16)) return;
    // Reports a zero result in A with the zero flag set and the negative flag clear, so the code
    // after the hook keeps the object. P 0xA5 becomes 0x27.
    regs.a = 0;
    regs.p = (uint8_t)((regs.p & 0x7D) | 2);
    cyc_mod_set_regs(&regs);
    bk1_ws_state().counters.retains++;
}

int spawn_candidate() {
    // call_spawn enters this same address on the isolated machine; the isolation test lets those
    // calls through ungated.
    if (!bk1_coop_enabled() || cyc_mod_isolated() || !bk1_ws_scene_active()) return 0;
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    // Register and zero-page use mirrors call_spawn: A is the type, X the record number, $01 the
    // Y, $05 and $00 the x position.
    if (regs.a == 0xFF || peek(0x0001) >= 248) return 0;
    int x = peek(0x0005) * 256 + peek(0x0000);
    if (!in_window(x, 16)) return 1;
    return bk1_ws_state().block.spawn_done[regs.x] ? 1 : 0;
}

// Packs stage, first and last screen in six bits each: stage 2 with screens 3 to 5 gives 8389. It
// is never negative, so -1 can stand for no key.
int spawn_key() {
    return ((peek(0x0031) << 6 | peek(0x0027)) << 6) | peek(0x0028);
}

// Entering another strip or stage clears all flags, since the same record numbers then need to
// spawn afresh.
void new_key() {
    WsPacketBlock& b = bk1_ws_state().block;
    int key = spawn_key();
    if (key == b.spawn_key) return;
    b.spawn_key = key;
    memset(b.spawn_done, 0, sizeof b.spawn_done);
}

bool usable(const uint8_t* r) {
    return r[0] >= peek(0x0027) && r[0] <= peek(0x0028) && r[2] < 248 && r[3] != 255;
}

// Slot 16..31 holding record i, or -1.
int slot_of(int record, const uint8_t* ram) {
    // The index byte counts only while its slot is occupied. A null ram reads the live machine,
    // otherwise the given snapshot.
    for (int slot = 16; slot < 32; slot++) {
        bool occupied = ram ? ram[0x0600 + slot] < 248 : !slot_empty(slot);
        int index = ram ? ram[0x006B + slot] : peek((uint16_t)(0x006B + slot));
        if (occupied && index == record) return slot;
    }
    return -1;
}

void copy_ram(uint8_t* ram) {
    memcpy(ram, cyc_mod_ram, CYC_MOD_RAM_SIZE);
}

// Overwrites zero-page bytes and registers the game is using, so call it only while isolated.
bool call_spawn(const uint8_t* r, int index) {
    poke(0x0000, r[1]);
    poke(0x0001, r[2]);
    poke(0x0005, r[0]);
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    regs.a = r[3];
    regs.x = (uint8_t)index;
    regs.y = 4;
    return cyc_mod_call(0xD9AD, &regs);
}

void wide_spawn(const uint8_t* list, int count) {
    WsState& ws = bk1_ws_state();
    int left, right;
    bk1_ws_viewport(&left, &right);
    left -= 16;
    right += 16;
    int camera = bk1_ws_camera();
    uint8_t pending[BK1_WS_SPAWN_RECORDS];
    int n = 0;
    for (int i = 0; i < count; i++) {
        const uint8_t* r = list + 4 * i;
        int x = r[0] * 256 + r[1];
        if (x < left || x >= right) {
            // Leaving the widened window frees the record, so it can spawn when the view comes
            // back to it.
            ws.block.spawn_done[i] = 0;
            continue;
        }
        // Without co-op only the side areas are handled here, and records within the 256-pixel
        // screen are left to the game. Camera 1000 with a window of 928 to 1328 covers 912 to 999
        // and 1256 to 1343.
        bool beyond = x < camera || x >= camera + 256;
        if (!(bk1_coop_enabled() || beyond) || !usable(r)) continue;
        if (slot_of(i, nullptr) >= 0) ws.block.spawn_done[i] = 1;
        else if (!ws.block.spawn_done[i]) pending[n++] = (uint8_t)i;
    }
    if (!n) return;
    static uint8_t before[CYC_MOD_RAM_SIZE], after[CYC_MOD_RAM_SIZE];
    if (!cyc_mod_isolate_begin()) {
        ws.counters.failures++;
        return;
    }
    copy_ram(before);
    bool ok = true;
    // The batch runs on one isolated machine, so each spawn sees the slots taken by those before
    // it. One failure discards the whole batch and sets no flags, so it is tried again.
    for (int k = 0; k < n && ok; k++) ok = call_spawn(list + 4 * pending[k], pending[k]);
    copy_ram(after);
    cyc_mod_isolate_end();
    if (!ok) {
        ws.counters.failures++;
        return;
    }
    for (int slot = 16; slot < 32; slot++) {
        if (after[0x0600 + slot] >= 248) continue;
        if (before[0x0600 + slot] >= 248) ws.counters.spawns++;
        // Only records that really hold a slot are marked; one that found no room stays pending
        // for a later frame.
        ws.block.spawn_done[after[0x006B + slot]] = 1;
    }
    // These ranges hold the record numbers of slots 16 to 31 and their object arrays. Other
    // changes made by the trial run, such as scratch bytes, are dropped.
    const int ranges[][2] = {{0x007B, 0x008A}, {0x0400, 0x04FF}, {0x0590, 0x059F}, {0x0600, 0x06FF}};
    for (const auto& range : ranges)
        for (int a = range[0]; a <= range[1]; a++)
            if (before[a] != after[a]) poke((uint16_t)a, after[a]);
}

void split_spawn(const uint8_t* list, int count) {
    WsState& ws = bk1_ws_state();
    for (int i = 0; i < count; i++) {
        const uint8_t* r = list + 4 * i;
        int x = r[0] * 256 + r[1];
        if (!bk1_ws_in_split_views(x, 16)) {
            ws.block.spawn_done[i] = 0;
            continue;
        }
        if (!usable(r) || ws.block.spawn_done[i]) continue;
        if (slot_of(i, nullptr) >= 0) {
            ws.block.spawn_done[i] = 1;
            continue;
        }
        // Skips the costly isolated run when no slot could take the enemy.
        bool free_slot = false;
        for (int slot = 16; slot < 32 && !free_slot; slot++) free_slot = slot_empty(slot);
        if (!free_slot) continue;
        if (!cyc_mod_isolate_begin()) {
            ws.counters.failures++;
            continue;
        }
        // Each record gets its own isolated run because it is spawned with the nearest seat's
        // player loaded.
        int seat = bk1_coop_nearest_seat(x, r[2]);
        if (seat >= 0) bk1_coop_isolated_load_seat(seat);
        bool ok = call_spawn(r, i);
        int slot = ok ? slot_of(i, nullptr) : -1;
        uint8_t bytes[18] = {};
        if (slot >= 0) {
            // Collects the slot's column from the eight 32-byte arrays at each base, such as $0432
            // for slot 18 and k 1. It has to happen before the isolated machine is dropped; the
            // live one is written afterwards.
            for (int k = 0; k < 8; k++) {
                bytes[k] = peek((uint16_t)(0x0400 + 32 * k + slot));
                bytes[8 + k] = peek((uint16_t)(0x0600 + 32 * k + slot));
            }
            bytes[16] = peek((uint16_t)(0x006B + slot));
            bytes[17] = peek((uint16_t)(0x0580 + slot));
        }
        cyc_mod_isolate_end();
        if (!ok) {
            ws.counters.failures++;
            continue;
        }
        if (slot < 0) continue;
        for (int k = 0; k < 8; k++) {
            poke((uint16_t)(0x0400 + 32 * k + slot), bytes[k]);
            poke((uint16_t)(0x0600 + 32 * k + slot), bytes[8 + k]);
        }
        poke((uint16_t)(0x006B + slot), bytes[16]);
        poke((uint16_t)(0x0580 + slot), bytes[17]);
        ws.counters.spawns++;
        ws.block.spawn_done[i] = 1;
    }
}

void spawn() {
    if (!bk1_ws_stage_ready() || peek(0x003E) != 0) return;
    int count = 0;
    const uint8_t* list = bk1_ws_placements(&count);
    if (!list) return;
    // The key check must precede both spawners, or flags from the previous strip would hold back
    // records here.
    new_key();
    if (bk1_coop_independent_views()) split_spawn(list, count);
    else wide_spawn(list, count);
}

}  // namespace

// Without co-op a logic width of 256 leaves no side area, so the game's own rules stay in force.
bool bk1_ws_enemies_active() {
    return active() && (bk1_coop_enabled() || (bk1_ws_state().viewport_enemies && bk1_ws_logic_width() > 256));
}

int bk1_ws_hook(uint16_t pc) {
    // While co-op draws for a capture only the video steps run. A normal build here would wipe the
    // packets of the frame in progress.
    if (bk1_coop_capturing()) {
        if (pc == 0xD131) bk1_video_frame_begin();
        else if (pc == 0xD16E) bk1_video_capture_pose();
        else if (pc == 0xD293) bk1_video_mark_sprite(emitted_entry());
        return 0;
    }
    switch (pc) {
    case 0xD131: build(); return 0;
    case 0xD16E: return draw();
    case 0xD293: emit(); return 0;
    case 0xD4C1: oam_transfer(); return 0;
    case 0x9951:
    case 0xBE81:
        if (bk1_ws_enemies_active()) cull();
        return 0;
    case 0xD9AD: return spawn_candidate();
    case 0xD8A2:
        if (bk1_ws_enemies_active()) spawn();
        return 0;
    case 0xD36E: return bk1_views_hud_begin();
    case 0xD3E9: bk1_views_hud_end(); return 0;
    default: return 0;
    }
}

// Covers the cases where wide_spawn is not there to free records. Leaving the active scene voids
// the key, so the next spawn clears every flag.
void bk1_ws_release_spawn_flags() {
    WsState& ws = bk1_ws_state();
    if (!bk1_ws_scene_active()) ws.block.spawn_key = -1;
    bool coop = bk1_coop_enabled();
    // Without co-op this pass is for viewport enemies at width 256 only; at larger widths the
    // spawn hook does the clearing.
    if (!coop && (!ws.viewport_enemies || bk1_ws_logic_width() != 256)) return;
    if (!ws.enemy_cache_valid || ws.map_stage != peek(0x0031)) return;
    int count = 0;
    const uint8_t* list = bk1_ws_placements(&count);
    // The plain screen with a 16-pixel margin on both sides: camera 1000 keeps flags for x from
    // 984 to 1271.
    int camera = bk1_ws_camera(), left = camera - 16, right = camera + 272;
    if (coop) bk1_ws_viewport(&left, &right);
    for (int i = 0; list && i < count; i++) {
        int x = list[4 * i] * 256 + list[4 * i + 1];
        bool inside = bk1_coop_independent_views() ? bk1_ws_in_split_views(x, 16) : x >= left && x < right;
        if (!inside) ws.block.spawn_done[i] = 0;
    }
}
