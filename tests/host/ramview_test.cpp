// RAM views and the capture log: the empty view table of this build, the
// capture of our own routine that a program copies to RAM and runs there,
// merging of the log across runs, the snapshot limit, volatile stores and
// the line reader.
#include "engine/capture.h"
#include "engine/ramview.h"
#include "engine/state.h"
#include "engine/ring.h"
#include "engine/runner.h"
#include "host/entry/cli.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "support/capture_text.h"
#include "support/cli_run.h"
#include "support/fixtures.h"
#include "support/romrun.h"
#include "tools/cycgen.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string temp_dir() { return fresh_temp_dir("ramview"); }

// Returns void because ASSERT_TRUE needs it. A failed load is reported, but it ends this helper
// and not the calling test.
void load(const char* name) {
    std::string err;
    ASSERT_TRUE(romrun_load(asm_image_path(name), &err)) << err;
}

// rfind with position 0 can match at the start of the line alone, which makes it a "starts with"
// test. The returned lines have no newline.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

// Capture is global state. A destructor switches it off even when a failed ASSERT leaves the test
// early.
struct CaptureOff {
    ~CaptureOff() { cyc_capture_disable(); }
};

}  // namespace

TEST(RamViews, EmptyTableFindsNoViewAndWatchesNothing) {
    load("views_code");
    romrun_frames(2);
    EXPECT_EQ(cyc_view_count(), 0);
    for (uint16_t pc : {0x0000, 0x0300, 0x07FF, 0x6000, 0xC000}) EXPECT_EQ(cyc_view_lookup(pc), -1) << pc;
    // With no views there are no guarded bytes, so no RAM address may be marked for the store
    // hook.
    for (uint32_t i = 0; i < VIEW_WATCH_SIZE; i++) ASSERT_EQ(view_watch[i], 0) << i;
    EXPECT_EQ(cyc_view_store_size(), 0u);
    EXPECT_EQ(view_stats.runs + view_stats.validations + view_stats.rejections, 0u);

    EXPECT_EQ(capture_text(cyc_view_list_write), "# RAM views: index hash first-last entries folded-bytes runs state\n");
}

TEST(RamViews, ViewAddressSpace) {
    load("views_code");  // NROM: only CPU RAM has view addresses
    EXPECT_EQ(cyc_view_address(0x0000), 0);
    EXPECT_EQ(cyc_view_address(0x07FF), 0x7FF);
    EXPECT_EQ(cyc_view_address(0x0800), -1) << "mirrors have none";
    EXPECT_EQ(cyc_view_address(0x1FFF), -1);
    EXPECT_EQ(cyc_view_address(0x6000), -1) << "no code memory at $6000 on this board";
    // View addresses continue after the 2048 bytes of RAM: 2048 is $6000, and 34815 = 2048 +
    // 0x7FFF is $DFFF. This direction is plain arithmetic and gives an answer even on a board
    // where $6000 itself has no view address.
    EXPECT_EQ(cyc_view_cpu_address(2048), 0x6000);
    EXPECT_EQ(cyc_view_cpu_address(34815), 0xDFFF);
}

TEST(RamCapture, InstructionLengthsMatchTheGenerator) {
    // The capture and the generator each have their own length function. They must agree on all
    // 256 opcodes, or logged instructions would have a different number of bytes than the
    // generator expects.
    for (int op = 0; op < 256; op++) EXPECT_EQ(cyc_insn_length((uint8_t)op), gen_op_length((uint8_t)op)) << op;
}

