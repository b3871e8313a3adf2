// Command-line scan: every option's value errors, the argument rules
// (values taken whatever they look like, an option standing last, repeats)
// and the values stored.
#include <gtest/gtest.h>
#include "engine/runner.h"
#include "host/entry/cli.h"
#include "machine/machine.h"
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs made-up command lines through cyc_options_scan and checks the return code, the text on each
// stream and the values stored. scan() is the path for every command line here: it resets the
// process-wide settings, initialises a new CycOptions, scans with both streams captured and
// returns the lot. Some options do not land in CycOptions but in globals such as cyc_fds_options
// and native_enabled. Tests read those straight after the scan, because the next scan() resets
// them.
struct Scan {
    int code;
    std::string out, err;
    CycOptions o;
};

// Each call overwrites keep, so text pointers in an earlier result's options stop being valid.
// Compare strings such as image_path before scanning again.
Scan scan(std::vector<std::string> args) {
    static std::vector<std::string> keep;  // options keep pointers into argv
    // Stands in for the program name in argv[0]. It is the name usage_on_stderr() passes too, so
    // the two usage texts can be compared whole.
    keep = {"cycrun"};
    keep.insert(keep.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once keep is complete, since a later insert could move the strings
    // and leave argv dangling.
    for (auto& s : keep) argv.push_back(s.data());
    // C promises a null after the last argument; the count passed below leaves it out.
    argv.push_back(nullptr);
    // Without this, settings would leak from one scan to the next; the --save-state list, for one,
    // grows with each use.
    cyc_options_reset_process_state();
    Scan r;
    cyc_options_init(&r.o);
    // GoogleTest allows one capture per stream at a time, so nothing that captures may be called
    // between here and the two Get calls.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.code = cyc_options_scan((int)keep.size(), argv.data(), &r.o);
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

// Takes the expected text from the printer itself, so a change to the usage needs no second copy
// here. The help test pins only its opening words.
std::string usage_on_stderr() {
    testing::internal::CaptureStderr();
    cyc_print_usage("cycrun");
    return testing::internal::GetCapturedStderr();
}

// args leaves out the program name. message is the whole of standard error for a bad value, but
// only the first part for an unknown argument.
struct ErrorRow {
    std::vector<std::string> args;
    const char* message;
};

// An option that lacks a value is reported as an unknown argument, not as a bad value: "--frames"
// standing last, or "--spam 1" with one of its two words. The same message meets a second image
// path and a lone "-". The last row shows that a repeat is checked afresh: "ntsc" passes, then
// "Pal" fails, as names are case-sensitive.
TEST(Options, ValueErrorsEndTheRunWithTheirMessage) {
    const ErrorRow rows[] = {
        {{"--region", "PAL"}, "--region: ntsc or pal\n"},
        {{"--region", ""}, "--region: ntsc or pal\n"},
        {{"--ram-init", "zero"}, "--ram-init: zeros, ones or pattern\n"},
        {{"--zapper-port", "10"}, "--zapper-port: 0, 1 or 2\n"},
        {{"--zapper-port", "3"}, "--zapper-port: 0, 1 or 2\n"},
        {{"--zapper-port", ""}, "--zapper-port: 0, 1 or 2\n"},
        {{"--extra-scanlines", "263"}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", "-1"}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", "12x"}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", ""}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", "+5"}, "--extra-scanlines: 0..262\n"},
        {{"--console", "NES"}, "--console: nes, famicom or default\n"},
        {{"--frame-log-at", "VBLANK"}, "--frame-log-at: vblank or mesen\n"},
        {{"--frame-log-frames", "5:4"}, "--frame-log-frames: expected FIRST:LAST\n"},
        {{"--ring-frames", "-1:3"}, "--ring-frames: expected FIRST:LAST\n"},
        {{"--ring-frames", "3"}, "--ring-frames: expected FIRST:LAST\n"},
        {{"--ring-frames", "1:2x"}, "--ring-frames: expected FIRST:LAST\n"},
        {{"--ring-frames", ":2"}, "--ring-frames: expected FIRST:LAST\n"},
        {{"--fds-boot-disk", "C"}, "--fds-boot-disk: none or a side\n"},
        {{"--fds-boot-disk", "256"}, "--fds-boot-disk: none or a side\n"},
        {{"--fds-boot-disk", "0C"}, "--fds-boot-disk: none or a side\n"},
        {{"--fds-event", "x:eject"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", "-5:eject"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", "5:jump"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", "5:select"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", "5:insert=Z"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-profile", "mesen3"}, "--fds-profile: mesen, mesen2 or hardware\n"},
        {{"--fds-crc", "none"}, "--fds-crc: computed or mesen\n"},
        {{"--fds-write-at", "tail"}, "--fds-write-at: head or mesen\n"},
        {{"--present-size", "0x240"}, "--present-size: WxH\n"},
        {{"--present-size", "640"}, "--present-size: WxH\n"},
        {{"--replay-video", "1,256,0"}, "--replay-video: MODE,WIDTH,DRAWABLE_W,DRAWABLE_H\n"},
        {{"--replay-video", "-1,256,0,0"}, "--replay-video: MODE,WIDTH,DRAWABLE_W,DRAWABLE_H\n"},
        {{"--replay-video", "1,256,0,0,9"}, "--replay-video: MODE,WIDTH,DRAWABLE_W,DRAWABLE_H\n"},
        {{"--replay-view", "-1"}, "--replay-view: nonnegative view mode\n"},
        {{"--replay-view", "1x"}, "--replay-view: nonnegative view mode\n"},
        {{"--replay-view", ""}, "--replay-view: nonnegative view mode\n"},
        {{"--save-state", "100:"}, "--save-state: FRAME:FILE\n"},
        {{"--save-state", "x:f"}, "--save-state: FRAME:FILE\n"},
        {{"--save-state", "-1:f"}, "--save-state: FRAME:FILE\n"},
        {{"--save-state", "state.bin"}, "--save-state: FRAME:FILE\n"},
        {{"--bogus"}, "unknown argument: --bogus\n"},
        {{"--frames"}, "unknown argument: --frames\n"},
        {{"game.nes", "--save-file"}, "unknown argument: --save-file\n"},
        {{"--spam", "1"}, "unknown argument: --spam\n"},
        {{"--tcp"}, "unknown argument: --tcp\n"},
        {{"a.nes", "b.nes"}, "unknown argument: b.nes\n"},
        {{"-"}, "unknown argument: -\n"},
        {{"--region", "ntsc", "--region", "Pal"}, "--region: ntsc or pal\n"},
    };
    // Fetched before the loop because scan() opens its own capture of standard error.
    const std::string usage = usage_on_stderr();
    for (const ErrorRow& row : rows) {
        // Joins the row's arguments so that a failure names the command line that caused it.
        std::string shown;
        for (auto& a : row.args) shown += a + " ";
        Scan r = scan(row.args);
        EXPECT_EQ(r.code, 2) << shown;
        // An unknown argument is named, then the usage follows.
        const bool unknown = strncmp(row.message, "unknown argument: ", 18) == 0;
        // The comparison is exact, so a bad value must print its one line and no usage.
        EXPECT_EQ(r.err, row.message + (unknown ? usage : std::string())) << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
}

// Help ends the scan where it stands: after "-h" the bad "--bogus" is never reported. The text is
// the same as for an error but goes to standard output.
TEST(Options, HelpPrintsTheUsageOnStandardOutput) {
    const std::string usage = usage_on_stderr();
    // rfind with position 0 can match only at the start, which makes it a prefix test. ASSERT
    // stops here, so an empty usage cannot make the comparisons below pass.
    ASSERT_EQ(usage.rfind("usage: cycrun <rom.nes | disk.fds>", 0), 0u) << usage;
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"game.nes", "--frames", "5", "-h"}, {"-h", "--bogus"}}) {
        Scan r = scan(args);
        EXPECT_EQ(r.code, CYC_OPTIONS_HELP) << args[0];
        EXPECT_EQ(r.out, usage) << args[0];
        EXPECT_EQ(r.err, "") << args[0];
    }
    Scan r = scan({"--input", "--help"});  // a value, whatever it looks like
    EXPECT_EQ(r.code, 0);
    EXPECT_STREQ(r.o.input, "--help");
    EXPECT_EQ(r.out, "");
}

