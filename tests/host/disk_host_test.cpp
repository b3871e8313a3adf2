// Disk host: command and side parsing, HLE word lists and their
// resolution, "CVFDSAV" disk saves, IPS patches, the disk-swap controller
// with its texts, the overlay font, the BIOS check, and a whole run of the
// command-line host with the stand-in BIOS and its sidecar.
#include "engine/descriptor.h"
#include "host/disk_host.h"
#include "host/input.h"
#include "machine/cart.h"
#include "machine/disk/fds.h"
#include "support/cli_run.h"
#include "support/disk_images.h"
#include "support/fixtures.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the caller hands its path to the host. An existing file is replaced.
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::vector<uint8_t> out;
    read_file(path, &out);
    return out;
}
bool file_exists(const std::string& path) { return std::ifstream(path).good(); }
// The marker values differ, so the two sides differ too and a test can tell which one it holds.
// Repeated calls with the same values serve as the original image in the patch tests.
std::vector<uint8_t> two_sides() {
    return disk_image({disk_side(0, disk_marker_program(0x5A)), disk_side(1, disk_marker_program(0x6B))});
}
// A macro, not a function, because GTEST_SKIP returns from the function it stands in and must
// leave the test itself. It has to come before the first step that needs the BIOS.
#define REQUIRE_BIOS()                                                                     \
    do {                                                                                   \
        if (disk_test_bios().empty()) GTEST_SKIP() << "stand-in BIOS fds_bios.nes missing"; \
    } while (0)
}  // namespace

TEST(DiskHost, SideAndCommandParsing) {
    // A letter with an optional disk number gives (disk - 1) x 2 + letter: 2B is 1 x 2 + 1 = 3 and
    // 3b is 2 x 2 + 1 = 5. A bare number is the side index itself, up to 255, and -1 means the
    // text was refused.
    const struct {
        const char* text;
        int side;
    } sides[] = {{"A", 0}, {"b", 1}, {"1A", 0}, {"2B", 3}, {"3b", 5}, {"7", 7}, {"255", 255},
                 {"256", -1}, {"C", -1}, {"", -1}, {"1C", -1}, {"-1", -1}};
    for (const auto& c : sides) EXPECT_EQ(cyc_disk_side_parse(c.text), c.side) << c.text;
    EXPECT_FALSE(cyc_disk_command_add(60, "action", "1"));  // the disk button takes no side
    // Refused commands of three more kinds follow: an empty side, an unknown word and a negative
    // frame.
    EXPECT_FALSE(cyc_disk_command_add(60, "select", ""));
    EXPECT_FALSE(cyc_disk_command_add(60, "spin", nullptr));
    EXPECT_FALSE(cyc_disk_command_add(-1, "eject", nullptr));
}

// A HOST section saved right after a load records the loaded frame, not
// the frame the host had reached before the load.
TEST(DiskHost, SectionSavedAfterALoadRecordsTheLoadedFrame) {
    // The disk host keeps its state for the whole process, so the test clears it before and after
    // to be independent of its neighbours.
    cyc_disk_host_reset();
    uint8_t first[40], second[40];
    cyc_disk_note_frame(63);
    ASSERT_EQ(cyc_disk_state_save(first, sizeof first), 40);
    // Moves the host on, so that a load that failed to set the frame would leave 304 in the second
    // section and break the comparison.
    cyc_disk_note_frame(304);
    ASSERT_TRUE(cyc_disk_state_load(first, sizeof first, 1));
    EXPECT_EQ(cyc_disk_current_frame(), 63);
    ASSERT_EQ(cyc_disk_state_save(second, sizeof second), 40);
    EXPECT_EQ(memcmp(first, second, sizeof first), 0);
    // A check without applying leaves the frame alone.
    cyc_disk_note_frame(500);
    ASSERT_TRUE(cyc_disk_state_load(first, sizeof first, 0));
    EXPECT_EQ(cyc_disk_current_frame(), 500);
    cyc_disk_host_reset();
}

TEST(DiskHost, HleWordLists) {
    // For both axes 1 is on, 0 is off and -1 means that the text says nothing about it, which
    // leaves the choice to another source. Words apply from left to right, so on+no-auto-swap
    // first sets both to 1 and then swap to 0.
    const struct {
        const char* text;
        int swap, fast;
        bool ok;
    } cases[] = {
        {"off", 0, 0, true},           {"ALL", 1, 1, true},           {"auto_swap", 1, -1, true},
        {"fast-load,no-fast-load", -1, 0, true}, {"on+no-auto-swap", 0, 1, true}, {" none\t", 0, 0, true},
        {"", -1, -1, true},            {"auto-swap turbo", 1, -1, false},
    };
    for (const auto& c : cases) {
        int8_t r[2];
        size_t at = 0;
        EXPECT_EQ(cyc_fds_hle_parse(c.text, r, &at), c.ok) << c.text;
        if (!c.ok) {
            // The offset must point at the refused word, 10 in this text, so that a message can
            // quote it. The two results are not looked at after a refusal.
            EXPECT_STREQ(c.text + at, "turbo");
            continue;
        }
        EXPECT_EQ(r[0], c.swap) << c.text;
        EXPECT_EQ(r[1], c.fast) << c.text;
    }
}

