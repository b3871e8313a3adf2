// Board framework: the cartridge block, the board table, reset, the work-RAM
// window, dispatch of CPU/PPU/clock events to the loaded board by mapper
// number, the IRQ line, the cart.* state text and the cartridge hash.
//
// Where a new board joins (outside machine/ nothing asks a board number; the
// engine and the hosts read the capability flags):
// - board_table below (number, name, PPU bus watch, default work RAM) and
//   BOARD_COUNT in cart.h;
// - its family in machine/boards/ with the family's entry points in
//   boards.h, its registers in BoardRegs (cart.h; bump CART_LAYOUT when the
//   record changes shape);
// - its number in its group's *_is_board (disc_is_board, mmc3_is_board,
//   vrc_is_board, asic_is_board), which the dispatch below asks; an ASIC
//   board also in family() of machine/boards/asic.cpp, the second router
//   that sends each ASIC operation to its family file;
// - set_capabilities below: m2_clocked_board, cpu_read_notice,
//   cpu_write_notice, chr_read_hook, chr_banked_by_board, nt_supplier,
//   nt_page_picker, read_end_notice, ppu_watch_timed, expansion_audio,
//   cart_wram_bounded, cart_watch_rule, cart_view_board, cart_nt_map_board,
//   cart_low_reads_plain, cart_lazy_board, cart_notice_rule (and
//   cart_credit_watch);
// - the dispatch below: cart_board_built, cart_reset, cart_regs_valid,
//   cart_cpu_read, cart_cpu_read_notify, cart_cpu_write, cart_m2_clock,
//   cart_catch_up, cart_irq_quiet, cart_audio_steady, cart_ppu_addr, cart_a12_edge,
//   cart_a12_clocks_to_irq, cart_view_*, cart_chr_read,
//   cart_chr_offset, cart_ciram_a10 (and cart_nt_page_map), cart_nt_read, cart_nt_write,
//   cart_ppu_read_end, cart_audio_sample, cart_famicom_audio,
//   cart_state_dump, cart_state_hash and cart_save_region;
// - loading (cart_load.cpp): the header rules of cart_validate, the work RAM
//   and EEPROM set-up of cart_load_ines, and ROM database rows (romdb_rows.cpp)
//   for images whose headers are wrong;
// - elsewhere in machine/: the expansion sound of audio.cpp, the extra RAM of
//   the memory text and hash (machine_state.cpp) and the extra-scanline
//   boards (machine.cpp);
// - tests/machine/boards/*_test.cpp.
#include "machine/cart.h"
#include "machine/engine_calls.h"
#include "machine/boards/boards.h"
#include "machine/boards/mmc5_view.h"
#include "machine/disk/fds.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include <cstring>

// [SECTION] The board table and capabilities

CartState cart;

// Rows are found by mapper number with the first match winning, so their order does not matter as
// long as the numbers stay unique. In this file the last two columns are read by cart_reset alone:
// the bus watch goes into cart.watches_ppu_bus, and the work RAM default counts only when the
// header gives no prg_size.
const BoardInfo board_table[BOARD_COUNT] = {
    {20, "FDS RAM Adapter", 0, 1},
    {5, "MMC5", 0, 1},
    {69, "Sunsoft FME-7 / 5B", 0, 1},
    {19, "Namco 163", 0, 0},
    {18, "Jaleco SS88006", 0, 0},
    {64, "Tengen RAMBO-1", 1, 0},
    {158, "Tengen 800037 (RAMBO-1, CHR A17 mirroring)", 1, 0},
    {33, "Taito TC0190", 0, 0},
    {32, "Irem G-101", 0, 0},
    {65, "Irem H3001", 0, 0},
    {80, "Taito X1-005", 0, 0},
    {207, "Taito X1-005 (CHR mirroring)", 0, 0},
    {82, "Taito X1-017", 0, 0},
    {552, "Taito X1-017 (NES 2.0)", 0, 0},
    {48, "Taito TC0690", 1, 0},
    {210, "Namco 175 / 340", 0, 0},
    {68, "Sunsoft-4", 0, 1},
    {67, "Sunsoft-3", 0, 0},
    {41, "Caltron 6-in-1", 0, 0},
    {185, "CNROM + copy protection", 0, 0},
    {228, "Active Enterprises", 0, 0},
    {157, "Bandai Datach", 1, 0},
    {153, "Bandai BA-JUMP2", 1, 1},
    {16, "Bandai FCG / LZ93D50", 0, 0},
    {159, "Bandai LZ93D50 / X24C01", 0, 0},
    {85, "VRC7", 0, 1},
    {24, "VRC6a", 0, 1},
    {26, "VRC6b", 0, 1},
    {21, "VRC4a/c", 0, 1},
    {22, "VRC2a", 0, 0},
    {23, "VRC2b / VRC4e/f", 0, 1},
    {25, "VRC2c / VRC4b/d", 0, 1},
    {73, "VRC3", 0, 1},
    {31, "NSF cartridge", 0, 0},
    {40, "NTDEC 2722", 0, 0},
    {9, "MMC2", 0, 0},
    {10, "MMC4", 0, 1},
    {232, "Camerica Quattro", 0, 0},
    {184, "Sunsoft-1", 0, 0},
    {180, "Crazy Climber", 0, 0},
    {70, "Bandai 74161/7432", 0, 0},
    {78, "Irem 74HC161 / Jaleco JF-16", 0, 0},
    {89, "Sunsoft-2 (Sunsoft-3 board)", 0, 0},
    {93, "Sunsoft-2 (Sunsoft-3R board)", 0, 0},
    {97, "Irem TAM-S1", 0, 0},
    {72, "Jaleco JF-17", 0, 0},
    {92, "Jaleco JF-19", 0, 0},
    {86, "Jaleco JF-13", 0, 0},
    {101, "Jaleco JF-10 (mapper 101)", 0, 0},
    {77, "Irem LROG017", 0, 0},
    {96, "Bandai Oeka Kids", 1, 0},
    {144, "Color Dreams (Death Race)", 0, 0},
    {146, "Sachen 3015 / SA-016", 0, 0},
    {148, "Sachen SA-008-A / Tengen 800008", 0, 0},
    {152, "Bandai 74161/7432 (one-screen)", 0, 0},
    {140, "Jaleco JF-11/14", 0, 0},
    {113, "HES", 0, 0},
    {94, "UN1ROM", 0, 0},
    {87, "J87", 0, 0},
    {79, "NINA-003/006", 0, 0},
    {76, "Namco 109", 0, 0},
    {206, "DxROM", 0, 0},
    {88, "Namco 118 (CHR A16 = PPU A12)", 0, 0},
    {95, "Namco 118 (CHR A15 = CIRAM A10)", 0, 0},
    {154, "Namco 118 (CHR A16 = PPU A12, one-screen)", 0, 0},
    {75, "VRC1", 0, 0},
    {71, "Camerica", 0, 0},
    {34, "BNROM / NINA-001", 0, 0},
    {13, "CPROM", 0, 0},
    {11, "Color Dreams", 0, 0},
    {0, "NROM", 0, 0},
    {1, "MMC1", 1, 1},
    {155, "MMC1A", 1, 1},
    {2, "UxROM", 0, 0},
    {3, "CNROM", 0, 0},
    {4, "MMC3", 1, 1},
    {118, "TxSROM", 1, 1},
    {119, "TQROM", 1, 0},
    {7, "AxROM", 0, 0},
    {66, "GxROM", 0, 0},
};

