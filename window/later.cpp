// Inactive bodies of the services in window/later.h: no recorder, no disk
// actions and no online tick.
#include "window/later.h"
#include <cstdio>

void cyc_replay_set_config_path(const char*) {}
void cyc_replay_init(const char*) {}
void cyc_replay_set_policy(int) {}
void cyc_replay_frame_begin(const uint8_t*, const uint8_t*, const uint8_t*) {}
void cyc_replay_frame_end() {}
void cyc_replay_pause(const char*) {}
void cyc_replay_finish() {}

void cyc_disk_action(uint64_t, long) {}
void cyc_disk_tick(uint64_t, long) {}
void cyc_disk_after_frame(long) {}
bool cyc_disk_fast_load_active() { return false; }
bool cyc_disk_swap_status(uint64_t) { return false; }
void cyc_disk_status_text(const char*, char* title, size_t title_size, char* body, size_t body_size) {
    if (title_size) title[0] = 0;
    if (body_size) body[0] = 0;
}

int nes_netplay_input_player() { return 0; }
int nes_netplay_frame(uint8_t, uint32_t) { return 0; }
