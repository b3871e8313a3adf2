// Weapon graphics cache built from the PRG ROM image.
#include "game/coop/weapon_gfx.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "engine/state.h"
#include "game/character/rook.h"
#include "game/coop/coop.h"
#include "game/weapons.h"
#include <cstdlib>
#include <cstring>

namespace {

// Copies 256-byte tile pages out of the ROM image once and serves them from one static cache.
// Table bytes in the image say where the weapon and stage pages lie, and an out-of-range one
// leaves the cache unbuilt. At run time bk1_weapon_gfx_note records the weapon and stage to show,
// and bk1_weapon_gfx_apply later writes those tiles to CHR and drops the request. Saved state
// holds the request alone, as the pages can be read from ROM again.
enum : uint32_t {
    kImageSize = 131072,
    kWeaponTable = 0x1B39F,
    kStageHigh = 0x1B2E1,
    kStageBank = 0x1B2EC,
    kMenuTiles = 0xAC00,
    kTileBase = 0x0E00,
};

struct WeaponGfxCache {
    uint8_t weapon[8][256];
    uint8_t stage[10][256];
    uint8_t menu[256];
    uint32_t built;
} cache;

WeaponGfxState gfx;

bool active() { return bk1_weapons_enabled() || bk1_coop_enabled(); }

// Limits h to a 16 KB window, so (h - 0x80) * 256 plus one page ends at 0x4000 at most.
bool high_ok(uint8_t h) { return h >= 0x80 && h <= 0xBF; }

bool fill_tables(const uint8_t* image) {
    for (int w = 0; w < 8; w++) {
        uint8_t h = image[kWeaponTable + w];
        if (!high_ok(h)) return false;
        // A table byte of 0x90 gives 0x8000 + 0x10 * 256 = 0x9000 in the image.
        memcpy(cache.weapon[w], image + 0x8000 + (h - 0x80) * 256, 256);
    }
    for (int s = 0; s < 10; s++) {
        uint8_t h = image[kStageHigh + s];
        uint8_t b = image[kStageBank + s];
        // The last page allowed, b = 7 with h = 0xBF, starts at 0x1FF00 and ends exactly at
        // kImageSize.
        if (!high_ok(h) || b > 7) return false;
        memcpy(cache.stage[s], image + b * 0x4000 + (h - 0x80) * 256, 256);
    }
    return true;
}


}  // namespace

int bk1_weapon_gfx_build() {
    if (cache.built) return 1;
    // Compares the size first, so an image of another length is refused before the allocation and
    // the fixed offsets stay in range.
    if (cyc_mod_rom_copy(nullptr, 0) != kImageSize) return 0;
    uint8_t* image = (uint8_t*)malloc(kImageSize);
    if (!image) return 0;
    bool copied = cyc_mod_rom_copy(image, kImageSize) == kImageSize;
    bool tables = copied && fill_tables(image);
    if (copied) memcpy(cache.menu, image + kMenuTiles, 256);
    free(image);
    cache.built = copied && tables;
    return (int)cache.built;
}

const uint8_t* bk1_weapon_gfx_tiles(int weapon, int stage) {
    if (weapon < 0 || weapon > 7 || stage < 0 || stage > 9 || !bk1_weapon_gfx_build()) return nullptr;
    return weapon == 6 ? cache.stage[stage] : cache.weapon[weapon];
}

const uint8_t* bk1_weapon_gfx_menu_tiles() { return bk1_weapon_gfx_build() ? cache.menu : nullptr; }

// Returns read unchanged outside 0x0E00..0x0EFF, with co-op off or when no tiles are found;
// address 0x0E12 gives tile byte 0x12.
uint8_t bk1_weapon_gfx_chr_byte(uint16_t address, uint8_t read) {
    if (!bk1_coop_enabled() || address < kTileBase || address > kTileBase + 0xFF) return read;
    const uint8_t* tiles = bk1_weapon_gfx_tiles(bk1_effective_weapon(), cyc_mod_peek(0x0031));
    return tiles ? tiles[address - kTileBase] : read;
}

void bk1_weapon_gfx_note() {
    if (!active()) return;
    uint8_t stage = cyc_mod_peek(0x0031);
    if (stage > 9 || bk1_coop_game_mode() != 0x20 || bk1_weapons_menu_open()) return;
    int weapon = bk1_effective_weapon();
    if (!bk1_weapon_gfx_tiles(weapon, stage)) return;
    gfx.pending_weapon = (uint8_t)weapon;
    gfx.pending_stage = stage;
    gfx.pending = 1;
}

void bk1_weapon_gfx_apply() {
    if (!active() || !gfx.pending) return;
    // Cleared before the lookup, so a request without tiles is dropped, not retried.
    gfx.pending = 0;
    const uint8_t* tiles = bk1_weapon_gfx_tiles(gfx.pending_weapon, gfx.pending_stage);
    if (!tiles) return;
    for (uint32_t i = 0; i < 256; i++)
        if (cyc_present_chr_read(kTileBase + i) != tiles[i]) cyc_mod_chr_write((uint16_t)(kTileBase + i), tiles[i]);
}

void bk1_weapon_gfx_reset() {
    gfx = WeaponGfxState{};
    cache.built = 0;
}

int bk1_weapon_gfx_save(uint8_t* buffer, int capacity) {
    if (capacity < (int)sizeof gfx) return -1;
    memcpy(gfx.tag, "WG01", 4);
    gfx.active = active() ? 1 : 0;
    memcpy(buffer, &gfx, sizeof gfx);
    return (int)sizeof gfx;
}

// Empty data passes only while both features are off; otherwise the saved on/off flag must match
// the present one.
int bk1_weapon_gfx_check(const uint8_t* data, int length) {
    if (length == 0) return !bk1_weapons_enabled() && !bk1_coop_enabled();
    if (length != (int)sizeof(WeaponGfxState) || !data) return 0;
    WeaponGfxState s;
    memcpy(&s, data, sizeof s);
    return memcmp(s.tag, "WG01", 4) == 0 && s.active == (active() ? 1 : 0) && s.pending <= 1 &&
           s.pending_weapon < 8 && s.pending_stage < 10;
}

// A refused section leaves gfx as it was, and an accepted empty one clears it.
int bk1_weapon_gfx_load(const uint8_t* data, int length) {
    if (!bk1_weapon_gfx_check(data, length)) return 0;
    gfx = WeaponGfxState{};
    if (length) memcpy(&gfx, data, sizeof gfx);
    return 1;
}

void bk1_weapon_gfx_register() {
    cyc_state_register_section(
        "bk1.weapon-gfx", [](uint8_t* b, int c) { return bk1_weapon_gfx_save(b, c); },
        [](const uint8_t* d, int n) { return bk1_weapon_gfx_load(d, n) != 0; });
    cyc_state_section_set_check("bk1.weapon-gfx", [](const uint8_t* d, int n) { return bk1_weapon_gfx_check(d, n) != 0; });
}
