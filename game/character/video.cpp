// Player picture overlay: the capture steps on the sprite build, the latch
// at the OAM transfer, validity, reports and the "bk1.ironrook.video"
// section.
#include "game/character/video.h"
#include "game/character/rook.h"
#include "engine/modapi.h"
#include "engine/state.h"
#include "game/backport/charge.h"
#include "game/backport/slide.h"
#include "game/coop/coop.h"
#include "game/coop/video_links.h"
#include "game/weapons.h"
#include "machine/machine.h"
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Records which sprites belong to the player, the charge shots and the slide dust, so that
// replacement pictures can be drawn in their place. Each frame clears the working groups, captures
// a pose, marks the sprites built for it, copies their bytes, and latches the result together with
// the whole sprite page. The validity queries later compare the latched bytes with the sprite
// memory in use, so a picture is dropped once its sprites have changed. Working and latched groups
// live side by side in each seat, and during some captures $0055 is held at 0 and must be put
// back.
struct Video {
    Bk1VideoSeat seats[2];
    bool captured_mode;
} video;

uint8_t peek(uint16_t a) { return cyc_mod_peek(a); }

Bk1VideoSeat& seat() { return video.seats[bk1_coop_current_seat() & 1]; }

void restore55(Bk1VideoSeat& s) {
    // The flag makes this harmless to repeat, so every step that might follow a hide can call it,
    // and the saved value is written back once.
    if (!s.saved55_flag) return;
    cyc_mod_poke(0x0055, s.saved55);
    s.saved55_flag = 0;
}

// In captured mode a seat is judged against its own copy, so the whole-page comparison below
// always succeeds.
const uint8_t* oam_source(const Bk1VideoSeat& s) { return video.captured_mode ? s.captured_oam : mach_oam(); }

bool captured_matches(const Bk1VideoSeat& s) { return memcmp(s.captured_oam, oam_source(s), 256) == 0; }

// Compares only the marked sprites, four bytes each. An empty mask counts as equal, so callers
// that need a real match must test the mask as well.
bool masked_equal(uint64_t mask, const uint8_t* copy, const uint8_t* oam) {
    for (int n = 0; n < 64; n++)
        if (((mask >> n) & 1) && memcmp(copy + 4 * n, oam + 4 * n, 4) != 0) return false;
    return true;
}

void copy_marked(uint64_t mask, uint8_t* copy) {
    // Sprite n occupies four bytes from $0200 + 4n: entry 3 is read from $020C-$020F into
    // copy[12..15].
    for (int n = 0; n < 64; n++)
        if ((mask >> n) & 1)
            for (int k = 0; k < 4; k++) copy[4 * n + k] = peek((uint16_t)(0x0200 + 4 * n + k));
}

bool art_available(const Bk1VideoPose& p) {
    if (p.slide_art) return bk1_slide_enabled() && bk1_slide_frame_art(p.slide_frame) != nullptr;
    return bk1_rook_enabled() && bk1_rook_art() != nullptr;
}

bool shot_valid(const Bk1VideoSeat& s, int i) {
    const Bk1VideoShotGroup& g = s.shots_latched[i];
    // Stricter than the player's test: the whole sprite page must be unchanged, not just the
    // marked entries.
    return bk1_charge_enabled() && bk1_charge_art() && !bk1_weapons_menu_open() && g.shot.valid &&
           captured_matches(s) && masked_equal(g.mask, g.oam, oam_source(s));
}

bool player_valid(const Bk1VideoSeat& s) {
    const Bk1VideoPlayerGroup& g = s.player_latched;
    // The mask test is needed because masked_equal accepts an empty mask; bk1_video_latch clears
    // the mask to invalidate the group.
    return g.pose.draw && g.mask && !bk1_weapons_menu_open() && art_available(g.pose) &&
           masked_equal(g.mask, g.oam, oam_source(s));
}

bool small(uint8_t v, uint8_t limit) { return v <= limit; }

bool seat_in_range(const Bk1VideoSeat& s) {
    if (!small(s.saved55_flag, 1) || !small(s.portrait_shown, 1)) return false;
    // Working and latched copies are both checked, since a load replaces both. The limits match
    // what the capture steps store, such as 26 for the dust timer.
    for (const Bk1VideoPose* p : {&s.player.pose, &s.player_latched.pose})
        if (p->pose > 32 || !small(p->facing, 1) || !small(p->draw, 1) || !small(p->slide_art, 1) ||
            p->slide_frame > 2)
            return false;
    for (const Bk1VideoDust* d : {&s.dust, &s.dust_latched})
        if (!small(d->shown, 1) || !small(d->direction, 1) || d->timer > 26) return false;
    for (int i = 0; i < 3; i++)
        for (const Bk1VideoShot* t : {&s.shots[i].shot, &s.shots_latched[i].shot})
            if (t->frame > 6 || !small(t->facing, 1) || !small(t->valid, 1)) return false;
    return true;
}

