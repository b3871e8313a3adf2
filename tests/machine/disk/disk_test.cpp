// Disk system: image probing, side streams, drive timing and registers,
// writes, the "FDSM" section, disk sound and the disk HLE, with synthetic
// images and the stand-in BIOS of tests/asm/fds_bios.s.
#include "engine/ring.h"
#include "engine/state.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/bus_credit.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/disk/fds.h"
#include "machine/engine_calls.h"
#include "machine/machine.h"
#include "support/disk_images.h"
#include "support/ppu_equal.h"
#include "support/romrun.h"
#include <gtest/gtest.h>
#include <cstring>

namespace {

std::vector<uint8_t> two_sides() {
    return disk_image({disk_side(0, disk_marker_program(0x5A)), disk_side(1, disk_marker_program(0x6B))});
}

FdsOptions options(int profile = 0, int boot = 0) {
    FdsOptions o;
    fds_options_init(&o);
    o.profile = profile;
    o.boot_side = boot;
    return o;
}

#define REQUIRE_BIOS()                                                                     \
    do {                                                                                   \
        if (disk_test_bios().empty()) GTEST_SKIP() << "stand-in BIOS fds_bios.nes missing"; \
    } while (0)

void power(const std::vector<uint8_t>& image, const FdsOptions& o, uint8_t alignment = 0) {
    const FdsHleConfig off = {0, 0, 0, 0};
    fds_hle_configure(&off);
    ASSERT_TRUE(disk_power_on(image, &o, alignment)) << cart_load_error();
}

void ticks(uint32_t n) {
    for (uint32_t i = 0; i < n; i++) fds_drive_tick();
}

// The first line where two texts differ, with its number.
std::string first_difference(const std::string& a, const std::string& b) {
    size_t at = 0, line = 1;
    while (at < a.size() && at < b.size() && a[at] == b[at]) line += a[at++] == '\n';
    const size_t start = a.rfind('\n', at ? at - 1 : 0);
    const size_t from = start == std::string::npos || !at ? 0 : start + 1;
    if (at == a.size() && at == b.size()) return "";
    return "line " + std::to_string(line) + ": " + a.substr(from, a.find('\n', from) - from) + " / " +
           b.substr(from, b.find('\n', from) - from);
}

uint8_t reg(uint16_t address) {
    uint8_t b = 0;
    fds_reg_read(address, &b);
    return b;
}

}  // namespace

// --- probing and streams ----------------------------------------------------

TEST(DiskImage, ProbeKinds) {
    std::vector<uint8_t> side = disk_side(0, disk_marker_program(1));
    FdsImageInfo info;
    ASSERT_TRUE(fds_disk_probe(side.data(), side.size(), false, &info));
    EXPECT_EQ(info.kind, FDS_KIND_HEADERLESS);
    EXPECT_EQ(info.side_count, 1u);
    EXPECT_EQ(info.fit, 0);
    // The same bytes as raw QD sides: 65,500 bytes make no full side.
    EXPECT_FALSE(fds_disk_probe(side.data(), side.size(), true, &info));
    EXPECT_EQ(info.status, 2);

    std::vector<uint8_t> headered = disk_image({side, side});
    ASSERT_TRUE(fds_disk_probe(headered.data(), headered.size(), false, &info));
    EXPECT_EQ(info.kind, FDS_KIND_HEADERED);
    EXPECT_EQ(info.data_offset, 16u);
    EXPECT_EQ(info.side_count, 2u);
    // Header says two sides over one side of data: loads, short fit flag.
    std::vector<uint8_t> shorter(headered.begin(), headered.begin() + 16 + FDS_SIDE_SIZE);
    ASSERT_TRUE(fds_disk_probe(shorter.data(), shorter.size(), false, &info));
    EXPECT_EQ(info.side_count, 2u);
    EXPECT_EQ(info.fit, 1);
    shorter.push_back(0);
    shorter.resize(16 + 2 * FDS_SIDE_SIZE + 3);
    ASSERT_TRUE(fds_disk_probe(shorter.data(), shorter.size(), false, &info));
    EXPECT_EQ(info.fit, 2);

    // A QD side carries the CRC of its first block at 56-57 and block 2 at 58.
    std::vector<uint8_t> qd(FDS_QD_SIDE_SIZE, 0);
    memcpy(qd.data(), side.data(), 56);
    uint8_t first[57] = {0x80};
    memcpy(first + 1, qd.data(), 56);
    uint16_t crc = fds_crc16(0, first, sizeof first);
    qd[56] = (uint8_t)crc;
    qd[57] = (uint8_t)(crc >> 8);
    qd[58] = 2;
    ASSERT_TRUE(fds_disk_probe(qd.data(), qd.size(), false, &info));
    EXPECT_EQ(info.kind, FDS_KIND_QD);
    EXPECT_EQ(info.side_size, (uint32_t)FDS_QD_SIDE_SIZE);

    const uint8_t junk[20] = {'N', 'E', 'S', 0x1A};
    EXPECT_FALSE(fds_disk_probe(junk, sizeof junk, false, &info));
    EXPECT_FALSE(fds_disk_probe(nullptr, 0, false, &info));
    uint8_t zero_sides[16] = {'F', 'D', 'S', 0x1A, 0};
    EXPECT_FALSE(fds_disk_probe(zero_sides, sizeof zero_sides, false, &info));
}

TEST(DiskImage, Crc16) {
    // Reflected 0x8408 CRC over a message followed by its CRC is zero.
    const uint8_t msg[] = {0x80, 0x02, 0x01};
    uint16_t c = fds_crc16(0, msg, sizeof msg);
    const uint8_t all[] = {0x80, 0x02, 0x01, (uint8_t)c, (uint8_t)(c >> 8)};
    EXPECT_EQ(fds_crc16(0, all, sizeof all), 0);
    EXPECT_EQ(fds_crc16(0, nullptr, 0), 0);
}

TEST(DiskImage, StreamLayoutAndCrcModes) {
    std::vector<uint8_t> side = disk_side(0, disk_marker_program(1));
    FdsImageInfo info;
    ASSERT_TRUE(fds_disk_probe(side.data(), side.size(), false, &info));
    // Unbounded ("mesen") the stream ends after the last block and is
    // filled up to the side size; bounded it takes the rest of the side.
    EXPECT_EQ(fds_side_build(&info, 0, false, false, nullptr, 0), (uint32_t)FDS_SIDE_SIZE);
    uint32_t n = fds_side_build(&info, 0, true, false, nullptr, 0);
    EXPECT_GT(n, (uint32_t)FDS_SIDE_SIZE);
    std::vector<uint8_t> s(n);
    ASSERT_EQ(fds_side_build(&info, 0, true, false, s.data(), n), n);
    for (int i = 0; i < 3537; i++) ASSERT_EQ(s[i], 0) << i;
    EXPECT_EQ(s[3537], 0x80);
    EXPECT_EQ(0, memcmp(&s[3538], side.data(), 56));
    EXPECT_EQ(fds_crc16(0, &s[3537], 1 + 56 + 2), 0);  // mark, block, CRC
    for (int i = 0; i < 122; i++) ASSERT_EQ(s[3537 + 59 + i], 0);
    EXPECT_EQ(s[3537 + 59 + 122], 0x80);  // block 2
    EXPECT_EQ(s[3537 + 59 + 123], 0x02);

    std::vector<uint8_t> m(n);
    fds_side_build(&info, 0, true, true, m.data(), n);
    EXPECT_EQ(m[3537 + 57], 0x4D);
    EXPECT_EQ(m[3537 + 58], 0x62);
}

