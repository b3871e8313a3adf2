// The co-op state section "bk1.coop": the CoopState block saved verbatim,
// the compatibility check of every field before it is loaded back, and the
// per-frame JSON report line of --coop-report.
#include "game/coop/coop.h"
#include "game/coop/layers.h"
#include "game/coop/play.h"
#include "game/coop/video_links.h"
#include "game/character/video.h"
#include "engine/ring.h"
#include <cstring>

namespace {

// Null until a caller stores a stream through bk1_coop_report_slot; while it is null,
// bk1_coop_report_frame writes no report line.
FILE* report;

CoopModuleState& coop() { return *bk1_coop_state(); }

// Saving and checking share this one expression, so the two values are comparable: co-op off or
// view 0 gives 0, and views 1, 2 and 3 give 1.
uint8_t independent_now() { return coop().enabled && coop().view != 0 ? 1 : 0; }

// teleport_y is signed and may start above the picture, so -16 to 248 is accepted.
bool seat_ok(const CoopSeat& r) {
    return r.dead <= 1 && r.teleport <= 4 && r.teleport_moved <= 1 && r.target_y <= 239 && r.teleport_y >= -16 &&
           r.teleport_y <= 248;
}

// Bit n of valid governs records[n], and a record whose bit is clear is skipped, so stale bytes in
// unused records do not reject a state. A used record of height 12, or with a palette entry of 64,
// fails the whole layer.
bool layer_ok(const CoopSpriteLayer& layer) {
    for (int n = 0; n < 64; n++) {
        if (!((layer.valid >> n) & 1)) continue;
        const CoopSpriteRecord& r = layer.records[n];
        if ((r.height != 8 && r.height != 16) || r.owner > 15 || r.owner == 1) return false;
        for (int k = 0; k < 4; k++)
            if (r.palette[k] > 63) return false;
    }
    return true;
}

// A mask of 3 is refused because both seats cannot wait at once: the waiting one needs a partner
// still on its way. A wait also makes no sense unless the wait-for-both setting was on at the
// save.
bool links_ok(const CoopState& s) {
    if (s.link_wait_mask > 2 || (s.link_wait_mask && !s.wait_both_at_save)) return false;
    for (int seat = 0; seat < 2; seat++) {
        if (!((s.link_wait_mask >> seat) & 1)) continue;
        // The camera limit 0x2F00 is the start of page 0x2F, the last page the page test allows. A
        // dead seat cannot be waiting.
        if ((s.link_direction[seat] != 1 && s.link_direction[seat] != 3) || s.link_page[seat] >= 0x30 ||
            s.link_camera[seat] > 0x2F00 || s.seats[seat].dead)
            return false;
    }
    return true;
}

bool swaps_ok(const CoopState& s) {
    if (s.handoff_phase > 3 || s.handoff_done > 1) return false;
    // A hand-off in progress must still have at least 8 as its saved stack pointer, and 0x20 as
    // the saved $0054 that finish_deferred_wipe may write back.
    if (s.handoff_phase && (s.handoff_regs.s < 8 || s.saved_0054 != 0x20)) return false;
    // A boss swap refers to slot 1 or to one of slots 16 to 31; the slot is ignored while no swap
    // is active.
    if (s.boss_swap > 1 || (s.boss_swap && s.boss_slot != 1 && (s.boss_slot < 16 || s.boss_slot > 31))) return false;
    if (s.draw_swap > 1 || s.draw_seat > 1 || s.refill_swap > 1 || s.refill_bumped > 1) return false;
    for (int slot = 16; slot < 32; slot++)
        if (s.owner[slot] > 1) return false;
    return true;
}

bool flags_ok(const CoopState& s) {
    // Several of these values index two-element arrays such as seats, so a 2 would reach past the
    // end. A new 0/1 field of CoopState has to be added to this list to be checked.
    const uint8_t at_most_one[] = {s.ready, s.current_seat, s.anchor, s.split_request, s.split_done,
                                   s.capture_valid, s.controller_completed, s.player_sprites_seen, s.capture_open,
                                   s.wiping, s.retry, s.game_over, s.deferred_wipe, s.last_dead, s.shown_seat,
                                   s.presented_seat, s.pending_guest_owner, s.guest_owner, s.intro,
                                   s.released[0], s.released[1], s.select_prev[0], s.select_prev[1]};
    for (uint8_t v : at_most_one)
        if (v > 1) return false;
    // stepping and capture_phase are nonzero only inside bk1_coop_run_isolated, which clears them
    // before it returns, so a block saved between runs holds 0 in both. withdrawn_mask stops at 2
    // because both seats may not be withdrawn together.
    return s.stepping == 0 && s.capture_phase == 0 && s.room_pending_mask <= 3 && s.saved_object_mask <= 3 &&
           s.player_sprite_index >= -1 && s.player_sprite_index <= 63 && s.checkpoint <= 2 &&
           s.withdrawn_mask <= 2 && s.revive_mask <= 3 && s.hold[0] <= 90 && s.hold[1] <= 90;
}

// A state loads only under the settings it was saved with. The switches are reduced to 0 or 1
// first, as the stamps are. A save made in view 1 still loads in view 2, but not in view 0.
bool settings_ok(const CoopState& s) {
    const CoopModuleState& c = coop();
    return s.enabled_at_save == (c.enabled ? 1 : 0) && s.p1_rook_at_save == (c.p1_rook ? 1 : 0) &&
           s.independent_at_save == independent_now() && s.wait_both_at_save == (c.wait_both ? 1 : 0);
}

// Writes its own leading comma, so it must follow an earlier member of the same object.
void pair(FILE* f, const char* key, int a, int b) { fprintf(f, ",\"%s\":[%d,%d]", key, a, b); }
void pair_u64(FILE* f, const char* key, const uint64_t v[2]) {
    fprintf(f, ",\"%s\":[%llu,%llu]", key, (unsigned long long)v[0], (unsigned long long)v[1]);
}
void peek_pair(FILE* f, const char* key, uint16_t address) {
    pair(f, key, bk1_coop_peek(0, address), bk1_coop_peek(1, address));
}

// Unlike pair, this writes no leading comma; the caller separates the members. A count of 0 gives
// an empty array.
void unsigned_list(FILE* f, const char* key, const unsigned* values, int count) {
    fprintf(f, "\"%s\":[", key);
    for (int i = 0; i < count; i++) fprintf(f, i ? ",%u" : "%u", values[i]);
    fputc(']', f);
}

// v is reused for one list after another, so each list has to be printed before the next one is
// read.
void special(FILE* f, int seat) {
    unsigned v[16];
    fprintf(f, "{\"age\":%u,", (unsigned)bk1_coop_peek(seat, 0x0061));
    for (int i = 0; i < 5; i++) v[i] = bk1_coop_peek(seat, (uint16_t)(0x0062 + i));
    unsigned_list(f, "scratch", v, 5);
    const uint16_t arrays[16] = {0x0400, 0x0420, 0x0440, 0x0460, 0x0480, 0x04A0, 0x04C0, 0x04E0,
                                 0x0600, 0x0620, 0x0640, 0x0660, 0x0680, 0x06A0, 0x06C0, 0x06E0};
    // The arrays are indexed by slot and this reads slot 5, for example $0405 and $0425. The body
    // list below reads slot 0, and the volter rows read slots 2 to 4.
    for (int i = 0; i < 16; i++) v[i] = bk1_coop_peek(seat, (uint16_t)(arrays[i] + 5));
    fputc(',', f);
    unsigned_list(f, "actor", v, 16);
    const uint16_t body[5] = {0x0400, 0x0640, 0x0420, 0x0480, 0x0600};
    for (int i = 0; i < 5; i++) v[i] = bk1_coop_peek(seat, body[i]);
    fputc(',', f);
    unsigned_list(f, "body", v, 5);
    fprintf(f, ",\"volter\":[");
    const uint16_t volter[3] = {0x0400, 0x0480, 0x0600};
    for (int a = 0; a < 3; a++) {
        for (int k = 0; k < 3; k++) v[k] = bk1_coop_peek(seat, (uint16_t)(volter[a] + 2 + k));
        fprintf(f, "%s[%u,%u,%u]", a ? "," : "", v[0], v[1], v[2]);
    }
    // Starts empty, so the art object prints as {} if nothing is written into it.
    char art[160] = "";
    bk1_video_report_seat(seat, art, sizeof art);
    fprintf(f, "],\"art\":{%s}}", art);
}

}  // namespace

