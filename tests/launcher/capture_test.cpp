// The binding capture filter, fed synthetic SDL events and a virtual
// game controller on SDL's dummy drivers.
#include "launcher/binds/bind_model.h"
#include "launcher/capture.h"
#include "launcher/model.h"
#include "launcher/profiles.h"
#include "launcher/setting_ops.h"
#include "launcher/shell/window_shell.h"
#include "support/fixtures.h"
#include <SDL2/SDL.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// SDL runs once for the whole suite, while each test gets its own temporary folder as working
// directory, so relative names such as "config.ini" resolve there. At most one virtual pad exists
// per test.
class LauncherCapture : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // SDL reads this variable when its video part starts, so it has to be set before SDL_Init.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() {
        // The slots hold open controllers, which have to be closed while SDL is still running.
        qui_pad_slots_close();
        SDL_Quit();
    }
    void SetUp() override {
        dir_ = fresh_temp_dir("capture");
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        // vjoy_ stays -1 in tests that never call attach_pad. Otherwise the slots are closed
        // first, so that no controller is still open on the device when it is detached.
        if (vjoy_ >= 0) {
            qui_pad_slots_close();
            SDL_JoystickDetachVirtual(vjoy_);
        }
        fs::current_path(old_);
    }
    // With host_rows on, the model has ten shortcut rows, so valid row indices run from 0 to 9.
    std::unique_ptr<QuiModel> model(const char* id, bool host_rows) {
        auto m = std::make_unique<QuiModel>();
        m->profile = qui_console_profile_by_id(id);
        m->desc.shortcut_rows = host_rows;
        m->desc.shortcut_count = host_rows ? 10 : 0;
        qui_binds_load(m.get(), (dir_ + "/config.ini").c_str(), nullptr);
        return m;
    }
    // A virtual game controller, opened into the launcher's pad slots.
    int attach_pad() {
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // Giving the pad as many axes and buttons as SDL's controller enums lets hold() pass an
        // SDL_CONTROLLER_BUTTON_ value straight on as the joystick button number.
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = "Test Pad";
        vjoy_ = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(vjoy_, 0) << SDL_GetError();
        QuiPadInfo list[8];
        EXPECT_EQ(qui_pad_slot_open(list, 8, false), 1);
        joy_ = SDL_JoystickFromInstanceID(list[0].instance_id);
        // Events name a pad by instance id, whereas vjoy_ is a device index that serves only for
        // detaching.
        return list[0].instance_id;
    }
    // Changes the state that code reads from the pad, without handing an event to the capture
    // filter. The new state becomes readable only after the update call.
    void hold(int button, bool down) {
        SDL_JoystickSetVirtualButton(joy_, button, down);
        SDL_GameControllerUpdate();
    }
    std::string dir_;
    fs::path old_;
    int vjoy_ = -1;
    SDL_Joystick* joy_ = nullptr;
};

// The scancode is filled in along with the keycode, because key bindings are stored as scancodes.
SDL_Event key(SDL_Keycode sym, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.repeat = repeat;
    return e;
}
SDL_Event button(int which, int b) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = which;
    e.cbutton.button = (Uint8)b;
    return e;
}
SDL_Event axis(int which, int a, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = (Uint8)a;
    e.caxis.value = (Sint16)value;
    return e;
}
SDL_Event mouse(int b) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = (Uint8)b;
    return e;
}

}  // namespace

