// Save-state extension registry and the background layer's section.
#include <gtest/gtest.h>
#include "engine/present.h"
#include "engine/state.h"
#include "machine/ppu.h"
#include <cstring>
#include <string>
#include <vector>

namespace {

int save_a(uint8_t*, int) { return 0; }
int save_b(uint8_t*, int) { return 1; }
bool load_a(const uint8_t*, int) { return true; }
bool load_b(const uint8_t*, int) { return false; }
bool check_a(const uint8_t*, int) { return true; }

}  // namespace

TEST(StateRegistry, RegistrationRules) {
    // The background layer registers on first use; do it before filling up.
    cyc_present_background_enable(true);
    cyc_present_background_enable(false);
    int base = cyc_state_section_count();
    EXPECT_EQ(cyc_state_register_section(nullptr, save_a, load_a), 0);
    EXPECT_EQ(cyc_state_register_section("", save_a, load_a), 0);
    EXPECT_EQ(cyc_state_register_section("x", nullptr, load_a), 0);
    EXPECT_EQ(cyc_state_register_section("x", save_a, nullptr), 0);
    EXPECT_EQ(cyc_state_register_section(std::string(64, 'n').c_str(), save_a, load_a), 0);
    std::string longest(63, 'n');
    EXPECT_EQ(cyc_state_register_section(longest.c_str(), save_a, load_a), 1);
    EXPECT_EQ(cyc_state_section_count(), base + 1);
    EXPECT_EQ(std::string(cyc_state_section_name(base)), longest);

    EXPECT_EQ(cyc_state_section_set_check("reg.test", check_a), 0);  // unknown name
    ASSERT_EQ(cyc_state_register_section("reg.test", save_a, load_a), 1);
    EXPECT_EQ(cyc_state_section_set_check("reg.test", nullptr), 0);
    EXPECT_EQ(cyc_state_section_set_check(nullptr, check_a), 0);
    ASSERT_EQ(cyc_state_section_set_check("reg.test", check_a), 1);
    // Registering again re-points save and load in place; the check stays.
    ASSERT_EQ(cyc_state_register_section("reg.test", save_b, load_b), 1);
    EXPECT_EQ(cyc_state_section_count(), base + 2);
    EXPECT_EQ(cyc_state_section_save_fn(base + 1), save_b);
    EXPECT_EQ(cyc_state_section_check_fn(base + 1), check_a);
    EXPECT_EQ(cyc_state_section_load_fn("reg.test"), load_b);
    EXPECT_EQ(cyc_state_section_load_fn("reg.tes"), nullptr);
    EXPECT_EQ(cyc_state_section_name(-1), nullptr);
    EXPECT_EQ(cyc_state_section_save_fn(cyc_state_section_count()), nullptr);
    EXPECT_EQ(cyc_state_section_check_fn(99), nullptr);

    while (cyc_state_section_count() < CYC_STATE_MAX_EXTENSIONS)
        ASSERT_EQ(cyc_state_register_section(("fill" + std::to_string(cyc_state_section_count())).c_str(),
                                             save_a, load_a),
                  1);
    EXPECT_EQ(cyc_state_register_section("one.too.many", save_a, load_a), 0);
    EXPECT_EQ(cyc_state_register_section("reg.test", save_a, load_a), 1);  // replacing still works
}

namespace {

std::vector<uint8_t> saved_background() {
    int i = 0;
    while (cyc_state_section_name(i) && std::string(cyc_state_section_name(i)) != "cyc.background") i++;
    EXPECT_TRUE(cyc_state_section_name(i));
    std::vector<uint8_t> buf(CYC_BACKGROUND_RECORD_SIZE + 16);
    int n = cyc_state_section_save_fn(i)(buf.data(), (int)buf.size());
    buf.resize(n < 0 ? 0 : (size_t)n);
    return buf;
}

int background_index() {
    for (int i = 0; cyc_state_section_name(i); i++)
        if (std::string(cyc_state_section_name(i)) == "cyc.background") return i;
    return -1;
}

}  // namespace

