// Window frame loop: events and shortcuts, the machine frame, audio into the
// SDL queue, present with the overlay, pacing, quick save/load and shutdown.
#include "engine/cheat.h"
#include "engine/present.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "game/module/module.h"
#include "host/diag/diag.h"
#include "host/disk_host.h"
#include "host/input.h"
#include "host/netplay.h"
#include "host/replay/replay.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "platform/fs.h"
#include "platform/png.h"
#include "platform/signals.h"
#include "window/input.h"
#include "window/menu_items.h"
#include "window/overlay.h"
#include "window/states.h"
#include "window/tcp_server.h"
#include "window/window.h"
#include <SDL.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

// [SECTION] Loop state and quick states

static struct {
    // Shortcut states of the previous pass, kept to find the moment each one goes down.
    uint8_t prev_shortcuts[CYC_SHORTCUTS];
    bool menu_prev;
    // Set when the menu closes, and blanks the game's input until everything has been released.
    bool suppress;
    unsigned screenshots;
    int32_t passes;
    // All four are in performance counter ticks. next is the deadline of the current pass and
    // moves on by one period at a time.
    uint64_t period, freq, next, last_present;
    uint64_t bench_start, bench_frame, produced, queued;
    uint64_t start_cycles;
    char toast_title[64], toast_body[128];
    uint64_t toast_until;
    // Copies of the text on display, because the pointers used during a pass may refer to buffers
    // on its stack.
    char shown_title[64], shown_body[256];
    bool toast_visible;
    char shot_path[1024];
    // Id to answer once the screenshot is written, -1 when none is waiting.
    int shot_request;
} lp;

// ---- quick save and load ---------------------------------------------------------

void cyc_quick_state_path(char* buffer, size_t size) {
    // Builds the state file's path from the image name: "/roms/Game.v1.nes" becomes "Game.v1" and
    // ends up as "saves/Game.v1.cycstate" beside the settings file. Both slash styles are accepted
    // as separators in the image path.
    const char* image = cyc_win.rom_path;
    const char* base = image;
    for (const char* p = image; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    char name[1024];
    snprintf(name, sizeof name, "%s", *base ? base : "game");
    char* dot = strrchr(name, '.');
    // Only the last extension is cut, and a name that begins with its only dot, such as ".nes", is
    // kept whole.
    if (dot && dot != name) *dot = 0;
    // The saves folder beside the program, found as the settings file is.
    char folder[1100];
    snprintf(folder, sizeof folder, "%s", cyc_settings_default_path());
    char* slash = strrchr(folder, '/');
    if (slash) snprintf(slash + 1, sizeof folder - (size_t)(slash + 1 - folder), "saves");
    else snprintf(folder, sizeof folder, "saves");
    plat_make_dir(folder);
    // Disk programs get another extension, so a disk and a cartridge image of the same name do not
    // share one state file.
    snprintf(buffer, size, "%s/%s.%s", folder, name, cyc_win.disk_program ? "state" : "cycstate");
}

static void state_toast(const char* title, const char* message) {
    snprintf(lp.toast_title, sizeof lp.toast_title, "%s", title);
    snprintf(lp.toast_body, sizeof lp.toast_body, "%s", message);
    // Shown for two and a half seconds, unless the disk status takes its place.
    lp.toast_until = SDL_GetTicks64() + 2500;
    printf("[cyc state] f=%ld %s%s%s\n", cyc_win.frame, title, message[0] ? ": " : "", message);
    fflush(stdout);
}

bool cyc_quick_save() {
    char message[256] = "";
    bool ok;
    if (nes_netplay_active()) {
        snprintf(message, sizeof message, "Save states are unavailable during online play");
        ok = false;
    } else {
        ok = cyc_state_save_file(cyc_win.quick_state_path, message, sizeof message);
    }
    state_toast(ok ? "STATE SAVED" : "STATE NOT SAVED", ok ? "" : message);
    return ok;
}

bool cyc_quick_load() {
    char message[256] = "";
    bool ok;
    if (nes_netplay_active()) {
        snprintf(message, sizeof message, "Load state is unavailable during online play");
        ok = false;
    } else {
        ok = cyc_state_load_file(cyc_win.quick_state_path, message, sizeof message);
        // Runs only after a successful load, so a failed one does not make the window act as if
        // the machine had changed.
        if (ok) cyc_window_state_loaded(true);
    }
    state_toast(ok ? "STATE LOADED" : "STATE NOT LOADED", ok ? "" : message);
    return ok;
}

// ---- present ------------------------------------------------------------------------

// [SECTION] Presenting the picture and screenshot requests

// Reads the whole renderer output back as 0x00RRGGBB; caller frees.
static uint32_t* read_output(int* width, int* height) {
    SDL_Renderer* r = cyc_win.renderer;
    SDL_Rect viewport;
    SDL_RenderGetViewport(r, &viewport);
    // SDL reads pixels relative to the viewport, so it is lifted to cover the whole output and put
    // back afterwards, also when the read fails.
    SDL_RenderSetViewport(r, nullptr);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(r, &w, &h);
    uint32_t* pixels = w > 0 && h > 0 ? (uint32_t*)malloc((size_t)w * (size_t)h * 4) : nullptr;
    if (pixels && SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels, w * 4) != 0) {
        free(pixels);
        pixels = nullptr;
    }
    SDL_RenderSetViewport(r, &viewport);
    *width = w;
    *height = h;
    // Null means an empty output, no memory or a failed read. The size is stored in each of these
    // cases.
    return pixels;
}

