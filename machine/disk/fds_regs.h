// Disk-system register area of the board registers: the drive half and the
// sound-unit half. Plain bytes that travel with the cartridge block.
#pragma once
#include <cstdint>

// Lays out the disk system's state as nested plain structs of fixed size. The sound code works on
// its half in place through cart.regs.fds.sound, with one envelope type serving both volume and
// modulation. Field order and alignment padding are part of the layout, so adding or moving a
// field changes the bytes.
struct FdsDriveRegs {
    uint16_t irq_reload;
    uint16_t irq_counter;
    uint8_t irq_enabled;
    uint8_t irq_repeat;
    uint8_t disk_regs;
    uint8_t sound_regs;
    uint8_t write_data;
    uint8_t ctrl;
    // $4025 bits 0, 1, 2, 4, 6, 7
    uint8_t motor_on;
    uint8_t transfer_reset;
    uint8_t read_mode;
    uint8_t crc_control;
    uint8_t rw_start;
    uint8_t disk_irq_enabled;
    uint8_t ext_out;
    uint8_t timer_irq;
    uint8_t disk_irq;
    uint8_t transfer;
    uint8_t read_data;
    uint8_t bad_crc;
    uint8_t end_of_head;
    uint8_t gap_ended;
    uint8_t scanning;
    uint8_t prev_crc_control;
    uint8_t at_end;
    uint16_t crc;
    uint32_t delay;
    uint32_t position;
};

struct FdsEnvelope {
    // With off set, a register write puts speed straight into gain; otherwise the gain steps by
    // one toward 32 or 0, as increase selects.
    uint8_t speed, gain, off, increase;
};

struct FdsSoundRegs {
    uint8_t wave[64];
    uint8_t wave_write;
    uint8_t reg_copy[11];  // $4080-$408A
    FdsEnvelope vol;
    FdsEnvelope mod;
    uint16_t wave_pitch;
    uint16_t mod_pitch;
    int32_t vol_timer;
    int32_t mod_timer;
    uint8_t master_speed;
    uint8_t env_off;
    uint8_t halt;
    uint8_t master_vol;
    // Stays within -64 to 63: a table step past either end wraps by 128.
    int8_t mod_counter;
    uint8_t mod_off;
    uint8_t mod_pos;
    uint8_t mod_table[64];
    uint16_t mod_acc;
    uint16_t wave_acc;
    int32_t pitch_offset;
    uint8_t wave_pos;
    uint8_t wave_out;
};

struct FdsRegs {
    FdsDriveRegs drive;
    FdsSoundRegs sound;
};
// The drive half takes 40 bytes with padding, which leaves 180 for the sound half.
static_assert(sizeof(FdsDriveRegs) == 40 && sizeof(FdsRegs) == 220, "disk register area layout");