TEST(DiskImage, UnknownBlockCodeByProfile) {
    std::vector<uint8_t> side = disk_side(0, disk_marker_program(1));
    side[56] = 9;  // block 2 damaged
    side[100] = 0x77;
    FdsImageInfo info;
    ASSERT_TRUE(fds_disk_probe(side.data(), side.size(), false, &info));
    std::vector<uint8_t> bounded(fds_side_build(&info, 0, true, false, nullptr, 0));
    std::vector<uint8_t> unbounded(fds_side_build(&info, 0, false, false, nullptr, 0));
    fds_side_build(&info, 0, true, false, bounded.data(), (uint32_t)bounded.size());
    fds_side_build(&info, 0, false, false, unbounded.data(), (uint32_t)unbounded.size());
    const size_t after = 3537 + 59 + 122;
    EXPECT_EQ(bounded[after], 0x80);  // "mesen2": a mark, then the rest of the side
    EXPECT_EQ(bounded[after + 1], 9);
    EXPECT_EQ(bounded[after + 1 + 44], 0x77);
    EXPECT_EQ(unbounded[after], 0);  // "mesen": the stream ends with zeros
    EXPECT_EQ(unbounded[after + 1 + 44], 0);
}

TEST(DiskImage, DamagedFirstBlockReadsNothingBeforeTheSide) {
    // A side starting with code 4 asks for a file size at offsets -3 and -2.
    std::vector<uint8_t> image = disk_image({std::vector<uint8_t>(FDS_SIDE_SIZE, 0)});
    image[16] = 4;
    image[13] = image[14] = 0xFF;  // header bytes right before the side
    FdsImageInfo info;
    ASSERT_TRUE(fds_disk_probe(image.data(), image.size(), false, &info));
    std::vector<uint8_t> s(fds_side_build(&info, 0, true, false, nullptr, 0));
    fds_side_build(&info, 0, true, false, s.data(), (uint32_t)s.size());
    EXPECT_EQ(s[3537], 0x80);
    EXPECT_EQ(s[3538], 4);  // a block of length 1: the size read as 0
    EXPECT_EQ(s[3541], 0);
}

// --- loading, drive timing, registers ----------------------------------------

TEST(DiskDrive, LoaderRules) {
    REQUIRE_BIOS();
    std::vector<uint8_t> bios = disk_test_bios(), image = two_sides();
    EXPECT_FALSE(cart_load_fds(bios.data(), 16384, image.data(), image.size(), nullptr));
    const uint8_t junk[64] = {1, 2, 3};
    EXPECT_FALSE(cart_load_fds(bios.data(), bios.size(), junk, sizeof junk, nullptr));
    ASSERT_TRUE(cart_load_fds(bios.data(), bios.size(), image.data(), image.size(), nullptr));
    EXPECT_TRUE(cart.is_disk);
    EXPECT_TRUE(fds_is_loaded());
    EXPECT_EQ(fds_side_count(), 2);
    EXPECT_EQ(fds_current_side(), 0);
    EXPECT_EQ(cart.wram_size, 32768u);
    // Every board question of the disk system is answered by the flags.
    EXPECT_TRUE(cart.cpu_read_notice && cart.expansion_audio);
    uint8_t b;
    ASSERT_TRUE(mach_peek(0xFFFC, &b));
    EXPECT_EQ(b, bios[0x1FFC]);
    // An iNES file with mapper 20 is refused by the cartridge loader.
    std::vector<uint8_t> ines(16 + 16384 + 8192, 0);
    memcpy(ines.data(), "NES\x1A", 4);
    ines[4] = 1;
    ines[5] = 1;
    ines[6] = 0x40;
    ines[7] = 0x10;
    EXPECT_FALSE(cart_load_ines(ines.data(), ines.size()));
}

TEST(DiskDrive, ByteTimingAfterHeadReturn) {
    REQUIRE_BIOS();
    for (int profile : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "profile " << profile);
        power(two_sides(), options(profile));
        ticks(1);  // motor off: the head must return
        fds_reg_write(0x4025, 0x05);
        ticks(1);  // head returns
        const FdsDriveRegs& d = cart.regs.fds.drive;
        EXPECT_EQ(d.delay, 50000u);
        uint32_t n = 0;
        while (d.position == 0 && n < 60000) {
            fds_drive_tick();
            n++;
        }
        EXPECT_EQ(n, 50001u);
        n = 0;
        while (d.position == 1 && n < 1000) {
            fds_drive_tick();
            n++;
        }
        EXPECT_EQ(n, 150u);
    }
}

TEST(DiskDrive, ReadsBlocksAndAcknowledges) {
    REQUIRE_BIOS();
    power(two_sides(), options(2));
    ticks(1);
    fds_reg_write(0x4025, 0xC5);  // motor, read, read/write start, disk IRQ on
    ticks(1 + 50001 + 150 * 3537);  // through the gap: the mark
    const FdsDriveRegs& d = cart.regs.fds.drive;
    EXPECT_EQ(d.read_data, 0x80);
    EXPECT_TRUE(d.gap_ended);
    EXPECT_FALSE(d.disk_irq);  // the mark raises no IRQ
    ticks(150);
    EXPECT_EQ(d.read_data, 0x01);
    EXPECT_TRUE(d.disk_irq);
    EXPECT_TRUE(cart_irq_line());
    // $4031 clears only the disk IRQ; $4030 clears both.
    cart.regs.fds.drive.timer_irq = 1;
    EXPECT_EQ(reg(0x4031), 0x01);
    EXPECT_FALSE(d.disk_irq);
    EXPECT_TRUE(d.timer_irq);
    cart.regs.fds.drive.disk_irq = 1;
    uint8_t s = reg(0x4030);
    EXPECT_EQ(s & 1, 1);
    EXPECT_FALSE(d.disk_irq || d.timer_irq);
    // $4032: disk in, scanning; empty drive sets bits 0-2.
    EXPECT_EQ(reg(0x4032) & 7, 0);
    ASSERT_TRUE(fds_eject());
    EXPECT_FALSE(fds_eject());
    EXPECT_EQ(reg(0x4032) & 7, 7);
    EXPECT_FALSE(fds_insert(5));
    EXPECT_TRUE(fds_insert(1));
    EXPECT_FALSE(fds_insert(0));
    // "hardware" $4033 bit 7 is NOT transfer reset.
    fds_reg_write(0x4026, 0x00);
    EXPECT_EQ(reg(0x4033) & 0x80, 0x80);
}

