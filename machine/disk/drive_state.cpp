// Disk drive state: the state text, the cartridge and memory hash steps,
// the "FDSM" save-state section and the drive record for snapshots.
#include "machine/engine_calls.h"
#include "machine/cart.h"
#include "machine/disk/fds.h"
#include <cstdlib>
#include <cstring>

void fds_state_dump(FILE* f) {
    const FdsDriveRegs& d = cart.regs.fds.drive;
    fprintf(f, "fds.side %d\nfds.profile %d\n", fds_drive.current_side, fds_drive.options.profile);
    fprintf(f, "fds.irq_reload %04X\nfds.irq_counter %04X\nfds.irq_enabled %u\nfds.irq_repeat %u\n", d.irq_reload,
            d.irq_counter, d.irq_enabled, d.irq_repeat);
    fprintf(f, "fds.disk_regs %u\nfds.sound_regs %u\nfds.write_data %02X\nfds.ctrl %02X\nfds.ext_out %02X\n",
            d.disk_regs, d.sound_regs, d.write_data, d.ctrl, d.ext_out);
    fprintf(f, "fds.timer_irq %u\nfds.disk_irq %u\nfds.transfer %u\nfds.read_data %02X\nfds.bad_crc %u\n", d.timer_irq,
            d.disk_irq, d.transfer, d.read_data, d.bad_crc);
    fprintf(f, "fds.end_of_head %u\nfds.gap_ended %u\nfds.scanning %u\nfds.prev_crc_control %u\nfds.at_end %u\n",
            d.end_of_head, d.gap_ended, d.scanning, d.prev_crc_control, d.at_end);
    fprintf(f, "fds.crc %04X\nfds.delay %u\nfds.position %u\nfds.disk_writes %u\n", d.crc, d.delay, d.position,
            fds_drive.bytes_written);
    fds_audio_dump(f);
}

// Order-sensitive polynomial hash (x * 131 + next value), so the sequence of steps is part of the
// result. It covers the raw bytes of the register area, padding included.
uint64_t fds_state_hash(uint64_t x) {
    const uint8_t* p = (const uint8_t*)&cart.regs.fds;
    for (size_t i = 0; i < sizeof cart.regs.fds; i++) x = x * 131 + p[i];
    // Adding 1 maps the empty drive (-1) to 0 and side 0 to 1.
    x = x * 131 + (uint64_t)(int64_t)(fds_drive.current_side + 1);
    x = x * 131 + (uint64_t)(int64_t)fds_drive.options.profile;
    x = x * 131 + (uint64_t)(int64_t)fds_drive.options.write_position;
    return fds_hle_hash(x);
}

uint64_t fds_memory_hash(uint64_t b) {
    // The side goes into the top byte: side 0 gives 1 << 56, an empty drive gives 0. Disk contents
    // enter only through write_hash.
    return cyc_hash_mix(b, ((uint64_t)(uint32_t)(fds_drive.current_side + 1) << 56) ^ fds_drive.write_hash);
}

// Least significant byte first on every host: 0x12345678 is stored as 78 56 34 12.
static void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
static void put64(uint8_t* p, uint64_t v) {
    put32(p, (uint32_t)v);
    put32(p + 4, (uint32_t)(v >> 32));
}
static uint32_t get32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, p[3] << 24 could run into the sign
    // bit.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static uint64_t get64(const uint8_t* p) { return get32(p) | (uint64_t)get32(p + 4) << 32; }

enum : size_t { FDSM_HEAD = 96, FDSM_SIDE_HEAD = 12 };

// Returns the size needed in every case and writes only when the buffer can hold it, so a null
// buffer serves as a size query. Two sides of 100 and 200 bytes need 96 + 112 + 212 = 420.
size_t fds_state_serialize(uint8_t* buffer, size_t capacity) {
    const FdsDrive& dr = fds_drive;
    size_t size = FDSM_HEAD;
    for (uint32_t i = 0; i < dr.side_count; i++) size += FDSM_SIDE_HEAD + dr.sides[i].current_length;
    if (!buffer || capacity < size) return size;
    // Clears the gaps between fields (29-31, 44-47, 57-59, 92-95), so equal states give equal
    // bytes.
    memset(buffer, 0, FDSM_HEAD);
    memcpy(buffer, &dr.options, 16);
    put32(buffer + 16, (uint32_t)dr.options.boot_side);
    put32(buffer + 20, dr.side_count);
    put32(buffer + 24, (uint32_t)dr.current_side);
    buffer[28] = dr.raw_kind;
    put64(buffer + 32, dr.write_hash);
    put32(buffer + 40, dr.bytes_written);
    put64(buffer + 48, dr.write_generation);
    const FdsWriteRun& r = dr.run;
    buffer[56] = r.active;
    // The order here fixes offsets 60 to 88, which fds_state_restore reads one by one; change both
    // together.
    const uint32_t run[8] = {(uint32_t)r.side, r.start,       r.bytes,          r.changed,
                             r.block_state,    r.block_start, r.block_crc_seen, r.block_type};
    for (int i = 0; i < 8; i++) put32(buffer + 60 + 4 * i, run[i]);
    uint8_t* p = buffer + FDSM_HEAD;
    for (uint32_t i = 0; i < dr.side_count; i++) {
        const FdsSide& s = dr.sides[i];
        put32(p, s.loaded_length);
        put32(p + 4, s.loaded_crc);
        put32(p + 8, s.current_length);
        memcpy(p + FDSM_SIDE_HEAD, s.current, s.current_length);
        p += FDSM_SIDE_HEAD + s.current_length;
    }
    return size;
}

