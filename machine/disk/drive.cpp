// Disk drive: image load into side streams, the per-cycle head model, the
// registers $4020-$4033, the timer and disk IRQs, writes with change
// tracking, insert and eject.
#include "machine/engine_calls.h"
#include "machine/boards/boards.h"
#include "machine/cart.h"
#include "machine/disk/fds.h"
#include "machine/bus.h"
#include <cstdlib>
#include <cstring>

// A tick counts the timer, then the sound, then the head; when the head's delay runs out, one byte
// moves between the side's buffer and the registers, and the CPU meets it through the register
// reads and writes. Register state lives in cart.regs.fds.drive, while the sides, the options and
// the open write run live in fds_drive and outlast a reset. When the drive and sound are at rest,
// a flag lets ticks skip all but the timers, so code that changes their state must clear that
// flag. An image has to be loaded before a side can be inserted.
FdsDrive fds_drive = {{0, 0, 0, 0, 0, 0, 0, 0}, nullptr, 0, -1, 0, 0, 0, 0, {}};
void (*fds_change_hook)(char kind, int side);

// [SECTION] Drive profiles

namespace {
// The delays count idle ticks: a byte_delay of 149 is counted down over 149 ticks and the next one
// transfers, so bytes are 150 ticks apart. open_mask names the $4030 bits taken from the open bus;
// bit 3 is in the first mask but not in the others, whose mirror_bit drives it instead.
struct FdsProfile {
    uint32_t byte_delay;
    uint32_t head_return;
    uint8_t end_irq;
    uint8_t open_mask;
    uint8_t mirror_bit;
    uint8_t end_bit;
    uint8_t standard_crc;
    uint8_t not_reset_bit;
};
const FdsProfile profiles[3] = {
    {149, 50000, 0, 0x2C, 0, 0, 0, 0},  // "mesen"
    {149, 50000, 1, 0x24, 1, 0, 1, 0},  // "mesen2"
    {149, 50000, 1, 0x24, 1, 1, 1, 1},  // "hardware"
};

// The profile option is stored unchecked at load, so the range check here is what keeps the table
// lookup in bounds.
inline int profile_index() {
    int p = fds_drive.options.profile;
    return p < 0 || p > 2 ? 0 : p;
}
inline const FdsProfile& prof() { return profiles[profile_index()]; }
inline FdsDriveRegs& D() { return cart.regs.fds.drive; }

// The last tick began with the drive and sound idle (drive_idle) and nothing
// has touched them since: a tick only counts the timer and envelope timers.
uint8_t quiet;
}  // namespace

// Must be 0 or 1, because the tick combines it bitwise with a bool. At 0 each single tick takes
// the full path, though fds_catch_up still shortens idle stretches.
uint8_t fds_quiet_enabled = 1;

// [SECTION] Disk transfer

namespace {

// Entries whose buffers were not allocated yet must hold null, as calloc leaves them, so a
// half-built array can be released here too.
void free_sides(FdsSide* sides, uint32_t count) {
    if (!sides) return;
    for (uint32_t i = 0; i < count; i++) {
        free(sides[i].current);
        free(sides[i].loaded);
    }
    free(sides);
}

void clear_run() {
    memset(&fds_drive.run, 0, sizeof fds_drive.run);
    quiet = 0;
}

// The event marks the rising edge; a byte that arrives while the IRQ is still pending adds none.
void raise_disk_irq() {
    if (!D().disk_irq) cyc_event(EV_FDS_IRQ, 0, 2);
    D().disk_irq = 1;
}

// Clears the pending IRQs named by mask (1 timer, 2 disk).
void acknowledge(uint16_t address, int mask) {
    FdsDriveRegs& d = D();
    // Taken before the flags are cleared, so that the event reports what was really pending and an
    // acknowledge with nothing to clear stays silent.
    int cleared = ((mask & 1) && d.timer_irq ? 1 : 0) | ((mask & 2) && d.disk_irq ? 2 : 0);
    if (mask & 1) d.timer_irq = 0;
    if (mask & 2) d.disk_irq = 0;
    if (cleared) cyc_event(EV_FDS_ACK, address, (uint32_t)cleared);
}

// Both forms shift right with polynomial 0x8408. The standard one folds the byte in first; the
// other shifts its bits in at the top, so the last 16 bits still need two zero bytes to push them
// through. From a CRC of 0, byte 0x01 gives 0x1189 in the first form, and 0x0100 in the second,
// which two zero bytes turn into 0x1189.
void crc_feed(uint8_t byte) {
    uint16_t crc = D().crc;
    if (prof().standard_crc) {
        crc ^= byte;
        for (int i = 0; i < 8; i++) crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0x8408) : (uint16_t)(crc >> 1);
    } else {
        for (int i = 0; i < 8; i++) {
            bool carry = crc & 1;
            crc >>= 1;
            if (carry) crc ^= 0x8408;
            if ((byte >> i) & 1) crc ^= 0x8000;
        }
    }
    D().crc = crc;
}

