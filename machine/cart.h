// Cartridge block (CartState), header and ROM database rows, image loading,
// battery save regions, the board table and the board operations the bus,
// PPU and APU call. Board families live in machine/boards/.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include "machine/disk/fds_regs.h"

struct CartHeader {
    uint32_t prg_size;
    uint32_t chr_size;
    uint32_t prg_ram;
    uint32_t prg_nvram;
    uint32_t chr_ram;
    uint32_t chr_nvram;
    uint16_t mapper;
    uint8_t submapper;
    uint8_t nes2;
    uint8_t four_screen;
    uint8_t vertical;
    uint8_t battery;
    uint8_t trainer;
    uint8_t timing;
    uint8_t console_type;
    uint64_t data_offset;
};

// Serial EEPROM (24C01/24C02) record of the Bandai boards.
struct EepromState {
    uint8_t data[256];
    uint16_t size;
    uint8_t prev_scl;
    uint8_t prev_sda;
    uint8_t sda_drive;
    uint8_t state;
    uint8_t next_state;
    uint8_t bit_count;
    uint8_t shift;
    uint8_t word_addr;
    uint8_t page[4];
    uint8_t pending_mask;
    uint8_t page_base;
    uint8_t ack_phase;
    uint64_t write_deadline;
};

struct DatachBarcode {
    uint8_t modules[192];
    uint32_t module_count;
    uint32_t cycles_per_module;
    uint64_t start_cycle;
};

// RAMBO-1 area (boards 64, 158).
struct RamboRegs {
    uint8_t r[16];
    uint8_t cycle_mode;
    uint8_t prescaler;
    uint8_t delay;
    uint8_t chr_a17[8];
};

// Namco 163 area (boards 19, 210).
struct N163Regs {
    uint8_t regs[16];     // R0-R7 CHR, R8-R11 nametables, R12-R14 PRG, R15 sound port / protect
    uint8_t ram_enable;   // board 210 submapper 1
    uint8_t sound_addr;   // 7 bits
    uint8_t auto_inc;
    uint8_t divider;      // 0-14
    uint8_t channel;      // 0-7
    uint16_t irq_counter;  // bit 15 enable, bits 0-14 count
    int16_t output;
};

// Jaleco SS88006 area (board 18).
struct Ss88006Regs {
    uint8_t prg[3];
    uint8_t chr[8];
    uint8_t ram_ctrl;
    uint8_t reload[4];
    uint8_t irq_ctrl;
    uint8_t mirror;
    uint16_t counter;
};

// FME-7 and 5B area (board 69).
struct Fme7Regs {
    uint8_t command;
    uint8_t chr[8];
    uint8_t prg[4];  // register 8 ($6000) and 9-11
    uint8_t mirror;
    uint8_t irq_ctrl;
    uint16_t counter;
    uint8_t s5b[16];
    uint8_t s5b_addr;
    uint8_t divider;
    uint8_t noise_half;
    uint8_t noise_div;
    uint8_t tone_bits;
    uint8_t env_level;
    uint8_t env_up;
    uint8_t env_hold;
    uint16_t tone_count[3];
    uint16_t env_count;
    uint32_t lfsr;
};

