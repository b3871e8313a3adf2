// Ironrook character: its sub-module record, options (--ironrook,
// --rook-report), the trusted plugin "bk1.ironrook", the Select swap with
// its 32-frame teleport, per-character hit points, the hooks at the player
// routine ($94A8), damage ($A23D), shots ($A747), muzzle ($A970) and pose
// done ($D2A3), the pose table, the report line and the section
// "bk1.ironrook".
#pragma once
#include "engine/hooks.h"
#include "game/character/art.h"
#include "game/module/module.h"
#include <cstdint>

struct Bk1RookSeat {
    uint8_t magic[4];  // "BI03", written when saved
    uint8_t enabled;
    uint8_t full;
    uint8_t selected;  // plays Ironrook
    uint8_t teleport;  // 0..32
    uint8_t select_held;
    uint8_t swap_requested;
    uint8_t saved_55;
    uint8_t swap_active;
    uint8_t health[2];  // stock hero, Ironrook; 0..28
    uint8_t health_active;
    uint8_t health_owner;
    uint64_t swaps;
    uint64_t damage_hits;
    uint64_t limited;
};
static_assert(sizeof(Bk1RookSeat) == 40, "character seat record is 40 bytes");

const GameModule* bk1_rook_module();
void bk1_rook_register();

void bk1_rook_get_settings(int* requested, int* full, int* start_as);
// Each 0 or 1; refused online or out of range. Applies, and reports whether
// the feature is now on exactly when requested or forced.
bool bk1_rook_set_settings(int requested, int full, int start_as);
bool bk1_rook_force(bool flag);
void bk1_rook_apply();
void bk1_rook_configure();
void bk1_rook_deselect();

void bk1_rook_start(void* ctx);
void bk1_rook_frame_begin(void* ctx);
void bk1_rook_frame_end(void* ctx);
void bk1_rook_input(void* ctx, uint8_t pads[2]);
bool bk1_rook_parse_option(void* ctx, const char* name, const char* value);
void bk1_rook_stage_reset();
// Called by the player dispatch; true while a teleport runs.
bool bk1_rook_swap_step();
void bk1_rook_sync_health();
void bk1_rook_record_health();

int bk1_rook_player_hook(uint16_t pc);
int bk1_rook_damage_hook(uint16_t pc);
int bk1_rook_shots_hook(uint16_t pc);
int bk1_rook_muzzle_hook(uint16_t pc);
int bk1_rook_pose_done_hook(uint16_t pc);
// The widescreen hook refresh the character asks for.
void bk1_rook_set_ws_refresh(void (*refresh)());

bool bk1_rook_enabled();
const CharacterArt* bk1_rook_art();
bool bk1_rook_played();
bool bk1_rook_full_active();
bool bk1_rook_teleporting();
int bk1_rook_teleport_offset();
int bk1_rook_facing();
int bk1_rook_pose();
int bk1_rook_muzzle_y(int default_y);
bool bk1_rook_shield_ready();
void bk1_queue_sound(uint8_t id);
// The current seat's record.
const Bk1RookSeat* bk1_rook_seat();
// The current seat's weapon: the saved one while its reflected-shot
// continuation runs, else $005F.
int bk1_effective_weapon();

// SHA-256 of the SHA-256 of the built-in sheet followed by that of the
// small image (compared between netplay peers).
void bk1_rook_sheet_digest(uint8_t out[32]);

int bk1_rook_save(uint8_t* buffer, int capacity);
bool bk1_rook_check(const uint8_t* data, int length);
bool bk1_rook_load(const uint8_t* data, int length);