void write_run_flush() {
    FdsWriteRun& r = fds_drive.run;
    if (!r.active) return;
    // The event has 16 bits for the changed count, hence the cap, and packs the side above a
    // 24-bit start position. Clearing the run afterwards keeps it from being reported twice.
    cyc_event_value(EV_FDS_WRUN, (uint16_t)(r.changed > 0xFFFF ? 0xFFFF : r.changed),
                    ((uint32_t)r.side << 24) | (r.start & 0xFFFFFF), r.bytes);
    clear_run();
}

// Stores a byte on the side in the drive; true when it changed the disk.
bool disk_write(uint32_t position, uint8_t byte) {
    FdsDrive& dr = fds_drive;
    if (dr.options.write_protect || dr.current_side < 0) return false;
    FdsSide& s = dr.sides[dr.current_side];
    if (position >= s.current_length) return false;
    FdsWriteRun& r = dr.run;
    // The first accepted byte opens the run even if it equals what is on the disk; bytes counts
    // all stored bytes, changed those that differ.
    if (!r.active) {
        r.active = 1;
        r.side = dr.current_side;
        r.start = position;
        r.bytes = r.changed = 0;
    }
    r.bytes++;
    bool changed = s.current[position] != byte;
    if (changed) {
        s.current[position] = byte;
        dr.bytes_written++;
        dr.write_generation++;
        // Side, position and value are packed into one word, which is then XORed in and multiplied
        // by the 64-bit FNV prime. The hash therefore depends on the order of changes, and
        // rewriting identical bytes leaves it alone.
        uint64_t v = ((uint64_t)(uint32_t)dr.current_side << 32) | ((uint64_t)position << 8) | byte;
        dr.write_hash = (v ^ dr.write_hash) * 0x100000001B3ull;
        r.changed++;
    }
    const FdsDriveRegs& d = D();
    // Follows block framing for the event. State 0 skips gap zeros until a nonzero byte written
    // with CRC control off, state 1 takes the next byte as the type, and state 2 waits for two CRC
    // bytes. A mark at 1000 with CRC bytes at 1058 and 1059 reports start 1000 and length 60.
    // Dropping rw_start abandons the block.
    if (!d.rw_start) {
        r.block_state = 0;
    } else if (r.block_state == 0) {
        if (byte && !d.crc_control) {
            r.block_state = 1;
            r.block_start = position;
        }
    } else if (r.block_state == 1) {
        r.block_type = byte;
        r.block_crc_seen = 0;
        r.block_state = 2;
    } else if (d.crc_control && ++r.block_crc_seen == 2) {
        cyc_event_value(EV_FDS_WBLOCK, (uint16_t)(((uint32_t)r.side << 8) | (r.block_type & 0xFF)), r.block_start,
                        position - r.block_start + 1);
        r.block_state = 0;
    }
    return changed;
}

