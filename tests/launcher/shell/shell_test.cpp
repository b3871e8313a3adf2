// Launcher shell without a display: window fitting, the automation script,
// held-back key-ups, colour keys and TGA depth, and gamepad slots on SDL's
// virtual joysticks.
#include "launcher/model.h"
#include "launcher/shell/automation.h"
#include "launcher/shell/page_loop.h"
#include "launcher/shell/window_shell.h"
#include "support/fixtures.h"
#include <SDL2/SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <stb/stb_image_write.h>
#include <string>
#include <vector>

TEST(LauncherShell, FitBoundsShrinksToUsableArea) {
    struct Case {
        int uw, uh, w, h;
    } cases[] = {{1280, 720, 820, 656}, {1000, 700, 820, 636}, {800, 600, 670, 536}, {3000, 2000, 1100, 880},
                 {64, 64, 1100, 880}};
    for (const Case& c : cases) {
        int w = 1100, h = 880;
        qui_window_fit_to(c.uw, c.uh, &w, &h);
        EXPECT_EQ(w, c.w) << c.uw << "x" << c.uh;
        EXPECT_EQ(h, c.h) << c.uw << "x" << c.uh;
    }
    setenv("ZEP_FORCE_USABLE_BOUNDS", "1280x720", 1);
    int w = 1100, h = 880;
    qui_window_fit_bounds(&w, &h);
    EXPECT_EQ(w, 820);
    EXPECT_EQ(h, 656);
    unsetenv("ZEP_FORCE_USABLE_BOUNDS");
    for (auto [value, expect] : {std::pair<const char*, float>{"5", 0}, {"1", 0}, {"2", 2}, {"4", 4}, {"x", 0}}) {
        setenv("ZEP_FORCE_SCALE", value, 1);
        EXPECT_EQ(qui_forced_scale(), expect) << value;
    }
    unsetenv("ZEP_FORCE_SCALE");
}

TEST(LauncherShell, ScriptParsingAndCommands) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
    setenv("ZEP_SCRIPT", " view:settings; ;wait:2; quit", 1);
    qui_script_load();
    EXPECT_EQ(qui_script_command_count(), 3);
    QuiPlatform p{};
    auto m = std::make_unique<QuiModel>();
    qui_script_step(&p, m.get());
    EXPECT_EQ(m->page, 1);
    qui_script_step(&p, m.get());  // wait:2 arms two idle frames
    qui_script_step(&p, m.get());
    qui_script_step(&p, m.get());
    EXPECT_EQ(m->action, 0);
    qui_script_step(&p, m.get());
    EXPECT_EQ(m->action, 2);

    std::string many;
    for (int i = 0; i < 65; i++) many += "player:" + std::to_string(i % 9) + ";";
    setenv("ZEP_SCRIPT", many.c_str(), 1);
    qui_script_load();
    EXPECT_EQ(qui_script_command_count(), 64);

    setenv("ZEP_SCRIPT", "bogus;key:NoSuchKey;key:Escape;key:escape;player:12;capbtn:3;view:netplay", 1);
    qui_script_load();
    m = std::make_unique<QuiModel>();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 7; i++) qui_script_step(&p, m.get());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[dbg] unknown command: bogus"), std::string::npos) << err;
    EXPECT_NE(err.find("[dbg] unknown key: NoSuchKey"), std::string::npos) << err;
    EXPECT_EQ(m->config_player, 7);
    EXPECT_TRUE(m->capture.active);
    EXPECT_EQ(m->capture.target, 3);
    EXPECT_EQ(m->page, 3);
    int escapes_down = 0, escapes_up = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) escapes_down++;
        if (e.type == SDL_KEYUP && e.key.keysym.sym == SDLK_ESCAPE) escapes_up++;
    }
    EXPECT_EQ(escapes_down, 2);
    EXPECT_EQ(escapes_up, 2);
    unsetenv("ZEP_SCRIPT");
    SDL_Quit();
}

// What the UI receives over frames run as the page loop runs them (held-back
// events first, then the frame's own through qui_input_defer), a "|" before
// each frame.
namespace {
std::string g_ui_events;
void note_ui_event(const SDL_Event* e) {
    if (e->type == SDL_KEYDOWN || e->type == SDL_KEYUP)
        g_ui_events += std::string(e->type == SDL_KEYDOWN ? "+" : "-") + SDL_GetScancodeName(e->key.keysym.scancode);
    else if (e->type == SDL_TEXTINPUT)
        g_ui_events += std::string("'") + e->text.text + "'";
    else if (e->type == SDL_MOUSEBUTTONDOWN)
        g_ui_events += "click";
    g_ui_events += " ";
}
void run_input_frame(const std::vector<SDL_Event>& events) {
    g_ui_events += "| ";
    qui_input_frame_begin();
    qui_input_release_deferred(note_ui_event);
    for (const SDL_Event& e : events)
        if (!qui_input_defer(&e)) note_ui_event(&e);
}
SDL_Event key_event(Uint32 type, SDL_Scancode code, bool repeat = false, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}
}  // namespace