static void draw_crosshair(int picture_w) {
    ZapperState z;
    mach_zapper_state(&z);
    if (z.port == 0 || !cyc_win.settings.zapper_crosshair || cyc_menu_is_open()) return;
    int x, y;
    if (cyc_zapper_mouse.tcp_control) {
        // An aim set over TCP is in 256x240 coordinates, so the margin is added back: in a centred
        // picture 320 wide, x = 100 is drawn at 132. The mouse point below is already in picture
        // coordinates.
        if (z.x < 0 || z.y < 0) return;
        int margin = picture_w > 256 ? (cyc_win.picture_from_presentation ? cyc_present_margin_for_width(picture_w)
                                                                          : (picture_w - 256) / 2)
                                     : 0;
        x = z.x + margin;
        y = z.y;
    } else {
        x = cyc_zapper_mouse.cross_x;
        y = cyc_zapper_mouse.cross_y;
    }
    if (x < 0 || y < 0 || x >= cyc_win.texture_w || y >= cyc_win.texture_h) return;
    SDL_Renderer* r = cyc_win.renderer;
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    // Black arms three pixels thick lie under white lines one pixel thick, which keeps the cross
    // visible on light and dark pictures alike.
    SDL_Rect a = {x - 5, y - 1, 11, 3}, b = {x - 1, y - 5, 3, 11};
    SDL_RenderFillRect(r, &a);
    SDL_RenderFillRect(r, &b);
    SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
    SDL_RenderDrawLine(r, x - 4, y, x + 4, y);
    SDL_RenderDrawLine(r, x, y - 4, x, y + 4);
}

// Draws picture, crosshair and overlay in that order but does not flip. The caller does that,
// which leaves time to read the finished image back first.
void cyc_window_present() {
    int w = 256, h = 240;
    const uint32_t* picture = cyc_window_picture(&w, &h);
    cyc_states_set_thumbnail(picture, w, h);
    // Without a texture the function ends here, and a waiting screenshot request stays in place
    // for a later pass.
    if (!cyc_window_ensure_texture(w, h)) return;
    SDL_Renderer* r = cyc_win.renderer;
    SDL_UpdateTexture(cyc_win.texture, nullptr, picture, w * 4);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_Rect dst = {0, 0, w, h};
    SDL_RenderCopy(r, cyc_win.texture, nullptr, &dst);
    draw_crosshair(w);
    cyc_ui_render();
    // Comes after the overlay is drawn, so the image shows the window's contents with menus and
    // toasts. The request is cleared whether or not the file was written, so each one is answered
    // once.
    if (lp.shot_request >= 0 || lp.shot_path[0]) {
        int ow = 0, oh = 0;
        uint32_t* pixels = read_output(&ow, &oh);
        // A path of control bytes only still fits: six bytes each when escaped.
        char quoted[sizeof lp.shot_path * 6 + 8];
        char fields[sizeof quoted + 64];
        bool ok = pixels && cyc_png_write(lp.shot_path, pixels, ow, oh);
        if (ok) {
            cyc_tcp_json_string(lp.shot_path, quoted, sizeof quoted);
            snprintf(fields, sizeof fields, "\"path\":%s,\"size\":[%d,%d]", quoted, ow, oh);
        } else if (!pixels) {
            snprintf(fields, sizeof fields, "%s", SDL_GetError());
        } else {
            snprintf(fields, sizeof fields, "cannot write the file: %s", plat_error_text(errno ? errno : EIO));
        }
        free(pixels);
        cyc_tcp_answer_screenshot(lp.shot_request, ok, fields);
        lp.shot_request = -1;
        lp.shot_path[0] = 0;
    }
}

