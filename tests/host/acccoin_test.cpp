// AccuracyCoin drivers: the page-table walk against the ROM's published row
// list, the report's format on a small table of our own (including one
// without terminators), the autopilot and mash-driver phases, and the whole
// run with its score, which may only go up (tests/host/acccoin_score.txt).
#include <gtest/gtest.h>
#include "host/acccoin.h"
#include "support/capture_text.h"
#include "support/fixtures.h"
#include "support/program_copy.h"
#include <csignal>
#include <iostream>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Tests the AccuracyCoin report, autopilot and mash driver of the host, first in isolation and
// then inside the built cycrun program. The isolated tests pass in a hand-made PRG and a 2 KB RAM
// array, and change RAM bytes between calls to play the part of the running game. The ROM tests
// need the test ROM files: one compares the table walk with a list file, the others run cycrun in
// a child process and judge its exit code and captured text. kRom is the image path they share,
// relative to the test ROM directory.
const char* kRom = "accuracycoin/AccuracyCoin.nes";

// Returns the printed text and stores the counts through r in the same call, so a test can check
// that both agree. r is written without a check and must point at a report.
std::string report_text(const std::vector<uint8_t>& prg, const uint8_t* ram, bool verbose, AccCoinReport* r) {
    return capture_text(
        [&](FILE* f) { *r = cyc_test_accuracycoin_report(prg.data(), (uint32_t)prg.size(), ram, f, verbose); });
}

// A 16 KB PRG with one page of rows at $8102 (mirrored at $C000).
std::vector<uint8_t> small_table() {
    // The $FF fill also closes the page: after the last row, the place where the next name would
    // start holds $FF.
    std::vector<uint8_t> prg(16384, 0xFF);
    // Offset $100 is CPU address $8100, where the page pointers begin.
    size_t at = 0x100;
    auto put = [&](std::initializer_list<int> bytes) {
        for (int b : bytes) prg[at++] = (uint8_t)b;
    };
    // The first pointer also gives the number of pages, because the pointer list ends where the
    // first page starts: ($8102 - $8100) / 2 = 1.
    put({0x02, 0x81});
    // The \x01 inside the title is not printable; the report has to show it as '?'.
    for (char c : std::string("Page\x01one")) prg[at++] = (uint8_t)c;
    put({0xFF});
    auto row = [&](const char* name, uint16_t address) {
        for (const char* p = name; *p; p++) prg[at++] = (uint8_t)*p;
        // $FF ends the name and the result address follows low byte first, so $0402 is stored as
        // 02 04. With the two zero bytes, the next name starts five bytes after the end of this
        // one.
        put({0xFF, address & 0xFF, address >> 8, 0, 0});
    };
    row("passes", 0x0400);
    row("passes with code", 0x0401);
    row("fails", 0x0402);
    row("fails with code 10", 0x0403);
    row("skipped", 0x0404);
    row("not run", 0x0405);
    // This address lies just below $0400. The address lookup still finds the row, but the report
    // leaves it out of its lines and totals, which is why seven rows give a total of 6.
    row("draws", 0x03FF);
    return prg;
}

