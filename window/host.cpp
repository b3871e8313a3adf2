// Window host start-up: options, preparation (settings, keybinds, mod
// plugins), the SDL window, renderer, texture and audio device, error boxes
// and the callbacks handed to the runtime menu.
#include "engine/descriptor.h"
#include "engine/present.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "game/module/module.h"
#include "host/diag/diag.h"
#include "host/disk_host.h"
#include "host/game_mods.h"
#include "host/lobby_bridge.h"
#include "host/netplay.h"
#include "host/replay/replay.h"
#include "launcher/host_desc.h"
#include "launcher/shell/display_lost.h"
#include "machine/disk/fds.h"
#include "machine/machine.h"
#include "platform/fs.h"
#include "platform/signals.h"
#include "window/input.h"
#include "window/overlay.h"
#include "window/states.h"
#include "window/tcp_server.h"
#include "window/window.h"
#include <SDL.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// [SECTION] Window state and options

CycWindowState cyc_win = [] {
    CycWindowState s;
    memset(&s, 0, sizeof s);
    // Zero filling alone would look the same as --exit-after 0, so "not given" gets a value of its
    // own.
    s.frame_limit = -1;
    return s;
}();

// ---- options -----------------------------------------------------------------

void cyc_window_parse_option(const char* name, const char* value) {
    // Unknown names fall through without a message. A missing value becomes "", which the numeric
    // options read as 0.
    if (!name) return;
    if (!value) value = "";
    if (strcmp(name, "--virtual-pad") == 0) snprintf(cyc_win.pad_script, sizeof cyc_win.pad_script, "%s", value);
    else if (strcmp(name, "--exit-after") == 0) cyc_win.frame_limit = (int32_t)strtol(value, nullptr, 10);
    else if (strcmp(name, "--config") == 0) {
        // A path that doesn't fit is stored as empty with the flag set, and cyc_window_prepare
        // then refuses to start. A cut path could name some other file, which would be read and
        // later written.
        cyc_win.settings_path_too_long = strlen(value) >= sizeof cyc_win.settings_path;
        snprintf(cyc_win.settings_path, sizeof cyc_win.settings_path, "%s", cyc_win.settings_path_too_long ? "" : value);
    }
    else if (strcmp(name, "--tcp") == 0) {
        // Out-of-range ports stay out of range (refused at listen), never wrap.
        long port = strtol(value, nullptr, 10);
        // With a 64-bit long, a bare cast would turn 4294975296 into the valid port 8000; clamping
        // gives INT32_MAX instead.
        cyc_win.tcp_port = port > INT32_MAX ? INT32_MAX : port < INT32_MIN ? INT32_MIN : (int32_t)port;
    }
    else if (strcmp(name, "--hidden") == 0) cyc_win.hidden = true;
    else if (strcmp(name, "--uncapped") == 0) cyc_win.uncapped = true;
    else if (strcmp(name, "--pause-unfocused") == 0) cyc_win.pause_unfocused = true;
}

void cyc_window_set_rom_path(const char* path) {
    snprintf(cyc_win.rom_path, sizeof cyc_win.rom_path, "%s", path ? path : "");
}

void cyc_window_set_frame_dump(const char* path, int period) {
    // The flag is false for a null or empty path, so the dump can be switched off by passing
    // either.
    cyc_win.dump_set = path && *path;
    snprintf(cyc_win.dump_path, sizeof cyc_win.dump_path, "%s", path ? path : "");
    cyc_win.dump_period = period;
}

void cyc_window_set_forced_launcher(bool on) { cyc_win.forced_launcher = on; }
void cyc_window_set_match_from_launcher(bool on) { cyc_win.match_from_launcher = on; }

// ---- error boxes ---------------------------------------------------------------

bool cyc_window_boxes_suppressed() {
    // With no visible screen nobody could close a box, and the call would block. The environment
    // is read, not SDL's current driver, because boxes can be asked for before SDL_Init.
    if (cyc_win.hidden) return true;
    const char* driver = getenv("SDL_VIDEODRIVER");
    return driver && (strcmp(driver, "dummy") == 0 || strcmp(driver, "offscreen") == 0);
}

