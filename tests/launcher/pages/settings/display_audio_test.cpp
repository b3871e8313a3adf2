// The DISPLAY and AUDIO sections: which rows each host gets, and the values
// the rows show and change (scale, FMV filtering under antialiasing, the
// rewind rows while rewind is off, output devices, volume).
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/settings/settings_rows.h"
#include "settings_fixture.h"
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Draws the settings page, or its display or audio section alone, for a chosen console and reads
// back which controls appeared, what text was shown and what a click changed in the model's block.
// The small wrappers give SettingsBody a common drawing function. A test may adjust the host
// description while the body is built, and writes block values afterwards. It then lets the page
// settle before it probes, because probes and text come from drawn frames and not from the model.
void settings(QuiModel* m, const QuiTheme* t) { qui_settings_draw(m, t); }
void display(QuiModel* m, const QuiTheme* t) { qui_display_page(m, t); }
void audio(QuiModel* m, const QuiTheme* t) { qui_audio_page(m, t); }

// A host with no extended display option and every basic one.
void basic_host(QuiHostDesc& d) {
    // With aspect_mask these are the nine flags that ExtendedLayoutFlags lists as basic, so
    // together they must still leave the host on the basic layout.
    d.run_ahead = d.vsync_choice = d.shader_choice = d.hd_textures_choice = 1;
    d.scaling_filter = d.frame_blend = d.affine_smoothing = d.integer_scale_choice = 1;
    d.aspect_mask = 2;
}

// psx with the three display rows no host of this program offers.
void psx_full(QuiHostDesc& d) { d.frame_interp_choice = d.skip_fmv_choice = d.perspective_choice = 1; }

}  // namespace

