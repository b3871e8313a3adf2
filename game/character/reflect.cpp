// Ironrook's shield: blocks, reflected shots and their continuation passes.
#include "game/character/reflect.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/state.h"
#include "game/character/rook.h"
#include "game/coop/coop.h"
#include <cstdio>
#include <cstring>

namespace {

// Removes enemy shots that meet the shield and puts the player's own in slot 14 or 15, then has
// the game run an extra pass for each. The pass hook saves registers and work bytes, alters them
// for one shot and stacks return addresses that lead back to itself; on each return it restores
// them and takes the next shot. Enemies newly marked in a pass are noted in pass_hits, which the
// damage hook uses up. As a pass can be interrupted, the ending hooks and stage reset restore the
// saved bytes, and the save section carries them.
const char* const kPlugins[] = {"bk1.rook.shield",        "bk1.rook.reflected-pass", "bk1.rook.reflected-damage",
                                "bk1.rook.boss-killed",   "bk1.rook.player-killed",  "bk1.rook.stage-clear"};
const uint16_t kReturnMain = 0x91BB, kReturnHandoff = 0xC3BD, kBossKilled = 0xCA2D;

struct Reflect {
    bool shield;
    Bk1ReflectState st;
} reflect;

uint8_t peek(uint16_t a) { return cyc_mod_peek(a); }
void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }

// The sixteen object attribute arrays: $0400-$04E0, $0600-$06E0.
uint16_t attribute(int k, int slot) { return (uint16_t)((k < 8 ? 0x0400 : 0x0600 - 0x100) + 0x20 * k + slot); }

void restore_saved() {
    poke(0x005F, reflect.st.saved_5f);
    poke(0x002F, reflect.st.saved_2f);
    poke(0x0054, reflect.st.saved_54);
}

// Does not write the saved bytes back. While a pass is running, callers must use restore_saved
// first.
void end_continuation() {
    reflect.st.running = 0;
    reflect.st.next_slot = 0;
    reflect.st.shot_bits = 0;
    reflect.st.pass_hits = 0;
    bk1_rook_reflect_refresh_hooks();
}

// Spawns a reflected shot into slot from the blocked object s.
void spawn(int slot, int s, const ModRegs& regs) {
    if (!cyc_mod_isolate_begin()) return;
    ModRegs call = regs;
    call.a = 4;
    call.x = (uint8_t)slot;
    // Carry set on return means the game's routine made no object.
    bool ok = cyc_mod_call(0xA913, &call) && !(call.p & 1);
    uint8_t values[16];
    // Read while the scope is open and written after it closes, so of all the call changed, these
    // sixteen bytes are what is carried over.
    if (ok)
        for (int k = 0; k < 16; k++) values[k] = peek(attribute(k, slot));
    cyc_mod_isolate_end();
    if (!ok) return;
    for (int k = 0; k < 16; k++) poke(attribute(k, slot), values[k]);
    const uint16_t kCopied[4] = {0x0460, 0x0480, 0x0600, 0x0620};
    // Replaces the spawned position with that of the blocked object, so the shot leaves from where
    // it was stopped.
    for (uint16_t base : kCopied) poke((uint16_t)(base + slot), peek((uint16_t)(base + s)));
    reflect.st.reflections++;
    reflect.st.shot_bits |= (uint16_t)(1u << slot);
}

// next_slot is one past the shot in flight, so 14 gives 15 and 15 gives 16. The stack limit is the
// one the pass hook demands at the start.
bool continuation_ok(const Bk1ReflectState& s) {
    return s.next_slot >= 15 && s.next_slot <= 16 && s.saved_5f <= 7 && s.regs.s >= 8 &&
           (s.return_address == kReturnMain || s.return_address == kReturnHandoff) &&
           (s.saved_54 == 0x10 || s.saved_54 == 0x20);
}

}  // namespace

void bk1_rook_reflect_register() {
    HookPluginFn fns[6] = {bk1_rook_shield_hook,       bk1_rook_reflected_pass_hook, bk1_rook_reflected_damage_hook,
                           bk1_rook_reflect_end_hook,  bk1_rook_reflect_end_hook,    bk1_rook_reflect_end_hook};
    const uint16_t pcs[6] = {0xA1CA, 0x98EA, 0xBECA, kBossKilled, 0xC219, 0xC05A};
    for (int i = 0; i < 6; i++) {
        cyc_hook_plugin_register(kPlugins[i], pcs[i], fns[i]);
        cyc_hook_plugin_enable(kPlugins[i], 0);
    }
    cyc_state_register_section("bk1.ironrook.reflection", bk1_rook_reflect_save, bk1_rook_reflect_load);
    cyc_state_section_set_check("bk1.ironrook.reflection", bk1_rook_reflect_check);
}

void bk1_rook_reflect_enable(bool flag) {
    reflect.shield = flag;
    bk1_rook_reflect_refresh_hooks();
}

