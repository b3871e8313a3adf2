// Quick weapon cycling: L/R step through the acquired weapons. Its
// sub-module record, options, hook plugins at the player dispatch ($9165),
// the weapon menu ($C3BF/$C3E3) and the stage start ($9081), the state
// section "bk1.weapons" and the TCP command "bk1_weapons".
#pragma once
#include "game/module/module.h"

struct Bk1WeaponSeat {
    uint8_t magic[4];  // "BW04"
    uint8_t enabled;
    uint8_t last_bits;  // L bit 0, R bit 1
    uint8_t pending;
    uint8_t menu_open;
    uint8_t dispatched;
    uint8_t mode_seen;
    uint8_t reserved[6];
    uint64_t changes;
};
static_assert(sizeof(Bk1WeaponSeat) == 24, "weapon seat record is 24 bytes");

// Outcome codes of a switch attempt.
enum {
    BK1_WEAPON_SWITCHED = 0,
    BK1_WEAPON_OFF = 1,
    BK1_WEAPON_BOTH = 2,
    BK1_WEAPON_UNSAFE = 3,
    BK1_WEAPON_SELECT_START = 4,
    BK1_WEAPON_INDEX = 5,
    BK1_WEAPON_NONE_ELSE = 6,
};

const GameModule* bk1_weapons_module();
bool bk1_weapons_enabled();
bool bk1_weapons_menu_open();
void bk1_weapons_set_menu_open(bool flag);
bool bk1_weapons_can_switch();
bool bk1_weapons_switch_safe();
bool bk1_player_in_control();
void bk1_weapons_refresh_hooks();
void bk1_weapons_set_enabled(bool flag);
void bk1_weapons_set_weapon(int weapon);
void bk1_weapons_apply_request();
void bk1_weapons_start(void* ctx);
void bk1_weapons_select();
void bk1_weapons_deselect();
void bk1_weapons_register();
// The current seat's record.
const Bk1WeaponSeat* bk1_weapons_seat();

int bk1_weapons_save(uint8_t* buffer, int capacity);
bool bk1_weapons_check(const uint8_t* data, int length);
bool bk1_weapons_load(const uint8_t* data, int length);