TEST(RamCapture, StackPageAndMirrorsCountButRecordNothing) {
    CaptureOff off;
    load("views_code");
    cyc_capture_enable();
    cyc_ring_reset();
    uint64_t before = ram_interp_count;
    uint64_t events = cyc_ring_kind_total(EV_RAM_INTERP);
    // $0150 lies in the stack page and $0900 mirrors $0100. Both raise the counter and the ring's
    // event total, but neither leaves a variant or a snapshot, also not under the unmirrored
    // address $0100 checked below.
    cyc_capture_instruction(0x0150);
    cyc_capture_instruction(0x0900);
    EXPECT_EQ(ram_interp_count, before + 2);
    EXPECT_EQ(cyc_ring_kind_total(EV_RAM_INTERP), events + 2);
    EXPECT_EQ(cyc_capture_variant_count(0x150), 0u);
    EXPECT_EQ(cyc_capture_variant_count(0x100), 0u);
    EXPECT_EQ(cyc_capture_snapshot_count(0), 0u);
}

TEST(RamCapture, RoutineCopiedToRamIsLoggedWithItsVariantsAndMemory) {
    CaptureOff off;
    load("views_code");
    cyc_capture_enable();
    romrun_frames(3);
    const uint64_t ran = cyc_capture_ram_instructions();
    // The routine has six instructions, so more than 6 * 256 of them means that its counting
    // operand has gone through all 256 values.
    ASSERT_GT(ran, 6u * 256) << "the routine ran more than 256 times";
    // $0300 is LDA #n with n counting the calls: all 256 operands; the rest one each.
    EXPECT_EQ(cyc_capture_variant_count(0x300), 256u);
    // These are the starts of the other five instructions, whose bytes stay the same.
    for (uint32_t a : {0x302u, 0x303u, 0x305u, 0x308u, 0x30Au}) EXPECT_EQ(cyc_capture_variant_count(a), 1u) << a;
    EXPECT_EQ(cyc_capture_snapshot_count(0), 1u) << "an operand that changes matches by opcode";

    std::string path = temp_dir() + "/capture.txt";
    // The return value counts instruction variants: 256 for the changing LDA and one for each of
    // the other five.
    EXPECT_EQ(cyc_capture_log_write(path.c_str(), "game"), 256 + 5);
    std::string text = read_text_file(path);
    EXPECT_EQ(text.rfind("# RAM code that ran on the interpreter with no compiled view (cycle backend).\n"
                         "# Written by game --capture-log (merged across runs); game.toml [game] cycle_capture_file.\n"
                         "# insn ADDR BYTES COUNT | code ADDR HASH COUNT PCS + data HEX (1026 bytes) | volatile ADDR "
                         "VALUE IMAGE COUNT\ninsn 0300 A900 ",
                         0),
              0u)
        << text.substr(0, 400);
    auto insn = lines_starting(text, "insn ");
    ASSERT_EQ(insn.size(), 261u);
    // Lines are sorted by address, so entries 0 to 255 belong to $0300 and the five single
    // variants follow from 256 on.
    EXPECT_EQ(insn[256].rfind("insn 0302 18 ", 0), 0u);
    // The first 17 characters are compared and the count is taken from the line itself, as it
    // depends on how often the routine ran.
    EXPECT_EQ(insn[258], "insn 0305 8D0103 " + insn[258].substr(17));
    EXPECT_EQ(insn[260].rfind("insn 030A 60 ", 0), 0u);
    auto code = lines_starting(text, "code ");
    ASSERT_EQ(code.size(), 1u);
    EXPECT_EQ(code[0].rfind("code 0000 ", 0), 0u);
    // Six four-digit addresses and five commas make 29 characters: the instruction starts seen in
    // this chunk.
    EXPECT_EQ(code[0].substr(code[0].size() - 29), "0300,0302,0303,0305,0308,030A");
    auto data = lines_starting(text, "data ");
    ASSERT_EQ(data.size(), 1u);
    // The prefix "data " and 1026 bytes at two hex digits each.
    ASSERT_EQ(data[0].size(), 5u + 2052u);
    // The bytes are CLC, ADC #1, STA $0301, STA $22, RTS. The first store writes into the operand
    // of the LDA at $0300, which is why that instruction has a new variant on each pass.
    EXPECT_EQ(data[0].substr(5 + 0x302 * 2, 18), "1869018D0103852260") << "the routine's bytes";
    EXPECT_EQ(text.find("captures dropped"), std::string::npos);
}

