// Match capabilities and the mod offer: the "match_caps" member written
// and read, package arrays, the installed-packages hook, missing packages
// per member, the start check and the "need_mods" refusal.
#pragma once
#include <cstddef>
#include "online/lobby/lobby_json.h"
#include "online/lobby/lobby_state.h"

struct QnetLobbyJsonHooks {
    int (*write)(const QnetMatchCaps* caps, char* out, size_t capacity, void* user);
    void (*read)(const char* caps_object, QnetMatchCaps* caps, void* user);
    void* user;
};

typedef int (*QnetModOfferHook)(QnetModEntry* out, int max, void* user);

size_t qnet_lobby_write_match_caps(char* out, size_t capacity, const QnetMatchCaps* caps);
void qnet_lobby_read_match_caps(const QnetJson& object, QnetMatchCaps* caps);
void qnet_lobby_read_room_caps(const QnetJson& message);
const QnetMatchCaps* qnet_lobby_room_caps();
size_t qnet_lobby_write_mod_list(char* out, size_t capacity, const char* key, const QnetModEntry* entries, int count);
int qnet_lobby_read_mod_list(const QnetJson& object, const char* key, QnetModEntry* out, int max);
size_t qnet_lobby_write_mod_offer(char* out, size_t capacity);
void qnet_lobby_set_json_hooks(const QnetLobbyJsonHooks* hooks);
void qnet_lobby_set_mod_offer_hook(QnetModOfferHook hook, void* user);
int qnet_lobby_has_mod_offer_hook();
int qnet_lobby_member_missing_mods(int row);
int qnet_lobby_missing_mod_count();
int qnet_lobby_missing_mod_at(int i, QnetModEntry* out);
// True when every other member has the room's plan; else sets the reason
// "peer_needs_mods" and logs who lacks what.
bool qnet_lobby_start_check();
void qnet_lobby_on_need_mods(const QnetJson& message);
void qnet_lobby_clear_room_caps();
