// Ironrook character: switches, options and package settings, the swap and
// teleport, hit points per character, hooks, pose table, report and section.
#include "game/character/rook.h"
#include "game/backport/slide.h"
#include "game/character/reflect.h"
#include "game/character/video.h"
#include "engine/modapi.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "game/coop/coop.h"
#include "game/online.h"
#include "game/report.h"
#include "game/weapons.h"
#include "mods/api.h"
#include "netplay/sha256.h"
#include <cstdio>
#include <cstring>

// [SECTION] The record and its helpers

namespace {

// Switches solo play between the stock hero and Ironrook and keeps separate hit points for the
// two. A Select press becomes a request, the player dispatch turns it into a teleport, and the
// frame end advances that teleport, flips the character halfway and exchanges the value in $006A.
// Settings, command-line options and the package all lead to one apply step, which loads the art,
// derives the enabled flag and switches the hooks. The hooks and pose queries then combine the
// shared seat record with live game memory. That record is also the save format, so its values
// must stay inside the ranges the section check accepts.
const char* const kPackage = "bolt-runner-usa.character.ironrook";
const char* const kPlugins[] = {"bk1.rook.player", "bk1.rook.damage", "bk1.rook.shots", "bk1.rook.muzzle"};
// Turns a two-bit step into a back-and-forth sequence, 0, 1, 2, 1; callers mask the index with 3.
const uint8_t kStep[4] = {0, 1, 2, 1};
const uint8_t kMaxHealth = 28;

struct Rook {
    // requested and forced are independent claims on the feature. enabled is derived from them and
    // art_loaded in bk1_rook_apply, so change the claims and apply rather than writing it
    // directly.
    bool enabled, requested, forced;
    // full adds the rule changes (doubled damage, shot limit, shield) to the new look. start_as
    // decides which character seat 0 holds at start.
    bool full = true, start_as = true;
    bool art_loaded;
    CharacterArt art;
    // Copied byte for byte into the state section, so a layout change also changes the save
    // format.
    Bk1RookSeat seats[2];
    FILE* report;
    void (*ws_refresh)();
} rook;

uint8_t peek(uint16_t a) { return cyc_mod_peek(a); }
void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }

// The co-op seat model picks the seat; outside co-op it is seat 0.
Bk1RookSeat& seat() { return rook.seats[0]; }

void ws_refresh() {
    if (rook.ws_refresh) rook.ws_refresh();
}

// While the feature is off the hit points belong to index 0, the stock hero, even if selected is
// still 1. This lets bk1_rook_sync_health hand them back after a switch-off.
uint8_t owner_for(const Bk1RookSeat& s) { return rook.enabled ? s.selected : 0; }

// Bit mask of slots 2-4 holding a live type $1A shot (bit 0 = slot 2).
unsigned live_shots() {
    // A Y of 248 or more counts as gone, which agrees with the 248 that bk1_rook_muzzle_y returns
    // for a shot off the screen. Live shots in slots 2 and 4 give mask 5.
    unsigned mask = 0;
    for (int slot = 2; slot <= 4; slot++)
        if (peek(0x0400 + slot) == 0x1A && peek(0x0600 + slot) < 248) mask |= 1u << (slot - 2);
    return mask;
}

int muzzle_offset() {
    uint8_t type = peek(0x0400);
    if ((type >= 21 && type <= 24) || type == 112) return -4;
    // The high nibble of $0440 picks the step: values 1 and 3 both map to 1 and give offset 2,
    // while 0 and 2 give 3.
    if (type == 6 || type == 7 || type == 12) return kStep[(peek(0x0440) >> 4) & 3] == 1 ? 2 : 3;
    return 3;
}

// Advances only in frames where bk1_rook_swap_step set swap_active, so the teleport stands still
// whenever the player dispatch did not run.
void teleport_step() {
    Bk1RookSeat& s = seat();
    if (!rook.enabled || !s.teleport || !s.swap_active) return;
    if (s.teleport == 16) {
        // The flip must come before the sync, because the sync compares the new selection with
        // health_owner to decide whether to exchange hit points.
        s.selected ^= 1;
        bk1_rook_sync_health();
        bk1_queue_sound(0x20);
        ws_refresh();
    }
    // Counting starts at 1, so the step from 32 to 33 ends the teleport after 32 advances and
    // gives $0055 its saved value back.
    if (++s.teleport > 32) {
        s.teleport = 0;
        poke(0x0055, s.saved_55);
        ws_refresh();
    }
}

