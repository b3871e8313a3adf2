// Colour emoji in launcher text: sequence rules, the registry and the text
// conversions, flag sheets and flag scaling, and the FreeType layer.
#include "launcher/shell/emoji.h"
#include "launcher/shell/emoji_text.h"
#include "launcher/shell/flags.h"
#include "launcher/shell/fonts.h"
#include "launcher/shell/theme.h"
#include "support/fixtures.h"
#include "ui/imgui_compat.h"
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Tests colour emoji in launcher text, from UTF-8 bytes and sequence lengths through the text
// conversions to flags and rasterised glyphs. Converted sequences are kept in a process-wide
// registry, so tests that need it full, out of budget or without a font run in a child process
// started by run_fresh. Most conversion tests install fake_render, which removes the need for a
// colour font, and must then call qui_emoji_glyphs_build before a sequence can convert. A test
// that sets the override in the main process clears it again at its end.
std::string utf8(std::initializer_list<uint32_t> cps) {
    std::string s;
    for (uint32_t cp : cps) {
        char b[4];
        s.append(b, (size_t)qui_utf8_encode(cp, b));
    }
    return s;
}

// Runs one of the DISABLED_ tests below in a fresh process (the registry
// and the probe are process-wide and only grow); true when it passed.
bool run_fresh(const char* test, const char* env = "") {
    char exe[4096];
    // readlink does not terminate the path, so one byte of the buffer is held back and the zero is
    // written at n.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = 0;
    // env goes in front as a shell assignment and so reaches only the child. The test name is
    // appended to the prefix: "LayerOff" runs LauncherEmojiFresh.DISABLED_LayerOff.
    std::string cmd = std::string(env) + " '" + exe +
                      "' --gtest_also_run_disabled_tests --gtest_filter=LauncherEmojiFresh.DISABLED_" + test +
                      " > /dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// A renderer that gives every sequence a bitmap of a fixed size.
int g_fake_side = 2;
// Hands out zeroed, fully transparent RGBA pixels from the heap, which then belong to the
// receiver. The side is read at call time, so a test sets g_fake_side before it asks for glyphs.
bool fake_render(const char*, size_t, int, QuiEmojiBitmap* out) {
    out->width = out->height = g_fake_side;
    out->pixels = (uint8_t*)calloc((size_t)g_fake_side * g_fake_side, 4);
    return true;
}

// Writes an RGBA PNG.
std::string write_png(const std::string& dir, const char* name, int w, int h, const std::vector<uint8_t>& px) {
    std::string path = dir + "/" + name;
    stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4);
    return path;
}

}  // namespace

TEST(LauncherEmojiText, SequenceLengths) {
    const uint32_t man = 0x1F468, woman = 0x1F469, girl = 0x1F467, zwj = 0x200D;
    // seq measures one element and run also follows joiners. The family is 4 + 3 + 4 + 3 + 4 = 18
    // bytes with a first element of 4, and a joiner with nothing after it is left out, giving 4 +
    // 3 + 4 = 11. A tag sequence counts only with its cancel tag: 7 code points of 4 bytes make
    // 28, otherwise just the base's 4 remain.
    struct Case {
        const char* name;
        std::string text;
        size_t seq;      // qui_emoji_seq_len at 0
        size_t run;      // run length found from 0 (0: none)
    } cases[] = {
        {"keycap 1 FE0F 20E3", utf8({'1', 0xFE0F, 0x20E3}), 7, 7},
        {"keycap without FE0F", utf8({'#', 0x20E3}), 4, 4},
        {"digit alone", "1", 0, 0},
        {"heart alone", utf8({0x2764}), 0, 0},
        {"heart FE0F", utf8({0x2764, 0xFE0F}), 6, 6},
        {"grin", utf8({0x1F600}), 4, 4},
        {"thumb with skin tone", utf8({0x1F44D, 0x1F3FD}), 8, 8},
        {"family joined", utf8({man, zwj, woman, zwj, girl}), 4, 18},
        {"trailing joiner left out", utf8({man, zwj, woman, zwj}), 4, 11},
        {"flag pair", utf8({0x1F1EF, 0x1F1F5}), 8, 8},
        {"single indicator", utf8({0x1F1EF}), 4, 4},
        {"tags with cancel", utf8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F}), 28, 28},
        {"tags without cancel", utf8({0x1F3F4, 0xE0067, 0xE0062}), 4, 4},
        {"plain text", "abc", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qui_emoji_seq_len(c.text.data(), c.text.size()), c.seq);
        // The 99s make sure that a match really wrote both outputs.
        size_t start = 99, len = 99;
        bool found = qui_emoji_run_find(c.text.data(), c.text.size(), 0, &start, &len);
        EXPECT_EQ(found, c.run != 0);
        if (found) {
            EXPECT_EQ(start, 0u);
            EXPECT_EQ(len, c.run);
        }
    }
    // A run after plain text and an invalid byte is found at its offset.
    std::string mixed = std::string("a\xFF") + utf8({0x1F600});
    size_t start = 0, len = 0;
    ASSERT_TRUE(qui_emoji_run_find(mixed.data(), mixed.size(), 0, &start, &len));
    // Two bytes come first, the letter and the invalid byte, which the search has to step over
    // singly.
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(len, 4u);
}

