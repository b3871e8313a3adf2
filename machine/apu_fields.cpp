// APU field table: the rows of ApuState behind the "apu." dump lines and
// the APU's share of the machine hash (the channel area is in neither).
#include "machine/apu.h"
#include "machine/state_fields.h"

// Both the dump and the hash settle owed steps, then hand the live block and this one table to the
// shared state-field helpers. Each row gives a name, byte offset and size in the packed ApuState:
// len is 4 channels of 5 bytes, so it starts at 11 and reg follows at 31. Offsets are typed by
// hand, so moving a field means editing its row. Rows needn't follow offset order (dmc_shifter at
// 68 precedes dmc_have_buffer at 67), and reserved0 at 55 has none.
static const StateFieldDesc apu_fields[] = {
    {"put", 0, 1},               {"five_step", 1, 1},         {"irq_inhibit", 2, 1},
    {"reset_delay", 3, 1},       {"counter", 4, 2},           {"quarter", 6, 1},
    {"half", 7, 1},              {"frame_irq", 8, 1},         {"frame_irq_clear", 9, 1},
    {"frame_irq_out", 10, 1},    {"len", 11, 20},             {"reg", 31, 16},
    {"dmc_irq_enable", 47, 1},   {"dmc_loop", 48, 1},         {"dmc_irq", 49, 1},
    {"dmc_rate", 50, 2},         {"dmc_timer", 52, 2},        {"dmc_level", 54, 1},
    {"dmc_sample_addr", 56, 2},  {"dmc_sample_len", 58, 2},   {"dmc_bytes", 60, 2},
    {"dmc_addr", 62, 2},         {"dmc_buffer", 64, 1},       {"dmc_shifter", 68, 1},
    {"dmc_have_buffer", 67, 1},  {"dmc_out_silent", 69, 1},   {"dmc_bits", 65, 1},
    {"dmc_silent", 66, 1},       {"dmc_playing", 70, 1},      {"dmc_enable", 71, 1},
    {"dmc_enable_delay", 72, 1}, {"dmc_start_delay", 73, 1},  {"dmc_dma_cooldown", 74, 1},
    {"implicit_abort", 75, 1},   {"implicit_abort_armed", 76, 1}, {"dmc_dma", 77, 1},
    {"dmc_dma_halt", 78, 1},     {"oam_dma", 79, 1},          {"oam_dma_first", 80, 1},
    {"oam_dma_halt", 81, 1},     {"oam_dma_aligned", 82, 1},  {"oam_dma_page", 83, 1},
    {"oam_dma_index", 84, 1},    {"oam_dma_value", 85, 1},    {"strobe", 86, 1},
    {"strobed", 87, 1},          {"shift", 88, 2},            {"shift_delay", 90, 2},
    {"buttons", 92, 2},
};
// The functions below pass 49 as a literal, so adding or dropping a row must stop the build here.
static_assert(sizeof apu_fields / sizeof apu_fields[0] == 49, "49 APU field rows");

// The table is static, so callers must not free it; count may be null.
const StateFieldDesc* apu_field_table(int* count) {
    if (count) *count = 49;
    return apu_fields;
}

void apu_state_dump(FILE* f) {
    // With apu_lazy_len 100 and apu_lazy_left 60, the block lags by 40 steps until this runs.
    apu_sync();
    state_fields_dump(f, "apu.", &apu, apu_fields, 49);
}

uint64_t apu_state_hash(uint64_t h) {
    // Without this, the hash would depend on how far an open batch had got.
    apu_sync();
    return state_fields_hash(h, &apu, apu_fields, 49);
}
