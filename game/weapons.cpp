// Quick weapon cycling, per co-op seat (one seat while co-op is off), and
// the dispatch, menu and stage hooks the character, co-op, charged shot and
// slide hang on.
#include "game/weapons.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "game/backport/charge.h"
#include "game/backport/slide.h"
#include "game/character/rook.h"
#include "game/coop/coop.h"
#include "game/coop/weapon_gfx.h"
#include "game/online.h"
#include "game/report.h"
#include "game/widescreen/widescreen.h"
#include "mods/api.h"
#include "window/tcp_server.h"
#include <cstring>

namespace {

// The two tables are inverses and must change together: weapon 1 sits at position 5, and kOrder[5]
// is 1. A position is also the weapon's bit number in the acquired mask.
const uint8_t kOrder[8] = {0, 3, 5, 6, 2, 1, 4, 7};     // position -> weapon
const uint8_t kPosition[8] = {0, 5, 4, 1, 6, 2, 3, 7};  // weapon -> position

// The object slots and types that belong to one weapon's shots, indexed by weapon number.
// type_count is needed because 0x00 is a real type in one entry and so cannot mark the end.
struct Projectiles {
    uint8_t first, last;
    uint8_t types[12];
    uint8_t type_count;
};
const Projectiles kProjectiles[8] = {
    {2, 4, {0x1A}, 1},
    {5, 5, {0x5B}, 1},
    {5, 5, {0x5C}, 1},
    {2, 13, {0x5D}, 1},
    {5, 6, {0x60, 0x61}, 2},
    {5, 11, {0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6D}, 11},
    {5, 8, {0x00, 0x6C, 0x32}, 3},
    {5, 9, {0x5E}, 1},
};

// These names must match the ones registered in bk1_weapons_register, as the loops switch the
// hooks on and off by name.
const char* const kPlugins[4] = {"bk1.weapons.dispatch", "bk1.weapons.menu-enter", "bk1.weapons.menu-leave",
                                 "bk1.weapons.stage"};

// The outcome of the last button request, kept for the report; nothing here decides on it.
struct Attempt {
    uint64_t frame;
    uint8_t code, pressed, acquired;
};

// seats is saved as raw bytes in the state section; the other members stay outside it and survive
// a state load.
struct WeaponsState {
    bool enabled;
    FILE* report;
    Bk1WeaponSeat seats[2];
    Attempt attempt;
    uint32_t fresh_inputs;
} weapons;

// The mask keeps the index within the two seats.
Bk1WeaponSeat& current() { return weapons.seats[bk1_coop_current_seat() & 1]; }

uint8_t peek(uint16_t a) { return cyc_mod_peek(a); }

// Switch safety of a seat: its personal bytes through the seat's copy, the
// rest from game RAM.
bool seat_safe(int seat) {
    const Bk1WeaponSeat& s = weapons.seats[seat];
    if (bk1_coop_seat_absent(seat) || !s.dispatched) return false;
    uint8_t mode = peek(0x0031);
    // A seat counts only if it was dispatched in the mode that is still running. After a mode
    // change it is unsafe until its next dispatch.
    return s.mode_seen == mode && mode < 10 && bk1_coop_game_mode() == 0x20 && bk1_coop_peek(seat, 0x0600) < 248 &&
           bk1_coop_peek(seat, 0x006A) != 0 && (bk1_coop_peek(seat, 0x0420) & 0x0F) == 0 && peek(0x001E) == 0 &&
           peek(0x0026) == 0 && peek(0x0041) == 0 && bk1_coop_peek(seat, 0x0095) == 0 &&
           bk1_coop_peek(seat, 0x00AD) == 0 && !bk1_coop_refill_active() && !s.menu_open;
}

// Marks the seat as dispatched, then lets co-op, the character swap and the charged shot act
// before a weapon request is tried.
int dispatch_hook(uint16_t) {
    bk1_coop_end_refill_swap();
    Bk1WeaponSeat& s = current();
    s.dispatched = 1;
    s.mode_seen = peek(0x0031);
    // When co-op takes this step for the other seat, the character, charge and weapon steps are
    // skipped.
    if (bk1_coop_step_other_seat()) return 1;
    // A character swap uses up the step: the charge is stopped and the weapon request is not
    // applied, though it is not cleared here.
    if (bk1_rook_swap_step()) {
        bk1_charge_stop();
        return 0;
    }
    bk1_charge_frame();
    bk1_weapons_apply_request();
    return 0;
}

int menu_enter_hook(uint16_t) {
    current().menu_open = 1;
    // Drops a press made just before the menu opened, so it cannot switch the weapon once the menu
    // closes.
    current().pending = 0;
    bk1_charge_stop();
    return 0;
}

int menu_leave_hook(uint16_t) {
    current().menu_open = 0;
    current().pending = 0;
    return 0;
}

int stage_hook(uint16_t) {
    bk1_coop_stage_reset();
    // Both seats are cleared, not only the current one, so neither is safe to switch before its
    // first dispatch in the new stage.
    for (Bk1WeaponSeat& s : weapons.seats) {
        s.pending = 0;
        s.dispatched = 0;
    }
    bk1_rook_stage_reset();
    bk1_charge_reset();
    bk1_slide_reset();
    return 0;
}

// Collects new L and R presses per seat; the dispatch hook acts on them later through
// bk1_weapons_apply_request.
void input(void*, uint8_t*) {
    int seats = bk1_coop_enabled() ? 2 : 1;
    for (int seat = 0; seat < seats; seat++) {
        Bk1WeaponSeat& s = weapons.seats[seat];
        uint8_t bits = (uint8_t)(cyc_input_extra(seat + 1) & 3);
        // Keeps only buttons that were up before: with 1 held and now 3 down, fresh is 2.
        uint8_t fresh = (uint8_t)(bits & ~s.last_bits);
        if (fresh) weapons.fresh_inputs++;
        // Presses add up until the next dispatch, so L and then R on separate frames can become 3,
        // which is later refused as both. An unsafe moment or both buttons held drops the request.
        if (!weapons.enabled || !seat_safe(seat) || bk1_rook_teleporting() || bits == 3) s.pending = 0;
        else s.pending |= fresh;
        // Updated even when the press was refused, so a button still held when switching becomes
        // safe does not count as new.
        s.last_bits = bits;
    }
}

void frame_end(void*) {
    bool safe = bk1_weapons_switch_safe();
    // A request does not outlast a frame that ends in an unsafe state.
    if (!safe) current().pending = 0;
    if (!weapons.report) return;
    const Bk1WeaponSeat& s = current();
    const Attempt& a = weapons.attempt;
    fprintf(weapons.report,
            "{\"frame\":%llu,\"weapon\":%u,\"changes\":%llu,\"held\":%u,\"safe\":%d,\"hp\":%u,\"palette\":[%u,%u],"
            "\"pending\":%u,\"fresh_inputs\":%u,\"attempt\":[%u,%u,%u,%u]}\n",
            (unsigned long long)frame_counter, peek(0x005F), (unsigned long long)s.changes, s.last_bits, safe ? 1 : 0,
            peek(0x006A), peek(0x03E1), peek(0x03E2), s.pending, weapons.fresh_inputs, (unsigned)a.frame, a.code,
            a.pressed, a.acquired);
    fflush(weapons.report);
}

bool parse_option(void*, const char* name, const char* value) {
    if (!name || !value) return false;
    if (strcmp(name, "--weapon-cycle") == 0) {
        if (strcmp(value, "on") != 0 && strcmp(value, "off") != 0) return false;
        // The text is already known to be "on" or "off", so the second letter tells them apart.
        bk1_weapons_set_enabled(value[1] == 'n');
        return true;
    }
    if (strcmp(name, "--weapon-report") == 0) return bk1_report_open(&weapons.report, value);
    return false;
}

void tcp_weapons(int id, const char*) {
    const Bk1WeaponSeat& s = current();
    char fields[256];
    snprintf(fields, sizeof fields,
             "\"enabled\":%s,\"weapon\":%u,\"previous\":%u,\"pending\":%u,\"changes\":%llu,\"palette\":[%u,%u]",
             weapons.enabled ? "true" : "false", peek(0x005F), s.last_bits, s.pending,
             (unsigned long long)s.changes, peek(0x03E1), peek(0x03E2));
    cyc_tcp_reply_ok(id, fields);
}

void register_commands(void*) { cyc_tcp_register("bk1_weapons", "quick weapon selection state", tcp_weapons); }

const GameModuleOption kOptions[] = {
    {"--weapon-cycle", 1, "on|off: L/R cycles acquired weapons"},
    {"--weapon-report", 1, "FILE: per-frame weapon QA observations"},
};

const GameBindingProfile kProfile = {
    "boltrunner-weapons-1", "Previous weapon (L)", "Next weapon (R)", "Q", "E", "leftshoulder", "rightshoulder",
    {"none", "leftstick+rightstick", nullptr, nullptr, nullptr, nullptr, nullptr},
};

GameModule make_record() {
    GameModule m = {};
    m.start = bk1_weapons_start;
    m.frame_end = frame_end;
    m.options = kOptions;
    m.option_count = sizeof kOptions / sizeof kOptions[0];
    m.parse_option = parse_option;
    m.register_commands = register_commands;
    m.input = input;
    m.binding_profile = &kProfile;
    return m;
}

const GameModule kRecord = make_record();

bool is_projectile(const Projectiles& p, uint8_t type) {
    for (int i = 0; i < p.type_count; i++)
        if (p.types[i] == type) return true;
    return false;
}

}  // namespace