// Hands out the address of the pointer, so the caller can both set and clear the stream.
FILE** bk1_coop_report_slot() { return &report; }

// Returns the number of bytes written, or -1 for a null buffer or too little room, in which case
// the live block is left unstamped.
int bk1_coop_save(uint8_t* buffer, int capacity) {
    CoopModuleState& c = coop();
    // The cast keeps the comparison signed; a negative capacity would otherwise convert to a huge
    // unsigned number and pass.
    if (!buffer || capacity < (int)sizeof c.s) return -1;
    // The tag and the settings are stamped into the live block itself, before the copy, so that
    // bk1_coop_check can compare them later.
    memcpy(c.s.tag, "BCOC", 4);
    c.s.enabled_at_save = c.enabled ? 1 : 0;
    c.s.p1_rook_at_save = c.p1_rook ? 1 : 0;
    c.s.independent_at_save = independent_now();
    c.s.wait_both_at_save = c.wait_both ? 1 : 0;
    memcpy(buffer, &c.s, sizeof c.s);
    return (int)sizeof c.s;
}

bool bk1_coop_check(const uint8_t* data, int length) {
    // Length 0 stands for a state without this section and is accepted only while co-op is off. It
    // is tested before the pointer, so data may be null here.
    if (length == 0) return !coop().enabled;
    if (!data || length != (int)sizeof(CoopState)) return false;
    // Static keeps the 20488-byte block off the stack, and copying into it avoids reading wide
    // fields through an unaligned byte pointer. The shared copy makes this function non-reentrant.
    static CoopState s;
    memcpy(&s, data, sizeof s);
    if (memcmp(s.tag, "BCOC", 4) != 0 || !settings_ok(s) || !flags_ok(s) || !links_ok(s) || !swaps_ok(s))
        return false;
    if (!seat_ok(s.seats[0]) || !seat_ok(s.seats[1])) return false;
    const CoopSpriteLayer* layers[6] = {&s.guest_pending,    &s.guest_shown,    &s.split_pending[0],
                                        &s.split_pending[1], &s.split_shown[0], &s.split_shown[1]};
    for (const CoopSpriteLayer* layer : layers)
        if (!layer_ok(*layer)) return false;
    return true;
}

