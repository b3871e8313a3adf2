// The bench cartridge under the game's description: native and interpreted
// runs agree, every hook site's bytes match with the gameplay bank mapped,
// and the enhancements' plugins bind to the declared sites.
#include "engine/descriptor.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/runner.h"
#include "support/program_copy.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include <gtest/gtest.h>

TEST(GameBench, SixHundredFramesHashTheSameNativeAndInterpreted) {
    std::string dir = fresh_temp_dir("game_bench");
    BenchRun a = bench_subprocess({"--frames", "600", "--hash-out", dir + "/native.txt"});
    BenchRun b = bench_subprocess({"--frames", "600", "--hash-out", dir + "/interp.txt", "--interp-only"});
    ASSERT_EQ(a.code, 0) << a.output;
    ASSERT_EQ(b.code, 0) << b.output;
    std::vector<uint8_t> x, y;
    ASSERT_TRUE(read_file(dir + "/native.txt", &x));
    ASSERT_TRUE(read_file(dir + "/interp.txt", &y));
    EXPECT_FALSE(x.empty());
    EXPECT_EQ(x, y);
    EXPECT_NE(a.output.find("79 sites"), std::string::npos) << a.output;
    EXPECT_NE(a.output.find("0 content mismatches"), std::string::npos) << a.output;
}

TEST(GameBench, EverySiteMatchesWithTheGameplayBankMapped) {
    ASSERT_EQ(cyc_hook_site_count(), 79);
    BENCH_BOTH_WAYS([](bool native) {
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        bench_frames(3);  // reset maps bank 5
        for (int i = 0; i < cyc_hook_site_count(); i++) EXPECT_TRUE(cyc_hook_site_check(i)) << "site " << i;
    });
}

TEST(GameBench, EveryRegisteredPluginBindsToADeclaredSite) {
    EXPECT_TRUE(cyc_hooks_bind());
}

TEST(GameBench, ObjectsMoveTheSameWayBothWays) {
    uint64_t hashes[2] = {};
    int k = 0;
    BENCH_BOTH_WAYS([&](bool native) {
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        bench_frames(30);
        EXPECT_EQ(cyc_mod_peek(0x0031), 1);     // stage select ran
        EXPECT_EQ(cyc_mod_peek(0x0054), 0x20);  // stage start ran
        EXPECT_GT(cyc_mod_peek(0x0012), 20);    // player dispatch once per gameplay frame
        hashes[k++] = bench_ram_hash();
    });
    EXPECT_EQ(hashes[0], hashes[1]);
}

TEST(GameBench, DescriptorCarriesTheCatalogIdentityOfTheImage) {
    std::vector<uint8_t> image;
    ASSERT_TRUE(read_file(bench_image_path(), &image));
    ASSERT_GT(image.size(), 16u);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 16; i < image.size(); i++) {
        crc ^= image[i];
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    EXPECT_EQ(cyc_descriptor()->target_crc32, ~crc);
    EXPECT_NE(cyc_descriptor()->target_crc32, 0u);
}

TEST(GameBench, RunsToASiteAndStopsOnItsFirstInstruction) {
    uint64_t hashes[2] = {};
    uint32_t frames[2] = {};
    int k = 0;
    BENCH_BOTH_WAYS([&](bool native) {
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        bench_frames(3);
        ASSERT_TRUE(bench_run_to_site(0x98F2, 2));
        EXPECT_EQ(cyc_mod_peek(0x002F), 0);  // the object pass's first slot
        ASSERT_TRUE(bench_run_to_site(0x998A, 1));
        ASSERT_TRUE(bench_run_to_site(0x98F2, 1));
        EXPECT_EQ(cyc_mod_peek(0x002F), 1);
        ASSERT_TRUE(bench_run_to_site(0xD131, 1));  // the sprite build after the pass
        EXPECT_EQ(cyc_mod_peek(0x002F), 32);
        hashes[k] = bench_ram_hash();
        frames[k++] = frame_counter;
        bench_frames(1);  // finishes the frame
        EXPECT_EQ(frame_counter, frames[k - 1] + 1);
        EXPECT_FALSE(bench_run_to_site(0xFFF0, 2));  // never executed
        EXPECT_EQ(frame_counter, frames[k - 1] + 3);
    });
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(frames[0], frames[1]);
}

