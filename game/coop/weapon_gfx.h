// Weapon graphics cache: the sprite tiles of every weapon (and of weapon 6
// per stage, and of the weapon menu) taken once from the PRG ROM image, the
// CHR RAM update at the end of drawing, and its state section "bk1.weapon-gfx".
#pragma once
#include <cstdint>

struct WeaponGfxState {
    uint8_t tag[4];  // "WG01"
    uint8_t active;  // quick weapons or co-op on at save
    uint8_t pending;
    uint8_t pending_weapon;  // 0..7
    uint8_t pending_stage;   // 0..9
};
static_assert(sizeof(WeaponGfxState) == 8, "weapon graphics state is 8 bytes");

void bk1_weapon_gfx_register();
int bk1_weapon_gfx_build();
const uint8_t* bk1_weapon_gfx_tiles(int weapon, int stage);
const uint8_t* bk1_weapon_gfx_menu_tiles();
uint8_t bk1_weapon_gfx_chr_byte(uint16_t address, uint8_t read);
void bk1_weapon_gfx_note();
void bk1_weapon_gfx_apply();
// Clears the state and the built flag (quick weapons' start).
void bk1_weapon_gfx_reset();

int bk1_weapon_gfx_save(uint8_t* buffer, int capacity);
int bk1_weapon_gfx_check(const uint8_t* data, int length);
int bk1_weapon_gfx_load(const uint8_t* data, int length);
