// PPU interface: the state block (PpuState, saved as "PPU "), the half-dot
// steps the master clock calls, the CPU registers with the open-bus latch,
// the picture buffer, line records and sprite map, the 512-colour RGB
// palette, the frame signals it raises, and ppu_sync. The code lives in
// machine/ppu/ by role; the stepping internals are in machine/ppu/stepping.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "machine/ppu/step_state.h"

#pragma pack(push, 1)
struct PpuState {
    uint16_t scanline;          // 0
    uint16_t dot;               // 2
    uint8_t odd_frame;          // 4
    uint8_t skipped_dot;        // 5
    uint8_t nmi_enable;         // 6
    uint8_t inc32;              // 7
    uint8_t sprite16;           // 8
    uint8_t sprite_table;       // 9
    uint8_t bg_table;           // 10
    uint8_t greyscale;          // 11
    uint8_t emphasis;           // 12
    uint8_t show_bg8;           // 13
    uint8_t show_spr8;          // 14
    uint8_t show_bg;            // 15
    uint8_t show_spr;           // 16
    uint8_t eval_bg;            // 17
    uint8_t eval_spr;           // 18
    uint8_t instant_bg;         // 19
    uint8_t instant_spr;        // 20
    uint8_t render_count;       // 21
    uint8_t w2001_value;        // 22
    uint8_t w2001_delay;        // 23
    uint8_t w2001_emph_delay;   // 24
    uint8_t w2001_oam_delay;    // 25
    uint8_t w2001_was_rendering;// 26
    uint8_t w2005_value;        // 27
    uint8_t w2005_delay;        // 28
    uint8_t w2006_delay;        // 29
    uint8_t copy_v;             // 30
    uint8_t reserved0;          // 31
    uint16_t w2006_value;       // 32
    uint16_t w2006_old_v;       // 34
    uint16_t v;                 // 36
    uint16_t t;                 // 38
    uint8_t fine_x;             // 40
    uint8_t addr_latch;         // 41
    uint8_t vblank;             // 42
    uint8_t s0hit;              // 43
    uint8_t s0hit_late;         // 44
    uint8_t s0hit_pending1;     // 45
    uint8_t s0hit_pending2;     // 46
    uint8_t can_s0hit;          // 47
    uint8_t overflow;           // 48
    uint8_t overflow_late;      // 49
    uint8_t vset;               // 50
    uint8_t vset_latch1;        // 51
    uint8_t vset_latch2;        // 52
    uint8_t vblank_pending;     // 53
    uint8_t read2002;           // 54
    uint8_t io_bus;             // 55
    uint64_t io_decay_clock;    // 56
    uint64_t io_decay_deadline[8]; // 64
    uint64_t decay_next;        // 128
    uint8_t read_buffer;        // 136
    uint8_t oam_addr;           // 137
    uint16_t vbus;              // 138
    uint8_t octal_latch;        // 140
    uint8_t ale;                // 141
    uint8_t rd;                 // 142
    uint8_t wr;                 // 143
    uint8_t rd_sr;              // 144
    uint8_t wr_sr;              // 145
    uint8_t rl[5];              // 146
    uint8_t wl[5];              // 151
    uint8_t pd_rb;              // 156
    uint8_t rd_ale;             // 157
    uint8_t wr_ale;             // 158
    uint8_t db_par;             // 159
    uint8_t tstep_latch;        // 160
    uint8_t blnk_latch;         // 161
    uint8_t pal_enable;         // 162
    uint8_t write_data;         // 163
    uint16_t par_chr;           // 164
    uint8_t fetch_data;         // 166
    uint8_t commit;             // 167
    uint8_t lo_plane;           // 168
    uint8_t hi_plane;           // 169
    uint8_t attribute;          // 170
    uint8_t attr_latch;         // 171
    uint16_t bg_lo;             // 172
    uint16_t bg_hi;             // 174
    uint16_t attr_lo;           // 176
    uint16_t attr_hi;           // 178
    uint8_t oam2[32];           // 180
    uint8_t oam2_addr;          // 212
    uint8_t oam2_full;          // 213
    uint8_t oam2_reset;         // 214
    uint8_t eval_tick;          // 215
    uint8_t eval_wrapped;       // 216
    uint8_t eval_nine;          // 217
    uint8_t eval_odd_corrupt;   // 218
    uint8_t reserved1;          // 219
    uint16_t sprite_row;        // 220
    uint8_t oam_buffer_in;      // 222
    uint8_t oam_buffer;         // 223
    uint8_t oam_latch;          // 224
    uint8_t spr_lo[8];          // 225
    uint8_t spr_hi[8];          // 233
    uint8_t spr_attr[8];        // 241
    uint8_t spr_x[8];           // 249
    uint8_t load_tile;          // 257
    uint8_t load_attr;          // 258
    uint8_t next_has_s0;        // 259
    uint8_t cur_has_s0;         // 260
    uint8_t oamc_disabled;      // 261
    uint8_t oamc_disabled_now;  // 262
    uint8_t oamc_pending;       // 263
    uint8_t oamc_index;         // 264
    uint8_t oamc_reenabled;     // 265
    uint8_t palc_disabled;      // 266
    uint8_t palc_v_left;        // 267
    uint8_t color[4];           // 268
    uint8_t oam[256];           // 272
    uint8_t palette[32];        // 528: palette RAM
    uint8_t ciram[4096];        // 560: nametable RAM
};

