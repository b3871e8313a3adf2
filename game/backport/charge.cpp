// Charged shot: switch and options, the frame step (charge, flash, release),
// firing through the game's spawn routine, the donor animation, the hooks
// (geometry, enemy hit, keep-alive, damage patches, end) and the section.
#include "game/backport/charge.h"
#include "game/backport/donor_sound.h"
#include "game/backport/slide.h"
#include "game/character/reflect.h"
#include "game/character/rook.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "game/coop/coop.h"
#include "game/online.h"
#include "game/report.h"
#include "game/weapons.h"
#include "game/widescreen/widescreen.h"
#include "mods/api.h"
#include <cstring>
#include <vector>

// [SECTION] The record, palette and shot helpers

namespace {

// Counts how long bit 1 of the held-button byte stays set and turns the count into a shot on
// release. The frame step counts, flashes and fires for the current co-op seat, then advances the
// shots already in flight; hook plugins at fixed program addresses use the same shot records when
// the game handles hits and damage. The seat record carries everything between these calls: firing
// fills the shot entries, the hit hook leaves marks for later hooks, and a damage hook's ROM patch
// stays on until the after hook takes it off. Seats are saved byte for byte, so loading must
// remove and set patches around the copy.
const uint32_t kFixedBank = 0x1C000;

struct Plugin {
    const char* name;
    uint16_t pc;
    HookPluginFn fn;
};
// Each damage hook is paired with an after hook just behind the patched read: $C90F with $C912,
// and $BEDD with $BEDF. A patch set at the first address is removed at the second, so both must be
// enabled together.
const Plugin kPlugins[] = {
    {"bk1.charge.geometry", 0xC8CA, bk1_charge_geometry_hook},
    {"bk1.charge.enemy-hit", 0xC99F, bk1_charge_enemy_hit_hook},
    {"bk1.charge.preserve-shot", 0xC9B9, bk1_charge_preserve_shot_hook},
    {"bk1.charge.boss-damage", 0xC90F, bk1_charge_boss_damage_hook},
    {"bk1.charge.boss-after", 0xC912, bk1_charge_after_damage_hook},
    {"bk1.charge.enemy-damage", 0xBEDD, bk1_charge_enemy_damage_hook},
    {"bk1.charge.enemy-after", 0xBEDF, bk1_charge_after_damage_hook},
    {"bk1.charge.player-killed", 0xC219, bk1_charge_end_hook},
    {"bk1.charge.stage-clear", 0xC05A, bk1_charge_end_hook},
};

struct Charge {
    bool enabled;
    FILE* report;
    Bk1ChargeSeat seats[2];
} charge;

const GameModuleOption kOptions[] = {
    {"--bk4-rom", 1, "FILE: verify BK4 USA donor before enabling charge"},
    {"--charge", 1, "on|off: BK4 charged Volter"},
    {"--charge-report", 1, "FILE: charging observations"},
};

GameModule make_record() {
    GameModule m = {};
    m.start = bk1_charge_start;
    m.frame_end = bk1_charge_frame_end;
    m.options = kOptions;
    m.option_count = sizeof kOptions / sizeof kOptions[0];
    m.parse_option = bk1_charge_parse_option;
    m.audio_rate = DONOR_SND_RATE;
    m.audio = bk1_charge_audio;
    return m;
}

const GameModule kRecord = make_record();

uint8_t peek(uint16_t a) { return cyc_mod_peek(a); }
void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }

// The mask keeps the index inside the two-seat array whatever seat number co-op returns.
Bk1ChargeSeat& seat() { return charge.seats[bk1_coop_current_seat() & 1]; }

// A slot is live when its $0600 byte is not 248, the free mark, and its $0400 byte is $1A. The
// second test notices when the slot has been reused for something else, which makes animate drop
// the old record.
bool live_slot(int slot) { return peek((uint16_t)(0x0600 + slot)) != 248 && peek((uint16_t)(0x0400 + slot)) == 0x1A; }

// Slots 2 to 4 belong to shots[0] to shots[2]. The record alone is not enough, since it can
// outlive its slot until animate next runs.
bool full_shot_alive(const Bk1ChargeSeat& s) {
    for (int i = 0; i < 3; i++)
        if (s.shots[i].kind == 2 && live_slot(2 + i)) return true;
    return false;
}

