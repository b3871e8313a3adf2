// Files that are not regular in place of every file the launcher and the
// window read (a FIFO, a link to /dev/zero, a folder, a link loop, a file
// past the size cap): each reader returns at once, reads nothing and leaves
// the file as it was. Each row runs in a child with a deadline, so a reader
// that hangs or eats memory fails its row instead of stopping the suite.
#include "body_frames.h"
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
#include "launcher/actions.h"
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "launcher/shell/fonts.h"
#include "launcher/shell/theme.h"
#include "mods/catalog.h"
#include "mods/manifest.h"
#include "mods/state.h"
#include "online/lan/lan_registry.h"
#include "support/fixtures.h"
#include "support/launcher_descs.h"
#include "support/launcher_files.h"
#include "window/settings.h"
#include "window/states.h"
#include "window/tcp_server.h"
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

// Crosses a table of readers with five kinds of special or oversized file and checks two things
// for each pair: the reader comes back, and the file is still there. The test plants the file,
// takes its shape, runs the reader through ends_in_time in a forked child, then compares the shape
// again in the parent. A reader's verdict travels as the child's exit status, 0 for content and 4
// for a wrong answer, because a gtest failure recorded in the child would not reach the parent.
enum Kind { FIFO, ZERO_LINK, FOLDER, LOOP, HUGE };
const char* const kKindNames[] = {"FIFO", "/dev/zero link", "folder", "link loop", "file past the cap"};

// Puts the non-regular file at path.
void plant(Kind kind, const std::string& path) {
    // A failed ASSERT here returns from plant but not from the test that called it, so the pair
    // still runs, with nothing planted. A FIFO without a writer blocks a plain open for reading,
    // /dev/zero never reaches an end, and a link to itself fails to open with ELOOP. One byte past
    // QUI_TEXT_FILE_MAX is the smallest size over the cap.
    switch (kind) {
    case FIFO: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    case ZERO_LINK: ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); break;
    case FOLDER: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); break;
    case LOOP: ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0); break;
    case HUGE: put_file(path, std::string((size_t)QUI_TEXT_FILE_MAX + 1, '#')); break;
    }
}

// What is at path, enough to tell that nothing replaced it.
std::string shape(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself. With stat, the /dev/zero link would describe the device and
    // the link loop would fail and read as "absent".
    if (lstat(path.c_str(), &st) != 0) return "absent";
    // The mode carries the file type, and the inode number tells a new file renamed over the old
    // one even when type and size agree.
    return std::to_string(st.st_mode) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_ino);
}

// Runs read in a child (in folder) that the alarm ends after 10 s; true when
// it ended by itself and content.
bool ends_in_time(const std::string& folder, const std::function<void()>& read) {
    // The child works on a copy of the process, so globals a reader changes or memory it leaves
    // behind do not reach the next pair.
    pid_t pid = fork();
    if (pid == 0) {
        // SIGALRM is left to its default action, which kills the child, so a reader that hangs
        // ends by signal and not by exit.
        alarm(10);
        unsetenv("CORVANE_CYC_TCP");
        // Some rows pass relative names such as "." or "mods", which reach the planted file
        // through this folder. The path handed to the other rows must therefore still hold after
        // the change of folder.
        if (chdir(folder.c_str()) != 0) _exit(3);
        read();
        // _exit skips the exit handlers and the stdio buffers copied from the parent, so gtest's
        // pending output is not printed twice, and the child never goes on into the rest of the
        // test.
        _exit(0);
    }
    int status = 0;
    // The failed fork is tested first, since waitpid(-1) would wait for any child at all.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One row of the table: file is where the special file is planted, and read runs in the child with
// the full path to it.
struct Reader {
    const char* name;
    const char* file;  // relative to the test folder
    std::function<void(const std::string& path, Kind kind)> read;  // _exit(4) on a wrong answer
};

// A refusal where the file is special; a file past the launcher's cap may
// be a regular file the reader takes.
void refused(bool refused_it, Kind kind) {
    // With read refused, all kinds pass. With read accepted, a FIFO exits with 4 while HUGE
    // passes.
    if (!refused_it && kind != HUGE) _exit(4);
}


}  // namespace

