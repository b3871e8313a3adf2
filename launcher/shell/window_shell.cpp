// Window, renderer, placement and scale of the launcher shell.
#include "launcher/shell/window_shell.h"
#include "launcher/shell/display_lost.h"
#include <SDL2/SDL.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Opens the launcher's SDL window and renderer, fits them to the display and derives the UI scale.
// platform_open starts SDL, checks that the video driver has a screen, creates window and
// renderer, measures them and then places the window. Placement reads the pixel ratio that
// measuring stores in QuiPlatform, and measures again after it has resized the window. Environment
// variables can replace both the usable area and the scale. This flag decides whether closing, and
// the failure exits after SDL has started, also shut SDL down, so it has to be set before
// platform_open.
bool g_owns_sdl = true;

bool env_set(const char* name) {
    const char* v = getenv(name);
    return v && v[0];
}

// ZEP_FORCE_USABLE_BOUNDS "WxH" with both above zero.
bool forced_usable(int* w, int* h) {
    // The outputs are written after both numbers have passed, so a malformed value leaves the
    // caller's variables as they were.
    const char* v = getenv("ZEP_FORCE_USABLE_BOUNDS");
    int a = 0, b = 0;
    if (!v || sscanf(v, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return false;
    *w = a;
    *h = b;
    return true;
}

// SDL_Quit ends SDL for the whole process, which is why it depends on the ownership flag.
void quit_if_owned() {
    if (g_owns_sdl) SDL_Quit();
}

// SDL falls back to a driver without a screen (offscreen, dummy) when the
// display it was pointed at does not answer: a launcher there would run
// unseen for ever. Such a driver is taken only when the user named it.
bool unseen_driver(const char** driver) {
    // Null means that no video driver is running, which is not the silent fallback this test looks
    // for.
    const char* now = SDL_GetCurrentVideoDriver();
    if (!now || (strcmp(now, "offscreen") != 0 && strcmp(now, "dummy") != 0)) return false;
    // SDL_GetHint also sees the environment variable of the same name, so a user can ask for a
    // screenless driver there, in any letter case.
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    *driver = now;
    return !asked || strcasecmp(asked, now) != 0;
}

// The driver that serves the display the environment names: x11 for
// DISPLAY, wayland for WAYLAND_DISPLAY alone; null when neither is set.
const char* named_driver() {
    if (env_set("DISPLAY")) return "x11";
    if (env_set("WAYLAND_DISPLAY")) return "wayland";
    return nullptr;
}

// SDL took a driver without a screen while a display is named: its first
// try failed. The reasons are logged (SDL's error and the last system
// error), and the named driver is tried again, 0.2, 0.4 and 0.8 s apart,
// before the display is called not answering: a display that refuses one
// connection for a moment (a busy or full server) is not a lost one.
bool retry_named_driver(int first_errno) {
    const char* driver = named_driver();
    if (!driver) return false;
    // Read before the retries, whose own SDL calls would replace the text.
    const char* error = SDL_GetError();
    fprintf(stderr, "[launcher] the %s driver did not start (SDL: %s; last system error: %s); trying %s again\n",
            driver, error && error[0] ? error : "no error text", first_errno ? strerror(first_errno) : "none",
            driver);
    for (int attempt = 1; attempt <= 3; attempt++) {
        // The wait comes before the try, so giving up takes at least 1.4 s in total.
        SDL_Delay(100u << attempt);
        // The screenless driver from SDL_Init is still current on the first pass and has to go
        // before another one can start.
        SDL_VideoQuit();
        // errno is not reset by successful calls, so an old value would otherwise be logged as the
        // reason for this failure.
        errno = 0;
        if (SDL_VideoInit(driver) == 0) {
            // SDL_Init counts as try 1, so the first pass of this loop reports try 2.
            fprintf(stderr, "[launcher] the %s driver started on try %d\n", driver, attempt + 1);
            return true;
        }
        const int again = errno;
        fprintf(stderr, "[launcher] try %d of the %s driver failed (SDL: %s; last system error: %s)\n", attempt + 1,
                driver, SDL_GetError(), again ? strerror(again) : "none");
    }
    return false;
}

// The display SDL was pointed at, for the message that it did not answer.
std::string display_named() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = getenv(name);
        if (v && *v) return std::string(name) + "=" + v;
    }
    return "no DISPLAY or WAYLAND_DISPLAY set";
}

}  // namespace