void palette_refresh() {
    poke(0x0038, 0xE0);
    poke(0x0039, 0x03);
    poke(0x003A, 0xE0);
    poke(0x003B, 0x03);
    poke(0x0034, 0x18);
    poke(0x0037, 0x01);
}

// The colours come back from the game's own bytes at $D485 and $D486. With flash at 0 nothing is
// written, so colours set by other code since then are left alone.
void restore_palette(Bk1ChargeSeat& s) {
    if (!s.flash) return;
    poke(0x03E1, peek(0xD485));
    poke(0x03E2, peek(0xD486));
    palette_refresh();
    s.flash = 0;
}

// A charge dropped here fires nothing, and it counts as cancelled only if the counter was running.
// A release still waiting for a slide to end is dropped too, without being counted.
void stop(Bk1ChargeSeat& s) {
    if (s.counter) s.cancelled++;
    s.counter = s.previous = s.deferred = 0;
    restore_palette(s);
}

void flash(Bk1ChargeSeat& s, const DonorChargeArt& art) {
    for (int c = 0; c < 2; c++) {
        // The column changes every two frames and the group of four every 32. At counter 50 it is
        // (25 & 3) + 4 * 1 = 5; at 99, the highest count, it is 1 + 12 = 13, still inside the 16
        // entries. Row 0 of the table is not used here.
        uint8_t v = art.colours[c + 1][((s.counter >> 1) & 3) + 4 * (s.counter / 32)];
        // 44 and 17 stand for the unlit colours in the donor's rows, so the game's own colours
        // replace them.
        if ((c == 0 && v == 44) || (c == 1 && v == 17)) v = peek((uint16_t)(0xD485 + c));
        poke((uint16_t)(0x03E1 + c), v);
    }
    palette_refresh();
    s.flash = 1;
}

void remove_patch(Bk1ChargeSeat& s) {
    if (!s.patch_active) return;
    cyc_mod_rom_patch_remove(s.patch_offset);
    s.patch_active = 0;
}

// Triples the damage byte at address (a fixed-bank address) for this read.
void patch_damage(Bk1ChargeSeat& s, uint32_t address) {
    // The seat has room for one patch. Setting another first would overwrite the offset needed to
    // remove the old one.
    remove_patch(s);
    // Only $C000-$FFFF has a known place in the image, the fixed bank, so a table elsewhere keeps
    // its normal damage.
    if (address < 0xC000 || address > 0xFFFF) return;
    uint8_t b = peek((uint16_t)address);
    // 85 is the largest byte that can be tripled (255); from 86 on the product would wrap, so it
    // is held at 255.
    uint8_t value = b >= 86 ? 255 : (uint8_t)(3 * b);
    // The low 14 bits are the place within the 16 KiB bank: $D485 becomes 0x1C000 + 0x1485 =
    // 0x1D485.
    uint32_t offset = kFixedBank + (address & 0x3FFF);
    if (!cyc_mod_rom_patch_set(offset, b, value)) return;
    s.patch_offset = offset;
    s.patch_compare = b;
    s.patch_value = value;
    s.patch_active = 1;
}

