// Cheats: the command language that pokes or pins bytes of RAM, the hold
// table (at most 256 entries) and the frame-ordered schedule of commands.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    CHEAT_POKE = 0, CHEAT_HOLD = 1, CHEAT_HOLD_MAX = 2, CHEAT_HOLD_MIN = 3, CHEAT_UNHOLD = 4, CHEAT_UNHOLD_ALL = 5,
};
enum {
    CHEAT_OP_EQ = 0, CHEAT_OP_NE, CHEAT_OP_LT, CHEAT_OP_LE, CHEAT_OP_GT, CHEAT_OP_GE, CHEAT_OP_AND, CHEAT_OP_NAND,
};
enum { CHEAT_MAX_HOLDS = 256 };

struct CheatEntry {
    uint32_t kind;
    uint16_t first;
    uint16_t last;
    uint8_t value;
    uint8_t has_condition;
    uint32_t op;
    uint16_t cond_address;
    uint8_t cond_value;
};

struct ScheduledCheat {
    int32_t frame;
    CheatEntry entry;
};

// Called after every cheat write (the replay recorder listens here).
extern void (*cyc_cheat_hook)(uint16_t address, uint8_t value);

bool cyc_cheat_parse(const char* text, CheatEntry* out, char* message, size_t message_size);
// True when the entry is still to be applied (pokes); holds and unholds
// change the hold table here.
bool cyc_cheat_prepare(const CheatEntry* entry);
void cyc_cheat_apply(const CheatEntry* entry);
void cyc_cheat_run(const CheatEntry* entry);
void cyc_cheat_unhold_range(uint16_t first, uint16_t last);
bool cyc_cheat_schedule(int32_t frame, const CheatEntry* entry);
void cyc_cheat_frame(long frame);
void cyc_cheat_fast_forward(long frame);
int cyc_cheat_hold_count();
const CheatEntry* cyc_cheat_hold(int index);
void cyc_cheat_holds_text(char* buffer, size_t size);
// Scheduled entries still to run, or holds to re-apply.
bool cyc_cheat_scheduled();
int cyc_cheat_schedule_count();
// Empties the schedule and the hold table.
void cyc_cheat_clear();
