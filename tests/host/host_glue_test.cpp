// Game module glue (published pads, option list, replay lines, usage) and
// the lexical path rules of the save-collision checks.
#include <gtest/gtest.h>
#include "game/module/module_testing.h"
#include "host/game_mods.h"
#include "host/image.h"
#include "host/paths.h"
#include "mods/api.h"
#include "mods/catalog.h"
#include "mods/page.h"
#include "mods/romid.h"
#include "platform/path.h"
#include "support/capture_text.h"
#include "support/fixtures.h"
#include "support/temp_folder.h"
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <unistd.h>

namespace {

// Installs a small fake game record and checks what the module glue publishes, takes and prints,
// then covers the launcher's commit, path resolution and image identification. Glue must stay
// alive while a test calls the game_module and game_options functions, since its destructor
// installs null again. The event list is static because the input callback ignores its context
// argument, so the constructor clears it for each test. The launcher test also changes the shared
// mod catalog and puts back an empty one at its end.
struct Glue {
    static inline std::vector<std::string> events;
    static void input(void*, uint8_t pads[2]) {
        events.push_back("input");
        pads[0] ^= 0xFF;
    }
    // One option takes a value and one does not, which gives both index movements in take. The
    // null help text must print as nothing.
    GameModuleOption options[2] = {{"--weapon-cycle", 1, "on|off: L/R cycles acquired weapons"},
                                   {"--quiet", 0, nullptr}};
    GameModule record{};
    // Adding to the end of a deque leaves its elements in place, so character pointers from
    // earlier take calls stay valid.
    std::deque<std::vector<std::string>> kept;
    Glue() {
        events.clear();
        record.options = options;
        record.option_count = 2;
        record.input = input;
        record.audio_rate = 0;
        game_module_install_for_test(&record);
    }
    ~Glue() { game_module_install_for_test(nullptr); }
    bool take(std::vector<std::string> args, int* index, bool* needs) {
        // The glue borrows the argument texts, so they stay alive for the test.
        auto& keep = kept.emplace_back(std::move(args));
        // This pointer array dies when take returns; only the texts in kept live on.
        std::vector<char*> argv;
        for (auto& s : keep) argv.push_back(s.data());
        return game_options_take((int)argv.size(), argv.data(), index, needs);
    }
};

TEST(GameGlue, PublishedPads) {
    Glue g;
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    // One byte more than the four slots read back; slot i must hold byte i, so slot 3 reads 4.
    game_module_set_pads(five, 5);
    for (int i = 0; i < 4; i++) EXPECT_EQ(game_module_published_pad(i), i + 1);
    // A null array clears the slots even though the count says 4.
    game_module_set_pads(nullptr, 4);
    for (int i = 0; i < 4; i++) EXPECT_EQ(game_module_published_pad(i), 0);
    const uint32_t words[2] = {0x10001, 0x20002};
    // Slot 2 gets no word from this call and must read 0.
    game_module_set_ext_pads(words, 2);
    EXPECT_EQ(game_module_published_ext(1), 0x20002u);
    EXPECT_EQ(game_module_published_ext(2), 0u);

    // The hook's rewrite reaches the caller's bytes, not the published ones.
    uint8_t two[2] = {0x0F, 0x30};
    // Publishes the bytes as they came in. The callback flips 0x0F ^ 0xFF = 0xF0 in the caller's
    // array while slot 0 still reads 0x0F.
    game_module_input(two);
    EXPECT_EQ(two[0], 0xF0);
    EXPECT_EQ(game_module_published_pad(0), 0x0F);
    EXPECT_EQ(game_module_published_pad(1), 0x30);
    EXPECT_EQ(Glue::events.size(), 1u);
}

TEST(GameGlue, OptionsTakenAndFormatted) {
    Glue g;
    int index = 1;
    // Starts true so that the check after the first take proves the flag gets cleared, not just
    // left alone.
    bool needs = true;
    EXPECT_TRUE(g.take({"prog", "--weapon-cycle", "on"}, &index, &needs));
    EXPECT_FALSE(needs);
    // The index ends on the last argument used: from 1 to 2 for an option with a value, still 1
    // for --quiet.
    EXPECT_EQ(index, 2);
    index = 1;
    EXPECT_TRUE(g.take({"prog", "--quiet"}, &index, &needs));
    EXPECT_EQ(index, 1);
    index = 1;
    // The name is recognised, so the result is true, and needs reports the absent value. Nothing
    // is recorded, as the formatted list below shows.
    EXPECT_TRUE(g.take({"prog", "--weapon-cycle"}, &index, &needs));
    EXPECT_TRUE(needs) << "a value option standing last";
    index = 1;
    // Option names are matched with their letter case.
    EXPECT_FALSE(g.take({"prog", "--Weapon-cycle", "on"}, &index, &needs));

    char buf[64];
    // Lists the options accepted so far in the order taken, one line each.
    size_t n = game_options_format(buf, sizeof buf);
    EXPECT_STREQ(buf, "OPTION --weapon-cycle on\nOPTION --quiet\n");
    EXPECT_EQ(n, strlen(buf));
    // A line that does not fit is dropped whole.
    n = game_options_format(buf, 30);
    EXPECT_STREQ(buf, "OPTION --weapon-cycle on\n");
    // The first line is 25 characters and the second 15; 40 plus the terminator exceeds 30. The
    // result counts what was written, not what was wanted.
    EXPECT_EQ(n, 25u);
    // Even with no room for one line the buffer is terminated, so it reads as an empty string.
    n = game_options_format(buf, 5);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(n, 0u);

    EXPECT_EQ(capture_text(game_options_print),
              "       game options:\n"
              "         --weapon-cycle VALUE  on|off: L/R cycles acquired weapons\n"
              "         --quiet  \n");
}

TEST(GameGlue, EmptyRecordTakesEveryFallback) {
    game_module_install_for_test(nullptr);
    // With no record the requested rate comes back unchanged.
    EXPECT_EQ(game_module_audio_rate(48000), 48000);
    EXPECT_EQ(capture_text(game_options_print), "");
    int index = 1;
    bool needs = false;
    std::string a0 = "prog", a1 = "--coop";
    char* argv[] = {a0.data(), a1.data()};
    EXPECT_FALSE(game_options_take(2, argv, &index, &needs));
    char message[64] = "";
    // A null root succeeds without opening a catalog, which is why ready is false and the page
    // operations are null afterwards.
    EXPECT_TRUE(game_module_mods_open(nullptr, message, sizeof message));
    EXPECT_FALSE(game_module_mods_ready());
    EXPECT_EQ(game_module_mods_page_ops(), nullptr);
    EXPECT_TRUE(game_module_mods_start("x.nes", message, sizeof message)) << "no catalog: nothing to start";
    EXPECT_TRUE(game_options_apply());
}

// A program without a game descriptor opens its catalog before the launcher
// picks an image; PLAY in the launcher commits for the image it picked.
TEST(GameGlue, LauncherPlayCommitsForThePickedImage) {
    game_module_install_for_test(nullptr);
    const std::string root = fresh_temp_dir("glue_mods");
    char message[256] = "";
    ASSERT_TRUE(game_module_mods_open(root.c_str(), message, sizeof message)) << message;
    // Copied before PLAY, because the commit changes the catalog's target.
    const std::string before = mod_catalog_get().target_crc32;
    const std::string image = asm_image_path("cpu_base");
    std::string identity, ignored;
    ASSERT_TRUE(mod_rom_identity(image, &identity, &ignored));
    // If both were equal, the check after PLAY would pass even when play did nothing.
    ASSERT_NE(identity, before) << "the fixture must differ from the catalog's first target";

    const ModPageOps* ops = game_module_mods_page_ops();
    ASSERT_NE(ops, nullptr);
    ASSERT_NE(ops->play, nullptr);
    EXPECT_EQ(ops->play(ops->context, image.c_str()), 1) << mod_catalog_last_error();
    EXPECT_EQ(mod_catalog_get().target_crc32, identity);
    EXPECT_TRUE(mod_catalog_get().is_committed);
    // The host's start after the launcher finds the catalog already on it.
    EXPECT_TRUE(game_module_mods_start(image.c_str(), message, sizeof message)) << message;

    // An image that cannot be read is refused with the commit's reason.
    const std::string missing = root + "/missing.nes";
    EXPECT_EQ(ops->play(ops->context, missing.c_str()), 0);
    EXPECT_STRNE(mod_catalog_last_error(), "");

    // The catalog is shared by the whole process, so a committed one would leak into later tests.
    mod_catalog_get() = ModCatalog{};
    game_module_install_for_test(nullptr);
}

TEST(HostPaths, LexicalResolution) {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string here = cwd;
    struct Row {
        const char* in;
        std::string out;
    };
    // Relative rows are expected under the current directory. In the second row the first two ".."
    // remove b and a, and the third stays at the root. The files need not exist.
    const Row rows[] = {
        {"/a//b/./c/", "/a/b/c"},
        {"/a/b/../../..", "/"},
        {"/..", "/"},
        {"x/../y.sav", here + "/y.sav"},
        {"./not/yet/there.sav", here + "/not/yet/there.sav"},
    };
    for (const Row& row : rows) {
        char out[PATH_MAX * 2];
        ASSERT_TRUE(plat_path_resolve(row.in, out, sizeof out)) << row.in;
        EXPECT_EQ(out, row.out) << row.in;
    }
    // Eight bytes cannot hold the 12 characters of /a/long/path, and the call refuses instead of
    // cutting the path short.
    char small[8];
    EXPECT_FALSE(plat_path_resolve("/a/long/path", small, sizeof small));
    EXPECT_FALSE(plat_path_resolve("", small, sizeof small));

    // Letter case is ignored, so two spellings that may name one file count as a collision.
    EXPECT_FALSE(cyc_paths_differ("/a/Game.nes", "/A/game.NES"));
    EXPECT_FALSE(cyc_paths_differ("saves/../game.nes", "game.nes"));
    EXPECT_TRUE(cyc_paths_differ("game.sav", "game.nes"));
    EXPECT_FALSE(cyc_paths_differ("", "game.nes")) << "a path that does not resolve counts as equal";
}

TEST(HostImage, DiskSidesAndQdSpelling) {
    // Without a header the size gives the sides: 131000 / 65500 = 2. The signature is needed too,
    // as the junk case shows.
    std::vector<uint8_t> raw(65500 * 2, 0);
    memcpy(raw.data(), "\x01*NINTENDO-HVC*", 15);
    EXPECT_EQ(cyc_disk_image_sides(raw.data(), raw.size(), false), 2u);
    // The header's fifth byte says 3 although only one side of data follows; the header's count is
    // returned.
    std::vector<uint8_t> fds(16 + 65500, 0);
    memcpy(fds.data(), "FDS\x1A\x03", 5);
    EXPECT_EQ(cyc_disk_image_sides(fds.data(), fds.size(), false), 3u);
    std::vector<uint8_t> junk(100, 0x55);
    EXPECT_EQ(cyc_disk_image_sides(junk.data(), junk.size(), false), 0u);
    // In QD form a side is 65536 bytes, and the filler contents do not stop it from counting as
    // one.
    std::vector<uint8_t> qd(65536, 0x55);
    EXPECT_EQ(cyc_disk_image_sides(qd.data(), qd.size(), true), 1u);
    EXPECT_TRUE(cyc_path_is_qd("a/b.QD"));
    EXPECT_TRUE(cyc_path_is_qd("b.qd"));
    // Only all-lower and all-upper spellings pass, and only at the end of the name.
    EXPECT_FALSE(cyc_path_is_qd("b.Qd"));
    EXPECT_FALSE(cyc_path_is_qd("b.qd.nes"));
}

TEST(HostImage, MetadataCandidates) {
    CartHeader h{};
    h.prg_size = 131072;
    h.chr_ram = 8192;
    h.mapper = 2;
    h.vertical = 1;
    uint32_t ines = cyc_metadata_digest(&h, 0, 0);
    // The second argument alone changes the digest, so one cartridge can have several valid
    // digests.
    EXPECT_NE(ines, cyc_metadata_digest(&h, 1, 0));
    // The same cartridge under an NES 2.0 header with multi-region timing.
    h.nes2 = 1;
    h.timing = 2;
    // The digest made before the header changed must still match, so the lookup tries more than
    // the header's current values.
    EXPECT_TRUE(cyc_metadata_matches(&h, 0, ines));
    EXPECT_TRUE(cyc_metadata_matches(&h, 1, ines));
    // Mapper 71 tries only candidates with the header's own NES 2.0 flag.
    h.mapper = 71;
    h.nes2 = 0;
    h.timing = 0;
    uint32_t nes2_digest = cyc_metadata_digest(&h, 1, 0);
    EXPECT_FALSE(cyc_metadata_matches(&h, 0, nes2_digest));
    // Only the header flag flips here; the digest that was just refused now matches.
    h.nes2 = 1;
    EXPECT_TRUE(cyc_metadata_matches(&h, 0, nes2_digest));
}

}  // namespace
