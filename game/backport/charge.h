// Charged shot: holding B with the default weapon charges the sequel's arm
// weapon; releasing fires a half (from 32 frames) or full (from 92) shot
// drawn from the donor's frames, with triple damage through ROM byte
// patches and full shots flying on after a kill. Its sub-module record,
// options, nine hook plugins, trusted plugin and the sections "bk1.charge"
// and "bk1.bk4.audio".
#pragma once
#include "game/backport/donor.h"
#include "game/module/module.h"
#include <cstddef>

struct Bk1ChargeShot {
    uint8_t kind;  // 0 none, 1 half, 2 full
    uint8_t age;
    uint8_t sequence;  // 0..2
    uint8_t position;
    uint8_t timer;  // bit 7 kept
    uint8_t facing;  // 1 right
};

struct Bk1ChargeSeat {
    uint8_t magic[4];  // "BC03", written when saved
    uint8_t enabled;
    uint8_t counter;  // 0..99
    uint8_t flash;
    uint8_t previous;
    uint8_t deferred;  // counter of a release made while sliding
    uint8_t keep_slot, keep_y, keep_pending;
    Bk1ChargeShot shots[3];  // slots 2, 3, 4
    uint8_t reserved[2];
    uint32_t hit_bits;  // bit i: enemy slot i hit by a full shot
    uint32_t patch_offset;
    uint8_t patch_compare, patch_value, patch_active;
    uint8_t reserved2[5];
    uint64_t half, full, passes, cancelled;
};
static_assert(sizeof(Bk1ChargeSeat) == 80, "charge seat record is 80 bytes");
static_assert(offsetof(Bk1ChargeSeat, shots) == 12 && offsetof(Bk1ChargeSeat, hit_bits) == 32 &&
                  offsetof(Bk1ChargeSeat, patch_compare) == 40 && offsetof(Bk1ChargeSeat, half) == 48,
              "charge seat layout");

enum { BK1_CHARGE_SECTION_SIZE = 160 };

const GameModule* bk1_charge_module();
void bk1_charge_register();
bool bk1_charge_enabled();
// Enabled and the flash on.
bool bk1_charge_flashing();
// The donor artwork when usable, else null.
const DonorChargeArt* bk1_charge_art();
// The donor frame 0..6 of a live charged shot in slot 2..4, else -1.
int bk1_charge_shot_frame(int slot);
// Per-frame step (player dispatch), stop (dispatch, menu), stage reset.
void bk1_charge_frame();
void bk1_charge_stop();
void bk1_charge_reset();
// Weapon switch: flash off, charge stopped, shot records cleared.
void bk1_charge_weapon_changed();
// Refused online; on only with usable artwork.
bool bk1_charge_set_enabled(bool flag);
bool bk1_charge_parse_option(void* ctx, const char* name, const char* value);
void bk1_charge_configure();
void bk1_charge_deselect();
void bk1_charge_start(void* ctx);
void bk1_charge_frame_end(void* ctx);
void bk1_charge_audio(void* ctx, const int16_t* samples, int count);
// The current seat's record.
const Bk1ChargeSeat* bk1_charge_seat();

int bk1_charge_geometry_hook(uint16_t pc);
int bk1_charge_enemy_hit_hook(uint16_t pc);
int bk1_charge_preserve_shot_hook(uint16_t pc);
int bk1_charge_boss_damage_hook(uint16_t pc);
int bk1_charge_enemy_damage_hook(uint16_t pc);
int bk1_charge_after_damage_hook(uint16_t pc);
int bk1_charge_end_hook(uint16_t pc);

int bk1_charge_save(uint8_t* buffer, int capacity);
bool bk1_charge_check(const uint8_t* data, int length);
bool bk1_charge_load(const uint8_t* data, int length);
