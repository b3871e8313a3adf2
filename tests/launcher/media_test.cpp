// Media path files, disc set sync and file helpers.
#include "launcher/media_paths.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include "platform/path.h"
#include "platform/text_copy.h"
#include "support/fixtures.h"
#include "support/launcher_files.h"
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {


// A listing of a folder tree with every file's bytes.
std::string tree(const std::string& dir) {
    std::vector<std::string> rows;
    // A file gives a row "path=bytes" and any other entry gives "path/", so comparing two listings
    // shows changed contents as well as added or removed entries. Rows hold the path as iterated,
    // so only listings of the same folder can match.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        rows.push_back(e.path().string() + (e.is_regular_file() ? "=" + slurp(e.path().string()) : "/"));
    // The directory iterator returns entries in no specified order; unsorted, two listings of an
    // unchanged tree could differ.
    std::sort(rows.begin(), rows.end());
    std::string s;
    for (auto& r : rows) s += r + "\n";
    return s;
}

// Points the executable's folder at a test folder for one scope, also when a failed ASSERT leaves
// the test early. The destructor sets the working folder of that moment, not the previous
// override, so guards do not nest and a test that changes the working folder must change it back
// first.
struct ExeDirGuard {
    explicit ExeDirGuard(const std::string& dir) { qui_exe_dir_override(dir.c_str()); }
    ~ExeDirGuard() { qui_exe_dir_override(fs::current_path().c_str()); }  // the work folder again
};

std::unique_ptr<QuiModel> new_model() { return std::make_unique<QuiModel>(); }

// Two cfg files compete: rom.cfg names a file that is gone, disc.cfg in the executable's folder
// names one that exists. The search has to go past the first and return the second without its
// line ending.
TEST(LauncherMediaCfg, FindFallsThroughAndStripsCrlf) {
    std::string dir = fresh_temp_dir("media");
    fs::create_directories(dir + "/exe");
    fs::create_directories(dir + "/cfg");
    ExeDirGuard g(dir + "/exe");
    put_file(dir + "/game.nes", "x");
    put_file(dir + "/gone.nes", "x");
    put_file(dir + "/cfg/rom.cfg", dir + "/gone.nes\n");
    fs::remove(dir + "/gone.nes");
    put_file(dir + "/exe/disc.cfg", dir + "/game.nes\r\n");

    QuiHostDesc d{};
    std::string rom_cfg = dir + "/cfg/rom.cfg";
    // The descriptor borrows this pointer, so rom_cfg has to outlive the calls that use d.
    d.rom_cfg_path = rom_cfg.c_str();
    char out[512];
    ASSERT_EQ(qui_media_cfg_find(&d, "", out, sizeof out), 1);
    EXPECT_EQ(std::string(out), dir + "/game.nes");

    // A given path stands, also one that does not open: the user named it.
    std::string given = dir + "/game.nes";
    // 0 means that no cfg file supplied a path. Both the existing and the missing file get it,
    // because a non-empty given path ends the search before any cfg file is read.
    EXPECT_EQ(qui_media_cfg_find(&d, given.c_str(), out, sizeof out), 0);
    EXPECT_EQ(qui_media_cfg_find(&d, (dir + "/nosuch.nes").c_str(), out, sizeof out), 0);

    // The output is cut to its size.
    char small[8];
    // The bare name is looked up in the overridden executable folder, where disc.cfg was put.
    // Eight bytes leave room for seven characters and the terminator.
    ASSERT_EQ(qui_media_cfg_read("disc.cfg", small, sizeof small), 1);
    EXPECT_EQ(std::string(small), (dir + "/game.nes").substr(0, 7));
}

// A FIFO named in rom.cfg, or standing as rom.cfg, is passed over at once.
TEST(LauncherMediaCfg, FifosAreNoMediaPaths) {
    std::string dir = fresh_temp_dir("media");
    ExeDirGuard g(dir + "/exe");
    const std::string fifo = dir + "/pipe.nes", cfg_fifo = dir + "/fifo.cfg";
    // Nothing ever writes to these pipes. An ordinary blocking open for reading would wait for a
    // writer and hang the test, so the checks below also prove that the calls return.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(cfg_fifo.c_str(), 0600), 0);
    put_file(dir + "/rom.cfg", fifo + "\n");
    char out[512];
    // Here rom.cfg is a regular file and only the path in it is a FIFO; the next call has the FIFO
    // in the place of the cfg file itself.
    EXPECT_EQ(qui_media_cfg_read((dir + "/rom.cfg").c_str(), out, sizeof out), 0);
    EXPECT_EQ(qui_media_cfg_read(cfg_fifo.c_str(), out, sizeof out), 0);
    EXPECT_FALSE(qui_file_opens(fifo.c_str()));
    // On Linux, opening a folder for reading can succeed, so a successful open alone does not show
    // that a path is a file.
    EXPECT_FALSE(qui_file_opens(dir.c_str())) << "a folder is no file";
}

// A link planted at the temporary name beside rom.cfg is never followed.
TEST(LauncherMediaCfg, PlantedLinkAtTheTemporaryName) {
    std::string dir = fresh_temp_dir("media");
    put_file(dir + "/elsewhere", "precious");
    // Opening rom.cfg.tmp in the ordinary way for writing would go through this link and overwrite
    // "elsewhere". The test therefore checks both the new rom.cfg and the old bytes at the link's
    // target.
    fs::create_symlink(dir + "/elsewhere", dir + "/rom.cfg.tmp");
    qui_media_cfg_write(dir.c_str(), "rom.cfg", "/games/a.nes");
    EXPECT_EQ(slurp(dir + "/rom.cfg"), "/games/a.nes\n");
    EXPECT_EQ(slurp(dir + "/elsewhere"), "precious");
}

TEST(LauncherMediaCfg, WriteAndRemove) {
    std::string dir = fresh_temp_dir("media");
    qui_media_cfg_write(dir.c_str(), "rom.cfg", "/games/a.nes");
    EXPECT_EQ(slurp(dir + "/rom.cfg"), "/games/a.nes\n");
    // A trailing slash on the folder leads to the same rom.cfg, and the second write replaces the
    // first line instead of adding to it.
    qui_media_cfg_write((dir + "/").c_str(), "rom.cfg", "/games/b.nes");
    EXPECT_EQ(slurp(dir + "/rom.cfg"), "/games/b.nes\n");
    EXPECT_FALSE(fs::exists(dir + "/rom.cfg.tmp"));
    // An empty path means that no medium is chosen, which removes the file rather than leaving an
    // empty one.
    qui_media_cfg_write(dir.c_str(), "rom.cfg", "");
    EXPECT_FALSE(fs::exists(dir + "/rom.cfg"));
    qui_media_cfg_write(dir.c_str(), "rom.cfg", nullptr);  // already gone: nothing happens
    EXPECT_FALSE(fs::exists(dir + "/rom.cfg"));
}

struct StoreLog {
    std::string game, bios;
    int calls = 0;
};
// The texts are copied into the log, so the checks do not depend on how long the caller's pointers
// live. Assigning a null pointer to a std::string is undefined, so a missing BIOS has to arrive as
// "".
void store_cb(void* ctx, const char* game, const char* bios) {
    StoreLog* log = (StoreLog*)ctx;
    log->game = game;
    log->bios = bios;
    log->calls++;
}

// Goes through three host setups on one model: media files kept by the host without a callback,
// then with one, then not kept. In the first two the folder tree must stay as it was, including
// the old rom.cfg.
TEST(LauncherMediaCfg, SaveAll) {
    std::string dir = fresh_temp_dir("media");
    fs::create_directories(dir + "/exe");
    put_file(dir + "/exe/rom.cfg", "old\n");
    ExeDirGuard g(dir + "/exe");
    std::string before = tree(dir);

    auto m = new_model();
    strcpy(m->game_path, "/games/boltrunner.nes");
    m->has_game = true;
    m->desc.needs_bios = 1;
    strcpy(m->block.bios_path, "/bios/disksys.rom");
    m->desc.keeps_media_files = 1;
    qui_media_cfg_save_all(m.get());
    EXPECT_EQ(tree(dir), before);

    StoreLog log;
    m->desc.media_store = store_cb;
    m->desc.media_store_ctx = &log;
    qui_media_cfg_save_all(m.get());
    EXPECT_EQ(tree(dir), before);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.game, "/games/boltrunner.nes");
    EXPECT_EQ(log.bios, "/bios/disksys.rom");

    // A host without a BIOS hands an empty BIOS text.
    m->desc.needs_bios = 0;
    // The log still holds the BIOS path of the previous call, so an empty text here shows that the
    // callback ran again and overwrote it.
    qui_media_cfg_save_all(m.get());
    EXPECT_EQ(log.bios, "");

    // Without keeping media files: the executable's folder gets all three.
    m->desc.keeps_media_files = 0;
    m->desc.needs_bios = 1;
    std::string cwd = fs::current_path().string();
    // Saving also writes rom.cfg into the working folder, so that is moved into the temporary
    // folder for this one call. It is put back before the guard's destructor reads it.
    fs::current_path(dir);
    qui_media_cfg_save_all(m.get());
    fs::current_path(cwd);
    EXPECT_EQ(slurp(dir + "/exe/rom.cfg"), "/games/boltrunner.nes\n");
    EXPECT_EQ(slurp(dir + "/exe/disc.cfg"), "/games/boltrunner.nes\n");
    EXPECT_EQ(slurp(dir + "/exe/bios.cfg"), "/bios/disksys.rom\n");
    EXPECT_EQ(slurp(dir + "/rom.cfg"), "/games/boltrunner.nes\n");
}