void report_text(const Bk1VideoSeat& s, char* text, size_t capacity, const char* last_key, int last) {
    const Bk1VideoPlayerGroup& g = s.player_latched;
    snprintf(text, capacity, "\"pose\":%u,\"mask\":%llu,\"anchor\":[%d,%d],\"%s\":%d", g.pose.pose,
             (unsigned long long)g.mask, g.pose.x, g.pose.y, last_key, last);
}

}  // namespace

const Bk1VideoSeat* bk1_video_seat(int seat) { return &video.seats[seat & 1]; }
bool bk1_video_captured_mode() { return video.captured_mode; }
void bk1_video_set_captured_mode(bool on) { video.captured_mode = on; }

// ---- capture steps -------------------------------------------------------------

void bk1_video_frame_begin() {
    Bk1VideoSeat& s = seat();
    // Must come before the clearing, in case the previous capture ended with $0055 still hidden.
    restore55(s);
    memset(&s.player, 0, sizeof s.player);
    memset(s.shots, 0, sizeof s.shots);
    memset(&s.dust, 0, sizeof s.dust);
    int x, y, direction, timer;
    if (bk1_slide_dust(&x, &y, &direction, &timer)) {
        // Turned from a world into a screen position. It can be negative near the left edge, hence
        // the signed type.
        s.dust.x = (int16_t)(x - bk1_coop_camera_x());
        s.dust.y = (int16_t)y;
        s.dust.shown = 1;
        s.dust.direction = (uint8_t)(direction & 1);
        s.dust.timer = (uint8_t)(timer > 26 ? 26 : timer < 0 ? 0 : timer);
    }
}

void bk1_video_capture_pose() {
    Bk1VideoSeat& s = seat();
    int slot = peek(0x000C);
    int camera = bk1_coop_camera_x();
    if (slot >= 2 && slot <= 4) {
        if (!bk1_charge_enabled()) return;
        Bk1VideoShot& t = s.shots[slot - 2].shot;
        int frame = bk1_charge_shot_frame(slot);
        // A negative frame means there is no charge picture; the shot stays invalid and
        // bk1_video_mark_sprite ignores its sprites.
        t.valid = frame >= 0;
        t.frame = (uint8_t)(frame >= 0 ? frame : 0);
        // The world position is a page byte and a low byte: page 2 and low byte 16 give 528, and
        // with the camera at 500 the result is 28.
        t.x = (int16_t)(peek((uint16_t)(0x0460 + slot)) * 256 + peek((uint16_t)(0x0480 + slot)) - camera);
        t.y = (int16_t)(peek((uint16_t)(0x0600 + slot)) + 1);
        t.facing = (peek((uint16_t)(0x0420 + slot)) >> 6) & 1;
        return;
    }
    if (slot != 0 || !(bk1_rook_enabled() || bk1_slide_enabled()) || peek(0x0031) > 9) return;
    uint8_t state = peek(0x0054);
    // Leaving early keeps the zeroed pose from the frame start, so draw stays 0 and no sprites are
    // marked for the player.
    if (!(state == 0x20 || (state == 0x10 && bk1_coop_capturing()))) return;
    Bk1VideoPose& p = s.player.pose;
    int pose = bk1_rook_pose();
    bool played = bk1_rook_played(), teleport = bk1_rook_teleporting();
    // A teleport is drawn for either character, because its pose does not depend on who is
    // selected.
    p.draw = (played || teleport) && pose >= 0;
    p.slide_art = bk1_slide_active() && !played;
    // The stock hero's slide has art of its own, so it is drawn even when the pose table has no
    // entry for his state.
    if (p.slide_art) p.draw = 1;
    p.slide_frame = (uint8_t)bk1_slide_art_frame();
    if (!p.slide_art && peek(0x0400) + (peek(0x0640) >> 4) == 18) {
        // The table address is stored low byte first at $81AA. With 2 in the high nibble of $0440
        // the byte at table + 3 is tested, and 25 there means nothing is drawn.
        uint16_t table = (uint16_t)(peek(0x81AA) | peek(0x81AB) << 8);
        if (peek((uint16_t)(table + (peek(0x0440) >> 4) + 1)) == 25) p.draw = 0;
    }
    p.x = (int16_t)(peek(0x0460) * 256 + peek(0x0480) - camera);
    p.pose = (uint8_t)(pose < 0 ? 0 : pose);
    p.y = (int16_t)(peek(0x0600) + bk1_rook_teleport_offset() + 1);
    p.facing = (uint8_t)(bk1_rook_facing() & 1);
    p.weapon = (uint8_t)bk1_effective_weapon();
    p.played = played;
    p.teleport = teleport;
    p.flash = bk1_charge_flashing();
    p.colour1 = peek(0x03E1);
    p.colour2 = peek(0x03E2);
    // The flag test keeps a second capture from saving the 0 written here over the real value.
    if (((teleport && p.draw) || bk1_coop_current_seat_teleporting()) && !s.saved55_flag) {
        s.saved55_flag = 1;
        s.saved55 = peek(0x0055);
        cyc_mod_poke(0x0055, 0);
    }
}

