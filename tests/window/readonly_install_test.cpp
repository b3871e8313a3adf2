// A window run from a read-only program folder plays: with no mods folder
// (an empty catalog), with a mods folder whose recorded state needs no
// write, and with config.ini not writable it warns once with the reason.
// The folder is made read-only by a read-only bind mount in a private mount
// namespace (unshare -m); where that cannot be made the test is skipped.
#include "support/fixtures.h"
#include "support/window_spawn.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char kUnshare[] = "/usr/bin/unshare";
// Mounts $1 read-only over itself, then runs the rest of the arguments.
const char kReadOnly[] = "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" \"$1\" && shift && exec \"$@\"";

std::string text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Exit status of a command, -1 when it did not exit by itself in time.
int run_to_end(const std::vector<std::string>& args, const std::string& out_dir, int seconds) {
    pid_t pid = spawn_window_program(args, out_dir);
    if (pid <= 0) return -1;
    int status = 0;
    for (int i = 0; i < seconds * 20; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// True when this process can make a read-only bind mount in a namespace of its own.
bool read_only_mounts(const std::string& probe) {
    if (access(kUnshare, X_OK) != 0) return false;
    fs::create_directories(probe);
    std::string out = probe + "_out";
    fs::create_directories(out);
    int rc = run_to_end({kUnshare, "-m", "sh", "-c", std::string(kReadOnly), "sh", probe, "sh", "-c",
                         "! touch \"" + probe + "/x\" 2>/dev/null"},
                        out, 20);
    return rc == 0 && !fs::exists(probe + "/x");
}

}  // namespace

TEST(ReadOnlyInstall, WindowPlaysFromAReadOnlyFolder) {
    std::string dir = fresh_temp_dir("readonly_install");
    if (!read_only_mounts(dir + "/probe"))
        GTEST_SKIP() << "cannot make a read-only bind mount here (needs unshare -m and mount rights)";
    struct Case {
        const char* what;
        bool mods;
    } cases[] = {{"no mods folder", false}, {"a mods folder", true}};
    for (const Case& c : cases) {
        std::string prog = dir + "/prog_" + std::to_string(c.mods), out = dir + "/out_" + std::to_string(c.mods);
        fs::create_directories(prog);
        fs::create_directories(out);
        std::string exe = program_in(prog, std::string(CYC_BINARY_DIR) + "/cycrun");
        ASSERT_FALSE(exe.empty());
        if (c.mods) {
            fs::create_directories(prog + "/mods/packages");
            std::ofstream(prog + "/mods/state.toml") << "format_version = 1\n";
        }
        // With the program folder read-only, recordings fall back to the
        // user's data folder: keep that inside the test's folder.
        const std::string home = dir + "/home_" + std::to_string(c.mods);
        fs::create_directories(home);
        int rc = run_to_end({kUnshare, "-m", "sh", "-c", kReadOnly, "sh", prog, "env", "HOME=" + home,
                             "XDG_DATA_HOME=" + home + "/data", exe, asm_image_path("window_pad"), "--exit-after",
                             "1500"},
                            out, 60);
        std::string err = text(out + "/err.txt");
        EXPECT_EQ(rc, 0) << c.what << "\n" << err;
        EXPECT_EQ(err.find("mod catalog"), std::string::npos) << c.what << "\n" << err;
        EXPECT_EQ(err.find("cannot write mod state"), std::string::npos) << c.what << "\n" << err;
        // config.ini cannot be made: said once, with the reason.
        const std::string warning = "cannot write the settings file " + prog + "/config.ini: Read-only file system\n";
        EXPECT_NE(err.find(warning), std::string::npos) << c.what << "\n" << err;
        EXPECT_EQ(err.find(warning), err.rfind(warning)) << c.what << ": said once\n" << err;
        EXPECT_EQ(fs::exists(prog + "/mods"), c.mods) << c.what << ": nothing created";
        if (c.mods) EXPECT_EQ(text(prog + "/mods/state.toml"), "format_version = 1\n");
    }
}
