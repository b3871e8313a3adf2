// cyc_main in-process and the two executables: descriptor checks on our own
// images, save-path and battery rules, output failures, the exit report and
// deterministic hash lines.
#include <gtest/gtest.h>
#include "engine/descriptor.h"
#include "engine/runner.h"
#include "game/module/module_testing.h"
#include "host/entry/cli.h"
#include "machine/ppu.h"
#include "mods/api.h"
#include "mods/archive.h"
#include "platform/image_file.h"
#include "support/cli_run.h"
#include "support/fixtures.h"
#include "support/program_copy.h"
#include "window/window.h"
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads a prebuilt test image by name. A failed read is reported with EXPECT_TRUE because the
// ASSERT macros need a function that returns void; the caller then carries on with whatever was
// read.
std::vector<uint8_t> image(const char* name) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(read_file(asm_image_path(name), &bytes)) << name;
    return bytes;
}

// FNV-1a over n bytes: xor the byte in first, then multiply, with uint32_t wrapping on overflow.
// The tests use it to work out the digests they expect from the checked code, so the
// xor-then-multiply order and both constants have to stay as they are.
uint32_t fnv(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

// Metadata digest of host_check's header, worked out field by field: NROM-128,
// 8 KB CHR ROM, 8 KB battery work RAM, vertical mirroring.
uint32_t host_check_metadata() {
    // The digest depends on position, so swapping two entries gives a different value even when
    // the set of numbers is the same. The first entry, 16384, is also the PRG length that
    // CheckedImage hashes.
    const uint32_t fields[15] = {16384, 8192, 0, 8192, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0};
    uint8_t bytes[60];
    // Serialises the fields as little-endian 32-bit words whatever the host's byte order: 16384 is
    // 0x4000 and becomes 00 40 00 00, and 8192 becomes 00 20 00 00. Fifteen fields of four bytes
    // fill the 60-byte buffer exactly.
    for (int i = 0; i < 15; i++)
        for (int k = 0; k < 4; k++) bytes[i * 4 + k] = (uint8_t)(fields[i] >> (8 * k));
    return fnv(bytes, sizeof bytes);
}

// Callers rely on getting a new directory from each call. run_program asks for one of its own
// while the calling test still keeps files in the directory it got earlier, so a shared or wiped
// directory would lose them.
std::string temp_dir() { return fresh_temp_dir("cli"); }

// Opening the stream truncates, so a test can rewrite the same path with changed bytes, and an
// empty vector leaves a file of zero length. The stream closes on return, so the bytes are on disk
// before the program under test opens the path.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// stat follows links, so a dangling link counts as absent, while a folder or a device counts as
// present.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Installs a game descriptor for the duration of a test.
struct GameDescriptor {
    // Registered by address, not by value: the mod tests change target_crc32 after construction
    // and expect the run to see it. The object must therefore stay where it was built until its
    // destructor has run, and a copy would withdraw the registration when it is destroyed.
    CycGameDescriptor d{};
    explicit GameDescriptor(uint32_t prg, uint32_t metadata) {
        // The program name is quoted in the message for a PRG mismatch, so the text expected in
        // DifferentPrgGivesBothDigests depends on it.
        d.program_name = "game";
        d.title = "Boltrunner";
        d.prg_digest = prg;
        d.metadata_digest = metadata;
        cyc_descriptor_use(&d);
    }
    // The descriptor is process-wide and the tests share one process, so it is withdrawn here.
    // Otherwise later tests would be checked against a pointer to a dead object.
    ~GameDescriptor() { cyc_descriptor_use(nullptr); }
};

// The image and a descriptor made to match it. The member order matters: desc is initialised from
// bytes, so bytes has to be declared first. Adding 16 skips the iNES header, and the next 16384
// bytes are the whole PRG ROM of an NROM-128 image.
struct CheckedImage {
    std::vector<uint8_t> bytes = image("host_check");
    GameDescriptor desc{fnv(bytes.data() + 16, 16384), host_check_metadata()};
};

// The positive case the other descriptor tests lean on: it shows that the digests worked out in
// this file agree with those the program computes. If it fails, the refusals below prove little,
// since the descriptor would refuse the untouched image too.
TEST(CliDescriptor, OurImagePassesTheChecks) {
    CheckedImage c;
    CliRun r = cli_run({asm_image_path("host_check"), "--headless", "--frames", "2", "--no-save"});
    EXPECT_EQ(r.code, 0) << r.err;
    // An empty error stream also rules out a warning printed by a run that still ends with code 0.
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("mode=native frames=2 "), std::string::npos) << r.out;
}