TEST(AccCoinReport, FormatOfASmallTable) {
    std::vector<uint8_t> prg = small_table();
    uint8_t ram[2048] = {};
    ram[0x400] = 0x01;
    // The low two bits hold the outcome, 1 for pass and 2 for fail, and the bits above hold a
    // code: 3 << 2 | 1 = $0D.
    ram[0x401] = 0x01 | 3 << 2;
    ram[0x402] = 0x02 | 1 << 2;
    // 10 << 2 | 2 = 42 = $2A. The code is printed in hex, so 10 must come out as A.
    ram[0x403] = 0x02 | 10 << 2;
    ram[0x404] = 0xFF;
    ram[0x405] = 0x00;
    AccCoinReport r;
    std::string quiet = report_text(prg, ram, false, &r);
    // The quiet form leaves out page titles and the passed and skipped rows, though the last line
    // still counts them.
    EXPECT_EQ(quiet,
              "  [FAIL] fails                        $402=06 (error 1)\n"
              "  [FAIL] fails with code 10           $403=2A (error A)\n"
              "  [----] not run                      $405=00\n"
              "AccuracyCoin: 2/6 passed, 2 failed, 1 skipped, 1 not run\n");
    EXPECT_EQ(r.passed, 2u);
    EXPECT_EQ(r.failed, 2u);
    EXPECT_EQ(r.skipped, 1u);
    EXPECT_EQ(r.not_run, 1u);
    EXPECT_EQ(r.total, 6u);
    std::string verbose = report_text(prg, ram, true, &r);
    EXPECT_EQ(verbose,
              "Page 1: Page?one\n"
              "  [PASS] passes                       $400=01\n"
              "  [PASS] passes with code             $401=0D (code 3)\n"
              "  [FAIL] fails                        $402=06 (error 1)\n"
              "  [FAIL] fails with code 10           $403=2A (error A)\n"
              "  [SKIP] skipped                      $404=FF\n"
              "  [----] not run                      $405=00\n"
              "AccuracyCoin: 2/6 passed, 2 failed, 1 skipped, 1 not run\n");
    // Page and row both count from 0 here, so row 2 is the third one, "fails". Row 7 is one past
    // the last row and page 1 does not exist; both answer 0, meaning no such row.
    EXPECT_EQ(cyc_test_result_address(prg.data(), (uint32_t)prg.size(), 0, 2), 0x0402);
    EXPECT_EQ(cyc_test_result_address(prg.data(), (uint32_t)prg.size(), 0, 6), 0x03FF);
    EXPECT_EQ(cyc_test_result_address(prg.data(), (uint32_t)prg.size(), 0, 7), 0);
    EXPECT_EQ(cyc_test_result_address(prg.data(), (uint32_t)prg.size(), 1, 0), 0);
}

TEST(AccCoinReport, TablesWithoutTerminatorsEnd) {
    uint8_t ram[2048] = {};
    AccCoinReport r;
    // No $FF anywhere: the title runs to the end of the ROM window.
    std::vector<uint8_t> prg(16384, 0x41);
    prg[0x100] = 0x02;
    prg[0x101] = 0x81;
    EXPECT_EQ(report_text(prg, ram, false, &r), "AccuracyCoin: 0/0 passed, 0 failed, 0 skipped, 0 not run\n");
    // A title, then rows that never reach a closing $FF.
    prg.assign(32768, 0x20);
    prg[0x100] = 0x02;
    prg[0x101] = 0x81;
    // Closes the title at once, leaving it empty, so the walk goes straight on to rows.
    prg[0x102] = 0xFF;
    // A $FF every 64 bytes ends a name, and the two spaces after it are read as address $2020,
    // beyond the 2048 bytes of ram. No name starts with $FF, so just the end of the PRG can stop
    // the walk. The total is left open below; what counts is that the call returns and nothing
    // passed.
    for (size_t i = 0x200; i < prg.size(); i += 64) prg[i] = 0xFF;
    std::string text = report_text(prg, ram, false, &r);
    EXPECT_NE(text.find("AccuracyCoin: 0/"), std::string::npos);
    // Page pointers outside the ROM window and a ROM that is not AccuracyCoin.
    std::vector<uint8_t> other(16384, 0x00);
    // A first pointer of $0000 gives no usable page count, so the result is an empty report.
    EXPECT_EQ(report_text(other, ram, false, &r), "AccuracyCoin: 0/0 passed, 0 failed, 0 skipped, 0 not run\n");
    // By the same rule as in small_table, ($8108 - $8100) / 2 = 4 pages.
    other[0x100] = 0x08;
    other[0x101] = 0x81;  // four pages
    // Page 1 points at $8108 (zeros: a title cut after 95 characters); the
    // other pointers are $0000, outside the window.
    EXPECT_EQ(report_text(other, ram, true, &r), "Page 1: " + std::string(95, '?') +
                                                     "\nPage 2: \nPage 3: \nPage 4: \n"
                                                     "AccuracyCoin: 0/0 passed, 0 failed, 0 skipped, 0 not run\n");
}