const GameModule* bk1_weapons_module() { return &kRecord; }
bool bk1_weapons_enabled() { return weapons.enabled; }
bool bk1_weapons_menu_open() { return current().menu_open; }
const Bk1WeaponSeat* bk1_weapons_seat() { return &current(); }

// Sets both seats, unlike the menu hooks, which change only the current one.
void bk1_weapons_set_menu_open(bool flag) {
    for (Bk1WeaponSeat& s : weapons.seats) {
        s.pending = 0;
        s.menu_open = flag;
    }
}

bool bk1_weapons_switch_safe() { return seat_safe(bk1_coop_current_seat() & 1); }

bool bk1_weapons_can_switch() { return bk1_weapons_switch_safe(); }

// Looser than seat_safe: it reads game RAM directly and leaves out the absent-seat and refill
// checks and three of the personal bytes, so true here does not mean a weapon switch is possible.
bool bk1_player_in_control() {
    const Bk1WeaponSeat& s = current();
    uint8_t mode = peek(0x0031);
    return s.dispatched && s.mode_seen == mode && mode <= 9 && peek(0x0054) == 0x20 && peek(0x0600) <= 247 &&
           peek(0x006A) != 0 && peek(0x001E) == 0 && peek(0x0026) == 0 && peek(0x0041) == 0 && !s.menu_open;
}

