// Slowdown reduction on the bench: the selection reaches the machine, the
// report reads the bench's RAM, state loads keep the selection, and a board
// without extra CPU time refuses it.
#include "engine/descriptor.h"
#include "engine/state.h"
#include "game/report.h"
#include "game/slowdown.h"
#include "machine/machine.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include "support/romrun.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty vector, not an error, so callers check the line
// count before they index.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(f, line);) out.push_back(line);
    return out;
}

// The selection is global to the process. Resetting it in a destructor also covers a failed
// ASSERT, which returns from the test early.
struct SlowdownReset {
    ~SlowdownReset() { bk1_slowdown_apply(0); }
};

}  // namespace

TEST(GameSlowdown, BenchRunReportsTheExtraLinesFromBenchRam) {
    std::string dir = fresh_temp_dir("game_slowdown");
    std::vector<std::string> reports[2];
    // Pass 0 runs natively and pass 1 with the interpreter only. The other arguments are the same
    // apart from the report path, so the two reports can be compared line by line.
    for (int k = 0; k < 2; k++) {
        std::string f = dir + (k ? "/interp.jsonl" : "/native.jsonl");
        std::vector<std::string> args = {"--frames", "20", "--slowdown", "on", "--slowdown-report", f};
        if (k) args.push_back("--interp-only");
        BenchRun r = bench_subprocess(args);
        ASSERT_EQ(r.code, 0) << r.output;
        // "unavailable" is a word from the message printed when a board refuses the extra lines,
        // as a later test shows. Its absence means the request was accepted.
        EXPECT_EQ(r.output.find("unavailable"), std::string::npos) << r.output;
        reports[k] = lines_of(f);
    }
    ASSERT_EQ(reports[0].size(), 20u);
    EXPECT_EQ(reports[0], reports[1]);
    // From frame 3 on the bench plays stage 1 with rendering on and idles
    // longer than a byte counts.
    EXPECT_EQ(reports[0][9], "{\"frame\":10,\"selected\":262,\"lines\":262,\"wait\":255,\"stage\":1,\"render\":1}");
}