TEST(LauncherMedia, SameMediaName) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Game (Disc 1).CUE", "other/game (disc 1).bin", true},
        {"x\\Game (Disc 1).cue", "y/GAME (DISC 1).chd", true},
        {"Game (Disc 1).cue", "Game (Disc 2).cue", false},
        {".cue", "dir/.CUE", true},   // a name that starts with its only dot keeps it
        {".cue", "a.cue", false},
        {"", "", false},
        {"a.cue", "", false},
        {"dir/.bin", "dir2/.cue", false},
        {"same/path", "same/path", true},
    };
    // Names are compared without folder, extension and case: "x\Game (Disc 1).cue" and "y/GAME
    // (DISC 1).chd" both come down to "game (disc 1)". Either slash ends a folder, and two empty
    // names do not count as the same.
    for (const Case& c : cases) EXPECT_EQ(qui_same_media_name(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_TRUE(qui_path_is_sbi("X.SBI"));
    // The extension needs its dot, so a file named just "sbi" does not qualify.
    EXPECT_FALSE(qui_path_is_sbi("sbi"));
    EXPECT_FALSE(qui_path_is_sbi(nullptr));
    EXPECT_FALSE(qui_path_is_sbi("x.sbin"));
}

TEST(LauncherMedia, ReadAndCopy) {
    std::string dir = fresh_temp_dir("media");
    std::string data(20000, 0);
    // The step 7 is odd, so each run of 256 bytes holds every byte value once, zeros and line ends
    // included. A copy that treated the data as text would show up.
    for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 7 + 3);
    put_file(dir + "/src.bin", data);
    put_file(dir + "/dst.bin", "old");
    ASSERT_TRUE(qui_file_copy((dir + "/src.bin").c_str(), (dir + "/dst.bin").c_str()));
    EXPECT_EQ(slurp(dir + "/dst.bin"), data);
    EXPECT_FALSE(fs::exists(dir + "/dst.bin.tmp"));
    // A copy whose source is missing must leave the existing destination as it was.
    EXPECT_FALSE(qui_file_copy((dir + "/none").c_str(), (dir + "/dst.bin").c_str()));
    EXPECT_EQ(slurp(dir + "/dst.bin"), data);

    put_file(dir + "/empty", "");
    uint8_t* buf = nullptr;
    // Starts at a wrong value, so the 0 checked below must come from the call.
    size_t n = 9;
    // An empty file is a success with a non-null buffer, which the caller frees like any other;
    // null is left to mean failure.
    ASSERT_TRUE(qui_read_file((dir + "/empty").c_str(), &buf, &n));
    EXPECT_NE(buf, nullptr);
    EXPECT_EQ(n, 0u);
    free(buf);
    // buf still holds the freed address here, so the null check proves that a failed read resets
    // the pointer.
    EXPECT_FALSE(qui_read_file((dir + "/missing").c_str(), &buf, &n));
    EXPECT_EQ(buf, nullptr);
    ASSERT_TRUE(qui_read_file((dir + "/src.bin").c_str(), &buf, &n));
    EXPECT_EQ(std::string((char*)buf, n), data);
    free(buf);
}

