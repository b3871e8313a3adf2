// Console profiles: lookup by display name and the NES row.
#include "launcher/model.h"
#include "launcher/profiles.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// Checks which console profile a host descriptor selects and what the profile rows contain. A
// FindCase row fills three fields of a zeroed QuiHostDesc, qui_console_profile_find picks a
// profile from it, and the id of the result is compared. The remaining tests fetch rows with
// qui_console_profile_by_id or walk qui_profiles directly, so they do not depend on the name
// lookup. The tests keep no state between them.
struct FindCase {
    const char* name;  // null: descriptor without a name
    int pad_kind_choice;
    int renderer_choice;
    const char* id;
};

TEST(LauncherProfiles, LookupTable) {
    // Names match in any letter case, and a known name wins over the choice fields: the NES row
    // with both set to 1 is still "nes". An unknown name falls back to "snes", or to "psx" if
    // either choice is 1. "Nintendo" must not swallow "Nintendo 64", nor "GAME BOY" the longer
    // "game boy color".
    const FindCase cases[] = {
        {"famicom", 0, 0, "nes"},
        {"Nintendo", 0, 0, "nes"},
        {"FAMICOM DISK SYSTEM", 0, 0, "nes"},
        {"famicom disk system", 0, 0, "nes"},
        {"NINTENDO ENTERTAINMENT SYSTEM", 1, 1, "nes"},
        {"Genesis", 0, 0, "genesis"},
        {"game boy color", 0, 0, "gbc"},
        {"GAME BOY", 0, 0, "gb"},
        {"Nintendo 64", 0, 0, "n64"},
        {"virtual boy", 0, 0, "vb"},
        {"GAMECUBE", 0, 0, "snes"},
        {"GAMECUBE", 1, 0, "psx"},
        {"GAMECUBE", 0, 1, "psx"},
        {nullptr, 0, 0, "snes"},
    };
    for (const FindCase& c : cases) {
        QuiHostDesc d{};
        d.console_name = c.name;
        d.pad_kind_choice = c.pad_kind_choice;
        d.renderer_choice = c.renderer_choice;
        const QuiConsoleProfile* p = qui_console_profile_find(&d);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->id, c.id) << (c.name ? c.name : "(null)");
    }
    // A null descriptor gives the same fallback as one without a name, not a null result.
    EXPECT_STREQ(qui_console_profile_find(nullptr)->id, "snes");
}

TEST(LauncherProfiles, NesRow) {
    const QuiConsoleProfile* p = qui_console_profile_by_id("nes");
    ASSERT_NE(p, nullptr);
    const char* names[] = {"Up", "Down", "Left", "Right", "A", "B", "Start", "Select"};
    // Stops the test here on a wrong count, because the loop below reads exactly eight entries.
    ASSERT_EQ(p->button_count, 8);
    for (int i = 0; i < 8; i++) {
        EXPECT_STREQ(p->buttons[i].name, names[i]);
        EXPECT_EQ(p->buttons[i].code, i);
    }
    EXPECT_STREQ(p->pad_picture, "pad_nes.tga");
    EXPECT_STREQ(p->brand_picture, "") << "no picture: the title in the theme's type is the brand";
    EXPECT_STREQ(p->renderer_labels[0], "Accelerated");
    EXPECT_STREQ(p->renderer_labels[1], "Software");
    EXPECT_TRUE(p->fixed_sample_rate);
    EXPECT_EQ(p->hotkey_mask, 0);
    EXPECT_EQ(p->max_players, 4);
    // Walks a null-terminated list and puts a comma before every entry but the first, so "game"
    // and "controller" become "game,controller". One comparison then covers content, order and
    // length.
    auto joined = [](const char* const* list) {
        std::string s;
        for (; *list; list++) s += std::string(s.empty() ? "" : ",") + *list;
        return s;
    };
    EXPECT_EQ(joined(p->home_sections), "game,controller");
    EXPECT_EQ(joined(p->settings_sections), "video,audio,system");
    EXPECT_EQ(joined(p->config_sections), "controller_config");
    ASSERT_EQ(p->image_pattern_count, 1);
    EXPECT_STREQ(p->image_patterns[0], "*.nes");
}

// Every profile's buttons are numbered by position, and the hotkey masks
// are the ones the hotkey page offers.
TEST(LauncherProfiles, AllRows) {
    for (const QuiConsoleProfile& p : qui_profiles) {
        for (int i = 0; i < p.button_count; i++) EXPECT_EQ(p.buttons[i].code, i) << p.id;
        // Compares addresses: the lookup must return the table's own row. Two rows sharing an id
        // would also fail here, since one id cannot give both addresses.
        EXPECT_EQ(qui_console_profile_by_id(p.id), &p);
    }
    EXPECT_EQ(qui_console_profile_by_id("snes")->hotkey_mask, 0xC7FF);
    EXPECT_EQ(qui_console_profile_by_id("psx")->hotkey_mask, 0x2C391);
    EXPECT_EQ(qui_console_profile_by_id("gba")->hotkey_mask, 0x3F5);
    EXPECT_EQ(qui_console_profile_by_id("smsgg")->hotkey_mask, 0x7FF);
    EXPECT_EQ(qui_console_profile_by_id("vb")->hotkey_mask, 0x7FF);
    EXPECT_EQ(qui_console_profile_by_id("psx")->button_count, 24);
    EXPECT_EQ(qui_console_profile_by_id("psx")->save_kind, 2);
    EXPECT_EQ(qui_console_profile_by_id("psx")->media_kind, 1);
    EXPECT_EQ(qui_console_profile_by_id("n64")->button_count, 18);
    EXPECT_EQ(qui_console_profile_by_id("genesis")->pad_kind_count, 2);
    EXPECT_EQ(qui_console_profile_by_id("gb")->screen_model_count, 7);
    EXPECT_EQ(qui_console_profile_by_id("nds")->save_kind, 0);
}

}  // namespace
