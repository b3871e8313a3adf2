// Input and Zapper scripts: the line grammar of both, their messages, the
// pad state the steps build, and headless runs that show the result in RAM.
#include <gtest/gtest.h>
#include "engine/cheat.h"
#include "host/entry/cli.h"
#include "host/input.h"
#include "host/zapper.h"
#include "support/cli_run.h"
#include "support/fixtures.h"
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Feeds script text to the input and Zapper loaders and checks the parsed steps, the messages and
// the pad state they build up, then runs whole scripts headless and reads the result from a memory
// dump. Each text goes through a temporary file, written in binary so that carriage returns arrive
// unchanged and closed before its path is returned. Loaded scripts are process-wide state, which
// the InputScript fixture frees after each test. The headless tests share run_to, which dumps
// memory at one frame, and read_memory, which parses the dump.
std::string temp_file(const std::string& name, const std::string& text) {
    std::string path = fresh_temp_dir("input") + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

struct Captured {
    bool ok;
    std::string out, err;
};

// Runs f with both output streams redirected, so a test can compare the loader's result and its
// exact messages together.
template <typename F>
Captured capture(F f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Captured c;
    c.ok = f();
    // Pushes text still buffered in stdout into the capture before it is read back.
    fflush(stdout);
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    return c;
}

// TearDown also runs when an ASSERT leaves a test early, so no script or cheat schedule reaches
// the next test.
struct InputScript : testing::Test {
    void TearDown() override {
        cyc_input_script_free();
        cyc_zapper_script_free();
    }
};

TEST_F(InputScript, LinesBecomeSteps) {
    // Four of the 17 lines give no step: the comment, the empty line, the blank one and the one
    // without a leading frame number. Names may be in either case and joined by plus signs, spaces
    // or tabs.
    const char* text =
        "# comment line\n"
        "\n"
        "   \t\n"
        "no frame here\n"
        "120 A+B\n"
        "200 2:start\n"
        "250 select up+Down left\tright\n"
        "300 -\n"
        "310 L2:UP\n"
        "320 l2:=\n"
        "330 X1:L R\n"
        "340 x4:r\n"
        "350 disk_eject\n"
        "-5 4:b\n"
        "360 3:- A\n"
        "370 5:A\n"
        "  380\tb+a+Turbo\n";
    std::string path = temp_file("steps.txt", text);
    Captured c = capture([&] { return cyc_input_script_load(path.c_str()); });
    ASSERT_TRUE(c.ok) << c.err;
    EXPECT_EQ(c.out, "input: 13 steps, 0 disk events, 0 cheat commands from " + path + "\n");
    struct Row {
        int frame, port, buttons, kind;
        uint32_t flags;
    };
    // Ports are written from 1 and stored from 0. Button bits run from A = 0x80 down to right =
    // 0x01, so select, up, down, left and right give 0x20 + 8 + 4 + 2 + 1 = 0x2F. On X lines L is
    // 1 and R is 2. The unknown word Turbo adds nothing, leaving 0xC0.
    const Row rows[] = {
        {120, 0, 0xC0, INPUT_BASE, 0},
        {200, 1, 0x10, INPUT_BASE, 0},
        {250, 0, 0x2F, INPUT_BASE, 0},
        {300, 0, 0x00, INPUT_BASE, 0},
        {310, 1, 0x08, INPUT_OVERRIDE_ON, 0},
        {320, 1, 0x00, INPUT_OVERRIDE_OFF, 0},
        {330, 0, 0x00, INPUT_EXTENDED, 3},
        {340, 3, 0x00, INPUT_EXTENDED, 2},
        {350, 0, 0x00, INPUT_BASE, 0},  // lower-case disk word: an input step with no buttons
        {-5, 3, 0x40, INPUT_BASE, 0},
        {360, 2, 0x00, INPUT_BASE, 0},  // "-" releases everything
        {370, 0, 0x00, INPUT_BASE, 0},  // "5:" is no port prefix; "5:A" is one unknown token
        {380, 0, 0xC0, INPUT_BASE, 0},
    };
    // Checked first, since the loop below walks the steps by index. They keep file order: frame -5
    // stays tenth instead of moving to the front.
    ASSERT_EQ(cyc_input_step_count(), 13);
    int index = 0;
    for (const Row& r : rows) {
        const CycInputStep* s = cyc_input_step(index++);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->frame, r.frame) << r.frame;
        EXPECT_EQ(s->port, r.port) << r.frame;
        EXPECT_EQ(s->buttons, r.buttons) << r.frame;
        EXPECT_EQ(s->kind, r.kind) << r.frame;
        EXPECT_EQ(s->flags, r.flags) << r.frame;
    }
}

