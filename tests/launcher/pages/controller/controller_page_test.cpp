// The controller page and the input-source list over the descriptors of a
// real NES visit and the other consoles' bridge table, with the open
// gamepads injected into the model and every binding file in a temporary
// folder.
#include "launcher/actions.h"
#include "launcher/binds/bind_model.h"
#include "launcher/binds/pad_profiles.h"
#include "launcher/binds/snes_config_controls.h"
#include "launcher/model.h"
#include "launcher/pages/controller/controller_page.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/pages/widgets.h"
#include "launcher/setting_ops.h"
#include "launcher/settings_cycles.h"
#include "launcher/shell/theme.h"
#include "mods/page.h"
#include "body_frames.h"
#include "support/launcher_descs.h"
#include "support/temp_folder.h"
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// One launcher visit of a console with its binding files in a fresh folder.
struct Visit {
    TempFolder dir{"controller_page"};
    std::unique_ptr<LauncherDesc> desc;
    std::unique_ptr<QuiModel> m;
    std::string settings, binds;

    explicit Visit(const char* console, bool host_rows = true) {
        desc = strcmp(console, "nes") == 0 ? nes_cartridge_desc(dir.path()) : platform_desc(console, dir.path());
        m = model_for(desc->desc);
        if (!host_rows) m->desc.shortcut_rows = 0;
        settings = dir.file("config.ini");
        binds = dir.file("keybinds.ini");
        qui_binds_load(m.get(), settings.c_str(), binds.c_str());
    }
    // An open gamepad; returns its index.
    int pad(int instance, const char* name, const char* guid, bool gyro = false, float reading = 0) {
        QuiPadInfo& p = m->pads[m->pad_count];
        p = QuiPadInfo{};
        p.instance_id = instance;
        snprintf(p.name, sizeof p.name, "%s", name);
        snprintf(p.guid, sizeof p.guid, "%s", guid);
        p.has_gyro = gyro;
        p.gyro = reading;
        return m->pad_count++;
    }
    void seat_on(int seat, int pad_index) {
        const QuiPadInfo& p = m->pads[pad_index];
        qui_player_source_set(m.get(), seat, 2, p.instance_id, p.name, p.guid);
    }
};

// A Mods page provider listing the given features.
std::vector<ModFeatureRow> g_features;
ModPageOps feature_provider() {
    ModPageOps ops{};
    ops.feature_count = [](void*) { return (int)g_features.size(); };
    ops.feature_row = [](void*, int i, ModFeatureRow* out) {
        if (i < 0 || i >= (int)g_features.size()) return 0;
        *out = g_features[i];
        return 1;
    };
    return ops;
}
ModFeatureRow feature(const char* id, bool enabled, bool camera) {
    ModFeatureRow r{};
    snprintf(r.feature_id, sizeof r.feature_id, "%s", id);
    r.enabled = enabled;
    r.camera_controls = camera;
    return r;
}

// The page for the model's seat, drawn until its boxes have their size.
struct Page : Body {
    explicit Page(QuiModel* m) : Body([m] { qui_controller_page(m, qui_pages_theme()); }) { f.frames(3, draw); }
};

ImU32 header_colour() { return ImGui::GetColorU32(ImGuiCol_Header); }

}  // namespace

// The slider's range follows the stored value: clicking its right end
// gives 100 above 50, else 50, and the setting is kept clamped.
TEST(ControllerPage, DeadzoneRangeFollowsTheStoredValue) {
    Visit v("nes");
    Page p(v.m.get());
    const struct {
        int stored, right_end;
    } cases[] = {{75, 100}, {40, 50}, {50, 50}, {51, 100}, {0, 50}};
    for (const auto& c : cases) {
        qui_player_deadzone_set(v.m.get(), 0, c.stored);
        p.frame();
        const QuiProbeRect* dz = p.f.probe("##dz");
        ASSERT_NE(dz, nullptr);
        EXPECT_FLOAT_EQ(dz->x1 - dz->x0, 240);
        p.f.click(dz->x1 - 2, (dz->y0 + dz->y1) / 2, p.draw);
        EXPECT_EQ(v.m->block.deadzone[0], c.right_end) << "stored " << c.stored;
        p.f.click(dz->x0 + 2, (dz->y0 + dz->y1) / 2, p.draw);
        EXPECT_EQ(v.m->block.deadzone[0], 0) << "stored " << c.stored;
    }
}

