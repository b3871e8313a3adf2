// Generator core: game description, seed lines, image identity, discovery of
// instruction starts, edge rows, hook-site CRCs and the emitted slice form.
#include "tools/cycgen.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// An image of `pages` 4 KB PRG pages filled with `fill`, mapper `mapper`.
std::vector<uint8_t> make_ines(int pages, uint8_t fill, int mapper) {
    std::vector<uint8_t> f(16 + pages * 4096, fill);
    const uint8_t hdr[16] = {'N', 'E', 'S', 0x1A, (uint8_t)(pages / 4), 0, (uint8_t)((mapper & 15) << 4),
                             (uint8_t)(mapper & 0xF0), 0, 0, 0, 0, 0, 0, 0, 0};
    std::copy(hdr, hdr + 16, f.begin());
    return f;
}

void put(std::vector<uint8_t>* f, uint32_t prg_offset, std::initializer_list<uint8_t> bytes) {
    uint32_t o = 16 + prg_offset;
    for (uint8_t b : bytes) (*f)[o++] = b;
}

GenImage parse(const std::vector<uint8_t>& f) {
    GenImage img;
    std::string err;
    EXPECT_TRUE(gen_image_identity_from_loader(f, &img, &err)) << err;
    return img;
}

GenTranslation translate(const GenImage& img, const std::vector<GenPair>& pairs, const GenGame& game = GenGame(),
                         const std::vector<GenSeed>& seeds = {}) {
    GenTranslation tr;
    std::string err;
    EXPECT_TRUE(gen_translate(img, game, pairs, seeds, &tr, &err)) << err;
    return tr;
}

const GenWindowCode* find_window(const GenTranslation& tr, int page, int window) {
    for (const GenWindowCode& w : tr.windows)
        if (w.pair.page == page && w.pair.window == window) return &w;
    return nullptr;
}

}  // namespace

TEST(GenGameDescription, ReadsPairsSitesAndKeys) {
    GenGame g;
    std::string err;
    const char* text =
        "# comment\nname = \"game\"\ntitle = \"Bolt \\\"runner\\\"\"\ncycle_seed_file = \"seeds.txt\"\n"
        "windows = [\n  [0, 0x8000], # first\n  {page = 31, window = 0xF000},\n]\n"
        "[game]\ncycle_capture_file = \"cap.txt\"\n[fds]\nbios = \"disksys.rom\"\n"
        "[[mod_function_hook]]\nname = \"a.b\"\naddress = 0xD16E\n"
        "[[mod_function_hook]]\nname = \"a.c\"\naddress = 0x9165\npage = 17\n";
    ASSERT_TRUE(gen_game_parse(text, "/games", &g, &err)) << err;
    EXPECT_EQ(g.program_name, "game");
    EXPECT_EQ(g.title, "Bolt \"runner\"");
    EXPECT_EQ(g.seed_file, "/games/seeds.txt");
    EXPECT_EQ(g.capture_file, "cap.txt");
    EXPECT_EQ(g.fds_bios, "disksys.rom");
    ASSERT_EQ(g.pairs.size(), 2u);
    EXPECT_EQ(g.pairs[1].page, 31);
    EXPECT_EQ(g.pairs[1].window, 7);
    ASSERT_EQ(g.sites.size(), 2u);
    EXPECT_EQ(g.sites[0].address, 0xD16E);
    EXPECT_EQ(g.sites[0].page, -1);
    EXPECT_EQ(g.sites[1].page, 17);
}