void qui_platform_sdl_owner_set(bool owns) { g_owns_sdl = owns; }

float qui_forced_scale() {
    const char* v = getenv("ZEP_FORCE_SCALE");
    if (!v || !v[0]) return 0;
    // Parsing stops at the first character that is not part of a number: "2x" gives 2, and plain
    // text gives 0, which the range rejects. Exactly 1 also returns 0, which callers take as no
    // forced scale.
    float s = strtof(v, nullptr);
    return (s > 1.0f && s <= 4.0f) ? s : 0;
}

// Shrinks by the smaller of the two side ratios, then applies minimum sizes, which may give up the
// aspect ratio. For 1280x720 on a usable 1024x768 the room is 960x704 and the factor 0.75, giving
// 960x540; the height is then raised to 600, so the result is 960x600.
void qui_window_fit_to(int usable_w, int usable_h, int* width, int* height) {
    // Below 65 nothing would remain after the 64 units of margin, and the ratios would turn zero
    // or negative.
    if (usable_w < 65 || usable_h < 65) return;
    int avail_w = usable_w - 64, avail_h = usable_h - 64;
    if (*width <= avail_w && *height <= avail_h) return;
    float fx = (float)avail_w / (float)*width, fy = (float)avail_h / (float)*height;
    float factor = fx < fy ? fx : fy;
    // The negated form rejects NaN too, besides a negative factor from a negative requested side.
    if (!(factor > 0.0f && factor < 1.0f)) return;
    int w = (int)((float)*width * factor), h = (int)((float)*height * factor);
    // 884 is 820 plus the 64 of margin, and 664 is 600 plus the same, so a minimum applies only
    // where it fits the room.
    if (w < 820 && usable_w >= 884) w = 820;
    if (h < 600 && usable_h >= 664) h = 600;
    *width = avail_w < w ? avail_w : w;
    *height = avail_h < h ? avail_h : h;
}

void qui_window_fit_bounds(int* width, int* height) {
    int uw = 0, uh = 0;
    if (!forced_usable(&uw, &uh)) {
        // platform_open calls this before a window exists, so there is no window to ask for its
        // display and display 0 is used.
        SDL_Rect r;
        if (SDL_GetDisplayUsableBounds(0, &r) != 0) return;
        uw = r.w;
        uh = r.h;
    }
    qui_window_fit_to(uw, uh, width, height);
}

// Takes the scale from renderer output over window width, then from the display's DPI over 96 if
// the first shows no scaling and the second is larger; a forced scale overrides both. A 1600x1200
// window with equal output at 192 DPI gets scale 2, a logical size of 800x600 and pixel ratio 2.
// Call it after any change of window size, since the stored sizes do not follow by themselves.
void qui_window_metrics_refresh(QuiPlatform* p) {
    if (!p->window) return;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(p->window, &ww, &wh);
    if (p->renderer) SDL_GetRendererOutputSize(p->renderer, &dw, &dh);
    else {
        dw = ww;
        dh = wh;
    }
    float scale = (ww > 0 && dw > 0) ? (float)dw / (float)ww : 1.0f;
    // The small tolerance treats a ratio that is 1 apart from rounding as unscaled.
    if (scale <= 1.001f) {
        float hdpi = 0;
        int display = SDL_GetWindowDisplayIndex(p->window);
        if (display >= 0 && SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) == 0 && hdpi / 96.0f > scale)
            scale = hdpi / 96.0f;
    }
    if (scale <= 0) scale = 1;
    float forced = qui_forced_scale();
    if (forced > 0) scale = forced;
    p->scale = scale;
    p->drawable_w = dw;
    p->drawable_h = dh;
    p->logical_w = ww;
    p->logical_h = wh;
    // When the output is already larger than the window, the window size is itself in logical
    // units and must not be divided again. Equal widths mean the window is measured in pixels, so
    // the logical size has to be derived.
    if (scale > 1.0f && (ww == dw || forced > 0)) {
        p->logical_w = (int)((float)dw / scale);
        p->logical_h = (int)((float)dh / scale);
    }
    p->pixel_ratio = p->logical_w > 0 ? (float)ww / (float)p->logical_w : 1.0f;
}