TEST(AccCoinDrivers, AutopilotPhases) {
    uint8_t ram[2048] = {};
    AccCoinAutopilot s = {};
    // A ROM whose menu never gets ready times out after 3600 frames.
    int frames = 0;
    // The bound of 5000 ends the loop even if done is never set, so a broken timeout fails the
    // test instead of hanging it.
    while (!s.done && frames < 5000) {
        EXPECT_EQ(cyc_test_accuracycoin_autopilot(&s, ram), 0);
        frames++;
    }
    // 3600 frames of waiting, plus the call that finds the limit passed.
    EXPECT_EQ(frames, 3601);
    EXPECT_TRUE(s.timed_out);

    s = {};
    // The value 10 at $EC makes the menu count as ready. The autopilot still holds back for 31
    // calls before it moves to phase 1.
    ram[0xEC] = 10;
    for (int i = 0; i < 31; i++) EXPECT_EQ(cyc_test_accuracycoin_autopilot(&s, ram), 0);
    EXPECT_EQ(s.phase, 1);
    // START (0x10) is held for four frames, then phase 2 waits for the pass to begin.
    for (int i = 0; i < 4; i++) EXPECT_EQ(cyc_test_accuracycoin_autopilot(&s, ram), 0x10);
    EXPECT_EQ(s.phase, 2);
    for (int i = 0; i < 121; i++) cyc_test_accuracycoin_autopilot(&s, ram);
    EXPECT_EQ(s.phase, 1);  // the run did not start: START again
    for (int i = 0; i < 4; i++) cyc_test_accuracycoin_autopilot(&s, ram);
    // A nonzero byte at $35 tells the autopilot that the pass is running, which takes it from
    // phase 2 to phase 3.
    ram[0x35] = 1;
    cyc_test_accuracycoin_autopilot(&s, ram);
    EXPECT_EQ(s.phase, 3);
    for (int i = 0; i < 100; i++) cyc_test_accuracycoin_autopilot(&s, ram);
    ram[0x35] = 0;
    // The byte must stay 0 for 60 frames before the pass counts as over. 59 calls are not enough,
    // and the single call after them tips it into phase 4.
    for (int i = 0; i < 59; i++) cyc_test_accuracycoin_autopilot(&s, ram);
    EXPECT_EQ(s.phase, 3);
    cyc_test_accuracycoin_autopilot(&s, ram);
    EXPECT_EQ(s.phase, 4);
    // Phase 4 lets another 121 calls go by before done is set.
    for (int i = 0; i < 121; i++) cyc_test_accuracycoin_autopilot(&s, ram);
    EXPECT_TRUE(s.done);
    EXPECT_FALSE(s.timed_out);
}

// A menu that looks ready but never starts the pass (another ROM): START is
// tried again and again, then the autopilot gives up after the same cap.
TEST(AccCoinDrivers, AutopilotGivesUpWhenStartNeverBeginsThePass) {
    uint8_t ram[2048] = {};
    ram[0xEC] = 10;
    AccCoinAutopilot s = {};
    int frames = 0, starts = 0;
    while (!s.done && frames < 20000) {
        // Adds 1 for each frame with START down, so one press of four frames counts as 4.
        starts += cyc_test_accuracycoin_autopilot(&s, ram) == 0x10;
        frames++;
    }
    // 31 calls until the menu is accepted, then the cap, then the call that notices it. The cap
    // therefore spans the repeated attempts and does not start afresh with each one.
    EXPECT_EQ(frames, 31 + ACCCOIN_WAIT_FRAMES + 1);
    EXPECT_TRUE(s.timed_out);
    EXPECT_TRUE(s.never_started);
    EXPECT_EQ(s.phase, 5);
    EXPECT_GT(starts, 100);
}