// Logs first, so the text survives even when no box appears. True means that a box was really
// shown; suppression and an SDL failure both give false.
bool cyc_error_box(const char* title, const char* text) {
    cyc_diag_log("error title=%s text=%s", title, text);
    if (cyc_window_boxes_suppressed()) return false;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
}

// ---- settings hooks and preparation ---------------------------------------------

// [SECTION] Settings load and save

static void hook_read_key(void*, const char* key, const char* value) {
    // The module and its callback are both optional; without them the key is dropped here.
    const GameModule* m = cyc_win.module;
    if (m && m->config_key) m->config_key(m->context, key, value);
}

static void hook_write_extra(void*, FILE* f) {
    const GameModule* m = cyc_win.module;
    if (m && m->config_write) m->config_write(m->context, f);
}

static const GameBindingProfile* module_profile() {
    return cyc_win.module ? cyc_win.module->binding_profile : nullptr;
}

static void fill_default_settings() {
    // Lays the game module's bindings over the defaults. Without a module the profile is null and
    // cyc_bindings_apply_profile returns at once.
    cyc_settings_defaults(&cyc_win.settings);
    cyc_bindings_apply_profile(&cyc_win.settings.bindings, module_profile());
}

static char settings_refusal[128];  // the reason of the last save that failed, "" after one that worked

// Null means the last save worked or none has been tried. The text lives in a static buffer that
// the next save rewrites.
const char* cyc_window_settings_refusal() { return settings_refusal[0] ? settings_refusal : nullptr; }

// Saves the settings; a failure is reported once per reason, not at every save.
static void save_settings_reporting() {
    // Holds the error number last printed. Two failures in a row for a full disk print one line,
    // and a change to a permission error prints another. A successful save resets it, so a later
    // failure is reported again.
    static int reported = 0;
    if (cyc_settings_save(&cyc_win.settings, cyc_win.settings_path, &cyc_win.hooks)) {
        reported = 0;
        settings_refusal[0] = 0;
        return;
    }
    // Taken before the calls below can change errno. EIO stands in for 0, because 0 in reported
    // means that nothing has been printed.
    const int error = errno ? errno : EIO;
    snprintf(settings_refusal, sizeof settings_refusal, "%s", cyc_settings_error_text(error));
    if (error != reported)
        fprintf(stderr, "cannot write the settings file %s: %s\n", cyc_win.settings_path, cyc_settings_error_text(error));
    reported = error;
}

void cyc_window_save_settings() {
    // No path means that cyc_window_prepare hasn't chosen one. A file that exists but couldn't be
    // read is left alone, or the defaults now in memory would replace the user's settings.
    if (!cyc_win.settings_path[0] || cyc_win.settings_unreadable) return;
    save_settings_reporting();
}

// While this is null, cyc_window_prepare goes on without a launcher.
static CycLauncherRun launcher_run;

void cyc_window_set_launcher(CycLauncherRun run) { launcher_run = run; }

// A file or folder name in the executable's folder.
static void beside_executable(const char* name, char* out, size_t size) {
    // Borrows the folder from the default settings path and replaces what follows the last slash.
    // For "/opt/x/config.ini" the name starts at offset 7, so 7 bytes come off the space left.
    // Without a slash the name replaces the whole text and is relative to the current folder.
    snprintf(out, size, "%s", cyc_settings_default_path());
    char* slash = strrchr(out, '/');
    snprintf(slash ? slash + 1 : out, size - (slash ? (size_t)(slash + 1 - out) : 0), "%s", name);
}

// [SECTION] Preparing the window

