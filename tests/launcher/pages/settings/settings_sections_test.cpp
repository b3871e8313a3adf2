// The INPUT, HOTKEYS, SYSTEM and SOLAR SENSOR sections of the settings page,
// drawn alone over the bridge's console descriptors (and the NES disk-image
// descriptor of a real visit), with key captures completed by the core's
// capture filter.
#include "launcher/actions.h"
#include "launcher/binds/bind_model.h"
#include "launcher/capture.h"
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "launcher/setting_ops.h"
#include "launcher/settings_cycles.h"
#include "settings_fixture.h"
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

// Each test builds a SettingsBody from a console name and a draw function, draws frames, and reads
// the result back three ways: rectangles probed by id, the text log and the fields of the model.
// Clicks and hovers aim at probed ids, so a control has to be drawn before a test can use it, and
// a change to the model shows in the text only after another frame. The hotkey tests also look at
// vertex colours and hand SDL key events to the capture filter. The solar tests share a body that
// first closes edits left open by an earlier visit.
ImU32 packed(const float c[4]) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], c[3])); }

// Colours of the vertices inside the rectangle probed under id.
std::set<ImU32> colours(const SettingsBody& b, const char* id) {
    // Edges count as inside. With an id that was not drawn, or without draw data, the loop does
    // not run and the set is empty.
    std::set<ImU32> out;
    const QuiProbeRect* r = b.probe(id);
    // ImGui keeps the draw data only from the end of a frame to the start of the next, so this
    // describes the last finished frame.
    ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; r && data && l < data->CmdListsCount; l++)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.pos.x >= r->x0 && v.pos.x <= r->x1 && v.pos.y >= r->y0 && v.pos.y <= r->y1) out.insert(v.col);
    return out;
}

// The hotkeys the last frame drew a key button for, in drawing order.
std::vector<int> hotkeys_drawn() {
    std::vector<int> out;
    for (const QuiProbeRect& r : qui_probe_rects()) {
        int i = -1;
        // The conversion must succeed for the id to count: "hotkey 4" gives 4, while "hotkeys"
        // stops at the "s" and is skipped.
        if (sscanf(r.id.c_str(), "hotkey %d", &i) == 1) out.push_back(i);
    }
    return out;
}

// A key press as SDL delivers it, handed to the core's capture filter.
bool press(QuiModel* m, SDL_Keycode sym) {
    // Zeroing the event leaves modifiers and the repeat flag unset, so the filter sees a plain
    // first press.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    // The scancode is looked up from the key code so that both describe the same key, whichever of
    // them the filter reads.
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    return qui_capture_event(m, &e);
}

// Both ends are included: range(4, 9) gives the six values 4 to 9. A first value above the last
// gives an empty list.
std::vector<int> range(int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; i++) out.push_back(i);
    return out;
}
// The first list is taken by value, so the caller's list stays as it was and calls can be nested.
std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// The expected lists fix the order as well as the choice, because whole vectors are compared. The
// psx rows differ only in 16, which needs open_launcher_hotkey; the gba rows differ in 11 to 13,
// which need the solar sensor. Without a profile the list is simply 0 to 10, although the console
// is gba.
TEST(HotkeysSection, ShownHotkeysPerHost) {
    const struct {
        const char* name;
        const char* console;
        bool solar, reopen, no_profile;
        std::vector<int> shown;
    } cases[] = {
        {"psx", "psx", false, false, false, {0, 4, 7, 8, 9, 14, 15, 17}},
        {"psx reopening the launcher", "psx", false, true, false, {0, 4, 7, 8, 9, 14, 15, 16, 17}},
        {"gba", "gba", false, false, false, join({0, 2}, range(4, 9))},
        {"gba with the solar sensor", "gba", true, false, false, join(join({0, 2}, range(4, 9)), {11, 12, 13})},
        {"no profile", "gba", false, false, true, range(0, 10)},
        {"nds (no hotkeys)", "nds", false, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsBody b(c.console, qui_hotkeys_page, 1100, [&](QuiHostDesc& d) {
            d.solar_sensor = c.solar;
            d.open_launcher_hotkey = c.reopen;
        });
        // The profile is removed before the frame whose buttons are read, so that frame already
        // takes the path without one.
        if (c.no_profile) b.m->profile = nullptr;
        b.frame();
        EXPECT_EQ(hotkeys_drawn(), c.shown);
        for (int i : c.shown) EXPECT_TRUE(b.shows(qui_hotkey_label(i))) << qui_hotkey_label(i);
    }
}

TEST(HotkeysSection, ColumnsFollowTheWidthAndButtonsLineUp) {
    // Available width -> columns: one per 280 px, one at least, three at most.
    const struct {
        float available;
        size_t columns;
    } cases[] = {{200, 1}, {279, 1}, {280, 1}, {560, 2}, {900, 3}, {1600, 3}};
    // Worked from the table: 279 is short of one full 280 but still gets a column, 560 fits
    // exactly two, and 1600 would fit five but stops at three. The solar gba host shows eleven
    // hotkeys, enough to put a button in each of three columns.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.available);
        SettingsBody b("gba", qui_hotkeys_page, 0, [](QuiHostDesc& d) { d.solar_sensor = 1; });
        // The padding on both sides is added so that the width left for content is exactly the one
        // in the table; the assertion below stops the case if it is not.
        b.window_width = c.available + 2 * b.f.theme()->metrics[QUI_MET_WINDOW_PAD];
        b.frame();
        ASSERT_FLOAT_EQ(b.content_width(), c.available);
        // Positions are compared exactly, so buttons a fraction of a pixel apart would count as
        // two columns and fail the size check.
        std::set<float> lefts;
        for (int i : hotkeys_drawn()) {
            char id[24];
            snprintf(id, sizeof id, "hotkey %d", i);
            const QuiProbeRect* r = b.probe(id);
            EXPECT_FLOAT_EQ(r->x1 - r->x0, 130);
            lefts.insert(r->x0);
        }
        // Every button of a column starts at the same place, whatever its label.
        EXPECT_EQ(lefts.size(), c.columns);
    }
}