// Returns a pointer into the static table, so it stays valid for the whole run, or null for a
// number without a row. cart_reset goes on after a null with no bus watch and no default work RAM.
const BoardInfo* cart_board_info(uint32_t mapper) {
    for (const BoardInfo& b : board_table)
        if (b.mapper == mapper) return &b;
    return nullptr;
}

bool cart_is_supported(uint32_t mapper) { return cart_board_info(mapper) != nullptr; }

uint64_t cart_cycle() { return hw.cycles; }

static bool is_mmc1() { return cart.mapper == 1 || cart.mapper == 155; }

// The disk board is not in the list, as its per-cycle work goes through cart_disk_cycle instead.
// At reset this is asked before vrc_reset runs, so vrc_is_vrc4 has to give its answer without
// anything vrc_reset sets up.
static bool m2_clocked_board(uint32_t m) {
    switch (m) {
    case 5: case 16: case 18: case 19: case 24: case 26: case 40: case 48: case 64: case 65: case 67:
    case 69: case 73: case 85: case 153: case 157: case 158: case 159:
        return true;
    }
    // 21, 23 and 25 join when the board is a VRC4 (decided by the VRC family).
    return (m == 21 || m == 23 || m == 25) && vrc_is_vrc4();
}

// Set for clocked boards of the VRC family. It sends cart_m2_clock straight to vrc_m2_clock and
// makes the board a lazy one.
uint8_t cart_m2_beside_ppu;
// Set for mapper 5 alone. The cart_view_* functions go to the MMC5 code without asking the mapper
// again.
uint8_t cart_view_board;
uint8_t cart_nt_map_board;
uint8_t cart_wram_bounded;
uint8_t cart_watch_rule;

// M2-clocked boards whose cycle work reads and writes nothing the PPU uses
// (the VRC IRQ counters and sound), so owed PPU stretches stay exact.
static bool m2_beside_ppu(uint32_t m) {
    return vrc_is_board(m) && m2_clocked_board(m);
}

// While this is set, cart_cpu_read and the credited reads of bus_credit.h go straight to work RAM
// and ask no board. A board that gains registers or other answers below $8000 must therefore be
// excluded in set_capabilities.
uint8_t cart_low_reads_plain;
uint8_t cart_notice_rule;

// Credited reads skip the read notice of bus_read_prg, so addresses the board reacts to must stay
// outside the credited span. The address is passed by value: after a change of fds_hle.routine the
// span follows only once this has been called again. Zero means nothing is watched.
void cart_credit_watch() {
    // MMC5 acts on the NMI vector's reads ($FFFA-$FFFB) and nothing above.
    bus_credit_watch_from(cart.is_disk ? fds_hle.routine : cart.mapper == 5 ? 0xFFFA : 0);
}