// Needs a side in the drive, which drive_tick_rest checks before calling. Register bits are
// sampled here once per byte, so a $4025 write takes effect at the next byte.
void transfer_byte() {
    FdsDriveRegs& d = D();
    FdsDrive& dr = fds_drive;
    const FdsProfile& p = prof();
    const FdsSide& side = dr.sides[dr.current_side];
    // Event bits: 1 write mode, 2 gap ended, 4 transfer flag set, 8 disk IRQ requested, 16 CRC
    // control on, 32 disk changed.
    uint32_t flags = 0;
    if (!d.scanning) {
        cyc_event(EV_FDS_READY, 0, d.position);
        fds_hle_note_ready();
        d.scanning = 1;
    }
    if (!d.transfer_reset) fds_hle_note_activity();
    uint8_t byte;
    const uint32_t pos = d.position;
    if (d.read_mode) {
        write_run_flush();
        // The length check matters when a shorter side was swapped in between two ticks, before
        // the position was rewound.
        byte = pos < side.current_length ? side.current[pos] : 0;
        // Tests the previous byte's control bit, so the byte that arrives just after the CPU sets
        // CRC control is still fed. That is the second stored CRC byte, and the check below then
        // expects a remainder of 0.
        if (!d.prev_crc_control) crc_feed(byte);
        // With rw_start off, the CRC is held at 0. Gap zeros fed later leave it at 0 as well, so
        // the length of the gap does not affect the result.
        if (!d.rw_start) {
            d.gap_ended = 0;
            d.crc = 0;
            if (p.standard_crc) d.bad_crc = 0;
        } else if (!d.gap_ended) {
            // The first nonzero byte ends the gap and is offered to the CPU without an IRQ; IRQs
            // begin with the byte after it.
            if (byte) {
                d.gap_ended = 1;
                d.transfer = 1;
                d.read_data = byte;
                flags |= 2 | 4;
            }
        } else {
            d.transfer = 1;
            d.read_data = byte;
            flags |= 4;
            if (d.disk_irq_enabled) {
                raise_disk_irq();
                flags |= 8;
            }
        }
        if (d.crc_control && !d.prev_crc_control) {
            d.bad_crc = d.crc != 0;
            cyc_event(EV_FDS_CRC, d.bad_crc, d.crc);
        }
    } else {
        flags |= 1;
        byte = 0;
        if (!d.crc_control) {
            byte = d.write_data;
            d.transfer = 1;
            flags |= 4;
            if (d.disk_irq_enabled) {
                raise_disk_irq();
                flags |= 8;
            }
        }
        // Gap bytes go out as zero whatever the latch holds, yet the transfer flag and IRQ above
        // still pace the CPU.
        if (!d.rw_start) {
            byte = 0;
            if (p.standard_crc) d.crc = 0;
        }
        if (!d.crc_control) {
            crc_feed(byte);
        } else {
            // On the first CRC byte, the non-standard form needs its two zero bytes before the
            // value is complete.
            if (!p.standard_crc && !d.prev_crc_control) {
                crc_feed(0);
                crc_feed(0);
            }
            // The CRC goes out low byte first: 0x1189 is written as 0x89, then 0x11, and the
            // register is left at 0.
            byte = (uint8_t)d.crc;
            d.crc >>= 8;
        }
        // In this mode bytes land two positions behind the head, so those at positions 0 and 1 are
        // dropped. The byte event still carries the head's own position.
        if (dr.options.write_position == 1) {
            if (pos >= 2 && disk_write(pos - 2, byte)) flags |= 32;
        } else if (disk_write(pos, byte)) {
            flags |= 32;
        }
        d.gap_ended = 0;
        if (p.standard_crc) d.bad_crc = 0;
    }
    if (d.crc_control) flags |= 16;
    cyc_event(EV_FDS_BYTE, (uint16_t)flags, ((uint32_t)byte << 24) | (pos & 0xFFFFFF));
    d.prev_crc_control = d.crc_control;
    d.position = pos + 1;
    if (d.position < side.current_length) {
        d.delay = p.byte_delay;
        return;
    }
    // End of the side: the motor stops itself. The next tick sees it off and sets end_of_head, so
    // a later start rewinds first.
    write_run_flush();
    d.motor_on = 0;
    d.at_end = 1;
    cyc_event(EV_FDS_END, 0, side.current_length);
    cyc_event(EV_FDS_MOTOR, 1, 0);
    if (p.end_irq && d.disk_irq_enabled) raise_disk_irq();
}

void change_side(int side, int reason) {
    fds_drive.current_side = side;
    quiet = 0;
    cyc_event(EV_FDS_SIDE, (uint16_t)reason, side < 0 ? 255u : (uint32_t)side);
}
}  // namespace

void fds_options_init(FdsOptions* o) { memset(o, 0, sizeof *o); }