// MMC5 area (board 5).
struct Mmc5Pulse {
    uint8_t r[4];          // $5000-$5003 / $5004-$5007
    uint8_t length;
    uint8_t step;          // 0-7
    uint8_t env_level;
    uint8_t env_divider;
    uint8_t env_start;
    uint8_t pad;
    uint16_t timer;
};
struct Mmc5Regs {
    uint8_t ram_bank;      // $5113
    uint8_t prg[4];        // $5114-$5117
    uint8_t prg_mode, chr_mode, protect1, protect2, exram_mode, nt_map, fill_tile, fill_attr, chr_upper;
    uint8_t last_set_b;    // the last CHR register write went to $5128-$512B
    uint8_t ppuctrl, ppumask;
    uint16_t chr[12];      // $5120-$512B as 1 KB page numbers
    uint8_t split_ctrl, split_scroll, split_bank, split_y, split_tile, split_active;
    uint8_t mul_a, mul_b;
    uint8_t irq_compare, irq_enabled, irq_pending, in_frame, line;
    uint8_t fetching, idle, repeats, fetch_count, ex_byte, bg_fetch;
    uint16_t last_addr, split_index;
    uint8_t r5207, r5208, timer_running, timer_pending;
    uint16_t timer;
    uint64_t timer_start;
    Mmc5Pulse pulse[2];
    uint16_t frame_div;    // 0-7456
    uint8_t enable;        // $5015
    uint8_t pcm_ctrl;      // $5010
    uint8_t pcm_irq;
    uint8_t pcm_level;
};

// VRC6 audio area (boards 24, 26).
struct Vrc6Audio {
    uint8_t r[9];          // $9000-$9002, $A000-$A002, $B000-$B002
    uint8_t freq_ctrl;     // $9003
    uint8_t step[2];       // pulse steps (0-15)
    uint8_t saw_step;
    uint8_t saw_acc;
    uint16_t timer[3];
};

// VRC7 register glue (board 85); the FM core is a separate record.
struct Vrc7Glue {
    uint8_t reg[64];
    uint8_t address;
    uint64_t phase;
    int16_t output;
};

// Board registers shared by all families; family areas follow.
struct BoardRegs {
    uint8_t shift, shift_count, ctrl, chr0, chr1, prg;
    uint64_t write_mark;
    uint8_t bank_select;
    uint8_t reg[8];
    uint8_t mirror_reg, ram_protect, irq_latch, irq_counter, irq_reload, irq_enable, irq_out, a12;
    uint64_t a12_low_since;
    uint8_t latch;
    uint8_t latch2;
    uint8_t pattern_pending;
    uint16_t pattern_addr;
    uint16_t vrc_chr[8];
    uint16_t irq_latch16;
    uint16_t irq_counter16;
    int16_t irq_prescaler;
    uint8_t irq_mode;
    // Family areas in order: MMC5, disk drive, VRC6 audio, Namco 163,
    // SS88006, RAMBO-1, FME-7/5B, VRC7 glue.
    Mmc5Regs mmc5;
    FdsRegs fds;
    Vrc6Audio vrc6;
    N163Regs n163;
    Ss88006Regs ss88006;
    RamboRegs rambo;
    Fme7Regs fme7;
    Vrc7Glue vrc7;
};

struct CartState {
    uint8_t* prg_rom;
    uint32_t prg_size;
    uint32_t prg_pages;
    uint8_t* chr_mem;
    uint32_t chr_size;
    uint32_t chr_pages;
    uint8_t chr_is_ram;
    uint32_t chr_ram_offset;
    uint32_t chr_ram_size;
    uint8_t chr_writable[8];
    uint8_t ciram_slots;
    uint32_t slots[16];
    CartHeader header;
    EepromState eeprom[2];
    DatachBarcode datach;
    uint8_t extra_ram[1024];
    uint32_t wram_size;
    uint32_t wram_base;
    uint16_t mapper;
    uint8_t mirroring;
    uint8_t watches_ppu_bus;
    uint8_t m2_clocked;
    uint8_t is_disk;
    // Board capabilities, set by cart_reset from the board number (zero is a
    // plain board). Hot paths test these, never the board number.
    uint8_t cpu_read_notice;   // acts on cart_cpu_read_notify (MMC5, disk system)
    uint8_t cpu_write_notice;  // sees every CPU write below $4020 (MMC5)
    uint8_t chr_read_hook;     // CHR reads go through cart_chr_read (93 and 185 may disable CHR)
    uint8_t chr_banked_by_board;  // CHR reads and writes land at cart_chr_offset (MMC5)
    uint8_t nt_supplier;       // may supply nametable bytes through cart_nt_read
    uint8_t nt_page_picker;    // picks the nametable page itself (cart_ciram_a10)
    uint8_t read_end_notice;   // acts on cart_ppu_read_end (MMC5)
    uint8_t ppu_watch_timed;   // its PPU bus watch reads the CPU cycle count (MMC3 family)
    uint8_t expansion_audio;   // cart_audio_sample can be nonzero
    uint16_t layout;           // CART_LAYOUT: the save-state layout of this record
    uint8_t wram[131072];
    uint8_t has_wram, wram_readable, wram_writable;
    BoardRegs regs;
};