void cyc_window_shown_toast(bool* visible, const char** title, const char** body) {
    *visible = lp.toast_visible;
    *title = lp.shown_title;
    *body = lp.shown_body;
}

// There is one slot for requests. A new request replaces a waiting one, and the return value with
// replaced tells the caller which id will get no answer from the loop.
bool cyc_window_request_screenshot(int request, const char* path, int* replaced) {
    bool had = lp.shot_path[0] != 0;
    if (had && replaced) *replaced = lp.shot_request;
    lp.shot_request = request;
    snprintf(lp.shot_path, sizeof lp.shot_path, "%s", path ? path : "");
    return had;
}

static void dump_frame() {
    const char* path = cyc_win.dump_path;
    const char* dot = strrchr(path, '.');
    const char* slash = strrchr(path, '/');
    // A dot in a folder name is not an extension. At frame 42, "out/pic.png" gives
    // "out/pic_00042.png", and "run.1/pic" gives "run.1/pic_00042.png".
    if (dot && slash && dot < slash) dot = nullptr;
    int stem = dot ? (int)(dot - path) : (int)strlen(path);
    char out[1100];
    snprintf(out, sizeof out, "%.*s_%05ld%s", stem, path, cyc_win.frame, dot ? dot : ".png");
    int w = 0, h = 0;
    uint32_t* pixels = read_output(&w, &h);
    // Cleared so that the message cannot report an error left over from an earlier call. EIO
    // stands in when no cause was set.
    errno = 0;
    if (!pixels || !cyc_png_write(out, pixels, w, h))
        fprintf(stderr, "cannot write %s: %s\n", out, plat_error_text(errno ? errno : EIO));
    free(pixels);
}

// ---- events ---------------------------------------------------------------------------

// [SECTION] Events and navigation

static int nav_code_key(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_SPACE:
    case SDL_SCANCODE_KP_ENTER: return 6;
    case SDL_SCANCODE_ESCAPE:
        // When Escape is the menu shortcut it must not navigate too, or one press would act on the
        // menu twice.
        return cyc_win.settings.bindings.shortcuts[CYC_SHORTCUT_MENU].key == SDL_SCANCODE_ESCAPE ? -1 : 1;
    case SDL_SCANCODE_BACKSPACE: return 1;
    case SDL_SCANCODE_UP: return 2;
    case SDL_SCANCODE_DOWN: return 3;
    case SDL_SCANCODE_LEFT: return 4;
    case SDL_SCANCODE_RIGHT: return 5;
    default: return -1;
    }
}

static int nav_code_button(int button) {
    // Binding codes for single buttons are the SDL button number plus 1, which leaves 0 free for
    // no binding.
    if (cyc_win.settings.bindings.shortcuts[CYC_SHORTCUT_MENU].pad == button + 1) return -1;
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return 6;
    case SDL_CONTROLLER_BUTTON_B: return 1;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return 2;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return 3;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return 4;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return 5;
    default: return -1;
    }
}