// [SECTION] Loading and the drive clock

bool fds_image_load(const uint8_t* image, size_t size, const FdsOptions* options) {
    FdsOptions o;
    if (options) o = *options;
    else fds_options_init(&o);
    FdsImageInfo info;
    if (!fds_disk_probe(image, size, o.raw != 0, &info)) return false;
    const bool bounded = o.profile != 0, mesen_crc = o.crc_mode == 1;
    FdsSide* sides = (FdsSide*)calloc(info.side_count, sizeof(FdsSide));
    if (!sides) return false;
    for (uint32_t i = 0; i < info.side_count; i++) {
        // The call without a buffer returns the size, and the second call below fills it. current
        // takes the writes, while loaded keeps the side as built.
        uint32_t n = fds_side_build(&info, i, bounded, mesen_crc, nullptr, 0);
        FdsSide& s = sides[i];
        s.current = (uint8_t*)malloc(n);
        s.loaded = (uint8_t*)malloc(n);
        if (!s.current || !s.loaded) {
            free_sides(sides, info.side_count);
            return false;
        }
        fds_side_build(&info, i, bounded, mesen_crc, s.loaded, n);
        memcpy(s.current, s.loaded, n);
        s.current_length = s.loaded_length = n;
        s.loaded_crc = rom_crc32(0, s.loaded, n);
    }
    free_sides(fds_drive.sides, fds_drive.side_count);
    FdsDrive& dr = fds_drive;
    dr.options = o;
    dr.sides = sides;
    dr.side_count = info.side_count;
    dr.raw_kind = info.kind == FDS_KIND_QD;
    dr.write_hash = 0;
    dr.bytes_written = 0;
    dr.write_generation = 0;
    clear_run();
    // A boot side outside the image starts with an empty drive.
    dr.current_side = o.boot_side >= 0 && (uint32_t)o.boot_side < info.side_count ? o.boot_side : -1;
    return true;
}

// The IRQ fires on the tick that finds the counter at 0, so a reload of 3 gives a period of 4
// ticks. Without repeat, the timer switches itself off after firing.
static inline void timer_tick() {
    FdsDriveRegs& d = D();
    if (d.irq_enabled) {
        if (d.irq_counter == 0) {
            if (!d.timer_irq) cyc_event(EV_FDS_IRQ, 0, 1);
            d.irq_counter = d.irq_reload;
            d.timer_irq = 1;
            if (!d.irq_repeat) d.irq_enabled = 0;
        } else {
            d.irq_counter--;
        }
    }
}

// The part of a tick after the timer.
static inline void drive_tick_rest() {
    FdsDriveRegs& d = D();
    fds_audio_tick();
    // Stopping or ejecting loses the head position: end_of_head makes the next start rewind before
    // it reads.
    if (fds_drive.current_side < 0 || !d.motor_on) {
        if (fds_drive.run.active) write_run_flush();
        d.end_of_head = 1;
        d.scanning = 0;
        return;
    }
    // Transfer reset holds the head only until scanning has begun; after that, bytes keep passing
    // under it.
    if (d.transfer_reset && !d.scanning) return;
    if (d.end_of_head) {
        write_run_flush();
        d.end_of_head = d.gap_ended = d.at_end = 0;
        d.position = 0;
        d.delay = prof().head_return;
        cyc_event(EV_FDS_REWIND, 0, d.delay);
        fds_hle_note_rewind();
        return;
    }
    if (d.delay) {
        d.delay--;
        return;
    }
    transfer_byte();
}

// No side turning (or none inserted) and the sound at rest: after one tick
// the drive and sound stay as they are; only the timers count.
static bool drive_idle() {
    // An open write run counts as busy, since a full tick still has to flush it.
    const FdsDriveRegs& d = D();
    return (fds_drive.current_side < 0 || !d.motor_on) && !fds_drive.run.active && fds_audio_idle();
}

void fds_drive_tick() {
    timer_tick();
    if (quiet) {
        fds_audio_quiet_tick();
        return;
    }
    // Sampled before the rest of the tick, so the quiet flag is set only after one full tick has
    // run from an idle state and settled end_of_head and scanning.
    const bool idle = drive_idle();
    drive_tick_rest();
    quiet = idle & fds_quiet_enabled;
}