TEST(DiskDrive, TimerIrqAndRegisterGates) {
    REQUIRE_BIOS();
    power(two_sides(), options());
    fds_reg_write(0x4020, 3);
    fds_reg_write(0x4021, 0);
    fds_reg_write(0x4022, 2);  // one shot
    ticks(3);
    EXPECT_FALSE(cart.regs.fds.drive.timer_irq);
    ticks(1);
    EXPECT_TRUE(cart.regs.fds.drive.timer_irq);
    EXPECT_FALSE(cart.regs.fds.drive.irq_enabled);
    fds_reg_write(0x4023, 0);  // disk registers off: both IRQs acknowledged, $4024-$4026 ignored
    EXPECT_FALSE(cart.regs.fds.drive.timer_irq);
    fds_reg_write(0x4025, 0x08);
    EXPECT_EQ(cart.regs.fds.drive.ctrl, 0);
    uint8_t open = 0x5A;
    EXPECT_FALSE(fds_reg_read(0x4030, &open));
    fds_reg_write(0x4023, 1);
    fds_reg_write(0x4025, 0x08);
    EXPECT_EQ(cart.mirroring, MIRROR_HORIZONTAL);
}

TEST(DiskDrive, WritesTrackChangesAndWritePosition) {
    REQUIRE_BIOS();
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        FdsOptions o = options(1);
        o.write_position = mode;
        power(two_sides(), o);
        ticks(1);
        fds_reg_write(0x4024, 0x55);
        fds_reg_write(0x4025, 0x41);  // motor, write mode, read/write start
        ticks(1 + 50001);             // byte at position 0
        uint32_t len;
        const uint8_t* s = fds_side_data(0, &len);
        EXPECT_EQ(s[0], mode ? 0 : 0x55);
        EXPECT_EQ(fds_writing(), mode == 0);  // "mesen" stores nothing at positions 0 and 1
        ticks(150 * 2);  // positions 1 and 2
        EXPECT_EQ(s[0], 0x55);
        EXPECT_EQ(fds_bytes_written(), mode ? 1u : 3u);
        EXPECT_EQ(fds_write_generation(), mode ? 1u : 3u);
        const uint8_t* original = fds_side_original(0, &len);
        EXPECT_EQ(original[0], 0);
        fds_reg_write(0x4025, 0x40);  // motor off closes the run
        ticks(1);
        EXPECT_FALSE(fds_writing());
    }
    // Write protect drops the bytes.
    FdsOptions o = options(1);
    o.write_protect = 1;
    power(two_sides(), o);
    ticks(1);
    fds_reg_write(0x4024, 0x55);
    fds_reg_write(0x4025, 0x41);
    ticks(1 + 50001 + 300);
    EXPECT_EQ(fds_bytes_written(), 0u);
    EXPECT_EQ(reg(0x4032) & 4, 4);
}

TEST(DiskDrive, SideReplace) {
    REQUIRE_BIOS();
    power(two_sides(), options());
    std::vector<uint8_t> fresh(1000, 0x11);
    ticks(1);
    fds_reg_write(0x4025, 0x05);
    ticks(1 + 50001 + 150 * 1200);
    EXPECT_FALSE(fds_side_replace(0, fresh.data(), (uint32_t)fresh.size()));  // motor runs
    EXPECT_TRUE(fds_side_replace(1, fresh.data(), (uint32_t)fresh.size()));   // another side
    fds_reg_write(0x4025, 0x04);
    uint64_t gen = fds_write_generation();
    EXPECT_TRUE(fds_side_replace(0, fresh.data(), (uint32_t)fresh.size()));
    EXPECT_EQ(fds_write_generation(), gen + 1);
    EXPECT_EQ(cart.regs.fds.drive.position, 999u);
    EXPECT_FALSE(fds_side_replace(2, fresh.data(), 10));
    EXPECT_FALSE(fds_side_replace(0, fresh.data(), 0));
}

TEST(DiskDrive, FdsmRoundTripAndRefusals) {
    REQUIRE_BIOS();
    power(two_sides(), options());
    std::vector<uint8_t> fresh(FDS_SIDE_SIZE + 3537, 0x22);
    fds_side_replace(1, fresh.data(), (uint32_t)fresh.size());
    std::vector<uint8_t> saved(fds_state_serialize(nullptr, 0));
    ASSERT_EQ(fds_state_serialize(saved.data(), saved.size()), saved.size());
    const uint64_t hash = fds_memory_hash(1);
    ASSERT_TRUE(fds_eject());
    std::vector<uint8_t> other(fresh.size(), 0x33);
    fds_side_replace(1, other.data(), (uint32_t)other.size());
    EXPECT_TRUE(fds_state_restore(saved.data(), saved.size(), false));
    EXPECT_NE(fds_memory_hash(1), hash);
    uint64_t gen = fds_write_generation();
    ASSERT_TRUE(fds_state_restore(saved.data(), saved.size(), true));
    EXPECT_EQ(fds_memory_hash(1), hash);
    EXPECT_EQ(fds_current_side(), 0);
    EXPECT_EQ(fds_write_generation(), gen + 1);
    uint32_t len;
    EXPECT_EQ(fds_side_data(1, &len)[0], 0x22);

    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
    } cases[] = {
        {"profile option", 0, 1},
        {"boot side", 16, 1},
        {"side count", 20, 3},
        {"current side", 24, 7},
        {"loaded length", 96, 0x13},
        {"loaded CRC", 100, 0x5A},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = saved;
        bad[c.offset] ^= c.value;
        EXPECT_FALSE(fds_state_restore(bad.data(), bad.size(), false)) << c.name;
    }
    std::vector<uint8_t> longer = saved;
    longer.push_back(0);
    EXPECT_FALSE(fds_state_restore(longer.data(), longer.size(), false));
    EXPECT_FALSE(fds_state_restore(saved.data(), saved.size() - 1, false));
    EXPECT_FALSE(fds_state_restore(saved.data(), 95, false));
    std::vector<uint8_t> empty_side = saved;
    memset(&empty_side[104], 0, 4);  // current length 0
    EXPECT_FALSE(fds_state_restore(empty_side.data(), empty_side.size(), false));
}

// --- sound --------------------------------------------------------------------

