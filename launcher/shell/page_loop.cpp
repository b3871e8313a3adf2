// Launcher frame loop.
#include "launcher/shell/page_loop.h"
#include "launcher/capture.h"
#include "launcher/model.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/pickers/picker.h"
#include "launcher/pages/widgets.h"
#include "launcher/profiles.h"
#include "launcher/actions.h"
#include "launcher/binds/pad_profiles.h"
#include "launcher/binds/snes_config_controls.h"
#include "launcher/shell/automation.h"
#include "launcher/shell/emoji.h"
#include "launcher/shell/flags.h"
#include "launcher/shell/fonts.h"
#include "launcher/shell/idle_wait.h"
#include "launcher/shell/theme.h"
#include "launcher/shell/window_shell.h"
#include "platform/opener.h"
#include "ui/imgui_compat.h"
#include <imgui_internal.h>
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The emoji of the launcher's own labels (the footer's "\u26a1 Automatch").
const char* const kOwnEmoji = "\xE2\x9A\xA1";
const QuiTheme* g_theme = nullptr;
QuiPadInfo g_pads[8];
int g_pad_count = 0;
bool g_pad_used = false;

// Keys whose state the UI saw change in this frame, the modifiers of the
// frame's first key press (-1: none yet), and the events held back for
// later frames.
std::vector<SDL_Scancode> g_changed_this_frame;
int g_press_mods = -1;
std::vector<SDL_Event> g_deferred;
// Bit b: game controller button b went down in this frame.
uint32_t g_pad_pressed = 0;

// Last mouse motion in logical units, for frames without focus.
bool g_have_motion = false;
// Written by each motion event in the loop after scaling, so it is in the same units as
// io.MousePos, to which it is copied while the window lacks keyboard focus.
ImVec2 g_motion;

QuiTexture load_asset(SDL_Renderer* r, const std::string& name) {
    return qui_texture_load(r, qui_path_resolve(("assets/img/" + name).c_str()).c_str());
}

// Divides positions and relative moves by the ratio in place, so whoever gets the event afterwards
// sees logical units. Results are cut toward zero: at a ratio of 2, x = 301 becomes 150 and a move
// of 1 becomes 0. Events of other types pass unchanged.
void scale_event(SDL_Event* e, float ratio) {
    if (ratio == 1.0f) return;
    if (e->type == SDL_MOUSEMOTION) {
        e->motion.x = (int)(e->motion.x / ratio);
        e->motion.y = (int)(e->motion.y / ratio);
        e->motion.xrel = (int)(e->motion.xrel / ratio);
        e->motion.yrel = (int)(e->motion.yrel / ratio);
    } else if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
        e->button.x = (int)(e->button.x / ratio);
        e->button.y = (int)(e->button.y / ratio);
    }
}

bool is_modifier_key(SDL_Scancode s) { return s >= SDL_SCANCODE_LCTRL && s <= SDL_SCANCODE_RGUI; }

// False when the event changes a key the UI already saw change this frame
// (a key repeat is no change), or carries other modifiers than the frame's
// key press: the UI reads the modifiers once a frame, so a Shift let go
// right after its Tab waits and the Tab reads as Shift+Tab. Otherwise
// notes the change.
bool key_change_fits(const SDL_Event* e) {
    // Events that are not keys always fit; only the queue in qui_input_defer can hold them back.
    if ((e->type != SDL_KEYDOWN && e->type != SDL_KEYUP) || (e->type == SDL_KEYDOWN && e->key.repeat)) return true;
    const int mods = e->key.keysym.mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI);
    // The -1 lets modifier presses through until a real key goes down. From then on the mask must
    // match exactly: after Tab with left Shift, a release of that Shift carries 0 and is refused.
    if (g_press_mods >= 0 && mods != g_press_mods) return false;
    for (SDL_Scancode s : g_changed_this_frame)
        if (s == e->key.keysym.scancode) return false;
    g_changed_this_frame.push_back(e->key.keysym.scancode);
    // Modifier keys do not fix the frame's mask, so Ctrl, Shift and then a letter can all go down
    // within one frame.
    if (e->type == SDL_KEYDOWN && !is_modifier_key(e->key.keysym.scancode)) g_press_mods = mods;
    return true;
}

}  // namespace