void bk1_rook_reflect_refresh_hooks() {
    // A pass in flight keeps the hooks on even after the shield is switched off; otherwise it
    // would return to $98EA with no hook to restore the saved bytes.
    bool on = reflect.shield || reflect.st.running;
    for (const char* name : kPlugins) cyc_hook_plugin_enable(name, on);
}

bool bk1_rook_reflect_running() { return reflect.st.running; }
const Bk1ReflectState* bk1_rook_reflect_state() { return &reflect.st; }

void bk1_rook_reflect_start() {
    memset(&reflect.st, 0, sizeof reflect.st);
    bk1_rook_reflect_refresh_hooks();
}

void bk1_rook_reflect_stage_reset() {
    // The saved bytes mean something only during a pass; writing them at other times would put
    // stale values into the game.
    if (reflect.st.running) restore_saved();
    end_continuation();
}

// Forgets slots that no longer hold what was noted, so a reused slot does not inherit an old shot
// or hit. A y above 247 marks a slot as out of use.
void bk1_rook_reflect_trim() {
    for (int slot = 14; slot <= 15; slot++)
        if (peek(0x0600 + slot) > 247 || peek(0x0400 + slot) != 0x1A) reflect.st.shot_bits &= (uint16_t)~(1u << slot);
    for (int slot = 16; slot <= 31; slot++)
        if (peek(0x0600 + slot) > 247 || !(peek(0x0420 + slot) & 0x80)) reflect.st.pass_hits &= ~(1u << slot);
}

void bk1_rook_reflect_report(char* text, size_t capacity) {
    const Bk1ReflectState& s = reflect.st;
    snprintf(text, capacity,
             "\"blocks\":%llu,\"reflections\":%llu,\"passes\":%llu,\"boss_kills\":%llu,\"continuation\":%u,"
             "\"effective_weapon\":%d",
             (unsigned long long)s.blocks, (unsigned long long)s.reflections, (unsigned long long)s.passes,
             (unsigned long long)s.boss_kills, s.running, bk1_effective_weapon());
}

uint16_t bk1_enemy_mask() {
    uint16_t mask = 0;
    for (int slot = 16; slot <= 31; slot++)
        if (peek(0x0420 + slot) & 0x80) mask |= (uint16_t)(1u << (slot - 16));
    return mask;
}

int bk1_effective_weapon() {
    // During a pass $005F is forced to 0, so the weapon really chosen has to come from the saved
    // byte.
    return reflect.st.running && reflect.st.seat == 0 ? reflect.st.saved_5f : cyc_mod_peek(0x005F);
}

int bk1_rook_shield_hook(uint16_t) {
    if (!reflect.shield || !bk1_rook_shield_ready()) return 0;
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    int s = regs.x;
    if (s < 16 || s > 31 || peek(0x0600 + s) >= 248 || !(peek(0x0420 + s) & 2)) return 0;
    if (peek(0x06E0 + s) != 0x1A && peek(0x06E0 + s) != 0x2D) return 0;
    int dx = (peek(0x0460 + s) - peek(0x0460)) * 256 + peek(0x0480 + s) - peek(0x0480);
    // Turns the distance so that positive is in front of the player. Facing left at x 100, a shot
    // at 90 gives -10, which becomes 10 and lies within 6 to 22.
    if (!(peek(0x0420) & 0x40)) dx = -dx;
    int dy = peek(0x0600 + s) - peek(0x0600);
    if (dx < 6 || dx > 22 || dy < -20 || dy > 4) return 0;
    // Tries the first free slot and no other. With both in use the shot is still removed and
    // counted as a block, with no reflection.
    for (int slot = 14; slot <= 15; slot++)
        if (peek(0x0600 + slot) == 248) {
            spawn(slot, s, regs);
            break;
        }
    // Has to come after spawn, which copies this object's y; parked first, the reflected shot
    // would start at 248.
    poke(0x0600 + s, 248);
    bk1_queue_sound(0x1B);
    reflect.st.blocks++;
    return 0;
}

