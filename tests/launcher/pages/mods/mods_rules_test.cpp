// The Mods page's rules without drawing: integer option values, searches,
// the feature order, row labels, resource patterns and the author line.
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>
#include "launcher/pages/mods/mods_rules.h"
#include "launcher/pages/pages.h"
#include "mods/page.h"

namespace {

// Takes the array by reference, so N is the field's real size and a plain pointer does not
// compile. Text that is too long is cut to N - 1 characters and still ends in a zero.
template <size_t N> void put(char (&field)[N], const char* text) { snprintf(field, N, "%s", text); }

// The row starts zeroed, so status, version, package_name and maturity stay empty unless a test
// fills them. The label and search tests below rely on that.
ModFeatureRow feature(const char* group, const char* name, const char* package, const char* id) {
    ModFeatureRow r{};
    put(r.group, group);
    put(r.feature_name, name);
    put(r.package_id, package);
    put(r.feature_id, id);
    return r;
}

}  // namespace

TEST(ModsRules, IntegerTextReadsClampedAndCommitsOnTheGrid) {
    struct Case {
        const char* text;
        int64_t shown, committed;
    } cases[] = {
        {"11", 10, 8},   // above the maximum: clamped, then down onto 2, 5, 8
        {"7", 7, 5},
        {"8", 8, 8},
        {"abc", 2, 2},   // junk reads as the minimum
        {"5x", 2, 2},    // trailing characters too
        {"", 2, 2},      // empty reads as 0, clamped up
        {"-40", 2, 2},
        {"99999999999999999999", 2, 2},  // out of range
    };
    for (const Case& c : cases) {
        // Reading only clamps; snapping then moves down to minimum + k * step. For "11" the value
        // shown is 10, its offset from 2 is 8, 8 % 3 leaves 2, and 8 is committed. A number too
        // big for int64_t does not clamp to the maximum as 11 does: it reads as the minimum, like
        // junk.
        const int64_t shown = qui_mod_int_value(c.text, 2, 10);
        EXPECT_EQ(shown, c.shown) << c.text;
        EXPECT_EQ(qui_mod_int_snap(shown, 2, 10, 3), c.committed) << c.text;
    }
    EXPECT_EQ(qui_mod_int_snap(7, 2, 10, 0), 7) << "step 0 acts as 1";
    EXPECT_EQ(qui_mod_int_snap(7, 2, 10, -5), 7) << "a negative step too";
    // Without the clamp the offset would be 11 - 2 = 9, a whole number of steps, and the result
    // would be 11, above the maximum.
    EXPECT_EQ(qui_mod_int_snap(11, 2, 10, 3), 8) << "the edit value is clamped before the snap";
}

TEST(ModsRules, IntegerSnapIsExactOverTheWholeRange) {
    struct Case {
        int64_t value, minimum, maximum, step;
    } cases[] = {
        {INT64_MAX, INT64_MIN, INT64_MAX, 7},
        {0, INT64_MIN, INT64_MAX, 7},
        {-1, INT64_MIN, INT64_MAX, 1000000007},
        {INT64_MIN, INT64_MIN, INT64_MAX, 7},
        {INT64_MAX, INT64_MIN + 1, INT64_MAX, INT64_MAX},
        {5, -3, 5, 4},
    };
    for (const Case& c : cases) {
        // The distance from minimum to value can reach 2^64 - 1, which overflows int64_t, so the
        // expected value is worked out in 128 bits. No row has a value below its minimum, so the
        // remainder is never negative and the result rounds down. In the first row 2^64 - 1 leaves
        // 1 after division by 7, giving INT64_MAX - 1; in the last, 5 - -3 = 8 is a multiple of 4
        // and 5 stays.
        const __int128 offset = (__int128)c.value - c.minimum;
        const int64_t expected = (int64_t)(c.value - offset % c.step);
        EXPECT_EQ(qui_mod_int_snap(c.value, c.minimum, c.maximum, c.step), expected)
            << c.value << " in [" << c.minimum << ", " << c.maximum << "] step " << c.step;
    }
    // Both ends of int64_t are valid numbers and must not be taken for out-of-range text.
    EXPECT_EQ(qui_mod_int_value("-9223372036854775808", INT64_MIN, INT64_MAX), INT64_MIN);
    EXPECT_EQ(qui_mod_int_value("9223372036854775807", INT64_MIN, INT64_MAX), INT64_MAX);
}

TEST(ModsRules, SearchesFoldCaseOverTheirFields) {
    ModPackageRow p{};
    put(p.name, "Speed Pack");
    put(p.id, "speedy");
    put(p.author, "Nia");
    put(p.description, "Faster runs");
    ModFeatureRow f = feature("Visuals", "HUD Clock", "speedy", "clock");
    put(f.status, "Needs attention");
    struct Case {
        const char* search;
        bool package, feature;
    } cases[] = {
        {"", true, true},
        {"SPEED pack", true, false},
        {"nia faster", true, false},  // fields are joined by one space
        {"clock VISUALS", false, true},  // feature id, then group
        {"visuals", false, true},
        {"needs ATTENTION", false, true},
        {"experimental", false, false},
        {"zzz", false, false},
    };
    // Each search runs against both rows, so a word from one kind must also miss the other. An
    // empty search matches everything.
    for (const Case& c : cases) {
        EXPECT_EQ(qui_mod_package_matches(c.search, &p), c.package) << c.search;
        EXPECT_EQ(qui_mod_feature_matches(c.search, &f), c.feature) << c.search;
    }
    // The maturity number is searched as a word: 1 adds "experimental", 2 replaces it with
    // "developer". At 0, as in the table above, "experimental" finds nothing.
    f.maturity = 1;
    EXPECT_TRUE(qui_mod_feature_matches("experimental", &f));
    f.maturity = 2;
    EXPECT_TRUE(qui_mod_feature_matches("Developer", &f));
    EXPECT_FALSE(qui_mod_feature_matches("experimental", &f));
}