// The capability flags of the loaded board (see CartState).
static void set_capabilities() {
    // Runs from cart_reset before the family reset, so a family may override a flag afterwards.
    // Calling it again later would undo such overrides.
    const uint32_t m = cart.mapper;
    cart.is_disk = m == 20;
    cart.m2_clocked = m2_clocked_board(m);
    cart_m2_beside_ppu = m2_beside_ppu(m);
    cart_view_board = m == 5;
    cart_nt_map_board = m == 118;
    cart_watch_rule = 0;  // MMC1 sets its own (mmc1_reset)
    cart_wram_bounded = m == 0 || m == 1 || m == 2 || m == 4 || m == 66;
    cart_low_reads_plain = !cart.is_disk && m != 5 && !asic_is_board(m) && !vrc_is_board(m);
    // Uses cart_m2_beside_ppu and cart.is_disk, so both must be set above. cart_catch_up and
    // cart_irq_quiet treat every lazy board that is neither the disk nor MMC5 as a VRC, so another
    // kind of board needs branches of its own there before it is added here.
    cart_lazy_board = cart_m2_beside_ppu || cart.is_disk || m == 5;
    // Cycles owed by the previous state are dropped, not run, since the registers they would have
    // acted on have just been cleared.
    cart_lazy_pending = 0;
    cart.cpu_read_notice = m == 5 || cart.is_disk;
    cart_notice_rule = cart.is_disk ? CART_NOTICE_ABOVE_SPAN : m == 5 ? CART_NOTICE_MMC5 : CART_NOTICE_EVERY;
    cart_credit_watch();
    // With this set even internal RAM writes leave the inlined path of bus_write_hot, and the
    // controller strobe is refused cycle credit, so that the board gets to see writes outside its
    // own address range.
    cart.cpu_write_notice = m == 5;
    cart.chr_read_hook = m == 93 || m == 185 || m == 9 || m == 10 || m == 5;  // 9, 10: pattern reads arm the latches
    cart.chr_banked_by_board = m == 5;
    cart.nt_supplier = m == 5 || m == 19 || m == 24 || m == 26 || m == 68;  // MMC5, Namco 163, VRC6, Sunsoft-4
    // These boards choose the name table page themselves, so cart.mirroring alone does not tell
    // it. cart_ciram_a10 has cases for 24, 26, 95, 118 and 158; 19 and 207 go on to
    // asic_ciram_a10.
    switch (m) {
    case 19: case 24: case 26: case 95: case 118: case 158: case 207:
        cart.nt_page_picker = 1;
        break;
    default:
        cart.nt_page_picker = 0;
    }
    cart.read_end_notice = m == 5;
    cart.ppu_watch_timed = mmc3_is_board(m);
    cart.expansion_audio = m == 5 || m == 19 || m == 20 || m == 24 || m == 26 || m == 69 || m == 85;
    cart.layout = CART_LAYOUT;
}

// Tells whether a mapper has a family behind it, which is stricter than cart_is_supported: a
// number can have a table row and still get only the linear layout in cart_reset. Mapper 20 is
// answered false although cart_reset has a branch for it.
bool cart_board_built(uint32_t m) {
    return m != 20 && (disc_is_board(m) || m == 1 || m == 155 || mmc3_is_board(m) || m == 5 || vrc_is_board(m) ||
                        asic_is_board(m));
}

// [SECTION] Reset and CPU access

void cart_reset() {
    // The family resets further down start from zeroed registers, so this has to come before them.
    memset(&cart.regs, 0, sizeof cart.regs);
    const CartHeader& h = cart.header;
    // On boards 5 and 19 this RAM can be part of the save data (see cart_save_region), so it
    // survives a reset when the header marks the cartridge as battery backed.
    if (!h.battery && !h.prg_nvram) memset(cart.extra_ram, 0, sizeof cart.extra_ram);
    for (int i = 0; i < 8; i++) cart.chr_writable[i] = cart.chr_is_ram;
    cart.ciram_slots = 0;
    memset(cart.slots, 0, sizeof cart.slots);
    const BoardInfo* info = cart_board_info(cart.mapper);
    cart.watches_ppu_bus = info ? info->watches_ppu_bus : 0;
    // Must come before the family resets: it clears cart_watch_rule, which mmc1_reset then sets
    // for itself.
    set_capabilities();
    cart.mirroring = h.vertical ? MIRROR_VERTICAL : MIRROR_HORIZONTAL;
    cart.wram_base = 0;
    // A header with prg_size set has the final word through cart.wram_size. Without it the table
    // decides: mapper 1 gets 8192 bytes, mapper 3 gets none.
    if (h.prg_size) {
        cart.has_wram = cart.wram_size != 0;
    } else {
        bool def = info && info->default_wram;
        // Mapper 34 covers two boards, told apart here by CHR size: 16384 bytes of CHR gives work
        // RAM, 8192 or less gives none.
        if (cart.mapper == 34) def = h.chr_size > 8192;
        cart.has_wram = def;
        cart.wram_size = def ? 8192 : 0;
    }
    cart.wram_readable = cart.wram_writable = cart.has_wram;
    // Battery RAM sits behind the volatile part and must survive. With prg_ram 8192 and prg_nvram
    // 8192, bytes 0-8191 are cleared and 8192-16383 kept, which is the segment cart_save_region
    // hands out. The size is capped at the array. Without prg_nvram all of it is cleared.
    if (h.prg_nvram) memset(cart.wram, 0, h.prg_ram < sizeof cart.wram ? h.prg_ram : sizeof cart.wram);
    else memset(cart.wram, 0, sizeof cart.wram);
    // These boards save to serial EEPROM, so work RAM is switched off whatever the header or table
    // said above. Mapper 153 is not among them and keeps its RAM.
    if (cart.mapper == 16 || cart.mapper == 157 || cart.mapper == 159)
        cart.has_wram = cart.wram_readable = cart.wram_writable = 0;
    // Resets each chip's state but carries its 256 data bytes and its size across
    // cart_eeprom_init, because the contents are save data.
    for (EepromState& e : cart.eeprom) {
        uint16_t size = e.size;
        uint8_t data[256];
        memcpy(data, e.data, sizeof data);
        cart_eeprom_init(&e, size);
        memcpy(e.data, data, sizeof data);
    }
    memset(&cart.datach, 0, sizeof cart.datach);
    vrc7_core_drop();  // board 85 sets up a new core below

    // Exactly one branch runs, and the first match wins. It comes last because a family reset may
    // replace the slots, mirroring and work RAM flags set above.
    if (disc_is_board(cart.mapper)) {
        disc_reset();
    } else if (is_mmc1()) {
        mmc1_reset();
    } else if (mmc3_is_board(cart.mapper)) {
        mmc3_reset();
    } else if (cart.is_disk) {
        fds_board_reset();
    } else if (asic_is_board(cart.mapper)) {
        asic_reset();
    } else if (cart.mapper == 5) {
        mmc5_reset();
    } else if (vrc_is_board(cart.mapper)) {
        vrc_reset();
    } else {
        // Families not built yet keep the linear layout.
        set_prg_linear();
        set_chr_linear();
    }
}