TEST(RamCapture, LogIsMergedAcrossRunsAndMalformedLinesAreIgnored) {
    CaptureOff off;
    std::string path = temp_dir() + "/capture.txt";
    // Stands for a log left by an earlier run. Of these lines, "insn 0410" and "volatile 0200" are
    // to survive; the address 10000 does not fit 16 bits.
    write_text_file(path,
               "insn 0900 EA 4\n"        // RAM mirror: no view address
               "insn 0400 EAE 4\n"       // odd digit count
               "insn 0400 EAEAEAEA 4\n"  // too long
               "code 0400 00000000 9 0400\n"
               "insn 0410 EA 3\n"        // a code line without data: this line still counts
               "volatile 10000 01 00000000 1\n"
               "volatile 0200 01 0000ABCD 6\n");
    long first = -1;
    std::string after_first;
    // The first round merges the seeded file and the second merges the first round's output.
    // Enabling capture again has to start from zero counts, or the first run would be added twice.
    for (int run = 0; run < 2; run++) {
        load("views_code");
        cyc_capture_enable();
        romrun_frames(2);
        long n = cyc_capture_log_write(path.c_str(), nullptr);
        if (run == 0) {
            first = n;
            after_first = read_text_file(path);
        } else {
            EXPECT_EQ(n, first) << "same variants, no duplicate lines";
        }
    }
    // 261 variants of the routine and the kept "insn 0410" line. Volatile lines are not part of
    // the return value.
    EXPECT_EQ(first, 256 + 5 + 1);
    std::string text = read_text_file(path);
    EXPECT_NE(text.find("# Written by cyc_interp --capture-log"), std::string::npos);
    // Still 3 after two rounds: a count read from the file is written back as it was when the run
    // adds nothing to it.
    EXPECT_NE(text.find("\ninsn 0410 EA 3\n"), std::string::npos);
    EXPECT_EQ(text.find("insn 0900"), std::string::npos);
    EXPECT_EQ(text.find("EAE "), std::string::npos);
    EXPECT_EQ(text.find("EAEAEA"), std::string::npos);
    EXPECT_NE(text.find("\nvolatile 0200 01 0000ABCD 6\n"), std::string::npos);
    EXPECT_EQ(lines_starting(text, "volatile ").size(), 1u);

    // The counts of both runs add up: each line count doubles, the snapshot count too.
    auto count_of = [](const std::string& t, const std::string& prefix) {
        auto l = lines_starting(t, prefix);
        return l.empty() ? -1L : atol(l[0].substr(l[0].rfind(' ') + 1).c_str());
    };
    // Both rounds load the same image and run two frames, so they execute CLC equally often and
    // the merged count is exactly double.
    long clc = count_of(after_first, "insn 0302 18 ");
    ASSERT_GT(clc, 0);
    EXPECT_EQ(count_of(text, "insn 0302 18 "), 2 * clc);
    long routine = 0;  // every capture of the routine went to one snapshot
    for (const std::string& l : lines_starting(after_first, "insn 03")) routine += atol(l.substr(l.rfind(' ') + 1).c_str());
    auto code1 = lines_starting(after_first, "code "), code2 = lines_starting(text, "code ");
    ASSERT_EQ(code1.size(), 1u);
    ASSERT_EQ(code2.size(), 1u);
    // "code 0000 ", eight hash digits and a space take 19 characters. atol reads the count there
    // and stops at the next space.
    long snap1 = atol(code1[0].substr(19).c_str()), snap2 = atol(code2[0].substr(19).c_str());
    // A snapshot counts captured instructions, not passes of the routine, so its count equals the
    // sum over the routine's instruction lines.
    EXPECT_EQ(snap1, routine) << code1[0];
    EXPECT_EQ(snap2, 2 * snap1) << code2[0];
}

