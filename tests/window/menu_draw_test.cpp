// Menu drawing and the overlay host: window sizes and panes of the menu, the
// value texts, toast count-down, the HUD alone, and the overlay drawn over a
// game picture on an offscreen SDL renderer (state restored, golden picture).
#include "host/netplay.h"
#include "platform/png.h"
#include "states_fixture.h"
#include "support/fixtures.h"
#include "support/picture_compare.h"
#include "ui/imgui_compat.h"
#include "window/menu_items.h"
#include "window/overlay.h"
#include "window/states.h"
#include "window/window.h"
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// What get_value reports for whichever row is asked about. ValueTexts sets it before each
// formatting call and leaves 0 behind, so a test that depends on a value should set it first.
int stored_value = 1;
int get_value(void*, const QuiSettingsMenuItem*, int* out) {
    *out = stored_value;
    return 1;
}

// A Dear ImGui context without backends: frames of a given display size.
struct Headless {
    ImGuiContext* ctx;
    // No platform or renderer backend is attached, so the constructor does by hand the setup a
    // backend would otherwise cover.
    Headless() : ctx(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        // With a null name Dear ImGui neither reads nor writes an ini file, so window positions
        // from an earlier run can't change the sizes checked here.
        io.IniFilename = nullptr;
        unsigned char* pixels;
        int w, h;
        // Asking for the pixels builds the font atlas, which NewFrame needs when no renderer
        // backend does it. The atlas owns the pixels and they are not used here.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~Headless() { ImGui::DestroyContext(ctx); }
    // Display size and frame time normally come from a platform backend, so they are set before
    // NewFrame. Render closes the frame, but its draw data goes nowhere; tests look at the
    // context's windows instead.
    void frame(QuiSettingsMenu* m, float w, float h) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(w, h);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        qui_runtime_ui_draw(m);
        ImGui::Render();
    }
    static ImGuiWindow* window(const char* name) {
        // Dear ImGui keeps window objects after they stop being drawn, so finding the name is not
        // enough. Active tells whether the window was submitted in the latest frame.
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active ? w : nullptr;
    }
    // Dear ImGui builds a child window's full name from its parent's name, its own label and an
    // id, so the label is looked for as a substring.
    static bool child_drawn(const char* part) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && strstr(w->Name, part)) return true;
        return false;
    }
};

// Builds the menu from the schema with a getter only, which is enough for drawing and formatting.
// The caller frees it with qui_settings_menu_free.
QuiSettingsMenu* build_menu() {
    QuiSettingsMenuDesc d{};
    d.get = get_value;
    d.capabilities = 0x1C33;
    d.title = "game";
    d.subtitle = "NES";
    d.platform = "nes";
    return qui_settings_menu_schema_build(&d);
}

}  // namespace

TEST(MenuDraw, WindowSizeAndPanes) {
    Headless ui;
    QuiSettingsMenu* m = build_menu();
    qui_settings_menu_open(m);
    ui.frame(m, 1280, 720);
    ImGuiWindow* w = Headless::window("##vintrel-runtime-ui");
    ASSERT_NE(w, nullptr);
    // Both displays leave 48 pixels free in height: 720 - 48 = 672 here and 480 - 48 = 432 below.
    // The width would be 1280 - 48 = 1232 by the same sum but stops at 780, while 600 - 48 = 552
    // stays under that limit.
    EXPECT_EQ(w->Size.x, 780.0f);
    EXPECT_EQ(w->Size.y, 672.0f);
    EXPECT_TRUE(Headless::child_drawn("##sections"));
    EXPECT_TRUE(Headless::child_drawn("##items"));

    qui_settings_menu_select_category(m, 0);
    ui.frame(m, 600, 480);
    w = Headless::window("##vintrel-runtime-ui");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.x, 552.0f);
    EXPECT_EQ(w->Size.y, 432.0f);
    EXPECT_TRUE(Headless::child_drawn("##content"));
    // The section list was drawn in the wide frame, so its window object still exists. This holds
    // because child_drawn skips windows that are not active in the latest frame.
    EXPECT_FALSE(Headless::child_drawn("##sections"));
    qui_settings_menu_free(m);
}