void bk1_weapons_refresh_hooks() {
    // The hooks also carry co-op, the character, charge and slide, so they stay on while at least
    // one of these is on, even with weapon cycling off. Each feature's switch has to lead here for
    // its hooks to follow.
    bool on = weapons.enabled || bk1_coop_enabled() || bk1_rook_enabled() || bk1_charge_enabled() ||
              bk1_slide_enabled();
    for (const char* name : kPlugins) cyc_hook_plugin_enable(name, on);
    bk1_ws_refresh_hooks();
}

void bk1_weapons_set_enabled(bool flag) {
    if (bk1_net_session_active()) return;
    weapons.enabled = flag;
    // Forgetting the held buttons means one still down counts as a new press at the next input
    // pass.
    current().last_bits = 0;
    current().pending = 0;
    bk1_weapons_refresh_hooks();
}

void bk1_weapons_set_weapon(int w) {
    if (w < 0 || w > 7) return;
    // Read before 0x005F is overwritten, because the old number selects which shots to remove;
    // above 7 there is no table entry.
    uint8_t old = peek(0x005F);
    if (old <= 7) {
        const Projectiles& p = kProjectiles[old];
        // A slot is cleared only if both its number and its type belong to the old weapon. For
        // weapon 0, slot 3 is cleared when 0x0403 holds 0x1A, by writing 248 to 0x0603.
        for (int slot = 2; slot <= 15; slot++)
            if (slot >= p.first && slot <= p.last && is_projectile(p, peek((uint16_t)(0x0400 + slot))))
                cyc_mod_poke((uint16_t)(0x0600 + slot), 248);
    }
    if (old == 7) {
        for (uint16_t a = 0x05A5; a <= 0x05A9; a++) cyc_mod_poke(a, 0);
        for (uint16_t a = 0x05B5; a <= 0x05B9; a++) cyc_mod_poke(a, 0);
    }
    cyc_mod_poke(0x0060, 0);
    cyc_mod_poke(0x0061, 0);
    cyc_mod_poke(0x0640, 0);
    cyc_mod_poke(0x0052, 0xFF);
    cyc_mod_poke(0x005F, (uint8_t)w);
    // Called after 0x005F holds the new weapon, not before.
    bk1_charge_weapon_changed();
    // The two palette bytes come from a table with two bytes per weapon: weapon 3 reads 0xD48B and
    // 0xD48C.
    cyc_mod_poke(0x03E1, peek((uint16_t)(0xD485 + 2 * w)));
    cyc_mod_poke(0x03E2, peek((uint16_t)(0xD486 + 2 * w)));
    const uint8_t refresh[][2] = {{0x38, 0xE0}, {0x39, 0x03}, {0x3A, 0xE0}, {0x3B, 0x03}, {0x34, 0x18}, {0x37, 0x01}};
    for (const auto& r : refresh) cyc_mod_poke(r[0], r[1]);
}