static bool window_focused() {
    return cyc_win.window && (SDL_GetWindowFlags(cyc_win.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// menu_at_start is fixed for the whole pass, so events queued behind the one that closes the menu
// are still treated as menu input.
static void handle_events(bool menu_at_start, const CycTcpHolds* holds) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
            SDL_Scancode sc = e.key.keysym.scancode;
            // An Alt held over TCP is missing from SDL's modifier state, so it is added here.
            bool alt = (SDL_GetModState() & KMOD_ALT) != 0 || holds->alt;
            // Keeps Alt+Enter away from the overlay, the game module and navigation. The latch
            // covers the release of Enter after Alt has already gone up.
            if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && (alt || cyc_input_alt_enter_latched()))
                continue;
            // Auto-repeat is left out because it is not a new press.
            if (e.type == SDL_KEYDOWN && !e.key.repeat) cyc_input_note_key_down(sc);
        }
        cyc_ui_event(&e);
        bool removed = e.type == SDL_CONTROLLERDEVICEREMOVED;
        bool focus_ok = !(cyc_win.pause_unfocused && !cyc_win.hidden) || window_focused();
        // A removed controller is reported even with the menu open or the window unfocused, so the
        // game module does not go on counting on it. Other events wait for the game to have the
        // input.
        if (!nes_netplay_active() && (removed || (!menu_at_start && focus_ok))) {
            int player = -1;
            // An axis event carries an instance id, so the current assignment is worked out to
            // find its player, -1 if none. This snapshot leaves the key taps alone, and the pass's
            // own snapshot still sees them.
            if (e.type == SDL_CONTROLLERAXISMOTION) {
                CycInputSnapshot snap;
                CycPadMapResult map;
                cyc_input_snapshot(&snap);
                cyc_input_map_pads(&cyc_win.settings.bindings, &snap, &map);
                for (int p = 0; p < 2; p++)
                    if (map.controller[p] >= 0 && cyc_input_controller_instance(map.controller[p]) == e.caxis.which)
                        player = p;
            }
            game_module_sdl_event(&e, player);
        }
        switch (e.type) {
        case SDL_QUIT: cyc_win.running = false; break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                cyc_window_update_integer_scale();
                int ow = 0, oh = 0;
                SDL_GetRendererOutputSize(cyc_win.renderer, &ow, &oh);
                cyc_present_set_drawable(ow, oh);
            }
            break;
        case SDL_CONTROLLERDEVICEADDED:
        // Runs after the game module got the event, since the scan closes the handles and
        // renumbers the list.
        case SDL_CONTROLLERDEVICEREMOVED: cyc_input_scan_controllers(); break;
        case SDL_KEYDOWN:
            if (menu_at_start) {
                int code = nav_code_key(e.key.keysym.scancode);
                if (code >= 0) cyc_menu_nav(code, e.key.repeat);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            if (menu_at_start) {
                int code = nav_code_button(e.cbutton.button);
                if (code >= 0) cyc_menu_nav(code, 0);
            }
            break;
        default: break;
        }
    }
}

// ---- audio and pacing ---------------------------------------------------------------------

// [SECTION] Audio, vsync and pacing

static void drain_audio(bool queue) {
    // Reads until the machine has no more samples, even when nothing will be played, so old sound
    // does not pile up and play late. The game module gets each block before the volume is
    // applied.
    static int16_t block[4096];
    CycWindowState& w = cyc_win;
    for (;;) {
        int n = mach_audio_read(block, 4096);
        if (n <= 0) break;
        game_module_audio(block, n);
        lp.produced += (uint64_t)n;
        if (!queue || !w.audio_device || !w.settings.audio_enabled) continue;
        // Limits the delay: at 48000 Hz a block is dropped while 9600 bytes, or 4800 samples, are
        // still waiting.
        if (SDL_GetQueuedAudioSize(w.audio_device) >= (Uint32)(w.audio_rate / 10) * 2) continue;
        if (w.settings.volume < 100) {
            for (int i = 0; i < n; i++) block[i] = (int16_t)((int32_t)block[i] * w.settings.volume / 100);
        }
        if (SDL_QueueAudio(w.audio_device, block, (Uint32)n * 2) == 0) lp.queued += (uint64_t)n;
    }
}

static void set_vsync(bool wanted) {
    CycWindowState& w = cyc_win;
    // The flag changes only when SDL accepts the switch, so it tells what the renderer really does
    // and not what was asked for.
    if (wanted != w.vsync_active && w.vsync_toggle && SDL_RenderSetVSync(w.renderer, wanted ? 1 : 0) == 0)
        w.vsync_active = wanted;
}