// Matching is case-sensitive and an empty value is refused. The command line turns a refusal into
// exit code 2; calling the parser directly just returns false.
TEST(GameSlowdown, OnlyTheExactValuesAreTaken) {
    BenchRun r = bench_subprocess({"--frames", "1", "--slowdown", "ON"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.output.find("--slowdown: invalid value ON"), std::string::npos) << r.output;
    const GameModule* m = bk1_slowdown_module();
    EXPECT_FALSE(m->parse_option(nullptr, "--slowdown", "On"));
    EXPECT_FALSE(m->parse_option(nullptr, "--slowdown", ""));
    // Refused because the directory does not exist, so the report file cannot be created.
    EXPECT_FALSE(m->parse_option(nullptr, "--slowdown-report", "/nonexistent-dir/r.jsonl"));
}

TEST(GameSlowdown, StateSavedAtZeroLinesLoadsBackToTheSelection) {
    SlowdownReset reset;
    BENCH_BOTH_WAYS([](bool native) {
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        // The image is saved with no extra lines and the selection is raised afterwards, so image
        // and selection disagree when the load happens. The selection has to win.
        bk1_slowdown_apply(0);
        bench_frames(5);
        uint8_t* image = nullptr;
        size_t size = 0;
        char message[256];
        ASSERT_TRUE(cyc_state_save_image(&image, &size, message, sizeof message)) << message;
        bk1_slowdown_apply(262);
        // Confirms that 262 reached the machine before the load, so the later check is about the
        // load and not about a failed apply.
        ASSERT_EQ(mach_extra_scanlines(), 262);
        ASSERT_TRUE(cyc_state_load_image(image, size, message, sizeof message)) << message;
        free(image);
        const GameModule* m = bk1_slowdown_module();
        // The test calls the module's hook itself after loading the image; this is the step that
        // must leave the machine on the selected value again.
        m->state_loaded(m->context);
        EXPECT_EQ(mach_extra_scanlines(), 262);
        EXPECT_EQ(bk1_slowdown_selected(), 262);
        // The starter switches it off again.
        bk1_slowdown_deselect();
        EXPECT_EQ(mach_extra_scanlines(), 0);
    });
}

TEST(GameSlowdown, BoardWithoutExtraTimeRefusesAndKeepsTheSelection) {
    SlowdownReset reset;
    std::string err;
    ASSERT_TRUE(romrun_load(std::string(CYC_ASM_DIR) + "/smoke.nes", &err)) << err;
    // The refusal is reported on stderr alone, since apply returns nothing the test could check.
    testing::internal::CaptureStderr();
    bk1_slowdown_apply(262);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[Mods] slowdown reduction: extra CPU time is unavailable for this cartridge\n");
    // Selection and machine state are separate: the wish for 262 lines stays recorded while the
    // machine remains at 0.
    EXPECT_EQ(bk1_slowdown_selected(), 262);
    EXPECT_EQ(mach_extra_scanlines(), 0);
}

// A mods root whose one package selects the slowdown plugin for the bench's
// catalog identity.
TEST(GameSlowdown, PackageForTheBenchSelectsTheExtraLines) {
    char crc[16];
    // Takes the checksum from the program's own descriptor as eight hex digits, so the package
    // matches the bench without a fixed number in the test.
    snprintf(crc, sizeof crc, "%08x", cyc_descriptor()->target_crc32);
    std::string root = fresh_temp_dir("game_slowdown_mods");
    struct Case {
        const char* label;
        std::string default_enabled;
        const char* target;
        // A null here marks a case where the run must stop with exit code 2 before it writes a
        // usable report.
        const char* selected;
    } cases[] = {
        {"package enabled", "true", crc, "\"selected\":262"},
        {"feature off: empty plan", "false", crc, "\"selected\":0"},
        {"other image: refused before play", "true", "0123abcd", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own numbered root, so a run sees one package and not those of earlier
        // cases.
        std::string dir = root + "/" + std::to_string(n++);
        std::string package = dir + "/packages/bench-slowdown/1.0";
        std::filesystem::create_directories(package);
        std::string manifest = std::string("format_version = 1\nid = \"bench-slowdown\"\nversion = \"1.0\"\n") +
                               "name = \"Slowdown\"\n[[target]]\ngame_id = \"bolt-runner-usa\"\nrom_crc32 = \"" +
                               c.target + "\"\n[[feature]]\nid = \"slowdown\"\nname = \"Slowdown\"\n" +
                               "default_enabled = " + c.default_enabled +
                               "\n[[plugin]]\nfeature = \"slowdown\"\nid = \"bk1.slowdown\"\n";
        std::ofstream(package + "/manifest.toml") << manifest;
        std::string report = dir + "/report.jsonl";
        // "--slowdown" is left out on purpose: a selection of 262 in the report can then come from
        // the package alone.
        BenchRun r = bench_subprocess({"--frames", "3", "--mods-root", dir, "--slowdown-report", report});
        if (!c.selected) {
            EXPECT_EQ(r.code, 2);
            EXPECT_NE(r.output.find("This feature does not support the selected stock ROM."), std::string::npos)
                << r.output;
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.output;
        std::vector<std::string> lines = lines_of(report);
        ASSERT_EQ(lines.size(), 3u);
        // Three frames were run, so this is the last report line.
        EXPECT_NE(lines[2].find(c.selected), std::string::npos) << lines[2];
    }
}

TEST(GameReport, ASecondFileReplacesTheFirstOnlyOnceOpen) {
    std::string dir = fresh_temp_dir("game_report");
    FILE* slot = nullptr;
    ASSERT_TRUE(bk1_report_open(&slot, (dir + "/a").c_str()));
    FILE* first = slot;
    // The parent directory is missing, so the open fails. The slot must keep the first file, which
    // lets a running report survive a bad path.
    EXPECT_FALSE(bk1_report_open(&slot, (dir + "/missing/b").c_str()));
    EXPECT_EQ(slot, first);
    ASSERT_TRUE(bk1_report_open(&slot, (dir + "/b").c_str()));
    EXPECT_NE(slot, nullptr);
    fclose(slot);
}