void fds_quiet_end() { quiet = 0; }

// Returns how many ticks, up to max, can pass without the IRQ line changing. A counter of 5 gives
// 5, as the sixth tick fires. A busy drive gives 0 because a transfer may raise the disk IRQ.
uint32_t fds_irq_quiet(uint32_t max) {
    const FdsDriveRegs& d = D();
    if (!quiet && !drive_idle()) return 0;
    if (d.timer_irq || d.disk_irq || !d.irq_enabled) return max;  // only an access changes the line
    return d.irq_counter < max ? d.irq_counter : max;
}

// Ticks of cycles first..last (cycle c's tick sees hw.cycles == c - 1).
// Idle, the timers run alone and one tick stands for the others.
void fds_catch_up(uint64_t first, uint64_t last) {
    const uint64_t now = hw.cycles;
    if (quiet || drive_idle()) {
        FdsDriveRegs& d = D();
        // A counter of 10 over cycles 1 to 10 ends at 0 without firing, so the whole span can be
        // subtracted at once. A smaller counter is stepped, and the loop ends early once a
        // one-shot timer has fired.
        if (d.irq_enabled && d.irq_counter > last - first) {
            d.irq_counter = (uint16_t)(d.irq_counter - (last - first + 1));  // no reload on the way
        } else {
            for (uint64_t c = first; c <= last && d.irq_enabled; c++) {
                hw.cycles = c - 1;
                timer_tick();
            }
        }
        // Skips all but the last cycle's sound, which the tick below supplies; in the full path,
        // that tick also settles the drive flags.
        fds_audio_skip((uint32_t)(last - first));
        if (quiet) {
            fds_audio_quiet_tick();
        } else {
            hw.cycles = last - 1;
            drive_tick_rest();
            quiet = fds_quiet_enabled;
        }
    } else {
        for (uint64_t c = first; c <= last; c++) {
            hw.cycles = c - 1;
            fds_drive_tick();
        }
    }
    hw.cycles = now;
}

bool fds_irq_pending() { return D().timer_irq || D().disk_irq; }

// [SECTION] Registers and CPU access

void fds_reg_write(uint16_t address, uint8_t v) {
    FdsDriveRegs& d = D();
    quiet = 0;
    cyc_event(EV_FDS_WRITE, address, v);
    // With the disk registers off, these three writes are logged but have no effect.
    if (address >= 0x4024 && address <= 0x4026 && !d.disk_regs) return;
    switch (address) {
    case 0x4020: d.irq_reload = (uint16_t)((d.irq_reload & 0xFF00) | v); break;
    case 0x4021: d.irq_reload = (uint16_t)((d.irq_reload & 0x00FF) | v << 8); break;
    case 0x4022:
        d.irq_repeat = v & 1;
        // The counter takes the reload value here or when the timer fires, so writing $4020 or
        // $4021 does not disturb a running count. Starting the timer needs the disk registers on.
        if ((v & 2) && d.disk_regs) {
            d.irq_counter = d.irq_reload;
            d.irq_enabled = 1;
        } else {
            d.irq_enabled = 0;
            acknowledge(address, 1);
        }
        break;
    case 0x4023:
        d.disk_regs = v & 1;
        d.sound_regs = (v >> 1) & 1;
        // Turning the disk registers off also stops the timer and drops both pending IRQs.
        if (!(v & 1)) {
            d.irq_enabled = 0;
            acknowledge(address, 3);
        }
        break;
    case 0x4024:
        d.write_data = v;
        acknowledge(address, 2);
        d.transfer = 0;
        fds_hle_note_activity();
        break;
    case 0x4025: {
        uint8_t motor = v & 1;
        // Compared with the last written control byte, not motor_on, which the end of the side
        // clears by itself. As an example of the bits below, 0xC5 means motor on, read mode,
        // rw_start and disk IRQ on, with vertical mirroring.
        bool motor_changed = motor != (d.ctrl & 1);
        d.ctrl = v;
        d.motor_on = motor;
        d.transfer_reset = (v >> 1) & 1;
        d.read_mode = (v >> 2) & 1;
        d.crc_control = (v >> 4) & 1;
        d.rw_start = (v >> 6) & 1;
        d.disk_irq_enabled = (v >> 7) & 1;
        cart.mirroring = (v & 8) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
        acknowledge(address, 2);
        if (motor_changed) cyc_event(EV_FDS_MOTOR, 0, motor);
        break;
    }
    case 0x4026: d.ext_out = v; break;
    default:
        if (address >= 0x4040 && address <= 0x408A && d.sound_regs) fds_audio_write(address, v);
    }
}