// The check finishes before anything is written, so a refused section leaves the running state as
// it was. Length 0 leaves the block zeroed, and the switches beside it are not touched.
bool bk1_coop_load(const uint8_t* data, int length) {
    if (!bk1_coop_check(data, length)) return false;
    memset(&coop().s, 0, sizeof(CoopState));
    if (length) memcpy(&coop().s, data, sizeof(CoopState));
    return true;
}

void bk1_coop_report_frame(void*) {
    CoopModuleState& c = coop();
    CoopState& s = c.s;
    // Done before the test for a stream, so the current seat's record is refreshed from RAM even
    // when no report is written.
    if (c.enabled && s.ready) bk1_coop_save_personal(&s.seats[s.current_seat & 1]);
    FILE* f = report;
    if (!f) return;
    fprintf(f, "{\"frame\":%llu,\"enabled\":%u,\"ready\":%u,\"updates\":%llu,\"failures\":%llu",
            (unsigned long long)frame_counter, c.enabled ? 1u : 0u, (unsigned)s.ready,
            (unsigned long long)s.updates, (unsigned long long)s.failures);
    // Some keys differ from their fields: owner is current_seat and ai is boss_swap; further down,
    // shown_owner is presented_seat.
    fprintf(f, ",\"anchor\":%u,\"owner\":%u,\"phase\":%u,\"ai\":%u,\"refill\":%u", (unsigned)s.anchor,
            (unsigned)s.current_seat, (unsigned)s.handoff_phase, (unsigned)s.boss_swap, (unsigned)s.refill_swap);
    int x[2], energy[2];
    for (int seat = 0; seat < 2; seat++) {
        // $0460 is the page and $0480 the offset in it: page 2 with offset 64 gives 576.
        x[seat] = bk1_coop_peek(seat, 0x0460) * 256 + bk1_coop_peek(seat, 0x0480);
        // $005F picks the byte counted from $006A, so 3 reads $006D, and 0 reads the same byte as
        // hp.
        energy[seat] = bk1_coop_peek(seat, (uint16_t)(0x006A + bk1_coop_peek(seat, 0x005F)));
    }
    pair(f, "x", x[0], x[1]);
    peek_pair(f, "y", 0x0600);
    peek_pair(f, "hp", 0x006A);
    peek_pair(f, "invul", 0x0055);
    peek_pair(f, "weapon", 0x005F);
    pair(f, "energy", energy[0], energy[1]);
    fprintf(f, ",\"lives\":%d,\"picture\":%d", (int)cyc_mod_peek(0x00A6), bk1_coop_guest_picture_ready());
    fprintf(f, ",\"dead\":[%u,%u],\"wiping\":%u,\"checkpoint\":%u", (unsigned)s.seats[0].dead,
            (unsigned)s.seats[1].dead, (unsigned)s.wiping, (unsigned)s.checkpoint);
    pair_u64(f, "deaths", s.deaths);
    fprintf(f, ",\"wipes\":%llu,\"handoffs\":%llu,\"retries\":%llu,\"ammo\":[", (unsigned long long)s.wipes,
            (unsigned long long)s.handoffs, (unsigned long long)s.retries);
    for (int seat = 0; seat < 2; seat++) {
        fputs(seat ? ",[" : "[", f);
        // $006B to $0071, the same seven bytes bk1_coop_activate carries over on a retry.
        for (int i = 0; i < 7; i++) fprintf(f, i ? ",%d" : "%d", (int)bk1_coop_peek(seat, (uint16_t)(0x006B + i)));
        fputc(']', f);
    }
    fputs("],\"special\":[", f);
    special(f, 0);
    fputc(',', f);
    special(f, 1);
    fprintf(f, "],\"shown_owner\":%u,\"guest_owner\":%u,\"intro\":%u", (unsigned)s.presented_seat,
            (unsigned)s.guest_owner, (unsigned)s.intro);
    fprintf(f, ",\"blast\":[%u,%u],\"withdrawn\":%u", (unsigned)s.seats[0].blast, (unsigned)s.seats[1].blast,
            (unsigned)s.withdrawn_mask);
    fprintf(f, ",\"teleport\":[%u,%u],\"hold\":[%u,%u]", (unsigned)s.seats[0].teleport,
            (unsigned)s.seats[1].teleport, (unsigned)s.hold[0], (unsigned)s.hold[1]);
    pair_u64(f, "withdrawals", s.withdrawals);
    pair_u64(f, "rejoins", s.rejoins);
    pair_u64(f, "revivals", s.revivals);
    fprintf(f, ",\"wait_both\":%d,\"waiting\":%u", c.wait_both ? 1 : 0, (unsigned)s.link_wait_mask);
    // Stays empty unless the menu writes members, and then no comma is printed, which keeps the
    // line valid JSON.
    char menu[513] = "";
    bk1_coop_menu_report(menu, sizeof menu);
    if (menu[0]) fprintf(f, ",%s", menu);
    fputs("}\n", f);
}
