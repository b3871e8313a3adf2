// The settings page layout: two columns from the width bound on, stacked
// below it; the fixed 240-px heights only for wide pages whose sections
// have no optional rows; the right column's smaller sections and the
// full-width hotkeys; the cursor left below the taller column.
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "launcher/shell/theme.h"
#include "settings_fixture.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

void settings(QuiModel* m, const QuiTheme* t) { qui_settings_draw(m, t); }

float height(const QuiProbeRect* r) { return r->y1 - r->y0; }
float width(const QuiProbeRect* r) { return r->x1 - r->x0; }

// The narrowest content width that still gives two columns, measured in
// the frames and theme the page draws with.
float two_column_bound(LauncherFrames& f) {
    const float gap = f.theme()->metrics[QUI_MET_GAP_X];
    float text = 0;
    f.frame([&] { text = ImGui::CalcTextSize("Affine background smoothing").x; });
    return 2 * (3 * gap + text + 150) + gap;
}

}  // namespace

TEST(SettingsLayout, TwoColumnsFromTheBoundStackedOnePixelBelow) {
    float bound = 0;
    for (int pass = 0; pass < 2; pass++) {
        SettingsBody b("nes", settings);
        if (pass == 0) bound = std::ceil(two_column_bound(b.f));
        const float content = pass == 0 ? bound : bound - 1;
        const bool wide = pass == 0;
        SCOPED_TRACE(wide ? "at the bound" : "one pixel below");
        b.window_width = content + 2 * ImGui::GetStyle().WindowPadding.x;
        b.settle();
        EXPECT_EQ(qui_settings_wide(), wide);
        const float gap = b.f.theme()->metrics[QUI_MET_GAP_X];
        const QuiProbeRect *l = b.probe("set_l"), *r = b.probe("set_r");
        ASSERT_TRUE(l && r);
        if (wide) {
            const float c = (content - gap) / 2;
            EXPECT_NEAR(width(l), c, 1);
            EXPECT_NEAR(width(r), c, 1);
            EXPECT_FLOAT_EQ(r->y0, l->y0);
            EXPECT_NEAR(r->x0, l->x1 + gap, 1);
        } else {
            EXPECT_FLOAT_EQ(width(l), content);
            EXPECT_FLOAT_EQ(width(r), content);
            EXPECT_FLOAT_EQ(r->x0, l->x0);
            EXPECT_FLOAT_EQ(r->y0, l->y1 + gap);
        }
        // Each column holds its bordered section, grown to the content here
        // (the NES display section has extended rows).
        const QuiProbeRect *disp = b.probe("disp"), *audio = b.probe("audio");
        ASSERT_TRUE(disp && audio);
        EXPECT_TRUE(disp->x0 >= l->x0 && disp->x1 <= l->x1 && disp->y0 >= l->y0 && disp->y1 <= l->y1);
        EXPECT_TRUE(audio->x0 >= r->x0 && audio->x1 <= r->x1 && audio->y0 >= r->y0 && audio->y1 <= r->y1);
        EXPECT_GT(height(disp), 200);
        // The cursor ends a gap below the taller column.
        EXPECT_FLOAT_EQ(b.end_cursor.y, std::max(l->y1, r->y1) + gap);
    }
}

// 240 px only on a wide page and only for a section without optional rows.
TEST(SettingsLayout, FixedHeightOnlyWideWithoutOptionalRows) {
    struct Case {
        const char* console;
        float width;
        bool left_fixed, right_fixed;
    } cases[] = {
        {"sms", 1100, true, true},     // no display or audio options at all
        {"sms", 700, false, false},    // the same host stacked
        {"nes", 1100, false, true},    // rewind and integer scaling; plain audio
        {"psx", 1100, false, false},   // extended display, audio extras
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.console) + " at " + std::to_string((int)c.width));
        SettingsBody b(c.console, settings, c.width);
        b.settle();
        const QuiProbeRect *l = b.probe("set_l"), *r = b.probe("set_r");
        const QuiProbeRect *disp = b.probe("disp"), *audio = b.probe("audio");
        ASSERT_TRUE(l && r && disp && audio);
        EXPECT_EQ(height(l) == 240, c.left_fixed) << height(l);
        EXPECT_EQ(height(disp) == 240, c.left_fixed) << height(disp);
        EXPECT_EQ(height(r) == 240, c.right_fixed) << height(r);
        EXPECT_EQ(height(audio) == 240, c.right_fixed) << height(audio);
    }
}

// psx: input, system and hotkeys stack under audio in the right column;
// gba: system and solar do, and hotkeys spans the page below both columns.
TEST(SettingsLayout, RightColumnSectionsAndFullWidthHotkeys) {
    struct Case {
        const char* console;
        std::vector<const char*> right;
        bool hotkeys_below;
    } cases[] = {
        {"psx", {"set_r", "set_r_input", "set_r_system", "set_r_hotkeys"}, false},
        {"gba", {"set_r", "set_r_system", "set_r_solar"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.console);
        SettingsBody b(c.console, settings, 1100, [](QuiHostDesc& d) {
            d.solar_sensor = 1;
            d.stylus = 1;  // shows the psx input section
        });
        b.settle();
        const float gap = b.f.theme()->metrics[QUI_MET_GAP_X];
        const QuiProbeRect* l = b.probe("set_l");
        ASSERT_TRUE(l);
        const QuiProbeRect* prev = nullptr;
        for (const char* id : c.right) {
            const QuiProbeRect* r = b.probe(id);
            ASSERT_TRUE(r) << id;
            EXPECT_NEAR(r->x0, l->x1 + gap, 1) << id;
            if (prev) {
                EXPECT_FLOAT_EQ(r->y0, prev->y1 + gap) << id;
            }
            prev = r;
        }
        EXPECT_EQ(b.probe("set_r_hotkeys") != nullptr, !c.hotkeys_below);
        const QuiProbeRect* hotkeys = b.probe("hotkeys");
        ASSERT_TRUE(hotkeys);
        if (c.hotkeys_below) {
            EXPECT_FLOAT_EQ(hotkeys->x0, l->x0);
            EXPECT_FLOAT_EQ(width(hotkeys), b.content_width());
            EXPECT_FLOAT_EQ(hotkeys->y0, std::max(l->y1, prev->y1) + gap);
        } else {
            EXPECT_GE(hotkeys->x0, l->x1);
        }
    }
}