// Decides whether to draw, flips, then waits for the deadline. Free-running passes and replay
// ticks move the deadline to now, so returning to normal speed brings neither a long wait nor a
// burst of frames.
static void present_and_pace(bool unpaced, bool replay_tick, bool menu_open, bool unfocused_pause) {
    CycWindowState& w = cyc_win;
    uint64_t now = SDL_GetPerformanceCounter();
    if (replay_tick) {
        lp.next = now;
        return;
    }
    bool free_running = unpaced || w.uncapped;
    set_vsync(w.settings.vsync && !free_running);
    bool present;
    if (free_running) {
        // If vsync could not be switched off, a flip would wait for the display and slow the free
        // run, so nothing is drawn.
        present = !w.vsync_active;
        // During a fast disk load, drawing is limited to about one picture per frame period.
        if (present && cyc_disk_fast_load_active() && now - lp.last_present < lp.period) present = false;
    } else if (!menu_open && !unfocused_pause && w.vsync_active) {
        // Under vsync a pass that is a full period late skips its picture to catch up, but only
        // while the last one is less than six periods old. With a 16 ms period the picture is held
        // for at most about 96 ms.
        present = !(now >= lp.next + lp.period && now - lp.last_present < 6 * lp.period);
    } else {
        present = true;
    }
    if (present) {
        // The dump must come before the flip, as the back buffer's contents are not defined after
        // it.
        cyc_window_present();
        if (w.dump_set && w.dump_period > 0 && lp.passes % w.dump_period == 0) dump_frame();
        SDL_RenderPresent(w.renderer);
        lp.last_present = SDL_GetPerformanceCounter();
        cyc_present_apply_pending();
    }
    lp.passes++;
    if (w.frame_limit >= 0 && w.frame >= w.frame_limit) w.running = false;
    if (plat_stop_requested()) w.running = false;  // SIGHUP (SDL turns SIGINT/SIGTERM into a quit)

    now = SDL_GetPerformanceCounter();
    if (free_running) {
        lp.next = now;
        return;
    }
    lp.next += lp.period;
    if (lp.next > now) {
        uint64_t ms = (lp.next - now) * 1000 / lp.freq;
        // SDL_Delay can oversleep, so it gets one millisecond less and the loop spins through the
        // rest. With 9.7 ms left, ms is 9, the delay is 8 and about 1.7 ms are spun.
        if (ms > 1) SDL_Delay((Uint32)(ms - 1));
        while (SDL_GetPerformanceCounter() < lp.next) {}
    } else if (now - lp.next > lp.freq / 4) {
        lp.next = now;
    }
}

// ---- screenshots ------------------------------------------------------------------------

// [SECTION] Screenshots taken by the loop

// Claims the next free "cyc_shot_%04u.png" in the working folder by creating
// it exclusively, so a shot never replaces an earlier run's file.
static bool claim_screenshot_name(char* name, size_t size) {
    for (int tries = 0; tries < 100000; tries++) {
        // The counter moves on with each try and is kept between shots, so a later shot does not
        // test the taken names again.
        snprintf(name, size, "cyc_shot_%04u.png", lp.screenshots++);
        bool exists = false;
        FILE* f = plat_create_new(name, &exists);
        if (f) {
            fclose(f);
            return true;
        }
        // Only a name that is already taken is worth another try. Any other failure, such as a
        // read-only folder, would repeat for each number.
        if (!exists) return false;
    }
    return false;
}

static void take_screenshot() {
    char name[64];
    if (!claim_screenshot_name(name, sizeof name)) return;
    int pw, ph;
    // Saves the game picture itself, without overlay, crosshair or window scaling, unlike the
    // screenshots requested over TCP.
    const uint32_t* picture = cyc_window_picture(&pw, &ph);
    if (!cyc_png_write(name, picture, pw, ph)) {
        fprintf(stderr, "cannot write %s: %s\n", name, plat_error_text(errno ? errno : EIO));
        // Claiming the name created an empty file, which must not stay behind when the write
        // fails.
        plat_remove(name);
        return;
    }
    char folder[1024];
    // In the root folder the prefix is left out, so the path is printed with one slash.
    if (getcwd(folder, sizeof folder)) printf("saved %s/%s\n", strcmp(folder, "/") ? folder : "", name);
    else printf("saved %s\n", name);
    fflush(stdout);
}