// Number options differ in strictness. --frames, --align and --shot-every take leading digits and
// ignore the rest, so "+3junk" gives 3, while --extra-scanlines refuses "12x" in the error table.
TEST(Options, ValuesAreStoredAndRepeatsOverwrite) {
    Scan r = scan({"game.nes", "--frames", "12x", "--frames", "30", "--spam-seed", "7", "--region", "pal",
                   "--extra-scanlines", "0", "--zapper-port", "2", "--save-file", "-x", "--console", "famicom",
                   "--align", "+3junk", "--ring-frames", "4:4", "--frame-log-frames", "0:9",
                   "--present-size", "640x480", "--replay-video", "1,512,1280,720", "--replay-view", "0",
                   "--barcode-module-cycles", "250", "--shot-every", "abc"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_STREQ(r.o.image_path, "game.nes");
    // The later "30" replaces the 12 read from "12x".
    EXPECT_EQ(r.o.frames, 30);
    // The default is 600, a valid count, so a separate flag has to tell whether --frames was
    // given.
    EXPECT_TRUE(r.o.frames_given);
    EXPECT_EQ(r.o.spam_seed, 7u);
    EXPECT_EQ(r.o.region, 1);
    EXPECT_EQ(r.o.extra_scanlines, 0);
    EXPECT_EQ(r.o.zapper_port, 2);
    EXPECT_STREQ(r.o.save_file, "-x");  // a value is taken whatever it looks like
    EXPECT_EQ(r.o.console, 2);
    EXPECT_TRUE(r.o.console_given);
    EXPECT_EQ(r.o.align, 3);
    // Equal ends are a valid range of one frame; only a last frame below the first, as in "5:4",
    // is refused.
    EXPECT_EQ(r.o.ring_first, 4);
    EXPECT_EQ(r.o.ring_last, 4);
    EXPECT_EQ(r.o.frame_log_last, 9);
    EXPECT_EQ(r.o.present_w, 640);
    EXPECT_EQ(r.o.present_h, 480);
    EXPECT_EQ(r.o.replay_video_mode, 1);
    EXPECT_EQ(r.o.replay_video_dh, 720);
    EXPECT_EQ(r.o.replay_view, 0);
    EXPECT_EQ(r.o.barcode_module_cycles, 250u);
    EXPECT_EQ(r.o.shot_every, 0);  // no digits reads as 0
    // --frames alone is enough to set this; see the headless table below.
    EXPECT_TRUE(r.o.headless);
}

// With no arguments, only the initial values show. -1 marks "not given" where 0 is a real choice,
// as for zapper_port, extra_scanlines and replay_view.
TEST(Options, DefaultsBeforeTheScan) {
    Scan r = scan({});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.o.image_path, nullptr);
    EXPECT_FALSE(r.o.headless);
    EXPECT_EQ(r.o.frames, 600);
    EXPECT_EQ(r.o.spam_page, -1);
    EXPECT_EQ(r.o.spam_seed, 1u);
    EXPECT_EQ(r.o.barcode_module_cycles, 1000u);
    EXPECT_EQ(r.o.zapper_port, -1);
    EXPECT_EQ(r.o.region, -1);
    EXPECT_EQ(r.o.extra_scanlines, -1);
    EXPECT_EQ(r.o.trace_frame, -1);
    EXPECT_EQ(r.o.ring_last, -1);
    EXPECT_EQ(r.o.replay_video_mode, -1);
    EXPECT_EQ(r.o.replay_view, -1);
    // Held outside CycOptions. Here 0 is a side, and "none" is stored as -1.
    EXPECT_EQ(cyc_fds_options.boot_side, 0);
}

// No row names an image, yet each must scan with code 0: a missing image is not an error at this
// stage.
TEST(Options, HeadlessIsSelectedOnlyByTheMarkedOptions) {
    struct Row {
        std::vector<std::string> args;
        bool headless;
    };
    const Row rows[] = {
        {{"--input", "in.txt"}, true},          {{"--window-input", "in.txt"}, false},
        {{"--frames", "5"}, true},              {{"--hash-out", "h"}, true},
        {{"--save-state", "3:s"}, true},        {{"--load-state", "s"}, true},
        {{"--replay-exact"}, true},             {{"--realtime"}, true},
        {{"--spam", "0", "1"}, true},           {{"--barcode", "123"}, true},
        {{"--save-file", "s"}, false},          {{"--scale", "3"}, false},
        {{"--interp-only"}, false},             {{"--present-out", "p.png"}, false},
        {{"--mods-root", "mods"}, false},       {{"--tcp", "5000"}, false},
        {{"--hidden"}, false},                  {{"--headless"}, true},
    };
    for (const Row& row : rows) {
        Scan r = scan(row.args);
        // The flag means nothing after a failed scan, so the test stops here.
        ASSERT_EQ(r.code, 0) << row.args[0] << ": " << r.err;
        EXPECT_EQ(r.o.headless, row.headless) << row.args[0];
    }
}

TEST(Options, ProcessWideSettings) {
    Scan r = scan({"--interp-only", "--ram-init", "ones", "--replay-exact", "--save-state", "100:a.st",
                   "--save-state", "7:b:c.st", "--fds-profile", "hardware", "--fds-crc", "mesen",
                   "--fds-write-at", "mesen", "--fds-crc-check", "--fds-write-protect", "--fds-boot-disk", "2B"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(native_enabled, 0);
    EXPECT_EQ(mach_ram_fill(), MACH_RAM_ONES);
    EXPECT_TRUE(cyc_replay_exact);
    ASSERT_EQ(cyc_state_save_count(), 2u);  // --save-state accumulates
    // Entries stay in command-line order, not frame order: 100 comes before 7.
    EXPECT_EQ(cyc_state_saves()[0].frame, 100);
    EXPECT_STREQ(cyc_state_saves()[0].path, "a.st");
    EXPECT_EQ(cyc_state_saves()[1].frame, 7);
    // Only the first colon separates, so "7:b:c.st" is frame 7 and the path keeps its own colon.
    EXPECT_STREQ(cyc_state_saves()[1].path, "b:c.st");
    EXPECT_EQ(cyc_fds_options.profile, 2);
    EXPECT_EQ(cyc_fds_options.crc_mode, 1);
    EXPECT_EQ(cyc_fds_options.write_position, 1);
    EXPECT_EQ(cyc_fds_options.crc_check, 1);
    EXPECT_EQ(cyc_fds_options.write_protect, 1);
    // Fits sides counted from 0 with two to a disk: 2B is (2 - 1) * 2 + 1 = 3.
    EXPECT_EQ(cyc_fds_options.boot_side, 3);

    EXPECT_EQ(scan({"--fds-boot-disk", "none"}).code, 0);
    EXPECT_EQ(cyc_fds_options.boot_side, -1);
    // Puts the defaults back for later tests, and the checks below prove that it does.
    cyc_options_reset_process_state();
    EXPECT_EQ(native_enabled, 1);
    EXPECT_EQ(mach_ram_fill(), MACH_RAM_PATTERN);
}

// Unlike other repeats, a later "vblank" does not undo "mesen": it leaves the flag as it was,
// which is false when nothing set it.
TEST(Options, FrameLogAtVblankLeavesTheChoice) {
    EXPECT_TRUE(scan({"--frame-log-at", "mesen", "--frame-log-at", "vblank"}).o.frame_log_midframe);
    EXPECT_FALSE(scan({"--frame-log-at", "vblank"}).o.frame_log_midframe);
}

// If --tcp left "game.nes" alone, that would become the image and "real.nes" would fail as an
// unknown argument. --uncapped must take no value, or it would swallow "real.nes".
TEST(Options, WindowOptionsConsumeTheirValues) {
    // "--tcp" takes the next word even when it looks like an image path.
    Scan r = scan({"--tcp", "game.nes", "--config", "c.ini", "--pause-unfocused", "--uncapped", "real.nes"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_STREQ(r.o.image_path, "real.nes");
}

TEST(Options, LenientIntegers) {
    struct Row {
        const char* text;
        int value;
    };
    // Blanks and a sign may lead, reading stops at the first non-digit, and values beyond int are
    // clamped to its limits. The lowest int is written as a subtraction because 2147483648 does
    // not fit an int.
    const Row rows[] = {{"42", 42}, {"-7", -7}, {"+9", 9}, {"12x", 12}, {"x12", 0}, {"", 0},
                        {"  5", 5}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const Row& row : rows) EXPECT_EQ(cyc_parse_lenient_int(row.text), row.value) << row.text;
}

}  // namespace