// Writes one JSON object per line. The picture and shield texts are bare field lists, so they can
// be placed inside the outer braces.
void write_report() {
    const Bk1RookSeat& s = seat();
    unsigned shots = live_shots();
    char picture[160], shield[192];
    bk1_video_report(picture, sizeof picture);
    bk1_rook_reflect_report(shield, sizeof shield);
    fprintf(rook.report,
            "{\"frame\":%llu,\"selected\":%u,\"teleport\":%u,\"swaps\":%llu,\"damage_hits\":%llu,\"limited\":%llu,"
            "\"hp\":%u,\"health\":[%u,%u],\"health_owner\":%u,\"native_pause\":%u,\"shots\":%u,%s,%s}\n",
            (unsigned long long)frame_counter, s.selected, s.teleport, (unsigned long long)s.swaps,
            (unsigned long long)s.damage_hits, (unsigned long long)s.limited, peek(0x006A), s.health[0], s.health[1],
            s.health_owner, peek(0x0041), shots, picture, shield);
    // Flushed after each line so that the frames already reported reach the file even if the
    // process stops abruptly.
    fflush(rook.report);
}

bool option_is(const char* option, const char* fallback_equal) {
    // A missing or empty option reads as "ironrook". Both settings read by bk1_rook_configure
    // therefore come out true by default, like the initial values of full and start_as.
    char value[32] = "";
    if (!mod_option_copy(kPackage, "ironrook", option, value, sizeof value) || !value[0])
        snprintf(value, sizeof value, "%s", "ironrook");
    return strcmp(value, fallback_equal) == 0;
}

bool is_bit(int v) { return v == 0 || v == 1; }

const GameModuleOption kOptions[] = {
    {"--ironrook", 1, "off|on|reskin: optional character"},
    {"--rook-report", 1, "FILE: per-frame character QA observations"},
};

const GameModule kRecord = [] {
    // Zeroed first, so the callbacks not assigned below stay null.
    GameModule m = {};
    m.start = bk1_rook_start;
    m.frame_begin = bk1_rook_frame_begin;
    m.frame_end = bk1_rook_frame_end;
    m.options = kOptions;
    m.option_count = 2;
    m.parse_option = bk1_rook_parse_option;
    m.input = bk1_rook_input;
    return m;
}();

}  // namespace

const GameModule* bk1_rook_module() { return &kRecord; }

// [SECTION] Registration and settings

void bk1_rook_register() {
    cyc_hook_plugin_register("bk1.rook.player", 0x94A8, bk1_rook_player_hook);
    cyc_hook_plugin_register("bk1.rook.damage", 0xA23D, bk1_rook_damage_hook);
    cyc_hook_plugin_register("bk1.rook.shots", 0xA747, bk1_rook_shots_hook);
    cyc_hook_plugin_register("bk1.rook.muzzle", 0xA970, bk1_rook_muzzle_hook);
    cyc_hook_plugin_register("bk1.rook.pose-done", 0xD2A3, bk1_rook_pose_done_hook);
    // The plugins start switched off; bk1_rook_apply turns the kPlugins entries on together. The
    // pose-done hook is not in that list, so apply leaves it alone.
    for (const char* name : kPlugins) cyc_hook_plugin_enable(name, 0);
    cyc_hook_plugin_enable("bk1.rook.pose-done", 0);
    mod_plugin_add_starter(bk1_rook_deselect);
    mod_plugin_register("bk1.ironrook", bk1_rook_configure);
    cyc_state_register_section("bk1.ironrook", bk1_rook_save, bk1_rook_load);
    cyc_state_section_set_check("bk1.ironrook", bk1_rook_check);
}

// ------------------------------------------------------------ switches

