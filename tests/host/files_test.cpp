// Atomic replacement, battery saves, writers on a full disk, save and
// numbered paths.
#include <gtest/gtest.h>
#include "engine/runner.h"
#include "engine/state.h"
#include "host/files.h"
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "platform/fs.h"
#include "platform/numbered_path.h"
#include "platform/png.h"
#include "support/cli_run.h"
#include "support/fixtures.h"
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct TempDir {
    TempFolder folder{"cyc_files"};
    const std::string path = folder.path();
    std::string operator/(const char* name) const { return folder.file(name); }
};

void put(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string get(const std::string& path) {
    std::vector<uint8_t> v;
    if (!read_file(path, &v)) return "<missing>";
    return std::string(v.begin(), v.end());
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

std::string tmp_name(const std::string& target, unsigned counter) {
    return target + ".tmp-" + std::to_string((unsigned long)getpid()) + "-" + std::to_string(counter);
}

}  // namespace

TEST(AtomicWrite, CreatesAndReplacesLeavingNoTemporary) {
    TempDir dir;
    std::string target = dir / "save.bin";
    ASSERT_TRUE(plat_write_file_atomic(target.c_str(), "first", 5));
    EXPECT_EQ(get(target), "first");
    ASSERT_TRUE(plat_write_file_atomic(target.c_str(), "2nd", 3));
    EXPECT_EQ(get(target), "2nd");
    ASSERT_TRUE(plat_write_file_atomic(target.c_str(), "", 0));
    EXPECT_EQ(get(target), "");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"save.bin"});
}

// Through a link the target is replaced and the link stays; an existing
// file keeps its permission bits.
TEST(AtomicWrite, SymbolicLinksAndModesSurvive) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "real").c_str(), 0700), 0);
    std::string target = dir / "real/game.sav";
    put(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    std::string link = dir / "link.sav";
    ASSERT_EQ(symlink("real/game.sav", link.c_str()), 0);
    ASSERT_TRUE(plat_write_file_atomic(link.c_str(), "new", 3));
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(get(target), "new");
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"game.sav"});

    // A dangling relative link: its target is created beside the link.
    std::string dangling = dir / "new.sav";
    ASSERT_EQ(symlink("real/fresh.sav", dangling.c_str()), 0);
    ASSERT_TRUE(plat_write_file_atomic(dangling.c_str(), "x", 1));
    EXPECT_EQ(get(dir / "real/fresh.sav"), "x");
    ASSERT_EQ(lstat(dangling.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A new file gets the usual mode for the umask, not owner-only.
    mode_t mask = umask(022);
    ASSERT_TRUE(plat_write_file_atomic((dir / "shot.png").c_str(), "p", 1));
    umask(mask);
    ASSERT_EQ(stat((dir / "shot.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(AtomicWrite, StaleTemporaryOfACrashedRunIsSkipped) {
    TempDir dir;
    std::string target = dir / "save.bin";
    put(target, "old");
    put(tmp_name(target, 0), "stale");
    ASSERT_TRUE(plat_write_file_atomic(target.c_str(), "new", 3));
    EXPECT_EQ(get(target), "new");
    EXPECT_EQ(get(tmp_name(target, 0)), "stale");  // someone else's file: left alone
    EXPECT_EQ(names_in(dir.path).size(), 2u);
}

TEST(AtomicWrite, HundredClashingNamesFailAndKeepTheOldFile) {
    TempDir dir;
    std::string target = dir / "save.bin";
    put(target, "old");
    for (unsigned i = 0; i < 100; i++) put(tmp_name(target, i), "x");
    EXPECT_FALSE(plat_write_file_atomic(target.c_str(), "new", 3));
    EXPECT_EQ(get(target), "old");
    EXPECT_EQ(names_in(dir.path).size(), 101u);
}

TEST(AtomicWrite, FolderThatIsAFileFails) {
    TempDir dir;
    std::string blocker = dir / "file";
    put(blocker, "plain file");
    std::string target = blocker + "/save.bin";
    EXPECT_FALSE(plat_write_file_atomic(target.c_str(), "new", 3));
    EXPECT_EQ(get(blocker), "plain file");
}

// The file-size limit makes writes fail as a full disk would, even as root.
TEST(AtomicWrite, WriteFailureKeepsOldFileAndRemovesTemporary) {
    TempDir dir;
    std::string target = dir / "save.bin";
    put(target, "old contents");
    std::vector<char> big(1 << 20, 'n');

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = plat_write_file_atomic(target.c_str(), big.data(), big.size());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(get(target), "old contents");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"save.bin"});
}

TEST(AtomicWrite, FailedMoveRemovesTemporary) {
    TempDir dir;
    std::string target = dir / "occupied";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    put(target + "/inside", "keep");
    EXPECT_FALSE(plat_write_file_atomic(target.c_str(), "new", 3));
    EXPECT_EQ(get(target + "/inside"), "keep");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"occupied"});
}

