// Miss log: the interpreted ROM starts of a run of our own program, merged
// with what is on disk in every line form the generator reads, and fed back
// to the generator, whose translation then covers them.
#include "engine/misslog.h"
#include "engine/native.h"
#include "engine/runner.h"
#include "host/entry/cli.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "support/cli_run.h"
#include "support/fixtures.h"
#include "support/romrun.h"
#include "tools/cycgen.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string temp_dir() { return fresh_temp_dir("misslog"); }

// Frees the three miss tables and nulls the pointers, so it can run again at once:
// load_with_counters calls it before allocating and the tests call it at their end. Freeing a null
// pointer does nothing, so the first call needs no special case.
void free_counters() {
    free(miss_rom_counts);
    free(miss_ram_counts);
    free(miss_ram_opcodes);
    miss_rom_counts = nullptr;
    miss_ram_counts = nullptr;
    miss_ram_opcodes = nullptr;
}

// Loads views_code with fresh miss counters, as the host does for --miss-log.
void load_with_counters() {
    std::string err;
    ASSERT_TRUE(romrun_load(asm_image_path("views_code"), &err)) << err;
    free_counters();
    // calloc matters here, since a nonzero counter means "this address started an instruction" and
    // stale memory would read as misses.
    miss_rom_counts = (uint32_t*)calloc(cyc_miss_index_size(), sizeof(uint32_t));
    miss_ram_counts = (uint32_t*)calloc(65536, sizeof(uint32_t));
    // 32 bytes per RAM address are 256 bits, room for one flag per possible opcode byte.
    miss_ram_opcodes = (uint8_t(*)[32])calloc(65536, 32);
}

// Each 4 KB page has 32768 counters, one per address in $8000-$FFFF, so one ROM byte seen at two
// addresses is counted apart. Page 1 at $D000 is 32768 + 0x5000 = index 53248. The address is
// masked and not checked, so one below $8000 would alias a ROM counter.
uint32_t rom_count(uint32_t page, uint16_t address) {
    return miss_rom_counts[(uint64_t)page * 32768 + (address & 0x7FFF)];
}

// Writes the log with stdout captured; returns the printed line.
std::string write_log(const std::string& path, bool* ok) {
    // Capturing starts just before the write, so output of the run itself stays out of the
    // returned text; the flush pushes buffered output into the capture before it is read.
    testing::internal::CaptureStdout();
    *ok = cyc_miss_log_write(path.c_str());
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Bits 12 to 14 of the address pick the 4 KB window and the low 12 bits the offset in it: $D004 is
// window 5, offset 4. A page and window pair that was not translated gives false, the same as an
// address that starts no instruction.
bool is_start(const GenTranslation& tr, int page, uint16_t address) {
    for (const GenWindowCode& w : tr.windows)
        if (w.pair.page == page && w.pair.window == ((address >> 12) & 7)) return w.is_start(address & 0xFFF);
    return false;
}

}  // namespace