// The seat's pad among the open ones: by instance when known, else by GUID.
TEST(InputSource, SeatPadByInstanceElseGuid) {
    Visit v("nes");
    v.pad(3, "Twin A", "0300aaaa");
    v.pad(5, "Twin B", "0300aaaa");
    v.pad(0, "Other", "0300bbbb");
    QuiModel* m = v.m.get();
    EXPECT_EQ(qui_seat_open_pad(m, 0), -1);  // keyboard seat
    qui_player_source_set(m, 0, 2, 5, "Twin B", "0300aaaa");
    EXPECT_EQ(qui_seat_open_pad(m, 0), 1);
    qui_player_source_set(m, 0, 2, 0, "Other", "0300bbbb");  // instance 0 is a pad too
    EXPECT_EQ(qui_seat_open_pad(m, 0), 2);
    qui_player_source_set(m, 0, 2, 9, "Twin", "0300aaaa");  // reconnected: a new instance
    EXPECT_EQ(qui_seat_open_pad(m, 0), 0);
    m->labels.instance_id[0] = 0;  // only the GUID is known (a stored setting)
    m->block.pad_index[0] = 0;
    EXPECT_EQ(qui_seat_open_pad(m, 0), 0);
    snprintf(m->block.pad_guid[0], 40, "0300cccc");
    EXPECT_EQ(qui_seat_open_pad(m, 0), -1);
}

TEST(InputSource, ChoiceAddKeepsOnePerGuidUpToThirtyTwo) {
    QuiPadChoice list[QUI_PAD_CHOICE_MAX + 1] = {};
    int n = 0;
    EXPECT_TRUE(qui_pad_choice_add(list, &n, "g0", "", 1, true));
    EXPECT_TRUE(qui_pad_choice_add(list, &n, "g1", "Gamepad", 2, false));
    EXPECT_TRUE(qui_pad_choice_add(list, &n, "g2", "Gamepad 2", 3, true));
    EXPECT_FALSE(qui_pad_choice_add(list, &n, "g1", "Other name", 4, true));
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(list[0].name, "Controller");
    EXPECT_STREQ(list[1].name, "Controller");
    EXPECT_STREQ(list[2].name, "Gamepad 2");
    EXPECT_EQ(list[1].instance_id, 2);
    EXPECT_FALSE(list[1].connected);
    for (int i = 3; i < 40; i++) qui_pad_choice_add(list, &n, ("g" + std::to_string(i)).c_str(), "Pad", i, true);
    EXPECT_EQ(n, QUI_PAD_CHOICE_MAX);
    EXPECT_FALSE(qui_pad_choice_add(list, &n, "g99", "Pad", 99, true));
    EXPECT_EQ(n, QUI_PAD_CHOICE_MAX);
    EXPECT_STREQ(list[QUI_PAD_CHOICE_MAX - 1].guid, "g31");
}

// nes: every open pad by name, the seat's one selected; without pads a
// disabled line. Picking a pad takes its instance, name and GUID.
TEST(InputSource, NesListsEveryOpenPad) {
    Visit v("nes");
    QuiModel* m = v.m.get();
    Body b([m] { qui_input_source_combo(m, 1); });
    b.frame();
    EXPECT_TRUE(b.shows("None")) << b.text;
    EXPECT_TRUE(b.shows("Keyboard")) << b.text;
    EXPECT_FALSE(b.shows("Keyboard + Mouse")) << b.text;
    EXPECT_TRUE(b.shows("(no gamepad connected)")) << b.text;
    const int before = m->block.input_source[1];
    ASSERT_TRUE(b.click("(no gamepad connected)"));
    EXPECT_EQ(m->block.input_source[1], before);

    v.pad(3, "Pad One", "0300aaaa");
    v.pad(0, "Pad Two", "0300bbbb");
    b.frame();
    EXPECT_FALSE(b.shows("(no gamepad connected)")) << b.text;
    ASSERT_TRUE(b.click("Pad Two"));
    EXPECT_EQ(m->block.input_source[1], 2);
    EXPECT_STREQ(m->block.pad_name[1], "Pad Two");
    EXPECT_STREQ(m->block.pad_guid[1], "0300bbbb");
    EXPECT_EQ(m->labels.instance_id[1], 0);
    b.f.mouse_move(-50, -50);
    b.frame();
    EXPECT_TRUE(b.colours("Pad Two", true).count(header_colour()));
    EXPECT_FALSE(b.colours("Pad One", true).count(header_colour()));
    ASSERT_TRUE(b.click("Keyboard"));
    EXPECT_EQ(m->block.input_source[1], 1);
    EXPECT_STREQ(m->block.pad_guid[1], "");
    ASSERT_TRUE(b.click("None"));
    EXPECT_EQ(m->block.input_source[1], 0);
}