// Checks the whole section before touching the drive; with apply false it stops after the checks.
bool fds_state_restore(const uint8_t* bytes, size_t size, bool apply) {
    FdsDrive& dr = fds_drive;
    if (!bytes || size < FDSM_HEAD) return false;
    // The section fits only a drive loaded with the same options and side count; the loop below
    // also matches each side's original length and CRC.
    if (get32(bytes + 20) != dr.side_count || memcmp(bytes, &dr.options, 16) != 0 ||
        (int32_t)get32(bytes + 16) != dr.options.boot_side)
        return false;
    int32_t current = (int32_t)get32(bytes + 24);
    if (current < -1 || current >= (int32_t)dr.side_count) return false;
    size_t at = FDSM_HEAD;
    for (uint32_t i = 0; i < dr.side_count; i++) {
        // at never exceeds size, so these subtractions cannot wrap. With size 200 and at 96, 104
        // bytes remain and the stream may be at most 92. An empty stream is refused.
        if (size - at < FDSM_SIDE_HEAD) return false;
        const uint8_t* p = bytes + at;
        uint32_t length = get32(p + 8);
        if (get32(p) != dr.sides[i].loaded_length || get32(p + 4) != dr.sides[i].loaded_crc || !length ||
            length > size - at - FDSM_SIDE_HEAD)
            return false;
        at += FDSM_SIDE_HEAD + length;
    }
    if (at != size) return false;
    if (!apply) return true;
    fds_audio_output_invalidate();
    // Take every new stream first, so a failed allocation changes nothing.
    uint8_t** fresh = (uint8_t**)calloc(dr.side_count ? dr.side_count : 1, sizeof(uint8_t*));
    // At least one slot is requested because calloc of zero items may return null, which would
    // look like a failure here.
    if (!fresh) return false;
    at = FDSM_HEAD;
    for (uint32_t i = 0; i < dr.side_count; i++) {
        uint32_t length = get32(bytes + at + 8);
        fresh[i] = (uint8_t*)malloc(length);
        if (!fresh[i]) {
            for (uint32_t k = 0; k < i; k++) free(fresh[k]);
            free(fresh);
            return false;
        }
        memcpy(fresh[i], bytes + at + FDSM_SIDE_HEAD, length);
        at += FDSM_SIDE_HEAD + length;
    }
    at = FDSM_HEAD;
    for (uint32_t i = 0; i < dr.side_count; i++) {
        FdsSide& s = dr.sides[i];
        // Ownership of the new stream passes to the side, and pointers to the old one become
        // invalid. The loaded original stays.
        free(s.current);
        s.current = fresh[i];
        s.current_length = get32(bytes + at + 8);
        at += FDSM_SIDE_HEAD + s.current_length;
    }
    free(fresh);
    dr.current_side = current;
    dr.raw_kind = bytes[28];
    dr.write_hash = get64(bytes + 32);
    dr.bytes_written = get32(bytes + 40);
    // The stored generation is not read back; counting up marks the streams as changed even when
    // an older state is loaded.
    dr.write_generation++;
    FdsWriteRun& r = dr.run;
    r.active = bytes[56];
    r.side = (int32_t)get32(bytes + 60);
    r.start = get32(bytes + 64);
    r.bytes = get32(bytes + 68);
    r.changed = get32(bytes + 72);
    r.block_state = get32(bytes + 76);
    r.block_start = get32(bytes + 80);
    r.block_crc_seen = get32(bytes + 84);
    r.block_type = get32(bytes + 88);
    return true;
}

size_t fds_drive_size() { return sizeof(FdsDrive); }

// A raw copy of the record: it holds the sides pointer but none of the stream bytes.
void fds_drive_save(void* out) { memcpy(out, &fds_drive, sizeof fds_drive); }

void fds_drive_restore(const void* in) {
    // The live side list is kept across the copy, since the saved pointer may refer to a list that
    // no longer exists.
    FdsSide* sides = fds_drive.sides;
    uint32_t count = fds_drive.side_count;
    memcpy(&fds_drive, in, sizeof fds_drive);
    fds_audio_output_invalidate();
    fds_drive.sides = sides;
    fds_drive.side_count = count;
}