TEST(AccCoinDrivers, MashDriverCountsResults) {
    std::vector<uint8_t> prg = small_table();
    uint8_t ram[2048] = {};
    SpamDriver a, b;
    // Arguments after the PRG size are page 0, row 2, the seed, and whether the d-pad may be used.
    // a and b differ just in the seed, 0 against 1.
    cyc_test_spam_init(&a, prg.data(), (uint32_t)prg.size(), 0, 2, 0, true);
    cyc_test_spam_init(&b, prg.data(), (uint32_t)prg.size(), 0, 2, 1, true);
    EXPECT_EQ(a.random, b.random);  // seed 0 acts as 1
    // The driver watches the chosen row and the one after it.
    EXPECT_EQ(a.watch[0], 0x402);
    EXPECT_EQ(a.watch[1], 0x403);
    ram[0xEC] = 10;
    // $14 and $16 get the same numbers as the page and row given to init; with them in place the
    // driver reaches phase 4 within 40 steps.
    ram[0x14] = 0;
    ram[0x16] = 2;
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    for (int i = 0; i < 40 && a.phase < 4; i++) cyc_test_spam_step(&a, ram, out);
    EXPECT_EQ(a.phase, 4);
    bool saw_dpad = false;
    for (int i = 0; i < 64; i++) {
        // The cycle is 01 (pass), 03, 06 (fail with error 1), 03. The 03 between two outcomes lets
        // the driver tell a new result from the old one still standing in RAM.
        ram[0x402] = i % 2 ? 0x03 : (i % 4 == 0 ? 0x01 : 0x06);
        uint8_t pad = cyc_test_spam_step(&a, ram, out);
        // Bits outside A (0x80) and the two d-pad bits (0x0C) must stay clear; a stray START or
        // SELECT would show here.
        EXPECT_EQ(pad & ~0x8C, 0);
        if (pad & 0x0C) saw_dpad = true;
    }
    // open_memstream makes text and size valid on a flush or close, so the stream is closed before
    // they are read. The buffer then belongs to the test, which frees it.
    fclose(out);
    EXPECT_TRUE(saw_dpad);
    // The 32 even steps write 16 passes and 16 failures. The pass at i = 0 has no 03 before it and
    // is not counted, which leaves 31 results, 15 of them passed.
    EXPECT_EQ(a.results, 31);
    EXPECT_EQ(a.passed, 15);
    std::string s(text, size);
    free(text);
    EXPECT_EQ(s.rfind("spam: page 1 row 2, results $402 and $403\n", 0), 0u) << s;
    // The failure at i = 2 is itself the first counted result, hence "after 1 results".
    EXPECT_NE(s.find("row 2 FAIL error 1 ($402=06) after 1 results\n"), std::string::npos) << s;
    // Without the d-pad only A is pressed.
    cyc_test_spam_init(&b, prg.data(), (uint32_t)prg.size(), 0, 2, 7, false);
    // Jumps straight to the mashing phase instead of stepping through the menu again.
    b.phase = 4;
    for (int i = 0; i < 64; i++) EXPECT_EQ(cyc_test_spam_step(&b, ram, nullptr) & ~0x80, 0);
}

TEST(AccCoinRom, ResultAddressesMatchThePublishedList) {
    REQUIRE_TESTROMS();
    std::vector<uint8_t> rom;
    ASSERT_TRUE(read_file(testrom_path(kRom), &rom));
    // Skips the 16-byte iNES header; byte 4 gives the PRG size in units of 16 KB.
    std::vector<uint8_t> prg(rom.begin() + 16, rom.begin() + 16 + rom[4] * 16384);
    std::ifstream list(testrom_path("accuracycoin/TESTS.tsv"));
    std::string line;
    int rows = 0, counted = 0;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string page, row, address, count;
        std::getline(s, page, '\t');
        std::getline(s, row, '\t');
        std::getline(s, address, '\t');
        std::getline(s, count, '\t');
        // Drops the first character of the address field, its prefix, and reads the rest as hex.
        uint16_t expected = (uint16_t)std::stoul(address.substr(1), nullptr, 16);
        // The list counts pages from 1 and the function from 0, while row numbers are passed on
        // unchanged.
        EXPECT_EQ(cyc_test_result_address(prg.data(), (uint32_t)prg.size(), std::stoi(page) - 1, std::stoi(row)),
                  expected)
            << line;
        rows++;
        if (count == "yes") counted++;
    }
    EXPECT_EQ(counted, 141);
    uint8_t ram[2048] = {};
    AccCoinReport r;
    report_text(prg, ram, false, &r);
    // The total must match the rows marked "yes" in the list, and with zeroed RAM each of them is
    // reported as not run.
    EXPECT_EQ(r.total, 141u);
    EXPECT_EQ(r.not_run, 141u);
}

// finished means the child exited by itself; if a signal ended it, code is -1. out holds whatever
// it had written by then.
struct ChildRun {
    bool finished;
    int code;
    std::string out;
};

