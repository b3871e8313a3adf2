// The NES lobby bridge's callbacks and helpers shared with its self-test
// (the entry points the hosts call are declared in host/services.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include "host/services.h"

struct QnetMatchCaps;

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