// Seat 0 with mouse support offers both keyboard entries, and the source
// label follows the one chosen.
TEST(InputSource, KeyboardAndMouseForSeatZero) {
    Visit v("psx");
    QuiModel* m = v.m.get();
    m->desc.keyboard_mouse = 1;
    {
        Body b([m] { qui_input_source_combo(m, 0); });
        b.frame();
        ASSERT_TRUE(b.click("Keyboard + Mouse"));
        EXPECT_STREQ(qui_player_source_label(m, 0), "Keyboard + Mouse");
        ASSERT_TRUE(b.click("Keyboard"));
        EXPECT_STREQ(qui_player_source_label(m, 0), "Keyboard");
        ASSERT_TRUE(b.click("Keyboard + Mouse"));
        EXPECT_STREQ(qui_player_source_label(m, 0), "Keyboard + Mouse");
    }
    Body other([m] { qui_input_source_combo(m, 1); });
    other.frame();
    EXPECT_FALSE(other.shows("Keyboard + Mouse")) << other.text;
}

// psx: stored controllers first (a connected one under the pad's own name
// unless renamed by the user), a stored one without its pad marked
// disconnected, each GUID once, and a pad another seat uses disabled.
TEST(InputSource, PsxChoiceListFromStoredAndOpenPads) {
    Visit v("psx");
    QuiModel* m = v.m.get();
    m->desc.max_players = 2;
    // Store three controllers through the page's own operations.
    const int old = v.pad(7, "Old Stick", "0300cccc");
    v.seat_on(0, old);
    qui_psx_pad_profile_save(m, 1);
    const int a = v.pad(8, "Pad A", "0300aaaa");
    v.seat_on(0, a);
    qui_psx_pad_profile_save(m, 1);
    qui_psx_pad_rename(m, 1, "My Pad");
    const int bpad = v.pad(9, "Pad B", "0300bbbb");
    v.seat_on(0, bpad);
    qui_psx_pad_profile_save(m, 1);
    ASSERT_EQ(qui_psx_pad_entry_count(), 3);
    // Now only A, B (under a newer name) and an unnamed pad are open.
    m->pad_count = 0;
    v.pad(8, "Pad A", "0300aaaa");
    v.pad(9, "Pad B v2", "0300bbbb");
    v.pad(11, "Gamepad", "0300dddd");
    qui_player_source_set(m, 0, 1, 0, nullptr, nullptr);
    qui_player_source_set(m, 1, 2, 9, "Pad B v2", "0300bbbb");

    QuiPadChoice list[QUI_PAD_CHOICE_MAX];
    const int n = qui_pad_choices_build(m, 0, list);
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(list[0].name, "Old Stick");
    EXPECT_FALSE(list[0].connected);
    EXPECT_STREQ(list[1].name, "My Pad");
    EXPECT_STREQ(list[2].name, "Pad B v2");
    EXPECT_STREQ(list[3].name, "Controller");
    EXPECT_STREQ(list[3].guid, "0300dddd");

    {
        Body b([m] { qui_input_source_combo(m, 0); });
        b.frame();
        EXPECT_TRUE(b.shows("Old Stick (disconnected)")) << b.text;
        EXPECT_EQ(b.text.find("My Pad"), b.text.rfind("My Pad")) << b.text;
        ASSERT_TRUE(b.click("Pad B v2"));  // seat 1 has it
        EXPECT_EQ(m->block.input_source[0], 1);
        ASSERT_TRUE(b.click("My Pad"));
        EXPECT_EQ(m->block.input_source[0], 2);
        EXPECT_STREQ(m->block.pad_guid[0], "0300aaaa");
        EXPECT_STREQ(m->block.pad_name[0], "My Pad");
        b.f.mouse_move(-50, -50);
        b.frame();
        EXPECT_TRUE(b.colours("My Pad", true).count(header_colour()));
        ASSERT_TRUE(b.click("Old Stick (disconnected)"));
        EXPECT_STREQ(m->block.pad_guid[0], "0300cccc");
        EXPECT_STREQ(qui_player_source_label(m, 0), "Old Stick");
    }
    // No stored controllers and no pads: the disabled line.
    Visit empty("n64");
    QuiModel* e = empty.m.get();
    Body eb([e] { qui_input_source_combo(e, 0); });
    eb.frame();
    EXPECT_TRUE(eb.shows("(no gamepad connected)")) << eb.text;
}