TEST(DiskHost, HleResolutionAndRefusals) {
    REQUIRE_BIOS();
    ASSERT_TRUE(disk_power_on(disk_image({disk_side(0, disk_marker_program(1))}), nullptr));
    // Index 0 is auto swap and index 1 is fast load. fast_off leaves swap at -1 so that a lower
    // source can still decide it.
    const int8_t all[2] = {1, 1}, fast_off[2] = {-1, 0}, unset[2] = {-1, -1};
    cyc_fds_hle_set_source(0, all);  // game.toml: all
    cyc_fds_hle_set_facts(true, 0xE445, 0);
    cyc_fds_hle_report(false);
    // The pointer is taken once and read after every later change, so it has to keep pointing at
    // the current status.
    const CycFdsHleStatus* st = cyc_fds_hle_status();
    // game.toml asks for both, but a single side leaves nothing to swap to, so the wish is refused
    // with a reason while fast load stays on.
    EXPECT_FALSE(st->auto_swap);
    EXPECT_STREQ(st->auto_swap_reason, "the image has one side");
    EXPECT_TRUE(st->fast_load);
    EXPECT_STREQ(st->fast_load_source, "game.toml");
    EXPECT_STREQ(cyc_fds_hle_status_text(), "HLE FAST (NO SWAP)");
    cyc_fds_hle_set_source(3, fast_off);  // the command line wins
    cyc_fds_hle_report(false);
    EXPECT_FALSE(st->fast_load);
    EXPECT_STREQ(st->fast_load_source, "cli");
    // The counter must rise when a toggle changes the settings, which lets a reader notice the
    // change without comparing them.
    uint32_t serial = cyc_fds_hle_settings_counter();
    // Axis 1 is fast load. A toggle ranks above the command line, which had just switched it off.
    cyc_fds_hle_set_axis(1, 1);  // toggle
    EXPECT_TRUE(st->fast_load);
    EXPECT_STREQ(st->fast_load_source, "toggle");
    EXPECT_GT(cyc_fds_hle_settings_counter(), serial);
    // 0x80 removes the toggle instead of setting a value, so the command line's choice shows
    // again.
    cyc_fds_hle_set_axis(1, 0x80);
    EXPECT_STREQ(st->fast_load_source, "cli");
    // Two sides, no anchor.
    ASSERT_TRUE(disk_power_on(two_sides(), nullptr));
    // The image now has two sides, but the anchor passed as the second argument is 0 where the
    // first case had 0xE445, so a different reason is expected.
    cyc_fds_hle_set_facts(true, 0, 0);
    cyc_fds_hle_report(false);
    EXPECT_STREQ(st->auto_swap_reason, "no disk-ID check anchor is known for this BIOS");
    // Sources and engine settings outlive the test, so every source is cleared and the engine is
    // switched off for the tests that follow.
    for (int s = 0; s < CYC_HLE_SOURCES; s++) cyc_fds_hle_set_source(s, unset);
    cyc_fds_hle_report(false);
    const FdsHleConfig off = {0, 0, 0, 0};
    fds_hle_configure(&off);
}

TEST(DiskSave, RoundTripAndRefusals) {
    REQUIRE_BIOS();
    const std::string dir = fresh_temp_dir("disksave");
    const std::string save = dir + "/game.fdssave";
    const std::vector<uint8_t> image = two_sides();
    ASSERT_TRUE(disk_power_on(image, nullptr));
    // The paths are the save file, the patch to import and the patch to export, and null leaves
    // one out. The image is passed as well, since a save belongs to one image.
    ASSERT_TRUE(cyc_disk_save_open(save.c_str(), nullptr, nullptr, image.data(), image.size(), nullptr));
    EXPECT_TRUE(cyc_disk_save(3));  // nothing written: no file
    EXPECT_FALSE(file_exists(save));
    uint32_t len;
    std::vector<uint8_t> changed(fds_side_data(1, &len), fds_side_data(1, &len) + len);
    // Byte 5000 of side 1 marks the change: the checks further down look at this one position to
    // see whether a save was taken or refused.
    changed[5000] ^= 0xFF;
    ASSERT_TRUE(fds_side_replace(1, changed.data(), (uint32_t)changed.size()));
    ASSERT_TRUE(cyc_disk_save(1));
    std::vector<uint8_t> file = read_bytes(save);
    // One stored side makes 40 bytes before it, 12 bytes of its own header, the data and a 4-byte
    // CRC at the end, so 44 + 12 + data.
    ASSERT_EQ(file.size(), 44 + 12 + changed.size());
    EXPECT_EQ(0, memcmp(file.data(), "CVFDSAV\x1A", 8));
    EXPECT_EQ(file[35], 1);  // one stored side
    EXPECT_EQ(file[40], 1);  // side 1

    // A fresh run takes it back.
    ASSERT_TRUE(disk_power_on(image, nullptr));
    ASSERT_TRUE(cyc_disk_save_open(save.c_str(), nullptr, nullptr, image.data(), image.size(), nullptr));
    EXPECT_EQ(fds_side_data(1, &len)[5000], changed[5000]);
    EXPECT_STREQ(cyc_disk_save_status_text(), "SAVE LOADED");

    // Option bytes are not compared.
    std::vector<uint8_t> options_differ = file;
    options_differ[32] ^= 1;
    // The CRC at the end covers everything before it. It is computed again after the edit, because
    // otherwise the file would be refused for the CRC and the option byte would never be judged.
    uint32_t crc = rom_crc32(0, options_differ.data(), options_differ.size() - 4);
    memcpy(&options_differ[options_differ.size() - 4], &crc, 4);
    write_file(save, options_differ);
    ASSERT_TRUE(disk_power_on(image, nullptr));
    EXPECT_TRUE(cyc_disk_save_open(save.c_str(), nullptr, nullptr, image.data(), image.size(), nullptr));

    // Each case damages one byte by XOR with value. fix_crc repairs the trailing CRC so that the
    // check behind it is the one that refuses. Offset 100 lies in the side data and its CRC stays
    // stale. At offset 40, 1 XOR 3 gives side 2, one past the last of two sides.
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
        bool fix_crc;
    } cases[] = {
        {"trailing CRC", 100, 1, false}, {"newer version", 8, 2, true},  {"version 0", 8, 1, true},
        {"identity", 12, 1, true},       {"side index = count", 40, 3, true}, {"reserved", 36, 1, true},
        {"side CRC", 48, 1, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = file;
        bad[c.offset] ^= c.value;
        if (c.fix_crc) {
            uint32_t k = rom_crc32(0, bad.data(), bad.size() - 4);
            memcpy(&bad[bad.size() - 4], &k, 4);
        }
        write_file(save, bad);
        // Every case starts from the unchanged image, so a side altered by an earlier case cannot
        // hide or cause a failure.
        ASSERT_TRUE(disk_power_on(image, nullptr));
        EXPECT_FALSE(cyc_disk_save_open(save.c_str(), nullptr, nullptr, image.data(), image.size(), nullptr))
            << c.name;
        EXPECT_EQ(fds_side_data(1, &len)[5000], fds_side_original(1, &len)[5000])  // the image stays as loaded
            << c.name;
        EXPECT_EQ(read_bytes(save), bad) << c.name;  // the refused file stays as it was
    }
    // The last case drops the final byte, so the file is shorter than its header and side records
    // call for.
    write_file(save, std::vector<uint8_t>(file.begin(), file.end() - 1));
    ASSERT_TRUE(disk_power_on(image, nullptr));
    EXPECT_FALSE(cyc_disk_save_open(save.c_str(), nullptr, nullptr, image.data(), image.size(), nullptr));
    cyc_disk_save_close();
}