TEST(SpecialFiles, EveryReaderEndsAndLeavesTheFile) {
    // Rows that leave kind unnamed hold all five kinds to the same outcome, the oversized file
    // included. Rows with no _exit of their own check just that the call ends and the file stays.
    const Reader readers[] = {
        {"qui_hotkey_labels_load", "config.ini",
         [](const std::string& path, Kind) {
             qui_binds_load(nullptr, path.c_str(), nullptr);
             auto m = launcher_model("nes");
             qui_hotkey_labels_load(m.get());
             if (strcmp(m->labels.hotkey[0], "Alt+Return") != 0) _exit(4);
         }},
        {"qui_moderation_load", "moderation.ini", [](const std::string&, Kind) { qui_moderation_load("."); }},
        {"qui_netplay_settings_load", "saves/netplay/network settings",
         [](const std::string&, Kind) {
             auto m = launcher_model("nes");
             qui_netplay_settings_load(m.get());
         }},
        {"qui_file_read_all", "any.ini",
         [](const std::string& path, Kind) {
             // Starts at 1 so that the check below proves the reader sets the size to 0 when it
             // refuses.
             size_t n = 1;
             if (qui_file_read_all(path.c_str(), &n) || n != 0) _exit(4);
         }},
        {"qui_ini_scan", "scan.ini",
         [](const std::string& path, Kind) {
             if (qui_ini_scan(path.c_str(), [](const char*) {}, [](const char*, const char*) {})) _exit(4);
         }},
        {"qui_ini_set", "set.ini",
         [](const std::string& path, Kind) {
             if (qui_ini_set(path.c_str(), "a", "b", "c")) _exit(4);
         }},
        {"qui_keybinds_ini_load", "keybinds.ini",
         [](const std::string& path, Kind) { qui_keybinds_ini_load(path.c_str()); }},
        {"qui_nes_keybinds_load", "nes.ini", [](const std::string& path, Kind) { qui_nes_keybinds_load(path.c_str()); }},
        {"qui_psx_keybinds_load", "psx.ini", [](const std::string& path, Kind) { qui_psx_keybinds_load(path.c_str()); }},
        {"qui_genesis_input_load", "settings.ini",
         [](const std::string& path, Kind) {
             qui_genesis_input_load(path.c_str());
             // The write is tried on the special file too; the shape check in the parent catches a
             // save that puts a regular file in its place.
             qui_genesis_input_write(path.c_str(), 0);
         }},
        {"qui_n64_input_cfg_read", "input.cfg",
         [](const std::string& path, Kind) { qui_n64_input_cfg_read(path.c_str()); }},
        {"qui_gb_prefs_read", "runtime_prefs.ini", [](const std::string& path, Kind) { qui_gb_prefs_read(path.c_str()); }},
        {"qui_password_load and save (record file)", "game.sav",
         [](const std::string& path, Kind) {
             auto m = launcher_model("nes");
             m->desc.password_save_path = path.c_str();
             qui_password_load(m.get());
             qui_password_save(m.get(), "1234-5678-1234");
             // Checked after both calls: neither the load nor the save may leave a password in the
             // model.
             if (m->password[0]) _exit(4);
         }},
        {"qui_password_load (text file)", "password.txt",
         [](const std::string& path, Kind kind) {
             auto m = launcher_model("nes");
             m->desc.password_text_path = path.c_str();
             qui_password_load(m.get());
             refused(!m->password[0], kind);
         }},
        {"the battery save row", "game.srm",
         [](const std::string& path, Kind) {
             auto desc = platform_desc("snes", ".");
             auto m = model_for(desc->desc);
             m->desc.battery_save_path = path.c_str();
             const QuiTheme* theme = nullptr;
             // The lambda holds theme by reference, because the theme comes from the Body itself
             // and can be filled in only once that is built. It must be set before the frame draws
             // the section.
             Body b([&] { qui_saves_section(m.get(), theme); });
             theme = b.f.theme();
             b.frame();
         }},
        {"qui_fonts_build", "assets/fonts/LatoLatin-Regular.ttf",
         [](const std::string& path, Kind kind) {
             if (kind == HUGE) return;  // a regular file: the font library's to judge
             // The font calls below need a current ImGui context; it is left to end with the
             // child.
             ImGui::CreateContext();
             QuiTheme theme;
             qui_theme_for(&theme, "nes");
             qui_fonts_build(&theme, 1.0f, path.c_str(), path.c_str(), path.c_str(), path.c_str());
             qui_font_merge(path.c_str(), 13, 1, nullptr);
         }},
        {"mod_state_read", "mods/state.toml",
         [](const std::string&, Kind kind) {
             ModCatalog catalog;
             catalog.mods_root = "mods";
             std::string error;
             refused(!mod_state_read(catalog, &error), kind);
         }},
        {"mod_manifest_parse", "mods/packages/p/manifest.toml",
         [](const std::string& path, Kind) {
             ModPackage package;
             std::string error;
             if (mod_manifest_parse(path, &package, &error)) _exit(4);
         }},
        {"qnet_lan_registry_read", "netplay_lan_lobby.txt",
         [](const std::string& path, Kind) {
             QnetLanRoom room;
             // 0 means a room was read here, so 0 is the wrong answer.
             if (qnet_lan_registry_read(path.c_str(), nullptr, nullptr, &room) == 0) _exit(4);
         }},
        {"debug.ini (cyc_tcp_choose_port_with)", "debug.ini",
         [](const std::string& path, Kind kind) { refused(cyc_tcp_choose_port_with(0, path.c_str()) == 0, kind); }},
        {"config.ini (cyc_settings_load and save)", "config.ini",
         [](const std::string& path, Kind) {
             CycSettings s;
             cyc_settings_defaults(&s);
             if (cyc_settings_load(&s, path.c_str(), nullptr, nullptr)) _exit(4);
             cyc_settings_save(&s, path.c_str(), nullptr);
         }},
        {"a save slot (cyc_states_read_file)", "game.slot01.state",
         [](const std::string& path, Kind kind) {
             // Null from the start, so the free below is harmless when the reader refuses and sets
             // nothing.
             uint8_t* bytes = nullptr;
             size_t size = 0;
             bool read = cyc_states_read_file(path.c_str(), 1 << 24, &bytes, &size);
             free(bytes);
             refused(!read, kind);
         }},
    };
    for (Kind kind : {FIFO, ZERO_LINK, FOLDER, LOOP, HUGE}) {
        for (const Reader& r : readers) {
            // Asked for again with each pair, since mkfifo, mkdir and symlink fail on a name that
            // already exists.
            std::string dir = fresh_temp_dir("nonregular_readers");
            std::string path = dir + "/" + r.file;
            // Creates the folders above the file and leaves its own name free for plant:
            // "mods/state.toml" needs "mods", while "any.ini" needs no more than dir.
            std::string parent = path.substr(0, path.rfind('/'));
            std::filesystem::create_directories(parent);
            plant(kind, path);
            const std::string before = shape(path);
            EXPECT_TRUE(ends_in_time(dir, [&] { r.read(path, kind); })) << r.name << " on a " << kKindNames[kind];
            EXPECT_EQ(shape(path), before) << r.name << " replaced the " << kKindNames[kind];
        }
    }
}