TEST(LauncherShell, KeyChangesReachTheUiOnceAFrameInOrder) {
    const SDL_Event down = key_event(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE), up = key_event(SDL_KEYUP, SDL_SCANCODE_BACKSPACE);
    SDL_Event text{}, click{};
    text.type = SDL_TEXTINPUT;
    snprintf(text.text.text, sizeof text.text.text, "x");
    click.type = SDL_MOUSEBUTTONDOWN;
    struct Case {
        const char* name;
        std::vector<std::vector<SDL_Event>> frames;
        std::string seen;
    } cases[] = {
        // A tap in one frame: the release waits a frame.
        {"one tap", {{down, up}, {}}, "| +Backspace | -Backspace "},
        // Taps in frames running: each press and release gets a frame of its
        // own, and the text and click typed after them still come after.
        {"taps then text",
         {{down, up}, {down, up}, {text, click}, {}, {}, {}},
         "| +Backspace | -Backspace | +Backspace | -Backspace 'x' click | | "},
        // A release with no press in the frame passes at once; another key
        // does not hold it back; a key repeat is no change.
        {"other keys",
         {{key_event(SDL_KEYDOWN, SDL_SCANCODE_A), up, key_event(SDL_KEYDOWN, SDL_SCANCODE_A, true), text}},
         "| +A -Backspace +A 'x' "},
        // Shift let go right after its Tab: the modifiers stay the Tab's for
        // the frame, and the release waits a frame.
        {"shift let go first",
         {{key_event(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, false, KMOD_LSHIFT)},
          {key_event(SDL_KEYDOWN, SDL_SCANCODE_TAB, false, KMOD_LSHIFT), key_event(SDL_KEYUP, SDL_SCANCODE_LSHIFT)},
          {key_event(SDL_KEYUP, SDL_SCANCODE_TAB)}},
         "| +Left Shift | +Tab | -Left Shift -Tab "},
    };
    for (const Case& c : cases) {
        g_ui_events.clear();
        for (const auto& frame : c.frames) run_input_frame(frame);
        EXPECT_EQ(g_ui_events, c.seen) << c.name;
    }
}

TEST(LauncherShell, ColourKeyAndTgaDepth) {
    std::string dir = fresh_temp_dir("tga");
    std::vector<uint8_t> rgb = {100, 100, 100, 120, 90, 110, 130, 100, 100, 10, 200, 10};  // 4 x 1
    std::string p24 = dir + "/p24.tga", p32 = dir + "/p32.tga";
    stbi_write_tga_with_rle = 0;
    ASSERT_TRUE(stbi_write_tga(p24.c_str(), 4, 1, 3, rgb.data()));
    std::vector<uint8_t> rgba = {100, 100, 100, 255, 120, 90, 110, 255, 130, 100, 100, 255, 10, 200, 10, 255};
    ASSERT_TRUE(stbi_write_tga(p32.c_str(), 4, 1, 4, rgba.data()));
    EXPECT_FALSE(qui_tga_is_32bit(p24.c_str()));
    EXPECT_TRUE(qui_tga_is_32bit(p32.c_str()));
    EXPECT_FALSE(qui_tga_is_32bit((dir + "/missing.tga").c_str()));
    int w = 0, h = 0;
    uint8_t* px = qui_image_load_rgba(p24.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    qui_color_key(px, w, h, 24);
    EXPECT_EQ(px[3], 0);       // the key pixel itself
    EXPECT_EQ(px[7], 0);       // every channel within 24
    EXPECT_EQ(px[11], 255);    // red 30 away
    EXPECT_EQ(px[15], 255);
    free(px);
    px = qui_image_load_rgba(p32.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    qui_color_key(px, w, h, -1);  // as loaded without a key
    EXPECT_EQ(px[3], 255);
    free(px);
}

TEST(LauncherShell, VirtualPadsListedOpenedAndClosedOnDetach) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR), 0);
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    QuiPadInfo list[8];
    testing::internal::CaptureStderr();
    int n = qui_pad_slot_open(list, 8, false);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(n, 1);
    EXPECT_NE(err.find("[launcher] gamepad opened: id="), std::string::npos) << err;
    int id = list[0].instance_id;
    EXPECT_TRUE(qui_pad_is_idle(id));
    SDL_Joystick* js = SDL_JoystickFromInstanceID(id);
    ASSERT_NE(js, nullptr);
    SDL_JoystickSetVirtualButton(js, 0, SDL_PRESSED);
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
    EXPECT_EQ(qui_pad_buttons_held(id) & 1u, 1u);
    EXPECT_FALSE(qui_pad_is_idle(id));
    // A second listing opens nothing new.
    testing::internal::CaptureStderr();
    EXPECT_EQ(qui_pad_slot_open(list, 8, false), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("gamepad opened"), std::string::npos);
    SDL_JoystickDetachVirtual(index);
    EXPECT_EQ(qui_pad_slot_open(list, 8, false), 0);
    EXPECT_EQ(qui_pad_buttons_held(id), 0u);  // slot closed
    EXPECT_TRUE(qui_pad_is_idle(id));
    qui_pad_slots_close();
    SDL_Quit();
    unsetenv("SDL_VIDEODRIVER");
}