TEST(DiskSave, AutosaveRules) {
    REQUIRE_BIOS();
    const std::string dir = fresh_temp_dir("diskauto");
    const std::string save = dir + "/game.fdssave";
    const std::vector<uint8_t> image = two_sides();
    ASSERT_TRUE(disk_power_on(image, nullptr));
    ASSERT_TRUE(cyc_disk_save_open(save.c_str(), nullptr, nullptr, image.data(), image.size(), nullptr));
    uint32_t len;
    std::vector<uint8_t> changed(fds_side_data(0, &len), fds_side_data(0, &len) + len);
    changed[4000] ^= 1;
    // Replacing the side's stream stands in for a disk write and makes the side count as changed.
    fds_side_replace(0, changed.data(), (uint32_t)changed.size());
    // The change was made before frame 1. Ticks 1 to 59 must leave it unsaved, and the tick of
    // frame 60 writes the file without a call to cyc_disk_save.
    for (long f = 1; f < 60; f++) cyc_disk_autosave_tick(f);
    EXPECT_STREQ(cyc_disk_save_status_text(), "UNSAVED");
    cyc_disk_autosave_tick(60);
    EXPECT_STREQ(cyc_disk_save_status_text(), "SAVED F60");
    EXPECT_TRUE(file_exists(save));
    cyc_disk_save_close();
}

TEST(DiskIps, RunRecordsAndRoundTrip) {
    std::vector<uint8_t> original(2000, 0), patched = original;
    for (int i = 100; i < 400; i++) patched[i] = 0x77;        // 300 equal bytes
    patched[1000] = 1, patched[1001] = 2, patched[1002] = 3;  // a plain record
    patched.push_back(9);                                    // growth
    // The build takes two calls: with a null buffer it returns the size, which sizes the vector,
    // and the second call fills it. Both calls need the same inputs. The other patch tests use the
    // same pattern.
    std::vector<uint8_t> ips(cyc_ips_build(original.data(), original.size(), patched.data(), patched.size(), nullptr, 0));
    cyc_ips_build(original.data(), original.size(), patched.data(), patched.size(), ips.data(), ips.size());
    // A run record is a 3-byte offset, a length of 0, a 2-byte count and the value: 0x000064 is
    // 100, 0x012C is 300, and the byte is 0x77.
    const uint8_t run[] = {0x00, 0x00, 0x64, 0x00, 0x00, 0x01, 0x2C, 0x77};
    ASSERT_GE(ips.size(), 5 + sizeof run);
    EXPECT_EQ(0, memcmp(ips.data() + 5, run, sizeof run));  // one run record of 300
    // In order: 5 bytes of magic, the run of 8, the plain record with 5 + 3, the grown byte with 5
    // + 1, and 3 for EOF, 30 in all.
    EXPECT_EQ(ips.size(), 5u + 8 + (5 + 3) + (5 + 1) + 3);
    uint8_t* out = nullptr;
    size_t out_size = 0;
    // The result is a new buffer that the caller frees. It must have 2001 bytes here, since the
    // patch adds one past the original end.
    ASSERT_TRUE(cyc_ips_apply(ips.data(), ips.size(), original.data(), original.size(), &out, &out_size));
    EXPECT_EQ(std::vector<uint8_t>(out, out + out_size), patched);
    free(out);
    // A plain stretch with a 14-byte run ends before the run.
    std::vector<uint8_t> mixed = original;
    mixed[10] = 5;
    for (int i = 11; i < 25; i++) mixed[i] = 6;
    std::vector<uint8_t> m(cyc_ips_build(original.data(), original.size(), mixed.data(), mixed.size(), nullptr, 0));
    cyc_ips_build(original.data(), original.size(), mixed.data(), mixed.size(), m.data(), m.size());
    // Bytes 10 to 24 as one plain record would cost 5 + 15 = 20. One plain byte and a run cost 6 +
    // 8 = 14, so the whole patch has 22 bytes and not 28.
    EXPECT_EQ(m.size(), 5u + (5 + 1) + 8 + 3);

    // Each patch breaks one rule. The third claims 9 data bytes where only 4 bytes are left in the
    // patch. The last writes at 0x1000, so it needs 4097 bytes, but the size after EOF says 1.
    const struct {
        const char* name;
        std::vector<uint8_t> patch;
    } bad[] = {
        {"no magic", {'P', 'A', 'T', 'C', 'X', 'E', 'O', 'F'}},
        {"no EOF", {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 1, 5}},
        {"record past the end", {'P', 'A', 'T', 'C', 'H', 0, 0, 1, 0, 9, 5, 'E', 'O', 'F'}},
        {"size below the records", {'P', 'A', 'T', 'C', 'H', 0, 0x10, 0, 0, 1, 5, 'E', 'O', 'F', 0, 0, 1}},
    };
    for (const auto& b : bad) {
        uint8_t* o = nullptr;
        size_t n = 0;
        EXPECT_FALSE(cyc_ips_apply(b.patch.data(), b.patch.size(), original.data(), original.size(), &o, &n)) << b.name;
    }
}

TEST(DiskIps, ExportOfAnUnchangedDiskIsEmpty) {
    REQUIRE_BIOS();
    const std::string dir = fresh_temp_dir("diskips");
    const std::vector<uint8_t> image = two_sides();
    ASSERT_TRUE(disk_power_on(image, nullptr));
    const std::string out = dir + "/out.ips";
    // Here the third path is given, the export file. The export that follows must consist of the
    // magic and EOF with no record between them, as no side was changed.
    ASSERT_TRUE(cyc_disk_save_open(nullptr, nullptr, out.c_str(), image.data(), image.size(), nullptr));
    ASSERT_TRUE(cyc_disk_export_ips(out.c_str()));
    EXPECT_EQ(read_bytes(out), std::vector<uint8_t>({'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'}));
    // Importing a patch that changes side 1 replaces that side's stream.
    std::vector<uint8_t> patched = image;
    // The 16-byte file header and the whole of side 0 come first, so the patch touches side 1
    // alone and side 0 must still equal its original afterwards.
    patched[16 + FDS_SIDE_SIZE + 60] = 7;  // side 1, block 2's file count
    std::vector<uint8_t> ips(cyc_ips_build(image.data(), image.size(), patched.data(), patched.size(), nullptr, 0));
    cyc_ips_build(image.data(), image.size(), patched.data(), patched.size(), ips.data(), ips.size());
    const std::string in = dir + "/in.ips";
    write_file(in, ips);
    ASSERT_TRUE(disk_power_on(image, nullptr));
    // The second path is the import: the patch is applied while the save is opened, without a
    // separate call.
    ASSERT_TRUE(cyc_disk_save_open(nullptr, in.c_str(), nullptr, image.data(), image.size(), nullptr));
    uint32_t a, b;
    EXPECT_EQ(0, memcmp(fds_side_data(0, &a), fds_side_original(0, &b), a));
    EXPECT_NE(0, memcmp(fds_side_data(1, &a), fds_side_original(1, &b), a));
    cyc_disk_save_close();
}

// --- swap controller --------------------------------------------------------------