void bk1_rook_apply() {
    // Settings are frozen during a network session. The setters make the same test first, so they
    // do not change a claim that could not be applied.
    if (bk1_net_session_active()) return;
    bool wanted = rook.requested || rook.forced;
    // The sheet is decoded on first use and then kept. A failed load leaves art_loaded false, so
    // the feature stays off and the next apply tries again.
    if (wanted && !rook.art_loaded) {
        char message[96];
        rook.art_loaded = character_art_load_sheet(&rook.art, character_sheet_png, character_sheet_png_size,
                                                   character_small_png, character_small_png_size, message,
                                                   sizeof message);
        if (!rook.art_loaded) fprintf(stderr, "Ironrook: %s\n", message);
    }
    rook.enabled = wanted && rook.art_loaded;
    if (!rook.enabled) {
        Bk1RookSeat& s = seat();
        // Switching off in mid-teleport must undo the write to $0055 here, since teleport_step
        // does nothing once enabled is false.
        if (s.teleport) poke(0x0055, s.saved_55);
        s.swap_requested = 0;
        s.teleport = 0;
    }
    for (const char* name : kPlugins) cyc_hook_plugin_enable(name, rook.enabled);
    // The shield and reflection need the full rules, so a reskin keeps them off even though the
    // character hooks are on.
    bk1_rook_reflect_enable(rook.enabled && rook.full);
    bk1_weapons_refresh_hooks();
    ws_refresh();
}

void bk1_rook_get_settings(int* requested, int* full, int* start_as) {
    if (requested) *requested = rook.requested;
    if (full) *full = rook.full;
    if (start_as) *start_as = rook.start_as;
}

bool bk1_rook_set_settings(int requested, int full, int start_as) {
    if (bk1_net_session_active() || !is_bit(requested) || !is_bit(full) || !is_bit(start_as)) return false;
    rook.requested = requested;
    rook.full = full;
    rook.start_as = start_as;
    bk1_rook_apply();
    return rook.enabled == (rook.requested || rook.forced);
}

bool bk1_rook_force(bool flag) {
    if (bk1_net_session_active()) return false;
    rook.forced = flag;
    bk1_rook_apply();
    return true;
}

void bk1_rook_configure() {
    if (bk1_net_session_active()) return;
    rook.full = option_is("mode", "ironrook");
    rook.start_as = option_is("start", "ironrook");
    rook.requested = true;
    bk1_rook_apply();
}

void bk1_rook_deselect() {
    if (bk1_net_session_active()) return;
    // Both claims have to go, because either one alone would keep the feature on. The defaults are
    // restored only after the apply.
    rook.forced = rook.requested = false;
    bk1_rook_apply();
    rook.full = rook.start_as = true;
}

bool bk1_rook_parse_option(void*, const char* name, const char* value) {
    if (!name || !value || bk1_net_session_active()) return false;
    if (strcmp(name, "--rook-report") == 0) return bk1_report_open(&rook.report, value);
    if (strcmp(name, "--ironrook") != 0) return false;
    if (strcmp(value, "off") == 0) {
        rook.requested = false;
        bk1_rook_apply();
        return true;
    }
    if (strcmp(value, "on") != 0 && strcmp(value, "reskin") != 0) return false;
    rook.requested = true;
    rook.start_as = true;
    // Only "on" and "reskin" get this far, so the first letter is enough to tell them apart.
    rook.full = value[0] == 'o';
    bk1_rook_apply();
    return rook.enabled;
}

void bk1_rook_set_ws_refresh(void (*refresh)()) { rook.ws_refresh = refresh; }

// ------------------------------------------------------------ per frame

// [SECTION] Start, input and health

void bk1_rook_start(void*) {
    // Zeroing clears health_active, which makes the next solo sync fill both counts with 28. The
    // owner is set afterwards because it depends on selected.
    memset(rook.seats, 0, sizeof rook.seats);
    rook.seats[0].selected = rook.start_as;
    rook.seats[1].selected = !rook.start_as;
    for (Bk1RookSeat& s : rook.seats) s.health_owner = owner_for(s);
    bk1_video_reset();
    bk1_rook_reflect_start();
}

