// Lobby services. The lobby bridge is not part of this build: no launch
// record is ever produced, so online play comes only from the environment.
#include "host/services.h"
#include <cstdio>
#include <cstring>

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