TEST(SettingsRows, RowSetsPerHost) {
    struct Case {
        const char* name;
        const char* console;
        // Edits the host description before the model is used; null keeps the console's
        // description as it comes.
        void (*adjust)(QuiHostDesc&);
        // Both lists matter, because the layouts offer similar options under different ids: the
        // basic one has ##vsync and the others ##vsync_mode. A row from the wrong layout shows up
        // only in the absent list.
        std::vector<const char*> present, absent;
    } cases[] = {
        {"NES cartridge", "nes", nullptr,
         {"##window_scale", "##intscale", "##fullscreen", "##filter", "##vsync_mode", "##rewind_enabled",
          "Rewind buffer", "Rewind interval", "vol/-", "vol/+"},
         {"##renderer", "##shader_preset", "##run_ahead", "HD textures", "HD texture pack", "##vsync", "Window size",
          "Sample rate", "aspect_ratio", "##audiodev", "##spuhq"}},
        {"basic layout", "sms", basic_host,
         {"##window_scale", "##fullscreen", "aspect_ratio", "##intscale", "Scaling filter", "##affine_filter",
          "##frame_blend", "##run_ahead", "##vsync", "##shader_preset", "HD texture pack", "Sample rate"},
         {"##vsync_mode", "##rewind_enabled", "##filter", "HD textures", "Window size", "Texture filtering"}},
        {"psx", "psx", psx_full,
         {"Window size", "##renderer", "supersampling", "##fullscreen", "Texture filtering", "antialiasing",
          "fmv_filter", "##persptex", "Screen model", "##scanlines", "##fi", "##vsync_mode", "##skipfmv",
          "##rewind_enabled", "Rewind buffer", "Sample rate", "##spuhq"},
         {"##window_scale", "##filter", "##vsync", "##run_ahead", "##intscale", "##scanline_strength"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsBody b(c.console, settings, 1100, c.adjust);
        b.m->block.renderer_index = 1;  // frame interpolation needs a renderer other than the first
        b.settle();
        // These checks do not stop at the first failure, so one run names each missing or
        // unexpected row.
        for (const char* id : c.present) EXPECT_TRUE(b.probe(id)) << "missing " << id;
        for (const char* id : c.absent) EXPECT_FALSE(b.probe(id)) << "unexpected " << id;
    }
}

// Each extended option alone selects the extended layout; the basic
// options alone do not, though they keep the section from a fixed height.
TEST(SettingsRows, ExtendedLayoutFlags) {
    TempFolder dir("pages_extras");
    auto d = platform_desc("sms", dir.path());
    // Pointers to members let one loop set a single flag at a time. A new host option belongs in
    // this list or in the one below, depending on which layout it should select.
    int32_t QuiHostDesc::*extended[] = {
        &QuiHostDesc::window_size_choice,  &QuiHostDesc::renderer_choice,     &QuiHostDesc::supersampling_choice,
        &QuiHostDesc::antialias_choice,    &QuiHostDesc::texture_filter_choice, &QuiHostDesc::fmv_filter_choice,
        &QuiHostDesc::screen_model_choice, &QuiHostDesc::scanline_strength,   &QuiHostDesc::frame_interp_choice,
        &QuiHostDesc::rewind_choices,      &QuiHostDesc::skip_fmv_choice,     &QuiHostDesc::perspective_choice};
    int32_t QuiHostDesc::*basic[] = {&QuiHostDesc::aspect_mask,    &QuiHostDesc::shader_choice,
                                      &QuiHostDesc::scaling_filter, &QuiHostDesc::affine_smoothing,
                                      &QuiHostDesc::frame_blend,    &QuiHostDesc::vsync_choice,
                                      &QuiHostDesc::run_ahead,      &QuiHostDesc::integer_scale_choice,
                                      &QuiHostDesc::hd_textures_choice};
    auto model_with = [&](int32_t QuiHostDesc::*flag) {
        // Starts from a fresh copy each time, so no flag carries over into the next model.
        QuiHostDesc desc = d->desc;
        // A null member pointer tests false, which is how the model without any flag is made.
        if (flag) desc.*flag = 1;
        return model_for(desc);
    };
    auto none = model_with(nullptr);
    EXPECT_FALSE(qui_display_has_extras(none.get()));
    EXPECT_FALSE(qui_display_has_optional_rows(none.get()));
    for (size_t i = 0; i < std::size(extended); i++) {
        auto m = model_with(extended[i]);
        // An extended flag has to satisfy both questions: it selects the layout and also counts as
        // an optional row.
        EXPECT_TRUE(qui_display_has_extras(m.get())) << "extended flag " << i;
        EXPECT_TRUE(qui_display_has_optional_rows(m.get())) << "extended flag " << i;
    }
    for (size_t i = 0; i < std::size(basic); i++) {
        auto m = model_with(basic[i]);
        // The two answers differ here, and that is the point of the basic list: optional rows
        // exist, but the layout stays basic.
        EXPECT_FALSE(qui_display_has_extras(m.get())) << "basic flag " << i;
        EXPECT_TRUE(qui_display_has_optional_rows(m.get())) << "basic flag " << i;
    }
    // A renderer choice with an empty name list offers no choice.
    QuiHostDesc empty_names = d->desc;
    static const char* const no_names[] = {nullptr};
    empty_names.renderer_choice = 1;
    empty_names.renderer_names = no_names;
    // The same flag counted as an extra in the loop above; a count of zero cancels it.
    empty_names.renderer_count = 0;
    // The temporary model lives until the end of the full expression, so the raw pointer is valid
    // during the call.
    EXPECT_FALSE(qui_display_has_extras(model_for(empty_names).get()));
}

TEST(SettingsRows, ExtendedRowsFollowTheirSettings) {
    SettingsBody b("psx", display, 700, psx_full);
    b.settle();
    // Frame interpolation is hidden on the first renderer; the presentation
    // target and the scanline strength show only while their switch is on.
    EXPECT_FALSE(b.probe("##fi"));
    // Any renderer but the first will do; the row appears once the page is drawn again.
    b.m->block.renderer_index = 1;
    b.settle();
    EXPECT_FALSE(b.probe("Presentation target"));
    // The click has to succeed before the checks that follow mean anything, so a missing switch
    // ends the test here.
    ASSERT_TRUE(b.click("##fi"));
    EXPECT_EQ(b.m->block.frame_interp, 1);
    b.settle();
    EXPECT_TRUE(b.probe("Presentation target"));
    ASSERT_TRUE(b.click("##scanlines"));
    b.settle();
    // The strength row was absent while scanlines were off; switching them on shows it with 50%
    // already set.
    ASSERT_TRUE(b.probe("##scanline_strength"));
    EXPECT_TRUE(b.shows("50%"));
}

TEST(SettingsRows, WindowScaleBelowOneShowsAndActsAsOne) {
    SettingsBody b("nes", display, 700);
    // A stored value below the range the list offers. The row must show it as 1x, and choosing
    // from the list must still work from that state.
    b.m->block.window_scale = 0;
    b.settle();
    EXPECT_TRUE(b.shows("1x"));
    EXPECT_FALSE(b.shows("0x"));
    ASSERT_TRUE(b.click("##window_scale"));
    // The list's rows exist only after frames have been drawn with it open, so 2x cannot be probed
    // before this.
    b.settle();
    ASSERT_TRUE(b.click("2x"));
    EXPECT_EQ(b.m->block.window_scale, 2);
}

TEST(SettingsRows, FmvFilteringUnderAntialiasing) {
    SettingsBody b("psx", display, 700);
    b.m->block.antialias = 0;
    // The stored choice stays at 2 while the row shows Nearest: the row displays what takes
    // effect, not what is saved.
    b.m->block.fmv_filter = 2;
    b.settle();
    EXPECT_TRUE(b.shows("Nearest"));
    EXPECT_FALSE(b.shows("Bilinear"));
    // A successful click means only that the row was found and clicked. That it is disabled shows
    // in the unchanged value on the next line.
    ASSERT_TRUE(b.click("fmv_filter"));
    EXPECT_EQ(b.m->block.fmv_filter, 2);  // disabled
    ASSERT_TRUE(b.hover("fmv_filter"));
    EXPECT_TRUE(b.shows("Antialiasing is off, so video is presented with hard pixels."));

    b.m->block.antialias = 2;
    b.settle();
    // Nothing wrote the filter in between, so the saved choice of 2 comes back as soon as
    // antialiasing is on.
    EXPECT_TRUE(b.shows("Bilinear"));
    ASSERT_TRUE(b.click("fmv_filter"));
    // The row steps to the next filter, from 2 to 3.
    EXPECT_EQ(b.m->block.fmv_filter, 3);
}

TEST(SettingsRows, RewindRowsStayButIgnoreClicksWhileOff) {
    SettingsBody b("nes", display, 700);
    b.m->block.rewind_enabled = 0;
    b.m->block.rewind_buffer = 100;
    b.m->block.rewind_interval = 4;
    b.settle();
    // The rows are still probed and clickable as targets while rewind is off, so these calls
    // succeed although the values must not move.
    ASSERT_TRUE(b.click("Rewind buffer"));
    ASSERT_TRUE(b.click("Rewind interval"));
    EXPECT_EQ(b.m->block.rewind_buffer, 100);
    EXPECT_EQ(b.m->block.rewind_interval, 4);
    ASSERT_TRUE(b.hover("Rewind buffer"));  // the hover shows while disabled
    EXPECT_TRUE(b.shows("How many local rewind snapshots to keep (50 / 100 / 150 / 200)."));

    ASSERT_TRUE(b.click("##rewind_enabled"));
    EXPECT_EQ(b.m->block.rewind_enabled, 1);
    ASSERT_TRUE(b.click("Rewind buffer"));
    ASSERT_TRUE(b.click("Rewind interval"));
    // One step along the buffer sizes 50, 100, 150 and 200. The value 100 leaves room to step
    // without wrapping round.
    EXPECT_EQ(b.m->block.rewind_buffer, 150);
    EXPECT_EQ(b.m->block.rewind_interval, 8);
}

TEST(SettingsRows, AspectRowBadgeAndHostTexts) {
    SettingsBody b("sms", display, 700, [](QuiHostDesc& d) {
        d.aspect_mask = 2;
        d.aspect_experimental = 1;
        d.aspect_label = "Widescreen";
        d.aspect_help = "Wider views may show seams.";
    });
    b.settle();
    const QuiProbeRect *button = b.probe("aspect_ratio"), *badge = b.probe("EXPERIMENTAL");
    ASSERT_TRUE(button && badge);
    EXPECT_FLOAT_EQ(button->x1 - button->x0, 180);
    // The badge follows the button with a gap of 8, so its place depends on the button's right
    // edge.
    EXPECT_FLOAT_EQ(badge->x0, button->x1 + 8);
    // The badge has to end inside the window's padding, with one pixel allowed for rounding. A row
    // that aligned only the button would push the badge past that edge.
    EXPECT_LE(badge->x1, b.window_width - ImGui::GetStyle().WindowPadding.x + 1);  // reserved in the alignment
    EXPECT_TRUE(b.shows("Widescreen"));
    EXPECT_TRUE(b.shows("4:3 (Native)"));
    ASSERT_TRUE(b.hover("aspect_ratio"));
    EXPECT_TRUE(b.shows("Wider views may show seams."));
    b.f.mouse_move(0, 0);
    ASSERT_TRUE(b.click("aspect_ratio"));
    // The click moves on from the native ratio at index 0 to the host's widescreen entry at 1.
    EXPECT_EQ(b.m->block.aspect_index, 1);
}

// Device names are outside text: a "##" in them is shown and chosen whole,
// and two names that differ after it are two rows.
TEST(SettingsRows, OutputDeviceNamesWithHashesAreTextNotIds) {
    // Dear ImGui hides label text from "##" on and takes the id from "###" on, so used as labels
    // the first two would both read USB. The array is static because the lambda below captures
    // nothing and can reach only static data.
    static const char* const devices[] = {"USB##1", "USB##2", "Desk###x"};
    SettingsBody b("psx", audio, 700, [](QuiHostDesc& d) {
        d.audio_devices = devices;
        d.audio_device_count = 3;
    });
    b.settle();
    // Each pass reopens the list with the previous choice in place, so every name is chosen once
    // and also has to replace another selection or the initial one.
    for (const char* name : devices) {
        ASSERT_TRUE(b.click("##audiodev")) << name;
        b.settle();
        EXPECT_TRUE(b.shows(name)) << name << " is shown whole: " << b.text;
        ASSERT_TRUE(b.click(name)) << name;
        b.settle();
        EXPECT_STREQ(b.m->block.audio_device, name);
        // The closed row draws the name by another path than the list does, so it is checked
        // separately after the list has shut.
        EXPECT_TRUE(b.shows(name)) << "the preview shows " << name << " whole: " << b.text;
    }
}

TEST(SettingsRows, OutputDevicesSkipEmptyNames) {
    static const char* const devices[] = {"Speakers", "", "Headphones"};
    SettingsBody b("psx", audio, 700, [](QuiHostDesc& d) {
        d.audio_devices = devices;
        d.audio_device_count = 3;
    });
    b.settle();
    EXPECT_TRUE(b.shows("(system default)"));
    ASSERT_TRUE(b.click("##audiodev"));
    b.settle();
    const QuiProbeRect *speakers = b.probe("Speakers"), *headphones = b.probe("Headphones");
    ASSERT_TRUE(speakers && headphones);
    // Next to each other: no row for the empty name between them.
    EXPECT_LT(headphones->y0 - speakers->y0, 1.5f * (speakers->y1 - speakers->y0) + 1);
    ASSERT_TRUE(b.click("Headphones"));
    EXPECT_STREQ(b.m->block.audio_device, "Headphones");
    b.settle();
    ASSERT_TRUE(b.click("##audiodev"));
    b.settle();
    ASSERT_TRUE(b.click("(system default)"));
    EXPECT_STREQ(b.m->block.audio_device, "");
}

TEST(SettingsRows, VolumeStepsByFiveAndStopsAtTheEnds) {
    SettingsBody b("nes", audio, 700);
    // The second click is what tests the ends: from 5 the first click reaches 0 and the next must
    // stay there, and from 95 the value holds at 100. The last case, 50 to 55 to 60, checks plain
    // steps.
    struct Case {
        int start;
        const char* button;
        int after_one, after_two;
    } cases[] = {{5, "vol/-", 0, 0}, {95, "vol/+", 100, 100}, {50, "vol/+", 55, 60}};
    for (const Case& c : cases) {
        b.m->block.volume = c.start;
        b.settle();
        ASSERT_TRUE(b.click(c.button));
        EXPECT_EQ(b.m->block.volume, c.after_one) << c.start << " " << c.button;
        ASSERT_TRUE(b.click(c.button));
        EXPECT_EQ(b.m->block.volume, c.after_two) << c.start << " " << c.button;
    }
    // Draws the value left by the last case, so the 60% below depends on that case staying last.
    b.frame();
    EXPECT_TRUE(b.shows("60%"));
    // The value sits centred between the buttons.
    const QuiProbeRect *minus = b.probe("vol/-"), *plus = b.probe("vol/+"), *value = b.probe("vol/value");
    ASSERT_TRUE(minus && plus && value);
    // A fixed space of 74 between the buttons; its middle lies 37 past the minus button, which the
    // next check uses.
    EXPECT_FLOAT_EQ(plus->x0 - minus->x1, 74);
    EXPECT_NEAR((value->x0 + value->x1) / 2, minus->x1 + 37, 1);
}

TEST(SettingsRows, AudioRowsOfAFullHost) {
    // Static for the same reason as the device lists: the lambda captures nothing, and the
    // description keeps the pointer after the lambda returns.
    static const char* const languages[] = {"English", "Deutsch"};
    SettingsBody b("psx", audio, 700, [](QuiHostDesc& d) {
        d.msu1_available = 1;
        d.msu1_note = "Place the .pcm tracks here.";
        d.languages = languages;
        d.language_count = 2;
    });
    b.m->block.sample_rate = 44100;
    b.settle();
    EXPECT_TRUE(b.shows("44100 Hz"));
    EXPECT_TRUE(b.shows("(not set)"));
    EXPECT_TRUE(b.shows("English"));
    ASSERT_TRUE(b.click("Language"));
    // With two languages one click steps from index 0, shown as English, to index 1.
    EXPECT_EQ(b.m->block.language_index, 1);
    ASSERT_TRUE(b.click("Enable MSU-1 music"));
    EXPECT_EQ(b.m->block.msu1_audio, 1);
    ASSERT_TRUE(b.click("##spuhq"));
    EXPECT_EQ(b.m->block.spu_hq, 1);
}

// An opened list starts and ends at its rows: the popup has the frame's
// padding above the first row and below the last, not the window's wide
// padding, which drew as an empty first row.
TEST(SettingsRows, WindowScaleListStartsAtItsFirstRow) {
    SettingsBody b("nes", display);
    b.settle();
    ASSERT_TRUE(b.click("##window_scale"));
    b.f.frames(2, b.draw);
    // 1x and 6x are the first and last rows of the list, so their edges give the space left at its
    // top and bottom.
    const QuiProbeRect* first = b.probe("1x");
    const QuiProbeRect* last = b.probe("6x");
    ASSERT_TRUE(first && last);
    // Dear ImGui names combo popups itself and keeps closed windows in its list, so the open one
    // is found by its active state, its popup flag and its name prefix.
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup) && strncmp(w->Name, "##Combo_", 8) == 0) list = w;
    ASSERT_NE(list, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Guards the test itself: if the window padding were no larger than the limits below, the list
    // would pass with either padding.
    ASSERT_GT(style.WindowPadding.y, style.FramePadding.y + style.ItemSpacing.y) << "the theme's window padding is wide";
    EXPECT_LE(first->y0 - list->Pos.y, style.FramePadding.y + 1);
    // The bottom limit also allows one item spacing, which the top limit does not, with one pixel
    // of tolerance at both ends.
    EXPECT_LE(list->Pos.y + list->Size.y - last->y1, style.FramePadding.y + style.ItemSpacing.y + 1);
}