TEST_F(InputScript, OverridesReachOnlyThePublishedPads) {
    // The last two lines are out of order on purpose, with 40 ahead of 35.
    std::string path = temp_file("o.txt", "10 A\n10 2:B\n20 L2:UP\n25 X1:R\n30 L2:=\n40 2:start\n35 A+B\n");
    Captured c = capture([&] { return cyc_input_script_load(path.c_str()); });
    ASSERT_TRUE(c.ok) << c.err;
    CycPadState p;
    cyc_input_script_apply(9, &p);
    EXPECT_EQ(p.base[0], 0);
    // Both lines for frame 10 take effect in this one call, one for each port.
    cyc_input_script_apply(10, &p);
    EXPECT_EQ(p.base[0], 0x80);
    EXPECT_EQ(p.base[1], 0x40);
    // No line names frame 22; the call catches up on the step for 20. The override is kept apart
    // from the base byte, so port 2 still holds B there.
    cyc_input_script_apply(22, &p);
    EXPECT_EQ(p.base[1], 0x40);
    EXPECT_TRUE(p.override_set[1]);
    EXPECT_EQ(p.override_bytes[1], 0x08);
    cyc_input_script_apply(25, &p);
    EXPECT_EQ(p.ext[0], 2u);
    EXPECT_TRUE(p.ext_set[0]);
    // The "=" form ends the override and also zeroes its byte.
    cyc_input_script_apply(30, &p);
    EXPECT_FALSE(p.override_set[1]);
    EXPECT_EQ(p.override_bytes[1], 0);
    // Out-of-order lines wait behind the later frame.
    cyc_input_script_apply(38, &p);
    // The line for 35 is due at 38, but it stands behind the one for 40, so A alone is still held.
    EXPECT_EQ(p.base[0], 0x80);
    EXPECT_EQ(p.base[1], 0x40);
    // Frame 40 releases both waiting lines. Each base step replaces its port's buttons: start
    // gives 0x10 with B gone, and A+B gives 0xC0.
    cyc_input_script_apply(40, &p);
    EXPECT_EQ(p.base[1], 0x10);
    EXPECT_EQ(p.base[0], 0xC0);
}

TEST_F(InputScript, CheatAndDiskLines) {
    // Cheat words work in any case and may be followed by a comment. Disk words need capitals: the
    // lower-case one in LinesBecomeSteps became a plain input step.
    std::string path = temp_file("c.txt", "5 poke 10 01\n6 HOLD_MAX 6C 08 # cap\n7 DISK_EJECT\n8 DISK_INSERT 1\n9 Unhold ALL\n");
    Captured c = capture([&] { return cyc_input_script_load(path.c_str()); });
    ASSERT_TRUE(c.ok) << c.err;
    EXPECT_EQ(c.out, "input: 0 steps, 2 disk events, 3 cheat commands from " + path + "\n");
    EXPECT_EQ(cyc_cheat_schedule_count(), 3);
    EXPECT_TRUE(cyc_cheat_scheduled());
    // Freeing the input script must also drop the cheats it scheduled.
    cyc_input_script_free();
    EXPECT_FALSE(cyc_cheat_scheduled());
}

TEST_F(InputScript, RefusedScripts) {
    std::string missing = testing::TempDir() + "no_such_input.txt";
    Captured c = capture([&] { return cyc_input_script_load(missing.c_str()); });
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.err, "cannot read " + missing + ": No such file or directory\n");

    // A cheat message repeats the line after its frame number, with the original case and trailing
    // comment. The first row shows that a good line before the bad one does not save the load.
    const struct {
        const char* text;
        const char* message;  // after "<path>: "
    } rows[] = {
        {"1 A\n2 POKE 2000 00\n", "cheat: $2000-$2000 is not RAM ($0000-$1FFF, $6000-$DFFF): POKE 2000 00\n"},
        {"2 hold 10 1FF # x\n", "cheat: bad byte value: hold 10 1FF # x\n"},
        {"2 POKE 10 01 now", "cheat: trailing text: POKE 10 01 now\n"},
        {"3 DISK_SPIN\n", "bad disk command: DISK_SPIN\n"},
        {"3 DISK_ACTION 1\n", "bad disk command: DISK_ACTION 1\n"},
    };
    // The message starts with the script's path, and stdout stays empty, so no step summary is
    // printed for a refused script.
    for (const auto& r : rows) {
        std::string path = temp_file("bad.txt", r.text);
        Captured b = capture([&] { return cyc_input_script_load(path.c_str()); });
        EXPECT_FALSE(b.ok) << r.text;
        EXPECT_EQ(b.err, path + ": " + r.message) << r.text;
        EXPECT_EQ(b.out, "") << r.text;
    }
}