void bk1_rook_stage_reset() {
    for (Bk1RookSeat& s : rook.seats) {
        // The chosen character and the counters survive a stage reset. Clearing health_active
        // refills both counts at the next sync, and matching the owner to the selection avoids a
        // needless write to $006A.
        s.teleport = s.select_held = s.swap_requested = s.health_active = 0;
        s.health_owner = owner_for(s);
    }
    bk1_rook_reflect_stage_reset();
}

void bk1_rook_input(void*, uint8_t pads[2]) {
    if (!rook.enabled || bk1_coop_enabled() || !pads) return;
    Bk1RookSeat& s = seat();
    uint8_t pad = pads[0];
    uint8_t select = (pad & 0x20) ? 1 : 0;
    // An unavailable switch, a running teleport or pad bit $10 cancels a waiting request.
    // Otherwise a request needs a fresh press: Select held for three frames raises it in the first
    // one only.
    if (!bk1_weapons_can_switch() || s.teleport || (pad & 0x10))
        s.swap_requested = 0;
    else if (select && !s.select_held)
        s.swap_requested = 1;
    // Updated even while swaps are blocked, so a press that began then does not turn into a swap
    // later just because the button is still down.
    s.select_held = select;
    // The game gets no input during a teleport, and at other times it does not see the Select bit.
    pads[0] = s.teleport ? 0 : (uint8_t)(pad & ~0x20);
}

bool bk1_rook_swap_step() {
    if (!rook.enabled || bk1_coop_enabled()) return false;
    bk1_rook_sync_health();
    Bk1RookSeat& s = seat();
    bool requested = s.swap_requested;
    // The request is used up whether or not the swap is allowed, so a refused one does not fire
    // later.
    s.swap_requested = 0;
    // bk1_slide_stand_up comes last so that it is called only when the other conditions already
    // permit the swap.
    if (requested && !s.teleport && bk1_weapons_can_switch() && bk1_slide_stand_up()) {
        s.teleport = 1;
        // Must be read before the 2 is written below, or the teleport would later restore its own
        // value.
        s.saved_55 = peek(0x0055);
        s.swaps++;
        poke(0x0640, 0);
        bk1_queue_sound(0x20);
        ws_refresh();
    }
    if (!s.teleport) return false;
    s.swap_active = 1;
    poke(0x0055, 2);
    return true;
}

void bk1_rook_record_health() {
    Bk1RookSeat& s = seat();
    if (cyc_mod_isolated() || bk1_coop_enabled() || !s.health_active) return;
    uint8_t hp = peek(0x006A);
    // Values above 28 are not stored, which keeps the record within the range bk1_rook_check
    // accepts.
    if (peek(0x0031) <= 9 && hp <= kMaxHealth) s.health[s.health_owner] = hp;
}

void bk1_rook_sync_health() {
    if (cyc_mod_isolated()) return;
    if (bk1_coop_enabled()) {
        for (int i = 0; i < 2; i++) {
            rook.seats[i].health_active = 0;
            rook.seats[i].health_owner = (uint8_t)(bk1_coop_p1_rook() ? i == 0 : i == 1);
        }
        return;
    }
    Bk1RookSeat& s = seat();
    // health_active keeps this running after a switch-off, so the stock hero gets his own count
    // back.
    if (!(rook.enabled || s.health_active) || !bk1_player_in_control()) return;
    uint8_t wanted = owner_for(s);
    if (!s.health_active) {
        // Both start at 28, then the record step replaces the owner's count with the live one.
        // health_active must be set first, or that step would return early.
        s.health[0] = s.health[1] = kMaxHealth;
        s.health_active = 1;
    }
    // The outgoing count has to be stored before $006A is overwritten. With the hero at 20 and
    // Ironrook at 28, a swap stores 20 in health[0] and then writes 28.
    bk1_rook_record_health();
    if (wanted != s.health_owner) {
        s.health_owner = wanted;
        poke(0x006A, s.health[wanted]);
    }
}

void bk1_rook_frame_begin(void*) {
    // Cleared each frame so that bk1_rook_swap_step has to confirm the teleport again before
    // teleport_step may advance it.
    seat().swap_active = 0;
    bk1_rook_sync_health();
}