// Judges the record passed in, not the loaded cart, so its mapper must be filled in before the
// call. Boards without a check of their own are accepted as they are.
bool cart_regs_valid(const CartState* c) {
    if (mmc3_is_board(c->mapper)) return mmc3_regs_valid(c->regs, c->mapper);
    if (asic_is_board(c->mapper)) return asic_regs_valid(c);
    if (c->mapper == 5) return mmc5_regs_valid(c->regs);
    if (vrc_is_board(c->mapper)) return vrc_regs_valid(c->regs);
    return true;
}

// False means nothing drives the bus: the address is outside $6000-$7FFF or cart_wram_read
// declined it.
static bool wram_read(uint16_t addr, uint8_t* byte) {
    if (addr < 0x6000 || addr >= 0x8000) return false;
    return cart_wram_read(addr, byte);
}

// Returns true when the cartridge drives the bus and *byte holds the value; false means open bus.
// The order matters: the plain case comes first because it needs no lookup, and families that can
// claim an address come before work RAM.
bool cart_cpu_read(uint16_t addr, uint8_t* byte) {
    if (cart_low_reads_plain) return wram_read(addr, byte);
    if (cart.is_disk) return fds_cpu_read(addr, byte);
    if (cart.mapper == 5) return addr >= 0x5000 && addr < 0x8000 && mmc5_read(addr, byte);
    // Any nonzero answer settles the read. ASIC_DRIVEN returns true, while another nonzero result
    // returns false without trying work RAM. Only zero falls through to the tests below.
    if (AsicRead a = asic_cpu_read(addr, byte)) return a == ASIC_DRIVEN;
    if (addr < 0x6000 || addr >= 0x8000) return false;
    if (vrc_is_board(cart.mapper)) {
        bool claimed;
        bool driven = vrc_low_read(addr, byte, &claimed);
        // A claimed address ends here even when the board drives nothing, so work RAM cannot show
        // through a register.
        if (claimed) return driven;
    }
    return wram_read(addr, byte);
}

void cart_wram_write(uint16_t addr, uint8_t value) {
    // Writes to absent or protected work RAM are dropped silently.
    if (!cart.has_wram || !cart.wram_writable || !cart.wram_size) return;
    cart_wram_store(cart_wram_index(addr), value);
}

// The one place in this file that stores a single work RAM byte, so watches cannot be missed.
// Callers pass an index into cart.wram that is already banked and within the array.
void cart_wram_store(uint32_t index, uint8_t value) {
    // view_watch holds the 2048 bytes of internal RAM first and work RAM after them, so work RAM
    // index 16 is entry 2064. Only the first 32 KB can be watched. The hook runs before the store,
    // while the old byte is still in place, and only if the value changes.
    if (view_watch_wram && index < 32768 && view_watch[2048 + index] && cart.wram[index] != value && ram_write_hook)
        ram_write_hook((uint16_t)(2048 + index), value);
    cart.wram[index] = value;
}

// Looks a PRG byte up without side effects: unlike bus_read_prg it leaves the data bus alone,
// sends no notice and applies no ROM patches. Each slot covers 4 KB: $C123 uses slot 4 with offset
// $123, so a slot value of $1C000 reads ROM byte $1C123.
uint8_t cart_prg_byte(uint16_t addr) {
    uint32_t s = cart.slots[(addr >> 12) & 7];
    if ((s & CART_SLOT_OPEN) || !cart.prg_rom) return 0xFF;  // nothing drives: only the written value is on the bus
    if (s & CART_SLOT_WRAM) return cart.wram[(s | (addr & 0xFFFu)) & 0x1FFFFu];
    return cart.prg_rom[s + (addr & 0xFFFu)];
}

// Reached from bus_read_prg when cart.cpu_read_notice is set. There the value passed is the byte
// before the ROM patch filter has changed it.
void cart_cpu_read_notify(uint16_t addr, uint8_t value) {
    if (cart.is_disk) fds_hle_fetch(addr);
    else if (cart.mapper == 5) mmc5_read_notify(addr, value);
}

void cart_cpu_write(uint16_t addr, uint8_t value) {
    // MMC5 is handled ahead of the $4020 limit because it also follows writes to lower addresses.
    // It returns at once, so mmc5_write has to deal with work RAM itself.
    if (cart.mapper == 5) {
        if (addr < 0x4018 || addr >= 0x4020) mmc5_write(addr, value);  // $4018-$401F reach no board
        return;
    }
    if (addr < 0x4020) return;
    if (cart.is_disk) {
        fds_cpu_write(addr, value);
        return;
    }
    // A family sets claimed when a write must not reach work RAM as well. MMC1 and MMC3 never
    // claim, so their handlers see a $6000-$7FFF write and the byte is still stored, subject to
    // the enable flags.
    bool claimed = false;
    if (disc_is_board(cart.mapper)) claimed = disc_write(addr, value);
    else if (vrc_is_board(cart.mapper)) {
        if (addr < 0x8000) claimed = vrc_low_write(addr, value);
        else vrc_write(addr, value);
    }
    else if (is_mmc1()) mmc1_write(addr, value);
    else if (mmc3_is_board(cart.mapper)) mmc3_write(addr, value);
    else if (asic_is_board(cart.mapper)) claimed = asic_cpu_write(addr, value);
    if (!claimed && addr >= 0x6000 && addr < 0x8000) cart_wram_write(addr, value);
}

