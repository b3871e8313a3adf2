// The launcher window under Xvfb through the window probe: the rectangles of
// the last frame (PROBE_OUT), the provider switches, and the shots pinned by
// their decoded-pixel hashes in tests/golden/launcher_shots.txt. The probe
// runs on the software renderer with no zenity or kdialog on its PATH.
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include "mods/mods_root.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <stb/stb_image.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

bool have_xvfb() { return system("command -v xvfb-run > /dev/null 2>&1") == 0; }

#define REQUIRE_XVFB()                                                  \
    do {                                                                \
        if (!have_xvfb()) GTEST_SKIP() << "xvfb-run not installed";     \
    } while (0)

struct ProbeRun {
    int status;
    std::string out, err;
};

// Runs the probe in dir under Xvfb with the given environment assignments.
ProbeRun probe(const std::string& dir, const std::string& env) {
    mkdir((dir + "/nobin").c_str(), 0755);
    std::string cmd = "cd '" + dir + "' && env -u SDL_VIDEODRIVER TMPDIR='" + dir +
                      "' timeout 120 xvfb-run -a -s '-screen 0 2600x2000x24' env PATH='" + dir +
                      "/nobin' SDL_RENDER_DRIVER=software " + env + " '" LAUNCHER_PROBE "' > out.txt 2> err.txt";
    int status = system(cmd.c_str());
    return {status, slurp(dir + "/out.txt"), slurp(dir + "/err.txt")};
}

struct Rect {
    float x0, y0, x1, y1;
};

std::map<std::string, Rect> read_probes(const std::string& path) {
    std::map<std::string, Rect> out;
    std::istringstream in(slurp(path));
    std::string id;
    Rect r;
    while (in >> id >> r.x0 >> r.y0 >> r.x1 >> r.y1) out.emplace(id, r);
    return out;
}

// FNV-1a over the decoded RGB pixels; 0 when the file does not decode.
uint64_t pixel_hash(const std::string& png, int* w, int* h) {
    int comp = 0;
    uint8_t* px = stbi_load(png.c_str(), w, h, &comp, 3);
    if (!px) return 0;
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < (size_t)*w * *h * 3; i++) hash = (hash ^ px[i]) * 1099511628211ull;
    stbi_image_free(px);
    return hash;
}

std::map<std::string, uint64_t> golden_shots() {
    std::map<std::string, uint64_t> out;
    std::istringstream in(slurp(CYC_GOLDEN_DIR "/launcher_shots.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        char name[128];
        unsigned long long hash = 0;
        if (sscanf(line.c_str(), "%127s %llx", name, &hash) == 2) out[name] = hash;
    }
    return out;
}

// Compares a shot with its pinned hash. On a mismatch the message names the
// picture and the line to pin; LAUNCHER_SHOTS_KEEP=folder keeps a copy.
void expect_shot(const std::string& name, const std::string& png) {
    int w = 0, h = 0;
    uint64_t hash = pixel_hash(png, &w, &h);
    ASSERT_NE(hash, 0u) << "no picture at " << png;
    std::string kept = png;
    if (const char* keep = getenv("LAUNCHER_SHOTS_KEEP")) {
        std::error_code ec;
        std::filesystem::create_directories(keep, ec);
        kept = std::string(keep) + "/" + name + ".png";
        std::filesystem::copy_file(png, kept, std::filesystem::copy_options::overwrite_existing, ec);
    }
    auto golden = golden_shots();
    char line[160];
    snprintf(line, sizeof line, "%s 0x%016llx", name.c_str(), (unsigned long long)hash);
    auto it = golden.find(name);
    ASSERT_NE(it, golden.end()) << "shot " << name << " (" << w << "x" << h << ") is not pinned: " << kept
                                << "\n  line: " << line;
    EXPECT_EQ(it->second, hash) << "shot " << name << " changed: " << kept << "\n  line: " << line;
}

}  // namespace

TEST(LauncherWindowProbe, ProbeOutListsTheStandInButtons) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_probe");
    ProbeRun r = probe(dir, "PROBE_OUT=probes.txt ZEP_SCRIPT='wait:2;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("result=1"), std::string::npos) << r.out;
    auto rects = read_probes(dir + "/probes.txt");
    ASSERT_EQ(rects.count("PLAY"), 1u) << slurp(dir + "/probes.txt");
    ASSERT_EQ(rects.count("QUIT"), 1u);
    const Rect play = rects["PLAY"], quit = rects["QUIT"];
    // Bottom right of the 1100 x 880 window, QUIT on its left.
    EXPECT_GT(play.x0, 550);
    EXPECT_LE(play.x1, 1100);
    EXPECT_GT(play.y0, 440);
    EXPECT_LE(play.y1, 880);
    EXPECT_FLOAT_EQ(play.x1 - play.x0, 160);
    EXPECT_LT(quit.x1, play.x0);
    EXPECT_FLOAT_EQ(quit.y0, play.y0);
}

TEST(LauncherWindowProbe, ProviderSwitches) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_providers");
    ModsRoot mods;
    mods.add("speedy", "1.0.0", feature_table("fast"));
    ProbeRun r = probe(dir, "PROBE_NETPLAY=1 PROBE_NETPLAY_SET='player_name=Nia;lobby_url=ws://127.0.0.1:9' "
                            "PROBE_NETPLAY_LOG=calls.txt PROBE_MODS='" + mods.root.string() +
                            "' PROBE_OUT=probes.txt ZEP_SCRIPT='wait:2;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("result=1"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("netplay-calls=0"), std::string::npos) << r.out;
    std::string calls = slurp(dir + "/calls.txt");
    EXPECT_NE(calls.find("player_name()\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("lobby_url()\n"), std::string::npos) << calls;
    EXPECT_EQ(read_probes(dir + "/probes.txt").count("PLAY"), 1u);

    // A mods root that does not open stops the probe before the visit.
    std::string bad = dir + "/not_a_folder";
    put_file(bad, "x");
    r = probe(dir, "PROBE_MODS='" + bad + "' ZEP_SCRIPT='quit'");
    EXPECT_NE(r.out.find("mods=failed"), std::string::npos) << r.out << r.err;
}

TEST(LauncherWindowProbe, ShotsMatchTheirPinnedHashes) {
    REQUIRE_XVFB();
    std::string dir = fresh_temp_dir("pages_shots");
    ProbeRun r = probe(dir, "ZEP_SCRIPT='wait:3;shot:home.png;view:settings;wait:3;shot:settings.png;quit'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_shot("standin_home", dir + "/home.png");
    expect_shot("standin_settings", dir + "/settings.png");
}