void bk1_rook_frame_end(void*) {
    if (!bk1_weapons_can_switch()) seat().swap_requested = 0;
    bk1_rook_reflect_trim();
    // The teleport moves before hit points are recorded, so in the flip frame $006A is credited to
    // the new owner. The report comes last and shows the settled state.
    teleport_step();
    bk1_rook_record_health();
    if (rook.report) write_report();
}

// ------------------------------------------------------------ hooks

int bk1_rook_player_hook(uint16_t) { return bk1_rook_teleporting() || bk1_coop_current_seat_absent() ? 1 : 0; }

// [SECTION] Hooks and pose queries

int bk1_rook_damage_hook(uint16_t) {
    if (bk1_rook_teleporting() || bk1_coop_seat_absent(bk1_coop_current_seat())) return 1;
    if (bk1_rook_full_active()) {
        uint8_t damage = peek(0x000C);
        // Doubling would overflow a byte from $80 up, so those values become $FF. Damage 5 becomes
        // 10 and $7F becomes $FE.
        poke(0x000C, damage & 0x80 ? 0xFF : (uint8_t)(damage * 2));
        seat().damage_hits++;
    }
    return 0;
}

int bk1_rook_shots_hook(uint16_t) {
    if (!bk1_rook_full_active()) return 0;
    unsigned mask = live_shots();
    // Adds the three mask bits to count live shots. Mask 5 gives 2, which reaches the limit and
    // refuses the new shot.
    if ((mask & 1) + ((mask >> 1) & 1) + ((mask >> 2) & 1) < 2) return 0;
    ModRegs r;
    cyc_mod_get_regs(&r);
    // X is reloaded from $002F because the hook returns 1 on this path.
    r.x = peek(0x002F);
    cyc_mod_set_regs(&r);
    seat().limited++;
    return 1;
}

int bk1_rook_muzzle_hook(uint16_t) {
    if (!bk1_rook_played() || bk1_effective_weapon() != 0) return 0;
    ModRegs r;
    cyc_mod_get_regs(&r);
    if (r.x < 2 || r.x > 4) return 0;
    // The argument 0 has no effect here: with Ironrook played and weapon 0, bk1_rook_muzzle_y uses
    // the character's own offset.
    r.a = (uint8_t)bk1_rook_muzzle_y(0);
    cyc_mod_set_regs(&r);
    return 0;
}

int bk1_rook_pose_done_hook(uint16_t) {
    bk1_video_pose_done();
    return 0;
}

// ------------------------------------------------------------ queries

bool bk1_rook_enabled() { return rook.enabled; }
const CharacterArt* bk1_rook_art() { return rook.art_loaded ? &rook.art : nullptr; }
// In co-op the seat whose turn it is decides which character is played.
bool bk1_rook_played() { return rook.enabled && (bk1_coop_enabled() ? bk1_coop_current_seat_rook() : seat().selected); }
bool bk1_rook_full_active() { return bk1_rook_played() && rook.full; }
bool bk1_rook_teleporting() { return rook.enabled && seat().teleport != 0; }
const Bk1RookSeat* bk1_rook_seat() { return &seat(); }
bool bk1_rook_shield_ready() {
    return bk1_rook_full_active() && seat().teleport == 0 && peek(0x0400) == 9 && peek(0x0640) == 0 &&
           (peek(0x0420) & 0x1F) == 0;
}

int bk1_rook_teleport_offset() {
    int t = seat().teleport;
    if (t == 0) return 0;
    // Runs from 0 at step 1 up to -240 at step 16, stays at -240 for step 17 and is back at 0 at
    // step 32. The character flips while the figure is at its highest.
    return t <= 16 ? 16 - 16 * t : 16 * (t - 32);
}

int bk1_rook_facing() {
    // State 21 takes its direction from bit 4 of the step counter $0440; the others use bit 6 of
    // $0420.
    if (peek(0x0400) == 21 && peek(0x0640) == 0) return (peek(0x0440) >> 4) & 1;
    return (peek(0x0420) >> 6) & 1;
}