int cyc_window_prepare(const char** image_path, const char* fds_bios, int8_t hle_axes[2], const char** bios_path) {
    // Works in a fixed order: module, settings, opening the mods, launcher, starting the mods.
    // Returns 0 to go on, 2 when a step here fails, or the launcher's own nonzero result. SDL
    // video isn't started yet; cyc_window_run does that.
    CycWindowState& w = cyc_win;
    // Must come first, since the settings hooks and module_profile both read the module from
    // cyc_win.
    w.module = game_module_ops();
    w.hooks = CycSettingsHooks{nullptr, hook_read_key, hook_write_extra};
    nes_lobby_set_name_store(cyc_settings_player_name_get, cyc_settings_player_name_set);
    qui_display_lost_hook_set(nes_lobby_shutdown);
    // Refused before any settings are read or saved, as falling back to the default file would
    // ignore the user's choice.
    if (w.settings_path_too_long) {
        fprintf(stderr, "--config: the path is too long\n");
        return 2;
    }
    if (!w.settings_path[0]) snprintf(w.settings_path, sizeof w.settings_path, "%s", cyc_settings_default_path());

    fill_default_settings();
    // Cleared so that a stale error can't be taken for one from the load, and copied right after
    // the load because later calls may overwrite it.
    errno = 0;
    bool read = cyc_settings_load(&w.settings, w.settings_path, stderr, &w.hooks);
    const int read_error = errno;
    // ENOENT just means there is no file yet, and one is written further down. Any other failure,
    // even one that left errno at 0, marks the file unreadable and blocks saving for this run.
    w.settings_unreadable = !read && w.settings_path[0] && read_error != ENOENT;
    if (w.settings_unreadable)
        fprintf(stderr, "cannot read the settings file %s: %s; running with the defaults and leaving it as it is\n",
                w.settings_path, cyc_settings_error_text(read_error ? read_error : EIO));
    cyc_settings_apply_profile(&w.settings, module_profile());

    // keybinds.ini beside the executable: only its two Zapper keys count.
    char keybinds[1100];
    beside_executable("keybinds.ini", keybinds, sizeof keybinds);
    // Loaded into a separate record and without hooks, so other keys in that file reach neither
    // the live settings nor the game module.
    CycSettings scratch;
    cyc_settings_defaults(&scratch);
    if (cyc_settings_load(&scratch, keybinds, nullptr, nullptr)) {
        // Bit 0 stands for the mouse key and bit 1 for the crosshair key. The main settings win:
        // if they set bit 0 and keybinds.ini has both, the crosshair alone is taken over.
        if (!(w.settings.zapper_keys_set & 1) && (scratch.zapper_keys_set & 1))
            w.settings.zapper_mouse = scratch.zapper_mouse;
        if (!(w.settings.zapper_keys_set & 2) && (scratch.zapper_keys_set & 2))
            w.settings.zapper_crosshair = scratch.zapper_crosshair;
    }

    // Creates the file on a first run. It comes after the Zapper keys are merged, so the new file
    // already contains them.
    if (!read && w.settings_path[0] && !w.settings_unreadable) save_settings_reporting();

    const char* image = image_path ? *image_path : nullptr;
    // Either the descriptor or the image itself can make this a disk program. The launcher may
    // change the image, so this is worked out again after it.
    w.disk_program = cyc_descriptor()->disk_game || cyc_rom_is_disk_image(image);

    char mods_root[1100], message[600];
    beside_executable("mods", mods_root, sizeof mods_root);
    // Opened before the launcher runs, because the launcher is handed the mods page. Starting the
    // mods waits until the image is settled.
    if (!game_module_mods_open(mods_root, message, sizeof message, image)) {
        fprintf(stderr, "%s\n", message);
        cyc_error_box("Mods", message);
        return 2;
    }

    const char* skip_env = getenv("CORVANE_NO_LAUNCHER");
    // Unset, empty or a value beginning with 0 allows the launcher; "1" or "yes" suppresses it.
    const bool env_allows = !skip_env || !skip_env[0] || skip_env[0] == '0';
    // A forced launcher overrides both the environment and the skip setting, but still needs a
    // launcher to have been registered.
    if (launcher_run && (w.forced_launcher || (env_allows && w.settings.skip_launcher == 0))) {
        // The request counts once; a later call goes by the environment and the setting again.
        w.forced_launcher = false;
        QuiBiosRequest bios{fds_bios, nullptr, nullptr, 0};
        int result = launcher_run(&w.settings, w.settings_path, w.module, image_path, w.disk_program, &bios,
                                  game_module_mods_page_ops());
        cyc_diag_log("launcher handoff result=%d", result);
        // The launcher works directly on the live settings, so they are saved before its result is
        // looked at. Changes are kept even if the user leaves from there.
        cyc_window_save_settings();
        if (result != 0) return result;
        // The launcher received the pointer to the path and may have put another image there.
        image = image_path ? *image_path : nullptr;
        w.disk_program = cyc_descriptor()->disk_game || cyc_rom_is_disk_image(image);
    }

    if (!game_module_mods_start(image, message, sizeof message)) {
        cyc_diag_eprintf("%s\n", message);
        cyc_error_box("Mods", message);
        return 2;
    }

    SDL_version v;
    SDL_GetVersion(&v);
    const CycSettings& s = w.settings;
    cyc_diag_log("settings scale=%d fullscreen=%d integer=%d linear=%d audio=%d volume=%d skip_launcher=%d view=%d "
                 "SDL=%u.%u.%u platform=%s",
                 s.window_scale, s.fullscreen, s.integer_scale, s.linear_filter, s.audio_enabled, s.volume,
                 s.skip_launcher, s.view_mode, v.major, v.minor, v.patch, SDL_GetPlatform());
    // Mode 0 isn't sent, so the module stays in whatever mode it starts with.
    if (s.view_mode != 0 && w.module && w.module->set_view_mode) w.module->set_view_mode(w.module->context, s.view_mode);

    if (hle_axes) {
        // The order is fixed for the caller: automatic side swap first, fast loading second.
        hle_axes[0] = s.auto_swap;
        hle_axes[1] = s.fast_load;
    }
    // Points into the settings in cyc_win, not at a copy made for the caller; null when no BIOS
    // path is set.
    if (bios_path) *bios_path = s.bios[0] ? s.bios : nullptr;
    return 0;
}