void bk1_weapons_apply_request() {
    Bk1WeaponSeat& s = current();
    // Set here as well as in the dispatch hook, so the safety check below accepts a direct call in
    // the current mode.
    s.dispatched = 1;
    s.mode_seen = peek(0x0031);
    uint8_t pending = s.pending;
    // Taken before the checks, so a refused request is dropped and not retried on the next
    // dispatch.
    s.pending = 0;
    if (!pending) return;
    Attempt& a = weapons.attempt;
    // Starts out as switched, and each refusal below replaces the code. Without a request the
    // function has already returned, so the last outcome stays readable.
    a = {frame_counter, BK1_WEAPON_SWITCHED, peek(0x0018), peek(0x005D)};
    if (!weapons.enabled) { a.code = BK1_WEAPON_OFF; return; }
    if (pending == 3) { a.code = BK1_WEAPON_BOTH; return; }
    if (!bk1_weapons_switch_safe()) { a.code = BK1_WEAPON_UNSAFE; return; }
    if (peek(0x0018) & 0x0C) { a.code = BK1_WEAPON_SELECT_START; return; }
    uint8_t weapon = peek(0x005F);
    if (weapon > 7) { a.code = BK1_WEAPON_INDEX; return; }
    int p = kPosition[weapon];
    // Seven steps forward modulo 8 is one step back: L from position 0 goes to 7, and R from 7
    // goes to 0.
    int step = pending == 1 ? 7 : 1;  // L back, R forward (mod 8)
    uint8_t acquired = peek(0x005D);
    // Walks the circle to the next acquired weapon. From weapon 5 at position 2, R with only bit 6
    // set passes 3, 4 and 5 and stops at 6, which is weapon 4.
    for (int q = (p + step) % 8;; q = (q + step) % 8) {
        // Back at the starting position, so nothing else is available; this also ends the loop
        // after at most eight steps.
        if (q == p) { a.code = BK1_WEAPON_NONE_ELSE; return; }
        // Position 0 needs no bit in the acquired mask, so weapon 0 can always be reached from
        // another one.
        if (q == 0 || (acquired >> q) & 1) {
            bk1_weapons_set_weapon(kOrder[q]);
            s.changes++;
            return;
        }
    }
}

// Clears both seats, including their change counts, but keeps enabled, which is stored outside
// them.
void bk1_weapons_start(void*) {
    memset(weapons.seats, 0, sizeof weapons.seats);
    bk1_weapon_gfx_reset();
}

void bk1_weapons_select() { bk1_weapons_set_enabled(true); }
void bk1_weapons_deselect() { bk1_weapons_set_enabled(false); }

int bk1_weapons_save(uint8_t* buffer, int capacity) {
    if (capacity < (int)sizeof weapons.seats) return -1;
    // The start and an empty load zero the seats, so the mark and the enabled flag are written
    // anew before each save.
    for (Bk1WeaponSeat& s : weapons.seats) {
        memcpy(s.magic, "BW04", 4);
        s.enabled = weapons.enabled;
    }
    // The raw layout is the saved format, so changing Bk1WeaponSeat changes which saved states
    // bk1_weapons_check accepts.
    memcpy(buffer, weapons.seats, sizeof weapons.seats);
    return (int)sizeof weapons.seats;
}

bool bk1_weapons_check(const uint8_t* data, int length) {
    // Zero length is accepted only while weapon cycling is off.
    if (length == 0) return !weapons.enabled;
    if (!data || length != (int)sizeof weapons.seats) return false;
    Bk1WeaponSeat seats[2];
    // Checked in a local copy, so the live seats stay untouched and data needs no particular
    // alignment.
    memcpy(seats, data, sizeof seats);
    for (const Bk1WeaponSeat& s : seats)
        if (memcmp(s.magic, "BW04", 4) != 0 || s.enabled != (weapons.enabled ? 1 : 0) || s.last_bits > 3 ||
            s.pending > 3 || s.menu_open > 1 || s.dispatched > 1)
            return false;
    return true;
}

// Checks first, so refused data leaves the live seats unchanged; accepted data of zero length
// leaves them cleared.
bool bk1_weapons_load(const uint8_t* data, int length) {
    if (!bk1_weapons_check(data, length)) return false;
    memset(weapons.seats, 0, sizeof weapons.seats);
    if (length) memcpy(weapons.seats, data, sizeof weapons.seats);
    return true;
}

void bk1_weapons_register() {
    cyc_hook_plugin_register("bk1.weapons.dispatch", 0x9165, dispatch_hook);
    cyc_hook_plugin_register("bk1.weapons.menu-enter", 0xC3BF, menu_enter_hook);
    cyc_hook_plugin_register("bk1.weapons.menu-leave", 0xC3E3, menu_leave_hook);
    cyc_hook_plugin_register("bk1.weapons.stage", 0x9081, stage_hook);
    // The hooks begin switched off; bk1_weapons_refresh_hooks turns them on once a feature needs
    // them.
    for (const char* name : kPlugins) cyc_hook_plugin_enable(name, 0);
    mod_plugin_add_starter(bk1_weapons_deselect);
    mod_plugin_register("bk1.weapons", bk1_weapons_select);
    cyc_state_register_section("bk1.weapons", bk1_weapons_save, bk1_weapons_load);
    cyc_state_section_set_check("bk1.weapons", bk1_weapons_check);
}