// The page's combo opens on the seat's source and takes a choice.
TEST(ControllerPage, SourceComboPicksAPad) {
    Visit v("nes");
    QuiModel* m = v.m.get();
    v.pad(4, "Arcade Pad", "0300eeee");
    m->config_player = 1;
    Page p(m);
    EXPECT_TRUE(p.shows("CONTROLLER - PLAYER 2")) << p.text;
    const QuiProbeRect* combo = p.f.probe("##csrc");
    ASSERT_NE(combo, nullptr);
    EXPECT_FLOAT_EQ(combo->x1 - combo->x0, 200);
    ASSERT_TRUE(p.click("##csrc"));
    p.f.frames(2, p.draw);
    ASSERT_TRUE(p.click("Arcade Pad"));
    EXPECT_EQ(m->block.input_source[1], 2);
    EXPECT_STREQ(qui_player_source_label(m, 1), "Arcade Pad");
}

// The stored-controller buttons of each profile are there and do nothing
// for a seat on the keyboard.
TEST(ControllerPage, ProfileButtonsNeedAGamepadSeat) {
    const struct {
        const char* console;
        std::vector<const char*> buttons;
    } cases[] = {
        {"snes", {"Save Profile", "Rename", "Delete Profile"}},
        {"n64", {"Save Profile", "Rename Gamepad", "Delete Gamepad"}},
        {"psx", {"Rename Gamepad", "Delete Gamepad"}},
    };
    for (const auto& c : cases) {
        Visit v(c.console);
        QuiModel* m = v.m.get();
        qui_player_source_set(m, 0, 1, 0, nullptr, nullptr);
        Page p(m);
        for (const char* label : c.buttons) {
            ASSERT_NE(p.f.probe(label), nullptr) << c.console << " " << label;
            ASSERT_TRUE(p.click(label));
            p.frame();
            EXPECT_FALSE(p.shows("Display name for")) << c.console << " " << label;
            EXPECT_FALSE(p.shows("Input Profile Saved!")) << c.console << " " << label;
        }
        EXPECT_EQ(m->block.input_source[0], 1) << c.console;
    }
    // The NES host has none of them.
    Visit nes("nes");
    Page p(nes.m.get());
    for (const char* label : {"Save Profile", "Rename", "Rename Gamepad", "Delete Gamepad", "Delete Profile"})
        EXPECT_EQ(p.f.probe(label), nullptr) << label;
}

// n64: "Input Profile Saved!" for 2.5 s of the UI clock after saving.
TEST(ControllerPage, N64SavedNoticeGoesAfterTwoAndAHalfSeconds) {
    Visit v("n64");
    QuiModel* m = v.m.get();
    v.seat_on(0, v.pad(2, "N Pad", "0300ffff"));
    Page p(m);
    EXPECT_FALSE(p.shows("Input Profile Saved!"));
    ASSERT_TRUE(p.click("Save Profile"));
    p.frame();
    EXPECT_TRUE(p.shows("Input Profile Saved!")) << p.text;
    p.f.wait_ms(2400, p.draw);
    EXPECT_TRUE(p.shows("Input Profile Saved!"));
    p.f.wait_ms(150, p.draw);
    EXPECT_FALSE(p.shows("Input Profile Saved!"));
}

