// Bindings and input mapping: names, parsing and formatting, descriptions,
// the mapping over synthetic snapshots, pad scripts and a virtual joystick
// driving the controller port.
#include "window/input.h"
#include "window/settings.h"
#include "support/temp_folder.h"
#include <SDL.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A name that fails to parse is reported with its text, but the test continues with whatever code
// holds, initially -1.
int32_t pad(const char* name) {
    int32_t code = -1;
    EXPECT_TRUE(cyc_binding_parse_pad(name, &code)) << name;
    return code;
}

std::string fmt_pad(int32_t code) {
    char buf[128];
    cyc_binding_format_pad(code, buf, sizeof buf);
    return buf;
}

// Builds an input state by hand, without SDL devices. Zeroing it means no key or button held and
// all axes at rest; each setter returns the object so that calls can be chained. Controllers get
// the ids "guid0", "guid1" and so on, which the device assignment test relies on.
struct Snap {
    CycInputSnapshot s;
    Snap(int controllers = 1) {
        memset(&s, 0, sizeof s);
        s.key_count = CYC_KEY_COUNT;
        s.controller_count = controllers;
        for (int i = 0; i < controllers; i++) snprintf(s.guid[i], sizeof s.guid[i], "guid%d", i);
    }
    Snap& key(SDL_Scancode k) {
        s.keys[k] = 1;
        return *this;
    }
    Snap& button(int c, SDL_GameControllerButton b) {
        // Buttons are one bit each, so several calls for the same controller add up, while keys
        // and axes have their own array slots.
        s.buttons[c] |= 1u << b;
        return *this;
    }
    Snap& axis(int c, SDL_GameControllerAxis a, int v) {
        s.axes[c][a] = (int16_t)v;
        return *this;
    }
};

// Fresh default bindings are used unless custom ones are passed, so changes made in one test
// cannot leak into another.
CycPadMapResult map(const Snap& snap, const CycBindings* custom = nullptr) {
    CycBindings b;
    cyc_bindings_defaults(&b);
    CycPadMapResult r;
    cyc_input_map_pads(custom ? custom : &b, &snap.s, &r);
    return r;
}

std::string write_script(const char* name, const char* text) {
    std::string path = fresh_temp_dir("cyc_mapping") + "/" + name;
    FILE* f = fopen(path.c_str(), "w");
    fputs(text, f);
    fclose(f);
    return path;
}

}  // namespace

TEST(Bindings, ControllerNamesParseAndFormat) {
    // One number holds four kinds of binding: 0 is none, a button is its SDL index plus 1, an axis
    // direction is 100 + 2 * axis plus 1 for the positive side, and a chord is 1000 plus a bit
    // mask. So "b+a" sets bits 0 and 1, gives 1003 and prints in button order as "a+b", while
    // "a+a" has one bit and collapses to the plain button 1. "righttrigger+" is axis 5, thus 111.
    struct Row {
        const char* text;
        int32_t code;  // -1: fails
        const char* formatted;
    } rows[] = {
        {"a", 1, "a"},
        {"  A ", 1, "a"},
        {"DpUp", SDL_CONTROLLER_BUTTON_DPAD_UP + 1, "dpup"},
        {"a+a", 1, "a"},
        {"b+a", 1000 + 3, "a+b"},
        {"back+leftstick", 1000 + (1 << 4) + (1 << 7), "back+leftstick"},
        {"righttrigger+", 100 + 2 * 5 + 1, "righttrigger+"},
        {"leftx-", 100, "leftx-"},
        {"lefty+,ignored", 103, "lefty+"},
        {"", 0, "none"},
        {"NONE", 0, "none"},
        {"touchpad", SDL_CONTROLLER_BUTTON_TOUCHPAD + 1, "touchpad"},
        {"a+", -1, nullptr},
        {"a++b", -1, nullptr},
        {"x+nosuch", -1, nullptr},
        {"bogus-", -1, nullptr},
    };
    for (const Row& r : rows) {
        // 77 is no row's expected code, so a parser that reports success without storing a result
        // is caught.
        int32_t code = 77;
        bool ok = cyc_binding_parse_pad(r.text, &code);
        EXPECT_EQ(ok, r.code >= 0) << r.text;
        if (r.code < 0) continue;
        EXPECT_EQ(code, r.code) << r.text;
        EXPECT_EQ(fmt_pad(code), r.formatted) << r.text;
    }
    // A chord with an empty mask names no button and prints like an unbound entry.
    EXPECT_EQ(fmt_pad(1000), "none");
}