// On entry *byte holds the open bus value, which supplies the undriven bits. False means that no
// register answered.
bool fds_reg_read(uint16_t address, uint8_t* byte) {
    FdsDriveRegs& d = D();
    quiet = 0;
    uint8_t open = *byte, v;
    if (address >= 0x4040) {
        if (!d.sound_regs || !fds_audio_read(address, byte)) return false;
        cyc_event(EV_FDS_READ, address, *byte);
        return true;
    }
    if (!d.disk_regs) return false;
    const FdsProfile& p = prof();
    const bool empty = fds_drive.current_side < 0;
    switch (address) {
    case 0x4030: {
        bool show_crc = fds_drive.options.crc_check || profile_index() == 2 ||
                        (profile_index() == 1 && fds_drive.raw_kind);
        // The byte is composed before the read clears its causes. A pending timer IRQ plus a
        // waiting transfer gives 3 in the low bits. The disk IRQ has no bit of its own here, but
        // this read acknowledges it too.
        v = (uint8_t)(d.timer_irq | d.transfer << 1 | (p.mirror_bit && cart.mirroring == MIRROR_HORIZONTAL ? 8 : 0) |
                      (show_crc && d.bad_crc ? 0x10 : 0) | (p.end_bit && d.at_end ? 0x40 : 0) | (open & p.open_mask));
        d.transfer = 0;
        acknowledge(address, 3);
        break;
    }
    case 0x4031:
        v = d.read_data;
        d.transfer = 0;
        // Fetching the data acknowledges the disk IRQ alone; a pending timer IRQ stays.
        acknowledge(address, 2);
        fds_hle_note_activity();
        break;
    case 0x4032:
        // Set bits mean no disk, not ready and protected, so an empty drive reads 7 in the low
        // three bits.
        v = (uint8_t)(empty | (empty || !d.scanning) << 1 | (empty || fds_drive.options.write_protect) << 2 |
                      (open & 0xF8));
        fds_hle_note_status_read();
        break;
    case 0x4033: v = p.not_reset_bit ? (uint8_t)(!d.transfer_reset << 7 | (d.ext_out & 0x7F)) : d.ext_out; break;
    default: return false;
    }
    *byte = v;
    cyc_event(EV_FDS_READ, address, v);
    return true;
}

bool fds_cpu_read(uint16_t address, uint8_t* byte) {
    if ((address >= 0x4030 && address <= 0x4033) || (address >= 0x4040 && address <= 0x4092))
        return fds_reg_read(address, byte);
    if (address >= 0x6000 && address < 0x8000) {
        *byte = cart.wram[address - 0x6000];
        return true;
    }
    return false;
}

void fds_cpu_write(uint16_t address, uint8_t value) {
    if (address >= 0x4020 && address <= 0x4092) {
        fds_reg_write(address, value);
    } else if (address >= 0x6000 && address < 0xE000) {
        // The RAM offset starts at $6000, but the watch index at $5800, so $6000 has watch index
        // 0x800. The hook runs before the store and only for a watched byte whose value changes.
        uint32_t offset = address - 0x6000u, watch = address - 0x5800u;
        if (watch < VIEW_WATCH_SIZE && view_watch[watch] && cart.wram[offset] != value && ram_write_hook)
            ram_write_hook((uint16_t)watch, value);
        cart.wram[offset] = value;
    }
}

// [SECTION] Ejecting, inserting and side data

void fds_eject_quiet(int reason) {
    write_run_flush();
    change_side(-1, reason);
}

bool fds_insert_quiet(int side, int reason) {
    if (fds_drive.current_side >= 0 || side < 0 || (uint32_t)side >= fds_drive.side_count) return false;
    change_side(side, reason);
    return true;
}