// snes: the rename modal starts with the current name, refuses an empty
// one, and stores a name given with OK or Enter in the controller's section.
TEST(ControllerPage, SnesRenameModal) {
    Visit v("snes");
    QuiModel* m = v.m.get();
    v.seat_on(0, v.pad(2, "SN Pad", "0300abcd"));
    Page p(m);
    // "Delete Profile" closes the line, 130 px wide, and says what it keeps.
    const QuiProbeRect* del = p.f.probe("Delete Profile");
    const QuiProbeRect* box = p.f.probe("cfg_src");
    ASSERT_TRUE(del && box);
    EXPECT_FLOAT_EQ(del->x1 - del->x0, 130);
    EXPECT_NEAR(box->x1 - del->x1, ImGui::GetStyle().WindowPadding.x + 1, 2);
    ASSERT_TRUE(p.hover("Delete Profile"));
    p.f.wait_ms(500, p.draw);
    EXPECT_TRUE(p.shows("Forget this controller's saved profile. The mapping in use is not changed.")) << p.text;
    p.f.mouse_move(-50, -50);

    ASSERT_TRUE(p.click("Rename"));
    p.f.frames(3, p.draw);
    EXPECT_TRUE(p.shows("Display name for this controller:")) << p.text;
    const QuiProbeRect* field = p.f.probe("##snes_rename_pad");
    ASSERT_NE(field, nullptr);
    EXPECT_FLOAT_EQ(field->x1 - field->x0, 320);
    // Empty the field: OK does nothing.
    ASSERT_TRUE(p.click("##snes_rename_pad"));
    p.f.key(SDL_SCANCODE_LCTRL, true);
    p.f.key_tap(SDL_SCANCODE_A, p.draw);
    p.f.key(SDL_SCANCODE_LCTRL, false);
    p.f.key_tap(SDL_SCANCODE_BACKSPACE, p.draw);
    ASSERT_TRUE(p.click("rename_ok"));
    p.frame();
    EXPECT_TRUE(p.shows("Display name for this controller:")) << p.text;
    EXPECT_STREQ(m->block.pad_name[0], "SN Pad");
    // A name and OK.
    ASSERT_TRUE(p.click("##snes_rename_pad"));
    p.f.text("Arcade");
    p.frame();
    ASSERT_TRUE(p.click("rename_ok"));
    p.frame();
    EXPECT_FALSE(p.shows("Display name for this controller:")) << p.text;
    EXPECT_STREQ(m->block.pad_name[0], "Arcade");
    char stored[64] = "";
    EXPECT_TRUE(qui_snes_controller_key_read("0300abcd", "Name", stored, sizeof stored));
    EXPECT_STREQ(stored, "Arcade");
    // Again, confirmed with Enter.
    ASSERT_TRUE(p.click("Rename"));
    p.f.frames(3, p.draw);
    p.f.text("2");
    p.frame();
    p.f.key_tap(SDL_SCANCODE_RETURN, p.draw);
    p.frame();
    EXPECT_STREQ(m->block.pad_name[0], "Arcade2");
    EXPECT_FALSE(p.shows("Display name for this controller:")) << p.text;
}

