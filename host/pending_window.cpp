// Window host entry points. The window host is not part of this build yet:
// window options are accepted and ignored, and window mode ends with a
// clear message.
#include "host/services.h"
#include <cstdio>

void cyc_window_parse_option(const char*, const char*) {}

int cyc_window_prepare(const char**, const char*, int8_t hle_axes[2], const char** bios_path) {
    if (hle_axes) hle_axes[0] = hle_axes[1] = -1;
    if (bios_path) *bios_path = nullptr;
    fprintf(stderr, "window mode is not available in this build; run with --headless\n");
    return 2;
}

void cyc_window_set_rom_path(const char*) {}
void cyc_window_set_frame_dump(const char*, int) {}

int cyc_window_run(const char*, int) {
    fprintf(stderr, "window mode is not available in this build; run with --headless\n");
    return 2;
}

void cyc_window_set_forced_launcher(bool) {}
void cyc_error_box(const char*, const char*) {}