// [SECTION] Clocks, IRQ and audio

void cart_m2_clock() {
    if (!cart.m2_clocked) return;
    if (cart_m2_beside_ppu) vrc_m2_clock();  // the VRC family
    else if (cart.mapper == 5) mmc5_m2_clock();  // every cycle: ahead of the family lookups
    else if (mmc3_is_board(cart.mapper)) mmc3_m2_clock();
    else if (vrc_is_board(cart.mapper)) vrc_m2_clock();
    else asic_m2_clock();
}

// In bus_ntsc_ticks_1_11 this closes the first part of the cycle, before the access, whereas
// cart_m2_clock runs in tick 0 after it.
void cart_disk_cycle() { fds_drive_tick(); }

uint8_t cart_lazy_board;
// Nonzero while board cycles are owed. It also turns bus_cycle_begin_hot away from the inlined
// path, so the next cycle begins through the full or untimed one.
uint8_t cart_lazy_pending;
// The last cycle whose board work is done; the owed stretch begins one cycle later.
uint64_t cart_lazy_from;

void cart_catch_up() {
    cart_lazy_pending = 0;
    if (hw.cycles <= cart_lazy_from) return;
    if (cart.is_disk) fds_catch_up(cart_lazy_from + 1, hw.cycles);
    else if (cart.mapper == 5) mmc5_catch_up(cart_lazy_from + 1, hw.cycles);
    else vrc_m2_catch_up(cart_lazy_from + 1, hw.cycles);
}

// A board that is not lazy gets 0, meaning no quiet cycles are promised. The others answer from
// their own IRQ state, with max handed on to them.
uint32_t cart_irq_quiet(uint32_t max) {
    if (!cart_lazy_board) return 0;
    if (cart.is_disk) return fds_irq_quiet(max);
    return cart.mapper == 5 ? mmc5_irq_quiet(max) : vrc_irq_quiet(max);
}

// Returns 0 when nothing can be promised, which includes owed work, since the level may depend on
// it. VRC6 always gets 0. UINT32_MAX is left for lazy boards without sound hardware, such as VRC3,
// whose level cannot change.
uint32_t cart_audio_steady() {
    if (cart_lazy_pending || !cart_lazy_board) return 0;
    if (cart.is_disk) return fds_audio_steady();
    switch (cart.mapper) {
    case 85: return vrc7_audio_steady();
    case 5: return mmc5_audio_steady();
    case 24: case 26: return 0;
    }
    return UINT32_MAX;
}

// Applies to mapper 85 only. For other boards it returns false and leaves *cycle and *level
// untouched.
bool cart_audio_change(uint64_t last, uint64_t* cycle, double* level) {
    if (cart.mapper != 85 || cart.is_disk) return false;
    cart_sync();  // owed chip steps join the log first
    return vrc7_audio_change(last, cycle, level);
}

// [SECTION] PPU access

void cart_ppu_addr(uint16_t addr) {
    // Most boards ignore the PPU address bus, and this test spares them the family lookups. Past
    // it, whatever is not MMC1, MMC3 or mapper 96 is taken for an ASIC board.
    if (!cart.watches_ppu_bus) return;
    if (is_mmc1()) mmc1_ppu_addr(addr);
    else if (mmc3_is_board(cart.mapper)) mmc3_ppu_addr(addr);
    else if (cart.mapper == 96) disc_ppu_addr(addr);
    else asic_ppu_addr(addr);
}

// Like the view functions below, this goes to its family without asking the mapper, so the caller
// must already know from the capability flags that the board is of that kind.
void cart_a12_edge(bool high, uint64_t cycle) { mmc3_a12_edge(high, cycle); }
bool cart_view_allowed() { return mmc5_view_allowed(); }
unsigned cart_view_reach(unsigned end) { return mmc5_view_reach(end); }
void cart_view_open() { mmc5_view_open(); }
void cart_view_begin(uint32_t halves, bool first_a) { mmc5_view_begin(halves, first_a); }
void cart_view_end() { mmc5_view_end(); }
uint32_t cart_a12_clocks_to_irq() { return mmc3_clocks_to_irq(); }

// cart_chr_read_plain and cart_nt_supplier (cart.h) must follow these two.
uint8_t cart_chr_read(uint16_t addr) {
    uint8_t byte;
    // The override is asked first and may decline, in which case the read goes on to the normal
    // banks.
    if ((cart.mapper == 185 || cart.mapper == 93) && disc_chr_override(addr, &byte)) return byte;
    if (cart.mapper == 5) return mmc5_chr_read(addr);
    if (asic_chr_read(addr, &byte)) return byte;
    if (!cart.chr_mem) return 0;
    // Slots 8-15 each hold the byte offset of a 1 KB pattern bank: $1234 uses slot 12 with offset
    // $234.
    return cart.chr_mem[cart.slots[8 + ((addr >> 10) & 7)] + (addr & 0x3FFu)];
}

// Gives the place in CHR memory that the banks select, without the overrides cart_chr_read asks
// from disc_chr_override and asic_chr_read. It does not check that CHR memory exists.
uint32_t cart_chr_offset(uint16_t addr) {
    if (cart.mapper == 5) return mmc5_chr_offset(addr);
    return cart.slots[8 + ((addr >> 10) & 7)] + (addr & 0x3FFu); }