TEST(LauncherEmojiText, Utf8DecodeEdges) {
    uint32_t cp = 0;
    // Malformed input consumes one byte and yields U+FFFD, so a loop over the text always moves on
    // and can pick up again at the next byte. Zero is returned for empty input.
    EXPECT_EQ(qui_utf8_decode("\xFF", 1, &cp), 1);
    EXPECT_EQ(cp, 0xFFFDu);
    EXPECT_EQ(qui_utf8_decode("\xE2\x9D", 2, &cp), 1);  // truncated
    EXPECT_EQ(cp, 0xFFFDu);
    EXPECT_EQ(qui_utf8_decode("\xE2\x41\xA4", 3, &cp), 1);  // bad continuation
    EXPECT_EQ(cp, 0xFFFDu);
    EXPECT_EQ(qui_utf8_decode("", 0, &cp), 0);
    // The values cover encodings of one to four bytes, including a private-use code point, the
    // kind that converted text contains.
    for (uint32_t v : {0x41u, 0xE9u, 0x20ACu, 0xE3FFu, 0x1F600u}) {
        char b[4];
        int n = qui_utf8_encode(v, b);
        EXPECT_EQ(qui_utf8_decode(b, (size_t)n, &cp), n);
        EXPECT_EQ(cp, v);
    }
    EXPECT_TRUE(qui_emoji_is_default(0x231A));
    // The heart is text by default and needs FE0F to become an emoji, which is why the bare heart
    // has length 0 in the sequence table.
    EXPECT_FALSE(qui_emoji_is_default(0x2764));
    EXPECT_TRUE(qui_emoji_is_text_default(0x2764));
}

TEST(LauncherEmojiText, ConversionsRoundTripAndBounds) {
    qui_emoji_render_override(fake_render);
    g_fake_side = 2;
    std::string text = "hi " + utf8({0x1F600}) + " and " + utf8({0x1F468, 0x200D, 0x1F469}) + "!";
    char out[256];
    // Nothing converts before the first font build.
    if (qui_emoji_registry_count() == 0) {
        // Another test may already have filled the process-wide registry, so this can be checked
        // only while it is empty.
        qui_text_emoji_safe(text.c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out), text);
    }
    qui_emoji_glyphs_build(nullptr, nullptr, 18.0f);
    qui_text_emoji_safe(text.c_str(), out, sizeof out);
    std::string shown = out;
    EXPECT_NE(shown, text);
    EXPECT_EQ(shown.find("\xF0\x9F"), std::string::npos);  // no 4-byte emoji left
    uint32_t cp = 0;
    // "hi " takes three bytes, so the converted emoji starts at offset 3. It is a single code
    // point of three bytes, whatever the length of the original sequence.
    EXPECT_EQ(qui_utf8_decode(shown.data() + 3, 3, &cp), 3);
    EXPECT_GE(cp, QUI_EMOJI_BASE);
    // A newly registered sequence has to be built into the font before it can be drawn, so the
    // conversion leaves a rebuild request behind.
    EXPECT_TRUE(qui_emoji_rebuild_requested());
    char back[256];
    qui_text_restore_emoji(shown.c_str(), back, sizeof back);
    EXPECT_EQ(std::string(back), text);
    // Every output size stays within size - 1 and is a prefix-wise conversion.
    for (size_t size = 1; size <= 40; size++) {
        // The buffer is 8 bytes longer than the size passed and filled with X, so a write just
        // past the limit shows up at index size. The original is 24 bytes and the converted text
        // 15, so sizes up to 40 cover both cut and complete output.
        std::vector<char> small(size + 8, 'X');
        qui_text_emoji_safe(text.c_str(), small.data(), size);
        EXPECT_LE(strlen(small.data()), size - 1) << size;
        EXPECT_EQ(small[size], 'X') << size;
        EXPECT_EQ(shown.compare(0, strlen(small.data()), small.data()), 0) << size;
        qui_text_restore_emoji(shown.c_str(), small.data(), size);
        EXPECT_LE(strlen(small.data()), size - 1) << size;
        EXPECT_EQ(text.compare(0, strlen(small.data()), small.data()), 0) << size;
    }
    qui_text_emoji_safe(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
    // The override outlives the test, so later tests would get blank bitmaps if it stayed set.
    qui_emoji_render_override(nullptr);
}