// --- battery saves --------------------------------------------------------

namespace {

// NROM with 8 KB of battery-backed work RAM (iNES 1.0, byte 8 = 1).
bool load_battery_cart() {
    std::vector<uint8_t> img(16 + 16384 + 8192, 0);
    memcpy(img.data(), "NES\x1A", 4);
    img[4] = 1;
    img[5] = 1;
    img[6] = 0x02;
    img[8] = 1;
    return cart_load_ines(img.data(), img.size()) && mach_save_data_size(0) == 8192;
}

#define REQUIRE_BATTERY_CART()                                                      \
    do {                                                                            \
        if (!load_battery_cart())                                                   \
            GTEST_SKIP() << "cartridge loader without battery-backed save regions"; \
    } while (0)

std::vector<uint8_t> region_bytes() {
    std::vector<uint8_t> v(mach_save_data_size(0));
    EXPECT_TRUE(mach_save_data_read(0, v.data(), v.size()));
    return v;
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = (uint8_t)(i * 7 + seed);
    return v;
}

}  // namespace

TEST(BatterySave, MissingPathDoesNothing) {
    EXPECT_TRUE(cyc_battery_load(nullptr, 0));
    EXPECT_TRUE(cyc_battery_save(nullptr, 0));
}

TEST(BatterySave, FirstRunThenSaveAndLoadRoundTrip) {
    REQUIRE_BATTERY_CART();
    TempDir dir;
    std::string path = dir / "game.sav";
    EXPECT_TRUE(cyc_battery_load(path.c_str(), 0));  // no file yet
    std::vector<uint8_t> data = pattern(8192, 3);
    ASSERT_TRUE(mach_save_data_write(0, data.data(), data.size()));
    ASSERT_TRUE(cyc_battery_save(path.c_str(), 0));
    std::vector<uint8_t> file;
    ASSERT_TRUE(read_file(path, &file));
    EXPECT_EQ(file, data);

    std::vector<uint8_t> other = pattern(8192, 99);
    ASSERT_TRUE(mach_save_data_write(0, other.data(), other.size()));
    ASSERT_TRUE(cyc_battery_load(path.c_str(), 0));
    EXPECT_EQ(region_bytes(), data);
}

TEST(BatterySave, WrongSizeIsRefusedAndNothingChanges) {
    REQUIRE_BATTERY_CART();
    std::vector<uint8_t> before = pattern(8192, 5);
    for (size_t size : {8191u, 8193u, 0u}) {
        SCOPED_TRACE(size);
        TempDir dir;
        std::string path = dir / "game.sav";
        std::string content(size, 'z');
        put(path, content);
        ASSERT_TRUE(mach_save_data_write(0, before.data(), before.size()));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(cyc_battery_load(path.c_str(), 0));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "invalid save " + path + ": expected exactly 8192 bytes\n");
        EXPECT_EQ(region_bytes(), before);
        EXPECT_EQ(get(path), content);
    }
}

TEST(BatterySave, RegionWithoutStorageIsRefused) {
    REQUIRE_BATTERY_CART();
    TempDir dir;
    std::string path = dir / "datach.sav";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_battery_load(path.c_str(), 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "save region 1 has no nonvolatile storage\n");
    EXPECT_FALSE(cyc_battery_save(path.c_str(), 1));
    EXPECT_EQ(get(path), "<missing>");
}