// Formatting a value needs no Dear ImGui context, so there is no Headless here. Each row names an
// index into the menu's item list, which ties the table to the schema's item order.
TEST(MenuDraw, ValueTexts) {
    QuiSettingsMenu* m = build_menu();
    char text[128];
    struct Row {
        int item, value;
        // One case for each way of formatting: a choice shows its label, a choice value without a
        // label (7) shows "Unavailable", a number shows its digits, a toggle shows On or Off, and
        // an action row shows a fixed word.
        const char* want;
    } rows[] = {{0, 1, "Borderless"}, {0, 7, "Unavailable"}, {1, 3, "3"}, {2, 1, "On"}, {2, 0, "Off"}, {6, 0, "OPEN"}};
    for (const Row& r : rows) {
        stored_value = r.value;
        qui_runtime_ui_value_text(m, &m->spec.items[r.item], text, sizeof text);
        EXPECT_STREQ(text, r.want) << m->spec.items[r.item].key;
    }
    // stored_value is still 0 from the last table row, so with a getter this toggle would read
    // "Off". Only the missing getter can produce "Unavailable".
    m->spec.get = nullptr;
    qui_runtime_ui_value_text(m, &m->spec.items[2], text, sizeof text);
    EXPECT_STREQ(text, "Unavailable");
    qui_settings_menu_free(m);
}

TEST(MenuDraw, ToastCountsDownOnlyWhileOpenAndHudDrawsAlone) {
    Headless ui;
    QuiSettingsMenu* m = build_menu();
    // The counter is set directly so that the test knows the exact number of frames to expect.
    m->toast_frames = 90;
    snprintf(m->toast, sizeof m->toast, "Saved");
    ui.frame(m, 800, 600);  // closed: no count-down, nothing drawn
    EXPECT_EQ(m->toast_frames, 90);
    EXPECT_EQ(Headless::window("##vintrel-runtime-ui"), nullptr);
    // The HUD text appears in the toast window, which is separate from the menu window and can be
    // drawn while the menu is closed.
    qui_settings_menu_set_hud(m, "DISK", "Side A");
    ui.frame(m, 800, 600);
    EXPECT_NE(Headless::window("##vintrel-runtime-ui-toast"), nullptr);
    EXPECT_EQ(Headless::window("##vintrel-runtime-ui"), nullptr);
    EXPECT_EQ(ImGui::GetBackgroundDrawList()->CmdBuffer.Size <= 1 && ImGui::GetBackgroundDrawList()->VtxBuffer.Size, 0)
        << "no dimming while closed";
    qui_settings_menu_open(m);
    // The count runs in drawn frames, not in seconds: 90 frames with the menu open use up the 90
    // set above.
    for (int i = 0; i < 90; i++) ui.frame(m, 800, 600);
    EXPECT_EQ(m->toast_frames, 0);
    qui_settings_menu_free(m);
}

// A pointer resting over the rows leaves keys and pads in charge; moving it
// hands the highlight back to the pointer.
TEST(MenuDraw, RestingPointerLeavesTheKeysInCharge) {
    Headless ui;
    QuiSettingsMenu* m = build_menu();
    qui_settings_menu_open(m);
    qui_settings_menu_select_category(m, 0);  // Display: Fullscreen, Window scale
    ui.frame(m, 768, 720);
    ImGuiWindow* items = nullptr;
    // The pane's position and size are needed to aim the pointer, so the window itself is looked
    // up here instead of using child_drawn.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active && strstr(w->Name, "##items")) items = w;
    ASSERT_NE(items, nullptr);
    // Slide the pointer down the pane onto the second row.
    ImGuiIO& io = ImGui::GetIO();
    // The pointer starts at the pane's top edge, 30% in from the left. Going down in steps of 4
    // pixels until the highlight changes avoids fixing the row height in the test.
    float x = items->Pos.x + items->Size.x * 0.3f, y = items->Pos.y;
    for (; y < items->Pos.y + items->Size.y && m->item_index != 1; y += 4.0f) {
        io.MousePos = ImVec2(x, y);
        ui.frame(m, 768, 720);
    }
    ASSERT_EQ(m->item_index, 1u);
    // Resting there, Down three times: 1 -> 0 -> 1 -> 0.
    for (int i = 0; i < 3; i++) {
        // The category has two rows, so Down wraps from the second to the first. An odd number of
        // presses must end on row 0; if the resting pointer took the highlight back after each
        // press, the result would be row 1. The second frame gives a late hover update its chance
        // to do so.
        qui_settings_menu_input(m, QUI_NAV_DOWN, 1, 0);
        ui.frame(m, 768, 720);
        ui.frame(m, 768, 720);
    }
    EXPECT_EQ(m->item_index, 0u) << "the keys chose the first row";
    // The loop added 4 to y after its last frame, so this is 5 pixels below the resting position
    // and counts as a real move.
    io.MousePos = ImVec2(x, y + 1.0f);
    ui.frame(m, 768, 720);
    EXPECT_EQ(m->item_index, 1u) << "a move highlights the row under the pointer";
    qui_settings_menu_free(m);
}