// Spawns a shot of the given kind and returns false, changing no slot, when no slot is free, a
// limit is reached or the spawn routine refuses. The caller's charge is spent either way.
bool fire(Bk1ChargeSeat& s, int kind) {
    int slot = -1;
    // The loop does not stop at the first match, so the highest free slot wins: with 2 and 4 free,
    // 4 is taken.
    for (int k = 2; k <= 4; k++)
        if (peek((uint16_t)(0x0600 + k)) == 248) slot = k;
    int y = bk1_rook_muzzle_y(-1);
    int live = 0;
    for (int k = 2; k <= 4; k++) live += live_slot(k);
    // One living full shot blocks any other charged shot. The limit on y also keeps it away from
    // 248, which would mark the new slot as free.
    if (slot < 0 || full_shot_alive(s) || (bk1_rook_full_active() && live >= 2) || y > 239) return false;
    uint8_t attributes[16];
    // The game's routine runs in isolation and its sixteen attribute bytes are read before
    // isolation ends. They are written for real only after success, so a refused spawn leaves no
    // half-filled slot.
    if (!cyc_mod_isolate_begin()) return false;
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    regs.a = 4;
    regs.x = (uint8_t)slot;
    // The routine takes the slot in X and reports failure through the carry flag, bit 0 of P.
    bool ok = cyc_mod_call(0xA913, &regs) && !(regs.p & 1);
    for (int k = 0; k < 16; k++) attributes[k] = peek((uint16_t)(0x0400 + 32 * k + slot));
    cyc_mod_isolate_end();
    if (!ok) return false;
    // The attributes lie 32 bytes apart, one row per attribute and one column per slot. The copied
    // rows end at $05E0, so $0600 is not among them and is set separately below.
    for (int k = 0; k < 16; k++) poke((uint16_t)(0x0400 + 32 * k + slot), attributes[k]);
    int facing = bk1_rook_facing() & 1;
    // Page and low byte are joined first so that the offset can carry between them: page 2, low
    // 248, facing right gives 776, which is page 3, low 8.
    int x = peek(0x0460) * 256 + peek(0x0480) + (facing ? 16 : -15);
    poke((uint16_t)(0x0460 + slot), (uint8_t)(x >> 8));
    poke((uint16_t)(0x0480 + slot), (uint8_t)x);
    poke((uint16_t)(0x0600 + slot), (uint8_t)y);
    poke((uint16_t)(0x04C0 + slot), 4);
    poke((uint16_t)(0x04E0 + slot), 0x33);
    poke(0x0640, 31);
    poke(0x0060, 192);
    poke(0x0061, 0);
    Bk1ChargeShot& shot = s.shots[slot - 2];
    // Clearing the entry resets position, timer and age left by the slot's last shot. A full shot
    // then starts with sequence 0, a half shot with sequence 2.
    shot = {};
    shot.kind = (uint8_t)kind;
    shot.facing = (uint8_t)facing;
    shot.sequence = kind == 2 ? 0 : 2;
    if (kind == 2) s.full++;
    else s.half++;
    donor_snd_queue(kind == 2 ? 0x3D : 0x21);
    return true;
}

// Counts 1 to 31 fire nothing, 32 to 91 give a half shot, and 92 or more a full one.
void fire_counter(Bk1ChargeSeat& s, int value) {
    if (value > 31) fire(s, value < 92 ? 1 : 2);
}

// Steps the three shot records once per call. Speed is changed only during a full shot's opening
// sequence; half shots and the later sequence only change frames.
void animate(Bk1ChargeSeat& s) {
    const DonorChargeArt* art = bk1_charge_art();
    for (int i = 0; i < 3; i++) {
        Bk1ChargeShot& shot = s.shots[i];
        int slot = 2 + i;
        if (!shot.kind) continue;
        // The game frees or reuses slots by itself, so this is where a dead shot's record is
        // cleared. Without artwork there is nothing to step through either.
        if (!live_slot(slot) || !art) {
            shot = {};
            continue;
        }
        // Positions 0 to 4 write constants 0 to 4 as the speed, one per frame since the accepted
        // artwork has delay 1. At position 5 the last constant is written and stays, and the shot
        // moves to sequence 1 from its start.
        if (shot.kind == 2 && shot.sequence == 0) {
            poke((uint16_t)(0x04C0 + slot), art->constants[shot.position < 5 ? shot.position : 5]);
            poke((uint16_t)(0x04E0 + slot), 0);
            if (shot.position >= 5) {
                shot.sequence = 1;
                shot.position = 0;
                shot.timer = 0;
            }
        }
        const DonorChargeSequence& q = art->sequences[shot.sequence];
        shot.timer = (uint8_t)((shot.timer & 0x80) | ((shot.timer + 1) & 0x7F));
        // The low seven bits count frames up to the delay, then the position moves on and wraps to
        // 0 after last. Bit 7 is carried through both updates.
        if ((shot.timer & 0x7F) == q.delay) {
            shot.timer &= 0x80;
            shot.position = shot.position >= q.last ? 0 : (uint8_t)(shot.position + 1);
        }
        if (shot.age < 255) shot.age++;
    }
}

