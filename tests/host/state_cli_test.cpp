// --save-state and --load-state through the program: a state saved after
// frame 100 and loaded goes on with the hash lines of frame 101 onwards,
// exactly as a run that was never interrupted.
#include <gtest/gtest.h>
#include "support/fixtures.h"
#include "support/program_copy.h"
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

}  // namespace

TEST(StateCli, LoadedRunContinuesLikeTheUninterruptedOne) {
    std::string cycrun = std::string(CYC_BINARY_DIR) + "/cycrun";
    if (access(cycrun.c_str(), X_OK) != 0) GTEST_SKIP() << "cycrun not built";
    cycrun = program_copy(cycrun);
    std::string dir = fresh_temp_dir("cyc_state_cli");
    std::string rom = asm_image_path("state_scroll");
    std::string state = dir + "/s100.state", full = dir + "/full.txt", part = dir + "/part.txt";
    std::string quiet = " >/dev/null 2>&1";
    ASSERT_EQ(std::system((cycrun + " '" + rom + "' --frames 161 --save-state 100:'" + state + "' --hash-out '" +
                           full + "'" + quiet).c_str()),
              0);
    ASSERT_EQ(std::system((cycrun + " '" + rom + "' --frames 161 --load-state '" + state + "' --hash-out '" + part +
                           "'" + quiet).c_str()),
              0);
    std::vector<std::string> a = lines_of(full), b = lines_of(part);
    ASSERT_EQ(a.size(), 161u);
    ASSERT_EQ(b.size(), 60u);
    for (size_t i = 0; i < b.size(); i++) ASSERT_EQ(b[i], a[101 + i]) << "line " << i;

    // A damaged state file is refused with exit code 2.
    std::system(("printf 'CYCSTATEjunk' > '" + state + "'").c_str());
    EXPECT_NE(std::system((cycrun + " '" + rom + "' --frames 1 --load-state '" + state + "'" + quiet).c_str()), 0);
}
