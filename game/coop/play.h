// Co-op play internals shared by the co-op files (not for other
// enhancements): the switch and options, the second seat's frame step, the
// death, presence and teleport rules, the hooks on the game's routines and
// the helpers they share.
#pragma once
#include "game/coop/state.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include <cstdint>
#include <cstdio>

// ---- module, options and switching ------------------------------------------
// A co-op hook site: plugin name, game address and callback.
struct CoopSite {
    const char* name;
    uint16_t pc;
    HookPluginFn callback;
};
void bk1_coop_register();
void bk1_coop_start(void* ctx);
bool bk1_coop_parse_option(void* ctx, const char* name, const char* value);
void bk1_coop_set_hooks(bool flag);
void bk1_coop_deselect();
void bk1_coop_configure();
void bk1_coop_apply_width();
void bk1_coop_after_load(void* ctx);
void bk1_coop_register_tcp(void* ctx);
void bk1_coop_view_command(int id, const char* line);
int bk1_coop_stage_select_hook(uint16_t pc);
void bk1_coop_stage_reset();
// Clears the hand-off, boss, draw and refill swap state.
void bk1_coop_clear_swaps();
// Clears the enemy owners and the owner mask.
void bk1_coop_clear_owners();

enum { BK1_COOP_TEST_POKES = 32 };
struct CoopTestPoke {
    uint32_t frame;
    uint16_t address;
    uint8_t seat;  // 0 = player one
    uint8_t value;
};
static_assert(sizeof(CoopTestPoke) == 8, "test poke is 8 bytes");
int bk1_coop_test_poke_count();
const CoopTestPoke* bk1_coop_test_poke(int index);

// ---- second seat's frame step ------------------------------------------------
void bk1_coop_input(void* ctx, uint8_t pads[2]);
int bk1_coop_step_other_seat();
int bk1_coop_run_isolated(uint16_t routine, const ModRegs* regs, int mode, int hooks);
void bk1_coop_activate();
void bk1_coop_reset_abilities();
// The seat camera of the seat in RAM, clamped to the room strip.
int bk1_coop_seat_camera();
// Room link noted by the last isolated player run (direction 0: none).
void bk1_coop_pending_link(uint32_t* direction, uint32_t* camera);
// Gives the game a seat's pad: held (Select and Start removed), previous
// and newly pressed; the seat's previous pad becomes the held one.
void bk1_coop_feed_pads(CoopSeat* seat);
// Pushes a return address (pc − 1) at $0100 + S with page wrap; false (a
// failure counted) when S < 2.
bool bk1_coop_push_return(uint16_t pc_minus_one);

// ---- death, withdrawal, rejoin and revival -----------------------------------
int bk1_coop_death_hook(uint16_t pc);
int bk1_coop_game_over_hook(uint16_t pc);
int bk1_coop_checkpoint_hook(uint16_t pc);
int bk1_coop_pit_continuation_hook(uint16_t pc);
int bk1_coop_pre_shoot_hook(uint16_t pc);
void bk1_coop_update_presence();
void bk1_coop_teleport_step(int seat);
void bk1_coop_spawn_seat(int seat, int x, int y, int revive);
int bk1_coop_seat_in_view(int seat);
int bk1_coop_find_spot(int partner, int* x, int* y);
void bk1_coop_retire_current();
void bk1_coop_hide_current();
void bk1_coop_clear_player_objects();
void bk1_coop_restore_death_position(int seat);
void bk1_coop_blast_step(int seat);
void bk1_coop_checkpoint_progress();

// ---- hand-offs at game routines ----------------------------------------------
int bk1_coop_step_hook(uint16_t pc);
int bk1_coop_return_hook(uint16_t pc);
int bk1_coop_next_hook(uint16_t pc);
int bk1_coop_boss_ai_begin_hook(uint16_t pc);
int bk1_coop_boss_ai_end_hook(uint16_t pc);
int bk1_coop_weapon_begin_hook(uint16_t pc);
int bk1_coop_weapon_end_hook(uint16_t pc);
int bk1_coop_contact_hook(uint16_t pc);
int bk1_coop_local_hook(uint16_t pc);
int bk1_coop_refill_hook(uint16_t pc);
int bk1_coop_controller_completed_hook(uint16_t pc);
int bk1_coop_shared_after_controller_hook(uint16_t pc);
int bk1_coop_room_link_hook(uint16_t pc);
int bk1_coop_room_gate_hook(uint16_t pc);
int bk1_coop_magnet_ride_hook(uint16_t pc);
int bk1_coop_stage_end_hook(uint16_t pc);
int bk1_coop_private_scroll_hook(uint16_t pc);
int bk1_coop_chain_call(uint16_t pc);
int bk1_coop_room_link(int seat, int direction);
void bk1_coop_restore_transit();
void bk1_coop_sync_transit();

// ---- views, sprite layers, state section, report and menu -------------------
int bk1_coop_draw_part_hook(uint16_t pc);
int bk1_coop_private_oam_full_hook(uint16_t pc);
void bk1_coop_capture_guest(int flag);
void bk1_coop_build_guest_layer();
void bk1_coop_leash();
void bk1_coop_report_frame(void* ctx);
// The report file opened by --coop-report (null: none).
FILE** bk1_coop_report_slot();
int bk1_coop_save(uint8_t* buffer, int capacity);
bool bk1_coop_check(const uint8_t* data, int length);
bool bk1_coop_load(const uint8_t* data, int length);
void bk1_coop_menu_reset();
void bk1_coop_menu_close();
void bk1_coop_menu_set_hooks(bool flag);
void bk1_coop_menu_input(uint8_t pads[2]);
// The menu's members of the report line (empty: none).
void bk1_coop_menu_report(char* text, size_t capacity);