TEST(DiskSound, RegistersAndModulation) {
    REQUIRE_BIOS();
    power(two_sides(), options(1));
    FdsSoundRegs& s = cart.regs.fds.sound;
    EXPECT_EQ(s.master_speed, 232);
    // $4088 at position 63 fills 63 and 0.
    fds_reg_write(0x4087, 0x80);
    for (int i = 0; i < 32; i++) fds_reg_write(0x4088, 1);
    EXPECT_EQ(s.mod_pos, 0);
    s.mod_pos = 63;
    fds_reg_write(0x4088, 3);
    EXPECT_EQ(s.mod_pos, 1);
    EXPECT_EQ(s.mod_table[63], 3);
    EXPECT_EQ(s.mod_table[0], 3);
    EXPECT_EQ(s.mod_table[1], 1);
    // Writing $4088 while modulation runs changes nothing.
    fds_reg_write(0x4087, 0x00);
    fds_reg_write(0x4088, 7);
    EXPECT_EQ(s.mod_pos, 1);
    EXPECT_EQ(s.mod_table[1], 1);
    // Counter 63 stepped by +1 wraps to -64; "reset" sets 0.
    fds_reg_write(0x4085, 0x3F);
    EXPECT_EQ(s.mod_counter, 63);
    s.mod_pos = 2;
    s.mod_table[2] = 1;
    s.mod_table[3] = 4;
    fds_reg_write(0x4086, 0xFF);
    fds_reg_write(0x4087, 0x0F);
    s.mod_acc = 0xFFFF - 0xFFF + 1;
    fds_audio_tick();
    EXPECT_EQ(s.mod_counter, -64);
    s.mod_acc = 0xFFFF - 0xFFF + 1;
    fds_audio_tick();
    EXPECT_EQ(s.mod_counter, 0);
    // Volume gain above 32 counts as 32; newer model freezes while wave write is set.
    fds_reg_write(0x4089, 0x80);
    fds_reg_write(0x4040, 63);
    fds_reg_write(0x4089, 0x00);
    fds_reg_write(0x4080, 0x80 | 40);
    fds_reg_write(0x4083, 0x80);  // halted: output only
    fds_audio_tick();
    EXPECT_EQ(s.wave_out, 63 * 36 * 32 / 1152);
    fds_reg_write(0x4089, 0x80);
    fds_reg_write(0x4040, 0);
    fds_audio_tick();
    EXPECT_EQ(s.wave_out, 63);
    uint8_t b = 0xC0;
    ASSERT_TRUE(fds_audio_read(0x4090, &b));
    EXPECT_EQ(b, 0xC0 | 40);
}

TEST(DiskSound, EnvelopesAndModels) {
    REQUIRE_BIOS();
    power(two_sides(), options(0));
    FdsSoundRegs& s = cart.regs.fds.sound;
    fds_reg_write(0x408A, 0);
    fds_reg_write(0x4080, 0x40);  // increase, speed 0
    for (int i = 0; i < 5000; i++) fds_audio_tick();
    EXPECT_EQ(s.vol.gain, 0);  // master speed 0: the envelope never moves
    fds_reg_write(0x408A, 1);
    fds_reg_write(0x4080, 0x40);
    for (int i = 0; i < 8; i++) fds_audio_tick();
    EXPECT_EQ(s.vol.gain, 1);
    // "mesen" model: a halted wave sits at position 0.
    s.wave_pos = 9;
    fds_reg_write(0x4083, 0x80);
    fds_audio_tick();
    EXPECT_EQ(s.wave_pos, 0);
    // Newer model keeps the position until $4083 is written with bit 7.
    power(two_sides(), options(1));
    FdsSoundRegs& n = cart.regs.fds.sound;
    fds_reg_write(0x4083, 0x00);
    n.wave_pos = 9;
    n.halt = 1;
    fds_audio_tick();
    EXPECT_EQ(n.wave_pos, 9);
    fds_reg_write(0x4083, 0x80);
    EXPECT_EQ(n.wave_pos, 0);
    // Snapshot record for the frame log.
    fds_reg_write(0x4084, 0x80 | 5);
    n.wave[0] = 33;
    uint8_t rec[FDS_AUDIO_SNAPSHOT_BYTES];
    ASSERT_EQ(fds_audio_snapshot(rec), (size_t)FDS_AUDIO_SNAPSHOT_BYTES);
    EXPECT_EQ(rec[10], 232);
    EXPECT_EQ(rec[11], 5);   // modulation speed
    EXPECT_EQ(rec[13], 1);   // modulation off
    EXPECT_EQ(rec[21], 232);
    EXPECT_EQ(rec[97], 1);   // halt
    EXPECT_EQ(rec[107], 33);
}

// The volume and modulator envelopes stepped a number of times (master
// speed 1, envelope speed 0: a step every 8 ticks): increase stops at 32, a
// gain written above 32 stays, decrease stops at 0; $4090 and $4092 read
// the gains.
TEST(DiskSound, EnvelopeGainBounds) {
    REQUIRE_BIOS();
    struct Case {
        uint16_t reg;  // $4080 volume or $4084 modulator
        uint8_t start, mode;  // gain written with the envelope off, then the mode byte
        int steps;
        uint8_t gain;
    };
    const Case cases[] = {
        {0x4080, 0, 0x40, 31, 31}, {0x4080, 0, 0x40, 32, 32}, {0x4080, 0, 0x40, 40, 32},
        {0x4084, 0, 0x40, 40, 32}, {0x4080, 40, 0x40, 5, 40}, {0x4080, 5, 0x00, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "$" << std::hex << c.reg << std::dec << " from " << (int)c.start << ", "
                                        << c.steps << " steps");
        power(two_sides(), options(0));
        fds_reg_write(0x4083, 0x00);  // envelopes run
        fds_reg_write(0x408A, 1);
        fds_reg_write(c.reg, (uint8_t)(0x80 | c.start));
        fds_reg_write(c.reg, c.mode);
        for (int i = 0; i < 8 * c.steps; i++) fds_audio_tick();
        uint8_t b = 0;
        ASSERT_TRUE(fds_audio_read(c.reg == 0x4080 ? 0x4090 : 0x4092, &b));
        EXPECT_EQ(b & 0x3F, c.gain);
    }
}