void bk1_video_mark_sprite(int entry) {
    if (entry < 0 || entry > 63) return;
    Bk1VideoSeat& s = seat();
    int slot = peek(0x000C);
    // The constant must be 64 bits wide, as entries run up to 63.
    uint64_t bit = 1ull << entry;
    // Depends on bk1_video_capture_pose having run for this slot, because sprites are collected
    // only for a valid shot or a drawn player.
    if (slot >= 2 && slot <= 4 && s.shots[slot - 2].shot.valid) {
        s.shots[slot - 2].mask |= bit;
    } else if (slot == 0 && s.player.pose.draw) {
        s.player.mask |= bit;
        s.player.pose.behind = (peek(0x0013) >> 5) & 1;
    }
}

void bk1_video_pose_done() {
    Bk1VideoSeat& s = seat();
    int slot = peek(0x000C);
    if (slot == 0) {
        // Copied once the marks are in, since only entries in the mask are read. $0055 is given
        // back at the end of the player's pose, not after a shot.
        copy_marked(s.player.mask, s.player.oam);
        restore55(s);
    } else if (slot >= 2 && slot <= 4) {
        copy_marked(s.shots[slot - 2].mask, s.shots[slot - 2].oam);
    }
}

void bk1_video_latch() {
    Bk1VideoSeat& s = seat();
    restore55(s);
    // With the capture closed the earlier groups stay latched, while the sprite page below is
    // still refreshed.
    if (bk1_coop_capture_open()) {
        s.player_latched = s.player;
        memcpy(s.shots_latched, s.shots, sizeof s.shots);
        s.dust_latched = s.dust;
    }
    for (int i = 0; i < 256; i++) s.captured_oam[i] = peek((uint16_t)(0x0200 + i));
    s.portrait_shown = 0;
    if (bk1_rook_played() && bk1_weapons_menu_open()) {
        static const uint8_t kTiles[4] = {0xED, 0xED, 0xEE, 0xEE}, kAttributes[4] = {0x00, 0x40, 0x01, 0x41};
        const uint8_t* e = s.captured_oam + 58 * 4;
        bool match = true;
        for (int i = 0; i < 4 && match; i++) {
            const uint8_t* o = e + 4 * i;
            // Entries 58-61 must form a 2 by 2 block: Y 160, 160, 168, 168, with X alternating
            // between the first sprite's X and 8 more. The cast makes that sum wrap like the
            // stored byte.
            match = o[0] == 160 + 8 * (i / 2) && o[1] == kTiles[i] && o[2] == kAttributes[i] &&
                    o[3] == (uint8_t)(e[3] + 8 * (i & 1));
        }
        if (match) {
            s.portrait_shown = 1;
            s.portrait_x = e[3];
            // The NES shows a sprite one line below its stored Y, so 160 appears at 161.
            s.portrait_y = 161;
        }
    }
    // If the player's sprites were changed after they were copied, the empty mask makes
    // player_valid fail for this latch.
    if (!masked_equal(s.player_latched.mask, s.player_latched.oam, s.captured_oam)) s.player_latched.mask = 0;
}

// ---- validity ------------------------------------------------------------------

bool bk1_video_player_valid() { return player_valid(seat()); }

bool bk1_video_group_valid(int slot) {
    if (slot == 0) return player_valid(seat());
    return slot >= 2 && slot <= 4 && shot_valid(seat(), slot - 2);
}

// Tells whether sprites were marked for the shot, not whether its picture is still valid.
bool bk1_video_shot_masked(int slot) { return slot >= 2 && slot <= 4 && seat().shots_latched[slot - 2].mask != 0; }