// The array holds x, y, width and height of the usable area. Positions refer to the client area,
// so the left and top borders are added. With a 1920x1080 area at the origin, a 1280x720 window
// and a top border of 30, x is 320 and y is 30 + 165 = 195. Free space below zero counts as zero,
// which keeps the title bar of an oversized window inside the area.
void qui_window_center(SDL_Window* window, const int u[4], int width, int height, int top, int left, int bottom,
                       int right) {
    SDL_SetWindowSize(window, width, height);
    int free_w = u[2] - width - left - right, free_h = u[3] - height - top - bottom;
    int x = u[0] + (free_w > 0 ? free_w / 2 : 0) + left;
    int y = u[1] + top + (free_h > 0 ? free_h / 2 : 0);
    SDL_SetWindowPosition(window, x, y);
}

void qui_window_place(QuiPlatform* p, int logical_w, int logical_h) {
    // Guards a QuiPlatform whose metrics have not been measured, where the ratio is still zero.
    float ratio = p->pixel_ratio > 0 ? p->pixel_ratio : 1.0f;
    int u[4] = {0, 0, 0, 0};
    bool have = forced_usable(&u[2], &u[3]);
    if (!have) {
        SDL_Rect r;
        int display = SDL_GetWindowDisplayIndex(p->window);
        if (display >= 0 && SDL_GetDisplayUsableBounds(display, &r) == 0) {
            u[0] = r.x, u[1] = r.y, u[2] = r.w, u[3] = r.h;
            have = true;
        }
    }
    int tw = (int)((float)logical_w * ratio), th = (int)((float)logical_h * ratio);
    // Without a usable area the window keeps the size it was created with, unless scaling calls
    // for a larger one.
    if (!have) {
        if (ratio != 1.0f) {
            SDL_SetWindowSize(p->window, tw, th);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            qui_window_metrics_refresh(p);
        }
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    // Sixteen logical units on both sides: a ratio of 1.5 gives 2 * 24 = 48.
    int margin = 2 * (int)(ratio * 16);
    int room_w = u[2] - margin - left - right, room_h = u[3] - margin - top - bottom;
    // An area smaller than borders and margin leaves no positive room, and clamping to it would
    // give an invalid size, so the wanted size is used.
    if (room_w <= 0 || room_h <= 0 || (tw <= room_w && th <= room_h)) {
        qui_window_center(p->window, u, tw, th, top, left, bottom, right);
    } else {
        // The clamped size is set before maximising so that the window has a fitting size to
        // return to when restored.
        qui_window_center(p->window, u, tw < room_w ? tw : room_w, th < room_h ? th : room_h, top, left, bottom,
                          right);
        SDL_MaximizeWindow(p->window);
    }
    qui_window_metrics_refresh(p);
}

// Clears the record first, so after a failure both handles are null; the later exits also release
// what has been created so far.
bool platform_open(QuiPlatform* p, const char* title, int logical_w, int logical_h) {
    memset(p, 0, sizeof *p);
    qui_boot_mark("qui:platform_open:begin");
    // Needed because SDL does not wrap the program's entry point here; on some platforms SDL_Init
    // would refuse to start otherwise.
    SDL_SetMainReady();
    // The hints are read while SDL starts, so they come before SDL_Init. Awareness on and scaling
    // off leave window sizes in pixels on Windows, which qui_window_metrics_refresh then converts
    // by the DPI.
    SDL_SetHintWithPriority("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2", SDL_HINT_NORMAL);
    SDL_SetHintWithPriority("SDL_WINDOWS_DPI_SCALING", "0", SDL_HINT_NORMAL);
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1");
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    // Cleared together with errno so that the retry log reports causes from this start and not
    // older ones.
    SDL_ClearError();
    errno = 0;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    const int init_errno = errno;
    const char* fallback = nullptr;
    // The retry runs only after the driver test has found a screenless fallback, and a successful
    // retry lets the opening continue as usual.
    if (unseen_driver(&fallback) && !retry_named_driver(init_errno)) {
        fprintf(stderr, "[launcher] cannot open the launcher window: no display answered (%s); SDL fell back to "
                        "its %s driver, which shows nothing\n",
                display_named().c_str(), fallback);
        quit_if_owned();
        return false;
    }
    qui_display_lost_watch();
    SDL_version v;
    SDL_GetVersion(&v);
    fprintf(stderr, "[launcher] SDL runtime %u.%u.%u (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
    int w = logical_w, h = logical_h;
    qui_window_fit_bounds(&w, &h);
    float forced = qui_forced_scale();
    // A forced scale discards the fitted size; qui_window_place later limits the result to the
    // usable area where that is known.
    if (forced > 0) {
        w = (int)((float)logical_w * forced);
        h = (int)((float)logical_h * forced);
    }
    // Both variables are needed, so the hidden flag without a script still shows the window.
    bool hidden = env_set("ZEP_SCRIPT") && env_set("ZEP_TEST_HIDDEN");
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | (hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!p->window) {
        fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_if_owned();
        return false;
    }
    p->renderer = SDL_CreateRenderer(p->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // Falls back to software drawing without requesting vsync, so presenting may then no longer
    // pace the caller.
    if (!p->renderer) p->renderer = SDL_CreateRenderer(p->window, -1, SDL_RENDERER_SOFTWARE);
    if (!p->renderer) {
        fprintf(stderr, "[launcher] SDL_CreateRenderer failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        quit_if_owned();
        return false;
    }
    if (!hidden) SDL_RaiseWindow(p->window);
    // Has to precede placement, which multiplies the logical size by the pixel ratio set here.
    qui_window_metrics_refresh(p);
    qui_window_place(p, logical_w, logical_h);
    qui_boot_mark("qui:platform_open:window+gl_ready");
    return true;
}

void qui_window_title_follow(QuiPlatform* p, const char* title) {
    if (!p->window || !title || !*title) return;
    const char* now = SDL_GetWindowTitle(p->window);
    if (!now || strcmp(now, title) != 0) SDL_SetWindowTitle(p->window, title);
}

void qui_window_swap(QuiPlatform* p) {
    if (p->renderer) SDL_RenderPresent(p->renderer);
}

void qui_platform_close(QuiPlatform* p) {
    // The renderer draws into the window, so it goes first. Nulling both handles afterwards lets
    // the swap, title, icon and metrics functions do nothing on a closed platform.
    if (p->renderer) SDL_DestroyRenderer(p->renderer);
    if (p->window) SDL_DestroyWindow(p->window);
    p->renderer = nullptr;
    p->window = nullptr;
    quit_if_owned();
}

void qui_window_icon_set(QuiPlatform* p, const char* image_path) {
    if (!p->window || !image_path || !image_path[0]) return;
    int w = 0, h = 0;
    uint8_t* px = qui_image_load_rgba(image_path, &w, &h);
    if (!px) return;
    // The surface borrows the pixels instead of copying them, so they are freed after the surface.
    // SDL keeps its own copy of the icon.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (s) {
        SDL_SetWindowIcon(p->window, s);
        SDL_FreeSurface(s);
    }
    free(px);
}

void qui_boot_mark(const char* tag) {
    static int decided = 0;  // 0 undecided, 1 off, 2 on
    static Uint64 freq = 0, first = 0, prev = 0;
    if (!decided) {
        const char* psx = getenv("PSX_LAUNCHER_BOOT_TIMING");
        const char* zep = getenv("ZEP_BOOT_TIMING");
        // A non-empty first variable decides alone: "0" there turns the trace off even if the
        // second would turn it on.
        bool on = (psx && psx[0]) ? psx[0] != '0' : (zep && zep[0] && zep[0] != '0');
        freq = SDL_GetPerformanceFrequency();
        // A zero counter frequency also turns the trace off, since the times below are divided by
        // it.
        decided = (on && freq) ? 2 : 1;
        if (decided == 2) first = prev = SDL_GetPerformanceCounter();
    }
    if (decided != 2) return;
    Uint64 now = SDL_GetPerformanceCounter();
    fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", (double)(now - prev) * 1000.0 / (double)freq,
            (double)(now - first) * 1000.0 / (double)freq, tag && tag[0] ? tag : "?");
    fflush(stderr);
    prev = now;
}