bool fds_eject() {
    if (fds_drive.current_side < 0) return false;
    // The note goes out before the side changes, the hook after it, so the hook sees the drive
    // already empty.
    fds_hle_user_changed();
    fds_eject_quiet(0);
    if (fds_change_hook) fds_change_hook('E', 0);
    return true;
}

bool fds_insert(int side) {
    if (fds_drive.current_side >= 0 || side < 0 || (uint32_t)side >= fds_drive.side_count) return false;
    fds_hle_user_changed();
    change_side(side, 0);
    if (fds_change_hook) fds_change_hook('I', side);
    return true;
}

bool fds_is_loaded() { return cart.is_disk != 0; }
int fds_current_side() { return fds_drive.current_side; }
int fds_side_count() { return (int)fds_drive.side_count; }

// The pointer still belongs to the drive: loading another image or replacing the side with a
// different length frees it.
const uint8_t* fds_side_data(int side, uint32_t* length) {
    if (side < 0 || (uint32_t)side >= fds_drive.side_count) return nullptr;
    if (length) *length = fds_drive.sides[side].current_length;
    return fds_drive.sides[side].current;
}

const uint8_t* fds_side_original(int side, uint32_t* length) {
    if (side < 0 || (uint32_t)side >= fds_drive.side_count) return nullptr;
    if (length) *length = fds_drive.sides[side].loaded_length;
    return fds_drive.sides[side].loaded;
}

// The register can say the motor is on with no disk inserted, so the side is checked as well.
bool fds_motor_on() { return fds_is_loaded() && fds_drive.current_side >= 0 && D().motor_on; }
bool fds_writing() { return fds_motor_on() && fds_drive.run.active; }
uint32_t fds_bytes_written() { return fds_drive.bytes_written; }
uint64_t fds_write_generation() { return fds_drive.write_generation; }

// Refuses the inserted side while its motor is on. The new buffer is allocated before the old one
// is freed, so a failed allocation leaves the side intact.
bool fds_side_replace(int side, const uint8_t* bytes, uint32_t length) {
    FdsDrive& dr = fds_drive;
    if (side < 0 || (uint32_t)side >= dr.side_count || !bytes || !length) return false;
    if (side == dr.current_side && D().motor_on) return false;
    FdsSide& s = dr.sides[side];
    bool differs = length != s.current_length || memcmp(s.current, bytes, length) != 0;
    if (length != s.current_length) {
        uint8_t* grown = (uint8_t*)malloc(length);
        if (!grown) return false;
        free(s.current);
        s.current = grown;
        s.current_length = length;
    }
    memmove(s.current, bytes, length);
    quiet = 0;
    // The generation moves only for different contents, whereas the hash below takes in each
    // successful replacement.
    if (differs) dr.write_generation++;
    uint64_t v = ((uint64_t)(uint32_t)side << 40) | rom_crc32(0, bytes, length);
    dr.write_hash = (v ^ dr.write_hash) * 0x100000001B3ull;
    // Keeps the head inside a side that became shorter: position 900 on a new length of 500
    // becomes 499.
    if (side == dr.current_side && D().position >= length) D().position = length - 1;
    return true;
}

// [SECTION] Reset

void fds_reset() {
    memset(&cart.regs.fds, 0, sizeof cart.regs.fds);
    // The memset has just switched both register groups off, and disk and sound accesses would be
    // ignored without this.
    D().disk_regs = D().sound_regs = 1;
    clear_run();
    fds_audio_set_profile(profile_index());
    fds_audio_reset();
    cart.mirroring = MIRROR_VERTICAL;
    cyc_event(EV_FDS_SIDE, 1, fds_drive.current_side < 0 ? 255u : (uint32_t)fds_drive.current_side);
    fds_hle_reset();
}

void fds_board_reset() {
    // The offsets match fds_cpu_write, which subtracts $6000: $8000 is RAM offset 0x2000 and $D000
    // is 0x7000. The last two 4K slots hold PRG, and writes from $E000 up are ignored.
    for (int i = 0; i < 6; i++) cart.slots[i] = CART_SLOT_WRAM | (0x2000u + 0x1000u * (uint32_t)i);
    set_prg4(6, 0);
    set_prg4(7, 1);
    set_chr_linear();
    fds_reset();
}