// Returns 0 or $400 in the mirroring cases below, the offset of the chosen 1 KB page in name table
// RAM. Boards that pick the page themselves are asked first, as cart.mirroring does not describe
// them.
uint16_t cart_ciram_a10(uint16_t addr) {
    switch (cart.mapper) {
    case 95: case 118: case 158: return mmc3_ciram_a10(addr);
    case 24: case 26: return vrc6_ciram_a10(addr);
    }
    uint16_t page;
    if (asic_ciram_a10(addr, &page)) return page;
    switch (cart.mirroring) {
    // Horizontal mirroring follows address bit 11, vertical bit 10: $2400 gives 0 here and $400 in
    // the vertical case, while $2800 gives the opposite.
    case MIRROR_HORIZONTAL: return (addr & 0x800) ? 0x400 : 0;
    case MIRROR_VERTICAL: return addr & 0x400;
    case MIRROR_ONE_LOWER: return 0;
    // Takes the upper single page and also any mirroring value not listed above.
    default: return 0x400;
    }
}

const uint8_t* const* cart_nt_page_map() {
    // One static array is refilled on each call, so a later call changes what an earlier result
    // shows, and the pointers must be fetched again after the board changes its pages.
    static const uint8_t* pages[4];
    // Asks for the first address of each name table: q = 2 gives $2800. The mask limits the result
    // to the two 1 KB pages.
    for (unsigned q = 0; q < 4; q++) pages[q] = ppu.ciram + (cart_ciram_a10((uint16_t)(0x2000 | q << 10)) & 0x400);
    return pages;
}

bool cart_nt_read(uint16_t addr, bool strobe, uint8_t* byte) {
    switch (cart.mapper) {
    case 5: return mmc5_nt_read(addr, strobe, byte);
    case 24: case 26: return vrc6_nt_read(addr, byte);
    }
    return asic_nt_read(addr, byte);
}

bool cart_nt_write(uint16_t addr, uint8_t value) {
    switch (cart.mapper) {
    case 5: return mmc5_nt_write(addr, value);
    case 24: case 26: return vrc6_nt_write(addr, value);
    }
    return asic_nt_write(addr);
}

void cart_ppu_read_end(bool strobe) {
    if (cart.mapper == 5) mmc5_ppu_read_end(strobe);
    else asic_ppu_read_end(strobe);
}
void cart_ppudata_read_notify() { disc_ppudata_read(); }

// Board 5 keeps irq_out equal to the OR of its three sources.
bool cart_irq_line() { return cart.is_disk ? fds_irq_pending() : cart.regs.irq_out != 0; }

double cart_audio_sample() {
    if (cart.is_disk) return fds_audio_level();
    switch (cart.mapper) {
    case 5: return mmc5_audio_sample();
    case 24: case 26: return vrc6_audio_sample();
    case 85: return vrc7_audio_sample();
    }
    return asic_audio_sample();
}

// Leaves out mappers 5 and 69 although both have cart.expansion_audio set, so the two tests are
// not interchangeable.
bool cart_famicom_audio() {
    switch (cart.mapper) {
    case 19: case 20: case 24: case 26: case 85: return true;
    }
    return false;
}

// [SECTION] State dump and hash

static bool has_vrc_fields(uint32_t m) {
    // Lists the boards whose dump and hash include the vrc_chr and 16-bit IRQ fields. It goes
    // beyond the VRC family, because other boards keep registers in the same fields.
    switch (m) {
    case 16: case 21: case 22: case 23: case 24: case 25: case 26: case 40: case 65: case 67: case 73:
    case 85: case 153: case 157: case 159:
        return true;
    }
    return false;
}

void cart_state_dump(FILE* f) {
    const BoardRegs& r = cart.regs;
    if (cart.is_disk) fds_state_dump(f);
    asic_state_dump(f);
    if (cart.mapper == 85) {
        const Vrc7Glue& g = r.vrc7;
        fprintf(f, "cart.vrc7.address %02X\ncart.vrc7.phase %llu\ncart.vrc7.output %d\n", g.address,
                (unsigned long long)g.phase, g.output);
        for (unsigned i = 0; i < 64; i++) fprintf(f, "cart.vrc7.reg%02X %02X\n", i, g.reg[i]);
    }
    if (cart.mapper == 24 || cart.mapper == 26) {
        const Vrc6Audio& a = r.vrc6;
        fprintf(f, "cart.vrc6.control %u\ncart.vrc6.accumulator %u\n", a.freq_ctrl, a.saw_acc);
        // The third channel is the sawtooth, whose step is kept apart in saw_step; hence the
        // choice on c < 2 here and in the hash.
        for (unsigned c = 0; c < 3; c++)
            fprintf(f, "cart.vrc6.ch%u %02X %02X %02X timer=%u step=%u\n", c, a.r[c * 3], a.r[c * 3 + 1],
                    a.r[c * 3 + 2], a.timer[c], c < 2 ? a.step[c] : a.saw_step);
    }
    if (has_vrc_fields(cart.mapper)) {
        for (unsigned i = 0; i < 8; i++) fprintf(f, "cart.vrc_chr[%u] %03X\n", i, r.vrc_chr[i]);
        fprintf(f, "cart.irq_latch16 %04X\ncart.irq_counter16 %04X\ncart.irq_prescaler %d\ncart.irq_mode %u\n",
                r.irq_latch16, r.irq_counter16, r.irq_prescaler, r.irq_mode);
    }
    if (cart.mapper == 9 || cart.mapper == 10)
        fprintf(f, "cart.pattern_pending %u\ncart.pattern_addr %04X\n", r.pattern_pending, r.pattern_addr);
    for (int i = 0; i < 8; i++) fprintf(f, "cart.prg_off[%d] %06X\n", i, cart.slots[i]);
    for (int i = 0; i < 8; i++) fprintf(f, "cart.chr_off[%d] %06X\n", i, cart.slots[8 + i]);
    fprintf(f, "cart.mirroring %02X\ncart.wram_readable %02X\ncart.wram_writable %02X\n", cart.mirroring,
            cart.wram_readable, cart.wram_writable);
    fprintf(f, "cart.shift %02X\ncart.shift_count %02X\ncart.ctrl %02X\ncart.chr0 %02X\ncart.chr1 %02X\ncart.prg %02X\n",
            r.shift, r.shift_count, r.ctrl, r.chr0, r.chr1, r.prg);
    fprintf(f, "cart.bank_select %02X\n", r.bank_select);
    for (int i = 0; i < 8; i++) fprintf(f, "cart.reg[%d] %02X\n", i, r.reg[i]);
    fprintf(f,
            "cart.mirror_reg %02X\ncart.ram_protect %02X\ncart.irq_latch %02X\ncart.irq_counter %02X\n"
            "cart.irq_reload %02X\ncart.irq_enable %02X\ncart.irq_out %02X\ncart.a12 %02X\ncart.latch %02X\n",
            r.mirror_reg, r.ram_protect, r.irq_latch, r.irq_counter, r.irq_reload, r.irq_enable, r.irq_out, r.a12,
            r.latch);
}