extern CartState cart;

// Layout version of CartState in the save-state "CART" section; bumped
// whenever the record changes shape.
enum : uint16_t { CART_LAYOUT = 2 };

enum : uint32_t { CART_SLOT_WRAM = 0x80000000u, CART_SLOT_OPEN = 0x40000000u };
enum : uint8_t { MIRROR_HORIZONTAL = 0, MIRROR_VERTICAL = 1, MIRROR_ONE_LOWER = 2, MIRROR_ONE_UPPER = 3 };

struct BoardInfo {
    uint32_t mapper;
    const char* name;
    uint8_t watches_ppu_bus;
    uint8_t default_wram;
};
enum { BOARD_COUNT = 80 };
extern const BoardInfo board_table[BOARD_COUNT];
const BoardInfo* cart_board_info(uint32_t mapper);
// The board's family is built (others run with a linear layout).
bool cart_board_built(uint32_t mapper);

// Image loading and the ROM database.
uint32_t rom_crc32(uint32_t crc, const uint8_t* bytes, size_t length);
bool cart_parse_header(const uint8_t* file, size_t length, CartHeader* out);
bool cart_load_image_header(const uint8_t* file, size_t length, CartHeader* out);
void cart_db_lookup(CartHeader* h, const uint8_t* data, size_t length);
bool cart_validate(const CartHeader* h);
bool cart_load_ines(const uint8_t* file, size_t length);
struct FdsOptions;
// Disk system: an 8 KB BIOS and a disk image; options null = the defaults.
bool cart_load_fds(const uint8_t* bios, size_t bios_length, const uint8_t* image, size_t image_length,
                   const FdsOptions* options);
// Why the last cart_load_ines refused the image ("" after a success).
const char* cart_load_error();
// Bumped whenever PRG ROM is replaced or rewritten (each successful load); the
// cached PRG digest (mach_prg_hash) is recomputed after a change.
extern uint32_t cart_load_serial;
void cart_eeprom_init(EepromState* e, uint32_t capacity);

// Battery-backed save regions.
struct CartSaveSegment {
    uint8_t* ptr;
    size_t length;
};
void cart_save_region(int region, CartSaveSegment out[3]);
size_t mach_save_data_size(int region);
bool mach_save_data_read(int region, uint8_t* dst, size_t size);
bool mach_save_data_write(int region, const uint8_t* src, size_t size);