// The overlay host on an offscreen SDL window with the software renderer.
class Overlay : public testing::Test {
protected:
    // Null until SetUp creates them. GoogleTest runs TearDown even when an ASSERT ends SetUp
    // early, and the null checks there rely on this.
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* game = nullptr;
    void SetUp() override {
        // SDL picks its video driver inside SDL_Init, so the variable must be set before that
        // call.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("overlay", 0, 0, 768, 720, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        // The software renderer draws on the CPU, so the pixels compared with the golden pictures
        // don't depend on a graphics driver.
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        // A game picture: colour bars, 256 x 240.
        std::vector<uint32_t> px(256 * 240);
        // Eight bars of 32 pixels: x / 32 runs from 0 to 7 and multiplies the base colour, so the
        // last bar is 7 * 0x1F2937 = 0xDA2081. The row number is ORed into the low byte, which
        // adds a vertical pattern.
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 256; x++) px[(size_t)y * 256 + x] = 0xFF000000u | (uint32_t)((x / 32) * 0x1F2937) | (uint32_t)y;
        game = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 256, 240);
        SDL_UpdateTexture(game, nullptr, px.data(), 256 * 4);
        // The 768 x 720 window is three times this size on both axes. A logical size also gives
        // the overlay a renderer state that it has to put back after drawing.
        SDL_RenderSetLogicalSize(renderer, 256, 240);
        states_setup(fresh_temp_dir("overlay") + "/game.cycstate");
    }
    void TearDown() override {
        // Order matters: the overlay goes first, while the renderer it was set up with still
        // exists. The texture must go before the renderer, because destroying a renderer also
        // frees its textures, and SDL_Quit comes last.
        cyc_ui_shutdown();
        states_teardown();
        if (game) SDL_DestroyTexture(game);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    CycMenuHostConfig config() {
        // Static so that the pointer in the returned struct stays valid after the return. The
        // defaults are written again on each call, so one test's changes don't reach the next. The
        // rest of the host comes from cyc_states, so SetUp must have run.
        static CycSettings settings;
        cyc_settings_defaults(&settings);
        CycMenuHostConfig host = cyc_states.host;
        host.settings = &settings;
        host.title = "window_pad";
        return host;
    }
    void draw_game() {
        // SDL_RenderClear uses the draw colour, which other drawing may have changed. The draw
        // blend mode is left alone here, so the idle test can watch it across this call.
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, game, nullptr, nullptr);
    }
    // The overlay over the game once the first frames settled its layout.
    std::vector<uint32_t> settled_picture(int* w, int* h) {
        // Dear ImGui sizes some content from the frame before, so the first frames can differ. The
        // fourth frame is read before it is presented, because SDL does not keep the back buffer's
        // content after a present.
        for (int frame = 0; frame < 3; frame++) {
            draw_game();
            cyc_ui_render();
            SDL_RenderPresent(renderer);
        }
        draw_game();
        cyc_ui_render();
        return read_back(w, h);
    }
    std::vector<uint32_t> read_back(int* w, int* h) {
        // The output size is in real pixels (768 x 720), not in the logical 256 x 240.
        SDL_GetRendererOutputSize(renderer, w, h);
        std::vector<uint32_t> px((size_t)*w * (size_t)*h);
        SDL_Rect vp;
        SDL_RenderGetViewport(renderer, &vp);
        // With a null rectangle SDL_RenderReadPixels reads the current viewport, so the viewport
        // is widened to the full output first and put back afterwards.
        SDL_RenderSetViewport(renderer, nullptr);
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), *w * 4);
        SDL_RenderSetViewport(renderer, &vp);
        return px;
    }
};

