// The X display's fatal IO error: leave, say so, exit with code 2.
#include "launcher/shell/display_lost.h"
#include <SDL2/SDL.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

void (*g_leave)();
volatile sig_atomic_t g_ending;

// Xlib's handler type, without Xlib's headers (SDL loads the library).
using IoHandler = int (*)(void*);
using SetIoHandler = IoHandler (*)(IoHandler);

// Xlib ends the process when this returns: everything happens here. A
// second fault while leaving ends at once.
int on_io_error(void*) {
    if (g_ending) _exit(2);
    g_ending = 1;
    const char* display = getenv("DISPLAY");
    fprintf(stderr, "The display (DISPLAY=%s) went away; leaving any room and ending.\n",
            display && display[0] ? display : "unset");
    fflush(stderr);
    if (g_leave) g_leave();
    fflush(stdout);
    fflush(stderr);
    _exit(2);
}

}  // namespace

void qui_display_lost_hook_set(void (*leave)()) { g_leave = leave; }

void qui_display_lost_watch() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "x11") != 0) return;
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return;
    auto set = reinterpret_cast<SetIoHandler>(dlsym(lib, "XSetIOErrorHandler"));
    if (set) set(on_io_error);
    dlclose(lib);
}