// ---- picture and display ----------------------------------------------------------

// [SECTION] Picture, scale and texture

const uint32_t* cyc_window_picture(int* width, int* height) {
    // Prefers a frame drawn by the game module and falls back to the engine's composed picture.
    // The flag in cyc_win records which of the two was used last.
    const GameModule* m = cyc_win.module;
    if (m && m->present_frame) {
        int pw = 0, ph = 0;
        const uint32_t* p = m->present_frame(m->context, &pw, &ph);
        // A null frame or a side outside 1 to 8192 counts as no frame, which keeps impossible
        // sizes away from the texture and window code.
        if (p && pw >= 1 && pw <= 8192 && ph >= 1 && ph <= 8192) {
            cyc_win.picture_from_presentation = false;
            *width = pw;
            *height = ph;
            return p;
        }
    }
    // The starting size is that of a plain frame; the compose call gets pointers to both values
    // and can change them.
    int32_t pw = 256, ph = 240;
    const uint32_t* p = cyc_present_compose_frame(&pw, &ph);
    cyc_win.picture_from_presentation = true;
    *width = pw;
    *height = ph;
    return p;
}

void cyc_window_update_integer_scale() {
    if (!cyc_win.renderer) return;
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(cyc_win.renderer, &ow, &oh);
    // SDL won't go below a factor of 1 with integer scaling, so a 240-line picture in a 200-line
    // output would be cropped. In that case scaling turns fractional until the output is large
    // enough again.
    bool want = cyc_win.settings.integer_scale && ow >= cyc_win.texture_w && oh >= cyc_win.texture_h;
    if ((SDL_RenderGetIntegerScale(cyc_win.renderer) == SDL_TRUE) != want)
        SDL_RenderSetIntegerScale(cyc_win.renderer, want ? SDL_TRUE : SDL_FALSE);
}

int cyc_window_scale() {
    const CycWindowState& w = cyc_win;
    // The command line's scale holds while the setting still equals the value it had at start.
    // With 3 in the settings and 5 on the command line the result is 5; choosing 4 in the menu
    // gives 4 at once.
    return w.scale_override && w.settings.window_scale == w.scale_base ? w.scale_override : w.settings.window_scale;
}

