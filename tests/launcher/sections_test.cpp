// Section registry: lookups through the profile's lists, visibility and the
// card grid.
#include "launcher/model.h"
#include "launcher/profiles.h"
#include "launcher/sections.h"
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

// Checks the section registry and the card grid on models built in memory. A model gets a profile,
// then its flags are flipped one at a time, and qui_section_find must return a section only if the
// profile lists it for that page and it is visible. Later lookups rely on the flags set by earlier
// ones.
TEST(LauncherSections, RegistryRowsAndLookups) {
    ASSERT_STREQ(qui_sections[0].id, "game");
    ASSERT_STREQ(qui_sections[11].id, "controller_config");
    EXPECT_EQ(qui_sections[8].visible, qui_section_system_visible);

    auto m = std::make_unique<QuiModel>();
    m->profile = qui_console_profile_by_id("nes");
    // With needs_bios set, bios_optional decides whether the NES system section is found: true
    // hides it, false brings it back.
    m->desc.needs_bios = 1;
    m->bios_optional = true;  // a cartridge: the check marks the BIOS optional
    EXPECT_NE(qui_section_find(m.get(), 1, "video"), nullptr);
    EXPECT_EQ(qui_section_find(m.get(), 1, "system"), nullptr);
    m->bios_optional = false;  // a disk image needing a BIOS
    EXPECT_NE(qui_section_find(m.get(), 1, "system"), nullptr);
    // Not in the NES lists: never drawn, however visible.
    m->desc.solar_sensor = 1;
    EXPECT_TRUE(qui_section_solar_visible(m.get()));
    EXPECT_EQ(qui_section_find(m.get(), 1, "solar"), nullptr);
    EXPECT_EQ(qui_section_find(m.get(), 1, "hotkeys"), nullptr);
    EXPECT_EQ(qui_section_find(m.get(), 0, "video"), nullptr);  // wrong page
    EXPECT_EQ(qui_section_find(m.get(), 0, nullptr), nullptr);

    auto psx = std::make_unique<QuiModel>();
    psx->profile = qui_console_profile_by_id("psx");
    EXPECT_NE(qui_section_find(psx.get(), 0, "save"), nullptr);  // memory cards
    EXPECT_EQ(qui_section_find(psx.get(), 1, "input"), nullptr);
    psx->max_players = 4;
    EXPECT_NE(qui_section_find(psx.get(), 1, "input"), nullptr);
    EXPECT_STREQ(qui_pak_kinds[1].name, "Transfer Pak");
    EXPECT_EQ(qui_pak_kinds[0].name, nullptr);
}

// Cards share a row's width after the gaps: (700 - 16) / 2 = 342 and (2000 - 32) / 3 = 656. At 600
// two cards would get only 292 each, so one takes the full width.
TEST(LauncherSections, CardGrid) {
    struct Row {
        float width, gap;
        int cards, per_row;
        float card;
    } rows[] = {{700, 16, 2, 2, 342}, {600, 16, 2, 1, 600}, {2000, 16, 3, 3, 656}, {0.5f, 16, 1, 1, 0.5f}};
    for (const Row& r : rows) {
        int per_row = 0;
        float card = 0;
        qui_card_grid(r.width, r.gap, r.cards, &per_row, &card);
        EXPECT_EQ(per_row, r.per_row) << r.width;
        EXPECT_FLOAT_EQ(card, r.card) << r.width;
    }
}