TEST(BackgroundLayer, FeedAndConvert) {
    cyc_present_background_enable(true);
    ASSERT_GE(background_index(), 0);
    uint32_t out[256 * 240];
    EXPECT_FALSE(cyc_present_background_rgba(out));
    ppu_bg_layer.pipeline[3] = 0x2A;
    ppu_bg_layer.pipeline[0] = 0x11;
    EXPECT_FALSE(cyc_present_background_pixel(0, 5, false));
    EXPECT_EQ(cyc_background.layer[0], 5 * 64 + 0x2A);
    EXPECT_FALSE(cyc_present_background_pixel(1, 0, true));
    EXPECT_EQ(cyc_background.layer[1], 0x20);
    EXPECT_TRUE(cyc_present_background_pixel(256 * 240 - 1, 7, false));
    EXPECT_EQ(cyc_background.layer[256 * 240 - 1], 7 * 64 + 0x2A);
    for (int i = 0; i < 512; i++) ppu_palette_rgb[i] = 0xFF000000u | (uint32_t)i * 3;
    ASSERT_TRUE(cyc_present_background_rgba(out));
    EXPECT_EQ(out[0], 0xFF000000u | (5 * 64 + 0x2A) * 3);
    EXPECT_EQ(out[1], 0xFF000000u | 0x20 * 3);
    EXPECT_EQ(out[2], 0xFF000000u);
    EXPECT_FALSE(cyc_present_background_rgba(nullptr));

    cyc_present_background_enable(false);  // switching discards the content
    EXPECT_FALSE(cyc_present_background_rgba(out));
    EXPECT_EQ(cyc_background.layer[0], 0);
    EXPECT_GE(background_index(), 0);  // the section stays registered
}

TEST(BackgroundLayer, StateSection) {
    cyc_present_background_enable(false);
    int idx = background_index();
    if (idx < 0) {
        cyc_present_background_enable(true);
        cyc_present_background_enable(false);
        idx = background_index();
    }
    ASSERT_GE(idx, 0);
    StateSaveFn save = cyc_state_section_save_fn(idx);
    StateCheckFn check = cyc_state_section_check_fn(idx);
    StateLoadFn load = cyc_state_section_load_fn("cyc.background");
    ASSERT_TRUE(save && check && load);

    EXPECT_TRUE(saved_background().empty());  // off: no data
    uint8_t junk[4] = {1, 2, 3, 4};
    EXPECT_TRUE(check(junk, 4));  // off: anything is accepted and ignored
    EXPECT_TRUE(load(junk, 4));

    cyc_present_background_enable(true);
    for (int i = 0; i < 256 * 240; i++) cyc_background.layer[i] = (uint16_t)(i % 512);
    const uint8_t pipe[4] = {1, 2, 3, 63};
    memcpy(ppu_bg_layer.pipeline, pipe, 4);
    uint8_t small[16];
    EXPECT_EQ(save(small, sizeof small), -1);
    std::vector<uint8_t> rec = saved_background();
    ASSERT_EQ(rec.size(), (size_t)CYC_BACKGROUND_RECORD_SIZE);
    EXPECT_EQ(std::string(rec.begin(), rec.begin() + 4), "BG01");
    for (int i = 0; i < 256 * 240; i++)
        ASSERT_EQ(rec[8 + 2 * i] | rec[9 + 2 * i] << 8, i % 512) << "entry " << i << " is stored low byte first";
    EXPECT_TRUE(check(rec.data(), (int)rec.size()));
    EXPECT_TRUE(check(nullptr, 0));

    struct Damage {
        size_t offset;
        uint8_t value;
    } damages[] = {{0, 'X'}, {7, 64}, {8 + 2 * 1000 + 1, 2}, {8 + 2 * 61439 + 1, 0x80}};
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = rec;
        bad[d.offset] = d.value;
        EXPECT_FALSE(check(bad.data(), (int)bad.size())) << d.offset;
        EXPECT_FALSE(load(bad.data(), (int)bad.size())) << d.offset;
    }
    EXPECT_FALSE(check(rec.data(), (int)rec.size() - 1));

    cyc_present_background_enable(true);  // clears
    EXPECT_FALSE(cyc_background.complete);
    ASSERT_TRUE(load(rec.data(), (int)rec.size()));
    EXPECT_TRUE(cyc_background.complete);
    for (int i = 0; i < 256 * 240; i++) ASSERT_EQ(cyc_background.layer[i], i % 512) << "entry " << i;
    EXPECT_EQ(memcmp(ppu_bg_layer.pipeline, pipe, 4), 0);
    EXPECT_TRUE(load(nullptr, 0));
    EXPECT_FALSE(cyc_background.complete);
    cyc_present_background_enable(false);
}