void cyc_window_apply_mode() {
    CycWindowState& w = cyc_win;
    if (!w.window) return;
    // 1 is borderless fullscreen at the desktop's resolution, 2 a real display mode; other values
    // mean a window.
    Uint32 wanted = w.settings.fullscreen == 1 ? SDL_WINDOW_FULLSCREEN_DESKTOP
                    : w.settings.fullscreen == 2 ? SDL_WINDOW_FULLSCREEN
                                                 : 0;
    // SDL's desktop fullscreen flag contains the plain fullscreen bit, so the masked flags are
    // compared as a whole. Testing one bit would confuse the two modes.
    Uint32 current = SDL_GetWindowFlags(w.window) & (SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_FULLSCREEN);
    if (current != wanted) SDL_SetWindowFullscreen(w.window, wanted);
    // Before the first texture exists its size is 0, so the plain frame size is used.
    int pw = w.texture_w > 0 ? w.texture_w : 256, ph = w.texture_h > 0 ? w.texture_h : 240;
    int scale = cyc_window_scale();
    // The scale applies to the window alone; in fullscreen the display decides the size.
    if (wanted == 0) SDL_SetWindowSize(w.window, pw * scale, ph * scale);
    if (w.renderer) {
        // Drawing stays in picture pixels whatever the window size. Integer scaling is judged
        // again afterwards, since the output size may just have changed.
        SDL_RenderSetLogicalSize(w.renderer, pw, ph);
        cyc_window_update_integer_scale();
    }
    if (w.texture) SDL_SetTextureScaleMode(w.texture, w.settings.linear_filter ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

// Keeps the streaming texture the same size as the picture. It returns early when nothing changed
// and otherwise builds a new texture, as SDL can't resize one.
bool cyc_window_ensure_texture(int width, int height) {
    CycWindowState& w = cyc_win;
    if (!w.renderer) return false;
    if (w.texture && w.texture_w == width && w.texture_h == height) return true;
    if (w.texture) SDL_DestroyTexture(w.texture);
    w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!w.texture) {
        // Zero sizes go with the null texture, so no code relies on the old dimensions and the
        // next call tries again.
        w.texture_w = w.texture_h = 0;
        return false;
    }
    w.texture_w = width;
    w.texture_h = height;
    // A new texture starts with SDL's default filter, and the logical size still describes the old
    // picture, so both have to be set again.
    SDL_SetTextureScaleMode(w.texture, w.settings.linear_filter ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    SDL_RenderSetLogicalSize(w.renderer, width, height);
    cyc_window_update_integer_scale();
    return true;
}

// ---- callbacks -------------------------------------------------------------------

void cyc_window_request_quit() { cyc_win.running = false; }
long cyc_window_frame_counter() { return cyc_win.frame; }
uint64_t cyc_window_ticks_ms() { return SDL_GetTicks64(); }

// [SECTION] Mods, states and the player name

void cyc_window_after_mod_change() {
    // Snapshots taken under the previous set of mods are dropped, so that rewinding can't bring
    // them back into the changed game.
    cyc_rewind_clear();
    game_module_mods_restart();
}

bool cyc_window_states_allowed() { return !nes_netplay_active(); }

bool cyc_window_load_state_blob(const uint8_t* bytes, size_t size, char* message, size_t capacity) {
    // Checked here as well as in cyc_window_states_allowed, so a caller that skips that question
    // still can't load a state during online play.
    if (nes_netplay_active()) {
        if (message && capacity) snprintf(message, capacity, "State loading is unavailable during online play");
        return false;
    }
    // A failed load leaves before the frame counter, rewind history and queued sound are touched.
    if (!cyc_state_load_image(bytes, size, message, capacity)) return false;
    // The caller decides about the history: rewind resumes into it, a slot load clears it.
    cyc_window_state_loaded(false);
    return true;
}

void cyc_window_state_loaded(bool clear_rewind) {
    // Brings the host in line after the machine jumped to another moment. The window's frame
    // number is taken from the restored counter, and sound still queued from before the jump is
    // thrown away.
    cyc_win.frame = (long)frame_counter;
    game_module_state_loaded();
    if (clear_rewind) cyc_rewind_clear();
    if (cyc_win.audio_device) SDL_ClearQueuedAudio(cyc_win.audio_device);
}

bool cyc_settings_player_name_get(char* buffer, size_t size) {
    // The return value tells whether a name is set, even without a buffer, so a caller can just
    // ask.
    if (buffer && size) snprintf(buffer, size, "%s", cyc_win.settings.player_name);
    return cyc_win.settings.player_name[0] != 0;
}

void cyc_settings_player_name_set(const char* name) {
    // Null or empty becomes "Player". This changes the settings in memory and doesn't write the
    // file.
    snprintf(cyc_win.settings.player_name, sizeof cyc_win.settings.player_name, "%s",
             name && *name ? name : "Player");
}

// ---- start-up ---------------------------------------------------------------------

void cyc_window_title_from(const char* title, char* out, size_t size) {
    // Shortens a path to a title: "games/My.Game.nes" becomes "My.Game". Both slash styles count.
    if (!title) title = "";
    const char* base = title;
    for (const char* p = title; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    snprintf(out, size, "%s", base);
    // The ending is removed only if a folder was stripped, so a real title such as "Dr. Example"
    // keeps its dot. A name that starts with its last dot, like ".hidden", also stays whole.
    if (base != title) {
        char* dot = strrchr(out, '.');
        if (dot && dot != out) *dot = 0;
    }
}

// [SECTION] Running the window

static SDL_Renderer* create_renderer(bool vsync) {
    // Tries hardware first and software second; null means that both failed and SDL_GetError
    // describes the software attempt.
    Uint32 extra = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    SDL_Renderer* r = SDL_CreateRenderer(cyc_win.window, -1, SDL_RENDERER_ACCELERATED | extra);
    if (!r) r = SDL_CreateRenderer(cyc_win.window, -1, SDL_RENDERER_SOFTWARE | extra);
    return r;
}

static int start_failure(const char* text) {
    cyc_diag_eprintf("%s\n", text);
    cyc_error_box("Cannot start game", text);
    return 1;
}

// Starts SDL, builds window, renderer, texture, menu and audio in that order, then hands over to
// cyc_window_loop. Returns 2 for a wrong option, 1 for a failed start, otherwise the loop's
// result. Settings normally come from an earlier cyc_window_prepare.
int cyc_window_run(const char* title, int scale) {
    CycWindowState& w = cyc_win;
    // Without a frame limit an uncapped run would have no set end, so the combination is refused
    // before SDL starts.
    if (w.uncapped && w.frame_limit < 1) {
        fprintf(stderr, "--uncapped requires a positive --exit-after frame limit\n");
        return 2;
    }
    w.running = true;
    w.frame = (long)frame_counter;
    w.texture = nullptr;
    w.texture_w = w.texture_h = 0;

    cyc_window_title_from(title, w.title, sizeof w.title);

    // Tells SDL that the program has its own main; it has to happen before SDL_Init.
    SDL_SetMainReady();
    // A hidden window never gains focus, and SDL drops controller events without focus unless this
    // hint is set.
    if (w.hidden) SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    cyc_diag_log("initializing SDL video/controllers/audio");
    plat_stop_clear();
    plat_stop_signals_install(PLAT_SIGHUP);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        char text[512];
        // The error text is copied before SDL_Quit, which may discard it.
        snprintf(text, sizeof text, "SDL initialization failed: %s", SDL_GetError());
        SDL_Quit();
        return start_failure(text);
    }
    // SDL falls back to a driver without any screen when no display is
    // reachable; only take such a driver when it was asked for.
    const char* video = SDL_GetCurrentVideoDriver();
    const char* asked = getenv("SDL_VIDEODRIVER");
    if (video && (strcmp(video, "offscreen") == 0 || strcmp(video, "dummy") == 0) &&
        !(asked && strcasecmp(asked, video) == 0)) {
        SDL_Quit();
        return start_failure("SDL initialization failed: no display available (for a run without a window "
                             "set SDL_VIDEODRIVER=offscreen)");
    }
    qui_display_lost_watch();
    // An empty path means that cyc_window_prepare hasn't run. Module and defaults are filled in
    // here, and the path stays empty, so cyc_window_save_settings writes nothing.
    if (!w.settings_path[0]) {
        if (!w.module) w.module = game_module_ops();
        fill_default_settings();
        cyc_settings_apply_profile(&w.settings, module_profile());
    }

    cyc_tcp_clear_holds();
    // The command line's scale holds for this run only; config.ini keeps its own.
    w.scale_override = scale >= 1 ? scale : 0;
    // Remembered so that cyc_window_scale can tell when the user picks another scale.
    w.scale_base = w.settings.window_scale;
    // Replaces the earlier answer, which came from the image file, with what the machine has
    // really loaded.
    w.disk_program = fds_is_loaded();

    int pw = 256, ph = 240;
    // One picture is fetched before the window exists, because its size decides the window's: 256
    // by 240 at scale 3 opens at 768 by 720.
    cyc_window_picture(&pw, &ph);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (w.hidden ? SDL_WINDOW_HIDDEN : 0);
    w.window = SDL_CreateWindow(w.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, pw * cyc_window_scale(),
                                ph * cyc_window_scale(), flags);
    if (w.window) w.renderer = create_renderer(false);
    w.vsync_toggle = w.vsync_active = false;
    // Tries vsync on and then off, as it's of use only if it can be released for fast-forward. If
    // it turns on but not off, the renderer would stay locked to the display, so it is replaced by
    // a fresh one without vsync.
    if (w.renderer && w.settings.vsync) {
        if (SDL_RenderSetVSync(w.renderer, 1) == 0) {
            if (SDL_RenderSetVSync(w.renderer, 0) == 0) {
                w.vsync_toggle = true;
            } else {
                SDL_DestroyRenderer(w.renderer);
                w.renderer = create_renderer(false);
            }
        }
    }
    bool want_vsync = w.settings.vsync && !w.uncapped;
    // vsync_active changes only after SDL accepted the switch, so it tells what the renderer does
    // and not what was wished for.
    if (w.renderer && want_vsync != w.vsync_active && w.vsync_toggle && SDL_RenderSetVSync(w.renderer, want_vsync) == 0)
        w.vsync_active = want_vsync;
    if (!w.window || !w.renderer || !cyc_window_ensure_texture(pw, ph)) {
        char text[512];
        // Composed first, as the clean-up calls below could replace SDL's error text.
        snprintf(text, sizeof text, "Could not create the game window or renderer: %s", SDL_GetError());
        int r = start_failure(text);
        // Freed in reverse order of creation, since the texture belongs to the renderer and the
        // renderer to the window. Clearing the pointers makes helpers such as
        // cyc_window_apply_mode return early afterwards.
        if (w.texture) SDL_DestroyTexture(w.texture);
        if (w.renderer) SDL_DestroyRenderer(w.renderer);
        if (w.window) SDL_DestroyWindow(w.window);
        w.texture = nullptr;
        w.renderer = nullptr;
        w.window = nullptr;
        SDL_Quit();
        return r;
    }
    if (w.settings.vsync)
        fprintf(stderr, "vsync %s\n",
                w.vsync_toggle ? "available: disabled while fast-forwarding or uncapped"
                               : "unavailable: presenting without synchronization");

    // Called once the texture exists, so that the real picture size is used for the window.
    cyc_window_apply_mode();
    SDL_RendererInfo info;
    // Zeroed so that a failed query logs "unknown" instead of reading a stray pointer.
    memset(&info, 0, sizeof info);
    SDL_GetRendererInfo(w.renderer, &info);
    const char* driver = SDL_GetCurrentVideoDriver();
    cyc_diag_log("game window ready driver=%s renderer=%s flags=%u texture=%dx%d displays=%d", driver ? driver : "",
                 info.name ? info.name : "unknown", info.flags, w.texture_w, w.texture_h, SDL_GetNumVideoDisplays());
    cyc_present_defer_width();
    int ow = 0, oh = 0;
    // Asks for the output in pixels; on a high-DPI display this is larger than the window size in
    // screen units.
    SDL_GetRendererOutputSize(w.renderer, &ow, &oh);
    cyc_present_set_drawable(ow, oh);

    cyc_quick_state_path(w.quick_state_path, sizeof w.quick_state_path);
    CycMenuHostConfig& mc = w.menu_config;
    // The menu gets the live settings by address, so its edits are what the display and save
    // callbacks below act on.
    mc.settings = &w.settings;
    mc.game_module = w.module;
    mc.disk_program = w.disk_program;
    mc.apply_display_mode = cyc_window_apply_mode;
    mc.save_settings = cyc_window_save_settings;
    mc.settings_refusal = cyc_window_settings_refusal;
    mc.request_quit = cyc_window_request_quit;
    mc.frame_counter = cyc_window_frame_counter;
    mc.milliseconds = cyc_window_ticks_ms;
    mc.title = w.title;
    mc.quick_save = cyc_quick_save;
    mc.quick_load = cyc_quick_load;
    mc.mods_page = game_module_mods_page_ops();
    mc.image_path = w.rom_path;
    mc.after_mod_change = cyc_window_after_mod_change;
    mc.quick_state_path = w.quick_state_path;
    mc.save_state_image = cyc_state_save_image;
    // Loading goes through the window's own function, unlike saving, because the host must refuse
    // it online and then realign its frame number and sound.
    mc.load_state_image = cyc_window_load_state_blob;
    mc.states_allowed = cyc_window_states_allowed;
    mc.seconds_per_frame = mach_frame_period();
    mc.back_to_room = w.match_from_launcher;
    cyc_rewind_configure(w.settings.rewind_enabled, w.settings.rewind_depth, w.settings.rewind_interval);
    // A failed menu start is just recorded in ui_ready; the game still runs.
    w.ui_ready = cyc_ui_init(w.window, w.renderer, &mc);

    SDL_AudioSpec want, have;
    SDL_zero(want);
    SDL_zero(have);
    want.freq = game_module_audio_rate(48000);
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    // At 48000 Hz, 1024 samples are about 21 ms of sound per buffer.
    want.samples = 1024;
    // The final 0 allows no deviation from the wanted format, so SDL converts if the hardware
    // differs.
    w.audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    w.audio_rate = 0;
    // Missing sound doesn't stop the game. The device stays 0, which cyc_window_state_loaded tests
    // before clearing the queue.
    if (!w.audio_device) {
        cyc_diag_eprintf("SDL audio: %s (continuing without sound)\n", SDL_GetError());
    } else {
        w.audio_rate = have.freq;
        // SDL opens devices paused; this one starts only when the machine accepts the rate.
        if (mach_audio_enable(have.freq)) SDL_PauseAudioDevice(w.audio_device, 0);
    }
    const char* adriver = SDL_GetCurrentAudioDriver();
    cyc_diag_log("audio device=%u driver=%s rate=%d game_controllers=%d", w.audio_device, adriver ? adriver : "none",
                 w.audio_rate, SDL_NumJoysticks());

    // A refused admission doesn't return here: the remaining set-up still runs and cyc_window_loop
    // is entered with running already false.
    if (nes_netplay_admit() != 0) w.running = false;
    // The virtual pad is attached only if its script loads, and before the scan below, so the scan
    // can come across it.
    if (w.pad_script[0] && cyc_input_load_pad_script(w.pad_script)) cyc_input_attach_virtual_pad();
    cyc_tcp_start(w.tcp_port);
    cyc_input_scan_controllers();
    cyc_replay_set_config_path(w.settings_path);
    cyc_replay_init(w.title);

    SDL_SetWindowTitle(w.window, w.title);
    // Window, renderer and audio device are still open when the loop takes over, and its result
    // becomes the result of the run.
    return cyc_window_loop();
}