TEST(HotkeysSection, CaptureShowsWaitingThenTheKeyThenUnbound) {
    SettingsBody b("gba", qui_hotkeys_page);
    // The binds come from the paths in this body's own descriptor, and are loaded before the first
    // frame draws their keys.
    qui_binds_load(b.m.get(), b.desc->settings_path.c_str(), b.desc->binds_path.c_str());
    // The theme stores colours as four floats, while vertices carry packed 32-bit values; without
    // the conversion the two could not be compared.
    const ImU32 accent = packed(b.f.theme()->colors[QUI_COL_ACCENT]);
    b.frame();
    // The accent must be absent before the capture, or finding it later would prove nothing.
    EXPECT_FALSE(colours(b, "hotkey 4").count(accent));

    ASSERT_TRUE(b.click("hotkey 4"));
    // The click starts the capture; this further frame draws the button in its waiting state.
    b.frame();
    EXPECT_TRUE(b.m->capture.hotkey);
    EXPECT_TRUE(b.shows("[ press... ]")) << b.text;
    EXPECT_TRUE(colours(b, "hotkey 4").count(accent));
    EXPECT_FALSE(colours(b, "hotkey 5").count(accent));  // only the captured one

    // A true result means the filter took the key for the capture. The next frame must then show
    // the key name and lose the accent.
    EXPECT_TRUE(press(b.m.get(), SDLK_F5));
    b.frame();
    EXPECT_FALSE(b.shows("[ press... ]")) << b.text;
    EXPECT_TRUE(b.shows("F5")) << b.text;
    EXPECT_FALSE(colours(b, "hotkey 4").count(accent));

    ASSERT_TRUE(b.click("hotkey 4"));
    // During a capture Backspace is not bound as a key but removes the binding, so the F5 stored
    // above has to disappear too.
    EXPECT_TRUE(press(b.m.get(), SDLK_BACKSPACE));
    b.frame();
    EXPECT_TRUE(b.shows("(unbound)")) << b.text;
    EXPECT_FALSE(b.shows("F5")) << b.text;
    EXPECT_FALSE(b.shows("[ press... ]")) << b.text;
}