TEST(GenGameDescription, RefusesBadInputWithLine) {
    struct Case {
        const char* text;
        const char* message_part;
    } cases[] = {
        {"windows = [[0, 0x8100]]\n", "4 KB boundary"},
        {"windows = [[32, 0x8000]]\n", "page 0-31"},
        {"windows = [[1, 0x9000], [1, 0x9000]]\n", "twice"},
        {"[[mod_function_hook]]\naddress = 0x8000\n", "needs a name"},
        {"[[mod_function_hook]]\nname = \"x\"\naddress = 0x10000\n", "address"},
        {"title = \"open\n", "line 1"},
        {"name = \"a\"\nname = \"b\"\n", "line 2: duplicate key"},
        {"title = 5\n", "title: expected a string"},
        {"[[other]]\n", "unknown array of tables"},
    };
    for (const Case& c : cases) {
        GenGame g;
        std::string err;
        EXPECT_FALSE(gen_game_parse(c.text, "", &g, &err)) << c.text;
        EXPECT_NE(err.find(c.message_part), std::string::npos) << c.text << " -> " << err;
    }
    // Deep nesting is refused before it exhausts the stack.
    for (const char* open : {"[", "{a = "}) {
        std::string deep = "\nx = ";
        for (int i = 0; i < 100000; i++) deep += open;
        GenGame g;
        std::string err;
        EXPECT_FALSE(gen_game_parse(deep, "", &g, &err));
        EXPECT_EQ(err, "line 2: nesting too deep") << open;
    }
}

TEST(GenGameDescription, BuildDescriptionHasTheGameSitesAndPairs) {
    GenGame g;
    std::string err;
    ASSERT_TRUE(gen_game_read(CYC_SOURCE_DIR "/game/boltrunner.toml", &g, &err)) << err;
    EXPECT_EQ(g.program_name, "game");
    EXPECT_EQ(g.title, "Boltrunner");
    EXPECT_EQ(g.sites.size(), 79u);
    EXPECT_EQ(g.pairs.size(), 13u);
    std::vector<uint16_t> addrs;
    for (auto& s : g.sites) addrs.push_back(s.address);
    std::sort(addrs.begin(), addrs.end());
    EXPECT_EQ(std::unique(addrs.begin(), addrs.end()) - addrs.begin(), 68);
}

TEST(GenSeeds, ParsesTheThreeLineFormsAndSkipsBadLines) {
    std::vector<GenSeed> seeds;
    std::vector<std::string> warnings;
    gen_seeds_parse("# header\n4k:1F:C123 5\n3:9000 2\nD000\n\n7000 1\n4k:40:8000\nzz\nC000 x\n", 32, &seeds,
                    &warnings);
    ASSERT_EQ(seeds.size(), 3u);
    EXPECT_EQ(seeds[0].page, 31);
    EXPECT_EQ(seeds[0].address, 0xC123);
    EXPECT_EQ(seeds[1].page, 7);  // 8 KB bank 3, address bit 12 set
    EXPECT_EQ(seeds[2].page, -1);
    EXPECT_EQ(seeds[2].address, 0xD000);
    EXPECT_EQ(warnings.size(), 4u);
}

TEST(GenImageIdentity, DigestsFollowHeaderAndPrg) {
    auto f = make_ines(8, 0xEA, 2);
    GenImage a = parse(f);
    EXPECT_EQ(a.pages, 8u);
    EXPECT_EQ(a.mapper, 2u);
    EXPECT_EQ(a.prg_digest, gen_fnv1a(f.data() + 16, 8 * 4096));
    f[16 + 100] ^= 1;
    EXPECT_NE(parse(f).prg_digest, a.prg_digest);
    EXPECT_EQ(parse(f).metadata_digest, a.metadata_digest);
    f[6] |= 1;  // vertical mirroring is part of the metadata
    EXPECT_NE(parse(f).metadata_digest, a.metadata_digest);
    GenImage bad;
    std::string err;
    std::vector<uint8_t> short_file(f.begin(), f.begin() + 1000);
    EXPECT_FALSE(gen_image_identity_from_loader(short_file, &bad, &err));
    EXPECT_EQ(gen_crc32((const uint8_t*)"123456789", 9), 0xCBF43926u);
}