TEST(LauncherEmojiFresh, DISABLED_FullRegistry) {
    qui_emoji_render_override(fake_render);
    // Bitmaps of 4 bytes keep the memory budget out of play, so the entry limit is what stops the
    // registry.
    g_fake_side = 1;
    qui_emoji_glyphs_build(nullptr, nullptr, 18.0f);
    int made = 0;
    // Every base is combined with no modifier and with five skin tones, giving six distinct
    // sequences. Glyphs must be numbered without gaps from QUI_EMOJI_BASE, and requests past the
    // maximum get 0. The limit is tested between bases, so the last base may run slightly beyond
    // it.
    for (uint32_t base = 0x1F300; base <= 0x1F64F && made < QUI_EMOJI_MAX + 5; base++)
        for (uint32_t mod : {0u, 0x1F3FBu, 0x1F3FCu, 0x1F3FDu, 0x1F3FEu, 0x1F3FFu}) {
            std::string s = mod ? utf8({base, mod}) : utf8({base});
            uint32_t cp = qui_emoji_glyph_for(s.data(), s.size());
            ASSERT_EQ(cp, made < QUI_EMOJI_MAX ? QUI_EMOJI_BASE + (uint32_t)made : 0u) << made;
            made++;
        }
    // This code point lies outside the loop's range, so it is a new sequence that finds the
    // registry full and must keep its own bytes.
    std::string late = utf8({0x1F9C0});
    char out[64];
    qui_text_emoji_safe(late.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), late);
}

TEST(LauncherEmojiFresh, DISABLED_SpentBudget) {
    qui_emoji_render_override(fake_render);
    g_fake_side = 1024;  // 4 MiB each
    qui_emoji_glyphs_build(nullptr, nullptr, 18.0f);
    std::string a = utf8({0x1F600}), b = utf8({0x1F601}), c = utf8({0x1F602});
    ASSERT_NE(qui_emoji_glyph_for(a.data(), a.size()), 0u);
    ASSERT_NE(qui_emoji_glyph_for(b.data(), b.size()), 0u);
    char out[64];
    // Two bitmaps of 1024 * 1024 * 4 bytes are accepted, 8 MiB together. The third is refused
    // although entries are left, so the text stays unconverted and the count stays at 2.
    qui_text_emoji_safe(c.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), c);
    EXPECT_EQ(qui_emoji_registry_count(), 2);
}

TEST(LauncherEmojiFresh, DISABLED_LayerOff) {
    // No override is set here. The caller's font configuration leaves the real backend without a
    // font, and the build must then carry on with glyph 0 for every request.
    qui_emoji_glyphs_build(nullptr, nullptr, 18.0f);
    EXPECT_STREQ(qui_emoji_backend_name(), "none");
    std::string grin = utf8({0x1F600});
    EXPECT_EQ(qui_emoji_glyph_for(grin.data(), grin.size()), 0u);
    std::string text = "x" + grin;
    char out[32];
    qui_text_emoji_safe(text.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), text);
}

TEST(LauncherEmojiText, FullRegistryAndSpentBudgetLeaveTextUnconverted) {
    EXPECT_TRUE(run_fresh("FullRegistry"));
    EXPECT_TRUE(run_fresh("SpentBudget"));
}