namespace {
// A square wave (32 steps high, 32 low) at full volume, envelopes off and
// the modulator stopped, at the given 12-bit pitch.
void square_wave(uint16_t pitch) {
    fds_reg_write(0x4089, 0x80);
    for (int i = 0; i < 64; i++) fds_reg_write((uint16_t)(0x4040 + i), i < 32 ? 63 : 0);
    fds_reg_write(0x4089, 0x00);
    fds_reg_write(0x4080, 0x80 | 32);
    fds_reg_write(0x4087, 0x00);
    fds_reg_write(0x4086, 0x00);
    fds_reg_write(0x4082, (uint8_t)pitch);
    fds_reg_write(0x4083, (uint8_t)(0x40 | pitch >> 8));
}

// Wave periods in the output over n ticks (its rising edges).
int output_periods(int n) {
    const FdsSoundRegs& s = cart.regs.fds.sound;
    int edges = 0;
    uint8_t last = s.wave_out;
    for (int i = 0; i < n; i++) {
        fds_audio_tick();
        edges += !last && s.wave_out;
        last = s.wave_out;
    }
    return edges;
}
}  // namespace

// The wave position advances when the 16-bit accumulator of the pitch
// overflows and wraps at 64: a period of 64 * 65536 / pitch ticks.
TEST(DiskSound, PitchMeasuredFromTheOutput) {
    REQUIRE_BIOS();
    const int ticks_run = 600000;
    for (uint16_t pitch : {0x0C40, 0x0400, 0x0123}) {
        power(two_sides(), options(0));
        square_wave(pitch);
        EXPECT_NEAR(output_periods(ticks_run), ticks_run * (double)pitch / (64 * 65536), 1.0)
            << "pitch $" << std::hex << pitch;
    }
}

// Each modulation table entry steps the counter ($4085) by its amount
// (entry 4 resets it); the counter then bends the pitch by
// pitch * gain * counter / 1024 (gain 16, no remainders here).
TEST(DiskSound, ModulationStepsBendThePitch) {
    REQUIRE_BIOS();
    const int step[8] = {0, 1, 2, 4, 0, -4, -2, -1};
    const int ticks_run = 600000;
    for (int entry = 0; entry < 8; entry++) {
        SCOPED_TRACE(testing::Message() << "table entry " << entry);
        power(two_sides(), options(0));
        square_wave(0x400);
        FdsSoundRegs& s = cart.regs.fds.sound;
        fds_reg_write(0x4087, 0x80);
        for (int i = 0; i < 32; i++) fds_reg_write(0x4088, (uint8_t)entry);
        fds_reg_write(0x4084, 0x80 | 16);  // gain 16, envelope off
        fds_reg_write(0x4085, 10);
        fds_reg_write(0x4086, 0x00);
        fds_reg_write(0x4087, 0x08);  // running, a step every 32 ticks
        for (int i = 0; i < 3 * 32; i++) fds_audio_tick();
        const int counter = entry == 4 ? 0 : 10 + 3 * step[entry];
        EXPECT_EQ(s.mod_counter, counter);
        fds_reg_write(0x4087, 0x00);  // stepping stops; the bend stays
        const double pitch = 0x400 + 16 * counter;
        EXPECT_NEAR(output_periods(ticks_run), ticks_run * pitch / (64 * 65536), 1.0);
    }
}

// --- disk HLE -------------------------------------------------------------------

namespace {
void hle_on(bool auto_swap) {
    FdsHleConfig c = {(uint8_t)auto_swap, 1, 0xE445, 0x00};
    fds_hle_configure(&c);
}
void request_id(const uint8_t want[10]) {
    hw.ram[0] = 0x00;
    hw.ram[1] = 0x02;
    memcpy(&hw.ram[0x200], want, 10);
    fds_hle_id_request();
}
}  // namespace

TEST(DiskHle, IdRequestOutcomes) {
    REQUIRE_BIOS();
    power(two_sides(), options(0, 1));
    hle_on(true);
    uint8_t any[10];
    memset(any, 0xFF, sizeof any);
    request_id(any);  // both sides match: nothing happens
    EXPECT_EQ(fds_hle.step, 0);
    uint8_t side1[10];
    memset(side1, 0xFF, sizeof side1);
    side1[6] = 1;
    request_id(side1);  // already in the drive
    EXPECT_EQ(fds_hle.step, 0);
    uint8_t side0[10];
    memcpy(side0, side1, sizeof side0);
    side0[6] = 0;
    side0[0] = 0x42;
    request_id(side0);
    EXPECT_EQ(fds_hle.step, 1);
    EXPECT_EQ(fds_hle.target, 0);
    fds_hle_frame(frame_counter);
    EXPECT_EQ(fds_current_side(), -1);
    for (int i = 0; i < 3; i++) fds_hle_frame(frame_counter);
    EXPECT_EQ(fds_current_side(), 0);
    FdsHleStatus st;
    fds_hle_status(&st);
    EXPECT_EQ(st.swaps, 1u);
    EXPECT_EQ(st.id_requests, 3u);
    // Turning auto-swap off while an insert is due inserts at once.
    request_id(side1);
    fds_hle_frame(frame_counter);
    EXPECT_EQ(fds_current_side(), -1);
    hle_on(false);
    EXPECT_EQ(fds_current_side(), 1);
    EXPECT_EQ(fds_hle.step, 0);
}

TEST(DiskHle, FetchWatchNeedsAnInstructionEntry) {
    REQUIRE_BIOS();
    power(two_sides(), options());
    hle_on(true);
    uint32_t before = fds_hle.id_requests;
    hw.cycles = 1000;
    busctl.dma_cycles = 0;
    fds_hle_fetch(0xE445);
    hw.cycles += 4;  // a data read of the next byte later on
    fds_hle_fetch(0xE446);
    EXPECT_EQ(fds_hle.id_requests, before);
    fds_hle_fetch(0xE445);
    hw.cycles += 1;
    fds_hle_fetch(0xE446);
    EXPECT_EQ(fds_hle.id_requests, before + 1);
}

TEST(DiskHle, BumpAfterPollingWithoutTraffic) {
    REQUIRE_BIOS();
    power(two_sides(), options());
    hle_on(true);
    for (int episode = 0; episode < 2; episode++) {
        SCOPED_TRACE(episode);
        fds_hle_note_activity();
        fds_hle_frame(frame_counter);  // arms the detector
        EXPECT_EQ(fds_hle.bump_armed, 1);
        for (int f = 0; f < 20; f++) {
            fds_hle_note_status_read();
            fds_hle_frame(frame_counter);
        }
        EXPECT_EQ(fds_current_side(), -1);
        for (int f = 0; f < 10; f++) fds_hle_frame(frame_counter);
        EXPECT_EQ(fds_current_side(), episode == 0 ? 0 : 1);
    }
    EXPECT_EQ(fds_hle.bumps, 1u);
    EXPECT_EQ(fds_hle.swaps, 1u);
}

// --- the stand-in BIOS on the whole machine ------------------------------------