// Board operations.
bool cart_is_supported(uint32_t mapper);
void cart_reset();
// Board registers of a state block that the board would use as indexes are in range.
bool cart_regs_valid(const CartState* c);
bool cart_cpu_read(uint16_t addr, uint8_t* byte);
// The work RAM byte behind $6000-$7FFF; false when the board leaves the bus
// open there (no work RAM, or reads disabled). cart_cpu_read's answer when
// cart_low_reads_plain; inline for the credited reads of the window.
inline uint32_t cart_wram_index(uint16_t addr) { return (cart.wram_base + (addr & 0x1FFFu)) % cart.wram_size; }
inline bool cart_wram_read(uint16_t addr, uint8_t* byte) {
    if (!cart.has_wram || !cart.wram_readable || !cart.wram_size) return false;
    *byte = cart.wram[cart_wram_index(addr)];
    return true;
}
void cart_cpu_read_notify(uint16_t addr, uint8_t value);
void cart_cpu_write(uint16_t addr, uint8_t value);
void cart_m2_clock();
// The M2-clocked board's cycle work touches no PPU state (set with the capabilities).
extern uint8_t cart_m2_beside_ppu;
// CPU reads of $4020-$7FFF reach nothing on the board but its work RAM
// window (set with the capabilities).
extern uint8_t cart_low_reads_plain;
// A board that may lend batched PPU stretches a plain view of its reads
// (MMC5: machine/boards/mmc5_view.h; set with the capabilities). The view
// holds while cart_view_allowed(), up to the end cart_view_reach gives; the
// board's watch catches up over the stretch around its batch
// (cart_view_begin / cart_view_end).
extern uint8_t cart_view_board;
bool cart_view_allowed();
unsigned cart_view_reach(unsigned end);
void cart_view_open();
void cart_view_begin(uint32_t halves, bool first_a);
void cart_view_end();
// A board that picks each nametable quadrant's CIRAM page from its
// registers alone (TxSROM) and whose other PPU reads are plain: a batched
// stretch reads the quadrants through the page map cart_nt_page_map gives
// when it runs. Every CPU write the board decodes runs the owed half-dots
// first, so the map stands over the stretch. Set with the capabilities.
extern uint8_t cart_nt_map_board;
const uint8_t* const* cart_nt_page_map();
// A board whose PPU bus watch matters only in some register states (MMC1:
// 4 KB CHR mode with the two CHR registers differing in the bits the board
// wires to the PRG bank or the work RAM page) sets CART_WATCH_BY_CHR and those bits here
// (mmc1_reset); 0: the watch is the board constant. While it does not watch,
// its CPU reads follow the PPU only through A12 (ppu_board_a12_known_ahead).
constexpr uint8_t CART_WATCH_BY_CHR = 0x80;
extern uint8_t cart_watch_rule;
// A board whose watch is the A12 filter of the MMC3 family alone sets
// CART_WATCH_A12 (mmc3_reset): its scanline counter clocks when A12 rises
// after staying low for at least CART_A12_LOW_CYCLES CPU cycles. The PPU may
// then run rendering lines without telling it each address and hand it the
// A12 edges afterwards, each with the CPU cycle it fell in. Its cycle work,
// if any (the IRQ delays of TC0690 and RAMBO-1, RAMBO-1's cycle mode), reads
// no PPU state and nothing a counter clock short of the IRQ changes.
constexpr uint8_t CART_WATCH_A12 = 0x40;
constexpr unsigned CART_A12_LOW_CYCLES = 3;
void cart_a12_edge(bool high, uint64_t cycle);
// Counter clocks from now until one may raise the board's IRQ output
// (UINT32_MAX: none can while the registers stay as they are).
uint32_t cart_a12_clocks_to_irq();
// The board's PPU bus watch can change what it does now: while it cannot,
// the PPU may run the bus addresses without telling the board, and tells it
// only the last one (cart_ppu_addr) before anything reads the board.
inline bool cart_watching_now() {
    if (!cart.watches_ppu_bus) return false;
    if (!(cart_watch_rule & CART_WATCH_BY_CHR)) return true;
    const BoardRegs& r = cart.regs;
    return (r.ctrl & 0x10) && ((r.chr0 ^ r.chr1) & cart_watch_rule & 0x1F);
}
// The board keeps all its state in the record's registers and uses work RAM
// only below wram_size, so a snapshot copies just that part (set with the
// capabilities).
extern uint8_t cart_wram_bounded;