// Gives up everything the seat holds outside its record, the flash colours and the ROM patch,
// before clearing the marks. The shot and cancel totals are kept.
void reset_seat(Bk1ChargeSeat& s) {
    stop(s);
    remove_patch(s);
    memset(s.shots, 0, sizeof s.shots);
    s.hit_bits = 0;
    s.keep_pending = 0;
}

// Must run after each change of charge.enabled, because the plugins and donor sound keep their own
// switches. The weapon and widescreen hooks are refreshed with them.
void apply_hooks() {
    for (const Plugin& p : kPlugins) cyc_hook_plugin_enable(p.name, charge.enabled);
    donor_snd_set_enabled(charge.enabled, true);
    bk1_weapons_refresh_hooks();
    bk1_ws_refresh_hooks();
}

// The image byte at a PRG offset (the compare byte a patch needs).
bool image_byte(uint32_t offset, uint8_t* out) {
    static std::vector<uint8_t> image;
    // The first call asks for the size alone; a size of 0 means there is no image. The second
    // copies the whole image into a buffer that is reused by later calls.
    uint64_t size = cyc_mod_rom_copy(nullptr, 0);
    if (!size) return false;
    image.resize(size);
    if (cyc_mod_rom_copy(image.data(), image.size()) != size || offset >= size) return false;
    *out = image[offset];
    return true;
}

// Decides whether a saved seat may replace the live one. The limits protect later code that
// indexes by these fields without checking, such as shots by sequence and position.
bool seat_ok(const Bk1ChargeSeat& s, const DonorChargeArt* art) {
    if (memcmp(s.magic, "BC03", 4) != 0 || s.enabled != charge.enabled || s.counter > 99 || s.deferred > 99 ||
        s.flash > 1 || s.patch_active > 1 || s.keep_pending > 1)
        return false;
    if (s.keep_pending && (s.keep_slot < 2 || s.keep_slot > 4)) return false;
    if (s.patch_active) {
        uint8_t b;
        // Patches are made only in the fixed bank, 0x1C000 to 0x1FFFF, so another offset cannot
        // come from patch_damage.
        if (s.patch_offset < kFixedBank || s.patch_offset > 0x1FFFF) return false;
        // The load sets the patch again: its compare byte must be the image's.
        if (!image_byte(s.patch_offset, &b) || b != s.patch_compare) return false;
    }
    for (const Bk1ChargeShot& shot : s.shots) {
        if (shot.kind > 2 || shot.sequence > 2 || shot.facing > 1) return false;
        // With artwork the position must fit the shot's own sequence; without it the bound is 7,
        // the last index of the frame array.
        if (shot.kind && art && shot.position > art->sequences[shot.sequence].last) return false;
        if (shot.kind && !art && shot.position > 7) return false;
    }
    return true;
}

}  // namespace

const GameModule* bk1_charge_module() { return &kRecord; }
bool bk1_charge_enabled() { return charge.enabled; }
bool bk1_charge_flashing() { return charge.enabled && seat().flash; }
const DonorChargeArt* bk1_charge_art() { return bk4_donor_art_usable() ? bk4_donor_charge_art() : nullptr; }
const Bk1ChargeSeat* bk1_charge_seat() { return &seat(); }

// [SECTION] Settings and the per-frame charge

int bk1_charge_shot_frame(int slot) {
    const DonorChargeArt* art = bk1_charge_art();
    if (!art || slot < 2 || slot > 4 || !live_slot(slot)) return -1;
    const Bk1ChargeShot& shot = seat().shots[slot - 2];
    if (!shot.kind || shot.sequence > 2) return -1;
    // Donor frames start at $31, so frame $33 gives 2. Masking the position keeps the read inside
    // the eight entries.
    int frame = art->sequences[shot.sequence].frame[shot.position & 7] - 0x31;
    return frame >= 0 && frame <= 6 ? frame : -1;
}

bool bk1_charge_set_enabled(bool flag) {
    if (bk1_net_session_active()) return false;
    // Asking for on without usable artwork leaves the feature off, and the comparison at the end
    // then returns false.
    charge.enabled = flag && bk4_donor_art_usable();
    if (!charge.enabled)
        for (Bk1ChargeSeat& s : charge.seats) reset_seat(s);
    apply_hooks();
    return charge.enabled == flag;
}