// Multiplying before adding makes the order count: from zero, 1 then 2 gives 133, while 2 then 1
// gives 263. Overflow simply wraps.
static void fold(uint64_t* x, uint64_t v) { *x = *x * 131 + v; }

// Whole structs are folded through this too, padding included, so those records must be zeroed
// before use; cart_reset does so for cart.regs.
static void fold_bytes(uint64_t* x, const void* p, size_t n) {
    const uint8_t* b = (const uint8_t*)p;
    for (size_t i = 0; i < n; i++) fold(x, b[i]);
}

// Folds the board state into X and mixes that into the running hash h. Field order and the mapper
// conditions are part of the result, so moving or adding a fold changes the hash of an unchanged
// state.
uint64_t cart_state_hash(uint64_t h) {
    const BoardRegs& r = cart.regs;
    uint32_t m = cart.mapper;
    uint64_t X = 0;
    for (uint32_t s : cart.slots) fold(&X, s);
    const uint8_t head[] = {cart.mirroring, cart.wram_readable, cart.wram_writable, r.shift, r.shift_count,
                            r.ctrl, r.chr0, r.chr1, r.prg, r.bank_select};
    fold_bytes(&X, head, sizeof head);
    fold_bytes(&X, r.reg, 8);
    const uint8_t tail[] = {r.mirror_reg, r.ram_protect, r.irq_latch, r.irq_counter, r.irq_reload,
                            r.irq_enable, r.irq_out, r.a12, r.latch};
    fold_bytes(&X, tail, sizeof tail);
    if (m == 9 || m == 10 || m == 96) {
        fold(&X, r.pattern_pending);
        fold(&X, r.pattern_addr);
    }
    if (has_vrc_fields(m) || m == 80 || m == 82 || m == 207 || m == 552) {
        for (uint16_t v : r.vrc_chr) fold(&X, v);
        fold(&X, r.irq_latch16);
        fold(&X, r.irq_counter16);
        // Widened with its sign first, so -1 folds as all ones in 64 bits.
        fold(&X, (uint64_t)(int64_t)r.irq_prescaler);
        fold(&X, r.irq_mode);
        fold(&X, r.write_mark);
    }
    // The disk code takes the running value and returns its replacement, so the folds made so far
    // count only through what it is passed.
    if (m == 20) X = fds_state_hash(X);
    if (m == 24 || m == 26) {
        const Vrc6Audio& a = r.vrc6;
        for (unsigned c = 0; c < 3; c++) {
            fold_bytes(&X, &a.r[c * 3], 3);
            fold(&X, a.timer[c]);
            fold(&X, c < 2 ? a.step[c] : a.saw_step);
        }
        fold(&X, a.freq_ctrl);
        fold(&X, a.saw_acc);
    }
    if (m == 5) fold_bytes(&X, &r.mmc5, sizeof r.mmc5);
    if (m == 85) {
        fold(&X, r.vrc7.address);
        fold(&X, r.vrc7.phase);
        fold(&X, (uint16_t)r.vrc7.output);
        fold_bytes(&X, r.vrc7.reg, sizeof r.vrc7.reg);
        X = vrc7_core_fingerprint(X);
    }
    if (m == 64 || m == 158) fold_bytes(&X, &r.rambo, sizeof r.rambo);
    asic_state_hash(&X);
    if (m == 16 || m == 153 || m == 157 || m == 159) {
        fold_bytes(&X, &cart.eeprom[0], sizeof cart.eeprom[0]);
        fold_bytes(&X, &cart.eeprom[1], sizeof cart.eeprom[1]);
        if (m == 157) fold_bytes(&X, &cart.datach, sizeof cart.datach);
    }
    return h ^ (X + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

// [SECTION] Queries and save data

bool cart_pc_in_rom(uint16_t addr) {
    // False for PRG RAM and open slots, where the bytes can change or do not exist.
    return addr >= 0x8000 && !(cart.slots[(addr >> 12) & 7] & (CART_SLOT_WRAM | CART_SLOT_OPEN));
}

bool cart_native_bank_ok() {
    // Both boards below bank past 256 KB only; the translated frame asks at every slice entry.
    if (cart.prg_size <= 256u * 1024) return true;
    const BoardRegs& r = cart.regs;
    // On large MMC1 boards bit 4 of a CHR register selects the 256 KB PRG half. In 4 KB CHR mode
    // (ctrl bit 4) two registers take turns, so chr0 $10 with chr1 $00 leaves the half undecided
    // and the answer is false. In 8 KB mode chr0 alone counts.
    if (is_mmc1() && cart.prg_size > 256u * 1024 && (r.ctrl & 0x10) && ((r.chr0 ^ r.chr1) & 0x10)) return false;
    if (cart.mapper == 153 && cart.prg_size > 256u * 1024) {
        // Bit 0 of the first four registers must agree for there to be one outer bank: 1, 1, 0, 1
        // fails.
        uint8_t b = r.reg[0] & 1;
        for (int i = 1; i < 4; i++)
            if ((r.reg[i] & 1) != b) return false;
    }
    return true;
}

bool cart_mmc1_snrom() {
    return cart.mapper == 1 && cart.header.submapper == 0 && cart.has_wram && cart.wram_size == 8192 &&
           cart.chr_is_ram && cart.chr_size <= 8192 && cart.prg_size <= 256u * 1024;
}

bool cart_mmc1_snrom_wram_on() {
    const BoardRegs& r = cart.regs;
    // Besides the enable in prg bit 4, this board uses CHR bit 4 to switch work RAM off. chr1 is
    // tested only in 4 KB CHR mode, since it is not used otherwise.
    if (!cart_mmc1_snrom() || !cart.wram_readable || cart.wram_base != 0 || (r.prg & 0x10)) return false;
    if (r.chr0 & 0x10) return false;
    if ((r.ctrl & 0x10) && (r.chr1 & 0x10)) return false;
    return true;
}

bool mach_barcode_scan(const char* digits, uint32_t cycles_per_bit) {
    if (cart.mapper != 157) return false;
    return cart_datach_barcode_load(digits, cycles_per_bit, hw.cycles);
}

// Battery-backed save regions.
void cart_save_region(int region, CartSaveSegment out[3]) {
    // Unused entries stay null with length 0, which the size, read and write functions below rely
    // on.
    for (int i = 0; i < 3; i++) out[i] = {nullptr, 0};
    const CartHeader& h = cart.header;
    uint32_t m = cart.mapper;
    if (m == 157) {
        // Datach has two chips and two regions, numbered crosswise: region 0 is eeprom[1] and
        // region 1 is eeprom[0]. Other boards use region 0 only.
        if (region == 0) out[0] = {cart.eeprom[1].data, (size_t)(cart.eeprom[1].size > 256 ? 256 : cart.eeprom[1].size)};
        else if (region == 1) out[0] = {cart.eeprom[0].data, 256};
        return;
    }
    if (region != 0) return;
    if (m == 16 || m == 159) {
        out[0] = {cart.eeprom[0].data, (size_t)(cart.eeprom[0].size > 256 ? 256 : cart.eeprom[0].size)};
        return;
    }
    // Battery RAM follows the volatile part: prg_ram 8192 with prg_nvram 8192 gives 8192 bytes
    // from offset 8192. The length is cut where the array ends, and there is no segment if the
    // volatile part already fills it.
    if (h.prg_nvram && h.prg_ram < sizeof cart.wram) {
        size_t n = h.prg_nvram;
        if (n > sizeof cart.wram - h.prg_ram) n = sizeof cart.wram - h.prg_ram;
        out[0] = {cart.wram + h.prg_ram, n};
    }
    if (h.chr_nvram && cart.chr_mem && h.chr_size == 0) {
        // Battery CHR RAM follows the volatile CHR RAM in the CHR buffer.
        size_t n = h.chr_nvram;
        if (h.chr_ram < cart.chr_size) {
            if (n > cart.chr_size - h.chr_ram) n = cart.chr_size - h.chr_ram;
            out[1] = {cart.chr_mem + h.chr_ram, n};
        }
    }
    // Internal RAM of the board chip always goes in the third segment, after PRG and CHR RAM. The
    // order of segments is the layout of the save data, so changing it would misplace existing
    // saves.
    if (m == 5 && (h.battery || h.prg_nvram)) out[2] = {cart.extra_ram, 1024};
    if (m == 19 && (h.battery || h.submapper == 1)) out[2] = {cart.extra_ram, 128};
}

size_t mach_save_data_size(int region) {
    CartSaveSegment seg[3];
    cart_save_region(region, seg);
    return seg[0].length + seg[1].length + seg[2].length;
}

bool mach_save_data_read(int region, uint8_t* dst, size_t size) {
    CartSaveSegment seg[3];
    cart_save_region(region, seg);
    // The size must match exactly; a short or long buffer is refused before anything is copied. A
    // null pointer is accepted only with size 0, which succeeds without copying.
    if (size != seg[0].length + seg[1].length + seg[2].length || (!dst && size)) return false;
    if (!size) return true;
    for (const CartSaveSegment& s : seg) {
        if (s.length) memcpy(dst, s.ptr, s.length);
        dst += s.length;
    }
    return true;
}

bool mach_save_data_write(int region, const uint8_t* src, size_t size) {
    CartSaveSegment seg[3];
    cart_save_region(region, seg);
    if (size != seg[0].length + seg[1].length + seg[2].length || (!src && size)) return false;
    if (!size) return true;
    for (const CartSaveSegment& s : seg) {
        // Copies straight into live cartridge memory without ram_write_hook, so watches do not
        // report the change. Empty segments are skipped because their pointer is null.
        if (s.length) memcpy(s.ptr, src, s.length);
        src += s.length;
    }
    return true;
}