// From the reset vector: sequential flow, a branch, a JSR into another window,
// overlapping starts, and code that stops at RTS and JMP.
TEST(GenDiscovery, FollowsControlFlowFromTheVectors) {
    auto f = make_ines(8, 0x60, 0);  // RTS everywhere ends stray paths at once
    // $F000 LDX #0; $F002 BNE $F006 (into the JSR's high byte); $F004 JSR $9000;
    // $F007 JMP $F000. $9000 INX; RTS.
    put(&f, 7 * 4096, {0xA2, 0x00, 0xD0, 0x02, 0x20, 0x00, 0x90, 0x4C, 0x00, 0xF0});
    put(&f, 1 * 4096, {0xE8, 0x60});
    put(&f, 7 * 4096 + 0xFFA, {0x00, 0xF0, 0x00, 0xF0, 0x00, 0xF0});
    GenImage img = parse(f);
    GenTranslation tr = translate(img, gen_auto_pairs(img));
    const GenWindowCode* top = find_window(tr, 7, 7);
    ASSERT_NE(top, nullptr);
    for (uint32_t o : {0u, 2u, 4u, 6u, 7u}) EXPECT_TRUE(top->is_start(o)) << o;
    EXPECT_TRUE(top->is_start(8));     // $F006 BCC falls through to $F008 (BRK)
    EXPECT_TRUE(top->is_start(0xA));   // BRK resumes two bytes on
    EXPECT_TRUE(top->is_start(0x54));  // the BCC's target
    for (uint32_t o : {1u, 3u, 5u, 9u, 0xBu}) EXPECT_FALSE(top->is_start(o)) << o;
    const GenWindowCode* low = find_window(tr, 1, 1);
    ASSERT_NE(low, nullptr);
    EXPECT_TRUE(low->is_start(0));
    EXPECT_TRUE(low->is_start(1));
    EXPECT_FALSE(low->is_start(2));
    EXPECT_TRUE(low->slice_present[0]);
    EXPECT_FALSE(low->slice_present[1]);
    EXPECT_EQ(find_window(tr, 2, 2), nullptr);  // nothing reaches $A000
}

// Instructions at $xFFE/$xFFF: straddling rows need page + 1; nothing
// straddles out of $FFFF; a JAM ends the flow; BRK resumes two bytes on.
TEST(GenDiscovery, EdgeRowsAndStops) {
    auto f = make_ines(8, 0xEA, 0);
    put(&f, 0 * 4096 + 0xFFE, {0xEA, 0xA9});    // $8FFE NOP, $8FFF LDA #imm: straddles
    put(&f, 1 * 4096, {0x02, 0x00, 0x00, 0x02});  // $9000 operand, $9001 BRK, $9003 JAM
    put(&f, 7 * 4096 + 0xFFF, {0xA9});            // $FFFF LDA #imm would run into $0000
    GenImage img = parse(f);
    std::vector<GenSeed> seeds = {{0, 0x8FFE}, {7, 0xFFFF}};
    GenTranslation tr = translate(img, {{0, 0}, {1, 1}, {7, 7}}, GenGame(), seeds);
    const GenWindowCode* w0 = find_window(tr, 0, 0);
    ASSERT_NE(w0, nullptr);
    EXPECT_TRUE(w0->edge_present[0]);
    EXPECT_FALSE(w0->edge_straddles[0]);
    EXPECT_TRUE(w0->edge_present[1]);
    EXPECT_TRUE(w0->edge_straddles[1]);
    const GenWindowCode* w1 = find_window(tr, 1, 1);
    ASSERT_NE(w1, nullptr);
    EXPECT_TRUE(w1->is_start(1));   // BRK
    EXPECT_TRUE(w1->is_start(3));   // after BRK's padding byte
    EXPECT_FALSE(w1->is_start(4));  // JAM stops
    const GenWindowCode* w7 = find_window(tr, 7, 7);
    EXPECT_TRUE(w7 == nullptr || !w7->is_start(0xFFF));
}

TEST(GenDiscovery, UniformPagesAreNotSeededAndAutoPairsFollowTheBoard) {
    auto f = make_ines(32, 0xFF, 2);  // UxROM, 128 KB
    GenImage img = parse(f);
    std::vector<GenPair> pairs = gen_auto_pairs(img);
    for (const GenPair& p : pairs) {
        bool last_bank = p.page >= 28;
        EXPECT_EQ(p.window >= 4, last_bank) << p.page << " " << p.window;
        EXPECT_EQ(p.window % 4, p.page % 4);
    }
    // every page is $FF: seeds without a page find nothing to decode
    GenTranslation tr = translate(img, pairs, GenGame(), {{-1, 0x8000}});
    EXPECT_TRUE(tr.windows.empty());
}

