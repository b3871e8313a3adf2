// Inactive bodies of the services in window/later.h: no disk actions and no
// online tick.
#include "window/later.h"
#include "host/services.h"
#include <cstdio>

void cyc_disk_action(uint64_t, long) {}
void cyc_disk_tick(uint64_t, long) {}
// The disk host's autosave tick also keeps the frame of the HOST state
// section, so window checkpoints and quick saves carry the right frame.
void cyc_disk_after_frame(long frame) { cyc_disk_autosave_tick(frame); }
bool cyc_disk_fast_load_active() { return false; }
bool cyc_disk_swap_status(uint64_t) { return false; }
void cyc_disk_status_text(const char*, char* title, size_t title_size, char* body, size_t body_size) {
    if (title_size) title[0] = 0;
    if (body_size) body[0] = 0;
}

int nes_netplay_input_player() { return 0; }
int nes_netplay_frame(uint8_t, uint32_t) { return 0; }