namespace {
// A drive without timing: side is the index of the inserted side, or -1 when the drive is empty.
// The tests set writing directly to hold back an eject.
struct FakeDrive {
    int side = 0, count = 2;
    bool writing = false, motor = false;
};
// The table keeps a plain pointer to the drive, so the drive must outlive every use of the
// controller. The lambdas capture nothing, which is what lets them become function pointers, and
// so they reach the drive through the context.
CycDiskSwapOps fake_ops(FakeDrive* d) {
    CycDiskSwapOps ops;
    ops.context = d;
    ops.current_side = [](void* c) { return ((FakeDrive*)c)->side; };
    ops.side_count = [](void* c) { return ((FakeDrive*)c)->count; };
    ops.eject = [](void* c) {
        FakeDrive* d = (FakeDrive*)c;
        // Ejecting an empty drive and inserting into a full one are refused, so a controller that
        // mixed up the order would be left with the wrong side.
        if (d->side < 0) return false;
        d->side = -1;
        return true;
    };
    ops.insert = [](void* c, int s) {
        FakeDrive* d = (FakeDrive*)c;
        if (d->side >= 0) return false;
        d->side = s;
        return true;
    };
    ops.motor_on = [](void* c) { return ((FakeDrive*)c)->motor; };
    ops.writing = [](void* c, long) { return ((FakeDrive*)c)->writing; };
    ops.save_text = [](void*) -> const char* { return ""; };
    return ops;
}
}  // namespace

TEST(DiskSwap, ButtonSequences) {
    FakeDrive d;
    CycDiskSwapOps ops = fake_ops(&d);
    CycDiskSwap c;
    cyc_disk_swap_init(&c, &ops);
    // The arguments are a time in milliseconds and a frame. The result tells what the press did: 1
    // only shows the status, 2 starts a swap and 3 moves the target of a swap under way.
    EXPECT_EQ(cyc_disk_swap_action(&c, 1000, 10), 1);  // peek
    EXPECT_EQ(cyc_disk_swap_action(&c, 1500, 11), 2);  // eject side 0, target 1
    EXPECT_EQ(d.side, -1);
    // The eject came at frame 11 and the insert is due 30 frames later, at 41, so the ticks of
    // frames 12 to 40 must do nothing.
    for (long f = 12; f < 41; f++) EXPECT_FALSE(cyc_disk_swap_tick(&c, 1600, f));
    EXPECT_TRUE(cyc_disk_swap_tick(&c, 1700, 41));
    EXPECT_EQ(d.side, 1);
    // After the toast ran out the next press only peeks again.
    EXPECT_EQ(cyc_disk_swap_action(&c, 10000, 100), 1);

    // With four sides, another press during the wait moves the target on by one side, here from 1
    // to 2.
    FakeDrive four;
    four.count = 4;
    ops = fake_ops(&four);
    cyc_disk_swap_init(&c, &ops);
    cyc_disk_swap_action(&c, 0, 0);
    EXPECT_EQ(cyc_disk_swap_action(&c, 100, 1), 2);
    EXPECT_EQ(cyc_disk_swap_action(&c, 200, 2), 3);
    EXPECT_EQ(c.target, 2);
    // The wait starts again with each press: the last one came at frame 2, so the insert is due at
    // 2 + 30 = 32 and not at 31.
    EXPECT_EQ(c.due_frame, 32);
    // Side 7 does not exist among sides 0 to 3, so the choice is refused with 0.
    EXPECT_EQ(cyc_disk_swap_choose(&c, 300, 3, 7), 0);

    // A running write delays the eject.
    FakeDrive w;
    w.writing = true;
    ops = fake_ops(&w);
    cyc_disk_swap_init(&c, &ops);
    EXPECT_EQ(cyc_disk_swap_choose(&c, 0, 0, 0), 1);  // already in the drive
    // Accepted as a swap, but the side stays in the drive as long as the write runs.
    EXPECT_EQ(cyc_disk_swap_choose(&c, 0, 0, 1), 2);
    EXPECT_EQ(w.side, 0);
    CycDiskSwapStatus st;
    cyc_disk_swap_status(&c, 10, &st);
    char title[64], body[256];
    cyc_disk_status_text(&st, nullptr, title, sizeof title, body, sizeof body);
    EXPECT_STREQ(title, "DISK 1 SIDE A");
    // The button is called DISK when no label is given; F5 takes its place in the last case.
    // Pressing again would go back to side A, as there are only two sides.
    EXPECT_STREQ(body, "WAITING FOR THE DISK WRITE\nTHEN SWAPPING TO DISK 1 SIDE B\nDISK AGAIN: DISK 1 SIDE A");
    EXPECT_FALSE(cyc_disk_swap_tick(&c, 20, 5));
    w.writing = false;
    // The eject happens at the first tick after the write has ended, frame 6. The 30 frames count
    // from there, not from the request, so the insert comes at 36.
    EXPECT_TRUE(cyc_disk_swap_tick(&c, 30, 6));
    EXPECT_EQ(w.side, -1);
    EXPECT_TRUE(cyc_disk_swap_tick(&c, 40, 36));
    EXPECT_EQ(w.side, 1);

    // With one side there is no other target, so a second press is announced as putting the same
    // side back in.
    FakeDrive one;
    one.count = 1;
    ops = fake_ops(&one);
    cyc_disk_swap_init(&c, &ops);
    cyc_disk_swap_action(&c, 0, 0);
    cyc_disk_swap_status(&c, 1, &st);
    cyc_disk_status_text(&st, "F5", title, sizeof title, body, sizeof body);
    EXPECT_STREQ(body, "MOTOR OFF\nF5 AGAIN: REINSERT DISK 1 SIDE A");
}

TEST(DiskOverlay, FontGoldenAndBox) {
    std::vector<uint32_t> px(16 * 8, 0);
    // Each character takes 4 columns, 3 for the glyph and 1 for the gap, so four characters return
    // 16. The lower-case letter must draw as the capital, and the space and the tilde must leave
    // their cells blank.
    EXPECT_EQ(cyc_overlay_glyphs(px.data(), 16, 8, 0, 0, 1, 0xFFFFFF, "a0 ~"), 16);
    const char* golden[5] = {".#..###.........", "#.#.#.#.........", "###.#.#.........", "#.#.#.#.........",
                             "#.#.###........."};
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 16; x++)
            EXPECT_EQ(px[y * 16 + x] != 0, golden[y][x] == '#') << x << "," << y;
    // The colour was given without its top byte, and the drawn pixel must come out opaque.
    EXPECT_EQ(px[0 * 16 + 1], 0xFFFFFFFFu);

    std::vector<uint32_t> frame(256 * 240, 0xFF000000u);
    // By the box rule used further down, 100 characters would need 100 x 4 + 7 = 407 pixels. The
    // box must be held to columns 2 to 253, with the pixels just outside it untouched.
    std::string line(100, 'X');
    cyc_overlay_text(frame.data(), 256, 240, "", line.c_str());
    EXPECT_EQ(frame[6 * 256 + 1], 0xFF000000u);
    EXPECT_EQ(frame[6 * 256 + 2], 0xFFFFD25Au);
    EXPECT_EQ(frame[6 * 256 + 253], 0xFFFFD25Au);
    EXPECT_EQ(frame[6 * 256 + 254], 0xFF000000u);
    EXPECT_EQ(frame[18 * 256 + 2], 0xFFFFD25Au);           // bottom rule: 1 line x 8 + 10
    EXPECT_EQ(frame[12 * 256 + 2], 0xFF15151Cu);           // darkened black: (0 x 9 + k x 76) / 85
}