TEST(BatterySave, UnreadableSaveIsReported) {
    REQUIRE_BATTERY_CART();
    TempDir dir;
    std::string blocker = dir / "file";
    put(blocker, "x");
    std::string path = blocker + "/game.sav";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_battery_load(path.c_str(), 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cannot read save " + path + ": " + strerror(ENOTDIR) + "\n");
}

TEST(BatterySave, FailedWriteKeepsThePreviousFile) {
    REQUIRE_BATTERY_CART();
    TempDir dir;
    std::string path = dir / "game.sav";
    std::vector<uint8_t> old = pattern(8192, 1);
    put(path, std::string(old.begin(), old.end()));
    std::vector<uint8_t> fresh = pattern(8192, 2);
    ASSERT_TRUE(mach_save_data_write(0, fresh.data(), fresh.size()));

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    bool ok = cyc_battery_save(path.c_str(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "cannot write save " + path + ": the file is too long; previous file retained\n");
    std::vector<uint8_t> file;
    ASSERT_TRUE(read_file(path, &file));
    EXPECT_EQ(file, old);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"game.sav"});
}

// --- writers on a full disk -------------------------------------------------
//
// Writers on a full disk say why they failed: the save state, the
// screenshot, the battery save and a streamed output keep the reason of the
// first write that failed, even when errno changes before the close; and a
// write larger than the stream's buffer never reads past the caller's bytes;
// the launcher's rom.cfg and network settings name a failed write and keep
// the old file. The
// disk is a small tmpfs in a user and mount namespace of a child process;
// where namespaces are not allowed, a file-size limit makes the writes fail
// instead (another reason, the same path through the writers).

namespace {

bool write_text(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    close(fd);
    return ok;
}

// Writes dir/filler until the disk holds no more.
bool fill_up(const std::string& dir) {
    FILE* filler = fopen((dir + "/filler").c_str(), "wb");
    if (!filler) return false;
    std::vector<char> block(4096, 'f');
    while (fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    fclose(filler);
    return true;
}

// Mounts a 64 KiB tmpfs on dir inside new user and mount namespaces and
// fills it; false where the system allows no such namespace.
bool full_tmpfs(const std::string& dir) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    write_text("/proc/self/setgroups", "deny");
    if (!write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
        return false;
    mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);  // nothing mounted here leaves
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    return fill_up(dir);
}

// Everything written to standard error while work runs.
std::string stderr_of(const std::function<void()>& work) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "no pipe\n";
    fflush(stderr);
    int saved = dup(2);
    dup2(pipe_fds[1], 2);
    work();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(pipe_fds[1]);
    std::string text;
    char piece[512];
    ssize_t n;
    while ((n = read(pipe_fds[0], piece, sizeof piece)) > 0) text.append(piece, (size_t)n);
    close(pipe_fds[0]);
    return text;
}

// Runs every writer into dir and sends one line per writer ("what: message")
// through fd.
void run_writers(const std::string& dir, int fd) {
    std::string out;
    char message[256] = "";
    if (!cyc_state_save_file((dir + "/game.state").c_str(), message, sizeof message))
        out += std::string("save state: ") + message + "\n";

    std::vector<uint32_t> picture(256 * 240, 0x123456);
    errno = 0;
    if (!cyc_png_write((dir + "/shot.png").c_str(), picture.data(), 256, 240))
        out += std::string("screenshot: ") + plat_error_text(errno) + "\n";

    // The battery save's own message on standard error.
    bool saved = true;
    std::string text = stderr_of([&] { saved = cyc_battery_save((dir + "/game.sav").c_str(), 0); });
    if (!saved && !text.empty()) out += "battery: " + text;

    // One write four times the stream's buffer, of bytes that end where an
    // unreadable page starts: a writer that reads past them kills the child.
    const size_t page = (size_t)sysconf(_SC_PAGESIZE), length = 32 * 1024;
    const size_t span = (length + page - 1) / page * page;
    void* area = mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area != MAP_FAILED && mprotect((char*)area + span, page, PROT_NONE) == 0) {
        char* bytes = (char*)area + span - length;
        memset(bytes, 'g', length);
        if (!plat_write_file_atomic((dir + "/guarded.bin").c_str(), bytes, length))
            out += std::string("guarded: ") + plat_error_text(errno) + "\n";
    }

    // A streamed output: a later call changes errno before the close.
    PlatReplace r;
    if (plat_replace_open((dir + "/trace.txt").c_str(), &r)) {
        for (int i = 0; i < 20000; i++) fprintf(r.f, "line %d of the trace\n", i);
        errno = 0;
        (void)access((dir + "/no such file").c_str(), F_OK);
        if (!plat_replace_close(&r, true)) out += std::string("stream: ") + plat_error_text(errno) + "\n";
    }
    ssize_t written = write(fd, out.data(), out.size());
    (void)written;
}