TEST(MissLog, RunWritesItsRomAndRamStartsAndTheGeneratorTakesThemAsSeeds) {
    load_with_counters();
    romrun_frames(3);
    // Asked after the run, because the page number comes from what the bus maps at $D000 at that
    // moment.
    const int hidden_page = bus_prg_page(0xD000);
    const uint32_t hidden_runs = rom_count(hidden_page, 0xD000);
    ASSERT_GT(hidden_runs, 100u) << "the loop ran on the interpreter";

    std::string path = temp_dir() + "/miss.txt";
    bool ok;
    std::string out = write_log(path, &ok);
    ASSERT_TRUE(ok);
    uint32_t nonzero = 0;
    // Counts distinct addresses, not executions. The printed line must give this number, and the
    // generator must later return as many seeds.
    for (uint64_t i = 0; i < cyc_miss_index_size(); i++) nonzero += miss_rom_counts[i] != 0;
    EXPECT_EQ(out, "miss-log: " + std::to_string(nonzero) +
                       " ROM addresses started an instruction on the interpreter this run -> " + path + "\n");

    std::string text = read_text_file(path);
    // rfind with position 0 can match only at the very start, so this is a prefix test on the file
    // header.
    EXPECT_EQ(text.rfind("# ROM instruction starts executed by the interpreter: PRG bank, address, count.\n"
                         "# Written by cyc_interp --miss-log (merged across runs).\n4k:",
                         0),
              0u)
        << text;
    char line[64];
    // The newlines on both sides pin the whole line; without the last one a count of 12 would also
    // match 123.
    snprintf(line, sizeof line, "\n4k:%02X:D000 %u\n", hidden_page, hidden_runs);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // The RAM routine: six starts with one opcode each.
    EXPECT_NE(text.find("#\n# 6 RAM addresses also started an instruction this run (not seedable).\n"
                        "# 'opcodes' is how many distinct opcode bytes ever began an instruction\n"
                        "# there; 1 means only operands change at that address.\n# address count opcodes\n# 0300 "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n# 030A "), std::string::npos);
    const std::string summary = "# 6 addresses with one opcode, 0 with several\n";
    // The size is compared first because the subtraction is unsigned and would wrap on a text
    // shorter than the summary.
    EXPECT_TRUE(text.size() > summary.size() && text.substr(text.size() - summary.size()) == summary) << text;

    // The generator finds the routine behind the indirect jump only with the log.
    std::vector<uint8_t> file;
    ASSERT_TRUE(read_file(asm_image_path("views_code"), &file));
    GenImage img;
    std::string err;
    ASSERT_TRUE(gen_image_identity_from_loader(file, &img, &err)) << err;
    std::vector<GenSeed> seeds;
    std::vector<std::string> warnings;
    // The whole log goes in, RAM section included. Those lines all begin with '#', so they must
    // yield neither seeds nor warnings.
    gen_seeds_parse(text, img.pages, &seeds, &warnings);
    EXPECT_TRUE(warnings.empty()) << warnings[0];
    EXPECT_EQ(seeds.size(), nonzero);
    GenTranslation without, with;
    // Both translations use the same image and pairs and differ only in the seeds, so any new
    // start comes from the log.
    ASSERT_TRUE(gen_translate(img, GenGame(), gen_auto_pairs(img), {}, &without, &err)) << err;
    ASSERT_TRUE(gen_translate(img, GenGame(), gen_auto_pairs(img), seeds, &with, &err)) << err;
    EXPECT_FALSE(is_start(without, hidden_page, 0xD000));
    for (uint16_t a : {0xD000, 0xD002, 0xD004, 0xD006}) EXPECT_TRUE(is_start(with, hidden_page, a)) << std::hex << a;
    free_counters();
}

TEST(MissLog, SecondRunAddsItsCountsToTheFile) {
    std::string path = temp_dir() + "/miss.txt";
    uint32_t first = 0;
    for (int run = 0; run < 2; run++) {
        // Counters start from zero in each run, so only the file can carry the first run's count
        // into the second.
        load_with_counters();
        romrun_frames(2);
        if (run == 0) first = rom_count(bus_prg_page(0xD000), 0xD000);
        bool ok;
        write_log(path, &ok);
        ASSERT_TRUE(ok);
    }
    char line[64];
    snprintf(line, sizeof line, "\n4k:%02X:D000 %u\n", bus_prg_page(0xD000), first * 2);
    EXPECT_NE(read_text_file(path).find(line), std::string::npos) << "two identical runs double the count";
    free_counters();
}

TEST(MissLog, MergeReadsEveryLineForm) {
    load_with_counters();
    const uint32_t pages = cart.prg_pages;  // 4: NROM-128
    ASSERT_EQ(pages, 4u);
    // Looked up before merging, because a line with a bare address is credited to the page mapped
    // at that address.
    const int page_c000 = bus_prg_page(0xC123);
    const std::string text =
        "# comment 4k:00:8000 9\n"
        "4k:01:D000 5\n"
        "4k:01:D000 2\n"         // adds
        "01:9000 3\n"            // 8 KB bank 1, upper half: page 3
        "00:8000\n"              // count 1 when missing
        "C123 5\n"               // page mapped at $C000 now
        "4k:2:a000 7\r\n"        // lower-case hex, CR line end
        "4k:04:8000 1\n"         // page out of range
        "02:8000 1\n"            // bank out of range
        "7FFF 1\n"               // below $8000
        "4k:00:6000 1\n"
        "nonsense\n"
        "\n";
    // Six of the thirteen lines count: two for $D000 on page 1 and one each for $9000, $8000,
    // $C123 and $A000. The repeated line is accepted twice, so this is a number of lines, not of
    // addresses.
    EXPECT_EQ(cyc_miss_log_merge_text(text.c_str()), 6u);
    EXPECT_EQ(rom_count(1, 0xD000), 7u);
    EXPECT_EQ(rom_count(3, 0x9000), 3u);
    EXPECT_EQ(rom_count(0, 0x8000), 1u);
    EXPECT_EQ(rom_count(page_c000, 0xC123), 5u);
    EXPECT_EQ(rom_count(2, 0xA000), 7u);
    // Summing the whole table catches a count put in a wrong slot, which the checks above would
    // miss: 5 + 2 + 3 + 1 + 5 + 7 = 23.
    uint64_t total = 0;
    for (uint64_t i = 0; i < cyc_miss_index_size(); i++) total += miss_rom_counts[i];
    EXPECT_EQ(total, 23u) << "nothing else was added";

    // Counts saturate instead of wrapping.
    cyc_miss_log_merge_text("4k:00:8000 4294967295\n");
    // The slot already held 1, so plain 32-bit addition would have wrapped to 0.
    EXPECT_EQ(rom_count(0, 0x8000), 0xFFFFFFFFu);
    free_counters();
}

TEST(MissLog, UnwritablePathFailsClearly) {
    load_with_counters();
    romrun_frames(1);
    std::string dir = temp_dir();
    // Starts as true so that the false below has to come from the failed write.
    bool ok = true;
    std::string out = write_log(dir + "/no/such/dir/miss.txt", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "") << "no success line for a log that was not written";

    // Through the program: the message and exit code 2, after the run's report.
    std::string bad = dir + "/missing/miss.txt";
    CliRun cli = cli_run({asm_image_path("views_code"), "--frames", "2", "--no-save", "--miss-log", bad});
    EXPECT_EQ(cli.code, 2);
    EXPECT_EQ(cli.err, "cannot write " + bad + ": No such file or directory\n");
    EXPECT_EQ(cli.out.find("miss-log:"), std::string::npos) << cli.out;
    free_counters();
}

TEST(MissLog, ProgramWritesAndMergesTheLogAcrossRuns) {
    std::string path = temp_dir() + "/miss.txt";
    // A start from an earlier log. Its count must still be 5 after two runs, which shows that
    // merging neither drops the line nor adds the file's own counts again.
    write_text_file(path, "4k:00:8000 5\n");
    std::string outs[2];
    for (int run = 0; run < 2; run++) {
        CliRun cli = cli_run({asm_image_path("views_code"), "--frames", "2", "--no-save", "--miss-log", path});
        outs[run] = cli.out;
        ASSERT_EQ(cli.code, 0) << cli.err;
    }
    EXPECT_NE(outs[1].find("ROM addresses started an instruction on the interpreter this run -> " + path + "\n"),
              std::string::npos)
        << outs[1];
    std::string text = read_text_file(path);
    EXPECT_NE(text.find("\n4k:00:8000 5\n"), std::string::npos) << "earlier lines are kept";
    EXPECT_EQ(text.find("4k:00:8000 5\n4k:00:8000"), std::string::npos) << "one line per start";
}

TEST(MissLog, AddressOnlyLinesTakeThePageMappedNow) {
    std::string err;
    ASSERT_TRUE(romrun_load(asm_image_path("gen_uxrom"), &err)) << err;  // 32 pages, last bank fixed at $C000
    free_counters();
    // Only the ROM table is needed, as this test merges text and runs no frames.
    miss_rom_counts = (uint32_t*)calloc(cyc_miss_index_size(), sizeof(uint32_t));
    ASSERT_EQ(cart.prg_pages, 32u);
    ASSERT_EQ(bus_prg_page(0xF123), 31);
    // 32 pages of 4 KB make sixteen 8 KB banks, 00 to 0F, so bank 10 is refused and two lines
    // count. Bank 0F at $9000 is page 15 * 2 + 1 = 31.
    EXPECT_EQ(cyc_miss_log_merge_text("F123 5\n0F:9000 2\n10:8000 1\n"), 2u);
    EXPECT_EQ(rom_count(31, 0xF123), 5u);
    EXPECT_EQ(rom_count(31, 0x9000), 2u) << "8 KB bank 15, upper half";
    free_counters();
}