TEST(RamCapture, SnapshotsFromTheLogAreRebuiltFromTheirBytes) {
    CaptureOff off;
    load("views_code");
    std::string path = temp_dir() + "/capture.txt";
    // 1026 zero bytes in hex, the size of a chunk's data line.
    std::string data(2052, '0');
    // The chunk starts at $0400, so $0440 is byte 0x40, at two digits per byte. The zeros that
    // follow complete the STA as 8D 00 00.
    data.replace(0x40 * 2, 6, "A9058D");  // $0440: LDA #5, $0442: STA ...
    write_text_file(path, "code 0400 12345678 7 0440,0442,0800\ndata " + data + "\n");
    cyc_capture_enable();
    // No frame has run, so both variants come from the snapshot in the file.
    EXPECT_EQ(cyc_capture_log_write(path.c_str(), "game"), 2);
    std::string text = read_text_file(path);
    // The count is 0 because the line was derived from the snapshot's bytes at a listed start and
    // no run was recorded for it. The snapshot keeps its own count of 7.
    EXPECT_NE(text.find("\ninsn 0440 A905 0\n"), std::string::npos) << text.substr(0, 500);
    EXPECT_NE(text.find("\ninsn 0442 8D0000 0\n"), std::string::npos);
    EXPECT_NE(text.find(" 7 0440,0442\ndata " + data + "\n"), std::string::npos) << "start outside the chunk dropped";
}