TEST_F(LauncherCapture, ShortcutRowPadChordsSelectAndAxes) {
    auto m = model("nes", true);
    int pad = attach_pad();
    qui_capture_shortcut_begin(m.get(), 2, 1);
    ASSERT_TRUE(m->capture.active);
    SDL_Event e = button(pad, SDL_CONTROLLER_BUTTON_BACK);  // a lone "select"
    EXPECT_TRUE(qui_capture_event(m.get(), &e));
    EXPECT_TRUE(m->capture.active);
    EXPECT_EQ(m->block.shortcut_pads[2], 0);
    // B is held through the pad's state and only A arrives as an event, so the stored chord has to
    // combine both sources.
    hold(SDL_CONTROLLER_BUTTON_B, true);
    e = button(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_TRUE(qui_capture_event(m.get(), &e));
    EXPECT_FALSE(m->capture.active);
    // A is button 0 and B is button 1, so the mask is 1 | 2 = 3 and the stored code is 1003.
    EXPECT_EQ(m->block.shortcut_pads[2], 1000 + (1 << SDL_CONTROLLER_BUTTON_A | 1 << SDL_CONTROLLER_BUTTON_B));
    hold(SDL_CONTROLLER_BUTTON_B, false);

    qui_capture_shortcut_begin(m.get(), 3, 1);
    // One below the threshold: the event is swallowed but the capture goes on waiting.
    e = axis(pad, 2, 19999);
    EXPECT_TRUE(qui_capture_event(m.get(), &e));
    EXPECT_TRUE(m->capture.active);
    e = axis(pad, 2, 20000);
    EXPECT_TRUE(qui_capture_event(m.get(), &e));
    // An axis code is 100 plus twice the axis, plus 1 for the positive direction: axis 2 pushed up
    // gives 105.
    EXPECT_EQ(m->block.shortcut_pads[3], 100 + 2 * 2 + 1);
    qui_capture_shortcut_begin(m.get(), 4, 1);
    e = axis(pad, 1, -20000);
    qui_capture_event(m.get(), &e);
    // The negative direction adds nothing, so axis 1 gives 102.
    EXPECT_EQ(m->block.shortcut_pads[4], 100 + 2 * 1);

    // Rows past the host's count are never stored.
    qui_capture_shortcut_begin(m.get(), 12, 0);
    EXPECT_FALSE(m->capture.active);
}

TEST_F(LauncherCapture, BackspaceEscapeAndSwallowedEvents) {
    auto m = model("nes", true);
    m->block.shortcut_keys[1] = 40;
    qui_capture_shortcut_begin(m.get(), 1, 0);
    // An auto-repeated Backspace must not clear the row. Only the fresh press further down sets it
    // to 0 and ends the capture.
    SDL_Event e = key(SDLK_BACKSPACE, true);
    EXPECT_TRUE(qui_capture_event(m.get(), &e));
    EXPECT_TRUE(m->capture.active);
    EXPECT_EQ(m->block.shortcut_keys[1], 40);
    e = key(SDLK_BACKSPACE);
    EXPECT_TRUE(qui_capture_event(m.get(), &e));
    EXPECT_FALSE(m->capture.active);
    EXPECT_EQ(m->block.shortcut_keys[1], 0);

    // A click during a capture never reaches the UI.
    qui_capture_key_begin(m.get(), 0);
    e = mouse(SDL_BUTTON_LEFT);
    EXPECT_TRUE(qui_capture_event(m.get(), &e));
    EXPECT_TRUE(m->capture.active);

    // Captures are started on top of each other without being finished; after one Escape none of
    // the three flags may remain set.
    qui_capture_camera_begin(m.get(), 3);
    qui_capture_hotkey_begin(m.get(), 5);
    e = key(SDLK_ESCAPE);
    EXPECT_TRUE(qui_capture_event(m.get(), &e));
    EXPECT_FALSE(m->capture.active || m->capture.camera || m->capture.hotkey);
    e = mouse(SDL_BUTTON_LEFT);
    EXPECT_FALSE(qui_capture_event(m.get(), &e));  // no capture: the UI gets it
}

// With the host's rows on, player buttons are kept in the settings block:
// nothing is written to a bindings file, Select included.
TEST_F(LauncherCapture, HostRowsStorePlayerButtonsInTheBlock) {
    auto m = model("nes", true);
    int pad = attach_pad();
    m->config_player = 1;
    qui_capture_key_begin(m.get(), 4);
    SDL_Event e = key(SDLK_q);
    EXPECT_TRUE(qui_capture_event(m.get(), &e));
    EXPECT_EQ(m->block.key_codes[1][4], SDL_SCANCODE_Q);
    qui_capture_pad_begin(m.get(), 7);
    qui_capture_pad_poll(m.get());  // the idle pad ends the release wait
    e = button(pad, SDL_CONTROLLER_BUTTON_BACK);
    EXPECT_TRUE(qui_capture_event(m.get(), &e));
    EXPECT_FALSE(m->capture.active);
    // Pad codes are the SDL button plus one, because SDL numbers its first button 0 and here 0
    // means unbound.
    EXPECT_EQ(m->block.pad_codes[1][7], SDL_CONTROLLER_BUTTON_BACK + 1);
    qui_capture_pad_begin(m.get(), 7);
    e = key(SDLK_BACKSPACE);
    qui_capture_event(m.get(), &e);
    EXPECT_EQ(m->block.pad_codes[1][7], 0);
    EXPECT_FALSE(fs::exists("keybinds.ini"));
    EXPECT_FALSE(fs::exists("config.ini"));
}

TEST_F(LauncherCapture, PlayStationDirectionsAndSticks) {
    auto m = model("psx", false);
    int pad = attach_pad();  // the process's first pad: instance id 0
    // Ties player 0 to this instance id, which makes the later event from pad + 1 a foreign one.
    qui_player_source_set(m.get(), 0, 2, pad, "Test Pad", "");
    qui_capture_pad_begin(m.get(), 0);  // Up
    // Stands in for the idle poll that normally ends the release wait, so that the next event is
    // considered.
    m->capture.wait_release = false;
    SDL_Event e = button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_TRUE(qui_capture_event(m.get(), &e));
    EXPECT_TRUE(m->capture.active);
    e = button(pad + 1, SDL_CONTROLLER_BUTTON_DPAD_UP);  // another pad
    qui_capture_event(m.get(), &e);
    EXPECT_TRUE(m->capture.active);
    e = button(pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
    qui_capture_event(m.get(), &e);
    EXPECT_FALSE(m->capture.active);

    qui_capture_pad_begin(m.get(), 6);  // Cross: stick axes do not count
    m->capture.wait_release = false;
    e = axis(pad, SDL_CONTROLLER_AXIS_LEFTX, 30000);
    qui_capture_event(m.get(), &e);
    EXPECT_TRUE(m->capture.active);
    // A trigger counts as a button on this row, although a stick axis at the same value was passed
    // over.
    e = axis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000);
    qui_capture_event(m.get(), &e);
    EXPECT_FALSE(m->capture.active);
    qui_capture_pad_begin(m.get(), 16);  // L-Stick Up
    m->capture.wait_release = false;
    // SDL's vertical stick axis is negative upwards.
    e = axis(pad, SDL_CONTROLLER_AXIS_LEFTY, -30000);
    qui_capture_event(m.get(), &e);
    EXPECT_FALSE(m->capture.active);

    // The page loop completes a direction capture from the held D-pad.
    qui_capture_pad_begin(m.get(), 3);
    qui_capture_pad_poll(m.get());
    EXPECT_FALSE(m->capture.wait_release);
    // No event is fed from here on: the poll reads the held buttons itself. This row wants Right,
    // so Left leaves it open.
    hold(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    qui_capture_pad_poll(m.get());
    EXPECT_TRUE(m->capture.active);
    hold(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    hold(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    qui_capture_pad_poll(m.get());
    EXPECT_FALSE(m->capture.active);
    hold(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
}

TEST_F(LauncherCapture, MouseButtonsOnlyForTwoSlotProfiles) {
    for (const char* id : {"psx", "nes"}) {
        auto m = model(id, false);
        qui_capture_key_slot_begin(m.get(), 5, 1);
        SDL_Event e = mouse(SDL_BUTTON_MIDDLE);
        EXPECT_TRUE(qui_capture_event(m.get(), &e));
        // The click is swallowed for both profiles, but only "psx" takes it as a binding; for
        // "nes" the capture is still open.
        EXPECT_EQ(m->capture.active, strcmp(id, "nes") == 0) << id;
        qui_capture_end(m.get());
    }
}

TEST_F(LauncherCapture, HotkeysIgnoreLoneModifiers) {
    auto m = model("nes", true);
    qui_capture_hotkey_begin(m.get(), 4);
    SDL_Event e = key(SDLK_LSHIFT);
    EXPECT_TRUE(qui_capture_event(m.get(), &e));
    EXPECT_TRUE(m->capture.hotkey);
    e = key(SDLK_F5);
    EXPECT_TRUE(qui_capture_event(m.get(), &e));
    EXPECT_FALSE(m->capture.hotkey);
    EXPECT_STREQ(m->labels.hotkey[4], "F5");
    // The hotkey is written to the file as soon as it is captured, even with the host's rows on.
    std::stringstream s;
    s << std::ifstream("config.ini").rdbuf();
    EXPECT_NE(s.str().find("Turbo = F5"), std::string::npos) << s.str();
}
