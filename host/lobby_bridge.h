// NES lobby bridge (lobby_bridge.cpp) and its self-test (lobby_selftest.cpp):
// the entry points the hosts call, and the callbacks and helpers the two
// share.
#pragma once
#include <cstddef>
#include <cstdint>
#include "host/netplay.h"

struct QnetMatchCaps;
struct QuiLobbyLaunchRecord;
struct QuiHostDesc;
struct VintrelNetplayOps;

// Registers the game once (the ROM is hashed on every call); the provider table or null.
const VintrelNetplayOps* nes_lobby_identity(const char* title, const char* image_path);
// Fills the session configuration from a valid launch record; false otherwise.
bool nes_lobby_session_config(const QuiLobbyLaunchRecord* record, NesNetplayConfig* out);
// After a match: the descriptor (or null) and the reason (or null).
void nes_lobby_return_after_match(QuiHostDesc* desc, const char* reason);
void nes_lobby_shutdown();
// Probes for tests: the last return reason and how often it came.
const char* nes_lobby_last_return_reason();
int nes_lobby_return_count();
// Where the player name lives (the window's settings), handed in at set-up;
// until then the name reads empty and a name the lobby sets is not kept.
void nes_lobby_set_name_store(bool (*get)(char* buffer, size_t size), void (*set)(const char* name));

// The self-test (NES_LOBBY_SELFTEST): its mode, one pass and its report.
int nes_lobby_selftest_mode();
int nes_lobby_selftest(int pass, NesNetplayConfig* out);
void nes_lobby_selftest_report(int pass);

int nes_lobby_path_join(void* user, const char* name, char* out, size_t capacity);
int nes_lobby_player_name_get(void* user, char* out, size_t capacity);
void nes_lobby_player_name_set(void* user, const char* name);
void nes_lobby_fill_caps(void* user, void* argument, QnetMatchCaps* caps);
int nes_lobby_fork_report(void* user, uint32_t* tick, char* partition, size_t capacity, uint32_t* local,
                          uint32_t* peer);
int nes_lobby_caps_write_session(const QnetMatchCaps* caps, char* out, size_t capacity, void* user);
void nes_lobby_caps_read_session(const char* caps_object, QnetMatchCaps* caps, void* user);
// Players (0) or spectators (1) among the lobby room's member rows.
int nes_lobby_count_members(int spectator);
// NES_LOBBY_SELFTEST_SETTLE_MS clamped to 0..10000.
int nes_lobby_selftest_settle_ms();
// The record's fields in the session configuration (the record is valid).
void nes_lobby_record_to_config(const QuiLobbyLaunchRecord* record, NesNetplayConfig* out);