TEST(LauncherMedia, DiscCurrentSync) {
    auto m = new_model();
    m->disc_count = 0;
    // An index left over from an earlier disc set; with no discs it becomes -1.
    m->disc_current = 2;
    qui_disc_current_sync(m.get());
    EXPECT_EQ(m->disc_current, -1);

    QuiDiscEntry discs[3] = {{1, "Disc 1", "/d/Game (Disc 1).cue"},
                             {2, "Disc 2", "/d/Game (Disc 2).cue"},
                             {3, "Disc 3", "/d/Game (Disc 3).cue"}};
    m->desc.discs = discs;
    m->disc_count = 3;
    // An index past the set falls back to the first disc. disc_current counts from 0, while
    // block.current_disc takes the entry's own number, hence 0 and 1.
    m->disc_current = 7;
    qui_disc_current_sync(m.get());
    EXPECT_EQ(m->disc_current, 0);
    EXPECT_EQ(m->block.current_disc, 1);

    // Folder, case and extension all differ from the second entry, so only the media name
    // comparison can select index 1.
    strcpy(m->game_path, "/elsewhere/game (disc 2).bin");
    m->has_game = true;
    qui_disc_current_sync(m.get());
    EXPECT_EQ(m->disc_current, 1);
    EXPECT_EQ(m->block.current_disc, 2);

    // No match: the game becomes the current disc's located path.
    strcpy(m->game_path, "/x/other.cue");
    qui_disc_current_sync(m.get());
    EXPECT_EQ(m->disc_current, 1);
    EXPECT_STREQ(m->disc_located[1], "/x/other.cue");
}