int bk1_rook_reflected_pass_hook(uint16_t) {
    Bk1ReflectState& st = reflect.st;
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    uint8_t s = regs.s;
    // The 6502 keeps the low byte of a return address just above the stack pointer; the casts wrap
    // within page 1.
    uint16_t ret = (uint16_t)(peek(0x0100 + (uint8_t)(s + 1)) | peek(0x0100 + (uint8_t)(s + 2)) << 8);
    if (!st.running) {
        uint16_t live = 0;
        for (int slot = 14; slot <= 15; slot++)
            if (peek(0x0600 + slot) < 248 && peek(0x0400 + slot) == 0x1A) live |= (uint16_t)(1u << slot);
        // The stack needs room for the four bytes pushed below, and a pass does not start inside
        // an isolated scope.
        if (!reflect.shield || !live || ret != kReturnMain || s < 8 || cyc_mod_isolated()) return 0;
        st.regs = regs;
        st.shot_bits = live;
        st.saved_5f = peek(0x005F);
        st.saved_2f = peek(0x002F);
        st.seat = 0;
        st.next_slot = 14;
        st.return_address = ret;
        st.saved_54 = peek(0x0054);
        for (int i = 0; i < 14; i++) st.saved_zp[i] = peek((uint16_t)i);
    } else {
        // Another call that reaches this address during a pass has a different stack depth or
        // return address, and goes through untouched.
        if (s != st.regs.s || ret != st.return_address) return 0;
        // Must be worked out before the bytes are restored and mask_before is taken again. The
        // mask counts from slot 16, so slot 20 is bit 4 here and bit 20 in pass_hits.
        uint16_t fresh = bk1_enemy_mask() & (uint16_t)~st.mask_before;
        st.pass_hits |= (uint32_t)fresh << 16;
        restore_saved();
        for (int i = 0; i < 14; i++) poke((uint16_t)i, st.saved_zp[i]);
        regs = st.regs;
        cyc_mod_set_regs(&regs);
    }
    int found = -1;
    // With both shots live, the first entry takes 14, the second takes 15, and the third starts at
    // 16 and finds none.
    for (int slot = st.next_slot; slot <= 15 && found < 0; slot++)
        if ((st.shot_bits & (1u << slot)) && peek(0x0600 + slot) <= 247) found = slot;
    if (found < 0) {
        // The registers and bytes are the original ones again here, so the game carries on as if
        // no extra pass had run.
        st.running = 0;
        st.next_slot = 0;
        bk1_rook_reflect_refresh_hooks();
        return 0;
    }
    st.running = 1;
    st.next_slot = (uint8_t)(found + 1);
    st.mask_before = bk1_enemy_mask();
    poke(0x005F, 0);
    poke(0x002F, (uint8_t)found);
    poke(0x0054, bk1_coop_game_mode());
    // Returns into $C8B2, which returns to $98EA.
    const uint8_t pushed[4] = {0x98, 0xE9, 0xC8, 0xB1};
    // RTS adds one to the address it pulls, so each is stored one lower, high byte first. After
    // both returns the stack pointer is back at s, which the test on re-entry relies on.
    for (int i = 0; i < 4; i++) poke(0x0100 + (uint8_t)(s - i), pushed[i]);
    regs.s = (uint8_t)(s - 4);
    cyc_mod_set_regs(&regs);
    st.passes++;
    bk1_rook_reflect_refresh_hooks();
    return 1;
}

// Zeroes A once for each noted hit and then drops the bit, so a later hit on that slot is left to
// the game.
int bk1_rook_reflected_damage_hook(uint16_t) {
    uint8_t slot = peek(0x002F);
    if (slot < 16 || slot > 31 || !(reflect.st.pass_hits & (1u << slot))) return 0;
    ModRegs regs;
    cyc_mod_get_regs(&regs);
    regs.a = 0;
    cyc_mod_set_regs(&regs);
    reflect.st.pass_hits &= ~(1u << slot);
    return 0;
}

int bk1_rook_reflect_end_hook(uint16_t pc) {
    if (reflect.st.running) {
        // Counted only while a reflected pass runs, so kills by other means are left out.
        if (pc == kBossKilled) reflect.st.boss_kills++;
        restore_saved();
    }
    end_continuation();
    return 0;
}

int bk1_rook_reflect_save(uint8_t* buffer, int capacity) {
    if (!buffer || capacity < (int)sizeof reflect.st) return -1;
    memcpy(reflect.st.magic, "BR01", 4);
    reflect.st.shield = reflect.shield;
    memcpy(buffer, &reflect.st, sizeof reflect.st);
    return (int)sizeof reflect.st;
}

bool bk1_rook_reflect_check(const uint8_t* data, int length) {
    // Without a section the state fits only when the shield is off.
    if (!data || length == 0) return !reflect.shield;
    if (length != (int)sizeof(Bk1ReflectState)) return false;
    Bk1ReflectState s;
    memcpy(&s, data, sizeof s);
    // Only bits 14 and 15 may be set in shot_bits. The continuation fields are checked only while
    // one runs.
    return memcmp(s.magic, "BR01", 4) == 0 && s.shield == (uint8_t)reflect.shield && s.running <= 1 && s.seat <= 1 &&
           s.reserved <= 1 && !(s.shot_bits & ~0xC000u) && (!s.running || continuation_ok(s));
}

bool bk1_rook_reflect_load(const uint8_t* data, int length) {
    if (!bk1_rook_reflect_check(data, length)) return false;
    if (data && length)
        memcpy(&reflect.st, data, sizeof reflect.st);
    else
        memset(&reflect.st, 0, sizeof reflect.st);
    // The loaded running flag can differ from the old one, and the hooks depend on it.
    bk1_rook_reflect_refresh_hooks();
    return true;
}