bool bk1_charge_parse_option(void*, const char* name, const char* value) {
    if (!name || !value || bk1_net_session_active()) return false;
    if (strcmp(name, "--bk4-rom") == 0) {
        // The path is stored only after the image has opened, so a bad file leaves the earlier
        // path in place.
        if (strlen(value) > BK4_PATH_MAX || !bk4_donor_open(value)) return false;
        return bk4_donor_set_rom_path(value);
    }
    if (strcmp(name, "--charge") == 0) {
        if (strcmp(value, "off") == 0) return bk1_charge_set_enabled(false);
        // The donor must be found by now, so --bk4-rom has to come before --charge on unless the
        // mod resource supplies the image.
        if (strcmp(value, "on") != 0 || !bk4_donor_ready("charge")) return false;
        bool ok = bk1_charge_set_enabled(true);
        if (ok) donor_snd_init();
        return ok;
    }
    if (strcmp(name, "--charge-report") == 0) return bk1_report_open(&charge.report, value);
    return false;
}

void bk1_charge_configure() {
    if (bk1_net_session_active() || !bk4_donor_ready("charge")) return;
    bk1_charge_set_enabled(true);
    donor_snd_init();
}

void bk1_charge_deselect() {
    if (bk1_net_session_active()) return;
    charge.enabled = false;
    for (Bk1ChargeSeat& s : charge.seats) reset_seat(s);
    apply_hooks();
}

void bk1_charge_start(void*) {
    memset(charge.seats, 0, sizeof charge.seats);
    donor_snd_set_enabled(charge.enabled, true);
    donor_snd_init();
}

void bk1_charge_stop() { stop(seat()); }
void bk1_charge_reset() { reset_seat(seat()); }

void bk1_charge_weapon_changed() {
    Bk1ChargeSeat& s = seat();
    // Clearing flash first makes stop skip the palette writes, which would otherwise put the
    // default weapon's colours over those of the new one.
    s.flash = 0;
    stop(s);
    memset(s.shots, 0, sizeof s.shots);
}

// Runs one step for the current seat: cancel, count or release, then animate. A hurt state ($0420
// low bits 3) skips the middle part, so the counter is kept, and a button let go meanwhile counts
// as a release once the state ends.
void bk1_charge_frame() {
    if (!charge.enabled) return;
    Bk1ChargeSeat& s = seat();
    const DonorChargeArt* art = bk1_charge_art();
    bool other_weapon = bk1_effective_weapon() != 0;
    if (other_weapon || !bk1_player_in_control() || peek(0x006A) == 0 || bk1_rook_teleporting() ||
        bk1_coop_seat_absent(bk1_coop_current_seat())) {
        // Another weapon owns the colours now, so stop must not restore them.
        if (other_weapon) s.flash = 0;
        stop(s);
    } else if ((peek(0x0420) & 0x0F) != 3 && art) {
        uint8_t held = peek(0x0014), pressed = peek(0x0018);
        bool sliding = bk1_slide_active();
        if (s.counter) {
            if (held & 0x02) {
                bool wrapped = s.counter == 99;
                // Wrapping from 99 to 92 repeats an eight-frame loop that stays at or above 92, so
                // a charge held for long remains a full one.
                s.counter = wrapped ? 92 : (uint8_t)(s.counter + 1);
                if (s.counter >= 32) flash(s, *art);
                else restore_palette(s);
                if (s.counter == 50) donor_snd_queue(0x22);
                if (wrapped) donor_snd_queue(0x27);
            } else {
                int value = s.counter;
                s.counter = 0;
                restore_palette(s);
                // No shot is fired during a slide. The count is kept and fired on the first step
                // after it: released at 95 while sliding, it still gives a full shot.
                if (sliding) s.deferred = (uint8_t)value;
                else fire_counter(s, value);
            }
        } else if ((pressed & 0x02) && !sliding) {
            s.counter = 1;
        }
        if (s.deferred && !sliding) {
            // The waiting count is cleared even if fire refuses, so there is no second attempt.
            fire_counter(s, s.deferred);
            s.deferred = 0;
        }
        s.previous = s.counter;
        // Hides a new press from code that reads $0018 later in the frame, so that no normal shot
        // starts beside a living full one. The charge above has already used its own copy.
        if (full_shot_alive(s)) poke(0x0018, (uint8_t)(peek(0x0018) & ~0x02));
    }
    // Runs after a cancel as well, since shots in flight must go on moving through their frames.
    animate(s);
}