// Runs another image against a descriptor made for host_check. The message gives the digest of the
// image found first and the expected one second, so swapped arguments fail the exact comparison,
// and so would a second message after it.
TEST(CliDescriptor, DifferentPrgGivesBothDigests) {
    CheckedImage c;
    std::vector<uint8_t> other = image("host_check_b");
    char expected[200];
    snprintf(expected, sizeof expected,
             "PRG ROM does not match the ROM 'game' was recompiled from (hash %08X, expected %08X)\n",
             fnv(other.data() + 16, 16384), fnv(c.bytes.data() + 16, 16384));
    CliRun r = cli_run({asm_image_path("host_check_b"), "--headless", "--frames", "1"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, expected);
}

// Patches single header bytes and leaves PRG ROM alone, so a refusal can come only from the
// metadata digest. It then checks that an NES 2.0 header describing the same cartridge is
// accepted, which shows that the digest covers the decoded properties and not the raw header
// bytes.
TEST(CliDescriptor, HeaderChangesAreCheckedAgainstTheMetadataDigest) {
    CheckedImage c;
    std::string dir = temp_dir();
    const char* metadata_message = "Cartridge metadata differs from the compiled program; regenerate native code\n";
    struct Row {
        const char* name;
        int offset;
        uint8_t value;
        std::vector<std::string> extra;
        bool passes;
    };
    // NES 2.0 form of the same header: flag in byte 7, 8 KB battery RAM in byte 10.
    std::vector<uint8_t> nes2 = c.bytes;
    // Bits 2 and 3 of byte 7 holding the value 2 mark an NES 2.0 header. Byte 8 is then no longer
    // a count of work RAM units but holds mapper bits, so it is cleared. The high nibble of byte
    // 10 gives battery RAM as 64 << n bytes: 64 << 7 is 8192, the size the digest expects.
    nes2[7] = 0x08;
    nes2[8] = 0;
    nes2[10] = 0x70;
    // In byte 6, bit 0 is vertical mirroring, bit 1 the battery and the high nibble the low mapper
    // bits. So 0x02 drops vertical mirroring, 0x13 keeps both flags but names mapper 1, and 0x03
    // is the combination the digest expects. Byte 8 counts 8 KB units, so 2 means 16 KB. The last
    // row passes because an iNES 1.0 header is not held to a region.
    const Row rows[] = {
        {"mirroring", 6, 0x02, {}, false},
        {"mapper", 6, 0x13, {}, false},
        {"work ram", 8, 0x02, {}, false},
        {"pal region, ines 1.0", 6, 0x03, {"--region", "pal"}, true},
    };
    for (const Row& row : rows) {
        // Starts again from the untouched image, so that one byte at most differs per row and a
        // refusal points at that byte.
        std::vector<uint8_t> bytes = c.bytes;
        bytes[row.offset] = row.value;
        std::string path = dir + "/" + row.name + ".nes";
        write_bytes(path, bytes);
        std::vector<std::string> args = {path, "--headless", "--frames", "1", "--no-save"};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        CliRun r = cli_run(args);
        if (row.passes) {
            EXPECT_EQ(r.code, 0) << row.name << ": " << r.err;
        } else {
            EXPECT_EQ(r.code, 2) << row.name;
            EXPECT_EQ(r.err, metadata_message) << row.name;
        }
    }
    std::string path = dir + "/nes2.nes";
    write_bytes(path, nes2);
    CliRun r = cli_run({path, "--headless", "--frames", "1", "--no-save"});
    EXPECT_EQ(r.code, 0) << "NES 2.0 header of the same cartridge: " << r.err;
    nes2[12] = 1;  // PAL timing fails the gate on NTSC
    write_bytes(path, nes2);
    r = cli_run({path, "--headless", "--frames", "1", "--no-save"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, metadata_message);
    nes2[12] = 0;  // NTSC timing fails the gate on PAL
    write_bytes(path, nes2);
    // With byte 12 back at 0 the file has the bytes that passed above without --region. The
    // refusal here therefore comes from the chosen region disagreeing with the header's timing,
    // not from the file alone.
    r = cli_run({path, "--headless", "--frames", "1", "--no-save", "--region", "pal"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, metadata_message);
}

// Follows a disk image through the refusals in turn: no BIOS given, a BIOS path that cannot be
// read, and options meant for cartridges. It ends with a direct check that the record used for
// disks does not satisfy a cartridge's metadata digest.
TEST(CliDescriptor, DiskImageIsRefused) {
    CheckedImage c;
    std::string dir = temp_dir();
    // One disk side is 65500 bytes, after a 16-byte header.
    std::vector<uint8_t> disk(16 + 65500, 0);
    // Copies five bytes: the four-byte magic and a side count of 1. The literal's closing zero is
    // left out.
    memcpy(disk.data(), "FDS\x1A\x01", 5);
    // The first block of a side starts with block code 1 and a 14-character signature, 15 bytes in
    // all. Without it the image might be refused for its contents before the question of the BIOS
    // comes up.
    memcpy(disk.data() + 16, "\x01*NINTENDO-HVC*", 15);
    std::string path = dir + "/game.fds";
    write_bytes(path, disk);
    CliRun r = cli_run({path, "--headless"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, path +
                         " needs the Famicom Disk System BIOS, and none is selected.\nTo provide it, give --fds-bios "
                         "FILE, or build with game.toml [fds] bios (the window reads [FDS] Bios in its config.ini; "
                         "headless runs do not).\n");
    r = cli_run({path, "--headless", "--fds-bios", dir + "/missing.rom"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "Cannot read the FDS BIOS " + dir + "/missing.rom (--fds-bios).\n");
    // No BIOS is given here either, yet the error is about the option. The cartridge options are
    // thus checked before the BIOS is looked for.
    r = cli_run({path, "--headless", "--acccoin"});
    EXPECT_EQ(r.err, "--acccoin/--spam need a cartridge\n");
    // Past the disk load, the fixed disk record never matches a cartridge's digest.
    CartHeader h;
    cyc_disk_header_record(&h);
    EXPECT_FALSE(cyc_metadata_matches(&h, 0, host_check_metadata()));
}

// A table of runs that have to end with code 2 before the first frame. The early rows fail while
// the image is loaded, the later ones in the options and output files that are set up once a good
// image is in place. Error text is compared whole, so an extra line fails a row too.
TEST(CliRunErrors, ImageAndPreparationErrors) {
    std::string dir = temp_dir();
    write_bytes(dir + "/empty.nes", {});
    // Long enough to get past the check for an empty file, but without the iNES magic, so the
    // magic is what gets reported.
    write_bytes(dir + "/junk.nes", std::vector<uint8_t>(64, 0x20));
    std::vector<uint8_t> no_sides(16 + 65500, 0);
    // Copies the magic alone and leaves the side count at 0. The file is still long enough for one
    // side, so the count is the only thing wrong with it.
    memcpy(no_sides.data(), "FDS\x1A", 4);
    write_bytes(dir + "/nosides.fds", no_sides);
    std::string rom = asm_image_path("host_check");
    std::vector<uint8_t> mapper255 = image("host_check");
    // The mapper number takes its low four bits from the high nibble of byte 6 and the next four
    // from the high nibble of byte 7, so setting both gives 0xFF, or 255. Using |= keeps the
    // mirroring and battery flags in the low nibble.
    mapper255[6] |= 0xF0;
    mapper255[7] |= 0xF0;
    write_bytes(dir + "/mapper255.nes", mapper255);
    // Paths that name no file, each refused with what it names.
    ASSERT_EQ(mkfifo((dir + "/pipe.nes").c_str(), 0600), 0);
    // A device with no end: reading it until end of file would never finish, so this too has to be
    // refused by type.
    ASSERT_EQ(symlink("/dev/zero", (dir + "/zero.nes").c_str()), 0);
    // The link points at its own name. A relative target is resolved from the folder of the link,
    // so both this and the dangling link below stay inside the temporary folder.
    ASSERT_EQ(symlink("loop.nes", (dir + "/loop.nes").c_str()), 0);
    ASSERT_EQ(symlink("gone.nes", (dir + "/dangling.nes").c_str()), 0);
    // The fixed message, then the path and why.
    auto load_failure = [](const std::string& path, const std::string& reason) {
        return "cannot load selected ROM (invalid or unsupported cartridge)\n" + path + ": " + reason + "\n";
    };
    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    // Alignment has four values on NTSC and five on PAL, so 4 is the first refused on NTSC and 5
    // the first on PAL. The barcode 12345670 has a valid check digit: 3*(1+3+5+7) + (2+4+6) = 60,
    // a multiple of ten, which leaves 0. It is refused because the cartridge has no Datach, not
    // because of its digits.
    const Row rows[] = {
        {{dir + "/missing.nes", "--headless"}, load_failure(dir + "/missing.nes", "does not exist")},
        {{dir, "--headless"}, load_failure(dir, "is a folder")},
        {{dir + "/pipe.nes", "--headless"}, load_failure(dir + "/pipe.nes", "is a FIFO (named pipe), not a file")},
        {{dir + "/zero.nes", "--headless"}, load_failure(dir + "/zero.nes", "is a device, not a file")},
        {{dir + "/loop.nes", "--headless"},
         load_failure(dir + "/loop.nes", "is a link loop (too many levels of symbolic links)")},
        {{dir + "/dangling.nes", "--headless"},
         load_failure(dir + "/dangling.nes", "is a link to a file that does not exist")},
        {{dir + "/empty.nes", "--headless"}, load_failure(dir + "/empty.nes", "the file is empty")},
        {{dir + "/junk.nes", "--headless"}, load_failure(dir + "/junk.nes", "not an iNES image (bad magic)")},
        {{dir + "/nosides.fds", "--headless"},
         load_failure(dir + "/nosides.fds", "disk image header declares 0 sides")},
        {{dir + "/mapper255.nes", "--headless", "--no-save"},
         load_failure(dir + "/mapper255.nes", "unsupported mapper 255")},
        {{rom, "--headless", "--no-save", "--align", "4"}, "--align: 0..3 for this region\n"},
        {{rom, "--headless", "--no-save", "--align", "-1"}, "--align: 0..3 for this region\n"},
        {{rom, "--headless", "--no-save", "--align", "5", "--region", "pal"}, "--align: 0..4 for this region\n"},
        {{rom, "--headless", "--no-save", "--replay-view", "0"}, "--replay-view: unavailable view mode\n"},
        {{rom, "--headless", "--no-save", "--replay-view", "0", "--replay-exact"},
         "--replay-view: unavailable view mode\n"},
        {{rom, "--headless", "--no-save", "--barcode", "12345670"},
         "barcode requires Datach, 8/12/13 digits with valid checksum, and a positive module duration\n"},
        {{rom, "--headless", "--no-save", "--frame-log", dir + "/no/such/dir/f.log"},
         "cannot write " + dir + "/no/such/dir/f.log: No such file or directory\n"},
        {{rom, "--no-save", "--hash-out", dir + "/no/h.txt"}, "cannot write " + dir + "/no/h.txt: No such file or directory\n"},
        {{rom, "--no-save", "--trace-frame", "0", "--trace-out", dir + "/no/t.txt"},
         "cannot write " + dir + "/no/t.txt: No such file or directory\n"},
        {{rom, "--no-save", "--wav-out", dir + "/no/a.wav"}, "cannot write " + dir + "/no/a.wav: No such file or directory\n"},
    };
    for (const Row& row : rows) {
        CliRun r = cli_run(row.args);
        EXPECT_EQ(r.code, 2) << row.args[0] << " " << row.args.back();
        EXPECT_EQ(r.err, row.err) << row.args[0] << " " << row.args.back();
        // The line with the mode opens the figures of a finished run, so its absence shows that
        // set-up stopped the program before it ran.
        EXPECT_EQ(r.out.find("mode="), std::string::npos) << "no report after a set-up error";
    }
    // A file larger than any image is refused from its size, unread.
    const std::string big = dir + "/big.nes";
    write_bytes(big, {});
    // Extends the file to 1 GiB without writing data, so it stays sparse and costs next to no disk
    // space.
    ASSERT_EQ(truncate(big.c_str(), 1ll << 30), 0);
    // The counter is cumulative over the process, so the test compares it before and after the
    // run. An equal value proves that the refusal came from the size alone.
    const uint64_t before = plat_image_bytes_read();
    CliRun r = cli_run({big, "--headless"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, load_failure(big, "the file is larger than any cartridge or disk image"));
    EXPECT_EQ(plat_image_bytes_read(), before);
    // cli_run works inside the test process, so a game module installed during a run would carry
    // over to the next test. Installing null puts that back.
    game_module_install_for_test(nullptr);
}

// The plugin callback is a plain function without a context argument, so the count has to live at
// namespace scope.
int cli_plugin_starts = 0;
void cli_plugin_start() { cli_plugin_starts++; }

// Package "t" in a mods root: one feature, on by default, starting the plugin.
void write_plugin_package(const std::string& root, const char* target_crc, const char* plugin) {
    std::string pkg = root + "/packages/t/1";
    ASSERT_EQ(system(("mkdir -p " + pkg).c_str()), 0);
    std::ofstream(pkg + "/manifest.toml") << "format_version = 1\nid = \"t\"\nversion = \"1\"\nname = \"T\"\n"
                                             "[[target]]\ngame_id = \"bolt-runner-usa\"\nrom_crc32 = \""
                                          << target_crc << "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
                                             "[[plugin]]\nfeature = \"f\"\nid = \""
                                          << plugin << "\"\n";
}

TEST(CliMods, HeadlessRunCommitsAndStartsTheSelectedPlugins) {
    CheckedImage c;
    // Set after the descriptor was installed, which works because it is installed by address. The
    // CRC covers everything after the 16-byte header, PRG and CHR together, unlike the FNV digest,
    // which covers PRG alone.
    c.desc.d.target_crc32 = mod_crc32(c.bytes.data() + 16, c.bytes.size() - 16);
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", c.desc.d.target_crc32);
    ASSERT_EQ(mod_plugin_register("test.cli-start", cli_plugin_start), 1);
    std::string dir = temp_dir();
    write_plugin_package(dir, crc, "test.cli-start");
    // Reset here because the counter survives when the test is repeated in the same process.
    cli_plugin_starts = 0;
    CliRun r = cli_run({asm_image_path("host_check"), "--headless", "--frames", "1", "--no-save", "--mods-root", dir});
    EXPECT_EQ(r.code, 0) << r.err;
    // Exactly one start: the feature is on by default, so the headless run selects it without any
    // stored choice, and it must not be started twice.
    EXPECT_EQ(cli_plugin_starts, 1);
    EXPECT_TRUE(exists(dir + "/state.toml")) << "the commit writes the selection";
    game_module_install_for_test(nullptr);
}

int cli_target_starts = 0;
void cli_target_start() { cli_target_starts++; }

// Without a game descriptor the program runs any cartridge: the image it
// is given is the catalog's target. With a descriptor, its target holds.
TEST(CliMods, TargetIsTheImageWithoutADescriptor) {
    std::vector<uint8_t> bytes = image("host_check");
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", mod_crc32(bytes.data() + 16, bytes.size() - 16));
    ASSERT_EQ(mod_plugin_register("test.cli-target", cli_target_start), 1);
    std::string dir = temp_dir();
    write_plugin_package(dir, crc, "test.cli-target");
    // No descriptor is installed at this point, so the package can match only through the CRC of
    // the image itself.
    CliRun r = cli_run({asm_image_path("host_check"), "--headless", "--frames", "1", "--no-save", "--mods-root", dir});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(cli_target_starts, 1);
    game_module_install_for_test(nullptr);

    // The descriptor comes into force from this line on, not from the start of the test, because
    // the run above needs the program without one.
    CheckedImage c;
    // A target that is not the image's CRC. The image still passes the PRG and metadata checks,
    // and the same package worked a moment ago, so the refusal can come only from the descriptor's
    // target.
    c.desc.d.target_crc32 = 0x0123abcd;
    r = cli_run({asm_image_path("host_check"), "--headless", "--frames", "1", "--no-save", "--mods-root", dir});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "mods: The selected ROM does not match this mod catalog target.\n");
    game_module_install_for_test(nullptr);
}

TEST(CliRunErrors, UsageWithoutAnImage) {
    CliRun r = cli_run({"--headless"});
    EXPECT_EQ(r.code, 2);
    // rfind with position 0 looks for a match at index 0 alone, which makes it a test for a
    // prefix. The same idiom is used throughout this file.
    EXPECT_EQ(r.err.rfind("usage: cycrun <rom.nes | disk.fds> [--interp-only] [--align N] [--scale N]\n", 0), 0u)
        << r.err;
    const std::string last = "       [--present-out FILE [--present-every N] [--present-size WxH]]\n";
    // Stops here if the text is too short, since the unsigned subtraction below would wrap and
    // substr would throw.
    ASSERT_GE(r.err.size(), last.size());
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
}

// Asks for the X11 driver on a display that is not there, so SDL cannot start. Code 1 sets this
// apart from the code 2 of refused arguments and images. The environment belongs to the whole test
// process, so the three variables are put back before the test ends.
TEST(CliRunErrors, WindowModeWithoutADisplay) {
    // An unreachable X display: the window host cannot start (exit code 1).
    const char* keep[] = {"SDL_VIDEODRIVER", "DISPLAY", "SDL_AUDIODRIVER"};
    std::string old[3];
    bool had[3];
    for (int i = 0; i < 3; i++) {
        // The value is copied into a string because setenv below may invalidate the pointer that
        // getenv returned. The had flag tells an unset variable from an empty one, so that it can
        // be unset again afterwards.
        const char* v = getenv(keep[i]);
        had[i] = v != nullptr;
        old[i] = v ? v : "";
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", ":987", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string config = temp_dir() + "/config.ini";
    CliRun r = cli_run({asm_image_path("host_check"), "--config", config, "--exit-after", "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("SDL initialization failed: "), std::string::npos) << r.err;
    for (int i = 0; i < 3; i++) {
        if (had[i]) setenv(keep[i], old[i].c_str(), 1);
        else unsetenv(keep[i]);
    }
    // Options given to the window host stay in the process after cli_run returns. They are set
    // back to an empty path and -1, so that a later test does not take up this configuration file
    // or exit limit.
    cyc_window_parse_option("--config", "");
    cyc_window_parse_option("--exit-after", "-1");
}

// Checks that a save can name neither the image nor the other save, however the path is spelled.
TEST(CliSaves, SavePathsMustNotCollide) {
    std::string dir = temp_dir();
    std::string rom = dir + "/Game.nes";
    write_bytes(rom, image("host_check"));
    std::string upper = dir + "/GAME.NES";
    struct Row {
        std::vector<std::string> extra;
        const char* err;
    };
    // The paths differ as strings but are taken as equal: letter case is ignored, and the dot
    // parts are folded away. The folder sub does not exist, so that row depends on the path being
    // folded as text and not looked up on disk.
    const Row rows[] = {
        {{"--save-file", upper}, "save files must be different from the ROM image\n"},
        {{"--save-file", dir + "/sub/../Game.nes"}, "save files must be different from the ROM image\n"},
        {{"--datach-save-file", rom}, "save files must be different from the ROM image\n"},
        {{"--save-file", dir + "/a.sav", "--datach-save-file", dir + "/./A.SAV"},
         "cartridge and Datach saves must use different files\n"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {rom, "--headless", "--frames", "1"};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        CliRun r = cli_run(args);
        EXPECT_EQ(r.code, 2) << row.extra[1];
        EXPECT_EQ(r.err, row.err) << row.extra[1];
    }
    // The untouched size is 16 header bytes, 16384 of PRG and 8192 of CHR, 24592 in all. A battery
    // save written over the image would leave 8192.
    EXPECT_EQ(read_text_file(rom).size(), 16u + 16384 + 8192) << "the image is never written";
}

// Tries different kinds of output against the image, the battery save and one another. The checks
// have to come before any output is opened, since opening the image for writing could already
// destroy it.
TEST(CliSaves, OutputsMustNotNameTheImageTheSavesOrEachOther) {
    std::string dir = temp_dir();
    std::string rom = dir + "/Game.nes";
    std::vector<uint8_t> bytes = image("host_check");
    write_bytes(rom, bytes);
    std::string link = dir + "/link.nes";
    ASSERT_EQ(symlink(rom.c_str(), link.c_str()), 0);
    std::string sav = dir + "/g.sav";
    struct Row {
        std::vector<std::string> extra;
        std::string err;
    };
    // The rows reach the image by its own name, by different letter case and through a symbolic
    // link. For --save-state the part before the colon is the frame, and the messages give the
    // path without it. In the pairs of outputs, /./a and /a count as one file although neither
    // exists yet.
    const Row rows[] = {
        {{"--save-state", "1:" + rom}, "--save-state " + rom + ": output must be different from the ROM image\n"},
        {{"--miss-log", rom}, "--miss-log " + rom + ": output must be different from the ROM image\n"},
        {{"--screenshot", dir + "/GAME.NES"},
         "--screenshot " + dir + "/GAME.NES: output must be different from the ROM image\n"},
        {{"--state-frame", "0", "--state-out", link},
         "--state-out " + link + ": output must be different from the ROM image\n"},
        {{"--save-file", sav, "--hash-out", sav}, "--hash-out " + sav + ": output must be different from --save-file\n"},
        {{"--wav-out", dir + "/a", "--frame-log", dir + "/./a"}, "--wav-out and --frame-log must use different files\n"},
        {{"--mem-out", dir + "/m", "--save-state", "1:" + dir + "/m"}, "--mem-out and --save-state must use different files\n"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {rom, "--headless", "--frames", "2", "--no-save"};
        // The row about the battery save needs saving switched on, so the trailing --no-save is
        // taken off again. This has to happen before the row's own arguments are appended, while
        // --no-save is still the last element.
        if (row.extra[0] == "--save-file") args.pop_back();
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        CliRun r = cli_run(args);
        EXPECT_EQ(r.code, 2) << row.extra[1];
        EXPECT_EQ(r.err, row.err) << row.extra[1];
        EXPECT_EQ(r.out.find("mode="), std::string::npos) << "refused before the first frame";
    }
    EXPECT_EQ(read_text_file(rom), std::string(bytes.begin(), bytes.end())) << "the image is never written";
    // Two saves of the state into one file stay allowed: the later one wins.
    CliRun r = cli_run({rom, "--headless", "--frames", "3", "--no-save", "--save-state", "1:" + dir + "/s",
                        "--save-state", "2:" + dir + "/s"});
    EXPECT_EQ(r.code, 0) << r.err;
}

// Outputs never replace the scripts and states the run reads, whatever name
// or link reaches them.
TEST(CliSaves, OutputsMustNotNameTheRunsOtherInputs) {
    std::string dir = temp_dir();
    std::string rom = asm_image_path("host_check");
    const std::string script = dir + "/input.txt", zap = dir + "/zapper.txt", state = dir + "/in.state";
    // The files hold no more than a comment sign and a newline. That is no usable save state, but
    // the rows expect the collision message alone, so the refusal comes before the inputs are
    // used.
    for (const std::string& p : {script, zap, state}) write_bytes(p, {'#', '\n'});
    std::string link = dir + "/link.txt";
    ASSERT_EQ(symlink(script.c_str(), link.c_str()), 0);
    struct Row {
        std::vector<std::string> extra;
        std::string err;
    };
    // The same input is reached through a link and through a path with a dot part, so comparing
    // the strings would not be enough. In each row the message names the output first and then the
    // option whose input it would overwrite.
    const Row rows[] = {
        {{"--input", script, "--hash-out", link}, "--hash-out " + link + ": output must be different from --input\n"},
        {{"--input", script, "--screenshot", dir + "/./input.txt"},
         "--screenshot " + dir + "/./input.txt: output must be different from --input\n"},
        {{"--zapper-port", "2", "--zapper-input", zap, "--wav-out", zap},
         "--wav-out " + zap + ": output must be different from --zapper-input\n"},
        {{"--load-state", state, "--trace-frame", "0", "--trace-out", state},
         "--trace-out " + state + ": output must be different from --load-state\n"},
        {{"--input", script, "--save-state", "1:" + link},
         "--save-state " + link + ": output must be different from --input\n"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {rom, "--headless", "--frames", "2", "--no-save"};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        CliRun r = cli_run(args);
        EXPECT_EQ(r.code, 2) << row.err;
        EXPECT_EQ(r.err, row.err);
    }
    // Reads all three inputs back, because a run could print the right error and still have
    // truncated one of them beforehand.
    for (const std::string& p : {script, zap, state}) EXPECT_EQ(read_text_file(p), "#\n") << p;
}

// A state that cannot be written must not end the run early. Of the two requested states the first
// fails; the test then expects the second state, the report for all four frames and the battery
// save, with the failure kept back for the exit code.
TEST(CliSaves, FailedStateSaveStillEndsThroughTheReportAndTheSaves) {
    std::string dir = temp_dir();
    std::string save = dir + "/keep.sav";
    std::string state = dir + "/no/such/dir/a.state";
    CliRun r = cli_run({asm_image_path("host_check"), "--headless", "--frames", "4", "--save-file", save,
                        "--save-state", "1:" + state, "--save-state", "2:" + dir + "/b.state"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--save-state " + state + ": cannot write the save state file: No such file or directory\n");
    EXPECT_NE(r.out.find("mode=native frames=4 "), std::string::npos) << "the run goes on";
    EXPECT_TRUE(exists(dir + "/b.state"));
    ASSERT_TRUE(exists(save));
    // The image leaves 0x42 in the first byte of its battery RAM. Finding it shows that the save
    // holds what the program wrote and is not just a file of the right name.
    EXPECT_EQ((uint8_t)read_text_file(save)[0], 0x42);
}

// Writes that fail after the file was opened (a full disk) fail the run after the saves.
TEST(CliSaves, FailedWritesOfOpenOutputsFailTheRun) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    std::string dir = temp_dir();
    std::string save = dir + "/keep.sav";
    struct Row {
        std::vector<std::string> extra;
        std::string err;
    };
    // With three frames numbered from 0 and a picture every 2, frames 0 and 2 are due, and the
    // plain p.png is written as well. That makes three failures, each with its own line, before
    // the line that sums them up.
    const Row rows[] = {
        {{"--frame-log", "/dev/full"}, "cannot write /dev/full: No space left on device\n"},
        {{"--wav-out", "/dev/full"}, "cannot write /dev/full: No space left on device\n"},
        {{"--hash-out", "/dev/full"}, "cannot write /dev/full: No space left on device\n"},
        {{"--present-out", dir + "/no/p.png", "--present-every", "2"},
         "cannot write " + dir + "/no/p_00000.png: No such file or directory\ncannot write " + dir +
             "/no/p_00002.png: No such file or directory\ncannot write " + dir +
             "/no/p.png: No such file or directory\n--present-out: 3 pictures could not be written\n"},
    };
    for (const Row& row : rows) {
        // Leaves out --no-save on purpose, since the point of the test is that the battery save is
        // still written when an output fails.
        std::vector<std::string> args = {asm_image_path("host_check"), "--headless", "--frames", "3", "--save-file", save};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        CliRun r = cli_run(args);
        EXPECT_EQ(r.code, 2) << row.extra[0];
        EXPECT_EQ(r.err, row.err) << row.extra[0];
        EXPECT_TRUE(exists(save)) << row.extra[0];
        // Removed so that the check in the next row cannot be satisfied by the save of this one.
        remove(save.c_str());
    }
    // An output written to a temporary file and renamed into place would turn the device into a
    // regular file. Finding a character device here shows that this did not happen.
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "a device is written in place, never replaced";
    // Streams may go to a character device; a FIFO is refused at set-up, and
    // a run refused there leaves the earlier files as they were.
    CliRun null_run = cli_run({asm_image_path("host_check"), "--headless", "--frames", "3", "--no-save", "--wav-out",
                               "/dev/null"});
    EXPECT_EQ(null_run.code, 0) << null_run.err;
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string old_hash = dir + "/h.txt";
    write_bytes(old_hash, {'o', 'l', 'd'});
    // In the first pair a good output comes before the bad one. The old hash file must keep its
    // contents even so, which means that an earlier file may not be emptied until all outputs have
    // been accepted.
    const std::vector<std::vector<std::string>> refused = {{"--hash-out", old_hash, "--wav-out", fifo},
                                                           {"--trace-frame", "1", "--trace-out", fifo}};
    for (const std::vector<std::string>& extra : refused) {
        std::vector<std::string> args = {asm_image_path("host_check"), "--headless", "--frames", "3", "--no-save"};
        args.insert(args.end(), extra.begin(), extra.end());
        CliRun r = cli_run(args);
        EXPECT_EQ(r.code, 2) << extra.back();
        EXPECT_EQ(r.err, "cannot write " + fifo + ": not a regular file\n") << extra.back();
    }
    EXPECT_EQ(read_text_file(old_hash), "old");
    // The shell's test succeeds when grep finds no name containing tmp, so a temporary file left
    // behind by a refused run shows up as a non-zero status.
    EXPECT_EQ(std::system(("test -z \"$(ls " + dir + " | grep tmp)\"").c_str()), 0) << "no temporary left";
}

// FIFOs and folders where a file is read are refused at once, with the reason.
TEST(CliSaves, InputsThatAreNotRegularFilesAreRefused) {
    std::string dir = temp_dir();
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string loop = dir + "/loop";
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    std::string rom = asm_image_path("host_check");
    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    // /dev/null is refused as an input script although it is accepted as an output elsewhere in
    // this file: inputs have to be regular files. Where the cause is an error from the system, the
    // text is the one the C library gives for it.
    const Row rows[] = {
        {{fifo}, "cannot load selected ROM (invalid or unsupported cartridge)\n" + fifo +
                     ": is a FIFO (named pipe), not a file\n"},
        {{rom, "--save-file", fifo}, "cannot read save " + fifo + ": not a regular file\n"},
        {{rom, "--save-file", dir}, "cannot read save " + dir + ": Is a directory\n"},
        {{rom, "--load-state", fifo}, "--load-state " + fifo + ": cannot read the save state file: not a regular file\n"},
        {{rom, "--load-state", dir + "/none"}, "--load-state " + dir + "/none: no save state there\n"},
        {{rom, "--input", fifo}, "cannot read " + fifo + ": not a regular file\n"},
        {{rom, "--input", dir}, "cannot read " + dir + ": Is a directory\n"},
        {{rom, "--input", "/dev/null"}, "cannot read /dev/null: not a regular file\n"},
        {{rom, "--input", loop}, "cannot read " + loop + ": Too many levels of symbolic links\n"},
        {{rom, "--zapper-port", "2", "--zapper-input", fifo}, "cannot read Zapper input " + fifo + ": not a regular file\n"},
        {{rom, "--zapper-port", "2", "--zapper-input", dir}, "cannot read Zapper input " + dir + ": Is a directory\n"},
        {{rom, "--zapper-port", "2", "--zapper-input", loop},
         "cannot read Zapper input " + loop + ": Too many levels of symbolic links\n"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.args;
        // The common arguments go after the row's own, so the image stays first. The failure
        // messages use row.args, whose last element is the path in question.
        args.insert(args.end(), {"--headless", "--frames", "1"});
        CliRun r = cli_run(args);
        EXPECT_EQ(r.code, 2) << row.args.back();
        EXPECT_EQ(r.err, row.err) << row.args.back();
    }
}

// Paths longer than the old fixed buffers are used whole or refused, never cut.
TEST(CliSaves, LongPathsAreUsedWholeOrRefused) {
    std::string dir = temp_dir();
    // Each level adds 241 characters, the slash included, so five levels add 1205. A single name
    // of 240 stays under the usual limit of 255, and the whole path stays well below Linux's 4096,
    // so the system accepts it and a failure would be the program's own.
    for (int i = 0; i < 5; i++) {
        dir += "/" + std::string(240, (char)('a' + i));
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    }
    ASSERT_GT(dir.size(), 1100u);
    // With two frames and a picture for each, the second one is number 1, so s_00001.png shows
    // that the suffix is inserted correctly in a long path.
    CliRun r = cli_run({asm_image_path("host_check"), "--headless", "--frames", "2", "--no-save", "--screenshot",
                        dir + "/s.png", "--shot-every", "1", "--save-state", "1:" + dir + "/a.state"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(exists(dir + "/s_00001.png"));
    EXPECT_TRUE(exists(dir + "/a.state"));
    // A window run: the dummy video driver stands for a display.
    const char* had = getenv("SDL_VIDEODRIVER");
    std::string saved = had ? had : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The configuration path of the window is the one that is refused for its length. The
    // important thing is that it is not shortened, since a cut path would name a different file.
    r = cli_run({asm_image_path("host_check"), "--no-save", "--config", dir + "/config.ini"});
    if (had) setenv("SDL_VIDEODRIVER", saved.c_str(), 1); else unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--config: the path is too long\n");
    // Clears the path that the refused run may have left in the window options of this process.
    cyc_window_parse_option("--config", "");
}

// The error appears twice, in two forms: a warning at start-up, when the player can still act on
// it, and the actual failure when the save is written at the end. The expected text is built with
// strerror so that it follows the C library.
TEST(CliSaves, UnwritableSaveFolderIsReportedAtStartUp) {
    std::string dir = temp_dir();
    std::string save = dir + "/missing/g.sav";
    CliRun r = cli_run({asm_image_path("host_check"), "--headless", "--frames", "1", "--save-file", save});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "the folder of save " + save + " cannot be written: " + strerror(ENOENT) +
                         "; the save at exit will fail\ncannot write save " + save + ": " + strerror(ENOENT) +
                         "; previous file retained\n");
}

TEST(CliSaves, FirstRunCreatesTheBatterySaveAndWrongSizesAreRefused) {
    std::string dir = temp_dir();
    std::string save = dir + "/new.sav";  // does not exist yet: a first run
    CliRun r = cli_run({asm_image_path("host_check"), "--headless", "--frames", "3", "--save-file", save});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string bytes = read_text_file(save);
    // The save is the 8 KB of battery work RAM with nothing added, so the file has exactly 8192
    // bytes.
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ((uint8_t)bytes[0], 0x42);

    // One byte short, the smallest possible deviation. It must be refused and neither padded nor
    // overwritten, since the file may be someone's only copy of a save.
    std::string shorter(8191, '\x11');
    write_bytes(save, std::vector<uint8_t>(shorter.begin(), shorter.end()));
    r = cli_run({asm_image_path("host_check"), "--headless", "--frames", "3", "--save-file", save});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "invalid save " + save + ": expected exactly 8192 bytes\n");
    EXPECT_EQ(read_text_file(save), shorter) << "a refused save stays as it was";
}

// The event ring is written at the end of the run. When that fails, the report has already been
// printed and the battery save must still be made; the exit code alone carries the failure.
TEST(CliSaves, FailedReportOutputKeepsTheBatterySave) {
    std::string dir = temp_dir();
    std::string save = dir + "/keep.sav";
    std::string ring = dir + "/no/such/dir/ring.txt";
    CliRun r = cli_run({asm_image_path("host_check"), "--headless", "--frames", "2", "--save-file", save, "--ring-out", ring});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "cannot write " + ring + ": No such file or directory\n");
    EXPECT_NE(r.out.find("mode=native frames=2 "), std::string::npos) << "report lines come first";
    ASSERT_TRUE(exists(save));
    EXPECT_EQ((uint8_t)read_text_file(save)[0], 0x42);
}

TEST(CliSaves, DumpThatCannotBeWrittenFailsTheRunAfterTheSaves) {
    std::string dir = temp_dir();
    std::string save = dir + "/keep.sav";
    for (const char* option : {"--state-out", "--mem-out"}) {
        // A dump needs both its file and the frame at which to take it, so the matching frame
        // option is picked for the output being tested.
        std::string frame_option = std::string(option) == "--state-out" ? "--state-frame" : "--mem-frame";
        CliRun r = cli_run({asm_image_path("host_check"), "--frames", "3", "--save-file", save, frame_option, "1", option,
                        dir + "/no/dump.txt"});
        EXPECT_EQ(r.code, 2) << option;
        EXPECT_EQ(r.err, "cannot write " + dir + "/no/dump.txt: No such file or directory\n") << option;
        EXPECT_NE(r.out.find("mode=native frames=3 "), std::string::npos) << "the run goes on";
        EXPECT_TRUE(exists(save)) << option;
        // Lets the second option prove its own save instead of finding the one from the first.
        remove(save.c_str());
    }
}

// The lower limit for --frames: 0 is a valid count and not taken as unlimited. The report still
// appears, and the hash file has no lines because a line belongs to a finished frame.
TEST(CliHeadless, ZeroFramesRunsNothing) {
    std::string dir = temp_dir();
    CliRun r = cli_run({asm_image_path("host_check"), "--frames", "0", "--no-save", "--hash-out", dir + "/h.txt"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("mode=native frames=0 cycles="), std::string::npos) << r.out;
    EXPECT_EQ(read_text_file(dir + "/h.txt"), "");
}

TEST(CliHeadless, InterpOnlyReport) {
    CliRun r = cli_run({asm_image_path("host_check"), "--frames", "3", "--no-save", "--interp-only"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("mode=interp-only frames=3 "), std::string::npos) << r.out;
    // The share of interpreted code only means something beside native code, so the line is left
    // out of the report in this mode.
    EXPECT_EQ(r.out.find("  interpreted:"), std::string::npos) << "no interpreter line without native code";
}

// One run with all the per-frame outputs switched on, each checked for the frame it belongs to.
// Frames count from 0, so a run of five has frames 0 to 4, and a dump asked for at 4 comes from
// the last one.
TEST(CliHeadless, OutputsOfTheLoop) {
    std::string dir = temp_dir();
    CliRun r = cli_run({asm_image_path("host_check"), "--frames", "5", "--no-save", "--screenshot", dir + "/shot.png",
                    "--shot-every", "2", "--state-frame", "3", "--state-out", dir + "/state.txt", "--mem-frame", "4",
                    "--mem-out", dir + "/mem.txt", "--trace-frame", "1", "--trace-out", dir + "/trace.txt",
                    "--wav-out", dir + "/a.wav", "--frame-log", dir + "/f.log", "--frame-log-frames", "1:2"});
    ASSERT_EQ(r.code, 0) << r.err;
    // A picture every two frames gives 0, 2 and 4, and the name without a number is written in
    // addition.
    for (const char* name : {"shot_00000.png", "shot_00002.png", "shot_00004.png", "shot.png"})
        EXPECT_TRUE(exists(dir + "/" + name)) << name;
    EXPECT_FALSE(exists(dir + "/shot_00001.png"));
    EXPECT_FALSE(read_text_file(dir + "/state.txt").empty());
    EXPECT_NE(read_text_file(dir + "/mem.txt").find("wram 0000: 42"), std::string::npos) << "memory after frame 4";
    std::string trace = read_text_file(dir + "/trace.txt");
    EXPECT_NE(trace.find(" INSN PC="), std::string::npos);

    // WAV: header sizes agree with the samples written.
    std::string wav = read_text_file(dir + "/a.wav");
    ASSERT_GE(wav.size(), 44u);
    // Reads a little-endian 32-bit value. The bytes go through uint8_t first because char may be
    // signed: 0x80 would otherwise widen to 0xFFFFFF80 and spoil the upper bytes.
    auto u32 = [&](size_t at) {
        return (uint32_t)(uint8_t)wav[at] | (uint32_t)(uint8_t)wav[at + 1] << 8 | (uint32_t)(uint8_t)wav[at + 2] << 16 |
               (uint32_t)(uint8_t)wav[at + 3] << 24;
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // In a plain WAV file with a 44-byte header, the length at offset 40 counts the samples alone,
    // and the one at offset 4 counts everything after the first eight bytes. Both are known only
    // at the end, so this shows that the header was completed after the last sample.
    EXPECT_EQ(u32(40), wav.size() - 44);
    EXPECT_EQ(u32(4), wav.size() - 8);
    // At 48000 Hz and about 60 frames a second, one frame is about 800 samples, so five give some
    // 4000. The bound of 3500 samples at two bytes each leaves room for the short first frame.
    EXPECT_GT(wav.size(), 44u + 2 * 3500) << "about five frames of audio at 48 kHz (the first one is short)";
    EXPECT_NE(r.out.find("audio: 48000 Hz, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" output stage (the board's default)\n"), std::string::npos) << r.out;

    // Frame log: header, then two records (frames 1 and 2), each starting with its frame number.
    std::string flog = read_text_file(dir + "/f.log");
    ASSERT_GE(flog.size(), 12u);
    EXPECT_EQ(flog.substr(0, 8), "CYCFRAME");
    // The file is a 12-byte header followed by two records of equal size, so half of the rest is
    // one record. The check for an even remainder below confirms that the division lost nothing.
    uint32_t record = (uint32_t)(flog.size() - 12) / 2;
    ASSERT_GT(record, 36u);
    EXPECT_EQ((flog.size() - 12) % 2, 0u);
    EXPECT_EQ((uint8_t)flog[12], 1);
    EXPECT_EQ((uint8_t)flog[12 + record], 2);
}

// Saves a state during a full run, starts a second run from it and compares the hash lines. Equal
// lines mean that the state holds everything the later frames depend on.
TEST(CliStates, LoadedStateContinuesAtTheSavedFrame) {
    std::string dir = temp_dir();
    std::string rom = asm_image_path("host_check"), state = dir + "/s.st";
    CliRun r = cli_run({rom, "--frames", "9", "--no-save", "--save-state", "4:" + state, "--save-state", "6:" + dir + "/t.st",
                    "--hash-out", dir + "/full.txt"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("state: saved " + state + " after frame 4\n"), std::string::npos) << r.out;
    EXPECT_TRUE(exists(dir + "/t.st")) << "both --save-state entries take effect";

    // --frames gives the frame number at which to stop, not how many more to run: after loading
    // the state of frame 4, a value of 9 runs frames 5 to 8, and the report still says 9.
    r = cli_run({rom, "--frames", "9", "--no-save", "--load-state", state, "--hash-out", dir + "/part.txt"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("state: loaded " + state + ", continuing at frame 5\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("mode=native frames=9 "), std::string::npos) << r.out;
    std::string full = read_text_file(dir + "/full.txt");
    // The newline in the search text ties the match to the start of a line. It is skipped in the
    // comparison below, so that the remainder starts with the 5, as the second file does.
    size_t at = full.find("\n5 trace=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(read_text_file(dir + "/part.txt"), full.substr(at + 1)) << "frames 5 to 8 as in the uninterrupted run";

    r = cli_run({rom, "--frames", "3", "--no-save", "--load-state", dir + "/missing.st"});
    EXPECT_EQ(r.code, 2);
    // Checks just the start of the message, the option and its path; the reason after it is left
    // open.
    EXPECT_EQ(r.err.rfind("--load-state " + dir + "/missing.st: ", 0), 0u) << r.err;
}

// ---- game options through a module record ------------------------------------

struct FakeGame {
    // The module callbacks are static functions that ignore their context pointer, so what they
    // record has to be static as well. The constructor clears it, because one test creates several
    // of these objects in turn.
    static inline std::vector<std::string> parsed;
    static inline int starts;
    // An option without a value arrives as a null pointer, which has to be tested before strcmp.
    // Returning false refuses the value; here that happens for the word bad alone.
    static bool parse(void*, const char* name, const char* value) {
        parsed.push_back(std::string(name) + "=" + (value ? value : "(none)"));
        return !value || strcmp(value, "bad") != 0;
    }
    static void start(void*) { starts++; }
    // The number says whether the option takes a value. The second entry has a null help text on
    // purpose, to check that the usage prints it as blank.
    GameModuleOption options[2] = {{"--coop", 1, "on|off: two players"}, {"--flag", 0, nullptr}};
    GameModule record{};
    FakeGame() {
        parsed.clear();
        starts = 0;
        // The record points into this object and is itself installed by address, so the object
        // must not be copied or moved while it is installed. The destructor takes the record out
        // again.
        record.options = options;
        record.option_count = 2;
        record.parse_option = parse;
        record.start = start;
        game_module_install_for_test(&record);
    }
    ~FakeGame() { game_module_install_for_test(nullptr); }
};

TEST(CliGameOptions, TakenAppliedAndRefused) {
    std::string rom = asm_image_path("host_check");
    {
        FakeGame g;
        // The value starts with a dash and still has to be taken as the value of --coop, not as
        // the next option.
        CliRun r = cli_run({rom, "--headless", "--frames", "1", "--no-save", "--coop", "-on", "--flag"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(FakeGame::parsed, (std::vector<std::string>{"--coop=-on", "--flag=(none)"}));
        EXPECT_EQ(FakeGame::starts, 1);
    }
    {
        FakeGame g;
        // The option comes last, so there is nothing left to serve as its value. This is caught
        // before the module's parser is asked.
        CliRun r = cli_run({rom, "--headless", "--coop"});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "--coop needs a value\n");
    }
    {
        FakeGame g;
        // The value reaches the module, which refuses it. The run has to end before the module is
        // started, hence the count of zero below.
        CliRun r = cli_run({rom, "--headless", "--no-save", "--coop", "bad"});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "--coop: invalid value bad\n");
        EXPECT_EQ(FakeGame::starts, 0);
    }
    {
        FakeGame g;
        CliRun r = cli_run({"--headless"});
        // The game's own options appear in the usage in the order of the record, and VALUE is
        // shown for the one that takes a value.
        EXPECT_NE(r.err.find("       game options:\n         --coop VALUE  on|off: two players\n         --flag  \n"),
                  std::string::npos)
            << r.err;
    }
}

// ---- the executables ------------------------------------------------------------

int run_program(const std::string& command, std::string* out, std::string* err) {
    std::string dir = temp_dir();
    std::string full = command + " > " + dir + "/out.txt 2> " + dir + "/err.txt";
    int status = std::system(full.c_str());
    if (out) *out = read_text_file(dir + "/out.txt");
    if (err) *err = read_text_file(dir + "/err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The logs merged with what earlier runs wrote never wait on a FIFO at
// their name: the run ends and says the log could not be written. (In a
// process of its own: the logs stay switched on after a run.)
TEST(CliPrograms, LogsAtAFifoDoNotHangTheExit) {
    std::string dir = temp_dir();
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* option : {"--miss-log", "--capture-log"}) {
        std::string err;
        // timeout ends a run that blocks on the FIFO and returns a code of its own, so a hang
        // shows up as a wrong exit code and does not stall the whole test run.
        EXPECT_EQ(run_program("timeout 60 " + built_program("cycrun") + " " + asm_image_path("host_check") +
                                  " --headless --frames 2 --no-save " + option + " " + fifo,
                              nullptr, &err),
                  2)
            << option;
        EXPECT_EQ(err, "cannot write " + fifo + ": not a regular file\n") << option;
    }
}

// Two separate processes run the same 600 frames and must agree to the byte, both in the hash
// lines and in the report. Anything that varies between processes, such as an address or a time,
// would break this if it got into the output.
TEST(CliPrograms, HashLinesAreDeterministicAndReportHasItsForm) {
    std::string dir = temp_dir();
    std::string base = built_program("cycrun") + " " + asm_image_path("host_check") +
                       " --headless --frames 600 --no-save --hash-out ";
    std::string out1, out2, err;
    ASSERT_EQ(run_program(base + dir + "/h1.txt", &out1, &err), 0) << err;
    ASSERT_EQ(run_program(base + dir + "/h2.txt", &out2, &err), 0) << err;
    std::string h1 = read_text_file(dir + "/h1.txt"), h2 = read_text_file(dir + "/h2.txt");
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(out1, out2);

    std::regex line_re(
        "(\\d+) trace=[0-9A-F]{16} mem=[0-9A-F]{16} PC=[0-9A-F]{4} A=[0-9A-F]{2} X=[0-9A-F]{2} Y=[0-9A-F]{2} "
        "S=[0-9A-F]{2} P=[0-9A-F]{2} int=[01][01] cycles=\\d+ hw=[0-9A-F]{16}");
    std::istringstream lines(h1);
    std::string line;
    // The number that opens a line must match this counter, so a skipped, repeated or reordered
    // frame is caught at its position. The last line is frame 599, which leaves the counter at
    // 600.
    int n = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, line_re)) << line;
        EXPECT_EQ(std::stoi(m[1]), n);
        n++;
    }
    EXPECT_EQ(n, 600);

    const char* report[] = {
        "ppu: implementation=\\S+ \\(build-fixed\\)",
        "mode=native frames=600 cycles=\\d+ native_cycles=\\d+ \\(\\d+\\.\\d%\\)",
        "native_intervals: cycles=\\d+ spans=\\d+",
        "sprite_output_spans: spans=\\d+ dots=\\d+",
        "raster_output_tiles: tiles=0",
        "apu_event_spans: spans=\\d+ cycles=\\d+",
        "  interpreted: ROM \\d+ \\(\\d+\\.\\d%, add to cycle_seed_file\\)  RAM \\d+ \\(\\d+\\.\\d%, CPU RAM code no view "
        "covers: --capture-log\\)",
    };
    // Matches the report from its first line on, so the order is tested along with the form. Lines
    // after the last pattern are not looked at. Running out of lines stops the test, while a line
    // of the wrong form lets the rest be checked.
    std::istringstream out_lines(out1);
    for (const char* pattern : report) {
        ASSERT_TRUE(std::getline(out_lines, line)) << pattern;
        EXPECT_TRUE(std::regex_match(line, std::regex(pattern))) << line;
    }
}

TEST(CliPrograms, RingDumpAtExitFromTheEnvironment) {
    std::string path = temp_dir() + "/ring.txt";
    std::string err;
    // The assignment in front of the command sets the variable for that one process and leaves the
    // environment of the tests alone.
    ASSERT_EQ(run_program("CORVANE_CYC_RING_DUMP=" + path + " " + built_program("cycrun") + " " +
                              asm_image_path("host_check") + " --headless --frames 3 --no-save",
                          nullptr, &err),
              0)
        << err;
    std::string text = read_text_file(path);
    EXPECT_EQ(text.rfind("# cyc event ring: ", 0), 0u) << text;
    EXPECT_NE(text.find("\n# index frame cycle kind detail [xN folded repeats]\n"), std::string::npos) << text;
}

// The two programs get the same image and arguments. boltrunner has its own descriptor and refuses
// a cartridge with other metadata, while cycrun, without one, runs it.
TEST(CliPrograms, BoltrunnerChecksTheDescriptorAndCycrunDoesNot) {
    std::string rom = asm_image_path("host_check");
    std::string err;
    EXPECT_EQ(run_program(built_program("boltrunner") + " " + rom + " --headless --frames 1 --no-save",
                          nullptr, &err),
              2);
    EXPECT_EQ(err, "Cartridge metadata differs from the compiled program; regenerate native code\n");
    EXPECT_EQ(run_program(built_program("cycrun") + " " + rom + " --headless --frames 1 --no-save",
                          nullptr, &err),
              0)
        << err;
}

// Both programs: --help and -h print the usage on standard output and end
// at once (exit 0, also with an image); an unknown argument is named, then
// the usage follows (exit 2).
TEST(CliPrograms, HelpAndUnknownArgumentsShowTheUsage) {
    const std::string last = "       [--present-out FILE [--present-every N] [--present-size WxH]]\n";
    // Recognises the usage by its first line, which carries the program's path as it was called,
    // and by its last fixed line. The latter may appear anywhere, so options of a game may follow
    // it.
    auto is_usage = [&](const std::string& text, const std::string& program) {
        const std::string first = "usage: " + program + " <rom.nes | disk.fds> [--interp-only]";
        return text.rfind(first, 0) == 0 && text.find(last) != std::string::npos;
    };
    struct Row {
        const char* program;
        const char* args;
        int code;
        const char* named;  // the first line on standard error, or null for the usage on standard output
    } rows[] = {
        {"cycrun", " --help", 0, nullptr},
        {"cycrun", " -h", 0, nullptr},
        {"boltrunner", " --help", 0, nullptr},
        {"boltrunner", " --headless --frames 3 -h", 0, nullptr},
        {"cycrun", " --frames", 2, "unknown argument: --frames\n"},
        {"cycrun", " --helps", 2, "unknown argument: --helps\n"},
        {"boltrunner", " --bogus", 2, "unknown argument: --bogus\n"},
    };
    for (const Row& r : rows) {
        std::string out, err;
        const std::string program = built_program(r.program), command = program + r.args;
        EXPECT_EQ(run_program("timeout 60 " + command, &out, &err), r.code) << command;
        if (!r.named) {
            EXPECT_TRUE(is_usage(out, program)) << command << "\n" << out;
            EXPECT_EQ(err, "") << command;
        } else {
            EXPECT_EQ(out, "") << command;
            EXPECT_EQ(err.rfind(r.named, 0), 0u) << command << "\n" << err;
            // Cuts off the line that names the argument and expects the usage right behind it. The
            // minimum keeps substr from throwing when the error text is shorter than that line.
            EXPECT_TRUE(is_usage(err.substr(std::min(err.size(), strlen(r.named))), program)) << command << "\n" << err;
        }
    }
}

}  // namespace

namespace {

// The $6000 protocol read through the program's own outputs: status byte at
// $6000 after the signature DE B0 61, taken from the --mem-out text. Images
// without a PRG-RAM size get 8 KB, as the ROM harness gives them.
TEST(CliTestRoms, SixThousandProtocolThroughCycrun) {
    REQUIRE_TESTROMS();
    const char* roms[] = {
        "instr_test-v5/rom_singles/01-basics.nes",
        "instr_misc/rom_singles/01-abs_x_wrap.nes",
        "apu_test/rom_singles/1-len_ctr.nes",
        "cpu_interrupts_v2/rom_singles/1-cli_latency.nes",
    };
    std::string dir = temp_dir();
    for (const char* rom : roms) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(read_file(testrom_path(rom), &bytes)) << rom;
        // Byte 8 is a count of 8 KB units only in the older header form, so NES 2.0 images,
        // recognised by the same bits in byte 7 as above, are left alone. A count of 0 becomes 1,
        // which provides the memory at $6000.
        if ((bytes[7] & 0x0C) != 0x08 && bytes[8] == 0) bytes[8] = 1;
        std::string image_path = dir + "/rom.nes", mem = dir + "/mem.txt";
        write_bytes(image_path, bytes);
        std::string err;
        // Frame 899 is the last of 900, so the dump shows the status after the test ROM has had
        // the whole run to finish.
        ASSERT_EQ(run_program(built_program("cycrun") + " " + image_path +
                                  " --frames 900 --mem-frame 899 --no-save --mem-out " + mem,
                              nullptr, &err),
                  0)
            << rom << ": " << err;
        std::istringstream text(read_text_file(mem));
        std::string line, wram;
        // Keeps the latest matching line, should the dump contain more than one.
        while (std::getline(text, line))
            if (line.rfind("wram 0000:", 0) == 0) wram = line;
        ASSERT_GE(wram.size(), 22u) << rom;
        // The label is 10 characters long, and the four bytes with their leading spaces take 12
        // more, which is why at least 22 are required above. A status of 00 means that the test
        // passed; the three bytes behind it are the signature.
        EXPECT_EQ(wram.substr(10, 12), " 00 DE B0 61") << rom;
    }
}

}  // namespace

// True once the process has a handler for the signal (SigCgt in /proc).
static bool catches_signal(pid_t pid, int sig) {
    std::istringstream text(read_text_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(text, line))
        if (line.rfind("SigCgt:", 0) == 0) {
            // Skips the seven characters of the label; strtoull passes over the white space after
            // it. Signal n is bit n - 1 of the mask, so SIGTERM, which is 15, is tested as bit 14,
            // or 0x4000. If the process has no such line, the answer is false.
            unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
            return (mask >> (sig - 1)) & 1;
        }
    return false;
}

// A stop signal ends a long headless run at a frame boundary, through the
// report and the battery save, with the signal's exit code and one line.
TEST(CliPrograms, StopSignalsEndTheRunThroughTheReportAndTheSaves) {
    std::string cycrun = std::string(CYC_BINARY_DIR) + "/cycrun";
    if (access(cycrun.c_str(), X_OK) != 0) GTEST_SKIP() << "cycrun not built";
    cycrun = program_copy(cycrun);
    std::string dir = temp_dir();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        std::string save = dir + "/s" + std::to_string(sig) + ".sav";
        std::string out = dir + "/out" + std::to_string(sig) + ".txt";
        std::string err = dir + "/err" + std::to_string(sig) + ".txt";
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child redirects its output and becomes cycrun. If that fails it leaves through
        // _exit, which skips the exit handlers and buffered output inherited from the test
        // process.
        if (pid == 0) {
            FILE* o = freopen(out.c_str(), "w", stdout);
            FILE* e = freopen(err.c_str(), "w", stderr);
            (void)o;
            (void)e;
            // The frame count is far beyond what the test waits for, and --realtime paces the run,
            // so it cannot end by itself first. The list of arguments ends with a null that has to
            // be cast, because a variadic call does not convert it to a pointer.
            execl(cycrun.c_str(), cycrun.c_str(), asm_image_path("host_check").c_str(), "--headless", "--frames",
                  "100000000", "--save-file", save.c_str(), "--realtime", (char*)nullptr);
            _exit(127);
        }
        // Wait until cycrun runs (the forked child shows this process's
        // handlers until its exec) and catches the signal (its handler is
        // installed before the loop starts), then a little longer so frames
        // have run.
        auto running = [&] { return read_text_file("/proc/" + std::to_string(pid) + "/cmdline").rfind(cycrun, 0) == 0; };
        // Waits up to 400 times 25 ms, or ten seconds. Both conditions are needed: without the
        // first, a handler of the test process seen before the exec could pass for cycrun's, and
        // the signal would arrive too early.
        for (int i = 0; i < 400 && !(running() && catches_signal(pid, sig)); i++) usleep(25 * 1000);
        ASSERT_TRUE(catches_signal(pid, sig)) << "signal " << sig << " never caught";
        usleep(200 * 1000);
        ASSERT_EQ(kill(pid, sig), 0);
        int status = 0;
        // Gives the run 100 times 50 ms, or five seconds, to end. If the child is collected here,
        // the waitpid below finds no child and returns -1, not 0, so the status from this loop is
        // kept.
        for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; i++) usleep(50 * 1000);
        if (waitpid(pid, &status, WNOHANG) == 0) {
            // Kills and collects a child that did not react before failing the test, so that no
            // endless run or zombie stays behind.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "signal " << sig << " did not end the run";
        }
        EXPECT_TRUE(WIFEXITED(status)) << sig;
        // That is 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP.
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig) << "the signal's conventional exit code";
        const std::string said = read_text_file(err);
        const std::string name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
        // The frame number depends on when the signal arrived, so the message is checked in two
        // parts around it.
        EXPECT_EQ(said.rfind("interrupted by " + name + " after frame ", 0), 0u) << said;
        EXPECT_NE(said.find(" of 100000000; outputs and saves written\n"), std::string::npos) << said;
        EXPECT_NE(read_text_file(out).find("mode=native frames="), std::string::npos) << sig;
        ASSERT_TRUE(exists(save)) << sig;
        // The save must hold the byte the image stores, which shows that the interrupted run wrote
        // its memory out and did not leave an empty file.
        EXPECT_EQ((uint8_t)read_text_file(save)[0], 0x42);
    }
}