// The pointer leads to the loop's own array, which every pass rewrites, so copy entries that must
// last longer. The count is 0 before the first pass and again once the loop has ended.
int qui_pad_list(const QuiPadInfo** list) {
    if (list) *list = g_pads;
    return g_pad_count;
}

// Must run before qui_input_release_deferred, because the events released there are the first
// changes noted for the new frame. The held-back events themselves stay queued.
void qui_input_frame_begin() {
    g_changed_this_frame.clear();
    g_press_mods = -1;
    g_pad_pressed = 0;
}

void qui_pad_press_note(const SDL_Event* e) {
    // The mask has 32 bits, so a higher button number is dropped instead of shifting past its
    // width. Button 6, for example, sets the value 64.
    if (e->type != SDL_CONTROLLERBUTTONDOWN || e->cbutton.button >= 32) return;
    g_pad_pressed |= 1u << e->cbutton.button;
}

bool qui_pad_pressed_this_frame(int button) { return button >= 0 && button < 32 && (g_pad_pressed >> button) & 1u; }

bool qui_input_defer(const SDL_Event* e) {
    // Once one event waits, every later one of whatever type queues behind it, which keeps the
    // order. The queue is tested first, so key_change_fits does not note a key change that is not
    // delivered in this frame.
    if (g_deferred.empty() && key_change_fits(e)) return false;
    g_deferred.push_back(*e);
    return true;
}

// Releases the longest run from the front that fits and stops at the first event that does not. If
// a key goes down, up, down, up within one frame, the first press passes at once; the next three
// frames then release up, down and up, one each.
void qui_input_release_deferred(void (*to_ui)(const SDL_Event* e)) {
    size_t passed = 0;
    while (passed < g_deferred.size() && key_change_fits(&g_deferred[passed])) passed++;
    // The run is copied out and removed from the queue before any callback runs, so a callback
    // that touches the queue cannot disturb this loop.
    std::vector<SDL_Event> ready(g_deferred.begin(), g_deferred.begin() + (std::ptrdiff_t)passed);
    g_deferred.erase(g_deferred.begin(), g_deferred.begin() + (std::ptrdiff_t)passed);
    for (const SDL_Event& e : ready) to_ui(&e);
}

void qui_ui_event(const SDL_Event* e) {
    ImGui_ImplSDL2_ProcessEvent(e);
    if (e->type != SDL_KEYDOWN && e->type != SDL_KEYUP) return;
    ImGuiIO& io = ImGui::GetIO();
    const Uint16 mod = e->key.keysym.mod;
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    io.KeyCtrl = (mod & KMOD_CTRL) != 0;
    io.KeyAlt = (mod & KMOD_ALT) != 0;
    io.KeySuper = (mod & KMOD_GUI) != 0;
}