namespace {

// The run's "mod hooks" summary line, or an empty text.
std::string hook_summary(const std::string& output) {
    size_t at = output.find("mod hooks: ");
    if (at == std::string::npos) return "";
    return output.substr(at, output.find('\n', at) - at);
}

}  // namespace

// Banks 0 and 4 hold other code at the gameplay bank's addresses: the hooks
// must still run natively, and pass their content check when interpreted.
TEST(GameBench, EachEnhancementsHooksRunTheSameNativeAndInterpreted) {
    const std::vector<std::vector<std::string>> cases = {
        {"--widescreen", "16:9"}, {"--weapon-cycle", "on"}, {"--ironrook", "on"},
        {"--coop", "on"},         {"--no-flicker", "on"},
    };
    for (const auto& options : cases) {
        SCOPED_TRACE(options[0]);
        std::string lines[2];
        for (int interp = 0; interp < 2; interp++) {
            std::vector<std::string> args = {"--frames", "300"};
            args.insert(args.end(), options.begin(), options.end());
            if (interp) args.push_back("--interp-only");
            BenchRun r = bench_subprocess(args);
            ASSERT_EQ(r.code, 0) << r.output;
            lines[interp] = hook_summary(r.output);
        }
        EXPECT_EQ(lines[0], lines[1]);
        EXPECT_EQ(lines[0].find(" 0 callbacks run"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(" 0 content mismatches"), std::string::npos) << lines[0];
    }
}

// The enhancement check a user runs on the game, pointed at the bench: it
// passes there, and fails a run whose hooks never ran or that could not run.
TEST(GameBench, EnhancementCheckPassesOnTheBenchAndFailsWhatItShould) {
    std::string dir = fresh_temp_dir("enh_check");
    auto check = [&](const std::string& program, int frames) {
        return bench_shell(std::string(CYC_CMAKE_COMMAND) + " -DPROGRAM=" + program + " -DROM=" + bench_image_path() +
                     " -DINPUT=" CYC_SOURCE_DIR "/cmake/EnhCheck.input -DOUT=" + dir +
                     " -DFRAMES=" + std::to_string(frames) + " -P " CYC_SOURCE_DIR "/cmake/EnhCheck.cmake");
    };
    BenchRun pass = check(program_copy(BENCH_BOLTRUNNER), 240);
    EXPECT_EQ(pass.code, 0) << pass.output;
    for (const char* name : {"widescreen", "weapons", "slowdown", "coop", "ironrook", "overlay", "noflicker"})
        EXPECT_NE(pass.output.find(std::string(name) + ": pass"), std::string::npos) << name << "\n" << pass.output;
    EXPECT_NE(pass.output.find("charge, slide: skipped"), std::string::npos) << pass.output;

    BenchRun early = check(program_copy(BENCH_BOLTRUNNER), 1);  // the game has not reached a hooked routine yet
    EXPECT_NE(early.code, 0) << early.output;
    EXPECT_NE(early.output.find("widescreen: FAIL: native: no hook ran"), std::string::npos) << early.output;
    EXPECT_NE(early.output.find("slowdown: pass"), std::string::npos) << early.output;

    BenchRun missing = check(dir + "/no-such-program", 240);
    EXPECT_NE(missing.code, 0) << missing.output;
    EXPECT_NE(missing.output.find("enhancement check failed: widescreen, weapons"), std::string::npos)
        << missing.output;
}

// The configuration takes an image of the game's size and refuses another.
TEST(GameBench, ConfigurationRefusesAnImageOfAnotherSize) {
    auto check = [](const std::string& image) {
        return bench_shell(std::string(CYC_CMAKE_COMMAND) + " -DIMAGE=" + image +
                           " -P " CYC_SOURCE_DIR "/cmake/GameImage.cmake");
    };
    BenchRun game = check(bench_image_path());
    EXPECT_EQ(game.code, 0) << game.output;
    BenchRun other = check(asm_image_path("hooks_prog"));  // 64 KiB PRG
    EXPECT_NE(other.code, 0);
    EXPECT_NE(other.output.find("128 KiB of PRG ROM"), std::string::npos)
        << other.output;
}
