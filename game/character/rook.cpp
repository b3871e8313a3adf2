// Ironrook sub-module: the requested settings, empty record.
#include "game/character/rook.h"
#include "engine/modapi.h"
#include "game/character/art.h"
#include "game/online.h"
#include "window/nes_sha256.h"

namespace {
struct RookSettings {
    int requested, full, start_as;
} rook;
const GameModule kRecord = {};
bool is_bit(int v) { return v == 0 || v == 1; }
}  // namespace

const GameModule* bk1_rook_module() { return &kRecord; }

int bk1_effective_weapon() { return cyc_mod_peek(0x005F); }

void bk1_rook_get_settings(int* requested, int* full, int* start_as) {
    if (requested) *requested = rook.requested;
    if (full) *full = rook.full;
    if (start_as) *start_as = rook.start_as;
}

bool bk1_rook_set_settings(int requested, int full, int start_as) {
    if (bk1_net_session_active() || !is_bit(requested) || !is_bit(full) || !is_bit(start_as)) return false;
    rook = {requested, full, start_as};
    return true;
}

void bk1_rook_sheet_digest(uint8_t out[32]) {
    uint8_t both[64];
    nes_sha256(character_sheet_png, character_sheet_png_size, both);
    nes_sha256(character_small_png, character_small_png_size, both + 32);
    nes_sha256(both, sizeof both, out);
}