// The gyro meter: no pad, a pad without gyro, and readings of a gyro pad
// (the output clamped at 1536), with the needle's colour.
TEST(ControllerPage, MotionMeter) {
    Visit v("nes");
    QuiModel* m = v.m.get();
    m->desc.gyro = 1;
    m->block.gyro_sensitivity = 1.0f;
    Page p(m);
    const QuiTheme* t = p.f.theme();
    const ImU32 success = packed(t->colors[QUI_COL_SUCCESS]), warning = packed(t->colors[QUI_COL_WARNING]);
    p.frame();
    EXPECT_TRUE(p.shows("No gyro controller detected")) << p.text;
    EXPECT_TRUE(p.shows("Output +0 / 1536   Sensor +0.00 rad/s")) << p.text;
    EXPECT_TRUE(p.colours("##gyro_meter").count(warning));

    const int plain = v.pad(1, "Plain Pad", "0300a1a1");
    const int gyro = v.pad(2, "Motion Pad", "0300b2b2", true, 0.0f);
    v.seat_on(0, plain);
    p.frame();
    EXPECT_TRUE(p.shows("Selected controller has no gyro sensor")) << p.text;

    v.seat_on(0, gyro);
    const struct {
        float reading;
        const char* line;
    } cases[] = {
        {0.0f, "Output +0 / 1536   Sensor +0.00 rad/s"},
        {1.0f, "Output -128 / 1536   Sensor +1.00 rad/s"},
        {-20.0f, "Output +1536 / 1536   Sensor -20.00 rad/s"},
        {20.0f, "Output -1536 / 1536   Sensor +20.00 rad/s"},
    };
    for (const auto& c : cases) {
        m->pads[gyro].gyro = c.reading;
        p.frame();
        EXPECT_TRUE(p.shows(c.line)) << c.reading << "\n" << p.text;
        EXPECT_TRUE(p.shows("Motion Pad")) << p.text;
        EXPECT_TRUE(p.colours("##gyro_meter").count(success)) << c.reading;
        EXPECT_FALSE(p.colours("##gyro_meter").count(warning)) << c.reading;
    }
    m->block.gyro_sensitivity = 0.5f;
    m->pads[gyro].gyro = 1.0f;
    p.frame();
    EXPECT_TRUE(p.shows("Output -64 / 1536")) << p.text;
    // Only seat 0 has the box.
    m->config_player = 1;
    p.frame();
    EXPECT_EQ(p.f.probe("cfg_motion"), nullptr);
}

// The camera box needs an enabled feature with camera controls; its twelve
// keys are captured one at a time. With host rows the keys read "-" and
// nothing is captured (the host's loader would drop the key).
TEST(ControllerPage, CameraBoxFollowsTheEnabledCameraFeature) {
    const ModPageOps ops = feature_provider();
    const struct {
        std::vector<ModFeatureRow> features;
        bool shown;
    } cases[] = {
        {{}, false},
        {{feature("voxel", false, true)}, false},
        {{feature("speedy", true, false)}, false},
        {{feature("speedy", true, false), feature("voxel", true, true)}, true},
    };
    for (const auto& c : cases) {
        Visit v("nes", false);
        v.m->desc.mods_ops = &ops;
        g_features = c.features;
        Page p(v.m.get());
        EXPECT_EQ(p.f.probe("cfg_camera") != nullptr, c.shown) << c.features.size();
    }

    Visit v("nes", false);
    QuiModel* m = v.m.get();
    m->desc.mods_ops = &ops;
    {
        Page p(m);
        for (int i = 0; i < 12; i++) EXPECT_NE(p.f.probe(("camera_key_" + std::to_string(i)).c_str()), nullptr) << i;
        for (const char* s : {"Look up", "Toggle Voxel 3D", "Right stick right", "Gamepad default"})
            EXPECT_TRUE(p.shows(s)) << s << "\n" << p.text;
        EXPECT_FALSE(p.shows("Listening...")) << p.text;
        ASSERT_TRUE(p.click("camera_key_3"));
        EXPECT_TRUE(m->capture.camera);
        EXPECT_EQ(m->capture.camera_index, 3);
        p.frame();
        EXPECT_TRUE(p.shows("[ press a key... ]")) << p.text;
        EXPECT_TRUE(p.shows("Listening... (Esc cancels, Backspace unbinds)")) << p.text;
        EXPECT_TRUE(p.colours("camera_key_3").count(packed(p.f.theme()->colors[QUI_COL_ACCENT])));
        EXPECT_NE(p.f.probe("Reset Camera Bindings"), nullptr);
    }

    Visit host("nes");
    ASSERT_TRUE(host.m->desc.shortcut_rows);
    host.m->desc.mods_ops = &ops;
    Page hp(host.m.get());
    ASSERT_NE(hp.f.probe("camera_key_0"), nullptr);
    hp.click("camera_key_0");
    EXPECT_FALSE(host.m->capture.camera);
    EXPECT_EQ(hp.f.probe("Reset Camera Bindings"), nullptr);
    g_features.clear();
}