// The launcher's files on the full disk: the remembered game (rom.cfg) and
// the network settings, each over an old file written while there was room.
// Sends what the writers printed and what the files hold afterwards.
void run_launcher_writers(const std::string& dir, int fd) {
    const std::string rom_cfg = dir + "/rom.cfg", network = dir + "/saves/netplay/network settings";
    unlink((dir + "/filler").c_str());
    mkdir((dir + "/saves").c_str(), 0700);
    mkdir((dir + "/saves/netplay").c_str(), 0700);
    write_text_file(rom_cfg, "/games/old.nes\n");
    write_text_file(network, "lobby_url=wss://old\n");
    fill_up(dir);
    auto m = std::make_unique<QuiModel>();
    m->desc.rom_cfg_path = rom_cfg.c_str();
    snprintf(m->game_path, sizeof m->game_path, "%s", asm_image_path("host_check").c_str());
    snprintf(m->net.preferred_port, sizeof m->net.preferred_port, "7790");
    qui_exe_dir_override(dir.c_str());
    std::string out = stderr_of([&] { qui_rom_cfg_store(m.get()); });
    out += stderr_of([&] { qui_netplay_settings_save(m.get()); });
    out += "rom.cfg: " + read_text_file(rom_cfg) + "network settings: " + read_text_file(network);
    ssize_t written = write(fd, out.data(), out.size());
    (void)written;
}

// A headless run on the full disk whose every output is one write of at
// least 8 KiB (the stream's buffer): the screenshot (a stored PNG), a save
// state and the battery save. Sends its exit code and standard error.
void run_headless(const std::string& dir, int fd) {
    CliRun r = cli_run({asm_image_path("host_check"), "--headless", "--frames", "3", "--screenshot",
                        dir + "/shot.png", "--save-state", "2:" + dir + "/game.state", "--save-file",
                        dir + "/game.sav"});
    std::string out = "exit " + std::to_string(r.code) + "\n" + r.err;
    ssize_t written = write(fd, out.data(), out.size());
    (void)written;
}

// Runs the writers (or the headless run) in a child; its lines, or "skip"
// when full is true and the child could make no full disk. A child that
// died of a signal says so.
std::string writers_in_child(const std::string& dir, bool full, void (*run)(const std::string&, int) = run_writers) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        close(fds[0]);
        if (!load_battery_cart()) _exit(3);
        mach_power_on(0);
        cyc_cpu_power_up();
        if (full) {
            if (!full_tmpfs(dir)) _exit(77);
        } else {
            // A file-size limit: every write past 4 KiB fails with EFBIG.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = {4096, 4096};
            if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(3);
        }
        run(dir, fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char piece[1024];
    ssize_t n;
    while ((n = read(fds[0], piece, sizeof piece)) > 0) out.append(piece, (size_t)n);
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return "the child did not end";
    if (WIFSIGNALED(status)) return out + "the child died of signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status)) return "the child did not end";
    if (WEXITSTATUS(status) == 77) return "skip";
    if (WEXITSTATUS(status) != 0) return "the child failed: " + std::to_string(WEXITSTATUS(status));
    return out;
}