TEST_F(InputScript, ZapperLines) {
    // Comments, blank lines, leading spaces and a carriage return are all accepted. Two steps
    // share frame 5, which is allowed; only going back is refused.
    std::string good = temp_file("z.txt", "# aim\n0 10 20 0\n  5 -1 300 1  # off screen\n\n5 128 120 0\r\n9 1 2 1\n");
    Captured c = capture([&] { return cyc_zapper_script_load(good.c_str()); });
    ASSERT_TRUE(c.ok) << c.err;
    ASSERT_EQ(cyc_zapper_step_count(), 4);
    const CycZapperStep* s = cyc_zapper_step(1);
    EXPECT_EQ(s->frame, 5);
    // Positions off the screen are stored as written, not clamped.
    EXPECT_EQ(s->x, -1);
    EXPECT_EQ(s->y, 300);
    EXPECT_EQ(s->trigger, 1);
    int x, y, t;
    // Passes over the step for frame 0, so the next one handed out belongs to frame 5.
    cyc_zapper_script_skip_before(5);
    // Each call hands out one step, so the two steps for frame 5 take two calls, in file order.
    ASSERT_TRUE(cyc_zapper_script_next(5, &x, &y, &t));
    EXPECT_EQ(x, -1);
    ASSERT_TRUE(cyc_zapper_script_next(5, &x, &y, &t));
    EXPECT_EQ(x, 128);
    // The remaining step is for frame 9, so nothing is due at 8 and the step stays queued.
    EXPECT_FALSE(cyc_zapper_script_next(8, &x, &y, &t));
    ASSERT_TRUE(cyc_zapper_script_next(9, &x, &y, &t));
    EXPECT_EQ(t, 1);

    // Each text breaks one rule, yet all give the same message, which names the format and not the
    // faulty line.
    const char* bad[] = {
        "0 1 2 0 7\n",        // a fifth field
        "0 1 2 2\n",          // trigger 2
        "5 1 2 0\n4 1 2 0\n", // frame goes back
        "-1 1 2 0\n",         // negative frame
        "0 1 2\n",            // too few fields
        "0 1 2 0x\n",         // junk after the trigger
        "zero 1 2 0\n",
    };
    for (const char* text : bad) {
        std::string path = temp_file("zbad.txt", text);
        Captured b = capture([&] { return cyc_zapper_script_load(path.c_str()); });
        EXPECT_FALSE(b.ok) << text;
        EXPECT_EQ(b.err, path + ": Zapper input is ordered lines of FRAME X Y TRIGGER(0|1)\n") << text;
    }
    // The steps before the bad line stay.
    EXPECT_EQ(cyc_zapper_step_count(), 0);
    std::string partial = temp_file("zp.txt", "1 1 1 0\n2 2 2 1\n1 3 3 0\n");
    Captured p = capture([&] { return cyc_zapper_script_load(partial.c_str()); });
    EXPECT_FALSE(p.ok);
    // Frames 1 and 2 were stored before the third line went back to 1.
    EXPECT_EQ(cyc_zapper_step_count(), 2);

    std::string missing = testing::TempDir() + "no_such_zapper.txt";
    Captured m = capture([&] { return cyc_zapper_script_load(missing.c_str()); });
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.err, "cannot read Zapper input " + missing + ": No such file or directory\n");
}

// --- headless runs -----------------------------------------------------------


// "ram" and "wram" bytes of a --mem-out file.
std::map<std::string, std::vector<uint8_t>> read_memory(const std::string& path) {
    // Stays empty when the file cannot be opened, so callers see missing memory as a size of 0.
    std::map<std::string, std::vector<uint8_t>> m;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        std::string kind, offset;
        // The offset is read only to step past it. Bytes are appended in file order, so an index
        // equals an address only if the dump has no gaps.
        s >> kind >> offset;
        if (kind != "ram" && kind != "wram") continue;
        std::string byte;
        while (s >> byte) m[kind].push_back((uint8_t)std::stoul(byte, nullptr, 16));
    }
    return m;
}

// Runs the pad fixture with a script to frame `frame` and returns its memory.
std::map<std::string, std::vector<uint8_t>> run_to(const std::string& option, const std::string& script, int frame,
                                                   std::vector<std::string> extra = {}) {
    std::string path = temp_file("script.txt", script);
    std::string mem = path + ".mem";
    // Frames count from 0, so dumping frame 12 needs a run of 13 frames.
    std::vector<std::string> args = {asm_image_path("input_pads"), "--headless", "--no-save", "--frames",
                                     std::to_string(frame + 1), "--mem-out", mem, "--mem-frame", std::to_string(frame),
                                     option, path};
    args.insert(args.end(), extra.begin(), extra.end());
    CliRun r = cli_run(args);
    // Must be EXPECT: the fatal ASSERT forms work only in functions that return void. After a
    // failed run the dump is still read, and may be empty.
    EXPECT_EQ(r.code, 0) << r.err;
    return read_memory(mem);
}