namespace {
int run_until_marker(int max_frames) {
    for (int f = 0; f < max_frames; f++) {
        romrun_frame();
        uint8_t v;
        if (mach_peek(0xF0, &v) && (v == 0x5A || v == 0x6B)) return v;
    }
    uint8_t stage = 0;
    mach_peek(0x10, &stage);
    fprintf(stderr, "no marker: BIOS stage %u pc=%04X head=%u side=%d ctrl=%02X\n", stage, cpu.pc,
            cart.regs.fds.drive.position, fds_current_side(), cart.regs.fds.drive.ctrl);
    return -1;
}
}  // namespace

TEST(DiskBoot, BiosLoadsTheFileInEveryProfile) {
    REQUIRE_BIOS();
    for (int profile = 0; profile < 3; profile++) {
        SCOPED_TRACE(profile);
        power(two_sides(), options(profile));
        hw.ram[0xF0] = 0;
        EXPECT_EQ(run_until_marker(60), 0x5A);
        uint8_t bad = 0xFF;
        mach_peek(0x0F, &bad);
        EXPECT_EQ(bad, 0);  // no CRC error seen
    }
}

TEST(DiskBoot, AutoSwapFindsTheRequestedSide) {
    REQUIRE_BIOS();
    power(two_sides(), options(1, 1));
    const FdsHleConfig watch_only = {0, 0, 0xE445, 0};
    fds_hle_configure(&watch_only);
    hw.ram[0xF0] = 0;
    EXPECT_EQ(run_until_marker(60), -1);  // side B in the drive: the BIOS waits
    EXPECT_GE(fds_hle.id_requests, 1u);  // seen, though auto-swap is off
    power(two_sides(), options(1, 1));
    hle_on(true);
    hw.ram[0xF0] = 0;
    EXPECT_EQ(run_until_marker(90), 0x5A);
    FdsHleStatus st;
    fds_hle_status(&st);
    EXPECT_EQ(st.swaps, 1u);
    EXPECT_GE(st.spans, 1u);
    hle_on(false);
}

TEST(DiskBoot, SteppingModesAgree) {
    REQUIRE_BIOS();
    // After loading, the program renders and flips the mirroring through
    // $4025 while the timer IRQ runs (its handler in the BIOS returns).
    DiskFile busy;
    busy.data = {0xA9, 0x5A, 0x85, 0xF0,  // LDA #$5A; STA $F0
                 0xA9, 0x1E, 0x8D, 0x01, 0x20,  // rendering on
                 0xA9, 0x40, 0x8D, 0x20, 0x40, 0xA9, 0x01, 0x8D, 0x21, 0x40,  // reload $0140
                 0xA9, 0x03, 0x8D, 0x22, 0x40, 0x58,  // repeating timer, CLI
                 0xA9, 0x08, 0x8D, 0x25, 0x40, 0xA9, 0x00, 0x8D, 0x25, 0x40,  // flip mirroring
                 0xE6, 0xF1, 0x4C, 0x19, 0x60};  // INC $F1; JMP $6019
    const std::vector<uint8_t> image = disk_image({disk_side(0, busy)});
    std::vector<FrameHashes> seen[3];
    const Stepping modes[3] = {BATCHED, UNBATCHED, FULL_MODEL};
    for (int mode = 0; mode < 3; mode++) {
        set_stepping(modes[mode]);
        power(image, options(2));
        for (int f = 0; f < 45; f++) {
            romrun_frame();
            seen[mode].push_back(frame_hashes());
        }
    }
    set_stepping(BATCHED);
    uint8_t flips = 0;
    mach_peek(0xF1, &flips);
    EXPECT_NE(flips, 0);  // the program ran
    for (int mode = 1; mode < 3; mode++)
        for (size_t f = 0; f < seen[0].size(); f++)
            ASSERT_TRUE(seen[0][f] == seen[mode][f]) << "mode " << mode << " frame " << f;
}

// A program idling in disk RAM at $8000 with the timer IRQ repeating and
// the sound at rest: under cycle credit the drive and sound ticks run late,
// yet samples and every frame's machine equal full cycles with no batching,
// in the plain and the newer sound model.
TEST(DiskBoot, LateDriveWorkMatchesFullCycles) {
    REQUIRE_BIOS();
    SteppingGuard guard;
    DiskFile idle;
    idle.load = 0x8000;
    idle.data = {0xA9, 0x5A, 0x85, 0xF0,                          // LDA #$5A; STA $F0
                 0xA9, 0x40, 0x8D, 0x20, 0x40, 0xA9, 0x01, 0x8D, 0x21, 0x40,  // reload $0140
                 0xA9, 0x03, 0x8D, 0x22, 0x40, 0x58,              // repeating timer, CLI
                 0xE6, 0xF1, 0x4C, 0x14, 0x80};                   // INC $F1; JMP $8014
    const std::vector<uint8_t> image = disk_image({disk_side(0, idle)});
    for (int profile : {0, 1}) {
        struct Run {
            std::vector<FrameHashes> frames;
            std::vector<int16_t> samples;
            uint64_t grants = 0;
        } runs[2];
        for (int pass = 0; pass < 2; pass++) {
            const int late = pass > 0;
            set_stepping(late ? BATCHED : FULL_MODEL);
            apu_lazy_path = late != 0;
            power(image, options(profile));
            mach_audio_enable(48000);
            const uint64_t g0 = bus_credit_grants;
            int16_t buf[2048];
            while (mach_audio_read(buf, 2048) > 0) {}  // samples an earlier test left unread
            for (int f = 0; f < 60; f++) {
                romrun_frame();
                Run& r = runs[late];
                r.frames.push_back(frame_hashes());
                for (int n; (n = mach_audio_read(buf, 2048)) > 0;)
                    r.samples.insert(r.samples.end(), buf, buf + n);
            }
            runs[late].grants = bus_credit_grants - g0;
            mach_audio_enable(0);
            apu_lazy_path = true;
        }
        uint8_t count = 0;
        mach_peek(0xF1, &count);
        EXPECT_NE(count, 0) << "the program did not run";
        EXPECT_GT(runs[1].grants, 1000u) << "profile " << profile << ": no credit taken";
        for (size_t f = 0; f < runs[0].frames.size(); f++)
            ASSERT_TRUE(runs[0].frames[f] == runs[1].frames[f]) << "profile " << profile << " frame " << f + 1;
        EXPECT_TRUE(runs[0].samples == runs[1].samples) << "profile " << profile;
    }
}