TEST(InputSection, OffersOnlyWhatTheHostHasAndTogglesOnce) {
    // Remembers where the first toggle stood on the four-player host, to compare with the first
    // toggle of the two-player host below.
    float first_y = 0;
    {
        // Multitap and its analog hack need more than two players.
        SettingsBody b("psx", qui_input_page, 1100, [](QuiHostDesc& d) {
            d.max_players = 4;
            d.stylus = 1;
        });
        b.frame();
        const QuiProbeRect *multitap = b.probe("Multitap"), *analog = b.probe("Multitap analog (hack)"),
                           *stylus = b.probe("Virtual Stylus");
        ASSERT_TRUE(multitap && analog && stylus);
        // ImGui puts its item spacing after each item, so a spacer between two toggles costs its
        // own height plus two spacings. With a spacing of 4 and a gap of 10, for example, the step
        // would be 18.
        const float step = ImGui::GetStyle().ItemSpacing.y * 2 + b.f.theme()->metrics[QUI_MET_GAP_Y];
        EXPECT_FLOAT_EQ(analog->y0 - multitap->y1, step);
        EXPECT_FLOAT_EQ(stylus->y0 - analog->y1, step);
        first_y = multitap->y0;

        QuiModel* m = b.m.get();
        // The starting values are read rather than assumed, so the test holds whatever the
        // defaults are.
        const bool tap = qui_multitap_on(m), tap_analog = qui_multitap_analog_on(m);
        ASSERT_TRUE(b.click("Multitap"));
        EXPECT_NE(qui_multitap_on(m), tap);
        // The two toggles are separate settings: switching the multitap must leave the analog hack
        // as it was.
        EXPECT_EQ(qui_multitap_analog_on(m), tap_analog);
        ASSERT_TRUE(b.hover("Multitap"));
        EXPECT_TRUE(b.shows("Enable SCPH-1070 multitap for 3+ player seats.")) << b.text;
    }
    // Two players are not more than two, so both multitap toggles go while the stylus, which has
    // its own host flag, stays.
    SettingsBody b("psx", qui_input_page, 1100, [](QuiHostDesc& d) {
        d.max_players = 2;
        d.stylus = 1;
    });
    b.frame();
    EXPECT_EQ(b.probe("Multitap"), nullptr);
    EXPECT_EQ(b.probe("Multitap analog (hack)"), nullptr);
    ASSERT_NE(b.probe("Virtual Stylus"), nullptr);
    EXPECT_FLOAT_EQ(b.probe("Virtual Stylus")->y0, first_y);  // no spacer above the first

    // A click changes the setting once (a second toggle would undo it).
    QuiModel* m = b.m.get();
    const bool before = qui_stylus_on(m);
    ASSERT_TRUE(b.click("Virtual Stylus"));
    EXPECT_NE(qui_stylus_on(m), before);
    b.frame();
    EXPECT_NE(qui_stylus_on(m), before);
}

TEST(SystemSection, GbaBiosRowAndClear) {
    // gba without a BIOS: what is missing, and nothing to clear.
    SettingsBody gba("gba", qui_system_page);
    gba.frame();
    EXPECT_TRUE(gba.shows("Retail GBA BIOS required")) << gba.text;
    EXPECT_EQ(gba.probe("Clear"), nullptr);
    EXPECT_EQ(gba.probe("Use OpenBIOS"), nullptr);
    const QuiProbeRect* browse = gba.probe("Browse");
    ASSERT_NE(browse, nullptr);
    EXPECT_FLOAT_EQ(browse->x1 - browse->x0, 96);
    EXPECT_FLOAT_EQ(browse->y1 - browse->y0, 34);
    // The right edge of the content is the left padding plus the content width, so Browse is
    // aligned to the right.
    EXPECT_FLOAT_EQ(browse->x1, ImGui::GetStyle().WindowPadding.x + gba.content_width());

    // A long path keeps its end and leaves room for Browse; Clear forgets it.
    std::string path = "/start" + std::string(400, 'b') + "/gba_bios.bin";
    // The path has 6 + 400 + 13 = 419 characters and must fit the field whole: snprintf would cut
    // the end, which is the part the row has to show.
    snprintf(gba.m->block.bios_path, sizeof gba.m->block.bios_path, "%s", path.c_str());
    // Clear is drawn only once a path is set, so this frame has to come before the hover and click
    // on it.
    gba.frame();
    EXPECT_TRUE(gba.shows("/gba_bios.bin")) << gba.text;
    EXPECT_FALSE(gba.shows("/start")) << gba.text;
    EXPECT_LE(gba.probe("bios_path")->x1, gba.probe("Browse")->x0);
    ASSERT_TRUE(gba.hover("Clear"));
    EXPECT_TRUE(gba.shows("Remove this selection. A retail GBA BIOS is required before the game can launch."))
        << gba.text;
    ASSERT_TRUE(gba.click("Clear"));
    EXPECT_STREQ(gba.m->block.bios_path, "");
}