TEST(RamCapture, ChunkWithTooManySnapshotsDropsFurtherCaptures) {
    CaptureOff off;
    load("views_code");
    cyc_capture_enable();
    // 256 different opcodes at $0500, each a snapshot of its own.
    for (int op = 0; op < 256; op++) {
        // Snapshots match by opcode, so changing the opcode byte makes each capture miss the
        // earlier snapshots and take a new one, up to the limit of 256.
        hw.ram[0x500] = (uint8_t)op;
        cyc_capture_instruction(0x500);
    }
    // Index 1 is the chunk at $0400, which contains $0500.
    EXPECT_EQ(cyc_capture_snapshot_count(1), 256u);
    EXPECT_EQ(captures_dropped, 0u);
    hw.ram[0x510] = 0xEA;  // matches no snapshot
    cyc_capture_instruction(0x510);
    EXPECT_EQ(cyc_capture_snapshot_count(1), 256u);
    EXPECT_EQ(captures_dropped, 1u);
    std::string path = temp_dir() + "/capture.txt";
    // The dropped capture loses its snapshot, not its instruction: 256 variants at $0500 and the
    // one at $0510.
    EXPECT_EQ(cyc_capture_log_write(path.c_str(), "game"), 257);
    std::string text = read_text_file(path);
    const std::string last = "# 1 captures dropped (too many snapshots of one chunk)\n";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

TEST(RamCapture, VolatileTableGrowsAndAddsRepeats) {
    CaptureOff off;
    load("views_code");
    cyc_capture_enable();
    // The pairs of address and value do not repeat: i % 700 and i % 256 both recur after 44800
    // steps at the earliest. 1500 calls therefore make 1500 entries.
    for (int i = 0; i < 1500; i++) cyc_capture_volatile((uint16_t)(0x300 + i % 700), (uint8_t)i, 7, 1);
    // Same address, value and image as the call with i = 0, so the counts join: 1 + 41 = 42.
    cyc_capture_volatile(0x300, 0, 7, 41);
    std::string path = temp_dir() + "/capture.txt";
    ASSERT_EQ(cyc_capture_log_write(path.c_str(), "game"), 0);
    std::string text = read_text_file(path);
    EXPECT_EQ(lines_starting(text, "volatile ").size(), 1500u);
    EXPECT_NE(text.find("\nvolatile 0300 00 00000007 42\n"), std::string::npos);
}

TEST(RamCapture, WriteWithoutCaptureOrToABadPathFails) {
    CaptureOff off;
    cyc_capture_disable();
    std::string dir = temp_dir();
    // Needs a path that could be written, so that the failure can come from capture being off. The
    // second case turns this round: capture is on and the directory is missing.
    EXPECT_EQ(cyc_capture_log_write((dir + "/c.txt").c_str(), "game"), -1) << "capture is off";
    load("views_code");
    cyc_capture_enable();
    EXPECT_EQ(cyc_capture_log_write((dir + "/no/such/c.txt").c_str(), "game"), -1);
}

TEST(RamCapture, LineReaderTakesAnyLengthAndDropsCarriageReturns) {
    std::string path = temp_dir() + "/lines.txt";
    std::string longline(100000, 'x');
    // Covers a carriage return, a line of 100000 characters, an empty line and a last line without
    // a newline.
    write_text_file(path, "a\r\n" + longline + "\n\nlast");
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<std::string> got;
    while (char* l = cyc_text_read_line(f)) {
        got.push_back(l);
        // The reader hands over a heap block for each line, and the caller frees it.
        free(l);
    }
    fclose(f);
    EXPECT_EQ(got, (std::vector<std::string>{"a", longline, "", "last"}));
    write_text_file(path, "one\n");
    f = fopen(path.c_str(), "rb");
    char* l = cyc_text_read_line(f);
    EXPECT_STREQ(l, "one");
    free(l);
    EXPECT_EQ(cyc_text_read_line(f), nullptr) << "no empty line after the last newline";
    fclose(f);
}

TEST(RamCaptureCli, ProgramWritesTheCaptureLogAndTheViewList) {
    CaptureOff off;
    std::string dir = temp_dir();
    std::string capture = dir + "/capture.txt", list = dir + "/views.txt";
    CliRun r = cli_run({asm_image_path("views_code"), "--frames", "2", "--no-save", "--capture-log", capture,
                    "--ram-view-list", list});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string tail = " RAM instructions ran with no view this run; 261 instruction variants -> " + capture + "\n";
    size_t at = r.out.find("capture-log: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(tail, at), std::string::npos) << r.out;
    // The number starts 13 characters after the start of "capture-log: ", and atol stops at the
    // text behind it.
    EXPECT_GT(atol(r.out.c_str() + at + 13), 6L * 256);
    EXPECT_EQ(lines_starting(read_text_file(capture), "insn ").size(), 261u);
    EXPECT_NE(read_text_file(capture).find("\n# Written by cyc_interp --capture-log"), std::string::npos)
        << "no game name without a game descriptor";
    EXPECT_EQ(read_text_file(list), "# RAM views: index hash first-last entries folded-bytes runs state\n");

    // Paths that cannot be written end the run with the message and exit code 2.
    for (const char* option : {"--capture-log", "--ram-view-list"}) {
        // The directory does not exist, so opening fails with ENOENT, whose system text is part of
        // the expected message.
        std::string bad = dir + "/missing/out.txt";
        r = cli_run({asm_image_path("views_code"), "--frames", "1", "--no-save", option, bad});
        EXPECT_EQ(r.code, 2) << option;
        EXPECT_EQ(r.err, "cannot write " + bad + ": No such file or directory\n") << option;
        EXPECT_EQ(r.out.find("capture-log:"), std::string::npos) << option;
    }
}

namespace {

int view_calls[2];
// Takes the place of a compiled view: it counts its calls and moves the program counter off its
// entry.
void run_view0() {
    view_calls[0]++;
    cpu.pc = 0x0500;  // nothing there: the run ends
}
void run_view1() {
    view_calls[1]++;
    cpu.pc = 0x0500;
}

const uint16_t entry_400[] = {0x0400};
const uint16_t entry_mirror[] = {0x0900};
// Guard ranges are pairs of start and length, here $0400 and $0401.
const uint16_t range_400[] = {0x0400, 2};
// $00F0 plus 0x20 bytes ends at $010F, inside the stack page, which makes the whole view unusable.
const uint16_t range_stack[] = {0x00F0, 0x20};  // would reach the stack page
const uint8_t bytes_ea60[] = {0xEA, 0x60};
const uint8_t bytes_eaea[] = {0xEA, 0xEA};
const uint8_t bytes_32[32] = {};
// Views 0 and 1 share the entry $0400 and differ in the second guarded byte, 60 or EA, so the
// contents of RAM decide which one runs. The last number of a row is the image that volatile lines
// name.
const RamView test_views[] = {
    {run_view0, entry_400, range_400, bytes_ea60, 1, 1, 0xAAAA0000, 11},
    {run_view1, entry_400, range_400, bytes_eaea, 1, 1, 0xBBBB0001, 22},
    {run_view0, entry_400, range_stack, bytes_32, 1, 1, 0xCCCC0002, 33},
    {run_view0, entry_mirror, range_400, bytes_ea60, 1, 1, 0xDDDD0003, 44},
};

struct TestTable {
    TestTable() {
        ram_views = test_views;
        ram_view_count = 4;
    }
    // The table is taken away before the reset, so that the watch marks and states are rebuilt for
    // no views. Later tests rely on an empty table.
    ~TestTable() {
        ram_views = nullptr;
        ram_view_count = 0;
        cyc_views_reset();
        cyc_capture_disable();
    }
};

std::string view_list() { return capture_text(cyc_view_list_write); }

}  // namespace

// The machinery with a table of our own: usable and unusable views, guards
// validated once and invalidated by a store, the state bytes and the list.
TEST(RamViewMachinery, GuardsDecideWhichViewRunsAndStoresInvalidate) {
    TestTable table;
    load("views_code");
    hw.ram[0x400] = 0xEA;
    hw.ram[0x401] = 0x60;
    // Has to follow the change of table: it works out which views are usable and which bytes to
    // watch.
    cyc_views_reset();
    view_calls[0] = view_calls[1] = 0;
    EXPECT_EQ(cyc_view_count(), 2) << "stack-page guard and mirror entry are unusable";
    // A mark and not a count: it is 1 although two views guard $0400. The unusable view's range at
    // $00F0 gets no mark.
    EXPECT_EQ(view_watch[0x400], 1);
    EXPECT_EQ(view_watch[0x401], 1);
    EXPECT_EQ(view_watch[0xF0], 0);
    // $0401 is guarded but is no entry, so no view may start there.
    EXPECT_EQ(cyc_view_lookup(0x0401), -1);

    EXPECT_EQ(cyc_view_lookup(0x0400), 0);
    EXPECT_EQ(view_stats.validations, 1u);
    EXPECT_EQ(cyc_view_lookup(0x0400), 0) << "a valid view is found again without comparing";
    EXPECT_EQ(view_stats.validations, 1u);
    cyc_view_run(0);
    EXPECT_EQ(view_calls[0], 1);
    EXPECT_EQ(view_stats.runs, 1u);

    // The store changes the byte view 0 guards: it must be checked again, and view 1 now matches.
    cyc_capture_enable();
    // The test writes hw.ram directly, so it calls the hook itself, with the value about to be
    // stored. Capture is already on, which lets the last check prove that an expected value is not
    // logged.
    cyc_view_store_hook(0x401, 0xEA);
    hw.ram[0x401] = 0xEA;
    // View 1 guards the same byte, but only view 0 had been found valid, so one view loses its
    // state.
    EXPECT_EQ(view_stats.invalidations, 1u);
    EXPECT_EQ(view_store_hit, 1);
    // RAM now holds EA EA. View 0 expects EA 60 and is rejected, view 1 matches and is validated,
    // which brings the validations to two.
    EXPECT_EQ(cyc_view_lookup(0x0400), 1);
    EXPECT_EQ(view_stats.rejections, 1u);
    EXPECT_EQ(view_stats.validations, 2u);
    // The 1 before the state is no count of calls: it also stands for view 1, which has not run,
    // and for the unusable views. The column before it is the number of guarded bytes, 2 or 32.
    EXPECT_EQ(view_list(),
              "# RAM views: index hash first-last entries folded-bytes runs state\n"
              "view 0 AAAA0000 0400-0400 1 2 1 invalid\n"
              "view 1 BBBB0001 0400-0400 1 2 1 valid\n"
              "view 2 CCCC0002 0400-0400 1 32 1 unusable\n"
              "view 3 DDDD0003 0900-0900 1 2 1 unusable\n");

    // State bytes round trip; clearing puts usable views back to unknown.
    ASSERT_EQ(cyc_view_store_size(), 4u);
    uint8_t saved[4];
    cyc_view_store_save(saved);
    EXPECT_EQ(saved[0], VIEW_INVALID);
    EXPECT_EQ(saved[1], VIEW_VALID);
    // Unusable follows from the table and not from RAM, so clearing leaves that state alone.
    cyc_views_clear_store();
    uint8_t cleared[4];
    cyc_view_store_save(cleared);
    EXPECT_EQ(cleared[0], VIEW_UNKNOWN);
    EXPECT_EQ(cleared[1], VIEW_UNKNOWN);
    EXPECT_EQ(cleared[2], VIEW_UNUSABLE);
    cyc_view_store_load(saved);
    EXPECT_EQ(cyc_view_lookup(0x0400), 1);

    // The machine snapshot of isolated calls carries the store and the statistics.
    MachineSnapshot* snap = cyc_snapshot_create();
    ASSERT_TRUE(snap);
    const RamViewStats stats = view_stats;
    const uint64_t cycles = view_cycles, interp = ram_interp_count;
    cyc_snapshot_take(snap);
    // From here on everything the snapshot should carry is changed, so a field that the restore
    // misses keeps a wrong value and shows.
    cyc_views_clear_store();
    view_stats.runs += 5;
    view_stats.exits += 2;
    view_cycles += 7;
    ram_interp_count += 3;
    view_store_hit = 1;
    cyc_snapshot_restore(snap);
    cyc_snapshot_free(snap);
    uint8_t restored[4];
    cyc_view_store_save(restored);
    EXPECT_EQ(memcmp(restored, saved, 4), 0);
    // Compares the whole structure, so a statistic added later is covered without a change here.
    EXPECT_EQ(memcmp(&view_stats, &stats, sizeof stats), 0);
    EXPECT_EQ(view_cycles, cycles);
    EXPECT_EQ(ram_interp_count, interp);
    EXPECT_EQ(view_store_hit, 0);

    // A state load forgets what the views knew: every usable view is checked again.
    uint8_t* image = nullptr;
    size_t image_size = 0;
    char message[160] = "";
    ASSERT_TRUE(cyc_state_save_image(&image, &image_size, message, sizeof message)) << message;
    // Set by hand so that the check after the load can see it cleared.
    view_store_hit = 1;
    EXPECT_TRUE(cyc_state_load_image(image, image_size, message, sizeof message)) << message;
    free(image);
    cyc_view_store_save(restored);
    // Unlike the snapshot, which brings the saved states back, a state image leaves usable views
    // unknown, even though RAM is the same as before.
    EXPECT_EQ(restored[0], VIEW_UNKNOWN);
    EXPECT_EQ(restored[1], VIEW_UNKNOWN);
    EXPECT_EQ(restored[2], VIEW_UNUSABLE);
    EXPECT_EQ(view_store_hit, 0);
    // Puts view 0 back to invalid and view 1 to valid before the last store.
    cyc_view_store_load(saved);

    // A value no guard expects is a volatile store of the first guarding view.
    cyc_view_store_hook(0x400, 0x42);
    std::string path = temp_dir() + "/capture.txt";
    ASSERT_EQ(cyc_capture_log_write(path.c_str(), "game"), 0);
    std::string text = read_text_file(path);
    // Image 0000000B is the 11 in view 0's row. View 1 guards $0400 too, but the store is logged
    // once, for the first view.
    EXPECT_NE(text.find("\nvolatile 0400 42 0000000B 1\n"), std::string::npos) << text;
    EXPECT_EQ(lines_starting(text, "volatile ").size(), 1u) << "expected values are not volatile";
}