// The timer IRQ (repeating, each reload for a few frames) while the program
// spins in disk RAM: with the cycle credit on, every IRQ rises on the cycle
// and is taken at the instruction it is with the credit off (the ring's IRQ
// cycles, the bus trace and the machine after every frame), at two
// alignments. Rows: the shortest periods (reloads 0-20) with the BIOS's
// handler acknowledging; and periods that end inside credited stretches,
// with the program's own handler (through $DFFE) acknowledging and storing
// the count of loop passes since the last IRQ into a ring at $0300.
TEST(DiskBoot, TimerIrqUnderCreditMatchesCreditOff) {
    REQUIRE_BIOS();
    SteppingGuard guard;
    DiskFile spin;
    spin.load = 0x8000;
    spin.data = {0xA9, 0x5A, 0x85, 0xF0,           // LDA #$5A; STA $F0
                 0x58,                             // CLI
                 0xE6, 0xF1, 0x4C, 0x05, 0x80};    // INC $F1; JMP $8005
    DiskFile counting;
    counting.load = 0x8000;
    counting.data = {0xA9, 0x27, 0x8D, 0xFE, 0xDF, 0xA9, 0x80, 0x8D, 0xFF, 0xDF,  // handler at $8027 ...
                     0xA9, 0xC0, 0x8D, 0x01, 0x01,                               // ... taken ($0101 = $C0)
                     0xA9, 0x40, 0x8D, 0x17, 0x40,                               // APU frame IRQ off
                     0xA9, 0x5A, 0x85, 0xF0,                                     // LDA #$5A; STA $F0
                     0x58,                                                       // CLI
                     0xE6, 0xF1, 0xD0, 0xFC, 0xE6, 0xF2, 0x4C, 0x19, 0x80,       // $8019: INC $F1; BNE; INC $F2; JMP
                     0xEA, 0xEA, 0xEA, 0xEA, 0xEA,                               // (up to $8027)
                     0x48, 0x8A, 0x48, 0xAD, 0x30, 0x40,                         // $8027: PHA; TXA; PHA; LDA $4030
                     0xA6, 0xF3, 0xA5, 0xF1, 0x9D, 0x00, 0x03,                   // LDX $F3; LDA $F1; STA $0300,X
                     0xA5, 0xF2, 0x9D, 0x80, 0x03,                               // LDA $F2; STA $0380,X
                     0xA9, 0x00, 0x85, 0xF1, 0x85, 0xF2,                         // the count from 0
                     0xE8, 0x8A, 0x29, 0x7F, 0x85, 0xF3,                         // next slot of 128
                     0x68, 0xAA, 0x68, 0x40};                                    // PLA; TAX; PLA; RTI
    struct Case {
        const char* what;
        const DiskFile* program;
        std::vector<uint16_t> reloads;
        int frames;  // per reload
    };
    std::vector<uint16_t> shortest;
    for (uint16_t r = 0; r <= 20; r++) shortest.push_back(r);
    const Case cases[] = {
        {"shortest periods", &spin, shortest, 3},
        {"counting between IRQs", &counting, {30, 77, 100, 129, 250, 401, 1000, 1777, 3000, 9000}, 3},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> image = disk_image({disk_side(0, *c.program)});
        for (uint8_t align : {0, 3}) {
            SCOPED_TRACE(testing::Message() << c.what << ", alignment " << (int)align);
            std::string seen[2];
            uint64_t grants = 0, irqs = 0;
            for (int m = 0; m < 2; m++) {
                set_stepping(m ? BATCHED : CREDIT_OFF);
                power(image, options(1), align);
                for (int f = 0; f < 300 && mach_ram()[0xF0] != 0x5A; f++) romrun_frame();
                ASSERT_EQ(mach_ram()[0xF0], 0x5A) << "the program did not start";
                cyc_trace_reset();
                trace_file = nullptr;
                trace_on = 1;
                const uint64_t g0 = bus_credit_grants;
                char line[128];
                for (const uint16_t reload : c.reloads) {
                    fds_reg_write(0x4020, (uint8_t)reload);
                    fds_reg_write(0x4021, (uint8_t)(reload >> 8));
                    fds_reg_write(0x4022, 0x03);  // repeating
                    for (int f = 0; f < c.frames; f++) {
                        const uint64_t from = cyc_ring_count();
                        romrun_frame();
                        const FrameHashes h = frame_hashes();
                        snprintf(line, sizeof line, "reload %d frame %d: %016llx %016llx %016llx %016llx %u\n",
                                 reload, f, (unsigned long long)h.state, (unsigned long long)h.mem,
                                 (unsigned long long)h.extra, (unsigned long long)trace_hash, trace_counter);
                        seen[m] += line;
                        for (uint64_t i = from; i < cyc_ring_count(); i++) {
                            const CycEvent* e = cyc_ring_entry(i);
                            if (!e || e->kind != EV_FDS_IRQ) continue;
                            snprintf(line, sizeof line, " %llu", (unsigned long long)e->cycle);
                            seen[m] += line;
                            irqs += m == 0;
                        }
                        seen[m] += '\n';
                    }
                }
                trace_on = 0;
                cyc_trace_reset();
                if (m) grants = bus_credit_grants - g0;
            }
            EXPECT_GT(mach_ram()[0xF1] | mach_ram()[0xF2], 0) << "the loop did not run";
            EXPECT_GT(irqs, c.reloads.size() * c.frames) << "too few timer IRQs";
            EXPECT_GT(grants, 1000u) << "no credit taken";
            EXPECT_EQ(first_difference(seen[0], seen[1]), "");
            if (c.program == &counting) {
                EXPECT_NE(mach_ram()[0xF3], 0) << "the program's handler did not run";
            }
        }
    }
}

