// Co-op weapon menu state: the block and its section "bk1.coop-menu", the
// hook sites and their switch, closing, and the members of the report line.
#include "game/coop/menu.h"
#include "game/coop/coop.h"
#include "game/coop/play.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/state.h"
#include "game/weapons.h"
#include <cstdio>
#include <cstring>

namespace {

// Keeps the one co-op weapon menu block and switches the menu's hook sites on and off together.
// Six game addresses are saved and cleared for the menu, and one shut routine puts them back,
// whether the menu is closed or its hooks go off. The block is also a saved state section, and
// loading checks the data before replacing the live block.
CoopMenuState menu;

using Site = CoopSite;

const Site kSites[] = {
    {"bk1.coop-menu.entry", 0xC3BF, bk1_coop_menu_entry_hook},
    {"bk1.coop-menu.end-phase", 0xB14A, bk1_coop_menu_end_hook},
    {"bk1.coop-menu.end-sprites", 0xB26C, bk1_coop_menu_end_hook},
    {"bk1.coop-menu.end-cursor", 0xB250, bk1_coop_menu_end_hook},
    {"bk1.coop-menu.request", 0x916F, bk1_coop_menu_request_hook},
    {"bk1.coop-menu.after-pause", 0x9180, bk1_coop_menu_after_pause_hook},
};

// The index links each address to its slot in menu.saved, so saving and shutting must use the same
// order. $0023 must stay first, because the save loop spares index 0 from clearing.
const uint16_t kSaved[6] = {0x0023, 0x0047, 0x00B4, 0x0094, 0x0095, 0x00B1};

bool at_most(const uint8_t* v, size_t count, uint8_t max) {
    for (size_t i = 0; i < count; i++)
        if (v[i] > max) return false;
    return true;
}

}  // namespace

// This table and the next are inverses and must change together: position 1 holds weapon 3, and
// weapon 3 maps back to position 1.
const uint8_t bk1_menu_weapon_at[8] = {0, 3, 5, 6, 2, 1, 4, 7};
const uint8_t bk1_menu_position_of[8] = {0, 5, 4, 1, 6, 2, 3, 7};

CoopMenuState* bk1_coop_menu_state() { return &menu; }

void bk1_coop_menu_reset() { memset(&menu, 0, sizeof menu); }

int bk1_coop_menu_open() { return bk1_coop_enabled() && menu.open; }

// Saves the six addresses and clears all of them but $0023.
void bk1_coop_menu_save_addresses() {
    for (int i = 0; i < 6; i++) {
        menu.saved[i] = cyc_mod_peek(kSaved[i]);
        if (i) cyc_mod_poke(kSaved[i], 0);
    }
}

// Ends a menu swap, puts the six addresses back when open and clears the
// request, the swap and the open flag.
void bk1_coop_menu_shut() {
    // The anchor seat comes back first, because loading its personal bytes writes $0094 and $0095,
    // which the loop below must then overwrite with the saved values.
    if (menu.swap) bk1_coop_restore_anchor();
    if (menu.open)
        for (int i = 0; i < 6; i++) cyc_mod_poke(kSaved[i], menu.saved[i]);
    menu.requested = menu.swap = menu.open = 0;
    bk1_weapons_set_menu_open(false);
}

void bk1_coop_menu_close() { bk1_coop_menu_shut(); }

void bk1_coop_menu_set_hooks(bool flag) {
    for (const Site& s : kSites) cyc_hook_plugin_enable(s.name, flag);
    if (!flag) bk1_coop_menu_shut();
}

void bk1_coop_menu_report(char* text, size_t capacity) {
    if (!text || !capacity) return;
    snprintf(text, capacity,
             "\"menu\":%u,\"menu_owner\":%u,\"cursor\":[%u,%u],\"menu_failures\":%llu,\"menu_opens\":[%llu,%llu],"
             "\"menu_choices\":[%llu,%llu]",
             (unsigned)menu.open, (unsigned)menu.owner, (unsigned)menu.cursor[0], (unsigned)menu.cursor[1],
             (unsigned long long)menu.failures, (unsigned long long)menu.opens[0],
             (unsigned long long)menu.opens[1], (unsigned long long)menu.choices[0],
             (unsigned long long)menu.choices[1]);
}

int bk1_coop_menu_save(uint8_t* buffer, int capacity) {
    if (!buffer || capacity < BK1_MENU_STATE_SIZE) return -1;
    memcpy(menu.tag, "BC01", 4);
    menu.enabled_at_save = bk1_coop_enabled() ? 1 : 0;
    memcpy(buffer, &menu, sizeof menu);
    return BK1_MENU_STATE_SIZE;
}

bool bk1_coop_menu_check(const uint8_t* data, int length) {
    // An empty section passes only while co-op is off; with co-op on, the menu block is required.
    if (length == 0) return !bk1_coop_enabled();
    if (!data || length != BK1_MENU_STATE_SIZE) return false;
    static CoopMenuState s;
    memcpy(&s, data, sizeof s);
    const uint8_t flags[] = {s.open, s.swap, s.valid[0], s.valid[1], s.rook[0], s.rook[1], s.blink[0], s.blink[1]};
    // The cursors stay within the eight menu positions, and enabled_at_save must match the current
    // switch, so a state saved with co-op on is refused with co-op off.
    return memcmp(s.tag, "BC01", 4) == 0 && s.enabled_at_save == (bk1_coop_enabled() ? 1 : 0) &&
           at_most(flags, sizeof flags, 1) && s.owner <= 1 && s.requested <= 2 && at_most(s.cursor, 2, 7) &&
           at_most(&s.picture[0][0], sizeof s.picture, 31) && at_most(&s.palette[0][0], sizeof s.palette, 63);
}

bool bk1_coop_menu_load(const uint8_t* data, int length) {
    // Checking first leaves the live block untouched when data is refused; accepted empty data
    // leaves it all zero.
    if (!bk1_coop_menu_check(data, length)) return false;
    memset(&menu, 0, sizeof menu);
    if (length) memcpy(&menu, data, sizeof menu);
    return true;
}

void bk1_coop_menu_register() {
    for (const Site& s : kSites) cyc_hook_plugin_register(s.name, s.pc, s.callback);
    cyc_state_register_section("bk1.coop-menu", bk1_coop_menu_save, bk1_coop_menu_load);
    cyc_state_section_set_check("bk1.coop-menu", bk1_coop_menu_check);
}