// ---- one pass -----------------------------------------------------------------------------

// [SECTION] One pass and the loop

static void run_pass() {
    // One pass goes from input through shortcuts and at most one machine frame to sound and
    // picture. Both early returns belong to online play and skip sound, picture and pacing.
    CycWindowState& w = cyc_win;
    CycSettings& s = w.settings;
    cyc_rewind_configure(s.rewind_enabled, s.rewind_depth, s.rewind_interval);

    if (cyc_input_virtual_pad_attached()) {
        // Runs before the events are polled, because polling is what makes SDL take over the
        // virtual controller's new state.
        int applied = cyc_input_pad_script_step(w.frame);
        if (applied > 0) {
            printf("[cyc input] f=%ld virtual controller step %d\n", w.frame, cyc_pad_script.next);
            fflush(stdout);
        }
    }

    cyc_tcp_poll();
    cyc_tcp_tick_holds();
    CycTcpHolds holds;
    // Taken after the poll and the tick, so commands that arrived in this pass already count.
    cyc_tcp_holds(&holds);

    bool menu_at_start = cyc_menu_is_open();
    handle_events(menu_at_start, &holds);

    CycInputSnapshot snap;
    CycPadMapResult map;
    cyc_input_snapshot(&snap);
    // Cleared right after the snapshot, so a tap counts in one pass. Clearing before it would lose
    // a key pressed and released within the events just handled.
    cyc_input_clear_key_taps();
    cyc_input_map_pads(&s.bindings, &snap, &map);
    for (int p = 0; p < 2; p++) {
        // TCP holds are added to the mapped input, so they can press a button but not release one
        // that the player holds.
        map.pads[p] |= holds.pads[p];
        map.game[p] |= holds.game[p];
    }
    for (int i = 0; i < CYC_SHORTCUTS; i++) map.shortcuts[i] |= holds.shortcuts[i];

    bool fire[CYC_SHORTCUTS];
    for (int i = 0; i < CYC_SHORTCUTS; i++) {
        // Fires only on the change from up to down: a key held for ten passes acts once. The
        // states are stored even while paused, so a key held since then does not fire on resuming.
        fire[i] = map.shortcuts[i] && !lp.prev_shortcuts[i];
        lp.prev_shortcuts[i] = map.shortcuts[i];
    }
    uint64_t ms = SDL_GetTicks64();

    // If an event already closed the menu in this pass, the same press must not open it again.
    if (fire[CYC_SHORTCUT_MENU] && w.ui_ready && !(menu_at_start && !cyc_menu_is_open())) {
        cyc_menu_toggle();
        printf("[cyc ui] f=%ld menu %s\n", w.frame, cyc_menu_is_open() ? "open" : "closed");
        fflush(stdout);
    }
    if (fire[CYC_SHORTCUT_DISK] && w.disk_program) cyc_disk_action(ms, w.frame);
    if (fire[CYC_SHORTCUT_FULLSCREEN]) {
        s.fullscreen = s.fullscreen == 0 ? 1 : 0;
        cyc_window_apply_mode();
        cyc_window_save_settings();
    }
    if ((fire[CYC_SHORTCUT_STATE_MENU] || fire[CYC_SHORTCUT_REWIND]) && w.ui_ready) {
        int pw, ph;
        const uint32_t* picture = cyc_window_picture(&pw, &ph);
        cyc_states_set_thumbnail(picture, pw, ph);
        if (fire[CYC_SHORTCUT_STATE_MENU]) cyc_states_open_browser();
        else cyc_rewind_open_panel();
    }
    if (fire[CYC_SHORTCUT_SCREENSHOT]) take_screenshot();

    bool menu_open = cyc_menu_is_open();
    // Drops sound that is already queued, which would otherwise play on for a moment behind the
    // menu.
    if (menu_open && w.audio_device) SDL_ClearQueuedAudio(w.audio_device);
    // The key or click that closed the menu may still be down, so pads and Zapper trigger are held
    // back until released.
    if (lp.menu_prev && !menu_open) {
        lp.suppress = true;
        cyc_zapper_mouse.trigger_latch = true;
    }
    lp.menu_prev = menu_open;

    // Toast.
    const char* title = nullptr;
    const char* body = nullptr;
    char disk_title[64], disk_body[128];
    // The disk status wins over a state message. Its buffers are declared outside this block
    // because title and body point into them until the copies below are made.
    if (w.disk_program && cyc_disk_swap_status(ms)) {
        char binding[96];
        cyc_binding_describe(&s.bindings.shortcuts[CYC_SHORTCUT_DISK], binding, sizeof binding);
        cyc_disk_status_text(binding, disk_title, sizeof disk_title, disk_body, sizeof disk_body);
        title = disk_title;
        body = disk_body;
    } else if (ms < lp.toast_until) {
        title = lp.toast_title;
        body = lp.toast_body;
    }
    cyc_ui_set_toast(title, body);
    lp.toast_visible = title != nullptr;
    snprintf(lp.shown_title, sizeof lp.shown_title, "%s", title ? title : "");
    snprintf(lp.shown_body, sizeof lp.shown_body, "%s", body ? body : "");

    // A hidden window has no focus to lose, so it does not pause.
    bool unfocused_pause = w.pause_unfocused && !w.hidden && !window_focused();
    bool online = nes_netplay_active();
    if (online && nes_netplay_should_exit()) {
        w.running = false;
        return;
    }

    bool unpaced = false, replay_tick = false;
    // Online play keeps running with the menu open or the focus gone, while a local game stops.
    if (online || (!menu_open && !unfocused_pause)) {
        // An input script's bytes replace the mapped pads; game words stay
        // mapped on ports the script never set.
        if (cyc_script_step(w.frame, map.pads, 2)) cyc_script_extra_inputs(map.game, 2);
        // Copied before the blanking below, so the game module's mapped pads show what is held
        // while the machine gets none of it.
        uint8_t mapped[2] = {map.pads[0], map.pads[1]};
        uint8_t pads[2] = {map.pads[0], map.pads[1]};
        uint32_t game[2] = {map.game[0], map.game[1]};
        if (lp.suppress) {
            // Everything must be up in the same pass. Holding A while letting go of B keeps both
            // blanked, and the pass that ends the suppression has nothing pressed to lose.
            if (pads[0] || pads[1] || game[0] || game[1]) {
                pads[0] = pads[1] = 0;
                game[0] = game[1] = 0;
            } else {
                lp.suppress = false;
            }
        }
        if (online) {
            int seat = nes_netplay_input_player();
            // Seats from the third on use the first player's mapping, as the pads array has two
            // entries.
            if (seat >= 2) seat = 0;
            // A menu or lost focus sends empty input instead of stopping the exchange.
            bool quiet = menu_open || unfocused_pause || lp.suppress;
            // No frame can run yet, so the pass ends and the next one tries again. The short sleep
            // keeps the wait from using a whole core.
            if (!nes_netplay_frame(quiet ? 0 : pads[seat], quiet ? 0 : game[seat])) {
                SDL_Delay(1);
                return;
            }
            // Taken from the machine instead of counted up, since a tick may replay a frame.
            w.frame = (long)frame_counter;
            replay_tick = nes_netplay_tick_is_replay();
            nes_netplay_apply_rows(pads);
            cyc_replay_pause("online play");
        } else {
            cyc_disk_tick(ms, w.frame);
            game_module_set_pads(mapped, 2);
            game_module_set_ext_pads(game, 2);
            // Keeps the pads as they were before game_module_input gets the array, so the replay
            // code receives both this copy and the bytes given to the machine.
            uint8_t after[2] = {pads[0], pads[1]};
            game_module_input(pads);
            mach_set_pad(0, pads[0]);
            mach_set_pad(1, pads[1]);
            // Pads, Zapper and cheats are all set before cyc_run_frame, so they apply to the frame
            // about to run.
            cyc_zapper_update_mouse();
            cyc_cheat_frame(w.frame);
            const GameModule* m = game_module_ops();
            cyc_replay_set_policy(m && m->view_mode ? (uint32_t)m->view_mode(m->context) : 0);
            uint8_t published[4];
            for (int i = 0; i < 4; i++) published[i] = game_module_published_pad(i);
            cyc_replay_frame_begin(after, published, pads);
        }
        game_module_frame_begin();
        cyc_run_frame();
        game_module_frame_end();
        cyc_replay_frame_end();
        // Raised before the autosave and rewind calls, which therefore see the number of frames
        // completed.
        w.frame++;
        cyc_disk_autosave_tick(w.frame);
        if (w.ui_ready) {
            // The thumbnail is refreshed only when a capture is due, which saves the work on other
            // frames, and before the capture so that this frame's picture is in place.
            if (cyc_rewind_due(w.frame)) {
                int pw, ph;
                const uint32_t* picture = cyc_window_picture(&pw, &ph);
                cyc_states_set_thumbnail(picture, pw, ph);
            }
            cyc_rewind_capture(w.frame);
        }
        // Uses the held state and not the press, so fast forward lasts as long as the key is down.
        // Online play is not sped up.
        unpaced = !online && (map.shortcuts[CYC_SHORTCUT_FAST_FORWARD] || (w.disk_program && cyc_disk_fast_load_active()));
    }

    // Sound is queued only at normal speed. The samples are still read in the other cases so that
    // they do not build up.
    bool queue = !replay_tick && !unpaced && !menu_open && !unfocused_pause;
    drain_audio(queue);
    if (online) nes_netplay_frame_done();
    present_and_pace(unpaced, replay_tick, menu_open, unfocused_pause);
}