// The HLE watching the BIOS disk-ID check under cycle credit: a program
// idling in disk RAM calls the check now and then; credited PRG reads stop
// below the routine, so each call is seen on the same cycle as with the
// credit off and on full cycles, at two alignments.
TEST(DiskBoot, WatchedRoutineUnderCreditMatchesFullCycles) {
    REQUIRE_BIOS();
    SteppingGuard guard;
    DiskFile caller;
    caller.load = 0x8000;
    caller.data = {0xA9, 0x5A, 0x85, 0xF0,                    // LDA #$5A; STA $F0
                   0xA9, 0x00, 0x85, 0x00, 0xA9, 0x03, 0x85, 0x01,  // ID pointer $0300
                   0xA9, 0xFF, 0xA2, 0x09, 0x9D, 0x00, 0x03, 0xCA, 0x10, 0xFA,  // any ID ...
                   0xA9, 0x00, 0x8D, 0x06, 0x03,              // ... of side 0
                   0xE6, 0xF1, 0xD0, 0xFC,                    // $801B: idle 256 rounds
                   0x20, 0x45, 0xE4, 0xE6, 0xF2, 0x4C, 0x1B, 0x80};  // JSR $E445; INC $F2; JMP $801B
    const std::vector<uint8_t> image = disk_image({disk_side(0, caller), disk_side(1, disk_marker_program(0x6B))});
    for (uint8_t align : {0, 2}) {
        const Stepping modes[3] = {FULL_MODEL, CREDIT_OFF, BATCHED};
        std::string seen[3];
        uint64_t grants = 0;
        for (int m = 0; m < 3; m++) {
            set_stepping(modes[m]);
            power(image, options(1, 0), align);
            hle_on(true);
            const uint64_t first = cyc_ring_count(), g0 = bus_credit_grants;
            char line[96];
            for (int f = 0; f < 50; f++) {
                romrun_frame();
                const FrameHashes h = frame_hashes();
                snprintf(line, sizeof line, "%d %016llx %016llx %016llx ", f, (unsigned long long)h.state,
                         (unsigned long long)h.mem, (unsigned long long)h.extra);
                seen[m] += line;
                size_t n = 0;
                const uint8_t* record = fds_hle_state(&n);
                for (size_t i = 0; i < n; i++) {
                    snprintf(line, sizeof line, "%02X", record[i]);
                    seen[m] += line;
                }
                seen[m] += '\n';
            }
            grants = bus_credit_grants - g0;
            for (uint64_t i = first; i < cyc_ring_count(); i++) {
                const CycEvent* e = cyc_ring_entry(i);
                if (!e || (e->kind != EV_FDS_IDREQ && e->kind != EV_FDS_HLE && e->kind != EV_FDS_SIDE)) continue;
                snprintf(line, sizeof line, "%u %llu %u %04X %X %X\n", e->frame, (unsigned long long)e->cycle, e->kind,
                         e->a, e->b, e->last);
                seen[m] += line;
            }
        }
        EXPECT_GT(fds_hle.id_requests, 20u) << "the program did not call the check";
        EXPECT_GT(grants, 1000u) << "no credit taken while the routine was watched";
        EXPECT_EQ(first_difference(seen[0], seen[1]), "") << "credit off, alignment " << (int)align;
        EXPECT_EQ(first_difference(seen[0], seen[2]), "") << "credit on, alignment " << (int)align;
    }
    hle_on(false);
}

// Quiet drive ticks (only the timers count while the drive and sound stay
// idle) and late drive work: a program that idles in disk RAM, acknowledges
// the timer IRQ now and then and rewrites the sound registers between idle
// stretches gives the same frames, sound registers and samples on full
// cycles with every tick in full as with the credit off and on, in both
// sound models, at two alignments.
TEST(DiskBoot, QuietTicksMatchFullTicks) {
    REQUIRE_BIOS();
    SteppingGuard guard;
    DiskFile prog;
    prog.load = 0x8000;
    prog.data = {0xA9, 0x5A, 0x85, 0xF0,                    // LDA #$5A; STA $F0
                 0xA9, 0x00, 0x8D, 0x20, 0x40, 0xA9, 0x0C, 0x8D, 0x21, 0x40,  // reload $0C00
                 0xA9, 0x03, 0x8D, 0x22, 0x40, 0xEA,        // repeating timer (IRQ masked)
                 0xA9, 0x80, 0x8D, 0x89, 0x40,              // wave writes on
                 0xA2, 0x3F, 0x8A, 0x9D, 0x40, 0x40, 0xCA, 0x10, 0xF9,  // a ramp into the wave table
                 0xA9, 0x00, 0x8D, 0x89, 0x40,              // wave writes off
                 0xE6, 0xF1, 0xD0, 0xFC,                    // $8027: idle 256 rounds
                 0xE6, 0xF2, 0xA5, 0xF2, 0x49, 0x80, 0x8D, 0x80, 0x40,  // volume: direct gain or envelope
                 0xA5, 0xF2, 0x8D, 0x82, 0x40, 0x29, 0x83, 0x8D, 0x83, 0x40,  // pitch, halt
                 0x29, 0x03, 0x8D, 0x89, 0x40,              // master volume
                 0xAD, 0x30, 0x40, 0x4C, 0x27, 0x80};       // acknowledge; JMP $8027
    const std::vector<uint8_t> image = disk_image({disk_side(0, prog)});
    struct Run {
        std::vector<FrameHashes> frames;
        std::vector<std::vector<uint8_t>> regs;
        std::vector<int16_t> samples;
    };
    for (int profile : {0, 1})
        for (uint8_t align : {1, 2}) {
            Run runs[3];
            const Stepping modes[3] = {FULL_MODEL, CREDIT_OFF, BATCHED};
            for (int m = 0; m < 3; m++) {
                set_stepping(modes[m]);
                fds_quiet_enabled = m != 0;
                apu_lazy_path = m == 2;
                power(image, options(profile), align);
                mach_audio_enable(48000);
                int16_t buf[2048];
                while (mach_audio_read(buf, 2048) > 0) {}  // samples an earlier test left unread
                for (int f = 0; f < 40; f++) {
                    romrun_frame();
                    runs[m].frames.push_back(frame_hashes());
                    const uint8_t* r = (const uint8_t*)&cart.regs.fds;
                    runs[m].regs.emplace_back(r, r + sizeof cart.regs.fds);
                    for (int n; (n = mach_audio_read(buf, 2048)) > 0;)
                        runs[m].samples.insert(runs[m].samples.end(), buf, buf + n);
                }
                mach_audio_enable(0);
            }
            fds_quiet_enabled = 1;
            apu_lazy_path = true;
            uint8_t rounds = 0;
            mach_peek(0xF2, &rounds);
            EXPECT_GT(rounds, 100) << "the program did not run";
            for (int m = 1; m < 3; m++) {
                SCOPED_TRACE("profile " + std::to_string(profile) + " alignment " + std::to_string(align) + " mode " +
                             std::to_string(m));
                for (size_t f = 0; f < runs[0].frames.size(); f++) {
                    ASSERT_TRUE(runs[m].regs[f] == runs[0].regs[f]) << "frame " << f + 1;
                    ASSERT_TRUE(runs[m].frames[f] == runs[0].frames[f]) << "frame " << f + 1;
                }
                EXPECT_TRUE(runs[m].samples == runs[0].samples);
            }
        }
}

TEST(DiskBoot, SaveStateRoundTrip) {
    REQUIRE_BIOS();
    power(two_sides(), options(1));
    romrun_frames(8);
    uint8_t* bytes = nullptr;
    size_t size = 0;
    char msg[160] = "";
    ASSERT_TRUE(cyc_state_save_image(&bytes, &size, msg, sizeof msg)) << msg;
    romrun_frames(10);
    FrameHashes later = frame_hashes();
    ASSERT_TRUE(cyc_state_load_image(bytes, size, msg, sizeof msg)) << msg;
    romrun_frames(10);
    EXPECT_TRUE(frame_hashes() == later);
    // Another image (different side count) refuses the state.
    power(disk_image({disk_side(0, disk_marker_program(0x5A))}), options(1));
    EXPECT_FALSE(cyc_state_load_image(bytes, size, msg, sizeof msg));
    EXPECT_STREQ(msg, "save state of another disk image or FDS options");
    free(bytes);
}