// One record per visible line, written at dot 1 ("PICL" in save states).
struct PpuLineInfo {
    uint16_t v;
    uint8_t fine_x;
    uint8_t ctrl;  // sprite_table << 3 | bg_table << 4 | sprite16 << 5
    uint8_t mask;  // greyscale | show_bg8 << 1 | show_spr8 << 2 | show_bg << 3 | show_spr << 4 | emphasis << 5
    uint8_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(PpuState) == 4656, "PpuState layout is stored in save states");
static_assert(offsetof(PpuState, decay_next) == 128, "PpuState layout");
static_assert(offsetof(PpuState, color) == 268, "PpuState layout");
static_assert(offsetof(PpuState, oam) == 272, "PpuState layout");
static_assert(offsetof(PpuState, palette) == 528, "PpuState layout");
static_assert(offsetof(PpuState, ciram) == 560, "PpuState layout");
static_assert(sizeof(PpuLineInfo) == 6, "PpuLineInfo is stored raw in save states");

constexpr uint64_t OPEN_BUS_DECAY_DOTS = 1786830;

extern PpuState ppu;
extern uint16_t ppu_frame[256 * 240];   // emphasis << 6 | colour
extern PpuLineInfo ppu_line_info[240];

// Brings the PPU up to date: runs the half-dots the bus left owed. Call it
// before reading or changing PPU state from outside the stepping code.
void ppu_sync_owed();
inline void ppu_sync() {
    if (__builtin_expect(ppu_step.owed != 0, 0)) ppu_sync_owed();
}
// Frame signals owned by the frame runner, raised by the PPU.
extern int32_t stop_line;  // -1 = never
extern uint8_t line_callback_pending;

// The presentation layer's background layer: the PPU shifts its colour
// pipeline and hands over every output pixel while it is enabled. The fast
// paths write whole runs of entries straight into `layer` (256 x 240, the
// picture's form), set by the owner while enabled.
struct PpuBgLayerLink {
    uint8_t enabled;
    uint8_t pipeline[4];
    uint16_t* layer;
};
extern PpuBgLayerLink ppu_bg_layer;

// Optional observer of $2006 second writes and $2007 writes (never installed here).
extern void (*ppu_write_observer)(int reg, uint16_t address, uint8_t value, int increment);

void ppu_reset();
void ppu_half_a();
void ppu_half_b();
uint8_t ppu_reg_read(uint16_t address);
// A $2002 read answered ahead of the owed stretch without the bus's full
// cycle: its half-dots up to tick 7 owed and its value and latch as the full
// read leaves them; false, with nothing changed, when it needs the full cycle.
bool ppu_status_read_credited(uint8_t* out);
void ppu_reg_write(uint16_t address, uint8_t value);
inline uint8_t ppu_nmi_level() { return ppu.vblank & ppu.nmi_enable; }
uint8_t* ppu_sprite_map();
void ppu_palette_build();
extern uint32_t ppu_palette_rgb[512];
void ppu_state_dump(FILE* f);
uint64_t ppu_state_hash(uint64_t h);
const char* ppu_implementation_name();

// Open-bus decay helpers.
void ppu_decay_refresh(uint8_t mask);
uint64_t ppu_decay_next();
void ppu_decay_run(uint64_t dots);

// Field table of PpuState (109 rows).
struct StateFieldDesc;
const StateFieldDesc* ppu_state_fields(int* count);