// ---- loop and shutdown ----------------------------------------------------------------------

int cyc_window_loop() {
    CycWindowState& w = cyc_win;
    memset(&lp, 0, sizeof lp);
    // The memset leaves 0, which is a valid request id, so the empty slot has to be marked by
    // hand.
    lp.shot_request = -1;
    lp.freq = SDL_GetPerformanceFrequency();
    // Turns the frame time in seconds into counter ticks: 1/60 s at 10000000 ticks per second
    // gives 166666.
    lp.period = (uint64_t)(mach_frame_period() * (double)lp.freq);
    lp.next = lp.bench_start = SDL_GetPerformanceCounter();
    lp.start_cycles = mach_cycles();
    lp.bench_frame = (uint64_t)w.frame;
    long start_frame = w.frame;

    while (w.running) run_pass();

    if (w.uncapped) {
        double seconds = (double)(SDL_GetPerformanceCounter() - lp.bench_start) / (double)lp.freq;
        long frames = w.frame - start_frame;
        printf("window benchmark: ppu=%s frames=%ld seconds=%.6f fps=%.3f cycles=%llu native_cycles=%llu "
               "audio_device=%u audio_enabled=%u produced_samples=%llu queued_samples=%llu\n",
               ppu_implementation_name(), frames, seconds, seconds > 0 ? (double)frames / seconds : 0.0,
               (unsigned long long)mach_cycles(), (unsigned long long)native_cycles, w.audio_device ? 1u : 0u,
               w.settings.audio_enabled ? 1u : 0u, (unsigned long long)lp.produced, (unsigned long long)lp.queued);
        printf("native_intervals: cycles=%llu spans=%llu\n", (unsigned long long)busctl.span_cycles,
               (unsigned long long)busctl.spans_flushed);
        fflush(stdout);
    }
    cyc_diag_log("game loop ended; releasing SDL resources");
    // Shutdown runs from users to owners: the overlay ends while its renderer exists, and texture,
    // renderer and window go in that order.
    cyc_window_save_settings();
    cyc_tcp_stop();
    cyc_replay_finish();
    if (w.ui_ready) cyc_ui_shutdown();
    w.ui_ready = false;
    if (w.audio_device) SDL_CloseAudioDevice(w.audio_device);
    w.audio_device = 0;
    // The scan may hold its own handle on the virtual controller, so the list is closed before
    // that device is detached.
    cyc_input_close_controllers();
    cyc_input_detach_virtual_pad();
    cyc_input_free_pad_script();
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    // The pointers are cleared because other functions test them to see whether a window or
    // renderer exists.
    w.texture = nullptr;
    w.renderer = nullptr;
    w.window = nullptr;
    w.texture_w = w.texture_h = 0;
    SDL_Quit();
    // Exit code 3 tells the caller that online play was still active when the loop ended.
    return nes_netplay_active() ? 3 : 0;
}