// Which boxes a page has: the NES host shows the source and its tables
// only; hiding the binding tables hides the Zapper and shortcuts too.
TEST(ControllerPage, BoxesOfTheHostAndTheBindingTableSwitch) {
    Visit v("nes");
    QuiModel* m = v.m.get();
    {
        Page p(m);
        for (const char* id : {"cfg_src", "cfg_binds", "cfg_assist_binds"}) EXPECT_NE(p.f.probe(id), nullptr) << id;
        for (const char* id : {"cfg_pak", "cfg_mouse", "cfg_motion", "cfg_camera", "cfg_zapper"})
            EXPECT_EQ(p.f.probe(id), nullptr) << id;
    }
    m->desc.zapper_choices = 1;
    {
        Page p(m);
        EXPECT_NE(p.f.probe("cfg_zapper"), nullptr);
        EXPECT_TRUE(p.shows("ZAPPER (LIGHT GUN)")) << p.text;
        const bool before = m->zapper_mouse;
        ASSERT_TRUE(p.click("Mouse acts as the Zapper"));
        EXPECT_NE(m->zapper_mouse, before);
    }
    m->desc.no_binding_table = 1;
    {
        Page p(m);
        EXPECT_NE(p.f.probe("cfg_src"), nullptr);
        for (const char* id : {"cfg_binds", "cfg_zapper", "cfg_assist_binds"}) EXPECT_EQ(p.f.probe(id), nullptr) << id;
    }
}

// The mouse box for a keyboard seat of a host with mouse support: the
// sensitivity, the inversions and a pad button per mouse button.
TEST(ControllerPage, MouseBox) {
    Visit v("psx");
    QuiModel* m = v.m.get();
    m->desc.keyboard_mouse = 1;
    qui_p1_keyboard_select(m, 1);
    m->block.mouse_button_bind[1] = -1;
    Page p(m);
    ASSERT_NE(p.f.probe("cfg_mouse"), nullptr);
    EXPECT_TRUE(p.shows("Right click")) << p.text;
    ASSERT_TRUE(p.click("Invert Y"));
    EXPECT_EQ(m->block.mouse_invert_y, 1);
    const QuiProbeRect* right = p.f.probe("Right click");
    ASSERT_NE(right, nullptr);
    EXPECT_FLOAT_EQ(right->x1 - right->x0, 200);
    ASSERT_TRUE(p.click("Right click"));
    p.f.frames(2, p.draw);
    EXPECT_TRUE(p.shows("Cross")) << p.text;
    EXPECT_NE(p.f.probe("mouse_bind_-1"), nullptr);
    ASSERT_TRUE(p.click("mouse_bind_6"));
    EXPECT_EQ(m->block.mouse_button_bind[1], 6);
    p.frame();
    EXPECT_TRUE(p.shows("Cross")) << p.text;  // the preview names it
    qui_player_source_set(m, 0, 2, 1, "Pad", "0300aaaa");
    p.frame();
    p.frame();
    EXPECT_EQ(p.f.probe("cfg_mouse"), nullptr);
}

// The pak box for seats with a controller port: the full-width kind combo,
// and the Transfer Pak's cartridge slot while one is inserted.
TEST(ControllerPage, PakBoxForSeatsWithAPort) {
    Visit v("n64");
    QuiModel* m = v.m.get();
    m->max_players = 2;
    ASSERT_EQ(qui_port_count(m), 2);
    m->config_player = 1;
    Page p(m);
    ASSERT_NE(p.f.probe("cfg_pak"), nullptr);
    const QuiProbeRect* box = p.f.probe("cfg_pak");
    const QuiProbeRect* combo = p.f.probe("##pakkind");
    ASSERT_NE(combo, nullptr);
    EXPECT_GT(combo->x1 - combo->x0, (box->x1 - box->x0) * 0.8f);
    EXPECT_EQ(p.f.probe("tpak_picture"), nullptr);
    qui_tpak_toggle(m, 1);
    p.frame();
    EXPECT_NE(p.f.probe("tpak_picture"), nullptr);
    m->config_player = 2;
    p.frame();
    EXPECT_EQ(p.f.probe("cfg_pak"), nullptr);
}