// Shot height: the character's own while he is played with the default weapon.
int bk1_rook_muzzle_y(int default_y) {
    // Computed as int so that leaving the top is noticed: Y 2 with offset -4 gives -2 and returns
    // 248 instead of wrapping to 254.
    int y = peek(0x0600) + (!bk1_rook_played() || bk1_effective_weapon() != 0 ? default_y : muzzle_offset());
    return y < 0 || y > 239 ? 248 : y;
}

int bk1_rook_pose() {
    if (bk1_rook_teleporting()) return 21;
    // The high nibble of $0640 is added to the state, so state 18 with $0640 at $10 is looked up
    // as 19. A result of -1 means there is no picture, and the results must not exceed 32, the
    // limit in the video section check.
    int f = peek(0x0400) + (peek(0x0640) >> 4);
    int h = peek(0x0440) >> 4;
    bool bit3 = peek(0x0023) & 8;
    switch (f) {
    case 0: return (peek(0x0023) >> 3) & 3;
    case 1: return bit3 ? 14 : 13;
    case 3: return bit3 ? 32 : 31;
    case 4: return 13;
    case 6: case 12: return 6 + kStep[h & 3];
    case 7: return 10 + kStep[h & 3];
    case 9: {
        return bk1_rook_shield_ready() ? 4 : 15;
    }
    case 10: return 9;
    case 15: return 0;
    case 18: case 19: return 5;
    case 20: return (h & 0x0F) == 0 ? 21 : 23;
    case 21: return h & 1 ? 17 : 16;
    case 22: case 24: return h & 1 ? 19 : 18;
    case 23: return 24;
    case 110: return 26;
    case 111: return 27;
    case 112: return 19;
    default: return -1;
    }
}

// [SECTION] Sound, sheet digest and save state

void bk1_queue_sound(uint8_t id) {
    uint8_t n = peek(0x0045);
    // The queue at $0580 holds 16 entries, and a sound that finds it full is dropped.
    if (n >= 16) return;
    poke(0x0580 + n, id);
    poke(0x0045, (uint8_t)(n + 1));
}

void bk1_rook_sheet_digest(uint8_t out[32]) {
    uint8_t both[64];
    nes_sha256(character_sheet_png, character_sheet_png_size, both);
    nes_sha256(character_small_png, character_small_png_size, both + 32);
    nes_sha256(both, sizeof both, out);
}

// ------------------------------------------------------------ section

int bk1_rook_save(uint8_t* buffer, int capacity) {
    if (!buffer || capacity < (int)sizeof rook.seats) return -1;
    // Brings the stored count up to date with $006A before the copy. The loop then stamps the
    // current switches into both seats for bk1_rook_check to compare.
    bk1_rook_record_health();
    for (Bk1RookSeat& s : rook.seats) {
        memcpy(s.magic, "BI03", 4);
        s.enabled = rook.enabled;
        s.full = rook.full;
    }
    memcpy(buffer, rook.seats, sizeof rook.seats);
    return (int)sizeof rook.seats;
}

bool bk1_rook_check(const uint8_t* data, int length) {
    // A state without this section is acceptable only while the feature is off.
    if (!data || length == 0) return !rook.enabled;
    if (length != (int)sizeof rook.seats) return false;
    Bk1RookSeat seats[2];
    // Copied into real records first, since the byte buffer need not be aligned for the 64-bit
    // counters.
    memcpy(seats, data, sizeof seats);
    for (const Bk1RookSeat& s : seats)
        if (memcmp(s.magic, "BI03", 4) != 0 || s.enabled != rook.enabled || s.full != rook.full || s.selected > 1 ||
            s.teleport > 32 || s.select_held > 1 || s.swap_requested > 1 || s.swap_active > 1 ||
            s.health_active > 1 || s.health_owner > 1 || s.health[0] > kMaxHealth || s.health[1] > kMaxHealth)
            return false;
    return true;
}

bool bk1_rook_load(const uint8_t* data, int length) {
    // Checked before anything is written, so a rejected section leaves the current seats
    // untouched.
    if (!bk1_rook_check(data, length)) return false;
    if (data && length)
        memcpy(rook.seats, data, sizeof rook.seats);
    else
        memset(rook.seats, 0, sizeof rook.seats);
    return true;
}