std::string expected(const std::string& dir, const std::string& reason) {
    return "save state: cannot write the save state file: " + reason + "\n" + "screenshot: " + reason + "\n" +
           "battery: cannot write save " + dir + "/game.sav: " + reason + "; previous file retained\n" +
           "guarded: " + reason + "\n" + "stream: " + reason + "\n";
}

}  // namespace

TEST(FullDisk, EveryWriterSaysWhy) {
    TempFolder dir("full_disk");
    std::string got = writers_in_child(dir.path(), true);
    if (got == "skip") {
        got = writers_in_child(dir.path(), false);
        EXPECT_EQ(got, expected(dir.path(), plat_error_text(EFBIG)));
        GTEST_SKIP() << "no user namespaces here: checked with a file-size limit instead of a full tmpfs";
    }
    EXPECT_EQ(got, expected(dir.path(), strerror(ENOSPC)));
}

TEST(FullDisk, LauncherFilesSayWhyAndKeepTheOldFile) {
    TempFolder dir("full_disk_launcher");
    const std::string d = dir.path();
    std::string got = writers_in_child(d, true, run_launcher_writers);
    if (got == "skip") GTEST_SKIP() << "no user namespaces here";
    const std::string reason = strerror(ENOSPC);
    EXPECT_EQ(got, "cannot save the chosen game in " + d + "/rom.cfg: " + reason +
                       "\ncannot save the network settings: " + reason +
                       "\nrom.cfg: /games/old.nes\nnetwork settings: lobby_url=wss://old\n");
}

TEST(FullDisk, HeadlessRunEndsWithTheReasonAndNoSignal) {
    TempFolder dir("full_disk_run");
    const std::string d = dir.path();
    std::string got = writers_in_child(d, true, run_headless);
    if (got == "skip") GTEST_SKIP() << "no user namespaces here";
    const std::string reason = strerror(ENOSPC);
    EXPECT_EQ(got, "exit 2\n--save-state " + d + "/game.state: cannot write the save state file: " + reason +
                       "\ncannot write " + d + "/shot.png: " + reason + "\ncannot write save " + d +
                       "/game.sav: " + reason + "; previous file retained\n");
}

// --- paths ----------------------------------------------------------------

TEST(NumberedPath, Table) {
    struct Case {
        const char* path;
        long frame;
        const char* want;
    } cases[] = {
        {"shots/frame", 7, "shots/frame_00007.png"},
        {"a.b/c.png", 123456, "a.b/c_123456.png"},
        {"shot.png", 0, "shot_00000.png"},
        {"shot.png", 60, "shot_00060.png"},
        {"dir\\pic.bmp", 5, "dir\\pic_00005.bmp"},
        {"x.y\\z", 1, "x.y\\z_00001.png"},
        {"a.tar.png", 2, "a.tar_00002.png"},
    };
    for (const Case& c : cases) {
        char out[1024];
        int n = cyc_numbered_path(out, sizeof out, c.path, c.frame);
        EXPECT_STREQ(out, c.want) << c.path;
        EXPECT_EQ(n, (int)strlen(c.want));
    }
    char small[8];
    EXPECT_EQ(cyc_numbered_path(small, sizeof small, "shots/frame", 7), 21);  // wants more room
}

TEST(SavePath, BesideTheExecutableInSaves) {
    char exe[1024];
    ASSERT_TRUE(plat_exe_path(exe, sizeof exe));
    std::string folder(exe, strrchr(exe, '/'));
    char out[1024];
    ASSERT_TRUE(cyc_save_path("roms/My Game.v1.nes", "sav", out, sizeof out));
    EXPECT_EQ(std::string(out), folder + "/saves/My Game.v1.sav");
    struct stat st;
    ASSERT_EQ(stat((folder + "/saves").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    ASSERT_TRUE(cyc_save_path("C:\\roms\\plain", "fdssave", out, sizeof out));
    EXPECT_EQ(std::string(out), folder + "/saves/plain.fdssave");

    size_t need = folder.size() + strlen("/saves/plain.fdssave") + 1;
    EXPECT_TRUE(cyc_save_path("plain", "fdssave", out, need));
    EXPECT_FALSE(cyc_save_path("plain", "fdssave", out, need - 1));
}
