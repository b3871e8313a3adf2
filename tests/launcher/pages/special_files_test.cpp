// Files that are not regular in place of every file the launcher reads (a FIFO, a link to
// /dev/zero, a folder, a link loop, a file past the size cap): each reader
// returns at once, reads nothing and leaves the file as it was. Each case
// runs in a child with an alarm, so a reader that hangs fails the test
// instead of stopping the suite.
#include "launcher/binds/bind_model.h"
#include "launcher/binds/gb_prefs.h"
#include "launcher/binds/generic_keybinds.h"
#include "launcher/binds/genesis_input.h"
#include "launcher/binds/hotkeys.h"
#include "launcher/binds/ini_scan.h"
#include "launcher/binds/ini_set.h"
#include "launcher/binds/n64_input_cfg.h"
#include "launcher/binds/nes_keybinds.h"
#include "launcher/binds/psx_keybinds.h"
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Plants a file that is not regular, or is too large, at the path where a launcher reader looks,
// lets the reader run in a forked child, and compares what is at the path before and after. The
// child's exit code carries the verdict back: 0 is a pass, and a wrong result, a failed chdir or a
// kill by the alarm counts as a failure. A last test works in the process itself and checks the
// size cap from both sides and the errno values of a refused open.
enum Kind { FIFO, ZERO_LINK, FOLDER, LOOP, HUGE };
// Indexed by Kind, so the order must match the enum.
const char* const kKindNames[] = {"FIFO", "/dev/zero link", "folder", "link loop", "file past the cap"};

// Puts the non-regular file at path.
void plant(Kind kind, const std::string& path) {
    switch (kind) {
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here.
    case FIFO: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    // This device never reaches an end, so reading until end of file would not finish.
    case ZERO_LINK: ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); break;
    case FOLDER: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); break;
    // The link names itself, so following it fails with ELOOP.
    case LOOP: ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0); break;
    // One byte past the cap, the smallest size that must be refused.
    case HUGE: put_file(path, std::string((size_t)QUI_TEXT_FILE_MAX + 1, '#')); break;
    }
}

// What is at path, enough to tell that nothing replaced it.
std::string shape(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself; stat would follow it and fail on the loop.
    if (lstat(path.c_str(), &st) != 0) return "absent";
    // The inode number gives away a replacement of the same type and size.
    return std::to_string(st.st_mode) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_ino);
}

// Runs read in a child (in folder) with a 10 s alarm; true when it ended by itself.
bool ends_in_time(const std::string& folder, const std::function<void()>& read) {
    pid_t pid = fork();
    if (pid == 0) {
        // SIGALRM kills a child that hangs, so WIFEXITED below is false for it.
        alarm(10);
        // Some readers open paths relative to the working folder. Changing it in the child leaves
        // the test process where it was.
        if (chdir(folder.c_str()) != 0) _exit(3);
        read();
        // _exit skips the exit handlers and buffers copied from the parent by fork.
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Reader {
    const char* name;
    const char* file;  // relative to the test folder
    // Runs in the child, where a failed EXPECT would not reach the parent, so a wrong result is
    // reported with _exit(4).
    std::function<void(const std::string& path)> read;
};

}  // namespace

TEST(LauncherNonRegularFiles, EveryReaderEndsAndLeavesTheFile) {
    const Reader readers[] = {
        {"qui_hotkey_labels_load", "config.ini",
         [](const std::string& path) {
             qui_binds_load(nullptr, path.c_str(), nullptr);
             auto m = launcher_model("nes");
             qui_hotkey_labels_load(m.get());
             // With nothing read from the file, the label must be the default one.
             if (strcmp(m->labels.hotkey[0], "Alt+Return") != 0) _exit(4);
         }},
        {"qui_moderation_load", "moderation.ini", [](const std::string&) { qui_moderation_load("."); }},
        {"qui_netplay_settings_load", "saves/netplay/network settings",
         [](const std::string&) {
             auto m = launcher_model("nes");
             qui_netplay_settings_load(m.get());
         }},
        {"qui_file_read_all", "any.ini",
         [](const std::string& path) {
             // Starts at 1 to show that a refusal sets the size to 0.
             size_t n = 1;
             if (qui_file_read_all(path.c_str(), &n) || n != 0) _exit(4);
         }},
        {"qui_ini_scan", "scan.ini",
         [](const std::string& path) {
             if (qui_ini_scan(path.c_str(), [](const char*) {}, [](const char*, const char*) {})) _exit(4);
         }},
        {"qui_ini_set", "set.ini", [](const std::string& path) { qui_ini_set(path.c_str(), "a", "b", "c"); }},
        {"qui_keybinds_ini_load", "keybinds.ini", [](const std::string& path) { qui_keybinds_ini_load(path.c_str()); }},
        {"qui_nes_keybinds_load", "nes.ini", [](const std::string& path) { qui_nes_keybinds_load(path.c_str()); }},
        {"qui_psx_keybinds_load", "psx.ini", [](const std::string& path) { qui_psx_keybinds_load(path.c_str()); }},
        {"qui_genesis_input_load", "settings.ini",
         [](const std::string& path) {
             qui_genesis_input_load(path.c_str());
             // Writing is tried too, and must not put a regular file in place of the planted one.
             qui_genesis_input_write(path.c_str(), 0);
         }},
        {"qui_n64_input_cfg_read", "input.cfg", [](const std::string& path) { qui_n64_input_cfg_read(path.c_str()); }},
        {"qui_gb_prefs_read", "runtime_prefs.ini", [](const std::string& path) { qui_gb_prefs_read(path.c_str()); }},
    };
    // Five kinds by twelve readers give 60 children, each in a fresh folder.
    for (Kind kind : {FIFO, ZERO_LINK, FOLDER, LOOP, HUGE}) {
        for (const Reader& r : readers) {
            std::string dir = fresh_temp_dir("launcher_nonregular");
            std::string path = dir + "/" + r.file;
            std::string parent = path.substr(0, path.rfind('/'));
            // The network settings lie two folders deep, and plant() doesn't create folders.
            std::filesystem::create_directories(parent);
            plant(kind, path);
            const std::string before = shape(path);
            EXPECT_TRUE(ends_in_time(dir, [&] { r.read(path); })) << r.name << " on a " << kKindNames[kind];
            EXPECT_EQ(shape(path), before) << r.name << " replaced the " << kKindNames[kind];
        }
    }
}

TEST(LauncherNonRegularFiles, ReadAllKeepsItsCapAndReadsUpToIt) {
    std::string dir = fresh_temp_dir("launcher_cap");
    std::string at_cap = dir + "/at_cap.ini";
    put_file(at_cap, std::string((size_t)QUI_TEXT_FILE_MAX, 'a'));
    size_t n = 0;
    char* data = qui_file_read_all(at_cap.c_str(), &n);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(n, (size_t)QUI_TEXT_FILE_MAX);
    // The buffer belongs to the caller and is released with free().
    free(data);

    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Cleared first, so that ENODEV must come from this call.
    errno = 0;
    EXPECT_EQ(qui_file_open_text(fifo.c_str()), nullptr);
    EXPECT_EQ(errno, ENODEV);
    put_file(dir + "/big", std::string((size_t)QUI_TEXT_FILE_MAX + 1, 'a'));
    EXPECT_EQ(qui_file_open_text((dir + "/big").c_str()), nullptr);
    EXPECT_EQ(errno, EFBIG);
}