TEST(LauncherEmojiText, EditCallbackKeepsCursorAfterConvertedRun) {
    qui_emoji_render_override(fake_render);
    g_fake_side = 2;
    qui_emoji_glyphs_build(nullptr, nullptr, 18.0f);
    ImGuiContext* ctx = ImGui::CreateContext();
    char buf[64];
    std::string typed = "ab" + utf8({0x1F680}) + "cd";
    snprintf(buf, sizeof buf, "%s", typed.c_str());
    ImGuiInputTextCallbackData data;
    data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    data.Buf = buf;
    data.BufSize = (int)sizeof buf;
    data.BufTextLen = (int)strlen(buf);
    // The rocket occupies bytes 2 to 5. Converting it shrinks 4 bytes to 3, so the text goes from
    // 8 bytes to 7 and the cursor must move from 6 to 5, or it would end up behind the "c".
    data.CursorPos = 6;  // after the rocket
    EXPECT_EQ(qui_chat_edit_callback(&data), 0);
    EXPECT_TRUE(data.BufDirty);
    EXPECT_EQ(data.BufTextLen, 2 + 3 + 2);
    EXPECT_EQ(data.CursorPos, 5);
    EXPECT_EQ(data.SelectionStart, 5);
    char back[64];
    qui_text_restore_emoji(buf, back, sizeof back);
    EXPECT_EQ(std::string(back), typed);
    // A second edit event on converted text changes nothing.
    data.BufDirty = false;
    qui_chat_edit_callback(&data);
    EXPECT_FALSE(data.BufDirty);
    ImGui::DestroyContext(ctx);
    qui_emoji_render_override(nullptr);
}

TEST(LauncherFlags, SheetRulesScalingAndTextFallback) {
    std::string dir = fresh_temp_dir("flags");
    // 52 x 52: 2 x 2 cells; "AB" (row 0, column 1) holds four known pixels.
    std::vector<uint8_t> px(52 * 52 * 4, 0);
    auto set = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        uint8_t* p = &px[((size_t)y * 52 + x) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    };
    set(2, 0, 255, 0, 0, 255);
    set(3, 0, 0, 0, 255, 100);
    set(2, 1, 0, 255, 0, 255);
    set(3, 1, 10, 20, 30, 255);
    std::string good = write_png(dir, "flags.png", 52, 52, px);
    // The sheet is a grid of 26 by 26 letters, so both sides must divide by 26. 260 does, 250 does
    // not, and the file is refused.
    std::string bad = write_png(dir, "bad.png", 260, 250, std::vector<uint8_t>(260 * 250 * 4, 255));

    ASSERT_TRUE(qui_flag_atlas_load(good.c_str()));
    // Letters match in either case. "AA" is refused because its cell is fully transparent, and
    // "1B" because a digit names no row.
    EXPECT_TRUE(qui_flag_atlas_has('a', 'b'));
    EXPECT_FALSE(qui_flag_atlas_has('A', 'A'));
    EXPECT_FALSE(qui_flag_atlas_has('1', 'B'));
    EXPECT_FALSE(qui_flag_atlas_load(bad.c_str()));
    EXPECT_TRUE(qui_flag_atlas_has('A', 'B'));  // previous sheet kept

    QuiEmojiBitmap bm{};
    ASSERT_TRUE(qui_flag_render('A', 'B', 2, &bm));
    ASSERT_EQ(bm.width, 2);
    // Pixels are 4 bytes each, so 4 + 2 is the blue of the second one. It stays 255 next to alpha
    // 100, which shows that colours are not multiplied by alpha.
    EXPECT_EQ(bm.pixels[4 + 2], 255);  // the half-transparent pixel keeps its colour
    EXPECT_EQ(bm.pixels[4 + 3], 100);
    qui_emoji_bitmap_free(&bm);
    ASSERT_TRUE(qui_flag_render('a', 'b', 1, &bm));
    ASSERT_EQ(bm.width, 1);
    // Alpha: mean of 255,100,255,255; colours weighted by alpha.
    EXPECT_EQ(bm.pixels[3], 216);
    // The divisor is the sum of the weights, 1 + 100/255 + 1 + 1 = 3.392. Weighting keeps faint
    // pixels from tinting the result: a plain mean would give blue (255 + 30) / 4 = 71 instead of
    // 38.
    EXPECT_EQ(bm.pixels[0], 78);   // (255 + 10) / 3.392
    EXPECT_EQ(bm.pixels[1], 81);   // (255 + 20) / 3.392
    EXPECT_EQ(bm.pixels[2], 38);   // (255 * 100/255 + 30) / 3.392
    qui_emoji_bitmap_free(&bm);
    EXPECT_FALSE(qui_flag_render('A', 'A', 8, &bm));
    EXPECT_FALSE(qui_flag_render('A', 'B', 0, &bm));

    char a = 0, b = 0;
    // The regional indicators run in letter order, A at 1F1E6 and B right after it. Each takes 4
    // bytes, so a pair is 8 bytes, the same length as the plain text refused below.
    std::string pair = utf8({0x1F1E6, 0x1F1E7});
    ASSERT_TRUE(qui_flag_pair_parse(pair.data(), &a, &b));
    EXPECT_EQ(a, 'A');
    EXPECT_EQ(b, 'B');
    EXPECT_FALSE(qui_flag_pair_parse("abcdefgh", &a, &b));

    // In text: an empty cell draws "[XY]", a present one the converted pair.
    ImGuiContext* ctx = ImGui::CreateContext();
    QuiTheme theme;
    qui_theme_default(&theme);
    qui_fonts_build(&theme, 1.0f, "", "", "", "");
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from writing its settings file. The display size and frame time have to be set
    // by hand because no window or platform layer supplies them.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(400, 200);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::Begin("t");
    qui_flag_text(&theme, "xy");
    // Must be read straight after the flag, since it describes the last item submitted. The
    // expected width is measured inside the same window so that the same font applies.
    ImVec2 fallback = ImGui::GetItemRectSize();
    float expect = ImGui::CalcTextSize("[XY]").x;
    qui_flag_text(&theme, "1x");  // not letters: nothing
    ImGui::End();
    ImGui::EndFrame();
    EXPECT_FLOAT_EQ(fallback.x, expect);
    ImGui::DestroyContext(ctx);
}

