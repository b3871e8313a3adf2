// Online play and lobby services. Online play is not part of this build:
// a session is never configured, so every gate lets the host run offline.
#include "host/services.h"
#include <cstdio>
#include <cstring>

void nes_netplay_config_defaults(NesNetplayConfig* cfg) { memset(cfg, 0, sizeof *cfg); }
void nes_netplay_config_from_env(NesNetplayConfig*) {}
bool nes_netplay_has_launch_config() { return false; }
void nes_netplay_set_launch_config(const NesNetplayConfig*) {}
void nes_netplay_configure(NesNetplayConfig* out) { nes_netplay_config_defaults(out); }
bool nes_netplay_is_guest() { return false; }
int nes_netplay_begin(const NesNetplayConfig*, const char*) { return 0; }
const char* nes_netplay_refusal_reason() { return ""; }
void nes_netplay_stop() {}
bool nes_netplay_active() { return false; }
int nes_netplay_admit() { return 0; }
int nes_netplay_frame_pad(uint32_t) { return 0; }
bool nes_netplay_tick_is_replay() { return false; }
void nes_netplay_apply_rows(uint8_t pads[2]) { pads[0] = pads[1] = 0; }
void nes_netplay_frame_done() {}
void nes_netplay_request_drain() {}
bool nes_netplay_should_exit() { return false; }

int nes_lobby_selftest_mode() { return 0; }
const void* nes_lobby_identity(const char*, const char*) { return nullptr; }
int nes_lobby_selftest(int, NesNetplayConfig*) { return 1; }
void nes_lobby_selftest_report(int) {}
bool nes_lobby_session_config(const QuiLobbyLaunchRecord*, NesNetplayConfig*) { return false; }

// The last reason handed over, kept for tests.
static char lobby_return_reason[96];
static int lobby_return_calls;
void nes_lobby_return_after_match(QuiHostDesc*, const char* reason) {
    snprintf(lobby_return_reason, sizeof lobby_return_reason, "%s", reason ? reason : "");
    lobby_return_calls++;
}
const char* nes_lobby_last_return_reason() { return lobby_return_reason; }
int nes_lobby_return_count() { return lobby_return_calls; }
void nes_lobby_shutdown() {}
