// ZEP_SCRIPT parsing and execution, key taps and screenshots.
#include "launcher/shell/automation.h"
#include "launcher/capture.h"
#include "launcher/model.h"
#include "launcher/page_ops.h"
#include "launcher/pages/pages.h"
#include "launcher/pages/probe.h"
#include "launcher/shell/window_shell.h"
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stb/stb_image_write.h>
#include <vector>

namespace {

// Plays a semicolon-separated command script from the environment, one command per step, by
// changing the model directly or by queueing SDL events. qui_script_load fills the single
// g_script, then qui_script_step counts down waits, hands the next command to run_command and ends
// the visit when none are left. Queued clicks, keys and text take effect when the event loop polls
// them, not inside the step. The command pointers point into the text buffer of the same struct,
// so a copy of a filled struct would still refer to the first one.
struct QuiScript {
    char text[2048];
    const char* commands[64];
    int count;
    int next;
    int wait;
    bool active;
};
QuiScript g_script;
char g_text_arg[256];

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The cursor is moved as well as the events queued, so code that polls the mouse position agrees
// with code that reads events. Motion comes before press and release, so the target can be hovered
// when the button goes down.
void push_click(QuiPlatform* p, int x, int y) {
    if (p->window) SDL_WarpMouseInWindow(p->window, x, y);
    Uint32 wid = p->window ? SDL_GetWindowID(p->window) : 0;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = wid;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    for (Uint32 type : {(Uint32)SDL_MOUSEBUTTONDOWN, (Uint32)SDL_MOUSEBUTTONUP}) {
        SDL_Event b{};
        b.type = type;
        b.button.windowID = wid;
        b.button.button = SDL_BUTTON_LEFT;
        b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        b.button.clicks = 1;
        b.button.x = x;
        b.button.y = y;
        SDL_PushEvent(&b);
    }
}

void run_view(QuiModel* m, const char* name) {
    static const struct {
        const char* name;
        QuiPage page;
    } kViews[] = {{"dashboard", QUI_PAGE_HOME},
                  {"settings", QUI_PAGE_SETTINGS},
                  {"controller", QUI_PAGE_CONTROLLER},
                  {"assist_tools", QUI_PAGE_ASSIST_TOOLS},
                  {"credits", QUI_PAGE_CREDITS},
                  {"netplay_mode", QUI_PAGE_NETPLAY_MODE},
                  {"lobby", QUI_PAGE_ROOM}};
    // Kept out of the table because a leftover connect request has to be cleared before the page
    // opens.
    if (strcmp(name, "netplay") == 0) {
        m->net.lobby_connect_requested = 0;
        qui_page_set(m, QUI_PAGE_LOBBIES);
        return;
    }
    // An unknown name matches nothing and leaves the page as it is, with no message.
    for (const auto& v : kViews)
        if (strcmp(name, v.name) == 0) qui_page_set(m, v.page);
}

void run_command(QuiPlatform* p, QuiModel* m, const char* cmd) {
    // Gives the text after the prefix, or null when it does not match. "player:" alone gives an
    // empty string, which is not null, so its branch still runs.
    auto arg = [&](const char* prefix) -> const char* {
        size_t n = strlen(prefix);
        return strncmp(cmd, prefix, n) == 0 ? cmd + n : nullptr;
    };
    const char* a;
    if ((a = arg("view:"))) {
        run_view(m, a);
    } else if ((a = arg("player:"))) {
        // atoi gives 0 for text that is no number, so "player:x" picks 0 and "player:12" is held
        // at 7.
        m->config_player = clampi(atoi(a), 0, 7);
    } else if ((a = arg("capbtn:"))) {
        qui_capture_key_begin(m, atoi(a));
    } else if ((a = arg("caphk:"))) {
        qui_capture_hotkey_begin(m, atoi(a));
    } else if ((a = arg("size:"))) {
        int w = 0, h = 0;
        if (sscanf(a, "%dx%d", &w, &h) == 2 && w >= 1 && h >= 1 && p->window) {
            SDL_SetWindowSize(p->window, w, h);
            qui_window_metrics_refresh(p);
        }
    } else if ((a = arg("click:"))) {
        float x = 0, y = 0;
        // Fractions are read but cut off: "click:10.7,20" lands on 10,20.
        if (sscanf(a, "%f,%f", &x, &y) == 2) push_click(p, (int)x, (int)y);
    } else if ((a = arg("key:"))) {
        SDL_Keycode key = strcmp(a, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(a);
        if (key == SDLK_UNKNOWN) fprintf(stderr, "[dbg] unknown key: %s\n", a);
        else qui_key_tap(key);
    } else if ((a = arg("text:"))) {
        snprintf(g_text_arg, sizeof g_text_arg, "%s", a);
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = p->window ? SDL_GetWindowID(p->window) : 0;
        // An event carries a small fixed text array, so longer text is cut, counted in bytes, to
        // leave room for the terminator.
        size_t n = strnlen(g_text_arg, sizeof e.text.text - 1);
        memcpy(e.text.text, g_text_arg, n);
        e.text.text[n] = 0;
        SDL_PushEvent(&e);
    } else if ((a = arg("wait:"))) {
        // "wait:3" makes the next three steps only count down; the fourth runs the following
        // command.
        g_script.wait = atoi(a);
    } else if ((a = arg("shot:"))) {
        qui_debug_shot(p, a, p->drawable_w, p->drawable_h);
    } else if (strcmp(cmd, "quit") == 0) {
        m->action = 2;
    } else if (strcmp(cmd, "probes") == 0) {
        qui_probe_write(getenv("PROBE_OUT"));  // the last frame's rectangles, now (the idle benchmark)
    } else if (strcmp(cmd, "idle") == 0) {
        g_script.active = false;  // the window goes on, left alone (the idle benchmark)
    } else {
        fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
}

}  // namespace

void qui_script_load() {
    // The process's n-th visit runs ZEP_SCRIPT_<n> when that is set.
    static int visits;
    char name[32];
    snprintf(name, sizeof name, "ZEP_SCRIPT_%d", ++visits);
    // Reset before the environment is read, so a visit without a script does not go on with the
    // previous one.
    g_script = QuiScript{};
    const char* env = getenv(name);
    // Only an unset variable falls back. A numbered one set to nothing means no script for that
    // visit.
    if (!env) env = getenv("ZEP_SCRIPT");
    if (!env || !env[0]) return;
    // strtok_r writes terminators into its input, so it works on this copy and not on the
    // environment's string.
    snprintf(g_script.text, sizeof g_script.text, "%s", env);
    char* save = nullptr;
    // strtok_r drops empty pieces between separators.
    for (char* piece = strtok_r(g_script.text, ";", &save); piece; piece = strtok_r(nullptr, ";", &save)) {
        while (*piece == ' ') piece++;
        if (!*piece) continue;
        if (g_script.count >= 64) break;
        g_script.commands[g_script.count++] = piece;
    }
    g_script.active = g_script.count > 0;
    if (g_script.active) fprintf(stderr, "[dbg] script: %d commands\n", g_script.count);
}

bool qui_script_active() { return g_script.active; }
int qui_script_command_count() { return g_script.count; }

void qui_script_step(QuiPlatform* p, QuiModel* m) {
    if (!g_script.active || !m || m->action) return;
    if (g_script.wait >= 1) {
        g_script.wait--;
        return;
    }
    // Checked after the wait, so a trailing "wait:" still delays the quit. Quitting takes a step
    // of its own after the last command.
    if (g_script.next >= g_script.count) {
        m->action = 2;
        return;
    }
    run_command(p, m, g_script.commands[g_script.next++]);
}

void qui_key_tap(int keycode) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = keycode;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(keycode);
    e.key.keysym.mod = KMOD_NONE;
    e.key.windowID = SDL_GetWindowID(SDL_GetKeyboardFocus());
    SDL_PushEvent(&e);
    // SDL_PushEvent copies the event, so the same struct can be altered and queued again as the
    // release.
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

bool qui_debug_shot(QuiPlatform* p, const char* path, int width, int height) {
    // Refused before the size is computed, as a negative value would turn into a huge size_t.
    if (width <= 0 || height <= 0) return false;
    std::vector<uint8_t> rgb((size_t)width * height * 3);
    // Reads the current render target, so call it after drawing and before presenting; SDL does
    // not keep the back buffer's content after a present. A failed read stops the chain before a
    // file is written.
    bool ok = p->renderer &&
              SDL_RenderReadPixels(p->renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), width * 3) == 0 &&
              stbi_write_png(path, width, height, 3, rgb.data(), width * 3) != 0;
    if (ok) fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    else fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
    return ok;
}