// --- BIOS check -------------------------------------------------------------------

TEST(DiskBios, CheckAndSelect) {
    const std::string dir = fresh_temp_dir("diskbios");
    const std::string bios = dir + "/rom.bin";
    // The size is right and only the contents are wrong, so the refusal must come from the CRC.
    std::vector<uint8_t> bytes(8192, 0x42);
    write_file(bios, bytes);
    const uint32_t crc = rom_crc32(0, bytes.data(), bytes.size());
    CycBiosCheck check;
    EXPECT_EQ(cyc_fds_bios_check_file(bios.c_str(), 0, false, &check), 2);
    char expected[160];
    snprintf(expected, sizeof expected, "Not the FDS BIOS: 8192 bytes, CRC %08X (expected 8192 bytes, CRC 5E607DCF)",
             crc);
    EXPECT_STREQ(check.message, expected);
    char toml[64];
    // The sidecar has the name of the BIOS file with .toml and names the CRC to accept, so the
    // same file that was refused now passes.
    snprintf(toml, sizeof toml, "crc32 = \"0x%08X\"\n", crc);
    write_file(dir + "/rom.toml", std::vector<uint8_t>(toml, toml + strlen(toml)));
    EXPECT_EQ(cyc_fds_bios_check_file(bios.c_str(), 0, true, &check), 0);
    ASSERT_NE(check.image, nullptr);
    // The accepted image belongs to the caller, who frees it.
    free(check.image);

    // The paths stand in order of rank: command line, the file selected earlier, game.toml. A
    // selected file that is gone falls through to game.toml, and the message names both facts.
    CycBiosSources gone = {nullptr, "/nonexistent/bios.rom", bios.c_str(), 0};
    EXPECT_EQ(cyc_fds_bios_select(&gone, false, &check), 0);
    // Searching backwards from position 0 can only match at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(std::string(check.message).rfind("The selected file is gone; ", 0), 0u);
    EXPECT_NE(std::string(check.message).find("game.toml [fds] bios"), std::string::npos);
    // A path named on the command line is binding: although both lower sources exist, the
    // unreadable file is an error and not a reason to fall back.
    CycBiosSources cli = {"/nonexistent/cli.rom", bios.c_str(), bios.c_str(), 0};
    EXPECT_EQ(cyc_fds_bios_select(&cli, false, &check), 1);
    EXPECT_STREQ(check.message, "Cannot read --fds-bios /nonexistent/cli.rom");

    // The bytes are all zero and offer no signature, so only the name can make the difference
    // between game.qd and game.bin.
    std::vector<uint8_t> qd(FDS_QD_SIDE_SIZE, 0);
    write_file(dir + "/game.qd", qd);
    EXPECT_TRUE(cyc_rom_is_disk_image((dir + "/game.qd").c_str()));
    write_file(dir + "/game.bin", qd);
    EXPECT_FALSE(cyc_rom_is_disk_image((dir + "/game.bin").c_str()));

    // The cartridge check: the file must hold the header's PRG and CHR.
    std::vector<uint8_t> cart(16 + 16384 + 8192, 0);
    memcpy(cart.data(), "NES\x1A\x01\x01", 6);
    CartHeader h;
    EXPECT_TRUE(cyc_rom_validate(cart.data(), cart.size(), &h));
    EXPECT_EQ(h.prg_size, 16384u);
    EXPECT_EQ(h.chr_size, 8192u);
    EXPECT_FALSE(cyc_rom_validate(cart.data(), cart.size() - 1, &h)) << "CHR cut short";
    // Starting one byte later moves the magic out of place.
    EXPECT_FALSE(cyc_rom_validate(cart.data() + 1, cart.size() - 1, &h)) << "no header";
    write_file(dir + "/cart.nes", cart);
    EXPECT_FALSE(cyc_rom_is_disk_image((dir + "/cart.nes").c_str()));
}

// --- a whole run -------------------------------------------------------------------

namespace {
// A folder with the stand-in BIOS, its sidecar (CRC and disk-ID anchor) and
// the two-sided image game.fds.
std::string disk_run_dir(const char* prefix) {
    const std::string dir = fresh_temp_dir(prefix);
    std::vector<uint8_t> bios = disk_test_bios();
    write_file(dir + "/bios.rom", bios);
    char toml[160];
    snprintf(toml, sizeof toml, "crc32 = \"0x%08X\"\nhle_id_check = 0xE445\nhle_id_pointer = \"0x00\"\n",
             rom_crc32(0, bios.data(), bios.size()));
    write_file(dir + "/bios.toml", std::vector<uint8_t>(toml, toml + strlen(toml)));
    write_file(dir + "/game.fds", two_sides());
    return dir;
}

// Looks for a line break followed by start, so it never finds the very first line of the output,
// and it returns an empty string when nothing matches. A last line without a line break is
// returned whole, as substr cuts the length to what is there.
std::string line_starting(const std::string& out, const std::string& start) {
    size_t at = out.find("\n" + start);
    if (at == std::string::npos) return "";
    size_t end = out.find('\n', at + 1);
    return out.substr(at + 1, end - at - 1);
}
}  // namespace

