// Atomic replacement, battery saves, save and numbered paths.
#include <gtest/gtest.h>
#include "host/files.h"
#include "machine/cart.h"
#include "platform/fs.h"
#include "platform/numbered_path.h"
#include "support/fixtures.h"
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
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
    EXPECT_EQ(err, "cannot write save " + path + "; previous file retained\n");
    std::vector<uint8_t> file;
    ASSERT_TRUE(read_file(path, &file));
    EXPECT_EQ(file, old);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"game.sav"});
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