TEST(SystemSection, PsxGoesBackToOpenBios) {
    // psx without a BIOS: OpenBIOS runs already, so its button is disabled.
    SettingsBody psx("psx", qui_system_page);
    psx.frame();
    EXPECT_TRUE(psx.shows("OpenBIOS")) << psx.text;
    // The tooltip has to appear on a disabled button too, since it is what explains why the button
    // does nothing.
    ASSERT_TRUE(psx.hover("Use OpenBIOS"));
    EXPECT_TRUE(psx.shows("OpenBIOS is already selected.")) << psx.text;
    // On psx the way back from a chosen BIOS is the OpenBIOS button, so there is no separate
    // Clear.
    EXPECT_EQ(psx.probe("Clear"), nullptr);
    EXPECT_EQ(psx.probe("Optimize FMV Playback"), nullptr);  // the host offers no optimisation
    snprintf(psx.m->block.bios_path, sizeof psx.m->block.bios_path, "/bios/scph.bin");
    psx.frame();
    ASSERT_TRUE(psx.hover("Use OpenBIOS"));
    EXPECT_TRUE(psx.shows("Switch to bundled OpenBIOS (no rebuild).")) << psx.text;
    // The second line starts under the path, past "BIOS" and the section gap.
    EXPECT_FLOAT_EQ(psx.probe("Use OpenBIOS")->x0,
                    ImGui::GetStyle().WindowPadding.x + ImGui::CalcTextSize("BIOS").x +
                        psx.f.theme()->metrics[QUI_MET_GAP_X]);
    // Going back to OpenBIOS means emptying the path; no other value marks the bundled BIOS as
    // chosen.
    ASSERT_TRUE(psx.click("Use OpenBIOS"));
    EXPECT_STREQ(psx.m->block.bios_path, "");
}

TEST(SystemSection, FmvOptimizeNeedsAGameAndNoRunningJob) {
    SettingsBody b("psx", qui_system_page, 1100,
                   [](QuiHostDesc& d) {
                       // The host both opens the job gate and supplies a callback. The callback
                       // does nothing and returns 0, so no real build can start from this test.
                       d.job_gate = 1;
                       d.jobs.pgo_optimize = [](const char*, char*, int, char*, int, void (*)(QuiJobSlot*, float, const char*),
                                                    QuiJobSlot*) { return 0; };
                   });
    QuiModel* m = b.m.get();
    const struct {
        const char* name;
        bool game, busy, enabled;
        const char* tooltip;
    } cases[] = {
        {"no game", false, false, false, "Select a disc image first."},
        {"job running", true, true, false, "A build job is already running."},
        {"ready", true, false, true, "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO."},
    };
    // One model serves all cases, so each sets both conditions and clears the request flag. The
    // busy case has a game selected, which leaves the running job as the only reason for the
    // disabled button.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m->has_game = c.game;
        m->job_busy = c.busy;
        m->ask_fmv_optimize = false;
        b.frame();
        EXPECT_TRUE(b.shows("Train this PC on the intro FMV")) << b.text;
        ASSERT_TRUE(b.hover("Optimize FMV Playback"));
        EXPECT_TRUE(b.shows(c.tooltip)) << b.text;
        // The click is made in the disabled cases as well; there it has to leave the request flag
        // at 0. In the ready case it only raises the flag on the model.
        ASSERT_TRUE(b.click("Optimize FMV Playback"));
        EXPECT_EQ(m->ask_fmv_optimize, c.enabled);
    }
}

TEST(SystemSection, NesHostsShowOnlyTheDiskBiosRow) {
    {
        // The cartridge host needs no BIOS: no SYSTEM section at all.
        SettingsBody cart("nes", qui_settings_draw);
        cart.settle();
        EXPECT_EQ(cart.probe("Select BIOS..."), nullptr);
        EXPECT_EQ(cart.probe("Browse"), nullptr);
    }
    SettingsBody b("nes", qui_settings_draw);
    std::unique_ptr<LauncherDesc> disk = nes_disk_desc(b.dir.path());
    std::string image = nes_test_disk_image(b.dir.file("game.fds"));
    // Replaces the cartridge model made by the constructor with one for the disk descriptor and
    // its image, before the page is drawn for the first time.
    b.m = model_for(disk->desc, nullptr, image.c_str());
    b.settle();
    EXPECT_NE(b.probe("Select BIOS..."), nullptr);  // the FDS BIOS row
    // The disk row has its own button, so the Browse button of the general BIOS row must be
    // missing. The checks after it do the same for hotkeys, stylus and solar sensor.
    EXPECT_EQ(b.probe("Browse"), nullptr);
    EXPECT_EQ(b.probe("hotkey 0"), nullptr);
    EXPECT_EQ(b.probe("Virtual Stylus"), nullptr);
    EXPECT_EQ(b.probe("Live"), nullptr);
}