// Needs a live window and renderer in p, and leaves both to the caller. The textures go into the
// model and are freed before the return. If m->action is already set on entry, no frame runs and
// the setup is simply torn down again.
int backend_run(QuiPlatform* p, QuiModel* m, const QuiTheme* theme) {
    qui_boot_mark("qui:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.ConfigInputTextCursorBlink = false;  // a steady cursor needs no frames while idle
    // Without a file name Dear ImGui neither reads nor writes its imgui.ini layout file.
    io.IniFilename = nullptr;
    const char* nav_always = getenv("ZEP_NAV_ALWAYS");
    bool nav_keep = nav_always && nav_always[0] == '1';
    g_theme = theme;
    cyc_text_link_config().open = qnet_open_url;
    ImGui_ImplSDL2_InitForSDLRenderer(p->window, p->renderer);
    ImGui_ImplSDLRenderer2_Init(p->renderer);
    qui_boot_mark("qui:imgui_gl_ready");

    // Pictures.
    const QuiConsoleProfile* prof = m->profile;
    m->cover_art = qui_texture_load(p->renderer, qui_path_resolve("assets/img/boxart.tga").c_str());
    std::string pad_name = prof && prof->pad_picture ? prof->pad_picture : "pad.tga";
    std::string pad_path = qui_path_resolve(("assets/img/" + pad_name).c_str());
    // A 32-bit picture brings its own alpha. Any other has the colour of its first pixel made
    // transparent, within 24 steps per channel. An unreadable file also takes the keyed path and
    // ends as an empty texture.
    m->pad_picture = qui_tga_is_32bit(pad_path.c_str()) ? qui_texture_load(p->renderer, pad_path.c_str())
                                            : qui_texture_load_keyed(p->renderer, pad_path.c_str(), 24);
    if (prof && prof->pad_analog_picture) m->pad_analog = load_asset(p->renderer, prof->pad_analog_picture);
    if (prof && prof->pad_digital_picture) m->pad_digital = load_asset(p->renderer, prof->pad_digital_picture);
    // A profile without a brand picture gets the default one, while an empty name means no brand
    // mark at all. The wordmark below has no default.
    const char* brand = prof && prof->brand_picture ? prof->brand_picture : "brand_mark.tga";
    if (brand[0]) m->brand_mark = load_asset(p->renderer, brand);
    if (prof && prof->wordmark_picture && prof->wordmark_picture[0])
        m->wordmark = load_asset(p->renderer, prof->wordmark_picture);
    const char* verdict_names[QUI_VERDICT_COUNT] = {"verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga",
                                                    "verdict_none.tga"};
    for (int i = 0; i < QUI_VERDICT_COUNT; i++) m->verdict_icons[i] = load_asset(p->renderer, verdict_names[i]);
    m->memcard_picture = load_asset(p->renderer, "memcard.tga");
    if (qui_port_count(m) > 0) {
        const char* cart_names[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                     "cart_green.tga"};
        for (int i = 0; i < 5; i++) m->cart_icons[i] = load_asset(p->renderer, cart_names[i]);
        m->tpak_picture = load_asset(p->renderer, "tpak_empty.tga");
    }
    if (!qui_flag_atlas_load(qui_path_resolve("assets/img/flags.png").c_str()))
        fprintf(stderr, "[qui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
    qui_boot_mark("qui:textures_loaded");

    std::string fonts[4] = {qui_path_resolve("assets/fonts/LatoLatin-Regular.ttf"),
                            qui_path_resolve("assets/fonts/NotoSansJP-Subset.ttf"),
                            qui_path_resolve("assets/fonts/NotoSansSymbols2-Regular.ttf"),
                            qui_path_resolve("assets/fonts/OpenMoji-black-glyf.ttf")};
    qui_script_load();
    // SDL allocates the base path, so it goes back through SDL_free. When SDL has none, the
    // moderation load is skipped.
    if (char* base = SDL_GetBasePath()) {
        qui_moderation_load(base);
        SDL_free(base);
    }
    const char* smoke_env = getenv("ZEP_SMOKE_FRAMES");
    // An unset or non-numeric value gives 0, which means no limit. With 3, passes 1 to 3 run and
    // the fourth requests a close. Passes count even when their frame is not presented.
    int smoke = smoke_env ? atoi(smoke_env) : 0;
    // Zero marks that no fonts exist yet: it makes the first pass build them and run the extra
    // emoji step.
    float fonts_scale = 0;
    bool first_swap = false;
    // These globals outlive a call, so each visit clears what the last one left: pad use, waiting
    // events and the last mouse position.
    g_pad_used = false;
    g_deferred.clear();
    g_have_motion = false;

    QuiIdleState idle;
    int wait_ms = kQuiBusyWaitMs;
    for (int frame = 1; !m->action && !p->close_requested; frame++) {
        if (smoke > 0 && frame > smoke) {
            p->close_requested = 1;
            break;
        }
        qui_input_frame_begin();
        // Held-back events go in before new ones are read. If some still have to wait, the new
        // ones line up behind them.
        qui_input_release_deferred(qui_ui_event);
        SDL_Event e;
        const bool input = SDL_WaitEventTimeout(&e, wait_ms) != 0;
        if (input) {
            do {
                // Scaling comes first so that the stored motion, the capture and the UI all work
                // with the same coordinates.
                scale_event(&e, p->pixel_ratio);
                if (e.type == SDL_QUIT) p->close_requested = 1;
                if (qui_event_changes_window(&e)) qui_frame_window_changed(&idle);
                if (e.type == SDL_MOUSEMOTION) {
                    g_have_motion = true;
                    g_motion = ImVec2((float)e.motion.x, (float)e.motion.y);
                }
                // In this do-while, continue jumps to the SDL_PollEvent condition and so fetches
                // the next event. A captured event thus never counts as pad use, a noted press or
                // UI input.
                if (qui_capture_event(m, &e)) continue;
                if (e.type == SDL_JOYBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONDOWN) g_pad_used = true;
                // Noted on arrival, before the deferral, so a button press counts for this frame
                // even if the UI gets the event later.
                qui_pad_press_note(&e);
                if (qui_input_defer(&e)) continue;
                qui_ui_event(&e);
            } while (SDL_PollEvent(&e));
        }
        qui_window_metrics_refresh(p);
        // Has to happen before ImGui::NewFrame, since Dear ImGui locks the font atlas from there
        // until the frame ends.
        if (p->scale != fonts_scale || qui_emoji_rebuild_requested()) {
            bool first = fonts_scale == 0;
            qui_fonts_build(theme, p->scale, fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str(), fonts[3].c_str());
            // Emoji in the launcher's own labels get their glyphs before the
            // first frame, so it never shows "?" in their place.
            if (first && qui_emoji_glyph_for(kOwnEmoji, strlen(kOwnEmoji)) && qui_emoji_rebuild_requested())
                qui_fonts_build(theme, p->scale, fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str(),
                                fonts[3].c_str());
            fonts_scale = p->scale;
            if (first) qui_boot_mark("qui:fonts_built");
        }
        // Polled on every pass, so pads plugged in or removed show up without an event. The model
        // gets its own copy before the assign and capture calls that follow.
        g_pad_count = qui_pad_slot_open(g_pads, 8, m->desc.gyro != 0);
        memcpy(m->pads, g_pads, sizeof g_pads);
        m->pad_count = g_pad_count;
        qui_psx_pads_assign(m, g_pads, g_pad_count);
        qui_snes_pads_assign(m, g_pads, g_pad_count);
        qui_capture_pad_poll(m);

        ImGui_ImplSDLRenderer2_NewFrame();
        // Pads steer the UI only after a button was pressed in this visit, and not during a
        // capture or an automatic mapping, where presses are meant as bindings. The flag is set
        // before ImGui_ImplSDL2_NewFrame, which checks it when reading gamepads.
        bool pad_nav = !qui_capture_running(m) && qui_auto_map_index() < 0 && g_pad_used;
        if (pad_nav) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        ImGui_ImplSDL2_NewFrame();
        // Replaces the size the SDL backend has just set, so it must come after that call. Layout
        // then uses the logical units of the scaled mouse events, and the framebuffer scale brings
        // the result back to pixels. A minimized window gets size 0, so nothing is drawn.
        if (p->window && p->pixel_ratio != 1.0f && p->logical_w > 0) {
            if (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) io.DisplaySize = ImVec2(0, 0);
            else {
                io.DisplaySize = ImVec2((float)p->logical_w, (float)p->logical_h);
                io.DisplayFramebufferScale = ImVec2(p->scale, p->scale);
            }
        }
        // 1.86 reads the mouse position only with focus: a hidden or
        // unfocused window follows the last motion event.
        if (SDL_GetKeyboardFocus() != p->window && g_have_motion) io.MousePos = g_motion;
        else if (p->pixel_ratio != 1.0f && SDL_GetKeyboardFocus() == p->window) {
            // Works from the desktop position because the backend's own reading is not divided by
            // the ratio. With the pointer at 900, the window at 100 and a ratio of 2, x becomes
            // 400.
            int gx = 0, gy = 0, wx = 0, wy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            SDL_GetWindowPosition(p->window, &wx, &wy);
            io.MousePos = ImVec2((gx - wx) / p->pixel_ratio, (gy - wy) / p->pixel_ratio);
        }
        ImGui::NewFrame();
        if (nav_keep) {
            ImGuiContext& g = *GImGui;
            // NewFrame can hide the navigation highlight after mouse use, so the flag is cleared
            // on every frame before the pages draw.
            g.NavDisableHighlight = false;
        }
        qui_launcher_draw(m, theme, (float)p->logical_w, (float)p->logical_h);
        qui_window_title_follow(p, m->desc.window_title);
        wait_ms = qui_frame_wait_ms(&idle, m, input);
        ImGui::Render();
        // A frame that shows what the window already shows is not drawn.
        const bool scripted = qui_script_active();
        // Input, a running script or the lack of a first swap forces the frame through; otherwise
        // the digest and the window frames decide.
        if (!qui_frame_shows_change(&idle, ImGui::GetDrawData(), input || scripted || !first_swap)) {
            // The script also advances on frames that are not drawn; without this step it would
            // stand still on an unchanged page.
            qui_script_step(p, m);
            continue;
        }
        // Resets the renderer to whole-target pixels, so that only Dear ImGui's framebuffer scale
        // applies to the draw data.
        SDL_RenderSetScale(p->renderer, 1, 1);
        SDL_RenderSetViewport(p->renderer, nullptr);
        const float* bg = theme->colors[QUI_COL_BG];
        SDL_SetRenderDrawColor(p->renderer, (Uint8)(bg[0] * 255 + 0.5f), (Uint8)(bg[1] * 255 + 0.5f),
                               (Uint8)(bg[2] * 255 + 0.5f), 255);
        SDL_RenderClear(p->renderer);
        ImGui_ImplSDLRenderer2_RenderDrawData(ImGui::GetDrawData(), p->renderer);
        // Runs between drawing and swapping, because SDL does not keep the back buffer's contents
        // once it has been presented.
        qui_script_step(p, m);
        qui_window_swap(p);
        if (!first_swap) {
            first_swap = true;
            qui_boot_mark("qui:first_swap");
        }
    }

    qui_boot_mark("qui:action_requested");
    // Closing the slots ends the live list, but the pad assignment is stored only at the very end,
    // when the action is known. It therefore works from this copy.
    QuiPadInfo last_pads[8];
    memcpy(last_pads, g_pads, sizeof g_pads);
    const int last_pad_count = g_pad_count;
    qui_pad_slots_close();
    g_pad_count = 0;
    qui_boot_mark("qui:input_closed");
    // Textures belong to the renderer, so they are freed while it still exists. Pictures that were
    // not loaded have a null id and are passed over.
    for (QuiTexture* t : {&m->cover_art, &m->pad_picture, &m->pad_analog, &m->pad_digital, &m->brand_mark,
                          &m->wordmark, &m->memcard_picture, &m->tpak_picture})
        qui_texture_free(t);
    for (QuiTexture& t : m->cart_icons) qui_texture_free(&t);
    for (QuiTexture& t : m->verdict_icons) qui_texture_free(&t);
    // Both backends shut down before the context, since they still reach into it while closing.
    ImGui_ImplSDLRenderer2_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(ctx);
    g_theme = nullptr;
    qui_pages_theme_set(nullptr);
    g_deferred.clear();
    // A built-in browser still open is cancelled with the visit: its
    // completion holds this visit's model.
    if (qui_builtin_picker().open || qui_builtin_picker().on_done) qui_picker_finish(nullptr);
    qui_boot_mark("qui:backend_closed");
    // An action the model already chose wins over a close request. Closing the window during a
    // game means going on with play, so the mods are committed first; outside a game it means
    // quit.
    if (p->close_requested && !m->action) {
        if (m->desc.in_game) {
            qui_mods_commit_for_play(m);
            m->action = 1;
        } else {
            m->action = 2;
        }
    }
    // Play and restart keep the controllers the players used.
    if (m->action == 1 || m->action == 3) qui_psx_pads_persist(m, last_pads, last_pad_count);
    return m->action;
}
