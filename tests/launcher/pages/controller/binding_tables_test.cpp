// The binding tables, the shortcut tables and the assist tools page over a
// real NES visit and the psx bridge descriptor, with keys and pad buttons
// fed through the core's capture filter and a virtual game controller on
// SDL's dummy drivers; every file in a temporary folder.
#include "launcher/actions.h"
#include "launcher/binds/bind_model.h"
#include "launcher/capture.h"
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"
#include "launcher/setting_ops.h"
#include "launcher/shell/theme.h"
#include "launcher/shell/window_shell.h"
#include "body_frames.h"
#include "support/launcher_descs.h"
#include "support/temp_folder.h"
#include "support/virtual_pad.h"
#include <SDL2/SDL.h>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

namespace {

struct Visit {
    TempFolder dir{"binding_tables"};
    std::unique_ptr<LauncherDesc> desc;
    std::unique_ptr<QuiModel> m;
    explicit Visit(const char* console) {
        desc = strcmp(console, "nes") == 0    ? nes_cartridge_desc(dir.path())
               : strcmp(console, "fds") == 0 ? nes_disk_desc(dir.path())
                                              : platform_desc(console, dir.path());
        m = model_for(desc->desc);
        qui_binds_load(m.get(), dir.file("config.ini").c_str(), dir.file("keybinds.ini").c_str());
        m->block.input_source[0] = 1;
    }
    // Every file under the folder with its size and time.
    std::map<std::string, std::filesystem::file_time_type> files() const {
        std::map<std::string, std::filesystem::file_time_type> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            out[e.path().string()] = e.last_write_time();
        return out;
    }
};

struct Tables : Body {
    explicit Tables(QuiModel* m, int seat = 0) : Body([m, seat] { qui_binding_tables(m, qui_pages_theme(), seat); }) {
        frame();
    }
};

void feed_key(QuiModel* m, SDL_Scancode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    qui_capture_event(m, &e);
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

ImU32 theme_colour(int role) { return packed(qui_pages_theme()->colors[role]); }

// SDL's dummy drivers with one virtual controller open in the pad slots.
class PadTables : public testing::Test {
protected:
    void SetUp() override {
        // The NES descriptor comes from one real launcher visit per process,
        // which closes the pad slots and quits SDL as it ends: take it before
        // the pad is opened.
        TempFolder warm("binding_tables");
        nes_cartridge_desc(warm.path());
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        vjoy_ = virtual_pad_attach("Test Pad");
        ASSERT_GE(vjoy_, 0) << SDL_GetError();
        QuiPadInfo list[8];
        ASSERT_EQ(qui_pad_slot_open(list, 8, false), 1);
        pad_ = list[0];
        joy_ = SDL_JoystickFromInstanceID(pad_.instance_id);
        // Triggers at rest (a centred virtual axis reads as half pressed).
        SDL_JoystickSetVirtualAxis(joy_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(joy_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        SDL_GameControllerUpdate();
    }
    void TearDown() override {
        qui_pad_slots_close();
        if (vjoy_ >= 0) SDL_JoystickDetachVirtual(vjoy_);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    void hold(int button, bool down) {
        SDL_JoystickSetVirtualButton(joy_, button, down);
        SDL_GameControllerUpdate();
    }
    void seat_on_pad(QuiModel* m) {
        m->pads[0] = pad_;
        m->pad_count = 1;
        qui_player_source_set(m, 0, 2, pad_.instance_id, pad_.name, pad_.guid);
    }
    QuiPadInfo pad_{};
    int vjoy_ = -1;
    SDL_Joystick* joy_ = nullptr;
};

}  // namespace

// Host rows: a captured key lands in the block and reads as its name;
// Reset copies the rows back from the snapshot without touching a file.
TEST(BindingTables, HostRowsCaptureAndResetFromSnapshot) {
    Visit v("nes");
    QuiModel* m = v.m.get();
    Tables t(m);
    EXPECT_TRUE(t.shows("INPUT BINDINGS - PLAYER 1")) << t.text;
    ASSERT_TRUE(t.click("bind key 0"));
    t.frame();
    EXPECT_TRUE(t.shows("[ press a key... ]")) << t.text;
    feed_key(m, SDL_SCANCODE_Q);
    t.frame();
    EXPECT_EQ(m->block.key_codes[0][0], SDL_SCANCODE_Q);
    EXPECT_TRUE(t.shows("[ Q ]")) << t.text;
    const auto files = v.files();
    ASSERT_TRUE(t.click("bind reset"));
    t.frame();
    EXPECT_NE(m->block.key_codes[0][0], SDL_SCANCODE_Q);
    EXPECT_FALSE(t.shows("[ Q ]")) << t.text;
    EXPECT_EQ(std::memcmp(m->block.key_codes[0], m->defaults.key_codes[0], sizeof m->block.key_codes[0]), 0);
    EXPECT_EQ(v.files(), files);
}

// Keyboard Auto Map walks the table, one key per button, and ends after
// the last; Esc during a capture ends the run.
TEST(BindingTables, AutoMapWalksTheTableAndEscEndsIt) {
    Visit v("nes");
    QuiModel* m = v.m.get();
    Tables t(m);
    ASSERT_TRUE(t.click("auto map"));
    const int total = qui_player_button_count(m, 0);
    for (int i = 0; i < total; i++) {
        t.frame();
        ASSERT_TRUE(m->capture.active) << i;
        EXPECT_EQ(m->capture.target, i);
        EXPECT_EQ(qui_auto_map_index(), i + 1);
        char line[64];
        snprintf(line, sizeof line, "Auto Map %d/%d - press %s", i + 1, total, m->profile->buttons[i].name);
        EXPECT_TRUE(t.shows(line)) << t.text;
        feed_key(m, (SDL_Scancode)(SDL_SCANCODE_A + i));
    }
    t.frame();
    EXPECT_EQ(qui_auto_map_index(), -1);
    EXPECT_FALSE(m->capture.active);
    for (int i = 0; i < total; i++) EXPECT_EQ(m->block.key_codes[0][i], SDL_SCANCODE_A + i);

    ASSERT_TRUE(t.click("auto map"));
    t.frame();
    ASSERT_TRUE(m->capture.active);
    feed_key(m, SDL_SCANCODE_ESCAPE);
    t.frame();
    t.frame();
    EXPECT_EQ(qui_auto_map_index(), -1);
    EXPECT_FALSE(m->capture.active);
    EXPECT_TRUE(t.shows("Auto Map All")) << t.text;
}

// Gamepad Auto Map waits while a button is held and captures the next
// button once it is released.
TEST_F(PadTables, AutoMapWaitsForTheReleasedPad) {
    Visit v("nes");
    QuiModel* m = v.m.get();
    seat_on_pad(m);
    Tables t(m);
    hold(SDL_CONTROLLER_BUTTON_A, true);
    ASSERT_TRUE(t.click("auto map"));
    t.frame();
    EXPECT_TRUE(t.shows("Auto Map - release the controller to continue")) << t.text;
    EXPECT_FALSE(m->capture.active);
    EXPECT_EQ(qui_auto_map_index(), 0);
    hold(SDL_CONTROLLER_BUTTON_A, false);
    t.frame();
    ASSERT_TRUE(m->capture.active);
    EXPECT_TRUE(m->capture.pad);
    EXPECT_EQ(m->capture.target, 0);
    EXPECT_TRUE(t.shows("on the controller")) << t.text;
    feed_key(m, SDL_SCANCODE_ESCAPE);
    t.frame();
    EXPECT_EQ(qui_auto_map_index(), -1);
}

// psx keyboard grid: one key held by two buttons is drawn in the warning
// colour and each tooltip names the other; right-click clears a slot.
TEST(BindingTables, PsxDuplicateKeyAndRightClick) {
    Visit v("psx");
    QuiModel* m = v.m.get();
    Tables t(m);
    EXPECT_TRUE(t.shows("KEYBOARD BINDINGS - PLAYER 1")) << t.text;
    ASSERT_TRUE(t.click("bind key 6"));  // Cross
    feed_key(m, SDL_SCANCODE_J);
    t.frame();
    ASSERT_TRUE(t.click("bind alt 5"));  // Circle
    feed_key(m, SDL_SCANCODE_J);
    t.frame();
    ASSERT_STREQ(m->labels.key[0][6], m->labels.alt_key[0][5]);
    ASSERT_NE(m->labels.key[0][6][0], 0);
    t.f.mouse_move(-50, -50);
    t.frame();
    EXPECT_TRUE(t.colours("bind key 6", true).count(theme_colour(QUI_COL_WARNING)));
    EXPECT_TRUE(t.colours("bind alt 5", true).count(theme_colour(QUI_COL_WARNING)));
    ASSERT_TRUE(t.hover("bind key 6"));
    EXPECT_TRUE(t.shows("Also bound to: Circle")) << t.text;
    ASSERT_TRUE(t.hover("bind alt 5"));
    EXPECT_TRUE(t.shows("Alternate bind:")) << t.text;
    EXPECT_TRUE(t.shows("Also bound to: Cross")) << t.text;
    t.f.mouse_button(1, true);
    t.frame();
    t.f.mouse_button(1, false);
    t.frame();
    EXPECT_STREQ(m->labels.alt_key[0][5], "(unbound)");
    t.frame();
    EXPECT_FALSE(t.colours("bind key 6", true).count(theme_colour(QUI_COL_WARNING)));
}

// psx gamepad grid: three columns holding their buttons top to bottom.
TEST_F(PadTables, PsxPadGridColumns) {
    Visit v("psx");
    QuiModel* m = v.m.get();
    seat_on_pad(m);
    Tables t(m);
    EXPECT_TRUE(t.shows("GAMEPAD BINDINGS - PLAYER 1")) << t.text;
    const int columns[3][8] = {{0, 1, 2, 3, 16, 17, 18, 19}, {6, 5, 7, 4, 20, 21, 22, 23}, {8, 9, 10, 11, 14, 15, 12, 13}};
    float last_x = -1;
    for (const auto& column : columns) {
        char id[32];
        snprintf(id, sizeof id, "bind pad %d", column[0]);
        const QuiProbeRect* top = t.f.probe(id);
        ASSERT_NE(top, nullptr) << id;
        EXPECT_GT(top->x0, last_x);
        last_x = top->x0;
        float y = top->y0;
        for (int r = 1; r < 8; r++) {
            snprintf(id, sizeof id, "bind pad %d", column[r]);
            const QuiProbeRect* cell = t.f.probe(id);
            ASSERT_NE(cell, nullptr) << id;
            EXPECT_FLOAT_EQ(cell->x0, top->x0) << id;
            EXPECT_GT(cell->y0, y) << id;
            y = cell->y0;
        }
    }
    ASSERT_TRUE(t.click("bind pad 6"));
    t.frame();
    // The core arms a pad capture waiting for release; the page loop's poll
    // ends the wait once the pad is idle.
    EXPECT_TRUE(t.shows("[ release button... ]")) << t.text;
    EXPECT_TRUE(t.shows("Release Button (Esc cancels, Backspace unbinds)")) << t.text;
    qui_capture_pad_poll(m);
    t.frame();
    EXPECT_TRUE(t.shows("[ press a button... ]")) << t.text;
    EXPECT_TRUE(t.shows("Map an input to Cross (Esc cancels, Backspace unbinds)")) << t.text;
}

// Host shortcut rows: all of them or up to the limit; chords joined by
// " + "; 11 rows for a disk image.
TEST(ShortcutTables, RowsAndChords) {
    struct Case { const char* console; int rows; };
    for (const Case& c : {Case{"nes", 10}, Case{"fds", 11}}) {
        Visit v(c.console);
        QuiModel* m = v.m.get();
        ASSERT_EQ(m->desc.shortcut_count, c.rows) << c.console;
        m->block.shortcut_pads[0] = 1000 + 1 + 2;
        int limit = 0;
        Body b([m, &limit] { qui_shortcut_table(m, qui_pages_theme(), "assist_binds", limit, true); });
        b.frame();
        char id[32];
        snprintf(id, sizeof id, "shortcut key %d", c.rows - 1);
        EXPECT_NE(b.f.probe(id), nullptr) << c.console;
        snprintf(id, sizeof id, "shortcut key %d", c.rows);
        EXPECT_EQ(b.f.probe(id), nullptr) << c.console;
        char chord[96];
        qui_pad_binding_text(1000 + 1 + 2, chord, sizeof chord);
        EXPECT_NE(std::string(chord).find(" + "), std::string::npos) << chord;
        EXPECT_TRUE(b.shows(chord)) << b.text;
        limit = 3;
        b.frame();
        EXPECT_NE(b.f.probe("shortcut key 2"), nullptr);
        EXPECT_EQ(b.f.probe("shortcut key 3"), nullptr);
    }
}

// psx: the controller column needs player 1's pad open; single buttons
// read "select + ..." with the chord hint once.
TEST_F(PadTables, PsxShortcutColumn) {
    Visit v("nes");
    QuiModel* m = v.m.get();
    m->profile = qui_console_profile_by_id("psx");
    m->block.shortcut_pads[0] = 1;
    m->block.shortcut_pads[1] = 2;
    Body b([m] { qui_shortcut_table(m, qui_pages_theme(), "assist_binds", 0, true); });
    b.frame();
    EXPECT_TRUE(b.shows("Controller shortcuts hidden: set Player 1's input source to a gamepad.")) << b.text;
    EXPECT_EQ(b.f.probe("shortcut pad 0"), nullptr);
    m->block.input_source[0] = 2;
    snprintf(m->block.pad_guid[0], 40, "0300ffff");
    b.frame();
    EXPECT_TRUE(b.shows("Controller shortcuts hidden: Player 1's gamepad is not connected.")) << b.text;
    seat_on_pad(m);
    b.frame();
    EXPECT_NE(b.f.probe("shortcut pad 0"), nullptr);
    char plain[96];
    qui_pad_binding_text(1, plain, sizeof plain);
    EXPECT_TRUE(b.shows(std::string("select + ") + plain)) << b.text;
    EXPECT_EQ(count_of(b.text, "Single-button shortcuts fire with Select held"), 1u) << b.text;
}

// The assist page: the slider only for a real range; without shortcut
// rows still the checkbox and the default description.
TEST(AssistToolsPage, SliderAndRows) {
    Visit v("nes");
    QuiModel* m = v.m.get();
    Body b([m] { qui_assist_tools_page(m, qui_pages_theme()); });
    m->fast_forward_min = m->fast_forward_max = 4;
    b.frame();
    EXPECT_TRUE(b.shows("Enable Assist Tools / Cheats")) << b.text;
    EXPECT_TRUE(b.shows("This optional host mode enables game-specific convenience features.")) << b.text;
    EXPECT_FALSE(b.shows("FAST-FORWARD SPEED")) << b.text;
    EXPECT_TRUE(b.shows("HOST SHORTCUTS")) << b.text;
    m->fast_forward_min = 2;
    m->fast_forward_max = 8;
    b.frame();
    EXPECT_TRUE(b.shows("FAST-FORWARD SPEED")) << b.text;
    m->desc.shortcut_rows = 0;
    b.frame();
    EXPECT_TRUE(b.shows("Enable Assist Tools / Cheats")) << b.text;
    EXPECT_FALSE(b.shows("HOST SHORTCUTS")) << b.text;
    EXPECT_EQ(b.f.probe("shortcut key 0"), nullptr);
}

// Both shortcut tables capture a row's key through the core's filter,
// Backspace unbinds it, and the assist naming changes the titles; the
// assist page's table resets the rows to the host's defaults.
TEST(ShortcutTables, RowCaptureUnbindAndReset) {
    struct Case {
        bool controller_page, assist;
        const char *waiting, *title, *note;
    };
    const Case cases[] = {
        {false, false, "[ press a key... ]", "HOST SHORTCUTS", "Press a controller button or chord."},
        {false, true, "[ press a key... ]", "ASSIST CONTROLS",
         "Global controls; they only operate while Assist Tools is enabled."},
        {true, false, "[ key... ]", "HOST SHORTCUTS", "(keyboard and controller)"},
        {true, true, "[ key... ]", "ASSIST SHORTCUTS", "(global; requires Assist Tools)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.controller_page ? " controller page" : " assist page"));
        Visit v("nes");
        QuiModel* m = v.m.get();
        m->desc.assist_naming = c.assist ? 1 : 0;
        Body b([m, &c] {
            if (c.controller_page) qui_controller_shortcut_table(m, qui_pages_theme());
            else qui_shortcut_table(m, qui_pages_theme(), "assist_binds", 0, true);
        });
        b.frame();
        EXPECT_TRUE(b.shows(c.title)) << b.text;
        EXPECT_TRUE(b.shows(c.note)) << b.text;
        EXPECT_FALSE(b.shows("Listening...")) << b.text;
        ASSERT_NE(m->block.shortcut_keys[1], 0);
        const size_t unbound = count_of(b.text, "(unbound)");
        ASSERT_TRUE(b.click("shortcut key 1"));
        b.frame();
        EXPECT_TRUE(b.shows(c.waiting)) << b.text;
        EXPECT_TRUE(b.shows("Listening... (Esc cancels, Backspace unbinds)")) << b.text;
        feed_key(m, SDL_SCANCODE_F5);
        b.frame();
        EXPECT_EQ(m->block.shortcut_keys[1], SDL_SCANCODE_F5);
        EXPECT_TRUE(b.shows("[ F5 ]")) << b.text;
        EXPECT_FALSE(b.shows("Listening...")) << b.text;

        ASSERT_TRUE(b.click("shortcut key 1"));
        feed_key(m, SDL_SCANCODE_BACKSPACE);
        b.frame();
        EXPECT_EQ(m->block.shortcut_keys[1], 0);
        EXPECT_EQ(count_of(b.text, "(unbound)"), unbound + 1) << b.text;
        EXPECT_EQ(b.f.probe("shortcut reset") != nullptr, !c.controller_page);
        if (c.controller_page) continue;
        EXPECT_TRUE(b.shows(c.assist ? "Reset Assist Controls" : "Reset Host Shortcuts")) << b.text;
        const auto files = v.files();
        ASSERT_TRUE(b.click("shortcut reset"));
        EXPECT_EQ(m->block.shortcut_keys[1], m->shortcut_default_keys[1]);
        EXPECT_EQ(v.files(), files);
    }
}