namespace {

// The solar section of a gba host offering the sensor, with both text edits
// closed (their state outlives a visit).
struct SolarBody : SettingsBody {
    SolarBody() : SettingsBody("gba", qui_solar_section, 1100, [](QuiHostDesc& d) { d.solar_sensor = 1; }) {
        // Probes exist only after a frame, so one is drawn before looking for open edits.
        frame();
        // ImGui hides the part of a label from "##" on but uses it for the id, which keeps the two
        // Cancel buttons apart. Each is probed first, because it is drawn only while its edit is
        // open.
        for (const char* cancel : {"Cancel", "Cancel##cc"})
            if (probe(cancel)) click(cancel);
        frame();
    }
    // Opens an edit, types text over the copied code, and confirms it.
    void edit(const char* edit_id, const char* text, const char* save_id) {
        // A failed assertion here leaves only this helper; the test that called it goes on with
        // its own checks.
        ASSERT_TRUE(click(edit_id));
        // The field that replaces the code is drawn by this frame, so it has to come before any
        // key is sent.
        frame();
        // The cursor goes to the end first, because Backspace removes only what is before it.
        // Sixteen presses clear even the longest postal code of fifteen characters, and extra ones
        // do nothing.
        f.key_tap(SDL_SCANCODE_END, draw);
        for (int i = 0; i < 16; i++) f.key_tap(SDL_SCANCODE_BACKSPACE, draw);
        f.text(text);
        frame();
        // A null save_id means the edit is confirmed with Enter instead of its button.
        if (save_id) ASSERT_TRUE(click(save_id));
        else f.key_tap(SDL_SCANCODE_RETURN, draw);
        frame();
    }
};

}  // namespace

TEST(SolarSection, FullSunSliderShowsTheDefaultAndStores) {
    SolarBody b;
    // Zero stands for "not chosen": the slider shows 900 for it while the stored value stays 0.
    b.m->block.solar_full_sun = 0;
    b.frame();
    EXPECT_TRUE(b.shows("900 W/m\xC2\xB2")) << b.text;
    EXPECT_EQ(b.m->block.solar_full_sun, 0);  // drawing stores nothing
    const QuiProbeRect* s = b.probe("##solarfullsun");
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->x1 - s->x0, 200);
    // One pixel inside the left edge is the lowest position of the slider, which stores its
    // minimum of 300.
    b.f.click(s->x0 + 1, (s->y0 + s->y1) / 2, b.draw);
    EXPECT_EQ(b.m->block.solar_full_sun, 300);
    b.frame();
    EXPECT_TRUE(b.shows("300 W/m\xC2\xB2")) << b.text;
}

TEST(SolarSection, CodesStoreTheSameByEnterOrSave) {
    const struct {
        const char* name;
        const char* edit_id;
        const char* save_id;
        const char* typed;
        const char* stored;
        char* (*field)(QuiModel*);
    } cases[] = {
        {"postal code by Enter", "Edit", nullptr, "  10115", "10115", [](QuiModel* m) { return m->block.solar_postcode; }},
        {"postal code by Save", "Edit", "Save", "  10115", "10115", [](QuiModel* m) { return m->block.solar_postcode; }},
        {"country by Enter", "Edit##cc", nullptr, " de", "de", [](QuiModel* m) { return m->block.solar_country; }},
        {"country by Save", "Edit##cc", "Save##cc", " de", "de", [](QuiModel* m) { return m->block.solar_country; }},
        // Fifteen and seven characters fit; more are not taken.
        {"long postal code", "Edit", "Save", "1234567890ABCDEFG", "1234567890ABCDE",
         [](QuiModel* m) { return m->block.solar_postcode; }},
        {"long country", "Edit##cc", "Save##cc", "ABCDEFGHI", "ABCDEFG", [](QuiModel* m) { return m->block.solar_country; }},
    };
    // Leading spaces are dropped and the case of letters is kept, so " de" is stored as "de". Of
    // the 17 characters typed for the long postal code 15 remain, and of the 9 for the long
    // country 7.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new body for each case brings a new model, so the unset postal code and the default
        // country are there again.
        SolarBody b;
        EXPECT_TRUE(b.shows("(not set \xE2\x80\x94 sensor stays dark)")) << b.text;
        EXPECT_TRUE(b.shows("us")) << b.text;
        b.edit(c.edit_id, c.typed, c.save_id);
        EXPECT_STREQ(c.field(b.m.get()), c.stored);
        // The Edit button is drawn only while its field is closed.
        EXPECT_NE(b.probe(c.edit_id), nullptr);  // editing stopped
        EXPECT_TRUE(b.shows(c.stored)) << b.text;
    }
}