// cycrun as a child process, killed after limit seconds.
ChildRun run_cycrun(std::vector<std::string> args, int limit) {
    std::string out_path = fresh_temp_dir("acccoin") + "/out.txt";
    std::string exe = built_program("cycrun");
    // Both paths are built before the fork, so the child has little left to do before it becomes
    // cycrun.
    pid_t pid = fork();
    if (pid == 0) {
        freopen(out_path.c_str(), "w", stdout);
        std::vector<char*> argv = {exe.data()};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // A pending alarm survives execv, so SIGALRM kills cycrun when the limit runs out, without
        // a timer in the parent.
        alarm((unsigned)limit);
        execv(exe.c_str(), argv.data());
        // Reached when execv fails. _exit skips the exit handlers and stream buffers copied from
        // the test process; the caller sees a finished run with code 127.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ChildRun r;
    r.finished = WIFEXITED(status);
    r.code = r.finished ? WEXITSTATUS(status) : -1;
    std::ifstream f(out_path);
    std::stringstream s;
    s << f.rdbuf();
    r.out = s.str();
    return r;
}

// Takes the last match, since the summary ends the report, and skips the 14 characters of the
// label. atoi stops at the slash, so "AccuracyCoin: 2/6 passed" gives 2. Without such a line the
// answer is -1, which differs from a real score of 0.
int passed_count(const std::string& out) {
    size_t at = out.rfind("AccuracyCoin: ");
    return at == std::string::npos ? -1 : atoi(out.c_str() + at + 14);
}

TEST(AccCoinRom, FrameLimitStopsTheDriverAndReports) {
    REQUIRE_TESTROMS();
    ChildRun r = run_cycrun({testrom_path(kRom), "--headless", "--acccoin", "--frames", "60", "--no-save"}, 120);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.code, 1);  // rows that did not run
    EXPECT_NE(r.out.find("mode=native frames=60 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/141 passed, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[----]"), std::string::npos) << r.out;
}

// nestest's RAM looks like a ready menu: the run ends with the timeout
// report and a line saying why, instead of pressing START for ever.
TEST(AccCoinRom, OtherRomEndsWithATimeout) {
    REQUIRE_TESTROMS();
    ChildRun r = run_cycrun({testrom_path("nestest/nestest.nes"), "--headless", "--acccoin", "--no-save"}, 120);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find(" TIMEOUT\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("AccuracyCoin: START did not begin the run-all pass within 3600 frames"), std::string::npos)
        << r.out;
}

// The whole run-all pass (about 3,500 frames). The recorded score may only
// go up: a better run says so, and tests/host/acccoin_score.txt is raised by hand.
TEST(AccCoinRom, ScoreNeverFalls) {
    REQUIRE_TESTROMS();
    const int kLimitSeconds = 150;
    std::string score_path = std::string(CYC_SOURCE_DIR) + "/tests/host/acccoin_score.txt";
    // Stays 0 if the score file cannot be opened, and then any score is accepted.
    int recorded = 0;
    {
        std::ifstream f(score_path);
        f >> recorded;
    }
    ChildRun r = run_cycrun({testrom_path(kRom), "--headless", "--acccoin", "--no-save"}, kLimitSeconds);
    // A run killed by the time limit scores 0, so a hang fails the test as soon as the recorded
    // score is above 0.
    int passed = r.finished ? passed_count(r.out) : 0;
    if (!r.finished) {
        std::cout << "AccuracyCoin did not finish within " << kLimitSeconds
                  << " s (the machine hung); counted as 0 passed\n";
    } else {
        ASSERT_GE(passed, 0) << "no AccuracyCoin line in the report:\n" << r.out;
        std::cout << r.out.substr(r.out.find("mode="));
        // Skipped rows do not spoil a run: the exit code is 0 unless a row failed or did not run.
        bool clean = r.out.find("[FAIL]") == std::string::npos && r.out.find("[----]") == std::string::npos;
        EXPECT_EQ(r.code, clean ? 0 : 1);
    }
    EXPECT_GE(passed, recorded) << "AccuracyCoin score fell from " << recorded << " to " << passed;
    if (passed > recorded)
        std::cout << "AccuracyCoin score rose from " << recorded << " to " << passed << ": record it in " << score_path
                  << "\n";
}

}  // namespace