TEST(ModsRules, FeatureOrderIsGroupNamePackageFeatureAndStable) {
    std::vector<ModFeatureRow> rows = {
        feature("Visuals", "Clock", "b", "x"),
        feature("", "Zoom", "z", "z"),
        feature("Visuals", "Clock", "a", "y"),
        feature("Visuals", "Clock", "a", "x"),
        feature("Audio", "Mute", "a", "m"),
        feature("visuals", "Alpha", "a", "a"),  // byte order: upper case first
    };
    // Indexes are sorted rather than rows, so the expected list names original positions. The
    // empty group comes first, then "Audio". The three "Visuals" clocks follow as 3, 2, 0: package
    // "a" goes before "b", and the feature id decides between x and y only within "a".
    std::vector<int> order = {0, 1, 2, 3, 4, 5};
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return qui_mod_feature_less(rows[a], rows[b]); });
    EXPECT_EQ(order, (std::vector<int>{1, 4, 3, 2, 0, 5}));
    // A row is not less than itself, which the standard sorts require of their comparison.
    EXPECT_FALSE(qui_mod_feature_less(rows[0], rows[0]));
}

TEST(ModsRules, RowLabelsAndBanner) {
    ModPackageRow p{};
    put(p.name, "x##y");
    put(p.version, "1.0");
    // ImGui hides what follows "##" in a widget label, but here the name must come back whole. The
    // second argument adds the state, which is "disabled" at first because the row is zeroed.
    EXPECT_EQ(qui_mod_package_label(p, false), "x##y\n1.0");
    EXPECT_EQ(qui_mod_package_label(p, true), "x##y\n1.0  [disabled]");
    p.enabled = 1;
    EXPECT_EQ(qui_mod_package_label(p, true), "x##y\n1.0  [enabled]");

    ModFeatureRow f = feature("", "a###b", "pkg", "f");
    // With no package name the second line falls back to the package id, and an empty version adds
    // no trailing spaces.
    EXPECT_EQ(qui_mod_feature_label(f), "a###b\npkg");
    put(f.package_name, "Package");
    put(f.version, "2.1");
    EXPECT_EQ(qui_mod_feature_label(f), "a###b\nPackage  2.1");

    EXPECT_EQ(qui_mods_banner_title(1), "1 mod package could not be loaded");
    EXPECT_EQ(qui_mods_banner_title(3), "3 mod packages could not be loaded");
}

TEST(ModsRules, ResourcePatternsAndKinds) {
    struct Case {
        const char* text;
        std::vector<std::string> patterns;
    } cases[] = {
        {",*.nes,,*.fds,", {"*.nes", "*.fds"}},
        {"*.z64,*.v64,*.n64", {"*.z64", "*.v64", "*.n64"}},
        {"*.*", {"*.*"}},
        {",,", {}},
        {"", {}},
    };
    // Empty pieces between, before and after commas are dropped, so ",," gives no patterns at all,
    // the same as empty text. The order of the rest is kept.
    for (const Case& c : cases) EXPECT_EQ(qui_mod_patterns_split(c.text), c.patterns) << c.text;
    EXPECT_TRUE(qui_mod_resource_folder("folder"));
    EXPECT_TRUE(qui_mod_resource_folder("directory"));
    EXPECT_FALSE(qui_mod_resource_folder("file"));
    // The kind is compared with exact case, and a null kind counts as not a folder.
    EXPECT_FALSE(qui_mod_resource_folder("Folder"));
    EXPECT_FALSE(qui_mod_resource_folder(nullptr));
}

TEST(ModsRules, AuthorLineLinksTheEarliestNames) {
    auto link = [](const char* label, const char* address) {
        ModAuthorLink l{};
        put(l.label, label);
        put(l.address, address);
        return l;
    };
    // Writes the pieces as one string: a linked piece becomes [index:text], plain text stays bare,
    // and "|" ends each piece so that the cuts show.
    auto pieces = [](const char* author, const std::vector<ModAuthorLink>& links) {
        std::string out;
        for (const QuiAuthorPiece& p : qui_mod_author_pieces(author, links.data(), (int)links.size()))
            out += (p.link >= 0 ? "[" + std::to_string(p.link) + ":" + p.text + "]" : p.text) + "|";
        return out;
    };
    const ModAuthorLink a = link("Team A", "https://a.example"), b = link("Team B", "https://b.example");
    // The number is the place in the links list, not in the text: Team A comes first in the line
    // but is links[1] here.
    EXPECT_EQ(pieces("Team A and Team B", {b, a}), "[1:Team A]| and |[0:Team B]|");
    EXPECT_EQ(pieces("Team A and Team B", {}), "Team A and Team B|");
    EXPECT_EQ(pieces("Team A and Team B", {link("Team A", ""), link("", "https://x")}), "Team A and Team B|")
        << "a link needs both a name and an address";
    // Both names start at 0, and list order wins over length, so the longer "Team A" is not linked
    // and " A" is left as plain text.
    EXPECT_EQ(pieces("Team A", {link("Team", "https://t"), a}), "[0:Team]| A|") << "equal places: the earlier link";
    // One link serves every place its name occurs.
    EXPECT_EQ(pieces("A, A", {link("A", "https://a")}), "[0:A]|, |[0:A]|");
    EXPECT_EQ(pieces("", {a}), "");
}
