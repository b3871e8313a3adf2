// Ironrook's shield and reflected shots: the block at the enemy-shot contact
// ($A1CA), the reflected shot spawned by an isolated $A913 call into slot 14
// or 15, the extra player-shot passes run as a continuation at the object
// pass ($98EA), the damage hook ($BECA), the three end hooks and the state
// section "bk1.ironrook.reflection".
#pragma once
#include "engine/isolate.h"
#include <cstddef>
#include <cstdint>

struct Bk1ReflectState {
    uint8_t magic[4];  // "BR01", written when saved
    uint8_t shield;    // shield switch, written when saved
    uint8_t running;
    uint8_t next_slot;  // 14..16
    uint8_t seat;
    uint8_t saved_5f;
    uint8_t saved_2f;
    uint8_t saved_zp[14];  // $0000-$000D
    uint8_t reserved;
    uint8_t saved_54;
    ModRegs regs;
    uint16_t shot_bits;    // bits 14 and 15
    uint16_t mask_before;  // enemy mask before the current pass
    uint16_t return_address;
    uint32_t pass_hits;  // bits 16..31
    uint8_t reserved2[4];
    uint64_t blocks;
    uint64_t reflections;
    uint64_t passes;
    uint64_t boss_kills;
};
static_assert(sizeof(ModRegs) == 8, "saved registers are 8 bytes");
static_assert(sizeof(Bk1ReflectState) == 80, "reflection record is 80 bytes");

void bk1_rook_reflect_register();
void bk1_rook_reflect_enable(bool flag);
void bk1_rook_reflect_refresh_hooks();
bool bk1_rook_reflect_running();
void bk1_rook_reflect_start();
void bk1_rook_reflect_stage_reset();
void bk1_rook_reflect_trim();
// The record's report fields (no braces).
void bk1_rook_reflect_report(char* text, size_t capacity);
const Bk1ReflectState* bk1_rook_reflect_state();
// Bit (i - 16) for each enemy slot i in 16..31 whose $0420 has bit 7 set.
uint16_t bk1_enemy_mask();

int bk1_rook_shield_hook(uint16_t pc);
int bk1_rook_reflected_pass_hook(uint16_t pc);
int bk1_rook_reflected_damage_hook(uint16_t pc);
int bk1_rook_reflect_end_hook(uint16_t pc);

int bk1_rook_reflect_save(uint8_t* buffer, int capacity);
bool bk1_rook_reflect_check(const uint8_t* data, int length);
bool bk1_rook_reflect_load(const uint8_t* data, int length);