TEST(SolarSection, EditCopiesTheCodeAndCancelKeepsIt) {
    SolarBody b;
    // The code is stored before Edit is clicked, since opening the edit is what copies it into the
    // field.
    qui_solar_postcode_set(b.m.get(), "75001");
    ASSERT_TRUE(b.click("Edit"));
    b.frame();
    ASSERT_NE(b.probe("##solarzip"), nullptr);
    const QuiProbeRect *field = b.probe("##solarzip"), *save = b.probe("Save"), *cancel = b.probe("Cancel");
    ASSERT_TRUE(save && cancel);
    EXPECT_FLOAT_EQ(cancel->x1 - cancel->x0, 78);
    EXPECT_FLOAT_EQ(cancel->x1, ImGui::GetStyle().WindowPadding.x + b.content_width());
    EXPECT_LT(field->x1, save->x0);
    EXPECT_TRUE(b.shows("75001")) << b.text;  // the field starts with the stored code
    // The typed text changes only the copy being edited, so Cancel has nothing to restore in the
    // model.
    b.f.text("99");
    b.frame();
    ASSERT_TRUE(b.click("Cancel"));
    b.frame();
    EXPECT_STREQ(b.m->block.solar_postcode, "75001");
    EXPECT_NE(b.probe("Edit"), nullptr);
}

TEST(SolarSection, FixedModeShowsOnlyTheLevel) {
    SolarBody b;
    // The check mark is part of the label of the active mode; the probe ids "Live" and "Fixed"
    // work with or without it.
    EXPECT_TRUE(b.shows("Live \xE2\x9C\x93")) << b.text;
    ASSERT_TRUE(b.hover("Fixed"));
    EXPECT_TRUE(b.shows("Hold a chosen level. Makes no network request.")) << b.text;
    ASSERT_TRUE(b.click("Fixed"));
    EXPECT_EQ(b.m->block.solar_fixed, 1);
    b.m->block.solar_level = 5;
    b.f.mouse_move(b.window_width - 4, b.f.height() - 4);  // a tooltip would end the text log
    b.frame();
    EXPECT_TRUE(b.shows("Fixed \xE2\x9C\x93")) << b.text;
    EXPECT_FALSE(b.shows("Live \xE2\x9C\x93")) << b.text;
    EXPECT_TRUE(b.shows("5 / 8")) << b.text;
    // These belong to live mode: both codes, their edit buttons and the full-sun slider.
    for (const char* gone : {"##solarzip", "Edit", "##solarcc", "Edit##cc", "##solarfullsun"})
        EXPECT_EQ(b.probe(gone), nullptr) << gone;
    const QuiProbeRect* level = b.probe("##solarlevel");
    ASSERT_NE(level, nullptr);
    EXPECT_FLOAT_EQ(level->x1, ImGui::GetStyle().WindowPadding.x + b.content_width());
    // One pixel inside the right edge is the highest position, which stores the top level, 8 of 8.
    b.f.click(level->x1 - 1, (level->y0 + level->y1) / 2, b.draw);
    EXPECT_EQ(b.m->block.solar_level, 8);

    ASSERT_TRUE(b.click("Live"));
    EXPECT_EQ(b.m->block.solar_fixed, 0);
    // The click has changed the mode, but the probes still describe the old controls until a frame
    // is drawn.
    b.frame();
    EXPECT_NE(b.probe("##solarfullsun"), nullptr);
    EXPECT_EQ(b.probe("##solarlevel"), nullptr);
}