TEST(LauncherMedia, RendererNameAndExeDir) {
    auto m = new_model();
    const char* names[] = {"gl", "vk"};
    m->desc.renderer_names = names;
    m->desc.renderer_count = 2;
    m->block.renderer_index = 1;
    qui_renderer_name_store(m.get());
    EXPECT_STREQ(m->block.renderer_name, "vk");
    // Index 5 is outside the two names. The stored name must become empty instead of keeping "vk".
    m->block.renderer_index = 5;
    qui_renderer_name_store(m.get());
    EXPECT_STREQ(m->block.renderer_name, "");

    // The test program's working folder stands for the executable's folder.
    char dir[1024];
    ASSERT_EQ(qui_exe_dir(dir, sizeof dir), 1);
    EXPECT_EQ(fs::path(dir), fs::current_path());
    // Null drops the override, so the next call reports the real folder of the program, recognised
    // by the test binary in it. The override is set again afterwards because other tests count on
    // the work folder.
    qui_exe_dir_override(nullptr);
    ASSERT_EQ(qui_exe_dir(dir, sizeof dir), 1);
    qui_exe_dir_override(fs::current_path().c_str());
    EXPECT_TRUE(fs::exists(std::string(dir) + "/cyc_launcher_tests")) << dir;
    char tiny[2];
    // A path that does not fit is refused, not cut.
    EXPECT_EQ(qui_exe_dir(tiny, sizeof tiny), 0);
}

int disc_query(const char* path, QuiDiscCheck* out) {
    if (strstr(path, "unknown")) return 0;
    // The field is 16 bytes, so the copy ends at "SERIAL-012345678". The refresh has to put a
    // terminator over the last character, which leaves the 15 characters "SERIAL-01234567".
    memcpy(out->serial, "SERIAL-0123456789", sizeof out->serial);  // fills the field, no terminator
    out->verdict = 1;
    out->known = 1;
    return 1;
}

TEST(LauncherMedia, DiscIdentity) {
    auto m = new_model();
    m->profile = qui_console_profile_by_id("psx");
    qui_disc_identity_refresh(m.get());
    EXPECT_STREQ(m->disc_check.serial, "");  // no game: empty

    m->has_game = true;
    strcpy(m->game_path, "/d/unknown.cue");
    // Without a query callback the identity comes from built-in defaults.
    qui_disc_identity_refresh(m.get());
    EXPECT_STREQ(m->disc_check.serial, "QUI-00000");
    EXPECT_STREQ(m->disc_check.region, "NTSC-U");
    EXPECT_EQ(m->disc_check.verdict, 1);

    m->desc.disc_identity = disc_query;
    m->desc.region_label = "PAL";
    qui_disc_identity_refresh(m.get());  // the query refuses: the default with the host's region
    EXPECT_STREQ(m->disc_check.region, "PAL");
    strcpy(m->game_path, "/d/game.cue");
    qui_disc_identity_refresh(m.get());
    EXPECT_STREQ(m->disc_check.serial, "SERIAL-01234567");  // cut to its field

    // Cartridge consoles keep no disc identity.
    m->profile = qui_console_profile_by_id("nes");
    // A marker value: finding it unchanged shows that the refresh returned without touching the
    // identity.
    m->disc_check.verdict = 3;
    qui_disc_identity_refresh(m.get());
    EXPECT_EQ(m->disc_check.verdict, 3);
}