// How far a board's CPU read notice keeps the cycle credit away: every read
// (CART_NOTICE_EVERY), only PRG reads at or above the watch of
// cart_credit_watch (CART_NOTICE_ABOVE_SPAN: the disk HLE's routine), or as
// MMC5's PCM mode says (CART_NOTICE_MMC5: the NMI vector's reads, and every
// read while the PCM channel takes its level from PRG reads). Set with the
// capabilities.
enum : uint8_t { CART_NOTICE_EVERY, CART_NOTICE_ABOVE_SPAN, CART_NOTICE_MMC5 };
extern uint8_t cart_notice_rule;
inline bool cart_notice_spanned() {
    if (cart_notice_rule == CART_NOTICE_MMC5) return !(cart.regs.mmc5.pcm_ctrl & 1);
    return cart_notice_rule == CART_NOTICE_ABOVE_SPAN;
}
// Sets the credit's PRG span (bus_credit_watch_from) below the reads the
// loaded board's notice acts on.
void cart_credit_watch();

// Late board work: a cycle credit may cover cycles of a board clocked every
// cycle when the board can tell how long its IRQ line and sound stay as they
// are; the credited cycles' board work runs in one go (cart_catch_up) before
// the next full cycle and before anything outside reads or changes the board.
extern uint8_t cart_lazy_board;    // the board takes late work (set with the capabilities)
extern uint8_t cart_lazy_pending;  // board work of the cycles after cart_lazy_from is owed
extern uint64_t cart_lazy_from;
void cart_catch_up();
inline void cart_sync() {
    if (__builtin_expect(cart_lazy_pending, 0)) cart_catch_up();
}
uint32_t cart_irq_quiet(uint32_t max);  // cycles ahead (at most max) with cart_irq_line as it is
uint32_t cart_audio_steady();           // cycles ahead with cart_audio_sample as it is (or logged)
// A board whose level changes inside an audio batch logs each change: the
// next one at a cycle <= last, with the level from that cycle on.
bool cart_audio_change(uint64_t last, uint64_t* cycle, double* level);
void cart_disk_cycle();
void cart_ppu_addr(uint16_t addr);
uint8_t cart_chr_read(uint16_t addr);
uint32_t cart_chr_offset(uint16_t addr);
uint16_t cart_ciram_a10(uint16_t addr);
bool cart_nt_read(uint16_t addr, bool strobe, uint8_t* byte);
bool cart_nt_write(uint16_t addr, uint8_t value);
void cart_ppu_read_end(bool strobe);
// Pattern read without the call for boards whose CHR reads have no side
// effects (cart_chr_read keeps the others).
inline bool cart_chr_reads_plain() { return !cart.chr_read_hook && cart.chr_mem; }
inline uint8_t cart_chr_read_plain(uint16_t addr) {
    if (!cart_chr_reads_plain()) return cart_chr_read(addr);
    return cart.chr_mem[cart.slots[8 + ((addr >> 10) & 7)] + (addr & 0x3FFu)];
}
// Boards that may supply nametable bytes through cart_nt_read; for the
// others it always returns false.
inline bool cart_nt_supplier() { return cart.nt_supplier != 0; }
// The read-end notice (cart_ppu_read_end(false)) would change nothing on
// the board: MMC5, the one board that takes it, holds no read open.
inline bool cart_read_end_at_rest() { return !cart.regs.mmc5.fetching; }
void cart_ppudata_read_notify();
bool cart_irq_line();
double cart_audio_sample();
bool cart_famicom_audio();
void cart_state_dump(FILE* f);
uint64_t cart_state_hash(uint64_t h);
bool cart_pc_in_rom(uint16_t addr);
bool cart_native_bank_ok();
bool cart_mmc1_snrom();
bool cart_mmc1_snrom_wram_on();
// VRC7 FM core state beside the record: size 0 without a core; save/load
// copy it raw (in-memory snapshots; load refuses a record out of range);
// restore rebuilds it from the register file after a state-file load.
size_t cart_vrc7_state_size();
void cart_vrc7_state_save(uint8_t* dst);
bool cart_vrc7_state_load(const uint8_t* src);
bool cart_vrc7_state_check(const uint8_t* src);  // a core record load would take
void cart_vrc7_restore();
bool cart_datach_barcode_load(const char* digits, uint32_t module_cycles, uint64_t now);