TEST(LauncherEmojiLayer, RasterisesColourGlyphsAndShapesSequences) {
    if (!qui_emoji_available()) GTEST_SKIP() << "colour emoji font (fonts-noto-color-emoji) or its libraries missing";
    EXPECT_STREQ(qui_emoji_backend_name(), "freetype");
    std::string grin = utf8({0x1F600});
    QuiEmojiBitmap bm{};
    ASSERT_TRUE(qui_emoji_rasterize(grin.data(), grin.size(), 18, &bm));
    EXPECT_EQ(bm.height, 18);
    int saturated = 0;
    for (int i = 0; i < bm.width * bm.height; i++) {
        const uint8_t* p = bm.pixels + i * 4;
        // The gap between the highest and lowest channel is 0 for any grey, so more than 20 opaque
        // pixels with a gap above 120 can only come from a colour glyph.
        int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
        if (p[3] == 255 && hi - lo > 120) saturated++;
    }
    EXPECT_GT(saturated, 20);
    qui_emoji_bitmap_free(&bm);

    std::string family = utf8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
    ASSERT_TRUE(qui_emoji_rasterize(family.data(), family.size(), 32, &bm));
    EXPECT_EQ(bm.height, 32);
    EXPECT_LT(bm.width, 48);  // one shaped glyph, not three side by side
    EXPECT_GT(bm.width, 20);
    qui_emoji_bitmap_free(&bm);
}

TEST(LauncherEmojiLayer, LayerOffKeepsBytes) {
    std::string dir = fresh_temp_dir("nofonts");
    std::string conf = dir + "/fonts.conf";
    FILE* f = fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The font directory holds nothing but this configuration file, so the child process finds no
    // emoji font whatever the machine has installed. The cache is kept in the same temporary
    // directory.
    fprintf(f, "<?xml version=\"1.0\"?>\n<fontconfig><dir>%s</dir><cachedir>%s</cachedir></fontconfig>\n",
            dir.c_str(), dir.c_str());
    fclose(f);
    EXPECT_TRUE(run_fresh("LayerOff", ("FONTCONFIG_FILE='" + conf + "'").c_str()));
}