// Echoes the first path as the title, so a test can see which path arrived. For port 3 it fills
// the report but returns 0, so the return value alone must decide whether the port is known.
int port_query(int port, const char* first, const char* second, QuiPortReport* out) {
    out->pak_kind = 1;
    out->cart_present = second != nullptr;
    snprintf(out->cart_title, sizeof out->cart_title, "%s", first);
    return port != 3;
}
int memcard_query(const char*, uint8_t used[15], int32_t* formatted) {
    used[0] = used[3] = used[14] = 1;
    *formatted = 1;
    return 1;
}

TEST(LauncherMedia, PortAndMemcardQueries) {
    auto m = new_model();
    m->desc.port_query = port_query;
    qui_port_refresh(m.get(), 0);
    EXPECT_FALSE(m->port_known[0]);  // no pak path
    strcpy(m->block.pak_path[1][0], "/p/cart.gb");
    qui_port_refresh(m.get(), 1);
    EXPECT_TRUE(m->port_known[1]);
    EXPECT_STREQ(m->port[1].cart_title, "/p/cart.gb");
    // Only the first path of the port is set; the empty second one reaches the callback as null.
    EXPECT_EQ(m->port[1].cart_present, 0);
    strcpy(m->block.pak_path[3][0], "/p/x.gb");
    qui_port_refresh(m.get(), 3);
    EXPECT_FALSE(m->port_known[3]);
    qui_port_refresh(m.get(), 4);  // out of range: nothing

    m->desc.memcard_query = memcard_query;
    qui_memcard_refresh(m.get(), 0);
    EXPECT_FALSE(m->memcard_known[0]);
    strcpy(m->block.memcard_path[0], "/c/card.mcd");
    qui_memcard_refresh(m.get(), 0);
    EXPECT_TRUE(m->memcard_known[0]);
    EXPECT_TRUE(m->memcard_formatted[0]);
    // Each used block sets the bit of its index: blocks 0, 3 and 14 give 0x0001 + 0x0008 + 0x4000
    // = 0x4009.
    EXPECT_EQ(m->memcard_mask[0], 0x4009);
}

TEST(PlatformPath, Absolute) {
    std::string cwd = fs::current_path().string();
    // "." is dropped and ".." cancels "b", leaving a/c.rom under the working folder. The test
    // creates none of these files, so the result cannot depend on their existence.
    EXPECT_EQ(plat_absolute_path("a/./b/../c.rom"), cwd + "/a/c.rom");
    EXPECT_EQ(plat_absolute_path("/x//y/../z"), "/x/z");
    // Empty stays empty and does not turn into the working folder, so an unset path remains unset.
    EXPECT_EQ(plat_absolute_path(""), "");
    EXPECT_EQ(plat_absolute_path("/x/y/"), "/x/y");
    const std::string too_long = "/" + std::string(3 * PATH_MAX, 'a');
    EXPECT_EQ(plat_absolute_path(too_long), too_long) << "a path that cannot be formed comes back as given";
}

TEST(PlatformText, CopyCutsAtTheBoundAndTerminates) {
    struct Row {
        const char* text;
        size_t capacity;
        const char* expected;
    };
    const Row rows[] = {
        {"abcdef", 4, "abc"},   // cut at the bound
        {"abc", 4, "abc"},      // exact fit
        {"", 4, ""},            // empty
        {nullptr, 4, ""},       // null reads as empty
        {"abc", 1, ""},         // room for the terminator only
    };
    for (const Row& row : rows) {
        char field[8];
        // The filler makes a write past the capacity visible. The check reads field[capacity], so
        // a new row needs a capacity below 8.
        memset(field, 'x', sizeof field);
        plat_copy_text(field, row.capacity, row.text);
        EXPECT_STREQ(field, row.expected) << (row.text ? row.text : "(null)") << " into " << row.capacity;
        EXPECT_EQ(field[row.capacity], 'x') << "nothing written past the capacity";
    }
    char untouched[2] = {'x', 'x'};
    // With capacity 0 there is no room even for the terminator, so nothing may be written.
    plat_copy_text(untouched, 0, "abc");
    EXPECT_EQ(untouched[0], 'x');
    char overlap[8] = "abcdef";
    // Source and destination overlap by design, which strcpy and memcpy do not allow; the copy has
    // to work as a move within one buffer.
    plat_copy_text(overlap, sizeof overlap, overlap + 2);
    EXPECT_STREQ(overlap, "cdef");
}

}  // namespace