TEST(Bindings, KeyNamesAliasesAndDescriptions) {
    int32_t k = -1;
    EXPECT_TRUE(cyc_binding_parse_key("  Return", &k));
    EXPECT_EQ(k, SDL_SCANCODE_RETURN);
    EXPECT_TRUE(cyc_binding_parse_key("enter", &k));
    EXPECT_EQ(k, SDL_SCANCODE_RETURN);
    EXPECT_TRUE(cyc_binding_parse_key("ESC", &k));
    EXPECT_EQ(k, SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(cyc_binding_parse_key("rctrl", &k));
    EXPECT_EQ(k, SDL_SCANCODE_RCTRL);
    // "None" is a successful parse giving 0, unlike an unknown name, which returns false.
    EXPECT_TRUE(cyc_binding_parse_key("None", &k));
    EXPECT_EQ(k, 0);
    EXPECT_FALSE(cyc_binding_parse_key("no such key", &k));
    char buf[64];
    cyc_binding_format_key(0, buf, sizeof buf);
    EXPECT_STREQ(buf, "None");
    // 600 lies beyond SDL's scancode range of 512 and must print as "None" instead of being looked
    // up.
    cyc_binding_format_key(600, buf, sizeof buf);
    EXPECT_STREQ(buf, "None");
    cyc_binding_format_key(SDL_SCANCODE_F12, buf, sizeof buf);
    EXPECT_STREQ(buf, "F12");

    // Key and pad are joined by " / " and an unbound half is dropped. Single pad inputs use short
    // labels such as LB and RT, chords are spelled out in capitals, and a binding with neither
    // half reads "DISK".
    struct Row {
        CycBinding b;
        const char* text;
    } rows[] = {
        {{SDL_SCANCODE_D, pad("leftshoulder")}, "D / LB"},
        {{0, pad("righttrigger+")}, "RT"},
        {{SDL_SCANCODE_TAB, 0}, "TAB"},
        {{0, 0}, "DISK"},
        {{0, pad("back+leftstick")}, "BACK+LEFTSTICK"},
        {{SDL_SCANCODE_F7, pad("x")}, "F7 / X"},
    };
    for (const Row& r : rows) {
        cyc_binding_describe(&r.b, buf, sizeof buf);
        EXPECT_STREQ(buf, r.text);
    }
}

TEST(Bindings, DefaultsAndNames) {
    CycBindings b;
    cyc_bindings_defaults(&b);
    // Source 1 is the keyboard and 2 a controller; 0 switches a player off, as the assignment test
    // shows.
    EXPECT_EQ(b.source[0], 1);
    EXPECT_EQ(b.source[1], 2);
    EXPECT_EQ(b.deadzone[1], 30);
    EXPECT_EQ(b.buttons[0][2].key, SDL_SCANCODE_BACKSLASH);
    EXPECT_EQ(b.buttons[1][0].key, 0);
    EXPECT_EQ(b.buttons[1][1].pad, pad("x"));
    EXPECT_EQ(b.shortcuts[CYC_SHORTCUT_MENU].key, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(b.shortcuts[CYC_SHORTCUT_REWIND].pad, pad("back+rightstick"));
    EXPECT_STREQ(cyc_input_shortcut_name(2), "fast_forward");
    EXPECT_STREQ(cyc_input_shortcut_label(0), "Disk (show / swap side)");
    // The eight pad buttons have indexes 0 to 7, so 8 is the first one out of range and gives an
    // empty name, not a null pointer.
    EXPECT_STREQ(cyc_input_button_name(8), "");
    EXPECT_STREQ(cyc_input_game_button_label(1), "Game R");
}

TEST(InputMapping, KeysPadsAndOpposites) {
    // Keyboard: A, Start; Up+Down cancel; Left with the stick pushed right cancels.
    auto r = map(Snap(0).key(SDL_SCANCODE_Z).key(SDL_SCANCODE_RETURN).key(SDL_SCANCODE_UP).key(SDL_SCANCODE_DOWN));
    // Pad bits run from the top down: A 0x80, B 0x40, Select 0x20, Start 0x10, Up 0x08, Down 0x04,
    // Left 0x02, Right 0x01. Here A and Start remain, and the opposed Up and Down are both
    // cleared.
    EXPECT_EQ(r.pads[0], 0x90);
    EXPECT_EQ(r.controller[0], -1);
    r = map(Snap(1).key(SDL_SCANCODE_LEFT).axis(0, SDL_CONTROLLER_AXIS_LEFTX, 30000));
    EXPECT_EQ(r.controller[0], 0) << "player 1 on the keyboard takes the first controller";
    // Opposites are cancelled after keyboard and stick are combined, since each source alone gives
    // only one direction.
    EXPECT_EQ(r.pads[0] & 0x03, 0);
    r = map(Snap(1).button(0, SDL_CONTROLLER_BUTTON_DPAD_UP).button(0, SDL_CONTROLLER_BUTTON_DPAD_DOWN)
                .button(0, SDL_CONTROLLER_BUTTON_X));
    EXPECT_EQ(r.pads[0], 0x40);
    // Player 2 on a controller gets the second one.
    r = map(Snap(2).button(1, SDL_CONTROLLER_BUTTON_A).axis(1, SDL_CONTROLLER_AXIS_LEFTY, -20000));
    EXPECT_EQ(r.controller[1], 1);
    // A negative Y value means up, so A and Up give 0x80 + 0x08.
    EXPECT_EQ(r.pads[1], 0x88);
    EXPECT_EQ(r.pads[0], 0);
}

TEST(InputMapping, DeadzoneAndShortcutThresholds) {
    CycBindings b;
    cyc_bindings_defaults(&b);
    b.buttons[0][0].pad = pad("righttrigger+");  // A on the same axis as fast-forward
    b.buttons[0][1].pad = pad("lefttrigger+");
    // The deadzone is a percentage of 32767, rounded down, and the limit itself counts as pressed:
    // 30 gives 9830, so 9829 is not enough. Settings outside 5 to 95 are held to that range; 0
    // acts as 5 (1638) and 100 as 95 (31128), so a resting trigger never counts as pressed and a
    // full pull still does.
    struct Row {
        int deadzone;
        int value;
        uint8_t b_pressed;
    } rows[] = {
        {0, 5 * 32767 / 100, 1},  {0, 5 * 32767 / 100 - 1, 0},   {100, 95 * 32767 / 100, 1},
        {100, 95 * 32767 / 100 - 1, 0},          {30, 30 * 32767 / 100, 1},     {30, 9829, 0},
    };
    for (const Row& row : rows) {
        b.deadzone[0] = row.deadzone;
        auto r = map(Snap(1).axis(0, SDL_CONTROLLER_AXIS_TRIGGERLEFT, row.value), &b);
        // Bit 6 is B, which was bound to the left trigger above.
        EXPECT_EQ((r.pads[0] >> 6) & 1, row.b_pressed) << row.deadzone << " " << row.value;
    }
    // Shortcuts need more than half the range; the axis they take is not seen by A.
    b.deadzone[0] = 30;
    auto r = map(Snap(1).axis(0, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16383), &b);
    EXPECT_EQ(r.shortcuts[CYC_SHORTCUT_FAST_FORWARD], 0);
    // 16383 is past A's deadzone of 9830 but not past half, so the pull goes to the game. One unit
    // more and the shortcut takes the axis away from A.
    EXPECT_EQ(r.pads[0] & 0x80, 0x80);
    r = map(Snap(1).axis(0, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16384), &b);
    EXPECT_EQ(r.shortcuts[CYC_SHORTCUT_FAST_FORWARD], 1);
    EXPECT_EQ(r.pads[0] & 0x80, 0);
}

TEST(InputMapping, ChordsConsumeTheirButtons) {
    CycBindings b;
    cyc_bindings_defaults(&b);
    b.buttons[0][2].pad = pad("back");
    // back+leftstick is the state-menu chord: Select is not pressed with it.
    auto r = map(Snap(1).button(0, SDL_CONTROLLER_BUTTON_BACK).button(0, SDL_CONTROLLER_BUTTON_LEFTSTICK), &b);
    EXPECT_EQ(r.shortcuts[CYC_SHORTCUT_STATE_MENU], 1);
    EXPECT_EQ(r.pads[0] & 0x20, 0);
    // Back alone completes no chord, so nothing consumes it and it arrives as Select.
    r = map(Snap(1).button(0, SDL_CONTROLLER_BUTTON_BACK), &b);
    EXPECT_EQ(r.shortcuts[CYC_SHORTCUT_STATE_MENU], 0);
    EXPECT_EQ(r.pads[0], 0x20);
    // A chord bound to a button is pressed only with all its buttons.
    b.buttons[0][0].pad = pad("x+y");
    r = map(Snap(1).button(0, SDL_CONTROLLER_BUTTON_X), &b);
    EXPECT_EQ(r.pads[0] & 0x80, 0);
    r = map(Snap(1).button(0, SDL_CONTROLLER_BUTTON_X).button(0, SDL_CONTROLLER_BUTTON_Y), &b);
    EXPECT_EQ(r.pads[0] & 0x80, 0x80);
    // Keyboard shortcut keys are consumed: Escape bound to A does not press it.
    b.buttons[0][0].key = SDL_SCANCODE_ESCAPE;
    r = map(Snap(0).key(SDL_SCANCODE_ESCAPE), &b);
    EXPECT_EQ(r.shortcuts[CYC_SHORTCUT_MENU], 1);
    EXPECT_EQ(r.pads[0], 0);
}

TEST(InputMapping, AltEnterAndGameButtons) {
    auto r = map(Snap(0).key(SDL_SCANCODE_RALT).key(SDL_SCANCODE_RETURN));
    EXPECT_EQ(r.shortcuts[CYC_SHORTCUT_FULLSCREEN], 1);
    EXPECT_EQ(r.pads[0] & 0x10, 0) << "Return with Alt does not reach the game";
    CycBindings b;
    cyc_bindings_defaults(&b);
    b.game_buttons[0][1].key = SDL_SCANCODE_E;
    b.game_buttons[1][0].pad = pad("leftshoulder");
    // Shortcuts consume the buttons they use, so the disk shortcut gives up its pad binding before
    // the left shoulder is tried as a game button.
    b.shortcuts[CYC_SHORTCUT_DISK].pad = 0;
    r = map(Snap(2).key(SDL_SCANCODE_E).button(1, SDL_CONTROLLER_BUTTON_LEFTSHOULDER), &b);
    // Game buttons are a bit mask by index: button 1 gives 2 for the first player, button 0 gives
    // 1 for the second.
    EXPECT_EQ(r.game[0], 2u);
    EXPECT_EQ(r.game[1], 1u);
}

TEST(InputMapping, PlayerAssignmentByDevice) {
    CycBindings b;
    cyc_bindings_defaults(&b);
    // Controllers asked for by id are settled before the fallbacks. Otherwise player 1, who is
    // handled as keyboard with a spare controller, would take index 0 first.
    snprintf(b.device[1], sizeof b.device[1], "guid0");
    Snap snap(2);
    int32_t out[2];
    cyc_input_assign_players(&b, &snap.s, out);
    EXPECT_EQ(out[1], 0) << "player 2's device is not taken by player 1's fallback";
    EXPECT_EQ(out[0], 1);
    b.source[0] = 2;
    // Both players now ask for the same id. Player 1 gets it and player 2 falls back to the free
    // controller.
    snprintf(b.device[0], sizeof b.device[0], "guid0");
    cyc_input_assign_players(&b, &snap.s, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    b.source[1] = 1;  // player 2 on the keyboard gets none
    // An empty id means no preference. Player 2's entry still says "guid0", but a keyboard player
    // reserves nothing, so player 1 receives that controller.
    b.device[0][0] = 0;
    cyc_input_assign_players(&b, &snap.s, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], -1);
    b.source[0] = 0;
    auto r = map(Snap(1).button(0, SDL_CONTROLLER_BUTTON_A).key(SDL_SCANCODE_Z), &b);
    EXPECT_EQ(r.pads[0], 0) << "source 0 gives nothing";
}

TEST(PadScript, StepsMasksAndErrors) {
    std::string path = write_script("ok.txt",
                                    "# comment\n\n  10 a b+x lefttrigger+\n"
                                    "20 dpup leftx- # trailing words are inputs\n");
    testing::internal::CaptureStderr();
    // A # starts a comment only at the beginning of a line. After a step it is read as an input
    // name, and one unknown name rejects the whole script.
    EXPECT_FALSE(cyc_input_load_pad_script(path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), path + ": unknown controller input #\n");

    path = write_script("ok2.txt", "# comment\n\n  10 a b+x lefttrigger+\nnot a step\n60 dpup leftx-\n"
                                   "50 start\n120 -\n130 - a\n");
    ASSERT_TRUE(cyc_input_load_pad_script(path.c_str()));
    // "not a step" has no frame number and is skipped without an error, leaving the steps for
    // frames 10, 60, 50, 120 and 130.
    ASSERT_EQ(cyc_pad_script.count, 5);
    const CycPadScriptStep* s = cyc_pad_script.steps;
    EXPECT_EQ(s[0].frame, 10);
    EXPECT_EQ(s[0].buttons, (1u << SDL_CONTROLLER_BUTTON_A) | (1u << SDL_CONTROLLER_BUTTON_B) |
                                (1u << SDL_CONTROLLER_BUTTON_X));
    EXPECT_EQ(s[0].axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT], 32767);
    EXPECT_EQ(s[1].axes[SDL_CONTROLLER_AXIS_LEFTX], -32768);
    // A lone minus makes a step with nothing held, which releases all earlier inputs.
    EXPECT_EQ(s[3].buttons, 0u);
    EXPECT_EQ(s[4].buttons, 0u) << "a single minus ends the line";
    // Steps apply in file order: frame 50 after 60 waits for 60.
    EXPECT_EQ(cyc_input_pad_script_step(9), 0);
    // The result is the number of steps applied by this call, not a running total. At 55 only the
    // step for 10 is due; at 60 that for 60 applies and the waiting 50 follows, giving 2; at 1000
    // the last two apply.
    EXPECT_EQ(cyc_input_pad_script_step(55), 1);
    EXPECT_EQ(cyc_input_pad_script_step(60), 2);
    EXPECT_EQ(cyc_input_pad_script_step(1000), 2);
    // s points into the script's steps and must not be used after this.
    cyc_input_free_pad_script();

    testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_input_load_pad_script("/tmp/cyc_mapping_absent.txt"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot read /tmp/cyc_mapping_absent.txt\n");
}

TEST(PadScript, VirtualJoystickDrivesTheMapping) {
    // SDL reads the driver names when it starts, so they have to be set before SDL_Init; this lets
    // the test run without a display or sound device.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    std::string path = write_script("virt.txt", "0 a dpleft\n5 leftx+ y\n");
    // The script has to be loaded before the pad is attached, since the attach message reports its
    // step count.
    ASSERT_TRUE(cyc_input_load_pad_script(path.c_str()));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_input_attach_virtual_pad());
    cyc_input_scan_controllers();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[cyc input] virtual controller attached (2 steps)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[cyc input] controller 0: Corvane virtual controller ("), std::string::npos) << out;

    CycBindings b;
    cyc_bindings_defaults(&b);
    b.buttons[0][1].pad = pad("y");
    // The order matters: the script sets the virtual pad's state, SDL_JoystickUpdate makes SDL
    // take it over, and only then does the snapshot see it. Without the update the mapping would
    // work on the previous frame's input.
    auto frame = [&](long f) {
        cyc_input_pad_script_step(f);
        SDL_JoystickUpdate();
        CycInputSnapshot snap;
        cyc_input_snapshot(&snap);
        CycPadMapResult r;
        cyc_input_map_pads(&b, &snap, &r);
        return r;
    };
    auto r = frame(0);
    EXPECT_EQ(r.controller[0], 0);
    // A and Left give 0x80 + 0x02. The source is the keyboard, yet player 1 also takes the first
    // controller.
    EXPECT_EQ(r.pads[0], 0x82);
    r = frame(5);
    // Right and Y, bound to B here, give 0x01 + 0x40. A and Left are gone, so a step replaces the
    // whole state instead of adding to it.
    EXPECT_EQ(r.pads[0], 0x41);
    // Handles are closed before their device is detached, and both happen while SDL is still
    // running.
    cyc_input_close_controllers();
    cyc_input_detach_virtual_pad();
    cyc_input_free_pad_script();
    SDL_Quit();
}