// ---- hooks ---------------------------------------------------------------------

// [SECTION] Hooks of the charged shot

int bk1_charge_geometry_hook(uint16_t) {
    int slot = peek(0x002F);
    if (slot < 2 || slot > 4 || seat().shots[slot - 2].kind != 2 || !live_slot(slot) || bk1_effective_weapon() != 0)
        return 0;
    poke(0x0001, 8);
    poke(0x0002, 8);
    return 0;
}

int bk1_charge_enemy_hit_hook(uint16_t) {
    Bk1ChargeSeat& s = seat();
    // Each hit starts afresh, so an unused request from an earlier hit cannot keep the wrong shot.
    s.keep_pending = 0;
    int shot = peek(0x002F);
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    int x = regs.x;
    if (shot < 2 || shot > 4 || s.shots[shot - 2].kind != 2 || x < 16 || x > 31) return 0;
    // The mark tells the enemy damage hook, which sees the enemy slot but not the shot, that this
    // damage is to be tripled.
    s.hit_bits |= 1u << x;
    uint16_t table = (uint16_t)(peek(0xBF44) | peek(0xBF45) << 8);
    int c = peek((uint16_t)(table + peek((uint16_t)(0x06E0 + x))));
    // Predicts whether tripled damage uses up the enemy's byte at $06C0. With a table byte of 2, a
    // value of 6 is met (6 >= 6) and the shot is kept; with 7 it is not. Zero damage does not
    // count.
    if (c != 0 && 3 * c >= peek((uint16_t)(0x06C0 + x))) {
        s.keep_pending = 1;
        s.keep_slot = (uint8_t)shot;
        s.keep_y = peek((uint16_t)(0x0600 + shot));
    }
    return 0;
}

int bk1_charge_preserve_shot_hook(uint16_t) {
    Bk1ChargeSeat& s = seat();
    if (!s.keep_pending) return 0;
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    // The request is for one slot, so if X names another it stays pending. On a match A gets the
    // height saved at the hit.
    if (regs.x != s.keep_slot) return 0;
    regs.a = s.keep_y;
    cyc_mod_set_regs(&regs);
    s.passes++;
    s.keep_pending = 0;
    return 0;
}

int bk1_charge_boss_damage_hook(uint16_t) {
    Bk1ChargeSeat& s = seat();
    int shot = peek(0x002F);
    if (shot < 2 || shot > 4 || s.shots[shot - 2].kind != 2) return 0;
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    // The two bytes after $C90F are the operand of the read about to run. Adding X gives the very
    // byte it will fetch.
    patch_damage(s, (uint32_t)(peek(0xC910) | peek(0xC911) << 8) + regs.x);
    return 0;
}

int bk1_charge_enemy_damage_hook(uint16_t) {
    Bk1ChargeSeat& s = seat();
    // $002F holds the enemy slot here, whereas the hit and boss hooks find the shot slot in it.
    int enemy = peek(0x002F);
    if (enemy < 16 || enemy > 31 || !(s.hit_bits & (1u << enemy))) return 0;
    // The mark is used up by one damage read, so a later normal shot does normal damage.
    s.hit_bits &= ~(1u << enemy);
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    // Here the table is reached through the pointer at $0004 plus Y, instead of an operand in the
    // code.
    patch_damage(s, (uint32_t)(peek(0x0004) | peek(0x0005) << 8) + regs.y);
    return 0;
}

int bk1_charge_after_damage_hook(uint16_t) {
    remove_patch(seat());
    return 0;
}

int bk1_charge_end_hook(uint16_t) {
    bk1_charge_reset();
    return 0;
}

// [SECTION] Frame end, audio, save state and registration