TEST(DiskRun, CommandLineRunWithTheStandInBios) {
    REQUIRE_BIOS();
    const std::string dir = disk_run_dir("diskrun");
    // The run boots with side B in the drive, so the BIOS has to ask for the other side and the
    // auto swap has something to do. The eject and insert come much later, when the swap is over.
    CliRun r = cli_run({"--headless", "--frames", "120", "--fds-bios", dir + "/bios.rom", "--fds-boot-disk", "B",
                        "--fds-hle", "auto-swap", "--fds-event", "100:eject", "--fds-event", "101:insert",
                        dir + "/game.fds"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("fds hle: auto-swap on (cli), fast-load off (default)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", 2 sides, BIOS "), std::string::npos);
    // The HLE put side A in; the insert without a side takes it back.
    EXPECT_NE(r.out.find("[cyc disk] f=100 eject\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[cyc disk] f=101 insert side 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fds: side 0 in the drive at exit, 0 disk bytes written, 0 disk saves written (no "
                         "--save-file: in memory only)"),
              std::string::npos)
        << r.out;
    // The auto swap answered the BIOS's second disk-ID request.
    EXPECT_EQ(line_starting(r.out, "fds hle: HLE SWAP; ").find(
                  "fds hle: HLE SWAP; 2 disk-ID requests seen, 1 auto swap, 0 disk bumps, 1 load span, "),
              0u)
        << r.out;

    // Wrong arguments must end with exit code 2: first an unknown HLE word, then a save file that
    // is the disk image itself.
    CliRun bad = cli_run({"--headless", "--frames", "1", "--fds-bios", dir + "/bios.rom", "--fds-hle", "turbo",
                          dir + "/game.fds"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("--fds-hle: unknown word at 'turbo'"), std::string::npos) << bad.err;
    CliRun same = cli_run({"--headless", "--frames", "1", "--fds-bios", dir + "/bios.rom", "--save-file",
                           dir + "/game.fds", dir + "/game.fds"});
    EXPECT_EQ(same.code, 2);
    EXPECT_NE(same.err.find("is the disk image; saves never write the image"), std::string::npos) << same.err;
}

// A build whose descriptor describes a disk image: its BIOS is used without
// --fds-bios, and its HLE words are the first source, behind the
// environment and the command line.
TEST(DiskRun, DescriptorOfADiskBuild) {
    REQUIRE_BIOS();
    const std::string dir = disk_run_dir("diskdesc");
    const std::string bios = dir + "/bios.rom";
    // The empty braces clear every field that is not set below. The descriptor stores bare
    // pointers, so bios must outlive its use.
    CycGameDescriptor d{};
    d.disk_bios = bios.c_str();
    d.disk_hle = "fast-load";
    d.disk_game = 1;
    // The host keeps the address of d until it is given another. That is why changing d.disk_hle
    // further down affects the next run, and why the test hands in null before d goes out of
    // scope.
    cyc_descriptor_use(&d);
    CliRun r = cli_run({"--headless", "--frames", "2", dir + "/game.fds"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("fds hle: auto-swap off (default), fast-load on (game.toml)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", 2 sides, BIOS " + bios + " (CRC32 "), std::string::npos) << r.out;
    EXPECT_EQ(line_starting(r.out, "fds hle: HLE").rfind("fds hle: HLE FAST; ", 0), 0u) << r.out;

    setenv("CORVANE_FDS_HLE", "auto-swap", 1);
    // Three sources meet here: the descriptor asks for fast load, the environment for auto swap,
    // and the command line refuses fast load. Each axis is settled on its own, so swap comes from
    // the environment and fast load from the command line.
    CliRun both = cli_run({"--headless", "--frames", "2", "--fds-hle", "no-fast-load", dir + "/game.fds"});
    // The comma makes sure that the new value is set before the run starts. Both runs finish
    // before the variable is removed, and the checks come after that, so a failed check cannot
    // leave it set.
    CliRun env_bad = (setenv("CORVANE_FDS_HLE", "swap", 1), cli_run({"--headless", "--frames", "2", dir + "/game.fds"}));
    unsetenv("CORVANE_FDS_HLE");
    EXPECT_EQ(both.code, 0) << both.err;
    EXPECT_NE(both.out.find("fds hle: auto-swap on (env), fast-load off (cli)\n"), std::string::npos) << both.out;
    EXPECT_EQ(env_bad.code, 2);
    EXPECT_NE(env_bad.err.find("CORVANE_FDS_HLE: unknown word at 'swap' (auto-swap, fast-load, all, off)"),
              std::string::npos)
        << env_bad.err;

    // With the environment variable gone, the bad word in the descriptor must be reported under
    // the name game.toml.
    d.disk_hle = "fast-load turbo";
    CliRun bad = cli_run({"--headless", "--frames", "2", dir + "/game.fds"});
    cyc_descriptor_use(nullptr);
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("game.toml [fds] hle: unknown word at 'turbo'"), std::string::npos) << bad.err;
}

// Outputs never replace the disk BIOS (named, or found through the build's
// descriptor) nor the IPS patch the run imports.
TEST(DiskRun, OutputsNeverReplaceTheBiosOrThePatch) {
    REQUIRE_BIOS();
    const std::string dir = disk_run_dir("diskout");
    // link.png is a symbolic link to the BIOS. Its path differs from the BIOS path, so the refusal
    // must come from comparing the files and not the names.
    const std::string bios = dir + "/bios.rom", ips = dir + "/in.ips", link = dir + "/link.png";
    const std::vector<uint8_t> patch = {'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'};
    write_file(ips, patch);
    ASSERT_EQ(symlink(bios.c_str(), link.c_str()), 0);
    std::vector<uint8_t> bios_before;
    ASSERT_TRUE(read_file(bios, &bios_before));
    const std::string game = dir + "/game.fds";
    CliRun shot = cli_run({"--headless", "--frames", "2", "--fds-bios", bios, "--screenshot", link, game});
    EXPECT_EQ(shot.code, 2);
    // The whole error text is compared, so the refusal must be the only message of the run.
    EXPECT_EQ(shot.err, "--screenshot " + link + ": output must be different from --fds-bios\n");
    CliRun hash = cli_run({"--headless", "--frames", "2", "--fds-bios", bios, "--fds-import-ips", ips,
                           "--hash-out", ips, game});
    EXPECT_EQ(hash.code, 2);
    EXPECT_EQ(hash.err, "--hash-out " + ips + ": output must be different from --fds-import-ips\n");

    CycGameDescriptor d{};
    d.disk_bios = bios.c_str();
    d.disk_game = 1;
    cyc_descriptor_use(&d);
    // No --fds-bios is given here. The BIOS is known only through the descriptor, and the message
    // names it by what it is instead of by an option.
    CliRun found = cli_run({"--headless", "--frames", "2", "--wav-out", link, game});
    cyc_descriptor_use(nullptr);
    EXPECT_EQ(found.code, 2);
    EXPECT_EQ(found.err, "--wav-out " + link + ": output must be different from the disk BIOS\n");

    std::vector<uint8_t> bios_after, patch_after;
    // Read back after all three runs, so that an output opened before the refusal would show as a
    // changed or emptied file.
    EXPECT_TRUE(read_file(bios, &bios_after) && bios_after == bios_before);
    EXPECT_TRUE(read_file(ips, &patch_after) && patch_after == patch);
}

// The exit report's HLE line: its counters, the frames the HLE was busy
// loading and their time; the switches of one run do not reach the next.
TEST(DiskRun, ExitReportCountsTheLoad) {
    REQUIRE_BIOS();
    const std::string dir = disk_run_dir("diskload");
    const std::string bios = dir + "/bios.rom", image = dir + "/game.fds";
    // Runs first with everything on, so that settings left over in the process would show up in
    // the second run, which names no HLE option and must report OFF.
    CliRun all = cli_run({"--headless", "--frames", "120", "--fds-bios", bios, "--fds-hle", "all", image});
    ASSERT_EQ(all.code, 0) << all.err;
    EXPECT_EQ(line_starting(all.out, "fds hle: HLE").rfind("fds hle: HLE SWAP FAST; ", 0), 0u) << all.out;

    CliRun r = cli_run({"--headless", "--frames", "120", "--fds-bios", bios, image});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("fds hle: auto-swap"), std::string::npos) << "no source gave a value this run";
    const std::string line = line_starting(r.out, "fds hle: ");
    unsigned ids = 0, swaps = 0, bumps = 0, spans = 0;
    long frames = -1;
    // The start values cannot come from a correct report, and the count of 9 conversions proves
    // that every field was read.
    double at60 = -1, took = -1, run = -1;
    // The scan takes at most 15 letters, which leaves one byte for the terminator.
    char paced[16] = "";
    ASSERT_EQ(sscanf(line.c_str(),
                     "fds hle: HLE OFF; %u disk-ID request seen, %u auto swaps, %u disk bumps, %u load span, %ld load "
                     "frames (%lf s at 60 fps) took %lf s (%15[a-z]); run %lf s",
                     &ids, &swaps, &bumps, &spans, &frames, &at60, &took, paced, &run),
              9)
        << line;
    // Without a swap the BIOS asks only once for a disk ID, where the run with auto swap had two
    // requests.
    EXPECT_EQ(ids, 1u);
    EXPECT_EQ(swaps + bumps, 0u);
    EXPECT_EQ(spans, 1u);
    // The boot load is busy for a part of the run, not all of it.
    EXPECT_GT(frames, 10);
    EXPECT_LT(frames, 120);
    // The report turns frames into seconds at 60.0988 frames per second, so 60 frames are about
    // 0.998 s. The margin allows for the rounding of the printed value.
    EXPECT_NEAR(at60, frames / 60.0988, 0.006);
    EXPECT_STREQ(paced, "unpaced");
    EXPECT_GT(took, 0.0);
    // The time spent loading is part of the run, so it can equal the run's time but not exceed it.
    EXPECT_LE(took, run);
}

// The exit save is written before the drive line, which counts it; the HLE
// line follows.
TEST(DiskRun, ExitSaveIsCountedInTheReport) {
    REQUIRE_BIOS();
    const std::string dir = disk_run_dir("diskexit");
    const std::vector<uint8_t> original = two_sides();
    // Only side 1 differs from the original, so the save must count exactly one changed side.
    const std::vector<uint8_t> changed =
        disk_image({disk_side(0, disk_marker_program(0x5A)), disk_side(1, disk_marker_program(0x7C))});
    std::vector<uint8_t> ips(cyc_ips_build(original.data(), original.size(), changed.data(), changed.size(), nullptr, 0));
    cyc_ips_build(original.data(), original.size(), changed.data(), changed.size(), ips.data(), ips.size());
    write_file(dir + "/changes.ips", ips);
    const std::string save = dir + "/game.fdssave";
    // The patch changes the disk before the first frame and the game writes nothing, so the report
    // must show 0 disk bytes written and still 1 save. Ten frames are too few for the autosave, so
    // the save comes from the exit.
    CliRun r = cli_run({"--headless", "--frames", "10", "--fds-bios", dir + "/bios.rom", "--save-file", save,
                        "--fds-import-ips", dir + "/changes.ips", dir + "/game.fds"});
    ASSERT_EQ(r.code, 0) << r.err;
    size_t saved = r.out.find("[cyc disk] f=10 saved 1 changed side to " + save);
    size_t drive = r.out.find("fds: side 0 in the drive at exit, 0 disk bytes written, 1 disk save written to " + save);
    size_t hle = r.out.find("fds hle: HLE OFF; ");
    ASSERT_NE(saved, std::string::npos) << r.out;
    ASSERT_NE(drive, std::string::npos) << r.out;
    ASSERT_NE(hle, std::string::npos) << r.out;
    // The order of the three texts is compared by their positions: the save comes first, as the
    // drive line already counts it.
    EXPECT_LT(saved, drive);
    EXPECT_LT(drive, hle);
    EXPECT_TRUE(file_exists(save));
}

// Disk-button presses from --fds-event: the headless loop steps the swap
// controller, and presented pictures carry its status while it is shown.
TEST(DiskRun, SwapStatusIsDrawnIntoPresentedPictures) {
    REQUIRE_BIOS();
    const std::string dir = disk_run_dir("diskshot");
    const std::string bios = dir + "/bios.rom", image = dir + "/game.fds";
    // A run without any press gives the reference pictures of frames 20 and 40, over which the
    // expected box is drawn below.
    CliRun plain = cli_run({"--headless", "--frames", "41", "--fds-bios", bios, "--present-out", dir + "/plain.png",
                            "--present-every", "20", image});
    ASSERT_EQ(plain.code, 0) << plain.err;
    // The press at frame 30 only shows the status. The one at frame 40 comes while it is still
    // shown, so it ejects, and the insert follows 30 frames later at 70.
    CliRun r = cli_run({"--headless", "--frames", "120", "--fds-bios", bios, "--fds-event", "30:action", "--fds-event",
                        "40:action", "--present-out", dir + "/shot.png", "--present-every", "20", image});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("[cyc disk] f=30 disk action: peek (side 0, target -1)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[cyc disk] f=40 eject side 0 (disk action)\n[cyc disk] f=40 disk action: swap (side -1, "
                         "target 1)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("[cyc disk] f=70 insert side 1 (disk action)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fds: side 1 in the drive at exit"), std::string::npos) << r.out;

    // Reads a picture back as pixels and also fails if it is not 256 x 240, since the code below
    // indexes it with that width.
    auto pixels = [](const std::string& path, std::vector<uint32_t>* out) {
        std::vector<uint8_t> bytes = read_bytes(path);
        int w = 0, h = 0;
        return png_stored_pixels(std::string(bytes.begin(), bytes.end()), &w, &h, out) && w == 256 && h == 240;
    };
    std::vector<uint32_t> before, shot;
    // Before the first press: the picture alone.
    ASSERT_TRUE(pixels(dir + "/plain_00020.png", &before));
    ASSERT_TRUE(pixels(dir + "/shot_00020.png", &shot));
    EXPECT_EQ(shot, before);
    // Frame 40: the swap is under way; the status box over the same picture.
    ASSERT_TRUE(pixels(dir + "/plain_00040.png", &before));
    ASSERT_TRUE(pixels(dir + "/shot_00040.png", &shot));
    std::vector<uint32_t> expected(before.size());
    // The overlay works on opaque pixels, while the pixels read from the file carry no top byte.
    // It is added before drawing and removed again afterwards, so that both sides compare alike.
    for (size_t i = 0; i < before.size(); i++) expected[i] = 0xFF000000u | before[i];
    cyc_overlay_text(expected.data(), 256, 240, "SWAPPING TO DISK 1 SIDE B",
                     "DRIVE EMPTY\nSAVE: SAVING OFF\nDISK AGAIN: DISK 1 SIDE A");
    for (uint32_t& p : expected) p &= 0xFFFFFF;
    // Makes sure that a box was drawn at all; the next check then compares every pixel.
    EXPECT_NE(shot, before);
    EXPECT_EQ(shot, expected);
    // The final picture: side B went in at frame 70 and shows again.
    ASSERT_TRUE(pixels(dir + "/shot.png", &shot));
    // 25 characters x 4 + 7 = 107 pixels, centred from column (256 - 107) / 2 = 74 to 180. Only
    // the rule at row 6 is checked, because the picture underneath has no reference at this frame.
    const int box = 25 * 4 + 7, left = (256 - box) / 2;  // "DISK AGAIN: DISK 1 SIDE A" is the longest line
    for (int x = left; x < left + box; x++) ASSERT_EQ(shot[6 * 256 + x], 0xFFD25Au) << x;
}

// The window host's step of an input script: base bytes and extended words
// only, the extended words only on the ports the script set, and the disk
// commands of the script as their frames come.
TEST(DiskScript, WindowStepTakesPadsWordsAndDiskCommands) {
    cyc_disk_host_reset();
    const std::string dir = fresh_temp_dir("diskscript");
    const std::string path = dir + "/input.txt";
    // Covers each kind of entry once: pads of port 1 and 2, an extended word for port 2, an
    // override for port 1, a disk command and a release. Five of the lines count as steps and the
    // eject as a disk event.
    const char* text = "0 A\n0 X2: L R\n0 L1: UP\n5 2:start\n10 DISK_EJECT\n12 -\n";
    write_file(path, std::vector<uint8_t>(text, text + strlen(text)));
    // The odd start values show which entries a call has written and which it left alone.
    uint8_t pads[4] = {9, 9, 9, 9};
    uint32_t words[4] = {111, 222, 333, 444};
    EXPECT_FALSE(cyc_script_step(0, pads, 4)) << "no script loaded";
    EXPECT_EQ(pads[0], 9);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_input_script_load(path.c_str()));
    ASSERT_TRUE(cyc_script_step(0, pads, 4));
    EXPECT_EQ(pads[0], 0x80) << "the override of port 1 is not a window step";
    EXPECT_EQ(pads[1], 0);
    // The result counts the ports whose word was set, here port 2 alone, whose L and R give 3. The
    // words of the other ports must keep their values.
    EXPECT_EQ(cyc_script_extra_inputs(words, 4), 1);
    EXPECT_EQ(words[0], 111u) << "port 1's word stays mapped";
    EXPECT_EQ(words[1], 3u);
    EXPECT_EQ(words[2], 333u);
    // Jumping from frame 0 to 9 must still apply the step of frame 5, so steps are caught up and
    // not matched to the exact frame. The eject of frame 10 has to stay pending.
    ASSERT_TRUE(cyc_script_step(9, pads, 2));
    EXPECT_EQ(pads[1], 0x10);
    EXPECT_TRUE(cyc_disk_commands_pending());
    ASSERT_TRUE(cyc_script_step(10, pads, 2));
    EXPECT_FALSE(cyc_disk_commands_pending());
    // The count of 1 covers port 1 alone. The release clears it, and pads[1] keeps the value of
    // the earlier call.
    ASSERT_TRUE(cyc_script_step(12, pads, 1));
    EXPECT_EQ(pads[0], 0);
    EXPECT_EQ(pads[1], 0x10);
    cyc_input_script_free();
    EXPECT_FALSE(cyc_script_step(13, pads, 2));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("input: 5 steps, 1 disk events, 0 cheat commands from "), std::string::npos) << out;
    EXPECT_NE(out.find("[cyc disk] f=10 eject"), std::string::npos) << out;
}

// A state saved while a swap waits for its insert carries the swap in its
// HOST section; with --replay-exact the headless run leaves the swap
// controller out (and drops the pending swap).
TEST(DiskRun, PendingSwapInASavedState) {
    REQUIRE_BIOS();
    const std::string dir = disk_run_dir("diskstate");
    const std::string bios = dir + "/bios.rom", image = dir + "/game.fds", state = dir + "/swap.st";
    // The state is taken at frame 50, after the eject at 40 and before the insert due at 70. The
    // run has 51 frames so that frame 50 is reached and the drive is still empty at the exit.
    CliRun save = cli_run({"--headless", "--frames", "51", "--fds-bios", bios, "--fds-event", "30:action", "--fds-event",
                           "40:action", "--save-state", "50:" + state, image});
    ASSERT_EQ(save.code, 0) << save.err;
    ASSERT_NE(save.out.find("fds: side -1 in the drive at exit"), std::string::npos) << save.out;

    CliRun resumed = cli_run({"--headless", "--frames", "90", "--fds-bios", bios, "--load-state", state, image});
    ASSERT_EQ(resumed.code, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("continuing at frame 51\n"), std::string::npos) << resumed.out;
    // The due frame is stored as an absolute number: the run goes on at 51 and inserts at 70, just
    // as the first run would have.
    EXPECT_NE(resumed.out.find("[cyc disk] f=70 insert side 1 (disk action)\n"), std::string::npos) << resumed.out;
    EXPECT_NE(resumed.out.find("fds: side 1 in the drive at exit"), std::string::npos) << resumed.out;

    // The same state and length as before, with only the option added, so the missing insert can
    // be put down to --replay-exact.
    CliRun exact =
        cli_run({"--headless", "--frames", "90", "--fds-bios", bios, "--load-state", state, "--replay-exact", image});
    ASSERT_EQ(exact.code, 0) << exact.err;
    EXPECT_EQ(exact.out.find("insert side"), std::string::npos) << exact.out;
    EXPECT_NE(exact.out.find("fds: side -1 in the drive at exit"), std::string::npos) << exact.out;
}