TEST_F(Overlay, IdleOverlayLeavesTheRendererAlone) {
    CycMenuHostConfig host = config();
    ASSERT_TRUE(cyc_ui_init(window, renderer, &host));
    // Set to something other than SDL's default of NONE, so that a change made by the closed
    // overlay would show.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_Rect before;
    SDL_RenderGetViewport(renderer, &before);
    draw_game();
    cyc_ui_render();
    SDL_BlendMode blend;
    SDL_GetRenderDrawBlendMode(renderer, &blend);
    EXPECT_EQ(blend, SDL_BLENDMODE_BLEND);

    cyc_menu_toggle();
    ASSERT_TRUE(cyc_menu_is_open());
    draw_game();
    cyc_ui_render();
    int lw = 0, lh = 0;
    // Logical size and viewport must come back after the menu is drawn, because the game picture
    // drawn in the next frame is placed by them.
    SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    EXPECT_EQ(lw, 256);
    EXPECT_EQ(lh, 240);
    SDL_Rect after;
    SDL_RenderGetViewport(renderer, &after);
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
    SDL_GetRenderDrawBlendMode(renderer, &blend);
    // Unlike the viewport, the BLEND set earlier does not come back once a menu has been drawn:
    // the mode ends as NONE. Code that draws with alpha after the overlay has to set its own blend
    // mode.
    EXPECT_EQ(blend, SDL_BLENDMODE_NONE);
}

TEST_F(Overlay, MenuOverTheGamePicture) {
    CycMenuHostConfig host = config();
    ASSERT_TRUE(cyc_ui_init(window, renderer, &host));
    cyc_menu_toggle();
    cyc_menu_nav(QUI_NAV_ACCEPT, 0);  // into "Display"
    cyc_menu_nav(QUI_NAV_DOWN, 0);    // "Window scale"
    // The footer holds the key hints and, beside Resume, the toast.
    qui_settings_menu_toast(cyc_menu_get(), "Press again to quit");
    int w = 0, h = 0;
    std::vector<uint32_t> px = settled_picture(&w, &h);
    // The sample below relies on this size. At a scale of 3, window pixel (760, 5) shows game
    // pixel (253, 1), and 253 / 32 = 7 is the last bar.
    ASSERT_EQ(w, 768);
    ASSERT_EQ(h, 720);
    // Written before the golden comparison, so the picture is there to look at even when that
    // comparison fails.
    if (const char* out = getenv("CYC_OVERLAY_SHOT")) cyc_png_write(out, px.data(), w, h);
    // The last colour bar shows dimmed at the top right, outside the menu.
    uint32_t bar = px[5 * (size_t)w + 760] & 0xFFFFFF;
    uint32_t undimmed = (7 * 0x1F2937u + 1) & 0xFFFFFF;
    EXPECT_NE(bar, 0u);
    EXPECT_LT(bar & 0xFF, undimmed & 0xFF);
    // Checked by eye once (CYC_OVERLAY_SHOT=path writes the PNG); paddings,
    // spacing, roundings and row height are the launcher theme's.
    EXPECT_EQ(picture_check("overlay_menu", CYC_SOURCE_DIR "/tests/golden/pictures/overlay_menu.png",
                            picture_from_pixels(px.data(), w, h)),
              "");
}

// After the first press the Quit row reads as its confirmation, framed and
// tinted in the theme's warning colour, until the second press.
TEST_F(Overlay, ArmedQuitRowIsHardToMiss) {
    CycMenuHostConfig host = config();
    ASSERT_TRUE(cyc_ui_init(window, renderer, &host));
    cyc_menu_toggle();
    // The list starts at category 0, so three steps down reach category 3.
    for (int i = 0; i < 3; i++) cyc_menu_nav(QUI_NAV_DOWN, 0);
    cyc_menu_nav(QUI_NAV_ACCEPT, 0);  // into "System"
    cyc_menu_nav(QUI_NAV_DOWN, 0);    // "Quit"
    cyc_menu_nav(QUI_NAV_ACCEPT, 0);
    const QuiSettingsMenu* m = cyc_menu_get();
    // Checked before the picture, so a change in row order fails here with a readable text and not
    // as a pixel difference.
    ASSERT_STREQ(qui_settings_menu_item_armed(m, qui_settings_menu_find_item(m, 3, 1)), "Press again to quit");
    int w = 0, h = 0;
    std::vector<uint32_t> px = settled_picture(&w, &h);
    ASSERT_EQ(w, 768);
    EXPECT_EQ(picture_check("overlay_menu_quit_armed", CYC_SOURCE_DIR "/tests/golden/pictures/overlay_menu_quit_armed.png",
                            picture_from_pixels(px.data(), w, h)),
              "");
}