TEST(GenHookSites, CrcFromTheRoutinePageAndCheckOnlyThere) {
    auto f = make_ines(32, 0xEA, 2);
    put(&f, 17 * 4096 + 0x165, {0xA9, 0x01, 0x60, 1, 2, 3, 4, 5});
    GenGame g;
    g.sites.push_back({"x.site", 0x9165, 17});
    g.sites.push_back({"y.ram", 0x0300, -1});
    GenImage img = parse(f);
    GenTranslation tr = translate(img, {{1, 1}, {17, 1}}, g, {{1, 0x9165}});
    ASSERT_EQ(tr.site_crc.size(), 2u);
    const uint8_t bytes[8] = {0xA9, 0x01, 0x60, 1, 2, 3, 4, 5};
    EXPECT_EQ(tr.site_crc[0], gen_crc32(bytes, 8));
    EXPECT_EQ(tr.site_length[0], 8);
    EXPECT_GT(tr.site_length[1], 16);  // not in ROM: can never pass
    const GenWindowCode* w17 = find_window(tr, 17, 1);
    const GenWindowCode* w1 = find_window(tr, 1, 1);
    ASSERT_NE(w17, nullptr);
    ASSERT_NE(w1, nullptr);
    EXPECT_EQ(w17->hook_checks.size(), 1u);
    EXPECT_TRUE(w1->hook_checks.empty());
    // the check stands before the opcode fetch of the site's instruction only
    std::string s17 = gen_slice_source(img, *w17, 0, "f17");
    EXPECT_NE(s17.find("G_DONE(0x9165) G_HOOK(0x9165) G_FETCH(0x9165, 0xA9)"), std::string::npos) << s17;
    EXPECT_EQ(s17.find("G_HOOK(0x9167)"), std::string::npos);
    EXPECT_EQ(gen_slice_source(img, *w1, 0, "f1").find("G_HOOK"), std::string::npos);
}

// Every page of a 128 KB UxROM image filled with one-byte instructions, in
// an order that differs from page to page: any address starts an
// instruction in every page, with other bytes in each.
std::vector<uint8_t> code_in_every_page() {
    static const uint8_t ops[32] = {0x18, 0x38, 0x58, 0x78, 0xB8, 0xD8, 0xF8, 0xEA, 0xE8, 0xC8, 0xCA,
                                    0x88, 0xAA, 0xA8, 0x8A, 0x98, 0xBA, 0x9A, 0x48, 0x68, 0x08, 0x28,
                                    0x0A, 0x4A, 0x2A, 0x6A, 0x1A, 0x3A, 0x5A, 0x7A, 0xDA, 0xFA};
    auto f = make_ines(32, 0, 2);
    for (uint32_t p = 0; p < 32; p++)
        for (uint32_t o = 0; o < 4096; o++) f[16 + p * 4096 + o] = ops[(o + p) % 32];
    return f;
}

// The page mapped at each site while the game runs it: gameplay with bank 5
// at $8000 (pages 20-23), the weapon menu's end routines in page 27, the
// fixed bank in pages 28-31.
int game_site_page(const GenHookSite& s) {
    static const char* const menu[] = {"bk1.coop-menu.end-phase", "bk1.coop-menu.end-sprites",
                                       "bk1.coop-menu.end-cursor"};
    for (const char* m : menu)
        if (s.name == m) return 27;
    return s.address >= 0xC000 ? 28 + ((s.address >> 12) - 0xC) : 20 + ((s.address >> 12) - 0x8);
}