bool bk1_video_portrait_valid() {
    const Bk1VideoSeat& s = seat();
    return s.portrait_shown && bk1_rook_enabled() && bk1_rook_art() && captured_matches(s);
}

bool bk1_video_dust_valid() {
    const Bk1VideoSeat& s = seat();
    return s.dust_latched.shown && bk1_slide_enabled() && !bk1_weapons_menu_open() && captured_matches(s);
}

bool bk1_video_sprite_replaced(int entry) {
    if (entry < 0 || entry > 63) return false;
    const Bk1VideoSeat& s = seat();
    uint64_t bit = 1ull << entry;
    // The bit test comes first, so the comparisons run only for a group that owns this entry. For
    // shots it also rules out the empty mask that shot_valid would accept.
    if ((s.player_latched.mask & bit) && player_valid(s)) return true;
    if (entry >= 58 && entry <= 61 && bk1_video_portrait_valid()) return true;
    for (int i = 0; i < 3; i++)
        if ((s.shots_latched[i].mask & bit) && shot_valid(s, i)) return true;
    return false;
}

// ---- co-op and no-flicker ------------------------------------------------------

void bk1_video_capture_oam_copy() {
    Bk1VideoSeat& s = seat();
    restore55(s);
    for (int i = 0; i < 256; i++) s.oam_copy[i] = peek((uint16_t)(0x0200 + i));
    // Checked against the copy just taken, so bk1_video_latch_seat later passes on either a
    // matching group or an empty one.
    if (!masked_equal(s.player.mask, s.player.oam, s.oam_copy)) s.player.mask = 0;
}

void bk1_video_latch_seat(int seat_number) {
    // Takes the seat by number instead of the current one, and uses the page stored by
    // bk1_video_capture_oam_copy, which must therefore have run for that seat.
    Bk1VideoSeat& s = video.seats[seat_number & 1];
    s.player_latched = s.player;
    memcpy(s.shots_latched, s.shots, sizeof s.shots);
    s.dust_latched = s.dust;
    memcpy(s.captured_oam, s.oam_copy, 256);
    s.portrait_shown = 0;
}

void bk1_video_restore_hide() { restore55(seat()); }

void bk1_video_reset() {
    memset(video.seats, 0, sizeof video.seats);
    video.captured_mode = false;
}

// ---- reports -------------------------------------------------------------------

void bk1_video_report(char* text, size_t capacity) {
    report_text(seat(), text, capacity, "picture", bk1_video_player_valid() ? 1 : 0);
}

void bk1_video_report_seat(int seat_number, char* text, size_t capacity) {
    const Bk1VideoSeat& s = video.seats[seat_number & 1];
    report_text(s, text, capacity, "right", s.player_latched.pose.facing);
}

// ---- section -------------------------------------------------------------------

int bk1_rook_video_save(uint8_t* buffer, int capacity) {
    if (!buffer || capacity < BK1_VIDEO_SECTION_SIZE) return -1;
    memcpy(buffer, video.seats, BK1_VIDEO_SECTION_SIZE);
    return BK1_VIDEO_SECTION_SIZE;
}

bool bk1_rook_video_check(const uint8_t* data, int length) {
    // A missing section is acceptable only when the character, charge and slide are all off, as
    // each of them uses this record.
    if (!data || length == 0) return !bk1_rook_enabled() && !bk1_charge_enabled() && !bk1_slide_enabled();
    if (length != BK1_VIDEO_SECTION_SIZE) return false;
    // Static storage keeps the two records off the stack, but it also makes the check
    // non-reentrant.
    static Bk1VideoSeat seats[2];
    memcpy(seats, data, sizeof seats);
    return seat_in_range(seats[0]) && seat_in_range(seats[1]);
}

bool bk1_rook_video_load(const uint8_t* data, int length) {
    // A rejected section leaves the current seats as they are.
    if (!bk1_rook_video_check(data, length)) return false;
    if (data && length)
        memcpy(video.seats, data, sizeof video.seats);
    else
        memset(video.seats, 0, sizeof video.seats);
    // Captured mode is not part of the section, so after a load the pictures are compared with the
    // machine's sprite memory again.
    video.captured_mode = false;
    return true;
}

void bk1_video_register() {
    cyc_state_register_section("bk1.ironrook.video", bk1_rook_video_save, bk1_rook_video_load);
    cyc_state_section_set_check("bk1.ironrook.video", bk1_rook_video_check);
}