void bk1_charge_frame_end(void*) {
    donor_snd_frame();
    for (int i = 0; i < 2; i++) {
        Bk1ChargeSeat& s = charge.seats[i];
        // Drops marks for enemy slots that are free or have bit 7 of $0420 clear. Otherwise a new
        // enemy in the slot could take triple damage from its first normal hit.
        for (int slot = 16; slot <= 31; slot++)
            if (peek((uint16_t)(0x0600 + slot)) == 248 || !(peek((uint16_t)(0x0420 + slot)) & 0x80))
                s.hit_bits &= ~(1u << slot);
        if (!charge.report) continue;
        fprintf(charge.report,
                "{\"frame\":%llu,\"seat\":%d,\"counter\":%u,\"flash\":%u,\"hurt\":%u,\"half\":%llu,\"full\":%llu,"
                "\"passes\":%llu,\"kinds\":[%u,%u,%u]}\n",
                (unsigned long long)frame_counter, i, s.counter, s.flash,
                (bk1_coop_peek(i, 0x0420) & 0x0F) == 3 ? 1u : 0u, (unsigned long long)s.half,
                (unsigned long long)s.full, (unsigned long long)s.passes, s.shots[0].kind, s.shots[1].kind,
                s.shots[2].kind);
    }
    if (charge.report) fflush(charge.report);
}

void bk1_charge_audio(void*, const int16_t* samples, int count) {
    // The host hands over the buffer it is about to queue; the donor mixes into it.
    donor_snd_mix(const_cast<int16_t*>(samples), count);
}

// ---- section -------------------------------------------------------------------

int bk1_charge_save(uint8_t* buffer, int capacity) {
    if (!buffer || capacity < BK1_CHARGE_SECTION_SIZE) return -1;
    for (Bk1ChargeSeat& s : charge.seats) {
        // The mark and switch are written just before the copy because seat_ok compares both on
        // loading.
        memcpy(s.magic, "BC03", 4);
        s.enabled = charge.enabled;
    }
    // The section is the raw two-seat array, 2 * 80 bytes. Moving or resizing a field changes the
    // saved format, and the layout asserts in the header guard against that.
    memcpy(buffer, charge.seats, BK1_CHARGE_SECTION_SIZE);
    return BK1_CHARGE_SECTION_SIZE;
}

bool bk1_charge_check(const uint8_t* data, int length) {
    // A state without this section fits only a game with charging off.
    if (!data || length == 0) return !charge.enabled;
    if (length != BK1_CHARGE_SECTION_SIZE) return false;
    Bk1ChargeSeat seats[2];
    memcpy(seats, data, sizeof seats);
    const DonorChargeArt* art = bk1_charge_art();
    // The two seats cannot both hold a patch, as each is meant to last for a single damage read.
    if (seats[0].patch_active && seats[1].patch_active) return false;
    return seat_ok(seats[0], art) && seat_ok(seats[1], art);
}

bool bk1_charge_load(const uint8_t* data, int length) {
    if (!bk1_charge_check(data, length)) return false;
    // Live patches go first, while their offsets are still known; the copy below overwrites them.
    for (Bk1ChargeSeat& s : charge.seats) remove_patch(s);
    if (data && length)
        memcpy(charge.seats, data, sizeof charge.seats);
    else
        memset(charge.seats, 0, sizeof charge.seats);
    bool ok = true;
    for (Bk1ChargeSeat& s : charge.seats)
        if (s.patch_active && !cyc_mod_rom_patch_set(s.patch_offset, s.patch_compare, s.patch_value)) {
            // The copied record claims a patch that could not be set, so the claim is withdrawn
            // and remove_patch will not act on it later.
            s.patch_active = 0;
            ok = false;
        }
    return ok;
}

void bk1_charge_register() {
    for (const Plugin& p : kPlugins) {
        // The hooks are registered switched off; apply_hooks turns them on once charging is
        // enabled.
        cyc_hook_plugin_register(p.name, p.pc, p.fn);
        cyc_hook_plugin_enable(p.name, 0);
    }
    mod_plugin_add_starter(bk1_charge_deselect);
    mod_plugin_register("bk1.backport.charge", bk1_charge_configure);
    cyc_state_register_section("bk1.charge", bk1_charge_save, bk1_charge_load);
    cyc_state_section_set_check("bk1.charge", bk1_charge_check);
    donor_snd_register_section();
}