TEST(GenHookSites, EveryGameSiteReadsItsPageWhenEveryBankHoldsCode) {
    GenGame g;
    std::string err;
    ASSERT_TRUE(gen_game_read(CYC_SOURCE_DIR "/game/boltrunner.toml", &g, &err)) << err;
    ASSERT_EQ(g.sites.size(), 79u);
    auto f = code_in_every_page();
    GenImage img = parse(f);
    GenTranslation tr = translate(img, g.pairs, g);
    ASSERT_EQ(tr.site_crc.size(), g.sites.size());
    for (size_t i = 0; i < g.sites.size(); i++) {
        const GenHookSite& s = g.sites[i];
        int page = game_site_page(s);
        EXPECT_EQ(s.page, page) << s.name;
        const uint8_t* at = &img.prg[page * 4096 + (s.address & 0xFFF)];
        EXPECT_EQ(tr.site_crc[i], gen_crc32(at, 8)) << s.name;
        EXPECT_EQ(tr.site_length[i], 8) << s.name;
        // the check stands in the site's page only
        for (const GenWindowCode& w : tr.windows) {
            bool has = std::find(w.hook_checks.begin(), w.hook_checks.end(), s.address) != w.hook_checks.end();
            bool site_window = w.pair.window == ((s.address >> 12) & 7);
            if (!site_window) continue;
            bool shared = false;  // another site at this address may name this page
            for (const GenHookSite& o : g.sites)
                if (o.address == s.address && game_site_page(o) == w.pair.page) shared = true;
            EXPECT_EQ(has, shared) << s.name << " page " << w.pair.page;
        }
    }
}

TEST(GenHookSites, RefusesASiteWithoutAPageOrWithoutAStartThere) {
    auto f = code_in_every_page();
    GenImage img = parse(f);
    struct Case {
        GenHookSite site;
        const char* message;
    } cases[] = {
        {{"x.unpaged", 0x9165, -1}, "hook site x.unpaged at $9165 names no page"},
        {{"x.untranslated", 0x9165, 5}, "hook site x.untranslated at $9165: page 5"},
        {{"x.wrong-window", 0xA000, 21}, "hook site x.wrong-window at $A000: page 21"},
    };
    for (const Case& c : cases) {
        GenGame g;
        g.sites.push_back({"x.fine", 0x9000, 21});
        g.sites.push_back(c.site);
        GenTranslation tr;
        std::string err;
        EXPECT_FALSE(gen_translate(img, g, {{21, 1}, {17, 1}, {22, 2}}, {}, &tr, &err)) << c.site.name;
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    }
}

// The slice form: one case per start, constants for known bytes, an explicit
// transfer where the next start is not the next case, goto for local jumps.
TEST(GenSliceForm, CasesTransfersAndKnownBytes) {
    auto f = make_ines(8, 0xFF, 0);
    // $8000: LDA #$05; BEQ $8000; JMP $8400 (next slice); $8400: RTS
    put(&f, 0, {0xA9, 0x05, 0xF0, 0xFC, 0x4C, 0x00, 0x84});
    put(&f, 0x400, {0x60});
    GenImage img = parse(f);
    GenTranslation tr = translate(img, {{0, 0}}, GenGame(), {{0, 0x8000}});
    ASSERT_EQ(tr.windows.size(), 1u);
    std::string s0 = gen_slice_source(img, tr.windows[0], 0, "fn0");
    EXPECT_NE(s0.find("case 0x8000: L_8000:"), std::string::npos) << s0;
    EXPECT_NE(s0.find("g_op(0x8001, 0x05, 5)"), std::string::npos);
    EXPECT_NE(s0.find("goto L_8000;"), std::string::npos);
    EXPECT_NE(s0.find("cpu.pc = 0x8400; return;"), std::string::npos);
    EXPECT_NE(s0.find("G_FETCH(0x8004, 0x4C)"), std::string::npos);
    EXPECT_NE(s0.find("default: return;"), std::string::npos);
    std::string s1 = gen_slice_source(img, tr.windows[0], 1, "fn1");
    EXPECT_NE(s1.find("case 0x8400:"), std::string::npos);
    EXPECT_EQ(s1.find("case 0x8000"), std::string::npos);
}