// A row's description wraps inside its row, left of the value column: the
// Leave match row of an online match the launcher arranged reads whole in
// the smallest window.
TEST_F(Overlay, LeaveMatchRowReadsWhole) {
    // Swaps the global online check for one that says yes, and the destructor puts the real one
    // back even if an ASSERT leaves the test early. It must be in place before cyc_ui_init,
    // because the row's label is chosen when the menu is made.
    struct Online {
        Online() { cyc_menu_online = [] { return true; }; }
        ~Online() { cyc_menu_online = nes_netplay_active; }
    } online;
    CycMenuHostConfig host = config();
    // Online, this picks the help text that mentions the launcher's room, which is the longer of
    // the two and so the harder one to fit.
    host.back_to_room = true;
    ASSERT_TRUE(cyc_ui_init(window, renderer, &host));
    cyc_menu_toggle();
    for (int i = 0; i < 3; i++) cyc_menu_nav(QUI_NAV_DOWN, 0);
    cyc_menu_nav(QUI_NAV_ACCEPT, 0);  // into "System"
    const QuiSettingsMenu* m = cyc_menu_get();
    ASSERT_STREQ(qui_settings_menu_find_item(m, 3, 1)->label, "Leave match");
    int w = 0, h = 0;
    std::vector<uint32_t> px = settled_picture(&w, &h);
    ASSERT_EQ(w, 768);
    EXPECT_EQ(picture_check("overlay_menu_leave_match",
                            CYC_SOURCE_DIR "/tests/golden/pictures/overlay_menu_leave_match.png",
                            picture_from_pixels(px.data(), w, h)),
              "");
}

TEST_F(Overlay, RenderBackendFailureLeavesNoMenu) {
    CycMenuHostConfig host = config();
    testing::internal::CaptureStderr();
    // A null renderer makes the render backend fail. Standard error is captured around the call to
    // check the message that goes with the false result.
    EXPECT_FALSE(cyc_ui_init(window, nullptr, &host));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cyc ui: ImGui SDL_Renderer2 initialization failed"), std::string::npos) << err;
    // After a failed start the overlay calls must still be harmless: render and shutdown do
    // nothing visible and toggling opens no menu. TearDown then calls shutdown a second time.
    cyc_ui_render();
    cyc_ui_shutdown();
    cyc_menu_toggle();
    EXPECT_FALSE(cyc_menu_is_open());
}

TEST_F(Overlay, StatesPanelsDrawOverTheGame) {
    CycMenuHostConfig host = config();
    ASSERT_TRUE(cyc_ui_init(window, renderer, &host));
    ASSERT_NE(strstr(cyc_states.quick_state_path, "/overlay"), nullptr) << "slots go to the test's folder";
    std::vector<uint32_t> picture(256 * 240, 0x00336699u);
    // The thumbnail is set before the save so that slot 1 has a picture to show in the browser.
    cyc_states_set_thumbnail(picture.data(), 256, 240);
    cyc_states.selected_slot = 1;
    cyc_states_save_slot();
    for (long f = 1; f <= 12; f++) {
        // The fake host's frame number moves along with each captured frame, so the twelve
        // captures stand for twelve different moments.
        fake_host.frame = f;
        cyc_rewind_capture(f);
    }
    const char* shot = getenv("CYC_OVERLAY_SHOT");
    // The first pass opens the slot browser and the second the rewind panel. Each is closed at the
    // end, so the next one opens from the closed state.
    for (int rewind = 0; rewind < 2; rewind++) {
        ASSERT_TRUE(cyc_states_open(rewind));
        for (int frame = 0; frame < 3; frame++) {
            draw_game();
            cyc_ui_render();
        }
        ImGui::SetCurrentContext(ImGui::GetCurrentContext());
        int w = 0, h = 0;
        std::vector<uint32_t> px = read_back(&w, &h);
        // The thumbnail colour shows in the panel.
        size_t hits = 0;
        // The top byte is masked off because the thumbnail has 0 there while the read-back picture
        // has its own alpha. Only exact colour matches count, so a dimmed or tinted thumbnail
        // would fail.
        for (uint32_t p : px) hits += (p & 0xFFFFFF) == 0x336699u;
        EXPECT_GT(hits, 1000u) << (rewind ? "rewind" : "browser");
        if (shot) cyc_png_write((std::string(shot) + (rewind ? ".rewind.png" : ".states.png")).c_str(), px.data(), w, h);
        cyc_states_close();
    }
    EXPECT_NE(cyc_states.slots[1].thumb.texture, nullptr);  // made on first draw
}