TEST(InputHeadless, ScriptedPadsReachTheConsole) {
    const std::string script = "10 A+B\n20 2:start\n30 -\n40 L1:UP\n";
    // Pads set before frame F's frame are read by that frame's NMI.
    auto m = run_to("--input", script, 12);
    // Stops here if the dump is missing, because indexing an empty vector below would be
    // undefined.
    ASSERT_EQ(m["ram"].size(), 2048u);
    EXPECT_EQ(m["ram"][0x10], 0xC0);
    EXPECT_EQ(m["ram"][0x11], 0x00);
    // The step for port 2 leaves port 1 alone, so A+B is still held at frame 25.
    m = run_to("--input", script, 25);
    EXPECT_EQ(m["ram"][0x10], 0xC0);
    EXPECT_EQ(m["ram"][0x11], 0x10);
    // The "-" line has no prefix, so it releases port 1 only; start stays down on port 2.
    m = run_to("--input", script, 35);
    EXPECT_EQ(m["ram"][0x10], 0x00);
    EXPECT_EQ(m["ram"][0x11], 0x10);
    // An override reaches the enhancements only, never the console's port.
    m = run_to("--input", script, 45);
    // The override for UP would show as 0x08 here if it reached the port.
    EXPECT_EQ(m["ram"][0x10], 0x00);
}

TEST(InputHeadless, ScriptedCheatsWriteRam) {
    // The two conditional pokes test bit 0x80 of $0010, where the fixture keeps port 1's buttons.
    // At frame 4 A is still up, so $0401 is not written; it goes down at 6, so the poke at 8
    // succeeds.
    const std::string script =
        "3 POKE 0400 5A\n"
        "3 HOLD_MAX 0300 08\n"
        "4 HOLD 7F00-7F01 C3\n"
        "4 POKE 0401 11 IF 0010 & 80\n"
        "6 A\n"
        "8 POKE 0402 22 IF 0010 & 80\n"
        "9 UNHOLD 7F01\n";
    // Zeroed memory makes the untouched $0401 read 0 and gives the frame counter a known start.
    auto m = run_to("--input", script, 30, {"--ram-init", "zeros"});
    EXPECT_EQ(m["ram"][0x400], 0x5A);
    EXPECT_EQ(m["ram"][0x300], 0x09);  // held at 8 before each frame; the frame's NMI adds one
    EXPECT_EQ(m["ram"][0x401], 0x00);  // the button was not down yet
    EXPECT_EQ(m["ram"][0x402], 0x22);
    // Work RAM begins at $6000, so $7F00 is found at offset 0x1F00.
    ASSERT_EQ(m["wram"].size(), 8192u);
    EXPECT_EQ(m["wram"][0x1F00], 0xC3);
    EXPECT_EQ(m["wram"][0x1F01], 0xC3);  // released, nothing else changes it
    EXPECT_EQ(m["ram"][0x00], 30);       // one NMI per frame after the first
}

TEST(InputHeadless, ZapperScriptPullsTheTrigger) {
    // The trigger shows as bit 0x10 of $0012. The pull at frame 10 is still held at 20, since a
    // step lasts until the next one. Position 300,300 lies outside the 256 by 240 picture.
    auto m = run_to("--zapper-input", "0 300 300 0\n10 300 300 1\n", 20, {"--zapper-port", "2"});
    EXPECT_EQ(m["ram"][0x12] & 0x10, 0x10);
    // The added step at frame 15 releases the trigger before the dump at 20.
    m = run_to("--zapper-input", "0 300 300 0\n10 300 300 1\n15 300 300 0\n", 20, {"--zapper-port", "2"});
    EXPECT_EQ(m["ram"][0x12] & 0x10, 0x00);
}

TEST(InputHeadless, BadScriptsEndTheRunWithCode2) {
    std::string bad = temp_file("bad.txt", "1 POKE 2000 00\n");
    CliRun r = cli_run({asm_image_path("input_pads"), "--headless", "--no-save", "--input", bad});
    EXPECT_EQ(r.code, 2);
    // The run prints the same text as the loader does in RefusedScripts, with nothing added around
    // it.
    EXPECT_EQ(r.err, bad + ": cheat: $2000-$2000 is not RAM ($0000-$1FFF, $6000-$DFFF): POKE 2000 00\n");
    std::string zbad = temp_file("zbad.txt", "1 1 1 3\n");
    r = cli_run({asm_image_path("input_pads"), "--headless", "--no-save", "--zapper-port", "2", "--zapper-input", zbad});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, zbad + ": Zapper input is ordered lines of FRAME X Y TRIGGER(0|1)\n");
    // The script is still malformed, but the message is about the port, so that check comes before
    // the script's contents are reported.
    r = cli_run({asm_image_path("input_pads"), "--headless", "--no-save", "--zapper-input", zbad});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "--zapper-input needs a Zapper port\n");
}

}  // namespace
